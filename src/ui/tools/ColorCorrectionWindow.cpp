#include "ui/tools/ColorCorrectionWindow.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include "core/AppState.h"
#include "core/ResourceText.h"
#include "settings/ImageCorrection.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/CorrectionToolServices.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FeedbackSlider.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/PreviewTools.h"
#include "ui/tools/PreviewPickTargets.h"

namespace {

const char* const kColorRowNames[6] = {"Red", "Green", "Blue", "Cyan", "Magenta", "Yellow"};
constexpr int kColorRowFirstString = 47023;
// Sensor types whose files offer the accurate colour mode.
bool SensorHasAccurateColor(int type) {
    return type == 4 || type == 6 || type == 8 || type == 9;
}
int FieldInteger(const QLineEdit* field) {
    return field->text().trimmed().toInt();
}

} // namespace

// ---- CExSliderCtrl ----

CExSliderCtrl::CExSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void CExSliderCtrl::CommitParent() {
    if (auto* window = dynamic_cast<CColorCorrectionWindow*>(parentWidget()))
        window->Commit();
}

void CExSliderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        SliderJumpToClick(this, event->position().toPoint().x(), event->position().toPoint().y());
    QSlider::mousePressEvent(event);
}

void CExSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    CommitParent();
}

void CExSliderCtrl::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    CommitParent();
}

void CExSliderCtrl::wheelEvent(QWheelEvent* event) {
    QSlider::wheelEvent(event);
    CommitParent();
}

// ---- CColorCorrectionWindow ----

CColorCorrectionWindow::CColorCorrectionWindow(CToolManager* toolManager, IPreviewViewLink* view)
    : CToolWindow(toolManager, view, kToolNumber) {
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Color correction", 0)));
    BuildControls();
}

CColorCorrectionWindow::~CColorCorrectionWindow() {
    m_ReloadTools.reset();
}

void CColorCorrectionWindow::BuildControls() {
    resize(250, 250);
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
        return widget;
    };
    m_ColorCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_ColorCombo, eColorCombo, 40, 8, 120, 22);
    m_IconButton = new CXPStyleButtonST(this);
    place(m_IconButton, eIconButton, 8, 8, 26, 24);
    m_PickButton = new CColorPickButton(this);
    m_PickButton->setText(QStringLiteral("Pick")); // its pictures' name
    place(m_PickButton, ePickButton, 170, 8, 26, 24);
    m_CorrectedSwatch = new CColorView(this);
    place(m_CorrectedSwatch, eCorrectedSwatch, 202, 8, 26, 24);
    for (int k = 0; k < 6; ++k) {
        const int y = 40 + k * 26;
        auto* label = new QLabel(this);
        place(label, 1460 + k, 8, y + 3, 80, 16);
        auto* field = new CEditUpDownArrow(this);
        place(field, kValueFieldIds[k], 96, y, 60, 22);
        label->setBuddy(field);
        m_ValueFields[static_cast<std::size_t>(k)] = field;
        auto* spin = new CNotifySpinButtonCtrl(this);
        place(spin, kSpinIds[k], 158, y, 16, 22);
        m_Spins[static_cast<std::size_t>(k)] = spin;
    }
    m_SaturationField = new CEditUpDownArrow(this);
    place(m_SaturationField, eSaturationField, 8, 200, 50, 22);
    m_Slider = new CExSliderCtrl(this);
    place(m_Slider, eSlider, 62, 200, 130, 22);
    m_AccurateColorButton = new CXPStyleButtonST(this);
    place(m_AccurateColorButton, eAccurateColor, 196, 200, 26, 24);
    m_AccurateColorButton->SetButtonStyle(CXPStyleButtonST::eBitmapCheck);
    m_AccurateColorButton->setCheckable(true);
}

