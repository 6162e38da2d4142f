// The debug pages: their controls, the immediate click actions and the storing on OK.
#include "ui/app/DebugPrefsPages.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

#include "core/WindowsVersion.h"
#include "ui/app/App.h"
#include "ui/app/DebugDescriptionDialog.h"
#include "ui/frame/DeviceRecordLinks.h"
#include "ui/frame/PrefsDevices.h"
#include "ui/kit/DialogHelpers.h"

namespace {

class CAppDebugPageLinks : public IDebugPageLinks {
public:
    bool IsOffScreenParamWindowVisible() override {
        IDeviceRecordLinks* links = PreviewLinks();
        return links && links->IsOffscreenParameterWindowVisible();
    }
    void ShowOffScreenParamWindow(bool show) override {
        if (IDeviceRecordLinks* links = PreviewLinks())
            links->ShowOffscreenParameterWindow(show);
    }
    bool IsDebugDescriptionWindowVisible() override {
        CApp* app = CApp::GetApp();
        CDebugDescriptionDialog* window = app ? app->GetDebugDescriptionDialog() : nullptr;
        return window && window->isVisible();
    }
    void ShowDebugDescriptionWindow(bool show, int mask) override {
        if (CApp* app = CApp::GetApp())
            app->ShowDebugDescriptionWindow(show, mask);
    }

private:
    static IDeviceRecordLinks* PreviewLinks() {
        CApp* app = CApp::GetApp();
        return app ? dynamic_cast<IDeviceRecordLinks*>(app->GetPreviewWindow()) : nullptr;
    }
};

QString TextOrUnknown(const char* text) {
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("Unknown");
}

void SetFlagBit(std::int32_t& flags, std::int32_t bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
}

} // namespace

std::shared_ptr<IDebugPageLinks> MakeAppDebugPageLinks() {
    return std::make_shared<CAppDebugPageLinks>();
}

CDebugPrefsPage::CDebugPrefsPage(bool camera, std::shared_ptr<IDebugPageLinks> links, QWidget* parent)
    : QWidget(parent), m_bCamera(camera), m_links(std::move(links)) {
    setWindowTitle(camera ? QStringLiteral("Camera Debug") : QStringLiteral("Scanner Debug"));
    auto* grid = new QGridLayout(this);
    setLayout(grid);
    if (camera) {
        AddBox(kLoopCameraBox, "Loop camera preview");
    } else {
        AddBox(kLoopPreviewBox, "Loop preview");
        AddBox(kLoopFinalScanBox, "Loop final scan");
        AddBox(kScsiMaskBox, "SCSI mask");
    }
    AddBox(kUseStiBox, "Use STI manager");
    AddBox(kClampDrawSourceBox, "Clamp draw source");
    AddBox(kAlwaysResizeOffscreenBox, "Always resize off-screen buffer");
    AddBox(kBandedDrawBox, "Banded drawing");
    AddBox(kBottomUpDibsBox, "Bottom-up bitmaps");
    AddBox(kHeapImageBuffersBox, "Image buffers from the heap");
    AddBox(kSimulateWin98Box, "Simulate Windows 98 SE");
    AddBox(kLogEventBox, "Log events");
    AddBox(kReportEventBox, "Report events");
    AddBox(kShowLogMessageBox, "Show log message window");
    AddBox(kOffScreenParamBox, "Show off-screen parameters");
    AddBox(kAspiRadio, "ASPI", true);
    AddBox(kIoctlRadio, "IOCtl", true);
    const int row = grid->rowCount();
    const struct {
        int id;
        const char* label;
    } texts[] = {{kSerialText, "Serial:"}, {kTransportText, "Transport:"}};
    for (int i = 0; i < 2; ++i) {
        auto* text = new QLabel(this);
        SetDlgItemId(text, texts[i].id);
        grid->addWidget(new QLabel(QString::fromLatin1(texts[i].label), this), row + i, 0);
        grid->addWidget(text, row + i, 1);
    }
    auto* edit = new QLineEdit(this);
    SetDlgItemId(edit, kMaxTransferEdit);
    auto* label = new QLabel(QStringLiteral("Max transfer:"), this);
    // The label names the field for a screen reader too.
    label->setBuddy(edit);
    grid->addWidget(label, row + 2, 0);
    grid->addWidget(edit, row + 2, 1);
}

