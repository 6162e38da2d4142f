#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowDropLinks.h"

#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "color/ICMColorManager.h"
#include "color/MonitorInfo.h"
#include "core/XRect.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devices/DeviceManagerPC.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/NotifySliderCtrl.h"
#include "ui/frame/PrefsDevicesAdapter.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolTip.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MemDC.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/frame/AppSettings.h"
#include "ui/preview/ChildFrame.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNavigatorLink.h"
#include "ui/preview/PreviewUpdater.h"
#include "ui/previewwindow/PreviewCorrectionTools.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/PreviewWindowParts.h"
#include "ui/previewwindow/SlideShowController.h"

namespace {

// The codes the fatal-error report gives for an owned object that could not be made.
constexpr int kNoPreviewCode = 1107;
constexpr int kNoColorInfoViewCode = 1147;
constexpr int kNoPreviewUpdaterCode = 1389;

// Holds the form's theme helper for the form's lifetime.
class CFormThemeOwner : public QObject {
public:
    explicit CFormThemeOwner(QObject* parent) : QObject(parent) {}
    CThemeHelperST m_Theme;
};

CPreviewWindow* gCurrentPreviewWindow = nullptr;
// The first and last controls of the auto-focus group in the form's order.
constexpr int kAutoFocusGroupFirst = 1373;
constexpr int kAutoFocusGroupLast = 1377;
constexpr int kToolAreaWidth = 220;
constexpr int kColorInfoRowHeight = 22;
// The grid settings' loader and saver; made on first use, as the library installs them while
// its globals are being made.
std::function<void()>& GridSettingsLoader() {
    static std::function<void()> load;
    return load;
}
std::function<void()>& GridSettingsSaver() {
    static std::function<void()> save;
    return save;
}

enum class EControl { Themed, Plain, Combo, ColorInfo, Slider, Static, IconStatic, Focus, Output, Mode };

// One control of the form: its number, kind, group of the initial update, icons and tool
// tip (a text number, with its English text where the program carries one).
struct SFormControl {
    int id;
    EControl kind;
    int group;
    int icon1;
    int icon2;
    unsigned tipId;
    const char* tipText;
};

// The form's controls in the order of its tool area.
constexpr SFormControl kFormControls[] = {
    {kScanPreviewButton, EControl::Themed, 1, 0, 0, 41833, "Trigger capture"},
    {kScanFinalButton, EControl::Themed, 1, 0, 0, 41834, "Scan Final..."},
    {1025, EControl::Themed, 1, 154, 0, 510, nullptr},
    {1024, EControl::Themed, 1, 152, 0, 508, nullptr},
    {1023, EControl::Themed, 1, 153, 0, 509, nullptr},
    {kPanelButton, EControl::Themed, 1, 425, 426, 41822,
     "Maximize/Minimize the preview area - right mouse click in tool area to toggle auto hide."},
    {kLockPanelButton, EControl::Themed, 1, 461, 462, 41900, "Lock/Unlock minimize panel."},
    {kColorInfoControl, EControl::ColorInfo, 1, 0, 0, 43135, "Output color values at cursor position"},
    {kToolAreaTopButton, EControl::Themed, 2, 202, 0, 504, nullptr},
    {kSetupCombo, EControl::Combo, 2, 0, 0, 520, "Selected setup"},
    {kZoomLabel, EControl::Static, 2, 0, 0, 0, nullptr},
    {kFrameFormatCombo, EControl::Combo, 2, 0, 0, 521, "Capture type"},
    {kColorModeCombo, EControl::Combo, 2, 0, 0, 523, "Output color mode"},
    {kResolutionCombo, EControl::Combo, 2, 0, 0, 528, "Output resolution"},
    {kZoomField, EControl::Output, 2, 0, 0, 524, "Zoom percentage"},
    {kCroppedWidthField, EControl::Output, 2, 0, 0, 525, "Cropped width"},
    {kCroppedHeightField, EControl::Output, 2, 0, 0, 526, "Cropped height"},
    {kFileSizeField, EControl::Output, 2, 0, 0, 527, "Size of saved file"},
    {1373, EControl::Plain, 2, 476, 0, 41826, "Enable auto focus on final scan"},
    {kFocusIndicatorControl, EControl::Focus, 2, 0, 0, 0, nullptr},
    {1377, EControl::Static, 2, 0, 0, 0, nullptr},
    {1378, EControl::Static, 2, 0, 0, 44036, nullptr},
    {2019, EControl::Themed, 2, 413, 414, 515, nullptr},
    {kCropToolButton, EControl::Mode, 2, 0, 0, 516, nullptr},
    {1003, EControl::Themed, 2, 479, 0, 41823, "Perform auto corrections."},
    {1045, EControl::Themed, 2, 484, 0, 41824, "Reload corrections."},
    {32925, EControl::Themed, 2, 478, 0, 44140, "Previous image"},
    {32924, EControl::Themed, 2, 477, 0, 44141, "Next image"},
    {kOverlayButton, EControl::Themed, 2, 481, 0, 44142, "Show overlay"},
    {kOpacitySlider, EControl::Slider, 2, 0, 0, 44161, "Set Opacity level for the overlay image"},
    {33419, EControl::Themed, 2, 157, 0, 502, nullptr},
    {33418, EControl::Themed, 2, 155, 0, 500, nullptr},
    {2016, EControl::Themed, 2, 156, 0, 501, nullptr},
    {2021, EControl::Themed, 2, 159, 0, 511, nullptr},
    {1030, EControl::Themed, 2, 158, 0, 503, nullptr},
    {32936, EControl::Themed, 2, 200, 0, 506, nullptr},
    {2022, EControl::Themed, 2, 160, 0, 507, nullptr},
    {2143, EControl::Themed, 2, 470, 0, 44130, nullptr},
    {32773, EControl::Themed, 2, 561, 0, 41832, "Scan to Ruvo file"},
    {32921, EControl::Themed, 2, 194, 0, 513, nullptr},
    {1067, EControl::Themed, 2, 161, 0, 514, nullptr},
    {1227, EControl::IconStatic, 2, 199, 0, 0, nullptr},
    {1078, EControl::Themed, 2, 181, 0, 512, nullptr},
    {2032, EControl::Themed, 2, 320, 0, 517, nullptr},
    {32923, EControl::Themed, 2, 245, 0, 518, nullptr},
    {1376, EControl::Themed, 2, 423, 424, 43019, "Auto frame recognition"},
};
// The twelve statics of the form.
constexpr int kFormStatics[] = {1955, 1665, 1954, 1669, 1668, 1951, 1950, 1311, 1050, 1051, 1052, 1956};
// Output kinds of the output fields.
constexpr std::pair<int, int> kOutputKinds[] = {
    {kZoomField, eOutputZoom},
    {kCroppedWidthField, eOutputCroppedWidth},
    {kCroppedHeightField, eOutputCroppedHeight},
    {kFileSizeField, eOutputFileSize},
};

// Shows and hides a label with the field it names (the minimised panel hides the field).
class CFollowVisibility : public QObject {
public:
    CFollowVisibility(QWidget* field, QWidget* label) : QObject(field), m_label(label) {
        field->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_label && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            m_label->setVisible(event->type() == QEvent::Show);
        return false;
    }

private:
    QPointer<QWidget> m_label;
};

CToolTipText ToolTipOf(const SFormControl& control) {
    if (!control.tipText)
        return static_cast<int>(control.tipId);
    QString text = ResourceQString(control.tipText, control.tipId);
    if (control.id == kScanFinalButton)
        text.remove(QStringLiteral("..."));
    return text;
}

void SetButtonIcons(QAbstractButton* button, int icon1, int icon2) {
    if (!icon1)
        return;
    QIcon icon;
    const QPixmap first = LoadResourceIcon(icon1);
    if (!first.isNull())
        icon.addPixmap(first, QIcon::Normal, QIcon::Off);
    if (icon2) {
        const QPixmap second = LoadResourceIcon(icon2);
        if (!second.isNull())
            icon.addPixmap(second, QIcon::Normal, QIcon::On);
    }
    if (!icon.isNull())
        button->setIcon(icon);
}

} // namespace