bool CColorCorrectionWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    for (int row = 0; row < 6; ++row)
        m_ColorCombo->AddItem(QString::fromStdU16String(
            LoadResourceText(kColorRowNames[row], static_cast<unsigned>(kColorRowFirstString + row))));
    m_ColorCombo->RebuildMenu(kColorRowFirstString);
    m_ColorCombo->setAccessibleName(QString::fromStdU16String(LoadResourceText("Color range", 0)));
    // Value k of a row shifts the row's colours towards colour k (the component order of the
    // correction is that of the rows): its label names that colour.
    for (int k = 0; k < 6; ++k)
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(this, 1460 + k)))
            label->setText(QString::fromStdU16String(
                LoadResourceText(kColorRowNames[k], static_cast<unsigned>(kColorRowFirstString + k))));
    m_SaturationField->setAccessibleName(QString::fromStdU16String(LoadResourceText("Saturation", 0)));
    m_Slider->setAccessibleName(m_SaturationField->accessibleName());
    m_IconButton->SetBitmaps(143);
    m_IconButton->setAccessibleName(windowTitle());
    // The accurate colour switch shows the pack's picture of it.
    m_AccurateColorButton->SetBitmap(LoadResourceBitmap(QStringLiteral("AccurateColor")));
    if (ICorrectionToolServices* services = GetCorrectionToolServices(); services && GetToolManager())
        if (CToolHandler* tool = services->CreatePickTool(3, GetView(), m_PickButton, 147, this))
            GetToolManager()->SetTool(kPickTool, tool);
    for (CEditUpDownArrow* field : m_ValueFields) {
        field->SetDecimals(0);
        field->SetStep(1.0);
        field->SetDigitsOnly(false);
        field->SetRange(-10000, 10000);
    }
    m_SaturationField->SetDecimals(0);
    m_SaturationField->SetStep(1.0);
    m_SaturationField->SetDigitsOnly(false);
    m_SaturationField->SetRange(-10000, 10000);
    auto bind = [this](QLineEdit* field) {
        BindControlHandler(field->objectName().toInt(), [this] { Commit(); });
        connect(field, &QLineEdit::textChanged, this, [this] { Commit(); });
    };
    bind(m_SaturationField);
    for (CEditUpDownArrow* field : m_ValueFields)
        bind(field);
    connect(m_ColorCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateControls(); });
    connect(m_Slider, &QSlider::valueChanged, this, [this](int position) { OnSliderMoved(position); });
    connect(m_PickButton, &QAbstractButton::clicked, this, [this] {
        if (GetToolManager())
            GetToolManager()->SelectTool(kPickTool);
    });
    connect(m_AccurateColorButton, &QPushButton::clicked, this, [this] { OnAccurateColor(); });
    if (ICorrectionToolServices* services = GetCorrectionToolServices()) {
        const CImageCorrection* record = m_pAttachOnCreate ? m_pAttachOnCreate : m_pCorrection;
        const QSize strip = services->GetReloadToolsSize();
        const QPoint at(width() - 14 - strip.width(), height() - 5 - strip.height());
        m_ReloadTools = services->CreateReloadTools(this, record ? record->m_applyCC != 0 : true, at, 3);
        if (m_ReloadTools)
            RegisterReloadTools(m_ReloadTools->GetPanel());
    }
    GetToolTip().AddTool(m_PickButton, QString::fromStdU16String(LoadResourceText("Dominant color picker", 43129)));
    GetToolTip().AddTool(m_CorrectedSwatch, QString::fromStdU16String(LoadResourceText("Corrected color", 43128)));
    GetToolTip().AddTool(m_AccurateColorButton, QString::fromStdU16String(LoadResourceText(
                                                    "Color mode optimized for accurate reproduction", 46092)));
    if (m_pAttachOnCreate)
        Attach(std::exchange(m_pAttachOnCreate, nullptr));
    return true;
}

void CColorCorrectionWindow::Attach(CImageCorrection* correction) {
    m_pCorrection = correction;
    m_bUpdating = true;
    m_ColorCombo->setCurrentIndex(0);
    for (int k = 0; k < 6; ++k) {
        m_Spins[static_cast<std::size_t>(k)]->SetRange32(kValueMin, kValueMax);
        CEditUpDownArrow* field = m_ValueFields[static_cast<std::size_t>(k)];
        // The spin's steps go into its field, which commits them.
        m_Spins[static_cast<std::size_t>(k)]->SetStepHandler(
            [field](int position) { field->setText(QString::number(position)); });
    }
    m_Slider->setRange(kSaturationMin, kSaturationMax);
    LoadLastValues();
    m_bUpdating = false;
    UpdateControls();
    m_Slider->blockSignals(true);
    m_Slider->setValue(FieldInteger(m_SaturationField));
    m_Slider->blockSignals(false);
}