void CDebugPrefsPage::AddBox(int id, const char* text, bool radio) {
    QAbstractButton* button = nullptr;
    if (radio) {
        auto* radioButton = new QRadioButton(QString::fromLatin1(text), this);
        // Both may be off (no transport possible): the page keeps them exclusive itself.
        radioButton->setAutoExclusive(false);
        button = radioButton;
    } else {
        button = new QCheckBox(QString::fromLatin1(text), this);
    }
    SetDlgItemId(button, id);
    auto* grid = static_cast<QGridLayout*>(layout());
    const int count = grid->count();
    grid->addWidget(button, count / 2, count % 2);
    connect(button, &QAbstractButton::clicked, this, [this, id](bool checked) { OnClicked(id, checked); });
}

QAbstractButton* CDebugPrefsPage::GetButton(int id) const {
    return qobject_cast<QAbstractButton*>(GetDlgItem(this, id));
}

void CDebugPrefsPage::SetBox(int id, bool checked) {
    if (QAbstractButton* button = GetButton(id))
        button->setChecked(checked);
}

void CDebugPrefsPage::EnableBox(int id, bool enable) {
    if (QAbstractButton* button = GetButton(id))
        button->setEnabled(enable);
}

void CDebugPrefsPage::OnInitDialog() {
    CDebugSettings* settings = GetDebugSettings();
    if (!settings)
        return;
    SetBox(kOffScreenParamBox, m_links && m_links->IsOffScreenParamWindowVisible());
    const bool descriptionShown = m_links && m_links->IsDebugDescriptionWindowVisible();
    SetBox(kShowLogMessageBox, descriptionShown);
    settings->m_ShowLogMessageDialog = descriptionShown;

    SetItemText(this, kSerialText, TextOrUnknown(settings->m_DeviceDescription));
    SetItemText(this, kTransportText, TextOrUnknown(settings->m_TransportName));
    const std::uint32_t transfer = m_bCamera ? settings->m_IoctlMaxTransfer : settings->m_AspiMaxTransfer;
    SetItemText(this, kMaxTransferEdit, QString::number(transfer));

    SetBox(kLoopCameraBox, (settings->m_LoopFlags & kLoopCameraBit) != 0);
    SetBox(kLoopPreviewBox, (settings->m_LoopFlags & kLoopPreviewBit) != 0);
    SetBox(kLoopFinalScanBox, (settings->m_LoopFlags & kLoopFinalScanBit) != 0);
    SetBox(kUseStiBox, settings->m_UseSTIManager);
    SetBox(kScsiMaskBox, settings->m_SCSIMask);
    SetBox(kClampDrawSourceBox, settings->m_ClampDrawSource);
    SetBox(kAlwaysResizeOffscreenBox, settings->m_AlwaysResizeOffscreen);
    SetBox(kBandedDrawBox, settings->m_BandedDraw);
    SetBox(kBottomUpDibsBox, settings->m_BottomUpDIBs);
    SetBox(kHeapImageBuffersBox, settings->m_HeapImageBuffers);
    SetBox(kSimulateWin98Box, settings->m_SimulateWin98SE);
    SetBox(kLogEventBox, settings->m_LogEvent);
    SetBox(kReportEventBox, settings->m_ReportEvent);

    // The version test also answers yes while Windows 98 SE is simulated.
    if (IsWindows9x()) {
        settings->m_SimulateWin98SE = false;
        SetBox(kSimulateWin98Box, false);
        EnableBox(kSimulateWin98Box, false);
    } else {
        EnableBox(kSimulateWin98Box, true);
    }
    if (settings->m_SimulateWin98SE) {
        settings->m_HeapImageBuffers = false;
        SetBox(kHeapImageBuffersBox, false);
        EnableBox(kHeapImageBuffersBox, false);
    } else {
        EnableBox(kHeapImageBuffersBox, true);
    }

    EnableBox(kAspiRadio, settings->m_AspiAvailable);
    SetBox(kAspiRadio, settings->m_AspiAvailable && (settings->m_TransportKind & 1) != 0);
    EnableBox(kIoctlRadio, settings->m_DriverAvailable);
    SetBox(kIoctlRadio, settings->m_DriverAvailable && (settings->m_TransportKind & 2) != 0);
    m_openingTransportKind = settings->m_TransportKind;
}