IPreviewWindowLink* CreatePreviewDocument(QWidget* mainFrame) {
    auto* frame = new CChildFrame;
    if (!frame->Create(mainFrame, kWsChild)) {
        delete frame;
        return nullptr;
    }
    if (auto* main = dynamic_cast<CMainFrame*>(mainFrame))
        main->setCentralWidget(frame);
    auto* window = new CPreviewWindow(frame);
    if (IPreviewDeviceNeighbours* neighbours = GetPreviewServiceLinks().GetDeviceNeighbours())
        window->SetDeviceNeighbours(neighbours);
    frame->OnCreateClient(window);
    window->OnInitialUpdate();
    return window;
}

CPreviewWindow* CPreviewWindow::GetCurrent() {
    return gCurrentPreviewWindow;
}

void CPreviewWindow::SetGridSettingsHooks(std::function<void()> load, std::function<void()> save) {
    GridSettingsLoader() = std::move(load);
    GridSettingsSaver() = std::move(save);
}

void CPreviewWindow::LoadGridSettingsThroughHook() {
    if (GridSettingsLoader())
        GridSettingsLoader()();
}

CPreviewWindow* GetPreviewWindow() {
    if (IsAppClosing())
        return nullptr;
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? dynamic_cast<CPreviewWindow*>(frame->GetPreviewWindow()) : nullptr;
}

