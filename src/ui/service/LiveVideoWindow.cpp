#include "ui/service/LiveVideoWindow.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QSlider>
#include <QWindowStateChangeEvent>

#include "camera/capture/Camera.h"
#include "camera/capture/ValueMenuHelpers.h"
#include "camera/commands/CameraHW.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "tables/ExposureMenus.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ControlLayout.h"
#include "ui/frame/NotifySliderCtrl.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"
#include "ui/service/LiveVideoView.h"

namespace {

constexpr int kLvwButtonSize = 28;
constexpr int kLvwGap = 4;
constexpr int kLvwChooseTitleText = 43112;
// The remembered-folder slot of the overlay file dialog.
constexpr int kLvwOverlayLocation = 16;
constexpr int kLvwInvalidText = 43113;
constexpr int kLvwZeroBytesText = 43114;
// The smallest change of a live adjustment value that moves its slider.
constexpr double kLvwSmallestIncrement = 2.220446e-16;

CPreferencesPC* LvwPreferences() {
    return GetAppPreferences();
}

CXPStyleButtonST* LvwButton(QWidget* parent, int id, int icon, bool checkable) {
    auto* button = new CXPStyleButtonST(parent);
    SetDlgItemId(button, id);
    button->setCheckable(checkable);
    button->setFixedSize(kLvwButtonSize, kLvwButtonSize);
    const QPixmap pixmap = LoadResourceIcon(icon);
    if (!pixmap.isNull())
        button->setIcon(QIcon(pixmap));
    else
        button->setText(QString::number(id));
    return button;
}

// The current camera of the application's preview window, null when there is none.
CCamera* LvwCurrentCamera(CToolWindow* window) {
    IPreviewWindowLink* preview = window->GetPreviewWindow();
    CDeviceManager* manager = preview ? preview->GetDeviceManager() : nullptr;
    CDevice* device = manager ? manager->GetCurrentDevice() : nullptr;
    if (device == nullptr || device->GetType() != kDeviceTypeCamera)
        return nullptr;
    return dynamic_cast<CCamera*>(device->GetCamera());
}

CImageDescription* LvwCurrentDescription() {
    IAppLink* app = GetAppLink();
    CImageDataPC* data = app ? app->GetImageData() : nullptr;
    return data ? data->GetDescription() : nullptr;
}

// The exposure window's aperture menu, which the live video window builds its lens menu from.
CRationalMenuHelper* LvwExposureApertureMenu() {
    IAppLink* app = GetAppLink();
    auto* exposure = app ? dynamic_cast<IExposureWindowLink*>(app->GetToolWindow(EToolWindow::eExposure)) : nullptr;
    return exposure ? exposure->GetApertureMenu() : nullptr;
}

} // namespace

CLiveVideoWindow::CLiveVideoWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
    : CToolWindow(manager, view, toolIndex) {
    setWindowTitle(QStringLiteral("Live video"));
    BuildControls();
    resize(320 + kMarginX, 240 + kMarginY);
    PlaceControls();
}

CLiveVideoWindow::~CLiveVideoWindow() = default;

CLiveVideoWindow* CLiveVideoWindow::GetAppWindow() {
    IAppLink* app = GetAppLink();
    return app ? dynamic_cast<CLiveVideoWindow*>(app->GetToolWindow(EToolWindow::eLiveVideo)) : nullptr;
}