void CDebugPrefsPage::OnClicked(int id, bool checked) {
    CDebugSettings* settings = GetDebugSettings();
    if (!settings)
        return;
    switch (id) {
    case kAlwaysResizeOffscreenBox:
        settings->m_AlwaysResizeOffscreen = checked;
        break;
    case kHeapImageBuffersBox:
        settings->m_HeapImageBuffers = checked;
        if (checked) {
            settings->m_SimulateWin98SE = false;
            SetBox(kSimulateWin98Box, false);
        }
        break;
    case kSimulateWin98Box:
        settings->m_SimulateWin98SE = checked;
        settings->m_HeapImageBuffers = !checked;
        SetBox(kHeapImageBuffersBox, !checked);
        EnableBox(kHeapImageBuffersBox, !checked);
        break;
    case kLogEventBox:
        settings->m_LogEvent = checked;
        if (m_links && m_links->IsDebugDescriptionWindowVisible() && settings->m_ShowLogMessageDialog)
            m_links->ShowDebugDescriptionWindow(settings->m_ShowLogMessageDialog, settings->m_DebugMessageLevels);
        break;
    case kReportEventBox:
        settings->m_ReportEvent = checked;
        break;
    case kShowLogMessageBox:
        settings->m_ShowLogMessageDialog = checked;
        break;
    case kOffScreenParamBox:
        if (m_links)
            m_links->ShowOffScreenParamWindow(checked);
        if (QWidget* sheet = window()) {
            sheet->raise();
            sheet->activateWindow();
        }
        break;
    case kAspiRadio:
    case kIoctlRadio: {
        // A click always leaves the clicked one on and the other off.
        SetBox(id, true);
        SetBox(id == kAspiRadio ? kIoctlRadio : kAspiRadio, false);
        if (m_bCamera)
            settings->m_TransportKind = id == kAspiRadio ? 1 : 2;
        break;
    }
    default:
        break;
    }
}

void CDebugPrefsPage::DoDataExchange(bool save) {
    CDebugSettings* settings = GetDebugSettings();
    if (!save || !settings)
        return;
    // The C library's decimal conversion: a text that is no number gives 0.
    const std::string transferText = GetItemText(this, kMaxTransferEdit).toStdString();
    const auto transfer = static_cast<std::uint32_t>(std::strtoll(transferText.c_str(), nullptr, 10));
    (m_bCamera ? settings->m_IoctlMaxTransfer : settings->m_AspiMaxTransfer) = transfer;
    if (IsItemChecked(this, kIoctlRadio))
        settings->m_TransportKind = 2;
    settings->m_ClampDrawSource = IsItemChecked(this, kClampDrawSourceBox);
    settings->m_BandedDraw = IsItemChecked(this, kBandedDrawBox);
    settings->m_BottomUpDIBs = IsItemChecked(this, kBottomUpDibsBox);
    settings->m_HeapImageBuffers = IsItemChecked(this, kHeapImageBuffersBox);
    settings->m_UseSTIManager = IsItemChecked(this, kUseStiBox);
    settings->m_SimulateWin98SE = IsItemChecked(this, kSimulateWin98Box);
    settings->m_LogEvent = IsItemChecked(this, kLogEventBox);
    settings->m_ReportEvent = IsItemChecked(this, kReportEventBox);
    settings->m_AlwaysResizeOffscreen = IsItemChecked(this, kAlwaysResizeOffscreenBox);
    if (!m_bCamera)
        settings->m_SCSIMask = IsItemChecked(this, kScsiMaskBox);
    if (settings->m_SimulateWin98SE)
        settings->m_HeapImageBuffers = false;
    if (IsItemChecked(this, kAspiRadio)) {
        settings->m_TransportKind = 1;
        if (!m_bCamera)
            std::snprintf(settings->m_TransportName, sizeof settings->m_TransportName, "%s", "ASPI");
    }
    if (m_bCamera) {
        SetFlagBit(settings->m_LoopFlags, kLoopCameraBit, IsItemChecked(this, kLoopCameraBox));
    } else {
        SetFlagBit(settings->m_LoopFlags, kLoopPreviewBit, IsItemChecked(this, kLoopPreviewBox));
        SetFlagBit(settings->m_LoopFlags, kLoopFinalScanBit, IsItemChecked(this, kLoopFinalScanBox));
    }
    m_bTransportChanged = settings->m_TransportKind != m_openingTransportKind;
}

