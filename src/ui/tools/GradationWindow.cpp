#include "ui/tools/GradationWindow.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "camera/capture/ValueMenuHelpers.h"
#include "core/AppState.h"
#include "core/ResourceText.h"
#include "settings/ImageCorrection.h"
#include "settings/ToneCurves.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/CorrectionToolServices.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FeedbackSlider.h"

namespace {

const char* const kGradationChannelNames[7] = {"Master", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow"};
constexpr int kGradationChannelFirstString = 47083;
constexpr int kGradationAnchorId = 1188;
constexpr int kGradationDisclosureId = 1187;
constexpr int kGradationGap = 7;

int EditInteger(const CAccelAwareNumberEdit* edit) {
    return edit->text().trimmed().toInt();
}

} // namespace

// ---- CGradationSliderCtrl ----

CGradationSliderCtrl::CGradationSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void CGradationSliderCtrl::mousePressEvent(QMouseEvent* event) {
    auto* window = dynamic_cast<CGradationWindow*>(parentWidget());
    if (event->button() == Qt::LeftButton)
        SliderJumpToClick(this, event->position().toPoint().x(), event->position().toPoint().y());
    QSlider::mousePressEvent(event);
    if (window && event->button() == Qt::LeftButton)
        window->OnSliderPressed(this);
}

void CGradationSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (auto* window = dynamic_cast<CGradationWindow*>(parentWidget()); window && event->button() == Qt::LeftButton)
        window->OnSliderReleased();
}

void CGradationSliderCtrl::keyPressEvent(QKeyEvent* event) {
    auto* window = dynamic_cast<CGradationWindow*>(parentWidget());
    if (window)
        window->OnSliderKey(this, event->key(), true);
    QSlider::keyPressEvent(event);
    if (window && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right))
        window->NotifySliderChange(this);
}

void CGradationSliderCtrl::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    if (auto* window = dynamic_cast<CGradationWindow*>(parentWidget()); window && !event->isAutoRepeat())
        window->OnSliderKey(this, event->key(), false);
}

// ---- CGradationWindow ----

CGradationWindow::CGradationWindow(CToolManager* toolManager, IPreviewViewLink* view)
    : CToolWindow(toolManager, view, kToolNumber) {
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Gradation", 0)));
    BuildControls();
}

CGradationWindow::~CGradationWindow() {
    m_SlidersReload.reset();
    m_CurvesReload.reset();
}

void CGradationWindow::BuildControls() {
    resize(280, 470);
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
        return widget;
    };
    m_ChannelCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_ChannelCombo, eChannelCombo, 10, 8, 120, 22);
    place(new QLabel(QStringLiteral("Line art threshold"), this), eLineArtLabel, 10, 10, 160, 18)->hide();
    m_PickerButton = new CModeButton(this);
    m_PickerButton->setText(QStringLiteral("Pick")); // its pictures' name
    place(m_PickerButton, ePickerButton, 140, 6, 26, 24);
    m_pView = new CGradationView(this);
    place(m_pView, eView, 10, 36, 260, 260);
    m_pView->setAccessibleName(QString::fromStdU16String(LoadResourceText("Gradation curve", 0)));
    m_DisclosureButton = new CDisclosureButton(this);
    place(m_DisclosureButton, kGradationDisclosureId, 10, 302, 16, 16);
    m_DisclosureButton->setAccessibleName(QString::fromStdU16String(LoadResourceText("Sliders and film curve", 0)));
    auto* anchor = new QWidget(this);
    place(anchor, kGradationAnchorId, 0, 320, 280, 150);
    anchor->lower();
    place(new QLabel(this), eSlidersAnchor, 10, 322, 100, 16);
    struct Row {
        int slider, edit, y, minimum, maximum, index;
        const char* label;
    };
    const Row rows[3] = {{eContrastSlider, eContrastEdit, 344, -50, 50, 0, "Contrast"},
                         {eBrightnessSlider, eBrightnessEdit, 372, -50, 50, 1, "Brightness"},
                         {eShadowSlider, eShadowEdit, 400, 0, 100, 3, "Shadow depth"}};
    for (const Row& row : rows) {
        auto* label = new QLabel(QString::fromStdU16String(LoadResourceText(row.label, 0)), this);
        place(label, row.slider + 100, 10, row.y + 3, 90, 16);
        auto* slider = new CGradationSliderCtrl(this);
        place(slider, row.slider, 100, row.y, 120, 22);
        slider->m_Index = row.index;
        slider->setRange(row.minimum, row.maximum);
        auto* edit = new CAccelAwareNumberEdit(this);
        place(edit, row.edit, 224, row.y, 46, 22);
        label->setBuddy(edit);
        slider->setAccessibleName(label->text());
        if (row.index == 0)
            m_ContrastSlider = slider, m_ContrastEdit = edit;
        else if (row.index == 1)
            m_BrightnessSlider = slider, m_BrightnessEdit = edit;
        else
            m_ShadowSlider = slider, m_ShadowEdit = edit;
    }
    m_FilmCurveLabel = new QLabel(QStringLiteral("Film curve"), this);
    place(m_FilmCurveLabel, eFilmCurveLabel, 10, 432, 80, 16);
    m_FilmCurveCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_FilmCurveCombo, eFilmCurveCombo, 90, 428, 180, 22);
}

