// The service position dialogs of a film scanner. CServicePositionDialog edits the drum,
// flatbed, slide and feeder reference positions of the service-position page, with test
// moves, reference measurements and collapsible groups per mechanism; it checks every value
// before anything is written to the scanner. CServicePosition510Dialog drives the head of the
// older scanners to two fixed positions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <QDialog>

#include "ui/frame/IDTypeGroup.h"
#include "ui/kit/IDTypeMap.h"

class CDisclosureManager;
class CScannerSCSI;
class CThemeComboBox;
class CThemeHelperST;
class QTimer;
class QWidget;

// Runs the feeder test dialog modally for the scanner over the given parent; the service
// windows install it (without one the feeder test button does nothing).
using FeederTestDialogRunner = std::function<void(CScannerSCSI* scanner, QWidget* parent)>;
inline FeederTestDialogRunner& FeederTestDialogRunnerSlot() {
    static FeederTestDialogRunner runner;
    return runner;
}
inline void SetFeederTestDialogRunner(FeederTestDialogRunner runner) {
    FeederTestDialogRunnerSlot() = std::move(runner);
}

class CServicePositionDialog : public QDialog, public CIDTypeMap {
public:
    static constexpr int kPositionBox = 1537;
    static constexpr int kGroupCount = 6;
    static constexpr int kSmallIconId = 110;
    static constexpr std::int32_t kMinimumPosition = -90000;
    static constexpr std::int32_t kMaximumPosition = 999999;
    // Motor targets of the service positions for motors 4, 2 and 1; negative: unmoved.
    static constexpr std::array<std::array<std::int32_t, 3>, 5> kServiceTable = {{
        {0, 0, 0}, {1000000, 1001000, 0}, {0, 426666, 0}, {490666, 1001000, 0}, {0, 0, 150000}}};

    explicit CServicePositionDialog(CScannerSCSI* scanner, QWidget* parent = nullptr);
    ~CServicePositionDialog() override;

    void FillMap() override;
    void SetScanner(CScannerSCSI* scanner);
    bool IsGroupOpen(int index) const;
    bool IsGroupEnabled(int index) const;
    // Opens or closes a group, as its disclosure button does.
    void SetGroupOpen(int index, bool open);

    void LoadPositions();
    void LoadDisclosureStates();
    void SaveDisclosureStates();
    void UpdateGroupAvailability();
    // A selection of the position box (0 nothing, 1-5 rows, 6 cycle, 7 feeder).
    void OnPositionSelected(int item);
    // Keys '1' to '7' in the position box.
    void OnPositionKey(char key);
    void MoveToServicePosition(int row);
    void OnTimer();
    void PositionFeederForService();
    // Button 1540 (drum) or 1004 (flatbed).
    void CalibratePosition(bool flatbed);
    bool HasChangedPositions();
    void SavePositions();
    // Button 1002: the feeder test dialog, when the scanner has a transport and a feeder.
    void RunFeederTest();
    // The page's value of a field: on model 13 the four drum values come from the set of
    // the current film format (a missing home of the smaller formats: the general home).
    std::int32_t GetPagePosition(std::uint32_t code) const;
    void SetPagePosition(std::uint32_t code, std::int32_t value);
    // OK: every value checked first; a value out of range keeps the dialog open and nothing
    // reaches the scanner.
    void OnOK();
    int GetCycleIndex() const { return m_nCycle; }
    int GetField(std::uint32_t code);
    void SetField(std::uint32_t code, std::int32_t value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A click on a group's disclosure button opens or closes that group.
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool HasTransport() const;
    int GetFeederType() const;
    bool HasCapability(std::uint32_t bits) const;
    bool IsLargeFilmFormat() const;
    bool UsesFormatSet(std::uint32_t code) const;

    CScannerSCSI* m_pScanner;
    std::unique_ptr<CThemeHelperST> m_theme;
    std::unique_ptr<CDisclosureManager> m_pDisclosure;
    std::array<CDisclosureGroup, kGroupCount - 1> m_groups;
    CIDTypeGroup m_buttonsGroup;
    CThemeComboBox* m_positionBox = nullptr;
    QTimer* m_timer = nullptr;
    int m_nLastSelection = 0;
    int m_nCycle = 0;
    bool m_bStatesSaved = false;
};

class CServicePosition510Dialog : public QDialog, public CIDTypeMap {
public:
    static constexpr int kTopButton = 1567;
    static constexpr int kBottomButton = 1001;
    explicit CServicePosition510Dialog(CScannerSCSI* scanner, QWidget* parent = nullptr);
    ~CServicePosition510Dialog() override;
    void FillMap() override;
    // The two SET WINDOW commands for a button's position pair.
    void MoveTo(std::int32_t first, std::int32_t second);
    std::int32_t m_nFirst = 0;
    std::int32_t m_nSecond = 0;

private:
    CScannerSCSI* m_pScanner;
    std::unique_ptr<CThemeHelperST> m_theme;
};