void CLiveVideoWindow::BuildControls() {
    m_pScaleButton = LvwButton(this, kScaleId, kScale1Icon, false);
    m_pBlackWhiteButton = LvwButton(this, kBlackWhiteId, 354, true);
    m_pDetailButton = LvwButton(this, kDetailToolId, 319, true);
    m_pNeutralButton = LvwButton(this, kNeutralToolId, 318, true);
    m_pGridButton = LvwButton(this, kGridId, 320, true);
    m_pOverlayButton = LvwButton(this, kOverlayId, 481, true);
    m_pOpacitySlider = new CNotifySliderCtrl(Qt::Horizontal, this);
    SetDlgItemId(m_pOpacitySlider, kOpacityId);
    m_pOpacitySlider->setRange(0, 255);
    // The template's slider starts hidden and disabled, as the overlay starts off.
    m_pOpacitySlider->setVisible(false);
    m_pOpacitySlider->setEnabled(false);
    m_pApertureCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pApertureCombo, kApertureId);
    for (const ExposureMenuRow& row : kFStopMenu)
        if (row.value != 0)
            m_pApertureCombo->addItem(QString::fromUtf8(row.label.data(), int(row.label.size())));
    m_pAutomatic = new CXPStyleButtonST(this);
    m_pAutomatic->setText(QStringLiteral("Automatic"));
    auto* automaticLabel = new QLabel(QStringLiteral("Exposure"), this);
    SetDlgItemId(automaticLabel, kAutomaticLabelId);
    m_pAdjust1 = new QSlider(Qt::Horizontal, this);
    SetDlgItemId(m_pAdjust1, kAdjust1Id);
    m_pAdjust2 = new QSlider(Qt::Horizontal, this);
    SetDlgItemId(m_pAdjust2, kAdjust2Id);
    auto* label1 = new QLabel(QStringLiteral("Brightness"), this);
    SetDlgItemId(label1, kAdjust1LabelId);
    auto* label2 = new QLabel(QStringLiteral("Contrast"), this);
    SetDlgItemId(label2, kAdjust2LabelId);
    m_pGridButton->setChecked(false);
    m_pOverlayButton->setChecked(false);
    // All buttons share one theme helper; the automatic switch is a themed check box.
    m_pTheme = std::make_unique<CThemeHelperST>();
    for (CXPStyleButtonST* button : {m_pScaleButton, m_pBlackWhiteButton, m_pDetailButton, m_pNeutralButton,
                                     m_pGridButton, m_pOverlayButton})
        button->SetThemeHelper(m_pTheme.get());
    SetupThemedButton(*m_pAutomatic, kAutomaticId, this, CXPStyleButtonST::eCheckBox, false, m_pTheme.get());
    // What the picture buttons do, as their tips say and a screen reader reads them.
    const std::pair<QWidget*, const char*> tips[] = {
        {m_pScaleButton, "Picture size"},        {m_pBlackWhiteButton, "Black and white"},
        {m_pDetailButton, "Detail view tool"},   {m_pNeutralButton, "Neutral point tool"},
        {m_pGridButton, "Show or hide the grid"}, {m_pOverlayButton, "Show or hide the overlay"},
        {m_pOpacitySlider, "Overlay opacity"},   {m_pApertureCombo, "Aperture"}};
    for (const auto& [control, tip] : tips)
        GetToolTip().AddTool(control, QString::fromLatin1(tip));

    connect(m_pScaleButton, &QPushButton::clicked, this, [this] { SyncScale(); });
    connect(m_pNeutralButton, &QPushButton::clicked, this, [this] { OnNeutralTool(); });
    connect(m_pDetailButton, &QPushButton::clicked, this, [this] { OnDetailTool(); });
    connect(m_pBlackWhiteButton, &QPushButton::clicked, this, [this] { OnBlackWhite(); });
    connect(m_pGridButton, &QPushButton::clicked, this,
            [this] { OnGridButton(QGuiApplication::keyboardModifiers()); });
    connect(m_pOverlayButton, &QPushButton::clicked, this,
            [this] { OnOverlayButton(QGuiApplication::keyboardModifiers()); });
    connect(m_pAutomatic, &QPushButton::clicked, this, [this] { OnAutomatic(); });
    connect(m_pApertureCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { OnApertureChanged(); });
    connect(m_pAdjust1, &QSlider::sliderReleased, this, [this] { OnAdjustReleased(kAdjust1Id); });
    connect(m_pAdjust2, &QSlider::sliderReleased, this, [this] { OnAdjustReleased(kAdjust2Id); });

    // The window's own initialisation: grid and overlay from their buttons.
    m_bGrid = m_pGridButton->isChecked();
    m_bOverlay = m_pOverlayButton->isChecked();
    const QPixmap small = LoadResourceIcon(0x6e);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
}