CPreview* GetPreview() {
    CPreviewWindow* window = GetPreviewWindow();
    return window ? window->GetPreview() : nullptr;
}

CPreviewWindow::CPreviewWindow(QWidget* parent) : QWidget(parent), m_pToolTip(std::make_unique<CMyToolTipCtrl>()) {
    SetDlgItemId(this, kPreviewWindowTemplate);
    CreateControls();
    gCurrentPreviewWindow = this;
    m_bStoredLiveVideo = ReadLiveVideoSelectedKey(true);

    IPreviewWindowParts& parts = GetPreviewWindowParts();
    m_pPreview = parts.CreatePreview(this, nullptr);
    if (!m_pPreview) {
        ReportFatalErrorAndQuit(kNoPreviewCode, u"m_pPreview is NULL");
    } else {
        ConnectNeighbours();
        // The correction windows ask the view's services for their pick tools when they are
        // made, which the application does before this window's hardware start.
        InstallPreviewCorrectionToolServices();
    }

    InstallKeyFilter();

    if (IAppLink* app = GetAppLink()) {
        if (CMainFrame* frame = app->GetMainFrame()) {
            frame->SetPreviewWindow(this);
            frame->SetPreviewWindowLink(this);
        }
        if (m_pPreview)
            app->SetPreviewView(m_pPreview);
        // The first window built lets the application's setup menu follow it.
        static bool firstConstruction = true;
        if (std::exchange(firstConstruction, false))
            app->RefreshSetupMenu();
    }

    m_pColorInfoView = parts.CreateColorInfoView(m_pToolArea);
    if (!m_pColorInfoView)
        ReportFatalErrorAndQuit(kNoColorInfoViewCode, u"m_pColorInfoView is NULL");
    else
        PlaceColorInfoView();

    BuildMonitorList();
    std::string version;
    GetWindowsVersion(version, m_nWindowsVersion);
    m_windowsVersion = QString::fromStdString(version);
    CreatePreviewUpdater();
}

void CPreviewWindow::PlaceColorInfoView() {
    SetDlgItemId(m_pColorInfoView, kColorInfoControl);
    m_controls[kColorInfoControl] = m_pColorInfoView;
    // In its own row of the form, not over the controls at the form's origin, and one
    // readout row high (the view sizes itself to nothing).
    m_pColorInfoView->setMinimumHeight(kColorInfoRowHeight);
    if (auto* grid = qobject_cast<QGridLayout*>(m_pToolArea->layout()); grid && m_ColorInfoRow >= 0)
        grid->addWidget(m_pColorInfoView, m_ColorInfoRow, 0, 1, grid->columnCount());
}

bool CPreviewWindow::CreatePreviewUpdater() {
    m_pPreviewUpdater.reset();
    const int v = m_nWindowsVersion;
    const bool enumerate = v == 2 || v == 3 || (v >= 5 && v <= 7) || (v >= 9 && v <= 11);
    CPreferencesPC* preferences = GetAppPreferences();
    // The updater of the primary monitor, whichever order the screens come in; its real-time
    // video saves the ramp the display has now. Gamma-ramp mode only when the ramp can be set
    // and monitor feedback is on.
    auto create = [&] {
        std::unique_ptr<CGammaRampVideo> video = CGammaRampVideo::CreateForScreen();
        const bool on = video && video->IsRampUsable() && preferences && preferences->GetUseMonitorFeedback();
        m_pPreviewUpdater = std::make_unique<CPreviewUpdater>(std::move(video), on);
    };
    if (enumerate)
        for (QScreen* screen : QGuiApplication::screens())
            if (screen && screen->geometry().topLeft() == QPoint(0, 0) && !m_pPreviewUpdater)
                create();
    if (!m_pPreviewUpdater)
        create();
    if (!m_pPreviewUpdater) {
        ReportFatalErrorAndQuit(kNoPreviewUpdaterCode, u"m_pPreviewUpdater is NULL");
        return enumerate;
    }
    // A ramp that cannot be set switches monitor feedback off.
    const IRealTimeVideo* video = m_pPreviewUpdater->GetRealTimeVideo();
    if (preferences && (!video || !video->IsRampUsable()))
        preferences->SetUseMonitorFeedback(false);
    if (m_pPreview)
        m_pPreview->SetPreviewUpdater(m_pPreviewUpdater.get());
    return enumerate;
}

