// The batch scan tool window: a list of scan jobs, each a frame with its own setup and
// target file, added from the current preview, given the current setup again, removed,
// saved and loaded as named batch presets, and scanned one after another.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "ui/frame/DisclosureManager.h"
#include "ui/frame/IDTypeGroup.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"

class CBatchList;
class CDisclosureButton;
class CNotifySpinButtonCtrl;
class CPPToolTip;
class CSetupHandlerBatchPC;
class CThemeHelperST;
class IBatchRunHost;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The batch window's groups ("Feeder", "Manual") and the open state it remembers for each:
// what the user file gave or the user chose last. A Feeder group closed for want of a feeder
// opens again as remembered when the feeder is back.
class CBatchScanDisclosureManager : public CDisclosureManager {
public:
    // 0: "Feeder", 1: "Manual".
    std::array<bool, 2> m_GroupOpen{false, true};
};

class CDlgToolBatchScan : public CToolWindow, public IBatchScanWindowLink {
public:
    static constexpr int kTemplateId = 137;
    static constexpr int kToolNumber = 4;
    static constexpr int kListId = 1043;
    static constexpr int kAddId = 57602;
    static constexpr int kStartId = 407;
    static constexpr int kPreviewToggleId = 1044;
    static constexpr int kRemoveId = 57606;
    static constexpr int kApplySetupId = 57607;
    static constexpr int kSaveAsId = 1042;
    static constexpr int kLoadId = 1040;
    static constexpr int kRenameId = 57604;
    static constexpr int kDeleteId = 57605;
    static constexpr int kOverwriteId = 1041;
    static constexpr int kPresetComboId = 1038;
    static constexpr int kFeederFieldId = 1468;
    static constexpr int kTotalSizeId = 1091;
    static constexpr int kTotalTimeId = 1092;
    static constexpr int kRemainingTimeId = 1094;
    static constexpr int kRemainingSizeId = 1093;
    // The Feeder group (disclosure button 1686, header 1695) holds the feeder position row
    // (label 1466, field 1468, spin 1469), opened and closed through control 1688; the
    // Manual group (1687, header 1694) holds everything below it.
    static constexpr int kFeederDisclosureId = 1686;
    static constexpr int kFeederHeaderId = 1695;
    static constexpr int kManualDisclosureId = 1687;
    static constexpr int kManualHeaderId = 1694;
    static constexpr int kFeederRowId = 1688;
    static constexpr int kFeederLabelId = 1466;
    static constexpr int kFeederSpinId = 1469;
    // How far the Feeder group's row moves the controls below it (the height its group's
    // body takes when open).
    static constexpr int kFeederRowHeight = 28;
    // The groups, in the manager's order.
    static constexpr int kFeederGroup = 0;
    static constexpr int kManualGroup = 1;

    // The scans run through the application.
    CDlgToolBatchScan(CToolManager* manager, IPreviewViewLink* view);
    // The scans run through `host`.
    CDlgToolBatchScan(CToolManager* manager, IPreviewViewLink* view, std::unique_ptr<IBatchRunHost> host);
    ~CDlgToolBatchScan() override;

    bool OnInitDialog() override;
    void RefreshSetupMenu() override { ReloadPresets(); }
    // Re-evaluates the Feeder group for the current device.
    void UpdateButtons() override;
    // Control 1688 shows or hides the feeder row and moves the controls below it; any other
    // control is the base's.
    void Disclose(bool open, int controlId, int buttonId) override;

    // The theme helper the window's command buttons share.
    CThemeHelperST* GetThemeHelper() const { return m_theme.get(); }
    // The groups: 0 Feeder, 1 Manual, opened and closed through the disclosure manager.
    bool IsGroupOpen(int group) const;
    void SetGroupOpen(int group, bool open);
    CBatchScanDisclosureManager& GetDisclosureManager() { return m_disclosure; }
    const CDisclosureGroup& GetFeederGroup() const { return m_FeederGroup; }
    const CDisclosureGroup& GetManualGroup() const { return m_ManualGroup; }
    // The open states kept in the user-links file (section "BatchScan").
    void LoadGroupStates();
    void SaveGroupStates();
    // The text of the entry's tool tip, and whether it shows: only for a row whose text
    // does not fit.
    QString GetEntryToolTipText(int row) const;
    bool EntryNeedsToolTip(int row) const;
    // The rich tool tip of the entry list; its display request fills in the entry's text.
    CPPToolTip* GetEntryToolTip() const { return m_entryTip; }

