// The two debug pages of the preferences sheet: the scanner debug page (CPrefsScanDebugWindow)
// and the camera debug page (CPrefsCamDebugWindow). They edit the process-wide diagnostic
// settings in memory only. Some boxes act as soon as they are clicked (those stay changed even
// when the sheet is cancelled); the others are stored by OnOK. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "core/DebugSettings.h"
#include "ui/frame/DebugPrefsPageLink.h"

class QAbstractButton;

// The windows the pages show, hide and ask about.
class IDebugPageLinks {
public:
    virtual ~IDebugPageLinks() = default;
    virtual bool IsOffScreenParamWindowVisible() = 0;
    virtual void ShowOffScreenParamWindow(bool show) = 0;
    virtual bool IsDebugDescriptionWindowVisible() = 0;
    virtual void ShowDebugDescriptionWindow(bool show, int mask) = 0;
};

// The links through the application object.
std::shared_ptr<IDebugPageLinks> MakeAppDebugPageLinks();

// The design both pages share; the camera flag picks the few differences.
class CDebugPrefsPage : public QWidget, public CDebugable, public IDebugPrefsPage {
public:
    // Control numbers.
    static constexpr int kLoopCameraBox = 1446;
    static constexpr int kLoopPreviewBox = 1437;
    static constexpr int kLoopFinalScanBox = 1438;
    static constexpr int kUseStiBox = 1858;
    static constexpr int kScsiMaskBox = 2212;
    static constexpr int kClampDrawSourceBox = 1463;
    static constexpr int kAlwaysResizeOffscreenBox = 1482;
    static constexpr int kBandedDrawBox = 1484;
    static constexpr int kBottomUpDibsBox = 1483;
    static constexpr int kHeapImageBuffersBox = 1843;
    static constexpr int kSimulateWin98Box = 1844;
    static constexpr int kLogEventBox = 1480;
    static constexpr int kReportEventBox = 1481;
    static constexpr int kShowLogMessageBox = 1755;
    static constexpr int kOffScreenParamBox = 1754;
    static constexpr int kAspiRadio = 1119;
    static constexpr int kIoctlRadio = 1447;
    static constexpr int kSerialText = 1448;
    static constexpr int kTransportText = 1434;
    static constexpr int kMaxTransferEdit = 1435;

    CDebugPrefsPage(bool camera, std::shared_ptr<IDebugPageLinks> links, QWidget* parent);

    // IDebugPrefsPage.
    QWidget* GetPageWidget() override { return this; }
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool IsTransportChanged() const override { return m_bTransportChanged; }

    // Stores the fields into the settings (only when saving; loading is OnInitDialog's).
    void DoDataExchange(bool save);
    void SetRememberActivePage(std::function<void()> remember) { m_rememberActivePage = std::move(remember); }
    QAbstractButton* GetButton(int id) const;
    bool IsCameraPage() const { return m_bCamera; }

private:
    void AddBox(int id, const char* text, bool radio = false);
    void OnClicked(int id, bool checked);
    void SetBox(int id, bool checked);
    void EnableBox(int id, bool enable);

    bool m_bCamera;
    std::shared_ptr<IDebugPageLinks> m_links;
    std::function<void()> m_rememberActivePage;
    std::int32_t m_openingTransportKind = -1;
    bool m_bTransportChanged = false;
};

class CPrefsScanDebugWindow : public CDebugPrefsPage {
public:
    static constexpr int kTemplate = 324;
    explicit CPrefsScanDebugWindow(std::shared_ptr<IDebugPageLinks> links, QWidget* parent = nullptr)
        : CDebugPrefsPage(false, std::move(links), parent) {}
};

class CPrefsCamDebugWindow : public CDebugPrefsPage {
public:
    static constexpr int kTemplate = 325;
    explicit CPrefsCamDebugWindow(std::shared_ptr<IDebugPageLinks> links, QWidget* parent = nullptr)
        : CDebugPrefsPage(true, std::move(links), parent) {}
};

// Installs the preferences sheet's factory of the two pages (links through the application).
void InstallDebugPrefsPageFactory();
// Gives the preferences sheet its two debug pages: the sheet's page factory makes them through
// the debug page factory above; the sheet's other pages stay its own.
void InstallPrefsSheetDebugPages();