CPreviewWindow::~CPreviewWindow() {
    // A field that has the focus loses it now, while its leave handler can still reach this
    // window (the base class's close would run it on a half-destroyed window).
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    // The view is unhooked from the application before anything goes: the monitor profile
    // poll reaches this window's devices through it from its own thread.
    if (IAppLink* app = GetAppLink(); app && m_pPreview && app->GetPreviewView() == m_pPreview)
        app->SetPreviewView(nullptr);
    // 1. The application's periodic timer, which runs on this window.
    if (IAppLink* app = GetAppLink())
        if (app->GetPreviewWindow() == this || (app->GetMainFrame() && app->GetMainFrame()->GetPreviewWindow() == this))
            app->StopCameraStatusTimer();
    if (m_pTimer)
        m_pTimer->stop();
    // A slide show's window lets the view go before the view is deleted below.
    KillSlideShowTimer();
    if (m_pSlideShowWindow && m_pPreview && m_pPreview->parentWidget() == m_pSlideShowWindow)
        m_pPreview->setParent(nullptr);
    delete m_pSlideShowWindow;
    m_pSlideShowWindow = nullptr;
    // 3.
    if (GridSettingsSaver())
        GridSettingsSaver()();
    // The crop tool made for the view goes with it.
    if (m_pToolManager && m_pCropTool && m_pToolManager->GetTool(CToolManager::kCropTool) == m_pCropTool)
        m_pToolManager->SetTool(CToolManager::kCropTool, nullptr);
    m_pCropTool = nullptr;
    if (m_pToolManager && m_pNeutralPickTool &&
        m_pToolManager->GetTool(CToolManager::kNeutralPickTool) == m_pNeutralPickTool)
        m_pToolManager->SetTool(CToolManager::kNeutralPickTool, nullptr);
    m_pNeutralPickTool = nullptr;
    if (m_pPreview)
        m_pPreview->SetToolManager(nullptr);
    // The view goes first: its teardown still asks this window, but not for its controls.
    DisconnectWindowControls();
    delete m_pPreview;
    m_pPreview = nullptr;
    // 7. The setup handler lets go of the capture flow before the flow goes.
    ReleaseOwnSetupHandler();
    // The application's camera capture flow works with the camera and the device manager
    // that go next.
    UninstallCameraCaptureFlow();
    // 8.
    DeleteDeviceManager();
    if (m_pCamera) {
        m_pCamera->Shutdown();
        m_pCamera.reset();
    }
    m_pPreviewUpdater.reset();
    // 9. The monitors were listed for this window.
    ClearMonitorList();
    // 10.
    delete m_pColorTempWindow.data();
    // 11.
    if (IAppLink* app = GetAppLink()) {
        if (CMainFrame* frame = app->GetMainFrame()) {
            if (frame->GetPreviewWindow() == this) {
                frame->SetPreviewWindow(nullptr);
                frame->SetPreviewWindowLink(nullptr);
            }
        }
    }
    if (gCurrentPreviewWindow == this)
        gCurrentPreviewWindow = nullptr;
}