int CColorCorrectionWindow::SelectedRow() const {
    const int row = m_ColorCombo->currentIndex();
    return row >= 0 && row < 6 ? row : 0;
}

void CColorCorrectionWindow::SelectRow(int row) {
    m_ColorCombo->setCurrentIndex(row >= 0 && row < 6 ? row : 0);
}

bool CColorCorrectionWindow::CCApplies() const {
    return !m_pCorrection || !GetPreviewWindow() || m_pCorrection->m_applyCC != 0;
}

void CColorCorrectionWindow::LoadLastValues() {
    if (!m_pCorrection)
        return;
    m_LastValues[0] = m_pCorrection->m_saturation;
    const int row = SelectedRow();
    for (int k = 0; k < 6; ++k)
        m_LastValues[static_cast<std::size_t>(k + 1)] = m_pCorrection->m_colorCorr[6 * row + k];
}

void CColorCorrectionWindow::UpdateControls() {
    if (!m_pCorrection)
        return;
    const bool was = std::exchange(m_bUpdating, true);
    const int row = SelectedRow();
    for (int k = 0; k < 6; ++k) {
        const int value = m_pCorrection->m_colorCorr[6 * row + k];
        m_ValueFields[static_cast<std::size_t>(k)]->SetValue(value);
        m_Spins[static_cast<std::size_t>(k)]->SetPos32(value);
    }
    if (m_ReloadTools)
        m_ReloadTools->SetState(m_pCorrection->m_applyCC != 0);
    m_SaturationField->SetValue(m_pCorrection->m_saturation);
    m_Slider->blockSignals(true);
    m_Slider->setValue(m_pCorrection->m_saturation);
    m_Slider->blockSignals(false);
    UpdateAccurateColorButton();
    UpdateCorrectedSwatch();
    LoadLastValues();
    m_bUpdating = was;
}

void CColorCorrectionWindow::UpdateAccurateColorButton() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    bool enabled = false;
    if (preview) {
        const int kind = preview->GetOpenFileKind();
        const bool cameraFile = kind == 1 || (kind == 0 && preview->GetCurrentDeviceType() == 1);
        enabled = cameraFile && SensorHasAccurateColor(preview->GetOpenFileSensorType());
    }
    m_AccurateColorButton->setEnabled(enabled);
    if (enabled)
        m_AccurateColorButton->SetCheck(m_pCorrection->m_colorModel == 1 ? 1 : 0);
}

bool CColorCorrectionWindow::AnyFieldBusy() const {
    if (m_SaturationField->GetBusyCount() != 0)
        return true;
    return std::any_of(m_ValueFields.begin(), m_ValueFields.end(),
                       [](const CEditUpDownArrow* field) { return field->GetBusyCount() != 0; });
}

void CColorCorrectionWindow::Commit() {
    if (m_bUpdating || !m_pCorrection || AnyFieldBusy())
        return;
    m_bUpdating = true;
    const bool down = IsPrimaryButtonDown();
    const int row = SelectedRow();
    bool changed = false;
    for (int k = 0; k < 6; ++k) {
        CEditUpDownArrow* field = m_ValueFields[static_cast<std::size_t>(k)];
        std::int16_t& last = m_LastValues[static_cast<std::size_t>(k + 1)];
        const int v = FieldInteger(field);
        if (v != last)
            changed = true;
        last = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        if (v < kValueMin || v > kValueMax) {
            ReportRangeError(kValueMin, kValueMax);
            const int stored = m_pCorrection->m_colorCorr[6 * row + k];
            field->SetValue(stored);
            last = static_cast<std::int16_t>(stored);
            changed = false;
        } else {
            m_pCorrection->m_colorCorr[6 * row + k] = static_cast<std::int16_t>(v);
            m_Spins[static_cast<std::size_t>(k)]->SetPos32(v);
        }
    }
    bool saturationChanged = false;
    if (!down) {
        const int s = FieldInteger(m_SaturationField);
        if (s < kSaturationMin || s > kSaturationMax) {
            ReportRangeError(kSaturationMin, kSaturationMax);
            m_SaturationField->SetValue(m_pCorrection->m_saturation);
        } else {
            m_pCorrection->m_saturation = static_cast<std::int16_t>(s);
        }
        saturationChanged = m_pCorrection->m_saturation != m_LastValues[0];
    }
    if (!changed && !saturationChanged) {
        m_bUpdating = false;
        return;
    }
    if (saturationChanged) {
        m_LastValues[0] = m_pCorrection->m_saturation;
        m_Slider->blockSignals(true);
        m_Slider->setValue(FieldInteger(m_SaturationField));
        m_Slider->blockSignals(false);
    }
    UpdateCorrectedSwatch();
    if (down) {
        m_bPreviewPending = true;
        m_bUpdating = false;
        return;
    }
    if (CCApplies())
        UpdatePreview(kEditUpdate);
    m_bPreviewPending = false;
    m_bUpdating = false;
}