CAccelAwareNumberEdit* CGradationWindow::GetEdit(int id) const {
    return id == eContrastEdit ? m_ContrastEdit : id == eBrightnessEdit ? m_BrightnessEdit : id == eShadowEdit ? m_ShadowEdit : nullptr;
}

CGradationSliderCtrl* CGradationWindow::GetSlider(int id) const {
    return id == eContrastSlider ? m_ContrastSlider
           : id == eBrightnessSlider ? m_BrightnessSlider
           : id == eShadowSlider    ? m_ShadowSlider
                                    : nullptr;
}

bool CGradationWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    if (ICorrectionToolServices* services = GetCorrectionToolServices()) {
        const CImageCorrection* record = m_pAttachOnCreate ? m_pAttachOnCreate : m_pCorrection;
        const QSize strip = services->GetReloadToolsSize();
        if (QWidget* anchor = GetDlgItem(this, eSlidersAnchor)) {
            const QPoint at(width() - 7 - strip.width(), anchor->geometry().center().y() - strip.height() / 2 + 3);
            m_SlidersReload = services->CreateReloadTools(this, record ? record->m_applySliders != 0 : true, at, 0);
        }
        const QPoint at(width() - 8 - strip.width(), m_PickerButton->geometry().center().y() + 1 - strip.height() / 2 + 3);
        m_CurvesReload = services->CreateReloadTools(this, record ? record->m_applyCurves != 0 : true, at, 1);
        for (ICorrectionReloadTools* tools : {m_SlidersReload.get(), m_CurvesReload.get()})
            if (tools)
                RegisterReloadTools(tools->GetPanel());
    }
    if (m_pAttachOnCreate)
        InitWithCorrection(std::exchange(m_pAttachOnCreate, nullptr));
    return true;
}

void CGradationWindow::InitWithCorrection(CImageCorrection* correction) {
    if (ICorrectionToolServices* services = GetCorrectionToolServices(); services && GetToolManager())
        if (CToolHandler* tool = services->CreatePickTool(4, GetView(), m_PickerButton, 1272, m_pView))
            GetToolManager()->SetTool(kPickTool, tool);
    m_pCorrection = correction;
    m_pContrastCurve = std::make_unique<CContrastCurve>(correction);
    for (int channel = 0; channel < 7; ++channel)
        m_ChannelCombo->AddItem(QString::fromStdU16String(LoadResourceText(
            kGradationChannelNames[channel], static_cast<unsigned>(kGradationChannelFirstString + channel))));
    m_ChannelCombo->setCurrentIndex(0);
    m_ChannelCombo->setAccessibleName(QString::fromStdU16String(LoadResourceText("Channel", 0)));
    connect(m_ChannelCombo, qOverload<int>(&QComboBox::activated), this, [this](int item) { OnChannelChange(item); });
    connect(m_FilmCurveCombo, qOverload<int>(&QComboBox::activated), this, [this](int item) { OnFilmCurveChange(item); });
    connect(m_DisclosureButton, &QAbstractButton::clicked, this, [this] { OnDisclosure(); });
    connect(m_PickerButton, &QAbstractButton::clicked, this, [this] { OnPicker(); });
    m_ContrastSlider->setValue(-50);
    m_BrightnessSlider->setValue(-50);
    m_ContrastEdit->SetDigitsOnly(false);
    m_BrightnessEdit->SetDigitsOnly(false);
    m_ShadowEdit->SetDigitsOnly(true);
    for (CAccelAwareNumberEdit* edit : {m_ContrastEdit, m_BrightnessEdit, m_ShadowEdit}) {
        edit->SetDecimals(0);
        edit->SetRange(-1000, 1000);
    }
    const std::pair<CAccelAwareNumberEdit*, void (CGradationWindow::*)()> handlers[3] = {
        {m_ContrastEdit, &CGradationWindow::OnContrastChange},
        {m_BrightnessEdit, &CGradationWindow::OnBrightnessChange},
        {m_ShadowEdit, &CGradationWindow::OnShadowDepthChange}};
    for (const auto& [edit, handler] : handlers) {
        connect(edit, &QLineEdit::textChanged, this, [this, handler = handler] { (this->*handler)(); });
        BindControlHandler(edit->objectName().toInt(), [this, handler = handler] { (this->*handler)(); });
    }
    for (CGradationSliderCtrl* slider : {m_ContrastSlider, m_BrightnessSlider, m_ShadowSlider})
        connect(slider, &QSlider::valueChanged, this, [this, slider](int position) { OnSliderMoved(slider, position); });
    m_pView->Attach(this, correction ? correction->GetGradation(0) : nullptr);
    UpdateControls();
    AddToolTips();
}