void CPreviewWindow::CreateControls() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tool area scrolls only in scroll mode (a form taller than its monitor).
    m_pFormScroll = new QScrollArea(this);
    m_pFormScroll->setFrameShape(QFrame::NoFrame);
    m_pFormScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pFormScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pFormScroll->setWidgetResizable(true);
    // Its scroll bars are off: the area is no control of its own, the focus goes to its controls.
    m_pFormScroll->setFocusPolicy(Qt::NoFocus);
    m_pToolArea = new QWidget;
    auto* grid = new QGridLayout(m_pToolArea);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    constexpr int kColumns = 4;
    int cell = 0;
    auto place = [&](QWidget* control, int id, int span) {
        SetDlgItemId(control, id);
        m_controls[id] = control;
        // The auto-focus group starts a row, so that its rows close up when it is hidden.
        if ((span > 1 || id == kAutoFocusGroupFirst) && cell % kColumns)
            cell += kColumns - cell % kColumns;
        grid->addWidget(control, cell / kColumns, cell % kColumns, 1, span);
        cell += span;
        // A row of its own below the auto-focus group for the colour-temperature window.
        if (id == kAutoFocusGroupLast) {
            if (cell % kColumns)
                cell += kColumns - cell % kColumns;
            m_ColorTempRow = cell / kColumns;
            cell += kColumns;
        }
    };
    IPreviewWindowParts& parts = GetPreviewWindowParts();
    // The form's themed buttons share one theme helper, which lives as long as the form: the
    // theme library is released when the last themed window of the program goes.
    auto* themeOwner = new CFormThemeOwner(this);
    CThemeHelperST* theme = &themeOwner->m_Theme;
    for (const SFormControl& c : kFormControls) {
        switch (c.kind) {
        case EControl::Themed: {
            auto* button = new CXPStyleButtonST(m_pToolArea);
            button->SetThemeHelper(theme);
            place(button, c.id, 1);
            break;
        }
        case EControl::Plain:
            place(new QPushButton(m_pToolArea), c.id, 1);
            break;
        case EControl::Combo:
            if (QComboBox* combo = parts.CreateComboBox(c.id, m_pToolArea))
                place(combo, c.id, kColumns);
            break;
        case EControl::ColorInfo:
            // Made by the constructor after the view; its row is kept for it.
            if (cell % kColumns)
                cell += kColumns - cell % kColumns;
            m_ColorInfoRow = cell / kColumns;
            cell += kColumns;
            break;
        case EControl::Slider: {
            m_pOpacitySlider = new CNotifySliderCtrl(Qt::Horizontal, m_pToolArea);
            place(m_pOpacitySlider, c.id, kColumns);
            break;
        }
        case EControl::Static:
        case EControl::IconStatic:
            place(new QLabel(m_pToolArea), c.id, c.id == kZoomLabel ? kColumns : 1);
            break;
        case EControl::Focus:
            m_pFocusIndicator = new CAutoFocusIndicator(m_pToolArea);
            m_pFocusIndicator->setMinimumSize(60, 20);
            place(m_pFocusIndicator, c.id, 2);
            break;
        case EControl::Output: {
            auto* field = new COutputEditUpDownArrow(m_pToolArea);
            place(field, c.id, 2);
            // The field's name beside it: its tool-tip text.
            auto* name = new QLabel(ResourceQString(c.tipText, c.tipId), m_pToolArea);
            name->setBuddy(field);
            new CFollowVisibility(field, name);
            grid->addWidget(name, cell / kColumns, cell % kColumns, 1, kColumns - cell % kColumns);
            cell += kColumns - cell % kColumns;
            break;
        }
        case EControl::Mode:
            m_pCropButton = new CModeButton(m_pToolArea);
            m_pCropButton->setText(QStringLiteral("Crop")); // its pictures' name
            place(m_pCropButton, c.id, 1);
            break;
        }
    }
    for (int id : kFormStatics) {
        auto* label = new QLabel(m_pToolArea);
        label->hide();
        SetDlgItemId(label, id);
        m_controls[id] = label;
    }
    // Control 1444: the anchor whose bottom edge follows the opacity slider and ends the
    // form's scroll range. It is placed by hand (not by the grid) over the tool area.
    auto* anchor = new QWidget(m_pToolArea);
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetDlgItemId(anchor, kFormAnchorControl);
    m_controls[kFormAnchorControl] = anchor;
    grid->setRowStretch(grid->rowCount(), 1);
    m_pToolArea->setFixedWidth(kToolAreaWidth);
    m_pFormScroll->setWidget(m_pToolArea);
    m_pFormScroll->setFixedWidth(kToolAreaWidth);
    layout->addWidget(m_pFormScroll);
    m_pViewPlace = new QWidget(this);
    SetDlgItemId(m_pViewPlace, 0);
    auto* viewLayout = new QHBoxLayout(m_pViewPlace);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pViewPlace, 1);
}

QWidget* CPreviewWindow::GetControl(int id) const {
    if (id == kPreviewViewControl)
        return m_pPreview;
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.data();
}

COutputEditUpDownArrow* CPreviewWindow::GetOutputField(int id) const {
    return dynamic_cast<COutputEditUpDownArrow*>(GetControl(id));
}

QString CPreviewWindow::GetControlToolTip(int id) const {
    QWidget* control = GetControl(id);
    return control ? m_pToolTip->GetToolText(control) : QString();
}

void CPreviewWindow::AttachControlGroup(bool first) {
    for (const SFormControl& c : kFormControls) {
        if ((c.group == 1) != first)
            continue;
        QWidget* control = GetControl(c.id);
        if (!control)
            continue;
        if (auto* button = dynamic_cast<QAbstractButton*>(control)) {
            SetButtonIcons(button, c.icon1, c.icon2);
            if (c.icon2)
                button->setCheckable(true);
        }
        if (c.kind == EControl::IconStatic) {
            auto* label = static_cast<QLabel*>(control);
            label->setAlignment(Qt::AlignCenter);
            const QPixmap icon = LoadResourceIcon(c.icon1);
            if (!icon.isNull())
                label->setPixmap(icon);
        }
        if (c.tipId)
            AddControlToolTip(control, m_pToolTip.get(), ToolTipOf(c));
    }
}