void CLiveVideoWindow::PlaceControls() {
    const int top = m_pView ? m_pView->geometry().bottom() + 1 + kLvwGap : height() - kMarginY + kLvwGap;
    int x = kLvwGap;
    for (QWidget* button : std::initializer_list<QWidget*>{m_pScaleButton, m_pBlackWhiteButton, m_pDetailButton,
                                                            m_pNeutralButton, m_pGridButton, m_pOverlayButton}) {
        button->move(x, top);
        x += kLvwButtonSize + 2;
    }
    m_pOpacitySlider->setGeometry(x + 2, top, 80, kLvwButtonSize);
    m_pApertureCombo->setGeometry(x + 86, top, 70, kLvwButtonSize);
    const int second = top + kLvwButtonSize + 2;
    m_pAutomatic->setGeometry(kLvwGap, second, 90, 20);
    GetDlgItem(this, kAutomaticLabelId)->setGeometry(kLvwGap + 92, second, 60, 20);
    GetDlgItem(this, kAdjust1LabelId)->setGeometry(kLvwGap + 154, second, 60, 20);
    m_pAdjust1->setGeometry(kLvwGap + 214, second, 60, 20);
    GetDlgItem(this, kAdjust2LabelId)->setGeometry(kLvwGap + 276, second, 50, 20);
    m_pAdjust2->setGeometry(kLvwGap + 326, second, 60, 20);
}

int CLiveVideoWindow::BackType() const {
    return m_pCamera != nullptr && m_pCamera->GetHW() != nullptr ? m_pCamera->GetHW()->GetBackType() : -1;
}

void CLiveVideoWindow::SetScaleIcon(int scale) {
    m_nScaleIcon = scale == 2 ? kScale2Icon : kScale1Icon;
    const QPixmap pixmap = LoadResourceIcon(m_nScaleIcon);
    if (!pixmap.isNull())
        m_pScaleButton->setIcon(QIcon(pixmap));
}

// --- the application's entry points ---

void CLiveVideoWindow::ToggleLiveVideo(CCamera* camera, CImageDescription* description, CRationalMenuHelper* menu) {
    CLiveVideoWindow* window = GetAppWindow();
    if (window == nullptr)
        return;
    const bool firstShow = !window->m_bFirstShowDone;
    window->AttachCamera(camera, menu);
    window->UpdateControls();
    window->SetViewRotation(description ? description->m_rotation : 0);
    if (window->isVisible()) {
        window->OnClose();
        window->hide();
    } else {
        window->m_bFirstShowDone = true;
        window->ShowLiveVideo(firstShow);
    }
}

void CLiveVideoWindow::CloseLiveVideo() {
    OnClose();
    hide();
}

void CLiveVideoWindow::StartLiveVideo() {
    // The application's toggle lands here while the window is hidden.
    IAppLink* app = GetAppLink();
    if (app == nullptr || app->GetToolWindow(EToolWindow::eLiveVideo) != this)
        return;
    ToggleLiveVideo(LvwCurrentCamera(this), LvwCurrentDescription(), LvwExposureApertureMenu());
}

bool CLiveVideoWindow::UpdateLiveVideo() {
    if (m_pView != nullptr && m_pView->UpdateFrame() && !m_bFitted) {
        FitView(QSize(0, 0), true);
        m_bFitted = true;
    }
    if (!m_pAutomatic->isChecked() || m_pCamera == nullptr)
        return true;
    m_pCamera->WaitForPendingTask();
    m_pCamera->GetLiveFrames();
    double values[2] = {0.0, 0.0};
    if (!m_pCamera->GetLiveAdjustValues(values[0], values[1]))
        return true;
    for (int i = 0; i < 2; ++i) {
        const double value = std::min(values[i], 1.0);
        if (std::abs(value - m_lastAdjust[i]) >= kLvwSmallestIncrement) {
            SetSliderPos(i == 0 ? kAdjust1Id : kAdjust2Id, this, static_cast<int>(value * 100.0));
            m_lastAdjust[i] = value;
        }
    }
    return true;
}

// --- operations ---

