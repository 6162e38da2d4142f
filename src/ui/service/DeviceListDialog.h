// CDeviceListDialog: the list of every device the device manager knows, scanners and camera
// backs, with the current one marked. The user chooses another current device, rescans the
// buses or sets whether device changes are shown in a modal dialog; the window remembers
// its place in UserLinks.ini. CDeviceList is its owner-drawn list of CDeviceData lines.
#pragma once

#include <QPixmap>

#include <string>

#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/GenericListBox.h"
#include "ui/kit/ThemedButton.h"

class CDevice;
class CDeviceManager;
class QPushButton;

class CDeviceData {
public:
    virtual ~CDeviceData() = default;
    // Bit 0 the current device, bit 1 a camera, bit 2 a scanner.
    int m_flags = 0;
    std::string m_address = "NC";
    std::string m_model;
    std::string m_name;
};

class CDeviceList : public CGenericListBox<CDeviceData> {
public:
    static constexpr int kLineHeight = 18;
    explicit CDeviceList(QWidget* parent = nullptr);
    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;
    int MeasureItem(int index) const override;
    // Address, model and name separated by blanks (the list's tool tip).
    QString GetLineText(int index) const override;

    // The line icons: current device, camera, scanner (16 x 16).
    static constexpr int kCurrentIcon = 164;
    static constexpr int kCameraIcon = 287;
    static constexpr int kScannerIcon = 288;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    QPixmap m_currentIcon;
    QPixmap m_cameraIcon;
    QPixmap m_scannerIcon;
    // The texts drawn shortened: three parts (address, model, name) a line.
    CTextClipMarks m_clipMarks{this};
};

class CDeviceListDialog : public CToolWindow {
public:
    static constexpr int kTemplateId = 280;
    static constexpr int kListId = 1043;
    static constexpr int kControlPanelsId = 1685;
    static constexpr int kRescanId = 1771;
    static constexpr int kSelectId = 1303;
    static constexpr int kModalChangesId = 1892;
    static constexpr int kWindowStateIndex = 19;
    static constexpr int kTemplateWidth = 360;
    static constexpr int kTemplateHeight = 220;
    static constexpr const char* kSection = "DeviceListMenuSection";

    // Rescans the manager's devices at once (Alt held: with the virtual ones).
    explicit CDeviceListDialog(CDeviceManager* manager, QWidget* parent = nullptr);
    ~CDeviceListDialog() override;

    bool OnInitDialog() override;
    void FillList();
    void Refill();
    void UpdateSelectButton();
    void OnSelectDevice();
    void OnRescan();
    void OnModalChanges();
    // Writes the position, then ends the dialog.
    void OnOK();
    void OnCancel();
    int DoModal();
    void SetManager(CDeviceManager* manager) { m_pManager = manager; }

    CDeviceList* GetList() const { return m_pList; }
    int GetMinWidth() const { return m_nMinWidth; }
    // The address text of a device.
    static std::string AddressOf(const CDevice* device);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override { OnCancel(); }
    void DefineLayout() override {}

private:
    void StorePosition();
    void RestorePosition();

    CThemeHelperST m_theme;
    CDeviceList* m_pList = nullptr;
    QPushButton* m_pControlPanels = nullptr;
    QPushButton* m_pRescan = nullptr;
    QPushButton* m_pSelect = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pModalChanges = nullptr;
    int m_nMinWidth = 0;
    bool m_bFirstShow = true;
    CDeviceManager* m_pManager;
};