void CPreviewWindow::OnInitialUpdate() {
    if (m_bInitialUpdateDone)
        return;
    m_bInitialUpdateDone = true;
    // The view it holds gets its renderer and buffer handler for the high-resolution path.
    if (m_pPreview)
        m_pPreview->InitRendering();
    // 3. The first group.
    m_pToolTip->Create(this);
    AttachControlGroup(true);
    if (QWidget* lock = GetControl(kLockPanelButton)) {
        lock->hide();
        static_cast<QAbstractButton*>(lock)->setChecked(!m_bPanelAutoHide);
    }
    if (m_pColorInfoView)
        m_rcColorInfo = QRect(m_pColorInfoView->mapTo(this, QPoint(0, 0)), m_pColorInfoView->size());
    // 4. The second group.
    AttachControlGroup(false);
    ConnectViewCommands();
    ConnectToolCommands();
    ConnectFormCommands();
    if (m_pOpacitySlider) {
        m_pOpacitySlider->setRange(0, 255);
        auto* overlay = dynamic_cast<QAbstractButton*>(GetControl(kOverlayButton));
        const bool shown = overlay && overlay->isChecked();
        m_pOpacitySlider->setVisible(shown);
        m_pOpacitySlider->setEnabled(shown);
    }
    if (auto* label = dynamic_cast<QLabel*>(GetControl(1377)))
        label->clear();
    if (QWidget* hidden = GetControl(1378))
        hidden->hide();
    for (int id : {1373, kFocusIndicatorControl, 1377, kToolAreaTopButton})
        if (QWidget* control = GetControl(id))
            m_layoutRects[id] = QRect(control->mapTo(this, QPoint(0, 0)), control->size());
    // 5. The frame-format box keeps its selection on a selectable line; the window takes it.
    if (auto* frameCombo = dynamic_cast<CSeparatorComboBox*>(GetControl(kFrameFormatCombo))) {
        frameCombo->ValidateSelection();
        m_FrameComboSelection = frameCombo->currentIndex();
    }
    // 6. The output fields.
    for (const auto& [id, kind] : kOutputKinds) {
        COutputEditUpDownArrow* field = GetOutputField(id);
        if (!field)
            continue;
        field->SetOutputKind(kind);
        if (id == kZoomField)
            field->SetDecimals(0);
        if (id == kFileSizeField)
            field->SetRange(1, kMaxFileSize);
    }
    DoDataExchange(false);
    ConnectOutputControls();
    UpdateScanButtonToolTips();
    // 7. On the laid-out form: the controls are where the form puts them.
    layout()->activate();
    m_pToolArea->layout()->activate();
    PlaceFormAnchor();
    CollectLowerPanelIds();
    ConnectDeviceCombos();
    UpdateOverlayControls();
}

bool CPreviewWindow::DoDataExchange(bool saveAndValidate) {
    COutputEditUpDownArrow* zoom = GetOutputField(kZoomField);
    if (!zoom)
        return false;
    if (!saveAndValidate) {
        zoom->SetValue(static_cast<double>(m_ZoomValue));
        return true;
    }
    bool ok = false;
    const long value = zoom->text().trimmed().toLong(&ok);
    if (!ok || value < kMinZoomPercentage || value > kMaxZoomPercentage) {
        HideProgressWindow();
        AppMessageBox(QStringLiteral("Please enter an integer between %1 and %2.")
                          .arg(kMinZoomPercentage)
                          .arg(kMaxZoomPercentage)
                          .toStdU16String(),
                      MB_ICONWARNING);
        zoom->setFocus();
        return false;
    }
    m_ZoomValue = static_cast<int>(value);
    return true;
}

void CPreviewWindow::CollectLowerPanelIds() {
    if (m_bLowerPanelIdsCollected)
        return;
    m_bLowerPanelIdsCollected = true;
    m_LowerPanelIds.clear();
    QWidget* top = GetControl(kToolAreaTopButton);
    const int topEdge = top ? top->mapTo(this, QPoint(0, 0)).y() : 0;
    const int viewLeft = m_pViewPlace->mapTo(this, QPoint(0, 0)).x();
    for (const auto& [id, control] : m_controls) {
        if (!control || id == kLockPanelButton || control == m_pColorTempWindow || control == m_pPreview)
            continue;
        const QRect rect(control->mapTo(this, QPoint(0, 0)), control->size());
        if (rect.top() >= topEdge && rect.left() + rect.width() <= viewLeft)
            m_LowerPanelIds.push_back(id);
    }
}