void CLiveVideoWindow::AttachCamera(CCamera* camera, CRationalMenuHelper* menu) {
    m_pApertureMenu = menu;
    m_bFitted = false;
    m_pCamera = camera;
    m_pOwnApertureMenu.reset();
    if (camera != nullptr && camera->GetHW() != nullptr && camera->GetHW()->CanAdjustDuringLiveVideo()) {
        if (auto* apertures = dynamic_cast<CApertureMenuHelper*>(menu)) {
            m_pOwnApertureMenu = std::make_unique<CApertureMenuHelper>(*apertures, false);
            m_pApertureMenu = m_pOwnApertureMenu.get();
        }
        FillApertureList();
    }
    int frameWidth = 0;
    int frameHeight = 0;
    if (camera != nullptr)
        camera->GetLiveFrameSize(frameWidth, frameHeight, true);
    m_nScale = height() < frameHeight / 4 ? 1 : 2;
    if (m_pView == nullptr) {
        m_pView = new CLiveVideoView(this);
        m_pView->setAccessibleName(QStringLiteral("Live picture"));
        SetDlgItemId(m_pView, kViewId);
        m_pView->setGeometry(kLvwGap, kLvwGap, 320, 240);
    }
    FitView(QSize(0, 0), false);
    m_pView->Attach(camera, m_nScale);
    m_pAdjust1->setRange(0, 100);
    m_pAdjust1->setValue(50);
    m_pAdjust2->setRange(0, 100);
    m_pAdjust2->setValue(50);
    SetScaleIcon(m_nScale);
    if (m_nPickTool == 2)
        m_pDetailButton->setChecked(true);
    if (m_nPickTool == 1)
        m_pNeutralButton->setChecked(true);
}