    CBatchList* GetList() const { return m_list; }
    CSetupHandlerBatchPC* GetPresets() const { return m_presets.get(); }
    QComboBox* GetPresetCombo() const { return m_presetCombo; }
    int GetCurrentEntry() const { return m_currentEntry; }
    std::int32_t GetCurrentPreset() const { return m_currentPreset; }
    QString GetFieldText(int id) const;
    // The feeder position field (control 1468); 1 when the field is missing.
    std::int16_t GetFeederPosition() const;
    // Sets the field (and its spin) when it shows another position.
    void SetFeederPosition(int position);

    // The commands.
    void AddEntry();
    void RemoveSelected();
    void ApplyCurrentSetup();
    int StartBatch();
    void LoadPreset();
    void SaveAsPreset();
    void OverwritePreset();
    void RenamePreset();
    void DeletePreset();
    void ReloadPresets();
    int FillPresetCombo();
    void EnableCommands();
    // With the preview button checked, makes the first selected entry's setup the shown one
    // (the preview redrawn after `updateArgument`), and then any entry selected meanwhile.
    void ShowSelectedEntry(int updateArgument);
    void ShowTotals();
    void ShowRemaining(int from);
    // What every progress window reports while a run goes on.
    void OnProgress(std::int32_t position, std::int32_t minimum, std::int32_t maximum);

protected:
    // The questions of the commands (dialogs in the program, answers in tests).
    // The target of a new entry, starting with the proposed name; empty when cancelled.
    virtual std::u16string ChooseTarget(const QString& proposal);
    virtual QString AskText(const QString& prompt, const QString& initial);
    virtual bool AskOkCancel(const QString& text);
    virtual void ShowError(const QString& text);

protected:
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;

private:
    void BuildControls();
    // The groups get their headers and collect the controls below them (once).
    void InitDisclosure();
    // A click on a group's disclosure button: the group opens or closes and its new state is
    // the one remembered.
    void OnDisclosureButton(int group);
    // A click on one of the command buttons.
    void OnButton(int id);
    bool HasFeeder() const;
    void ShowFeederPosition(int position);
    void SetField(int id, const QString& text);
    std::u16string CurrentPresetName();
    void SelectPresetText(const QString& text);

    std::unique_ptr<CThemeHelperST> m_theme;
    CBatchList* m_list = nullptr;
    CPPToolTip* m_entryTip = nullptr;
    QComboBox* m_presetCombo = nullptr;
    QPushButton* m_previewToggle = nullptr;
    CDisclosureGroup m_FeederGroup;
    CDisclosureGroup m_ManualGroup;
    CDisclosureButton* m_feederButton = nullptr;
    CDisclosureButton* m_manualButton = nullptr;
    CNotifySpinButtonCtrl* m_feederSpin = nullptr;
    CBatchScanDisclosureManager m_disclosure;
    std::unique_ptr<CSetupHandlerBatchPC> m_presets;
    std::unique_ptr<IBatchRunHost> m_host;
    bool m_installedBatchLinks = false;
    int m_currentEntry = -1;
    // A run is in progress (from its start, before the current entry is known, to its end).
    bool m_running = false;
    std::int32_t m_currentPreset = -1;
    bool m_presetCurrent = false;
    int m_lastSelection = -1;
};

// The prompt of rename and delete: "^0" becomes the quoted name; without "?" one is added
// (and ": ?" becomes " ?"), with one every ":" goes.
QString BatchPresetQuestion(QString prompt, const QString& name);

// The positions of a feeder type: 10 for a frame feeder (1), 50 for a slide feeder (2), else 0.
int BatchFeederCapacity(int feederType);