void CPreviewWindow::UpdateScanButtonToolTips() {
    QString finalTip;
    QString previewTip;
    QString frameTip;
    if (IsCameraDeviceSelected()) {
        finalTip = ResourceQString("Save as TIFF file", 43118);
        previewTip = ResourceQString("Trigger capture", 41833);
        frameTip = ResourceQString("Capture type", 521);
    } else {
        CImageData* data = GetImageData();
        if (data)
            data->EnsureFileSource();
        CScanner* active = data ? data->GetCurrentSource() : nullptr;
        if (data && active && active == data->GetFileSource())
            finalTip = ResourceQString("Save as TIFF file", 43118);
        else if (!data || active != data->GetDeviceScanner())
            finalTip = ResourceQString("Trigger capture", 41833);
        else
            finalTip = ResourceQString("Make final scan", 45023);
        previewTip = ResourceQString("Scan a preview", 43119);
        frameTip = ResourceQString("Frame format", 522);
    }
    UpdateControlToolTip(GetControl(kScanFinalButton), m_pToolTip.get(), finalTip);
    UpdateControlToolTip(GetControl(kScanPreviewButton), m_pToolTip.get(), previewTip);
    UpdateControlToolTip(GetControl(kFrameFormatCombo), m_pToolTip.get(), frameTip);
}

void CPreviewWindow::SetCroppedHeight(double value, double tolerance) {
    // A stepped field is committed along the axis it shows (swapped by a quarter turn).
    CImageData* data = GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (description && (description->m_rotation == 90 || description->m_rotation == 270))
        CommitOutputWidth(static_cast<float>(value), static_cast<float>(tolerance));
    else
        CommitOutputHeight(static_cast<float>(value), static_cast<float>(tolerance));
}

void CPreviewWindow::SetCroppedWidth(double value, double tolerance) {
    CImageData* data = GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (description && (description->m_rotation == 90 || description->m_rotation == 270))
        CommitOutputHeight(static_cast<float>(value), static_cast<float>(tolerance));
    else
        CommitOutputWidth(static_cast<float>(value), static_cast<float>(tolerance));
}

void CPreviewWindow::SetZoomPercentage(double value) {
    SetZoom(static_cast<float>(value));
    RefreshOutputFields();
}

void CPreviewWindow::SetSavedFileSize(double value) {
    if (value >= 0.01 && value <= 4096.0)
        SetZoomFromFileSize(static_cast<float>(value));
    else
        UpdateOutputSize(true);
}

void CPreviewWindow::RefreshOutputFields() {
    if (COutputEditUpDownArrow* zoom = GetOutputField(kZoomField))
        zoom->SetValue(static_cast<double>(m_ZoomValue));
}

// --- IPreviewWindowLink ---

void CPreviewWindow::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { OnMessage(message, wParam, lParam); }, Qt::QueuedConnection);
}

std::intptr_t CPreviewWindow::SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    OnMessage(message, wParam, lParam);
    return 0;
}

void CPreviewWindow::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (OnWindowMessage(message, wParam, lParam))
        return;
    if (message == kOpenCommandLineFileMessage && !GetCommandLinePath().empty())
        OpenCommandLineFile();
}


void CPreviewWindow::StartTimer(int id, int milliseconds) {
    if (id != kPreviewWindowTimerId)
        return;
    if (!m_pTimer) {
        m_pTimer = new QTimer(this);
        connect(m_pTimer, &QTimer::timeout, this, [this] { OnTimer(kPreviewWindowTimerId); });
    }
    m_pTimer->start(milliseconds);
}

void CPreviewWindow::StopTimer(int id) {
    if (id == kPreviewWindowTimerId && m_pTimer)
        m_pTimer->stop();
}

bool CPreviewWindow::IsTimerRunning() const {
    return m_pTimer && m_pTimer->isActive();
}

void CPreviewWindow::OnTimer(int id) {
    switch (id) {
    case kSlideShowTimerId:
        StartSlideShow();
        break;
    case kPreviewWindowTimerId:
        OnHeartbeat();
        break;
    case kIgnoredTimerId:
        break;
    default:
        OnCommitTimer();
        break;
    }
}

CImageData* CPreviewWindow::GetImageData() {
    if (m_pImageData)
        return m_pImageData;
    IAppLink* app = GetAppLink();
    return app ? app->GetImageData() : nullptr;
}