void CDebugPrefsPage::OnOK() {
    if (m_rememberActivePage)
        m_rememberActivePage();
    DoDataExchange(true);
}

void CDebugPrefsPage::OnCancel() {
    if (m_rememberActivePage)
        m_rememberActivePage();
}

void InstallDebugPrefsPageFactory() {
    SetDebugPrefsPageFactory([](EDebugPrefsPage kind, QWidget* parent, std::function<void()> remember) {
        CDebugPrefsPage* page = nullptr;
        if (kind == EDebugPrefsPage::eCameraPage)
            page = new CPrefsCamDebugWindow(MakeAppDebugPageLinks(), parent);
        else
            page = new CPrefsScanDebugWindow(MakeAppDebugPageLinks(), parent);
        page->SetRememberActivePage(std::move(remember));
        return static_cast<IDebugPrefsPage*>(page);
    });
}

namespace {

// A debug page as the preferences sheet holds it: filled from the settings when the sheet
// first shows it, stored on the sheet's OK; its refresh request is the transport change.
class CSheetDebugPage : public IPrefsPage {
public:
    explicit CSheetDebugPage(IDebugPrefsPage* page) : m_page(page), m_widget(page ? page->GetPageWidget() : nullptr) {}
    ~CSheetDebugPage() override { delete m_widget.data(); }
    CSheetDebugPage(const CSheetDebugPage&) = delete;
    CSheetDebugPage& operator=(const CSheetDebugPage&) = delete;

    QWidget* GetWidget() override {
        if (!m_bInitialized && m_widget) {
            m_bInitialized = true;
            m_page->OnInitDialog();
        }
        return m_widget.data();
    }
    std::uint8_t GetRefreshRequest() override { return m_bStored && m_widget && m_page->IsTransportChanged() ? 1 : 0; }
    void OnOK() override {
        if (!m_widget)
            return;
        m_page->OnOK();
        m_bStored = true;
    }
    void OnCancel() override {
        if (m_widget)
            m_page->OnCancel();
    }

private:
    IDebugPrefsPage* m_page;
    QPointer<QWidget> m_widget;
    bool m_bInitialized = false;
    bool m_bStored = false;
};

} // namespace

void InstallPrefsSheetDebugPages() {
    // The pages of other kinds stay with the factory installed before.
    CPrefsPageFactory previous = GetPrefsPageFactory();
    SetPrefsPageFactory([previous](int kind) -> std::unique_ptr<IPrefsPage> {
        if (kind != ePrefsScanDebugPage && kind != ePrefsCamDebugPage)
            return previous ? previous(kind) : nullptr;
        IDebugPrefsPage* page = CreateDebugPrefsPage(
            kind == ePrefsCamDebugPage ? EDebugPrefsPage::eCameraPage : EDebugPrefsPage::eScannerPage, nullptr);
        if (!page)
            return nullptr;
        return std::make_unique<CSheetDebugPage>(page);
    });
}