void CLiveVideoWindow::ShowLiveVideo(bool firstShow) {
    if (IAppLink* app = GetAppLink()) {
        for (int kind = 0; kind < kToolWindowCount; ++kind) {
            CToolWindow* other = app->GetToolWindow(static_cast<EToolWindow>(kind));
            if (other != nullptr && other != this)
                other->HideTemporarily();
        }
    }
    if (m_pView == nullptr)
        return;
    ForceCameraControl();
    FillApertureList();
    UpdateControls();
    m_pView->show();
    m_pView->setEnabled(true);
    Show(kSwShow);
    raise();
    setEnabled(true);
    if (firstShow) {
        if (BackType() != 3)
            m_pAutomatic->setChecked(true);
        for (int id : {kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
            EnableDlgItem(id, this, false);
    }
    m_pDetailButton->setFocus();
    m_nPickTool = 2;
    m_pDetailButton->setChecked(true);
    m_pNeutralButton->setChecked(false);
    m_pView->SetNeutralTool(false);
}

void CLiveVideoWindow::OnClose() {
    if (m_pView != nullptr)
        m_pView->Close();
    if (IAppLink* app = GetAppLink()) {
        for (int kind = 0; kind < kToolWindowCount; ++kind) {
            CToolWindow* other = app->GetToolWindow(static_cast<EToolWindow>(kind));
            if (other != nullptr && other != this && other->IsHiddenTemporarily())
                other->RestoreHidden();
        }
    }
    RestoreCameraControl();
    CToolWindow::OnClose();
}

void CLiveVideoWindow::closeEvent(QCloseEvent* event) {
    OnClose();
    event->ignore(); // hidden by the close handling; the application owns the window
}

bool CLiveVideoWindow::CanAdjustLive() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (preview == nullptr || GetView() == nullptr || preview->GetCurrentDeviceType() != 1)
        return false;
    CCamera* camera = LvwCurrentCamera(this);
    return camera != nullptr && camera->GetHW() != nullptr && camera->GetHW()->CanControlShutter() &&
           !preview->IsCameraBusy();
}

void CLiveVideoWindow::ForceCameraControl() {
    CPreferencesPC* preferences = LvwPreferences();
    if (m_pCamera == nullptr || preferences == nullptr || !CanAdjustLive() || !m_pApertureCombo->isEnabled())
        return;
    m_bSavedControlCamera = preferences->GetControlCamera();
    preferences->SetControlCamera(true);
    m_pCamera->UpdateBackSettings();
}

void CLiveVideoWindow::RestoreCameraControl() {
    CPreferencesPC* preferences = LvwPreferences();
    if (m_pCamera == nullptr || preferences == nullptr || !CanAdjustLive() || !m_pApertureCombo->isEnabled())
        return;
    preferences->SetControlCamera(m_bSavedControlCamera);
    m_pCamera->UpdateBackSettings();
}

void CLiveVideoWindow::FillApertureList() {
    if (m_pCamera == nullptr || !m_pApertureCombo->isEnabled())
        return;
    SLiveApertureRange range;
    if (!m_pCamera->GetApertureRange(range))
        return;
    const QSignalBlocker block(m_pApertureCombo);
    if (m_pApertureMenu != nullptr) {
        m_pApertureCombo->ResetContent();
        for (int i = 0; i < m_pApertureMenu->GetCount(); ++i) {
            const std::string caption = m_pApertureMenu->GetItemName(i);
            if (!caption.empty())
                m_pApertureCombo->addItem(QString::fromStdString(caption));
        }
        return;
    }
    for (int i = 0; i < m_pApertureCombo->count(); ++i) {
        if (i >= range.firstApertureStep && i <= range.lastApertureStep)
            m_pApertureCombo->EnableItem(i);
        else
            m_pApertureCombo->DisableItem(i);
    }
}

void CLiveVideoWindow::UpdateControls() {
    UpdateGrid();
    const bool canAperture =
        m_pCamera != nullptr && m_pCamera->GetHW() != nullptr && m_pCamera->GetHW()->CanControlAperture();
    m_pApertureCombo->setEnabled(canAperture);
    {
        const QSignalBlocker block(m_pApertureCombo);
        int index = -1;
        if (m_pApertureMenu != nullptr) {
            if (m_pCamera != nullptr)
                index = m_pApertureMenu->FindItem(m_pCamera->GetLiveVideoAperture(), true);
        } else {
            index = kDefaultApertureIndex;
        }
        if (index >= 0)
            m_pApertureCombo->SetCurSel(index);
        m_nLastAperture = m_pApertureCombo->currentIndex();
    }
    const int type = BackType();
    if (type == 7 || type == 3) {
        for (int id : {kAutomaticId, kAutomaticLabelId, kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
            ShowDlgItem(id, this, false);
        for (int id : {kAutomaticId, kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
            EnableDlgItem(id, this, false);
    } else {
        for (int id : {kAutomaticId, kAutomaticLabelId, kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
            ShowDlgItem(id, this, true);
        if (!m_pAutomatic->isChecked())
            for (int id : {kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
                EnableDlgItem(id, this, true);
    }
    m_pBlackWhiteButton->setChecked(s_bBlackWhiteButton);
    if (m_pView != nullptr)
        s_bBlackWhiteApplied = s_bBlackWhiteButton;
}

void CLiveVideoWindow::UpdateGrid() {
    if (m_pView == nullptr)
        return;
    m_pGridButton->setChecked(m_bGrid);
    CPreferencesPC* preferences = LvwPreferences();
    if (m_bGrid) {
        std::uint32_t colour = 0x0000FF;
        int count = 3;
        if (preferences != nullptr) {
            const CRGBPixel pixel = preferences->GetGridColor();
            colour = (pixel.m_red & 0xFFu) | ((pixel.m_green & 0xFFu) << 8) | ((pixel.m_blue & 0xFFu) << 16);
            count = preferences->GetGridLines();
        }
        m_pView->SetGrid(colour, count);
        m_pView->SetGridShown(true);
    } else {
        m_pView->SetGridShown(false);
    }
}

void CLiveVideoWindow::UpdateOverlayControls() {
    if (m_pView == nullptr)
        return;
    if (m_pOverlayButton->isChecked() != m_bOverlay)
        m_pOverlayButton->setChecked(m_bOverlay);
    m_pOpacitySlider->setValue(m_pView->GetOverlayOpacity());
    const bool shown = m_pOverlayButton->isChecked();
    m_pOpacitySlider->setVisible(shown);
    m_pOpacitySlider->setEnabled(shown);
}

void CLiveVideoWindow::FitView(QSize size, bool resizeWindow) {
    if (m_pView == nullptr)
        return;
    if (size.width() == 0 && size.height() == 0)
        size = QSize(m_pView->GetFrameWidth() * m_nScale, m_pView->GetFrameHeight() * m_nScale);
    if (size.width() > 0 && size.height() > 0)
        m_pView->resize(size);
    // The window's tracking sizes: the frame at scale 1 at least, at scale 2 at most.
    const int frameWidth = m_pView->GetFrameWidth();
    const int frameHeight = m_pView->GetFrameHeight();
    const int top = m_pView->y();
    if (frameWidth != 0 || frameHeight != 0) {
        setMinimumSize(frameWidth + kMarginX, kMarginY + frameHeight + top);
        setMaximumSize(2 * frameWidth + kMarginX, top + kMarginY + 2 * frameHeight);
    }
    if (resizeWindow)
        resize(m_pView->width() + kMarginX, m_pView->geometry().bottom() + 1 + kMarginY);
    PlaceControls();
    m_pView->SetMaxGridCell(m_pView->width() / 3, m_pView->height() / 3);
}

void CLiveVideoWindow::SyncScale() {
    const bool maximised = isMaximized();
    if (!((maximised && m_nScale == 1) || (!maximised && m_nScale == 2)))
        return;
    m_nScale = m_nScale == 1 ? 2 : 1;
    SetScaleIcon(m_nScale);
    if (m_pView != nullptr) {
        m_pView->SetScale(m_nScale);
        FitView(QSize(0, 0), false);
        if (COverlayerImage* overlay = m_pView->GetOverlay())
            overlay->Layout(true);
    }
}

void CLiveVideoWindow::SetViewRotation(int rotation) {
    if (m_pView == nullptr)
        return;
    m_pView->SetRotation(rotation);
    FitView(QSize(0, 0), true);
}

bool CLiveVideoWindow::LoadViewOverlay(const std::u16string& path) {
    if (!m_pView || path.empty())
        return false;
    // The preview already shows this file: it is not read into the preview a second time.
    const bool previous = std::exchange(m_bOverlayFromPreview, true);
    const bool loaded = m_pView->LoadOverlayFile(WideToUtf8String(path));
    m_bOverlayFromPreview = previous;
    // Shown now, also while no frame comes (the window is not the active one).
    if (loaded)
        m_pView->update();
    return loaded;
}

void CLiveVideoWindow::ShareOverlayWithPreview(const std::string& path) {
    if (m_bOverlayFromPreview || path.empty() || !std::filesystem::exists(path))
        return;
    // The preview view of the tool window, not the live video view.
    if (auto* preview = dynamic_cast<CPreview*>(CToolWindow::GetView()))
        preview->LoadOverlayImage(Utf8ToWString(path), true);
}

void CLiveVideoWindow::ForwardDropToPreview(const QMimeData* data) {
    auto* preview = dynamic_cast<CPreview*>(CToolWindow::GetView());
    if (preview == nullptr || data == nullptr)
        return;
    // A raw scan file dropped here is never opened as the current image.
    const bool previous = preview->SetDropRawAsOverlay(true);
    preview->OnDrop(data);
    preview->SetDropRawAsOverlay(previous);
}

// --- control handlers ---

void CLiveVideoWindow::OnNeutralTool() {
    const bool checked = m_pNeutralButton->isChecked();
    m_nPickTool = checked ? 1 : 2;
    m_pDetailButton->setChecked(!checked);
    if (m_pView != nullptr) {
        m_pView->SetNeutralTool(checked);
        m_pView->setCursor(checked ? Qt::PointingHandCursor : Qt::CrossCursor);
    }
}

void CLiveVideoWindow::OnDetailTool() {
    const bool checked = m_pDetailButton->isChecked();
    m_nPickTool = checked ? 2 : 1;
    m_pNeutralButton->setChecked(!checked);
    if (m_pView != nullptr) {
        m_pView->SetNeutralTool(!checked);
        m_pView->setCursor(checked ? Qt::CrossCursor : Qt::PointingHandCursor);
    }
}

void CLiveVideoWindow::OnOverlayButton(Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier)) {
        if (m_pView == nullptr)
            return;
        m_pOverlayButton->setChecked(m_bOverlay);
        ChooseOverlayFile();
        return;
    }
    m_bOverlay = !m_bOverlay;
    UpdateOverlayControls();
    if (m_pView != nullptr)
        m_pView->update();
}

void CLiveVideoWindow::OnGridButton(Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier)) {
        if (RunGridOptions()) {
            UpdateGrid();
            UpdateLiveVideo();
        }
        return;
    }
    m_bGrid = !m_bGrid;
    UpdateGrid();
    UpdateLiveVideo();
}

void CLiveVideoWindow::OnBlackWhite() {
    if (GetAppLink() == nullptr || m_pView == nullptr)
        return;
    s_bBlackWhiteButton = s_bBlackWhiteApplied = m_pBlackWhiteButton->isChecked();
    if (m_pCamera != nullptr)
        m_pCamera->SetLiveColour(s_bBlackWhiteApplied);
}

void CLiveVideoWindow::OnApertureChanged() {
    CPreferencesPC* preferences = LvwPreferences();
    if (m_pCamera == nullptr || preferences == nullptr)
        return;
    const int index = m_pApertureCombo->currentIndex();
    if (index < 0 || !m_pApertureCombo->IsSelectableIndex(index)) {
        const QSignalBlocker block(m_pApertureCombo);
        m_pApertureCombo->setCurrentIndex(m_nLastAperture);
        return;
    }
    if (m_pApertureMenu != nullptr) {
        m_pCamera->SetAperture(static_cast<std::uint32_t>(m_pApertureMenu->GetValue(index, 0)));
    } else {
        m_pCamera->SetAperture(0);
        preferences->SetLiveVideoAperture(kDefaultApertureIndex);
    }
    m_nLastAperture = index;
    const QSignalBlocker block(m_pApertureCombo);
    m_pApertureCombo->SetCurSel(index);
}

void CLiveVideoWindow::OnAutomatic() {
    if (m_pCamera != nullptr)
        m_pCamera->WaitForPendingTask();
    if (BackType() == 3) {
        for (int id : {kAutomaticLabelId, kAutomaticId, kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
            ShowDlgItem(id, this, false);
        m_pAutomatic->setChecked(false);
        for (int id : {kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
            EnableDlgItem(id, this, false);
        return;
    }
    const bool manual = !m_pAutomatic->isChecked();
    for (int id : {kAdjust1Id, kAdjust2Id, kAdjust1LabelId, kAdjust2LabelId})
        EnableDlgItem(id, this, manual);
}

void CLiveVideoWindow::OnAdjustReleased(int id) {
    if (m_pAutomatic->isChecked() || m_pView == nullptr || m_pCamera == nullptr)
        return;
    double values[2] = {0.0, 0.0};
    if (m_pCamera->GetLiveAdjustValues(values[0], values[1]))
        return;
    (id == kAdjust1Id ? m_nAdjustSlider1 : m_nAdjustSlider2) = GetSliderPos(id, this);
}

void CLiveVideoWindow::OnOpacityReleased() {
    if (m_pView == nullptr)
        return;
    const int position = m_pOpacitySlider->value();
    if (position == m_pView->GetOverlayOpacity())
        return;
    m_pView->SetOverlayOpacity(position);
    UpdateLiveVideo();
    m_pView->update();
}

std::intptr_t CLiveVideoWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                           bool& handled) {
    if (message == kSliderReleasedMessage) {
        handled = true;
        OnOpacityReleased();
        return 0;
    }
    if (message == kWmCommand && static_cast<int>(wParam & 0xFFFF) == kCloseCommand) {
        // Close window: the window closes (live video stopped) once this message is done.
        handled = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

bool CLiveVideoWindow::ChooseOverlayFile() {
    const QString extension = GetOverlayImageExtension();
    const QString filter = QStringLiteral("Image files (*.%1)|*.%1|All Files (*.*)|*.*||").arg(extension);
    const QString title =
        QString::fromStdU16String(LoadResourceText("Choose an overlay image", kLvwChooseTitleText));
    QString path;
    QString chosenExtension;
    if (m_fileChooser) {
        path = m_fileChooser(filter, title);
    } else {
        // The dialog starts in the folder remembered for overlays.
        std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QString(), true, extension,
                                                               OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
                                                               filter, this, kLvwOverlayLocation, title));
        if (RunModalDialog(dialog.get()) == IDOK) {
            path = dialog->GetPathName();
            chosenExtension = QFileInfo(path).suffix();
        }
    }
    return LoadChosenOverlay(path, chosenExtension);
}

bool CLiveVideoWindow::LoadChosenOverlay(const QString& path, const QString& dialogExtension) {
    if (path.isEmpty() || m_pView == nullptr)
        return false;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (!info.isFile())
        return false;
    if (info.size() == 0) {
        const std::u16string text = path.toStdU16String() + u" " +
                                    LoadResourceText("is invalid!.", kLvwInvalidText) + u" " +
                                    LoadResourceText("(Zero bytes)", kLvwZeroBytesText);
        CEnableWindows disabled;
        AppMessageBoxEx(text, ToWindowHandle(this), u"Vantrel", MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
        return false;
    }
    if (!m_pView->LoadOverlayFile(path.toStdString()))
        return false;
    if (!dialogExtension.isEmpty())
        SetOverlayImageExtension(dialogExtension);
    else if (const int dot = path.lastIndexOf(QLatin1Char('.')); dot >= 0)
        SetOverlayImageExtension(path.mid(dot + 1));
    return true;
}

bool CLiveVideoWindow::RunGridOptions() {
    CPreferencesPC* preferences = LvwPreferences();
    if (preferences == nullptr || m_pView == nullptr)
        return false;
    const bool wasChecked = m_pGridButton->isChecked();
    m_pView->SetMaxGridCell(m_pView->width() / 3, m_pView->height() / 3);
    CGridOptionsDialog dialog(this);
    const CRGBPixel pixel = preferences->GetGridColor();
    const std::uint32_t colour =
        (pixel.m_red & 0xFFu) | ((pixel.m_green & 0xFFu) << 8) | ((pixel.m_blue & 0xFFu) << 16);
    const int lines = std::max<int>(preferences->GetGridLines(), CGridOptionsDialog::kMinLines);
    dialog.m_nGridLines = lines;
    dialog.m_crGridColor = colour;
    dialog.m_nMaxXSpacing = m_pView->GetMaxCellWidth();
    dialog.m_nMaxYSpacing = m_pView->GetMaxCellHeight();
    const bool usedSizes = CGridOptionsDialog::m_bUseXYGridPixels;
    const int usedX = CGridOptionsDialog::m_nXGridPixels;
    const int usedY = CGridOptionsDialog::m_nYGridPixels;
    const int result = m_gridRunner ? m_gridRunner(&dialog) : RunModalDialog(&dialog);
    bool changed = false;
    if (result == IDOK) {
        preferences->SetGridColor(static_cast<std::uint16_t>(dialog.m_crGridColor & 0xFF),
                                  static_cast<std::uint16_t>((dialog.m_crGridColor >> 8) & 0xFF),
                                  static_cast<std::uint16_t>((dialog.m_crGridColor >> 16) & 0xFF));
        preferences->SetGridLines(static_cast<std::int16_t>(dialog.m_nGridLines));
        changed = dialog.m_nGridLines != lines || dialog.m_crGridColor != colour ||
                  CGridOptionsDialog::m_bUseXYGridPixels != usedSizes ||
                  (CGridOptionsDialog::m_bUseXYGridPixels &&
                   (CGridOptionsDialog::m_nXGridPixels != usedX || CGridOptionsDialog::m_nYGridPixels != usedY));
    }
    // The click toggled the button: its check goes back to what it was before.
    m_pGridButton->setChecked(!wasChecked);
    return changed;
}

// --- size ---

void CLiveVideoWindow::ApplyLayout(bool repaint) {
    CToolWindow::ApplyLayout(repaint);
    SyncScale();
}

void CLiveVideoWindow::resizeEvent(QResizeEvent* event) {
    CToolWindow::resizeEvent(event);
    PlaceControls();
}

void CLiveVideoWindow::changeEvent(QEvent* event) {
    CToolWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // A maximise or restore re-applies the layout, which follows the scale.
        if (isMaximized() || m_bCaptionDblClk || !IsPrimaryButtonDown()) {
            m_bCaptionDblClk = false;
            SyncScale();
        }
    }
}