bool CPreviewWindow::HasPreviewImage() {
    return m_pPreview && m_pPreview->m_bHasImage;
}

// The image data holds no image of its own when what the preview shows is a camera capture's
// picture (a shot, or a capture file switched to) rather than lines read through its source:
// the detail views then develop their regions from the capture's raw file.
bool CPreviewWindow::IsImageDataEmpty() {
    const CImageData* data = GetImageData();
    return data != nullptr && data->IsRawPreview();
}

void CPreviewWindow::UpdatePreviewView(int kind) {
    if (m_pPreview)
        m_pPreview->Update(kind, false, 0);
}

void CPreviewWindow::RequestPreviewUpdate(int kind, int flags) {
    if (m_pPreview)
        m_pPreview->RequestUpdate(kind, flags);
}

void CPreviewWindow::UpdateMonitorForColorManager() {
    CImageData* data = GetImageData();
    CColorManager* colors = data ? data->GetColorManager() : nullptr;
    if (IsAppClosing() || !colors)
        return;
    // The one pixel at the centre of the window on the desktop (right and bottom exclusive).
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const int left = topLeft.x();
    const int top = topLeft.y();
    const int right = left + width();
    const int bottom = top + height();
    const int x = (left + right) / 2;
    const int y = (top + bottom) / 2;
    colors->UpdateMonitor(CXRect(x, y, x + 1, y + 1));
}

void CPreviewWindow::AttachView() {
    // Once: the view gets its window at its place on the form.
    if (!m_pPreview || m_pPreview->parentWidget() == m_pViewPlace)
        return;
    m_pPreview->setParent(m_pViewPlace);
    m_pViewPlace->layout()->addWidget(m_pPreview);
    SetDlgItemId(m_pPreview, kPreviewViewControl);
    const QSize client = m_pViewPlace->size();
    m_pPreview->SetScrollSizes(client.width() / 2, client.height() / 2);
    m_pPreview->show();
    m_pPreview->update();
}

void CPreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OnEraseBkgnd(painter);
    // The child windows collected for a size drag have now been painted with: their
    // drawing may be switched off from here on.
    m_bChildWindowsCollected = false;
}

int CPreviewWindow::EraseBackgroundFlickerFree(QPainter& painter) {
    QWidget* combo = GetControl(kResolutionCombo);
    const QWidget* skipped[] = {m_pPreview, combo};
    QRegion background(rect());
    for (const QWidget* child : skipped)
        if (child && child->isVisible() && !child->size().isEmpty())
            background -= QRect(child->mapTo(this, QPoint(0, 0)), child->size());
    {
        // The off-screen picture starts clear, so the view and the combo box keep theirs.
        painter.save();
        painter.setBackground(Qt::NoBrush);
        CMemDC memory(&painter, rect(), false);
        painter.restore();
        memory->setClipRegion(background);
        memory->fillRect(rect(), palette().window());
    }
    // The children whose drawing a size drag switched off draw again (the containers of the
    // form's controls with them).
    for (const auto& [key, window] : m_ChildWindows)
        if (window && window != combo)
            window->setUpdatesEnabled(true);
    for (const auto& [id, control] : m_controls) {
        QWidget* child = control.data();
        if (!child || child == combo || child == m_pPreview)
            continue;
        const QRect now = QRect(child->mapTo(this, QPoint(0, 0)), child->size()) & rect();
        const auto known = m_childRects.find(child);
        if (known != m_childRects.end()) {
            const QRegion changed = QRegion(known->second).xored(QRegion(now));
            if (!changed.isEmpty() && !m_bPendingDefaultErase)
                child->update(changed.translated(-child->mapTo(this, QPoint(0, 0))));
        }
        m_childRects[child] = now;
    }
    if (m_bPendingDefaultErase) {
        m_bPendingDefaultErase = false;
        update();
        return 0;
    }
    return 1;
}

void CPreviewWindow::MoveControl(QWidget* control, const QRect& rect) {
    if (IsAppClosing() || !control || !GetPreviewWindow())
        return;
    if (control->geometry() == rect)
        return;
    // In the compact layout the hiding and showing go through the control's state record.
    const bool visible = control->isVisible();
    if (visible)
        SetControlVisible(0, control);
    control->setGeometry(rect);
    if (visible)
        SetControlVisible(5, control);
}

void CPreviewWindow::ClearStatusText() {
    if (m_pPreview)
        m_pPreview->ShowStatusText(0);
}

void CPreviewWindow::ShowStatusText(unsigned textId) {
    if (m_pPreview)
        m_pPreview->ShowStatusText(textId);
}