void CGradationWindow::AddToolTips() {
    GetToolTip().AddTool(m_ShadowSlider, QString::fromStdU16String(
                                             LoadResourceText("Shadow dept - increases detail in dark areas", 43127)));
    GetToolTip().AddTool(m_ShadowEdit, QString::fromStdU16String(
                                           LoadResourceText("Shadow dept - increases detail in dark areas", 43127)));
    GetToolTip().AddTool(m_PickerButton, QString::fromStdU16String(LoadResourceText("Gradation point picker", 43126)));
}

bool CGradationWindow::SlidersApply() const {
    return !m_pCorrection || m_pCorrection->m_applySliders != 0;
}

bool CGradationWindow::CurvesApply() {
    return !m_pCorrection || m_pCorrection->m_applyCurves != 0;
}

void CGradationWindow::RememberValues() {
    if (!m_pCorrection)
        return;
    m_LastValues = {static_cast<float>(m_pCorrection->m_contrast), static_cast<float>(m_pCorrection->m_brightness),
                    m_pCorrection->m_gamma, static_cast<float>(m_pCorrection->m_lightness)};
}

void CGradationWindow::UpdateControls() {
    if (!m_pCorrection)
        return;
    const bool was = std::exchange(m_bUpdating, true);
    SetTextIfChanged(m_ContrastEdit, QString::asprintf("%i", m_pCorrection->m_contrast));
    SetTextIfChanged(m_BrightnessEdit, QString::asprintf("%i", m_pCorrection->m_brightness));
    SetTextIfChanged(m_ShadowEdit, QString::asprintf("%i", m_pCorrection->m_lightness));
    const bool lineArt = m_pCorrection->m_mode == CGradationView::kLineArtMode;
    m_ChannelCombo->setVisible(!lineArt);
    m_PickerButton->setVisible(!lineArt);
    if (QWidget* label = GetDlgItem(this, eLineArtLabel))
        label->setVisible(lineArt);
    if (lineArt && GetToolManager() && GetToolManager()->GetCurrentIndex() == kPickTool)
        GetToolManager()->SelectTool(0);
    m_pView->update();
    for (auto [slider, value] : {std::pair{m_ContrastSlider, int(m_pCorrection->m_contrast)},
                                 {m_BrightnessSlider, int(m_pCorrection->m_brightness)},
                                 {m_ShadowSlider, int(m_pCorrection->m_lightness)}}) {
        slider->blockSignals(true);
        slider->setValue(value);
        slider->blockSignals(false);
    }
    if (m_SlidersReload)
        m_SlidersReload->SetState(m_pCorrection->m_applySliders != 0);
    if (m_CurvesReload)
        m_CurvesReload->SetState(m_pCorrection->m_applyCurves != 0);
    RememberValues();
    UpdateFilmCurveControls(false);
    FillFilmCurveCombo();
    m_bUpdating = was;
}

// ---- sliders and fields ----