void CColorCorrectionWindow::OnSliderMoved(int position) {
    // The drag only moves the number; the record follows at the release.
    const bool was = std::exchange(m_bUpdating, true);
    m_SaturationField->SetValue(position);
    m_bUpdating = was;
}

void CColorCorrectionWindow::OnDeferredUpdate() {
    if (!m_bPreviewPending)
        return;
    m_bPreviewPending = false;
    if (CCApplies())
        UpdatePreview(kSpinReleaseUpdate);
}

std::intptr_t CColorCorrectionWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                                 bool& handled) {
    if (message == CNotifySpinButtonCtrl::kClickedMessage) {
        handled = true;
        OnDeferredUpdate();
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

void CColorCorrectionWindow::UpdateCorrectedSwatch() {
    if (!m_bHasPick || !m_pCorrection)
        return;
    m_pCorrection->PrepareColorCorrection();
    // The stage leaves the values alone when it does nothing.
    std::uint16_t corrected[3] = {m_PickedColor[0], m_PickedColor[1], m_PickedColor[2]};
    m_pCorrection->ApplyColorCorrection(m_PickedColor.data(), 3, corrected);
    m_CorrectedSwatch->SetColor(QColor((corrected[0] >> 6) & 255, (corrected[1] >> 6) & 255, (corrected[2] >> 6) & 255));
}

void CColorCorrectionWindow::SetPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    m_bHasPick = true;
    m_PickedColor = {red, green, blue};
    const QColor shown((red >> 6) & 255, (green >> 6) & 255, (blue >> 6) & 255);
    m_PickButton->SetColor(shown);
    UpdateCorrectedSwatch();
    // The sector numbers red 1 to yellow 6, the rows 0 to 5.
    const int row = CImageCorrection::GetDominantSector(blue, green, red) - 1;
    if (row != SelectedRow())
        SelectRow(row); // refreshes the controls
}

void CColorCorrectionWindow::OnAccurateColor() {
    if (!m_pCorrection || !GetView())
        return;
    m_pCorrection->m_colorModel = m_AccurateColorButton->GetCheck();
    // The render waits while the preview's image-present option is off (the flag its
    // off-screen parameter window shows and switches).
    if (GetView()->ShowsImage()) {
        UpdatePreview(0);
        GetView()->RaisePendingUpdate();
    }
    m_bPreviewPending = false;
}

int CColorCorrectionWindow::ApplyColorCorrectionState(bool on) {
    if (!m_pCorrection || (m_pCorrection->m_applyCC != 0) == on)
        return 0;
    m_pCorrection->m_applyCC = on ? 1 : 0;
    UpdatePreview(0);
    m_bPreviewPending = false;
    return 1;
}

void CColorCorrectionWindow::OnReloadToolsState(IReloadToolsPanel* panel, bool state) {
    (void)panel;
    ApplyColorCorrectionState(state);
}

bool CColorCorrectionWindow::HandleViewKey(CKeyMessage& message) {
    if ((message.m_key == eVkSubtract || message.m_key == eVkOemMinus) &&
        !(QApplication::keyboardModifiers() & Qt::ControlModifier))
        return false;
    return CToolWindow::HandleViewKey(message);
}

void CColorCorrectionWindow::closeEvent(QCloseEvent* event) {
    if (CToolManager* manager = GetToolManager(); manager && manager->GetCurrentIndex() == kPickTool)
        manager->SelectTool(0);
    CToolWindow::closeEvent(event);
}

CToolHandler* CColorCorrectionWindow::CreatePreviewPickTool(int kind, const QCursor& cursor, CPreview* view,
                                                            CModeButton* button) {
    return kind == 3 ? MakePreviewColorPickTool(cursor, view, button, this) : nullptr;
}
