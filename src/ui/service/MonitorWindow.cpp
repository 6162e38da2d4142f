#include "ui/service/MonitorWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "film/FrameManager.h"
#include "platform/Clock.h"
#include "platform/XdgFolders.h"
#include "scanner/ScanLineAnalyzer.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/service/MonitorViewMath.h"

namespace {

constexpr std::uint32_t kMonitorWindowTrace = 0x100;
constexpr int kMonitorWindowIcon = 110;
constexpr const char* kMonitorSweepFilter = "Text files (*.txt)|*.txt|All Files (*.*)|*.*||";

std::uint32_t MonitorWindowCode(const char (&code)[5]) {
    return MakeControlCode(code[0], code[1], code[2], code[3]);
}

const char* MonitorModeName(std::uint8_t mode) {
    static constexpr const char* kNames[] = {"kModeBlackCalibration", "kModeWhiteCalibration", "kModeFrameID",
                                             "kModeMonitor",          "kModeHome",             "kModeScanStart"};
    return mode < 6 ? kNames[mode] : "";
}

} // namespace

CNewMonitorWindow::CNewMonitorWindow(CScannerSCSI* scanner, SMonitorScanSettings* settings, QWidget* parent)
    : QDialog(parent), m_scanner(scanner), m_settings(settings), m_worker(*this) {
    setWindowTitle(QStringLiteral("Scanner Monitor"));
    auto* layout = new QGridLayout(this);
    int row = 0;
    const auto addEdit = [&](QLineEdit*& edit, int id, const char* label) {
        edit = new QLineEdit(this);
        SetDlgItemId(edit, id);
        layout->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
        layout->addWidget(edit, row++, 1);
    };
    const auto addCheck = [&](QCheckBox*& box, int id, const char* label) {
        box = new QCheckBox(QString::fromLatin1(label), this);
        SetDlgItemId(box, id);
        layout->addWidget(box, row++, 0, 1, 2);
    };
    const auto addThemedCheck = [&](CXPStyleButtonST*& box, int id, const char* label) {
        box = new CXPStyleButtonST(this);
        SetupThemedButton(*box, id, this, CXPStyleButtonST::eCheckBox, false, &m_theme);
        box->setText(QString::fromLatin1(label));
        layout->addWidget(box, row++, 0, 1, 2);
    };
    // The holder box is the frame kind of themed box, the others plain themed boxes.
    const auto addCombo = [&](QComboBox*& box, int id, const char* label, std::initializer_list<const char*> items) {
        box = id == kHolderId ? new CFrameComboBox(this) : new CThemeComboBox(kComboSeparatorMarker, this);
        SetDlgItemId(box, id);
        for (const char* item : items)
            box->addItem(QString::fromLatin1(item));
        layout->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
        layout->addWidget(box, row++, 1);
    };
    addCombo(m_take, kTakeId, "Pixel step", {"1", "2", "3", "4", "6", "8"});
    addCombo(m_holder, kHolderId, "Holder", {"Holders", "-"});
    addCombo(m_position, kPositionId, "Position",
             {"-", "Home", "Drum home", "White calibration", "Black calibration", "Frame ID", "Scan start",
              "Scan start +1", "Scan start +2"});
    addCombo(m_channel, kChannelId, "Channel", {"Red", "Green", "Blue", "Weighted"});
    addThemedCheck(m_over, kOverId, "Overview");
    addThemedCheck(m_shading, kShadingId, "Shading");
    addThemedCheck(m_curves, kCurvesId, "Curves");
    addThemedCheck(m_autoLight, kAutoLightId, "Automatic light");
    addThemedCheck(m_trueColour, kTrueColourId, "True colour");
    addCheck(m_fixedScale, kFixedScaleId, "Fixed scale");
    addEdit(m_light, kLightId, "Light");
    addEdit(m_boostEdit, kBoostId, "Lamp boost %");
    addEdit(m_drumEdit, kDrumId, "Drum");
    addEdit(m_grid, kGridId, "Grid");
    addEdit(m_resolution, kResolutionId, "Resolution setting");
    addEdit(m_optical, kOpticalId, "Optical ppi");
    addEdit(m_calcResult, kCalcResultId, "Measured ppi");
    addEdit(m_left, kLeftId, "Left");
    addEdit(m_right, kRightId, "Right");
    addEdit(m_scale, kScaleId, "Scale");
    // An up-down control beside its field: a step writes the field.
    const auto addSpin = [&](CNotifySpinButtonCtrl*& spin, int id, QLineEdit* field) {
        spin = new CNotifySpinButtonCtrl(this);
        SetDlgItemId(spin, id);
        int at = 0, column = 0, rows = 0, columns = 0;
        layout->getItemPosition(layout->indexOf(field), &at, &column, &rows, &columns);
        layout->addWidget(spin, at, 2);
        spin->SetStepHandler([field](int position) { field->setText(QString::number(position)); });
        connect(field, &QLineEdit::textChanged, spin, [spin](const QString& text) { spin->SetPos32(text.toInt()); });
    };
    addSpin(m_lightSpin, kLightSpinId, m_light);
    addSpin(m_drumSpin, kDrumSpinId, m_drumEdit);
    addSpin(m_resolutionSpin, kResolutionSpinId, m_resolution);
    addSpin(m_gridSpin, kGridSpinId, m_grid);
    m_readoutText = new QLabel(this);
    SetDlgItemId(m_readoutText, kReadoutId);
    // The over-exposure warning shows icon 171 (a mark where the pack has no such icon).
    m_warning = new QLabel(this);
    SetDlgItemId(m_warning, kWarningId);
    if (const QPixmap warning = LoadResourceIcon(kOverExposureIcon); !warning.isNull())
        m_warning->setPixmap(warning.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        m_warning->setText(QStringLiteral("!"));
    m_warning->hide();
    m_integrationLabel = new QLabel(QStringLiteral("Light value"), this);
    SetDlgItemId(m_integrationLabel, kIntegrationLabelId);
    m_integration = new QLabel(this);
    SetDlgItemId(m_integration, kIntegrationId);
    // The colour readout: one RGB row without value box, channel gaps 3.
    m_colorReadout = new CColorInfoView(0, this);
    SetDlgItemId(m_colorReadout, kColorReadoutId);
    m_colorReadout->m_bShowValueBox = false;
    m_colorReadout->m_Gaps = {3, 3, 3, 3};
    m_colorReadout->m_nColorMode = 1;
    m_colorReadout->setMinimumSize(160, 18);
    layout->addWidget(m_colorReadout, row++, 0, 1, 3);
    layout->addWidget(m_readoutText, row, 0);
    layout->addWidget(m_warning, row++, 1);
    layout->addWidget(m_integrationLabel, row, 1);
    layout->addWidget(m_integration, row++, 2);
    struct SButton {
        const char* text;
        int id;
    };
    for (const SButton& b : {SButton{"Measure light", kMeasureId}, SButton{"Focus sweep", kSweepId},
                             SButton{"Calc", kCalcId}, SButton{"OK", IDOK}}) {
        auto* button = new CXPStyleButtonST(this);
        SetupThemedButton(*button, b.id, this, CXPStyleButtonST::ePushButton, false, &m_theme);
        button->setText(QString::fromLatin1(b.text));
        layout->addWidget(button, row, b.id == IDOK ? 2 : 0);
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (id == kMeasureId)
                m_autoLightRequested = true;
            else if (id == kSweepId)
                OnFocusSweep();
            else if (id == kCalcId)
                OnCalc();
            else
                OnOK();
        });
        ++row;
    }
    connect(m_position, &QComboBox::activated, this, [this](int index) { OnPositionCommand(index); });
    connect(m_holder, &QComboBox::activated, this, [this](int index) { OnHolderChanged(index); });
    connect(m_take, &QComboBox::activated, this, [this] { m_rescaleRequested = true; });
    connect(m_over, &QAbstractButton::clicked, this, [this] { m_rescaleRequested = true; });
    connect(m_shading, &QAbstractButton::clicked, this, [this] { m_rescaleRequested = true; });
    connect(m_drumEdit, &QLineEdit::textEdited, this, [this] { ClampDrumPosition(); });
    m_drumSpin->SetStepHandler([this](int position) {
        m_drumEdit->setText(QString::number(position));
        ClampDrumPosition();
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    SetOwner(this);
}

CNewMonitorWindow::~CNewMonitorWindow() {
    m_timer.stop();
    StopWorker();
    if (m_settings != nullptr)
        m_settings->colourMode = m_colourModeAtOpen;
}

void CNewMonitorWindow::FillMap() {
    MapCode(MonitorWindowCode("left"), kLeftId);
    MapCode(MonitorWindowCode("righ"), kRightId);
    MapCode(MonitorWindowCode("rout"), kReadoutId);
    MapCode(MonitorWindowCode("pfrm"), kHolderId);
    MapCode(MonitorWindowCode("take"), kTakeId);
    MapCode(MonitorWindowCode("auto"), kMeasureId);
    MapCode(MonitorWindowCode("sdmp"), kSweepId);
    MapCode(MonitorWindowCode("over"), kOverId);
    MapCode(MonitorWindowCode("laut"), kAutoLightId);
    MapCode(MonitorWindowCode("dsha"), kShadingId);
    MapCode(MonitorWindowCode("scal"), kScaleId);
    MapCode(MonitorWindowCode("ligh"), kLightId);
    MapCode(MonitorWindowCode("done"), IDOK);
    MapCode(MonitorWindowCode("moni"), kViewId);
    MapCode(MonitorWindowCode("dpos"), kDrumId);
    MapCode(MonitorWindowCode("dpud"), kDrumSpinId);
    MapCode(MonitorWindowCode("cont"), kCurvesId);
    MapCode(MonitorWindowCode("oppi"), kOpticalId);
    MapCode(MonitorWindowCode("true"), kTrueColourId);
    MapCode(MonitorWindowCode("dscr"), kResolutionId);
    MapCode(MonitorWindowCode("dsud"), kResolutionSpinId);
    MapCode(MonitorWindowCode("calc"), kCalcId);
    MapCode(MonitorWindowCode("cppi"), kCalcResultId);
    MapCode(MonitorWindowCode("posi"), kPositionId);
    MapCode(MonitorWindowCode("fcol"), kChannelId);
    MapCode(MonitorWindowCode("grid"), kGridId);
    MapCode(MonitorWindowCode("gspi"), kGridSpinId);
    MapCode(MonitorWindowCode("wico"), kWarningId);
    MapCode(MonitorWindowCode("floc"), kFixedScaleId);
    MapCode(MonitorWindowCode("intg"), kIntegrationId);
}

bool CNewMonitorWindow::IsMotorCommandModel() const {
    return m_scanner != nullptr && m_scanner->GetGeneration() == 2;
}

bool CNewMonitorWindow::HasDevice() const {
    return m_scanner != nullptr && m_scanner->GetInterface() != nullptr;
}

std::uint32_t CNewMonitorWindow::Now() const {
    return m_scanner != nullptr ? m_scanner->GetClock()->Now() : GetTickCount();
}

bool CNewMonitorWindow::OnInitDialog() {
    FillMap();
    const QPixmap small = LoadResourceIcon(kMonitorWindowIcon);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
    // The light measurement and its label show only with a scanner.
    m_integrationLabel->setVisible(m_scanner != nullptr);
    m_integration->setVisible(m_scanner != nullptr);
    if (m_scanner == nullptr)
        return true;
    m_take->setCurrentIndex(0);
    m_samples.assign(static_cast<std::size_t>(kSamples) * 3, 0);
    if (m_settings != nullptr) {
        m_resolutionSetting = m_settings->resolutionSetting;
        m_colourModeAtOpen = m_settings->colourMode;
        m_trueColourOn = m_settings->colourMode == 3;
    }
    const bool motorCommand = IsMotorCommandModel();
    if (m_scanner->GetOpticsKind() != 2 || m_scanner->GetModel() == 9) {
        m_autoLight->setChecked(false);
        m_autoLight->setEnabled(false);
        if (QWidget* measure = ::GetDlgItem(this, kMeasureId))
            measure->setEnabled(false);
    }
    m_drumEdit->setEnabled(motorCommand);
    m_drumSpin->setEnabled(motorCommand);
    m_view = new CMonitorView(m_samples.data(), this, this);
    SetDlgItemId(m_view, kViewId);
    m_view->setMinimumSize(668, 160);
    static_cast<QGridLayout*>(layout())->addWidget(m_view, 0, 3, 20, 1);
    {
        std::lock_guard lock(m_worker.GetScannerLock());
        AdjustDrumLimits();
    }
    m_lightSpin->SetRange32(0, 1000);
    m_resolutionSpin->SetRange32(-40, 40);
    m_gridSpin->SetRange32(1, kMonitorMaxSegments);
    SetDrumSpinRange();
    m_light->setText(QString::number(m_lightSetting.load() - 1));
    // The Sindral Lumo and the Sindral 530 keep their holders' resolution setting.
    const bool resolutionSetting = m_scanner->GetModel() != 6 && m_scanner->GetModel() != 11;
    m_resolution->setEnabled(resolutionSetting);
    m_resolutionSpin->setEnabled(resolutionSetting);
    m_curves->setChecked(true);
    m_view->SetCurves(true);
    m_fixedScale->hide();
    m_calcResult->clear();
    m_channel->setCurrentIndex(3);
    m_position->setCurrentIndex(0);
    m_grid->setText(QString::number(m_gridCount));
    if (debugValue[kLightDumpDebugValue].load() == 1) {
        m_dumpMode = true;
        m_dumpStart = Now();
        m_nextDump = m_dumpStart + kDumpIntervalMs;
        m_dumpSums.assign(static_cast<std::size_t>(kSamples) * 3, 0);
        std::lock_guard lock(m_worker.GetScannerLock());
        m_fixedLight = m_scanner->GetFrameLightLevel(m_settings != nullptr ? m_settings->holder : -1);
    }
    // The place of the last opening, else centred on the parent or the screen. The window
    // takes its laid-out size first: centred at the size it had before, it would grow past
    // the screen's edges when shown.
    adjustSize();
    if (const QRect remembered = GetRememberedRect(); !remembered.isEmpty())
        setGeometry(remembered);
    else
        CenterWindow(this);
    m_over->setChecked(true);
    RescaleView(true);

    const std::int32_t holder = m_settings != nullptr ? m_settings->holder : 1;
    {
        std::lock_guard lock(m_worker.GetScannerLock());
        m_status = PrepareMonitor(holder, !IsKeyHeld(eHeldKeyAlt));
        if (motorCommand) {
            m_drum = m_scanner->GetDrumPosition();
            m_drumEdit->setText(QString::number(m_drum.load()));
        }
        m_resolution->setText(QString::number(m_resolutionSetting));
        m_optical->setText(QString::number(static_cast<int>(m_scanner->GetResolutionSetting() + 0.5f)));
        const std::uint32_t light = motorCommand ? m_scanner->ReadIntegrationTime(true) : 0;
        m_integration->setText(QString::number(light));
    }
    EnablePositionItems();
    m_worker.Start();
    ClampDrumPosition();
    {
        // The light of the scanner's last use when it was taken at the current resolution.
        std::lock_guard lock(m_worker.GetScannerLock());
        const CScannerSCSI::SCalibrationRecord& last = m_scanner->GetCalibrationRecord();
        if (last.integrationTime != 0 && last.resolution == m_scanner->GetResolutionSetting()) {
            m_step = std::max<std::int16_t>(last.lineStep, 1);
            const int at = m_take->findText(QString::number(m_step.load()));
            if (at >= 0)
                m_take->setCurrentIndex(at);
            m_lightSetting = m_scanner->IntegrationTimeToExposure(last.integrationTime, m_step.load());
            m_boost = last.shutter;
        } else {
            m_lightSetting = 1;
        }
        m_integration->setText(QString::number(m_scanner->ExposureToIntegrationTime(m_lightSetting.load(), m_step.load())));
    }
    m_light->setText(QString::number(m_lightSetting.load() - 1));
    m_boostEdit->setText(QString::number(m_boost.load()));
    if (m_status == 0 && HasDevice()) {
        std::lock_guard lock(m_worker.GetScannerLock());
        m_scanner->SetShutter(m_boost.load(), m_step.load());
    }
    // One more than stored, so that the first tick sees a change and sends the settings.
    m_lightSetting = static_cast<std::int16_t>(m_lightSetting.load() + 1);
    m_timer.start(kFirstTickMs);
    return true;
}

int CNewMonitorWindow::DoModal() {
    setModal(true);
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int CNewMonitorWindow::PrepareMonitor(std::int32_t holder, bool keepDrum) {
    try {
        return m_scanner->PositionForMonitor(holder, !IsMotorCommandModel(), keepDrum);
    } catch (const std::runtime_error&) {
        // The window was refused and reported where it was built; the next tick retries.
        return 1;
    }
}

void CNewMonitorWindow::CheckScanner() {
    // The timer's own scanner commands take the scanner lock like the worker's.
    std::lock_guard lock(m_worker.GetScannerLock());
    if (m_status == 0) {
        if (!m_scanner->InquireDevice()) {
            m_status = 3;
            if (CMessageFactory* messages = GetMessageFactory())
                ShowMessageBox(nullptr, messages->GetMessage(3, 20).c_str());
        }
        return;
    }
    if (m_scanner->InquireDevice()) {
        const std::int32_t holder = m_settings != nullptr ? m_settings->holder : 1;
        m_status = PrepareMonitor(holder, true);
    }
}

void CNewMonitorWindow::OnTimer() {
    m_timer.stop();
    if (m_scanner == nullptr || m_closed)
        return;
    CheckScanner();
    if (m_status != 0) {
        m_timer.start(kTickMs);
        return;
    }
    // The pixel step stays while the primary mouse button is down (Qt reports the logical
    // buttons, so a swapped mouse is taken into account).
    const int step = (QApplication::mouseButtons() & Qt::LeftButton) != 0
                         ? m_step.load()
                         : std::max(m_take->currentText().toInt(), 1);
    const bool stepChanged = step != m_step.load();
    if (stepChanged) {
        m_step = static_cast<std::int16_t>(step);
        m_calcResult->clear();
    }
    std::int32_t light = m_light->text().toInt() + 1;
    const auto boost = static_cast<std::uint8_t>(std::clamp(m_boostEdit->text().toInt(), 0, 255));
    if (boost != m_boost.load()) {
        m_boost = boost;
        std::lock_guard lock(m_worker.GetScannerLock());
        m_scanner->SetShutter(boost, m_step.load());
    }
    const auto resolution = static_cast<std::uint8_t>(m_resolution->text().toInt());
    const bool trueColour = m_trueColour->isChecked();
    if (m_dumpMode && m_fixedLight != 0)
        light = static_cast<std::int32_t>(m_fixedLight);
    if (m_autoLightRequested) {
        light = -1;
        m_autoLightRequested = false;
    } else if (m_autoLight->isChecked()) {
        light = 0;
    }
    const bool lightChanged = light != m_lightSetting.load();
    if (lightChanged) {
        m_lightSetting = light;
        RemoveAction(kMonitorUpdateSettings, false);
        QueueAction(kMonitorUpdateSettings, false);
    }
    const bool settingsChanged = resolution != m_resolutionSetting || trueColour != m_trueColourOn;
    if (lightChanged || stepChanged || settingsChanged) {
        if (settingsChanged) {
            m_resolutionSetting = resolution;
            m_trueColourOn = trueColour;
            if (m_settings != nullptr) {
                m_settings->resolutionSetting = resolution;
                m_settings->colourMode = trueColour ? 3 : 1;
            }
            std::lock_guard lock(m_worker.GetScannerLock());
            m_scanner->SetFocusForFrame(m_settings != nullptr ? m_settings->holder : -1, -1, false);
        }
        if (m_lightSetting.load() == -1) {
            std::lock_guard lock(m_worker.GetScannerLock());
            m_scanner->SetScanMode(CScannerSCSI::kModeWhiteCalibration, 1, false);
            const std::uint32_t value = m_scanner->ReadIntegrationTime(true);
            m_lightSetting = std::clamp<std::int32_t>(m_scanner->IntegrationTimeToExposure(value, m_step.load()), 1, 1001);
            m_light->setText(QString::number(m_lightSetting.load() - 1));
        }
        RemoveAction(kMonitorUpdateSettings, false);
        QueueAction(kMonitorUpdateSettings, false);
        RemoveAction(kMonitorReadIntegration, false);
        QueueAction(kMonitorReadIntegration, false);
        if (settingsChanged) {
            RemoveAction(kMonitorMode, false);
            QueueAction(kMonitorMode, false);
            m_optical->setText(QString::number(static_cast<int>(m_scanner->GetResolutionSetting() + 0.5f)));
        }
        std::lock_guard lock(m_worker.GetScannerLock());
        m_scanner->HandlePendingEvents();
    }
    // Drum.
    if (IsMotorCommandModel()) {
        SMonitorDrumLimits limits;
        {
            std::lock_guard lock(m_worker.GetScannerLock());
            limits = m_limits;
        }
        if (limits.minimum != m_drumSpinRange.minimum || limits.maximum != m_drumSpinRange.maximum)
            SetDrumSpinRange();
        const std::int32_t wanted = ReadDrumEdit();
        if (wanted != m_drum.load() && wanted >= limits.minimum && wanted <= limits.maximum) {
            m_drum = wanted;
            m_position->setCurrentIndex(0);
            RemoveAction(kMonitorMoveMotor, false);
            QueueAction(kMonitorMoveMotor, false);
        }
    }
    // Line.
    if (m_worker.GetFinishedRounds() > 0) {
        m_view->repaint();
        RemoveAction(kMonitorReadLine, false);
        QueueAction(kMonitorReadLine, false);
        RemoveAction(kMonitorDumpSample, false);
        QueueAction(kMonitorDumpSample, false);
        m_worker.HandOver();
    }
    // View settings.
    if (!m_view->CanDrawCurves())
        m_curves->setChecked(false);
    m_curves->setEnabled(m_view->CanDrawCurves());
    m_view->SetCurves(m_curves->isChecked());
    m_view->SetShading(m_shadingOn);
    m_shadingOn = m_shading->isChecked();
    m_fixedScale->setVisible(m_shadingOn);
    m_scale->setVisible(m_shadingOn);
    m_view->SetChannel(m_channel->currentIndex());
    m_gridCount = std::clamp(m_grid->text().toInt(), 1, kMonitorMaxSegments);
    m_view->SetGridCount(m_gridCount);
    m_view->SetPixelCount(MonitorPixelCount(m_step.load()));
    m_view->SetPixelStep(m_step.load());
    {
        // The scanner's current light index follows the light setting (its low byte).
        std::lock_guard lock(m_worker.GetScannerLock());
        m_scanner->SetLightLevel(static_cast<std::uint8_t>(m_lightSetting.load() & 0xFF));
    }
    if (m_rescaleRequested)
        RescaleView(false);
    {
        std::lock_guard lock(m_worker.GetScannerLock());
        const QString shown = QString::number(m_scanner->ReadIntegrationTime(false));
        if (m_integration->text() != shown)
            m_integration->setText(shown);
    }
    m_timer.start(kTickMs);
}

void CNewMonitorWindow::SetDrumSpinRange() {
    m_drumSpinRange = m_limits;
    m_drumSpin->SetRange32(m_limits.minimum, m_limits.maximum);
    m_drumSpin->SetPos32(ReadDrumEdit());
}

std::int32_t CNewMonitorWindow::ReadDrumEdit() const {
    return m_drumEdit->text().toInt();
}

void CNewMonitorWindow::ClampDrumPosition() {
    const std::int32_t value = ReadDrumEdit();
    const std::int32_t clamped = std::clamp(value, m_limits.minimum, m_limits.maximum);
    if (clamped != value)
        m_drumEdit->setText(QString::number(clamped));
}

void CNewMonitorWindow::OnArrowKey(bool up) {
    m_drumEdit->setText(QString::number(MonitorArrowPosition(ReadDrumEdit(), up, IsKeyHeld(eHeldKeyCtrl))));
    ClampDrumPosition();
}

void CNewMonitorWindow::keyPressEvent(QKeyEvent* event) {
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    QWidget* focus = QApplication::focusWidget();
    if (arrow && (focus == m_view || focus == m_drumEdit)) {
        OnArrowKey(event->key() == Qt::Key_Up);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CNewMonitorWindow::RescaleView(bool noUpdate) {
    if (m_view == nullptr)
        return;
    if (!noUpdate)
        m_view->ClearMarker();
    const int width = m_over->isChecked() ? kMonitorOverviewColumns + 1 : static_cast<int>(MonitorPixelCount(m_step.load()));
    m_view->setMinimumWidth(std::min(width, 668));
    m_view->SetScrollSize(width);
    m_view->update();
    if (!noUpdate) {
        std::lock_guard round(m_worker.GetRoundSection());
        RemoveAction(kMonitorUpdateSettings, false);
        QueueAction(kMonitorUpdateSettings, false);
    }
    m_rescaleRequested = false;
}

void CNewMonitorWindow::DoAction(int code, bool direct) {
    if (!direct) {
        std::lock_guard lock(m_worker.GetScannerLock());
        QueueAction(code, true);
        return;
    }
    PerformAction(code);
}

void CNewMonitorWindow::QueueAction(int code, bool worker) {
    m_worker.Append(code, worker);
}

void CNewMonitorWindow::RemoveAction(int code, bool worker) {
    m_worker.Remove(code, worker);
}

void CNewMonitorWindow::PerformAction(int code) {
    // The worker holds the scanner lock around each action.
    if (!HasDevice())
        return;
    try {
        switch (code) {
        case kMonitorReadLine:
            ReadScanLine();
            break;
        case kMonitorUpdateSettings:
            UpdateSettings();
            break;
        case kMonitorMoveMotor:
            MoveMotor();
            break;
        case kMonitorWhiteMode:
            SetMode(CScannerSCSI::kModeWhiteCalibration, true);
            break;
        case kMonitorReadIntegration:
            ReadIntegrationTime();
            break;
        case kMonitorModeWithDrum:
            SetMode(CScannerSCSI::kModeMonitor, true);
            break;
        case kMonitorHomeMode:
            SetMode(CScannerSCSI::kModeHome, true);
            break;
        case kMonitorMode:
            SetMode(CScannerSCSI::kModeMonitor, false);
            break;
        case kMonitorDumpSample:
            DumpSample();
            break;
        case kMonitorAdjustDrumLimits:
            AdjustDrumLimits();
            break;
        default:
            break;
        }
    } catch (const std::runtime_error&) {
        // A window the scanner refused was reported where it was built.
    }
}

void CNewMonitorWindow::SetMode(std::uint8_t mode, bool moveDrum) {
    TraceLog(kMonitorWindowTrace, "CNewMonitorWindow::ScanMode: action: %s moveDrum:%s", MonitorModeName(mode),
             moveDrum ? "Yes" : "No");
    m_scanner->SetScanMode(mode, 0, moveDrum);
}

void CNewMonitorWindow::ReadScanLine() {
    TraceLog(kMonitorWindowTrace, "CNewMonitorWindow::ReadScanLine: action: %s", "eReadLine");
    const std::uint32_t pixels = MonitorPixelCount(m_step.load());
    if (IsMotorCommandModel()) {
        m_scanner->ReadScanData(m_samples.data(), 3 * pixels, false, 0, 1, 1);
        return;
    }
    m_scanner->SetScanWindow(m_lightSetting.load(), 0, 0, pixels, 1, m_step.load(), m_scanner->HasExtendedCommands() ? 3 : 1, 0);
    m_scanner->WaitUntilReady(false);
    m_scanner->ReadScanData(m_samples.data(), 3 * pixels, false, 0, 1, 1);
    m_scanner->SetScanWindow(m_lightSetting.load(), 0, 0, 0, 1, m_step.load(), 0, 0);
}

void CNewMonitorWindow::UpdateSettings() {
    if (!IsMotorCommandModel())
        return;
    TraceLog(kMonitorWindowTrace, "CNewMonitorWindow::UpdateSettings: action: %s", "eUpdateSettings");
    const std::uint32_t pixels = MonitorPixelCount(m_step.load());
    m_scanner->SetScanWindow(m_lightSetting.load(), 0, 0, pixels, 1, m_step.load(), 0, 0);
    m_scanner->WaitUntilReady(false);
    m_scanner->SetShutter(m_boost.load(), static_cast<std::int16_t>(m_step.load() & 0xFF));
}

void CNewMonitorWindow::MoveMotor() {
    TraceLog(kMonitorWindowTrace, "CNewMonitorWindow::MoveMotor: action: %s", "eMoveMotor");
    // A position outside the drum limits is not sent.
    MoveMonitorDrum(*m_scanner, m_drum.load(), m_limits);
}

void CNewMonitorWindow::ReadIntegrationTime() {
    TraceLog(kMonitorWindowTrace, "CNewMonitorWindow::ReadIntegrationTime: action: %s", "eReadIntegratime");
    m_scanner->ReadIntegrationTime(true);
    m_scanner->WaitUntilReady(false);
}

bool CNewMonitorWindow::IsDrumHolder(std::int32_t holder) {
    CFrameManager* frames = GetFrameManager();
    return frames != nullptr && frames->GetFrameOption(holder) == 5;
}

void CNewMonitorWindow::AdjustDrumLimits() {
    if (IsMotorCommandModel() && HasDevice())
        TraceLog(kMonitorWindowTrace, "CNewMonitorWindow::AdjustDrumLimits: action: %s", "eAdjustDrumLimits");
    // The Sindral 550 reaches further with a holder of option 5 (from its alternative home).
    m_limits = ReadMonitorDrumLimits(*m_scanner, IsDrumHolder(m_settings != nullptr ? m_settings->holder : -1));
}

std::string CNewMonitorWindow::GetLightDumpPath() {
    const std::string data = GetXdgDataHome();
    return data.empty() ? std::string() : data + "/Vantrel/Firmware/LigthDump";
}

void CNewMonitorWindow::DumpSample() {
    if (m_status != 0 || !m_dumpMode || debugValue[kLightDumpDebugValue].load() != 1)
        return;
    const std::uint32_t now = Now();
    if (static_cast<std::int32_t>(now - m_nextDump) < 0)
        return;
    TraceLog(kMonitorWindowTrace, "CNewMonitorWindow::DumpSample: action: %s", "eDumpSample");
    CMillisecondClock* clock = m_scanner->GetClock();
    const std::uint32_t minutes = (now - m_dumpStart) / 60000;
    if (m_dumpCount == 0 && debugValue[kLightSwitchDebugValue].load() == 1 && minutes < 500) {
        m_scanner->SendDumpSample(false);
        clock->Sleep(3667);
        m_scanner->SendDumpSample(true);
        clock->Sleep(10000);
    }
    const std::uint32_t values = 3 * MonitorPixelCount(m_step.load());
    if (m_dumpCount < kDumpLines) {
        for (std::uint32_t i = 0; i < values; ++i)
            m_dumpSums[i] += m_samples[i];
        ++m_dumpCount;
        return;
    }
    CModePageExtConf& conf = m_scanner->GetExtConfPage();
    conf.ReadCopy(m_scanner->GetInterface(), 1);
    const std::uint8_t* data = conf.GetData();
    const int byte21 = conf.GetLength() > 21 ? data[21] : 0;
    const int byte20 = conf.GetLength() > 20 ? data[20] : 0;
    for (std::uint32_t i = 0; i < values; ++i)
        m_dumpSums[i] /= kDumpLines;
    const std::string path = GetLightDumpPath();
    std::error_code error;
    if (!path.empty())
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // A dump that cannot be written drops this cycle's averages.
    if (std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "Minutes:%i\t%i\t%i\t", static_cast<int>(minutes), byte21, byte20);
        for (std::uint32_t p = 25; p < values / 3; p += 25)
            std::fprintf(file, "%i\t%i\t%i\t", static_cast<int>(m_dumpSums[3 * p]), static_cast<int>(m_dumpSums[3 * p + 1]),
                         static_cast<int>(m_dumpSums[3 * p + 2]));
        std::fputc('\n', file);
        std::fclose(file);
    }
    m_nextDump = now + kDumpIntervalMs;
    m_dumpCount = 0;
    std::fill(m_dumpSums.begin(), m_dumpSums.end(), 0u);
}

void CNewMonitorWindow::OnPositionCommand(int index) {
    if (!HasDevice() || index <= 0)
        return;
    std::lock_guard lock(m_worker.GetScannerLock());
    const bool motorCommand = IsMotorCommandModel();
    std::uint8_t mode = CScannerSCSI::kModeHome;
    switch (index) {
    case 1:
        break;
    case 2:
        if (motorCommand) {
            m_scanner->MoveMotor(1, 0, 5, 0);
            m_scanner->WaitWhileBusy();
            m_drum = m_scanner->GetDrumPosition();
            m_drumEdit->setText(QString::number(m_drum.load()));
            return;
        }
        break;
    case 3:
        mode = CScannerSCSI::kModeWhiteCalibration;
        break;
    case 4:
        mode = CScannerSCSI::kModeBlackCalibration;
        break;
    case 5:
        mode = CScannerSCSI::kModeFrameID;
        break;
    default: {
        const double gearing = m_scanner->GetDrumGearing();
        double offset = 0.0;
        if (index == 7)
            offset = motorCommand ? 30000 : (m_scanner->GetOpticsKind() == 2 && m_scanner->GetFrameClass() == 5 ? 42000 : 10000);
        else if (index == 8)
            offset = motorCommand ? 50000 : (m_scanner->GetOpticsKind() == 2 && m_scanner->GetFrameClass() == 5 ? 49000 : 17000);
        if (gearing > 0.0)
            offset /= gearing;
        if (offset >= 0.0)
            m_scanner->SetDrumStart(m_scanner->GetDrumStartEntry(m_scanner->GetFrameClass()) + m_scanner->GetDrumOffset() +
                                    static_cast<std::int32_t>(offset));
        UpdateSettings();
        mode = CScannerSCSI::kModeScanStart;
        break;
    }
    }
    if (motorCommand) {
        m_scanner->SetScanMode(mode, 0, true);
        // The busy word is polled at most for the scanner's time-out.
        m_scanner->WaitWhileBusy();
        m_drum = m_scanner->GetDrumPosition();
        m_drumEdit->setText(QString::number(m_drum.load()));
    } else {
        m_scanner->SetScanMode(mode, 0, true);
        m_scanner->GoHome();
        m_scanner->GoHome();
        m_scanner->PrimeSensor();
    }
}

void CNewMonitorWindow::SetHolderIds(const std::vector<std::int32_t>& ids) {
    m_holderIds = ids;
    while (m_holder->count() > 2)
        m_holder->removeItem(2);
    CFrameManager* frames = GetFrameManager();
    for (const std::int32_t id : ids) {
        const std::string name = frames != nullptr ? frames->GetFrameName(id) : std::string();
        m_holder->addItem(name.empty() ? QString::number(id) : QString::fromStdString(name));
    }
    const std::int32_t current = m_settings != nullptr ? m_settings->holder : -2;
    const auto at = std::find(ids.begin(), ids.end(), current);
    m_lastHolderIndex = at != ids.end() ? static_cast<int>(at - ids.begin()) + 2 : -1;
    m_holder->setCurrentIndex(m_lastHolderIndex);
}

void CNewMonitorWindow::OnHolderChanged(int index) {
    if (m_status != 0 || m_scanner == nullptr)
        return;
    if (index < 2 || index - 2 >= static_cast<int>(m_holderIds.size())) {
        m_holder->setCurrentIndex(m_lastHolderIndex);
        m_holder->setFocus();
        return;
    }
    const std::int32_t holder = m_holderIds[static_cast<std::size_t>(index - 2)];
    const std::int32_t previous = m_settings != nullptr ? m_settings->holder : -2;
    const bool drumChange = IsDrumHolder(holder) != IsDrumHolder(previous);
    const bool motorCommand = IsMotorCommandModel();
    {
        std::lock_guard round(m_worker.GetRoundSection());
        if (drumChange) {
            if (motorCommand) {
                DoAction(kMonitorHomeMode, false);
            } else {
                std::lock_guard lock(m_worker.GetScannerLock());
                m_scanner->GoHome();
                m_scanner->GoHome();
            }
        }
        if (m_settings != nullptr)
            m_settings->holder = holder;
        {
            std::lock_guard lock(m_worker.GetScannerLock());
            try {
                m_scanner->SetFocusForFrame(holder, -1, false);
            } catch (const std::runtime_error&) {
                // Reported where the window was built.
            }
        }
        DoAction(kMonitorUpdateSettings, false);
        DoAction(drumChange ? kMonitorModeWithDrum : kMonitorMode, false);
        if (drumChange) {
            DoAction(kMonitorAdjustDrumLimits, false);
            std::lock_guard lock(m_worker.GetScannerLock());
            m_drumEdit->setText(QString::number(m_scanner->GetDrumPosition()));
            m_position->setCurrentIndex(0);
        }
    }
    m_lastHolderIndex = index;
    m_optical->setText(QString::number(static_cast<int>(m_scanner->GetResolutionSetting() + 0.5f)));
    EnablePositionItems();
    m_calcResult->clear();
    m_holder->setFocus();
}

void CNewMonitorWindow::OnCalc() {
    if (m_scanner == nullptr || m_samples.empty())
        return;
    std::uint32_t measured = 0;
    {
        // The worker writes the sample buffer inside its round.
        std::lock_guard round(m_worker.GetRoundSection());
        const double resolution = m_scanner->GetResolutionSetting() / std::max<std::int16_t>(m_step.load(), 1);
        measured = m_scanner->MeasureResolution(m_samples.data(), MonitorPixelCount(m_step.load()), resolution);
    }
    m_calcResult->setText(QString::number(static_cast<std::uint32_t>(measured * 2.54)));
}

bool CNewMonitorWindow::WaitForRound(std::uint32_t milliseconds) {
    for (std::uint32_t waited = 0; m_worker.GetFinishedRounds() == 0; waited += 5) {
        if (waited >= milliseconds || !m_worker.IsRunning())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool CNewMonitorWindow::WriteFocusSweep(const std::string& path) {
    if (!HasDevice())
        return false;
    // The sweep's wait for a round ends with the worker (or its time-out).
    WaitForRound(CMonitorWorker::kMonitorWorkerTimeOut);
    DoAction(kMonitorNoOperation, false);
    m_timer.stop();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        RemoveAction(kMonitorNoOperation, true);
        m_worker.Wake();
        m_timer.start(kFirstTickMs);
        return false;
    }
    {
        std::lock_guard round(m_worker.GetRoundSection());
        const bool motorCommand = IsMotorCommandModel();
        const std::int32_t focus = m_scanner->GetOpticPosition();
        const std::int32_t second = m_scanner->GetCCDPosition();
        const auto place = [&](std::int32_t offset) {
            if (motorCommand) {
                m_scanner->MoveMotor(4, second + offset, 3, 0);
                m_scanner->MoveMotor(2, focus + offset, 3, 0);
            } else {
                m_scanner->SetFocusPositions(second + offset, focus + offset);
            }
        };
        const CScanLineAnalyzer analyzer(m_samples.data(), MonitorPixelCount(m_step.load()), m_scanner);
        for (int i = 0; i < 100; ++i) {
            const std::int32_t offset = 10000 - 200 * i;
            {
                std::lock_guard lock(m_worker.GetScannerLock());
                place(offset);
                ReadScanLine();
            }
            std::fprintf(file, "%i\t", static_cast<int>(offset));
            for (int channel = 0; channel < 3; ++channel)
                for (int segment = 0; segment < m_gridCount; ++segment)
                    std::fprintf(file, "%i\t",
                                 static_cast<int>(analyzer.GetSharpness(m_gridCount, segment, channel)));
            std::fputs("\r\n", file);
        }
        std::lock_guard lock(m_worker.GetScannerLock());
        place(0);
    }
    std::fclose(file);
    RemoveAction(kMonitorNoOperation, true);
    m_worker.Wake();
    m_timer.start(kFirstTickMs);
    return true;
}

void CNewMonitorWindow::OnFocusSweep() {
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(
        QStringLiteral("Focus sweep"), false, QStringLiteral("txt"),
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
        QString::fromLatin1(kMonitorSweepFilter), this, 2, QString()));
    if (RunModalDialog(dialog.get()) != IDOK) {
        m_worker.Wake();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteFocusSweep(dialog->GetPathName().toStdString());
    QApplication::restoreOverrideCursor();
}

void CNewMonitorWindow::StopWorker() {
    m_worker.Stop(CMonitorWorker::kMonitorWorkerTimeOut);
}

void CNewMonitorWindow::OnOK() {
    RememberRect();
    m_closed = true;
    m_timer.stop();
    StopWorker();
    if (m_status == 0 && HasDevice())
        m_scanner->GoHome();
    done(QDialog::Accepted);
}

void CNewMonitorWindow::OnClose() {
    RememberRect();
    m_closed = true;
    m_timer.stop();
    StopWorker();
    if (m_scanner != nullptr) {
        if (m_status == 0 && HasDevice()) {
            m_scanner->GoHome();
            m_scanner->SetDrumStart(m_scanner->GetDrumStartEntry(m_scanner->GetFrameClass()) + m_scanner->GetDrumOffset());
        }
        m_boost = 0;
        if (HasDevice())
            m_scanner->SetShutter(0, 0);
    }
    done(QDialog::Rejected);
}

void CNewMonitorWindow::closeEvent(QCloseEvent* event) {
    if (!m_closed)
        OnClose();
    event->accept();
}

bool CNewMonitorWindow::IsOverviewChecked() {
    return m_over->isChecked();
}

bool CNewMonitorWindow::IsFixedScaleChecked() {
    return m_fixedScale->isChecked();
}

void CNewMonitorWindow::ShowShadingScale(std::int32_t scale) {
    m_scale->setText(QString::number(scale));
}

void CNewMonitorWindow::ShowSampleRange(int first, int last) {
    m_left->setText(QString::number(first));
    m_right->setText(QString::number(last));
}

void CNewMonitorWindow::ShowOverExposureIcon(bool shown) {
    m_warning->setVisible(shown);
}

void CNewMonitorWindow::OnItemValue(std::uint32_t code, int value, bool repaint) {
    int channel = -1;
    if (code == MonitorWindowCode("colr"))
        channel = 0;
    else if (code == MonitorWindowCode("colg"))
        channel = 1;
    else if (code == MonitorWindowCode("colb"))
        channel = 2;
    if (channel < 0)
        return;
    // The row keeps the other channels: read back, change one, hand back.
    CColorReading reading;
    m_colorReadout->GetValues(reading);
    reading.channels[static_cast<std::size_t>(channel)] = static_cast<float>(value);
    if (m_colorReadout->SetValues(reading, 1) && repaint)
        m_colorReadout->repaint();
}

void CNewMonitorWindow::SetColorReadout(int red, int green, int blue) {
    CColorReading reading;
    reading.channels = {static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 0.0f};
    // -1, -1, -1 blanks the row (negative channels show empty brackets).
    if (m_colorReadout->SetValues(reading, 1))
        m_colorReadout->repaint();
}

namespace {
QRect g_monitorWindowRect;
} // namespace

QRect CNewMonitorWindow::GetRememberedRect() {
    return g_monitorWindowRect;
}

void CNewMonitorWindow::ForgetRememberedRect() {
    g_monitorWindowRect = QRect();
}

void CNewMonitorWindow::RememberRect() {
    g_monitorWindowRect = geometry();
}

void CNewMonitorWindow::EnablePositionItems() {
    auto* items = qobject_cast<QStandardItemModel*>(m_position->model());
    if (items == nullptr || m_scanner == nullptr)
        return;
    const bool motorCommand = IsMotorCommandModel();
    for (int index : {2, 3, 4})
        if (QStandardItem* item = items->item(index))
            item->setEnabled(motorCommand);
    const bool frameIdUsable = motorCommand && m_scanner->GetModel() != 11 &&
                               !(m_scanner->GetOpticsKind() == 2 && m_scanner->GetFrameClass() == 5);
    if (QStandardItem* item = items->item(5))
        item->setEnabled(frameIdUsable);
}

void CNewMonitorWindow::SetReadoutText(const QString& text) {
    m_readoutText->setText(text);
}