void CGradationWindow::OnSliderValueChange(int index, CAccelAwareNumberEdit* edit, int minimum, int maximum) {
    if (m_bUpdating || !m_pCorrection || edit->GetBusyCount() != 0)
        return;
    const int v = EditInteger(edit);
    const std::size_t slot = index == 3 ? 3 : static_cast<std::size_t>(index);
    if (v == static_cast<int>(m_LastValues[slot]))
        return;
    if (v < minimum || v > maximum) {
        ReportRangeError(minimum, maximum);
        UpdateControls();
        return;
    }
    CGradationSliderCtrl* slider = index == 0 ? m_ContrastSlider : index == 1 ? m_BrightnessSlider : m_ShadowSlider;
    if (index == 0)
        m_pCorrection->m_contrast = static_cast<std::int8_t>(v);
    else if (index == 1)
        m_pCorrection->m_brightness = static_cast<std::int8_t>(v);
    else
        m_pCorrection->m_lightness = static_cast<std::int16_t>(v);
    slider->blockSignals(true);
    slider->setValue(v);
    slider->blockSignals(false);
    m_LastValues[slot] = static_cast<float>(v);
    if (index == 3) {
        if (m_pCorrection->GetLuminanceCurve())
            m_pCorrection->UpdateLuminanceCurve();
        if (!m_bSliderDrag && SlidersApply())
            UpdatePreview(kShadowDepthUpdate);
        return;
    }
    if (m_bSliderDrag) {
        std::array<std::uint8_t, 256> live{};
        m_pContrastCurve->Fill8(live.data());
        std::array<std::uint8_t, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                std::clamp(i + live[static_cast<std::size_t>(i)] - m_ContrastReference[static_cast<std::size_t>(i)], 0, 255));
        if (SlidersApply())
            if (IPreviewViewLink* view = GetView())
                view->ApplyRealTimeCurves(table.data(), table.data(), table.data());
    } else if (SlidersApply()) {
        UpdatePreview(0);
    }
}

void CGradationWindow::OnContrastChange() {
    OnSliderValueChange(0, m_ContrastEdit, -50, 50);
}

void CGradationWindow::OnBrightnessChange() {
    OnSliderValueChange(1, m_BrightnessEdit, -50, 50);
}

void CGradationWindow::OnShadowDepthChange() {
    OnSliderValueChange(3, m_ShadowEdit, 0, 100);
}

void CGradationWindow::OnSliderMoved(CGradationSliderCtrl* slider, int position) {
    CAccelAwareNumberEdit* edit = slider == m_ContrastSlider ? m_ContrastEdit : slider == m_BrightnessSlider ? m_BrightnessEdit : m_ShadowEdit;
    edit->setText(QString::number(position));
}

void CGradationWindow::BeginSliderFeedback() {
    if (m_pContrastCurve)
        m_pContrastCurve->Fill8(m_ContrastReference.data());
}

void CGradationWindow::OnSliderPressed(CGradationSliderCtrl* slider) {
    if (IPreviewViewLink* view = GetView())
        view->PrepareRealTimeFeedback();
    if (slider->m_Index == 0 || slider->m_Index == 1)
        BeginSliderFeedback();
    m_bSliderDrag = true;
}

void CGradationWindow::OnSliderReleased() {
    m_bSliderDrag = false;
    if (SlidersApply())
        UpdatePreview(0);
}

void CGradationWindow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && !IsAppQuitting()) {
        if (IPreviewViewLink* view = GetView())
            view->PrepareRealTimeFeedback();
        m_pView->DeleteSelectedPoint();
        event->accept();
        return;
    }
    CToolWindow::keyPressEvent(event);
}

void CGradationWindow::NotifySliderChange(CGradationSliderCtrl* slider) {
    if (slider == m_ContrastSlider)
        OnContrastChange();
    else if (slider == m_BrightnessSlider)
        OnBrightnessChange();
    else if (slider == m_ShadowSlider)
        OnShadowDepthChange();
}

void CGradationWindow::OnSliderKey(CGradationSliderCtrl* slider, int key, bool down) {
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (down) {
            if (IPreviewViewLink* view = GetView())
                view->PrepareRealTimeFeedback();
            m_pView->DeleteSelectedPoint();
        }
        return;
    }
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return;
    if (down) {
        // The drag starts before the slider moves, so the step gives live tables.
        if (!m_bSliderDrag)
            OnSliderPressed(slider);
        return;
    }
    OnSliderReleased();
}

// ---- channel, picker, reload tools ----

void CGradationWindow::OnChannelChange(int item) {
    if (!m_pCorrection || item < 0 || item > 6)
        return;
    m_pView->SetChannel(item, m_pCorrection->GetGradation(item));
}

void CGradationWindow::OnPicker() {
    CToolManager* manager = GetToolManager();
    if (!manager)
        return;
    const bool wasActive = manager->GetCurrentIndex() == kPickTool;
    manager->SelectTool(kPickTool);
    if (!wasActive)
        m_pView->update();
}

int CGradationWindow::ApplyReloadState(int index, bool on) {
    if (!m_pCorrection)
        return 0;
    std::uint8_t& flag = index == 0 ? m_pCorrection->m_applySliders : m_pCorrection->m_applyCurves;
    if ((flag != 0) == on)
        return 0;
    flag = on ? 1 : 0;
    UpdatePreview(0);
    return 1;
}

void CGradationWindow::OnReloadToolsState(IReloadToolsPanel* panel, bool state) {
    if (m_SlidersReload && panel == m_SlidersReload->GetPanel())
        ApplyReloadState(0, state);
    else if (m_CurvesReload && panel == m_CurvesReload->GetPanel())
        ApplyReloadState(1, state);
}

bool CGradationWindow::HandleViewKey(CKeyMessage& message) {
    if (message.m_key == 0x08 || message.m_key == 0x2E)
        return false;
    // A minus without Ctrl is a sign in the contrast and brightness fields and is swallowed
    // everywhere else; with Ctrl it is the preview's.
    if ((message.m_key == eVkSubtract || message.m_key == eVkOemMinus) &&
        !(QApplication::keyboardModifiers() & Qt::ControlModifier))
        return !m_ContrastEdit->hasFocus() && !m_BrightnessEdit->hasFocus();
    return CToolWindow::HandleViewKey(message);
}

// ---- film curve and disclosure ----

void CGradationWindow::FillFilmCurveCombo() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!m_pCorrection || !preview || IsAppQuitting())
        return;
    m_pFilmCurveMenu.reset();
    ICaptureFlowLink* flow = preview->GetCaptureFlow();
    if (!flow)
        return;
    m_pFilmCurveMenu = std::make_unique<CFilmCurveMenuHelper>(flow->GetFilmCurveType());
    m_FilmCurveCombo->ResetContent();
    int selected = -1;
    for (int i = 0; i < m_pFilmCurveMenu->GetCount(); ++i) {
        const std::string caption = m_pFilmCurveMenu->GetItemName(i);
        m_FilmCurveCombo->AddItem(caption == kMenuSeparatorCaption ? kComboSeparatorMarker
                                                                   : QString::fromStdString(caption));
        if (caption != kMenuSeparatorCaption &&
            static_cast<int>(m_pFilmCurveMenu->GetValue(i, eFilmCurveType{})) == m_pCorrection->m_filmCurve)
            selected = i;
    }
    if (selected >= 0)
        m_FilmCurveCombo->SetCurSel(selected);
}

void CGradationWindow::OnFilmCurveChange(int item) {
    if (IsAppQuitting() || !m_pCorrection || !m_pFilmCurveMenu)
        return;
    if (!m_FilmCurveCombo->IsSelectableIndex(item))
        return;
    m_pCorrection->m_filmCurve = static_cast<std::int32_t>(m_pFilmCurveMenu->GetValue(item, eFilmCurveType{}));
    if (IPreviewViewLink* view = GetView()) {
        UpdatePreview(0);
        view->RaisePendingUpdate();
    }
}

void CGradationWindow::UpdateFilmCurveControls(bool force) {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview || !m_DisclosureButton->IsOpen())
        return;
    int bottom = 0;
    if (preview->IsCameraMode()) {
        m_FilmCurveCombo->show();
        m_FilmCurveLabel->show();
        bottom = m_FilmCurveCombo->geometry().bottom() + 1 + kGradationGap;
    } else {
        if (m_FilmCurveCombo->isHidden() && !force)
            return;
        m_FilmCurveCombo->hide();
        m_FilmCurveLabel->hide();
        bottom = m_ShadowSlider->geometry().bottom() + 1 + kGradationGap;
    }
    resize(width(), bottom);
    if (QWidget* anchor = GetDlgItem(this, kGradationAnchorId))
        anchor->resize(anchor->width(), std::max(0, bottom - anchor->y()));
}

void CGradationWindow::OnDisclosure() {
    const bool open = !m_DisclosureButton->IsOpen();
    Disclose(open, kGradationAnchorId, kGradationDisclosureId);
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (open && preview && !preview->IsCameraMode())
        UpdateFilmCurveControls(true);
}

void CGradationWindow::showEvent(QShowEvent* event) {
    CToolWindow::showEvent(event);
    if (IPreviewWindowLink* preview = GetPreviewWindow(); preview && !preview->IsCameraMode())
        UpdateFilmCurveControls(true);
}
