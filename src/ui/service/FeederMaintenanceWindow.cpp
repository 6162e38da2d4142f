#include "ui/service/FeederMaintenanceWindow.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/service/FeederMountingWindow.h"

namespace {

// Set while the tray handler runs, and while a window initialises.
bool g_trayHandlerRunning = false;
bool g_feederWindowInitialising = false;

constexpr std::uint8_t kFeederServiceBit = 4;
constexpr std::int32_t kServicePositionOffset = 110000;
constexpr std::uint8_t kSlideFeederLine = 3;
constexpr std::uint8_t kSlideFeederReleaseLine = 4;
constexpr const char* kPositionFallbacks[] = {"Transport home", "Home scan mode", "Transport to service position"};

QString FeederText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

std::uint32_t FeederCode(const char (&code)[5]) {
    return MakeControlCode(code[0], code[1], code[2], code[3]);
}

} // namespace

CFeederMaintenanceWindow::CFeederMaintenanceWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Feeder Maintenance"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    SetDlgItemId(m_ok, IDOK);
    m_mount = new QPushButton(this);
    SetDlgItemId(m_mount, kMountId);
    m_tray = new QLineEdit(QStringLiteral("0"), this);
    SetDlgItemId(m_tray, kTrayId);
    m_spin = new CNotifySpinButtonCtrl(this);
    SetDlgItemId(m_spin, kTraySpinId);
    m_scannerText = new QLabel(this);
    SetDlgItemId(m_scannerText, kScannerTextId);
    m_positionBox = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_positionBox, kPositionBoxId);
    m_slotBox = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_slotBox, kSlotBoxId);
    m_motorPosition = new QLineEdit(this);
    m_motorPosition->setReadOnly(true);
    SetDlgItemId(m_motorPosition, kMotorPositionId);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_scannerText, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Position:"), this), 1, 0);
    layout->addWidget(m_positionBox, 1, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Slot:"), this), 2, 0);
    layout->addWidget(m_slotBox, 2, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Tray:"), this), 3, 0);
    layout->addWidget(m_tray, 3, 1);
    layout->addWidget(m_spin, 3, 2);
    layout->addWidget(m_motorPosition, 4, 1);
    layout->addWidget(m_mount, 5, 0);
    layout->addWidget(m_ok, 5, 2);

    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_mount, &QPushButton::clicked, this, [this] { OnMount(); });
    connect(m_tray, &QLineEdit::editingFinished, this, [this] { OnTrayKillFocus(); });
    connect(m_positionBox, &QComboBox::activated, this, [this] { OnPositionSelChange(); });
    connect(m_slotBox, &QComboBox::activated, this, [this] { OnSlotSelChange(); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnRefreshTimer(); });
    SetOwner(this);
}

CFeederMaintenanceWindow::~CFeederMaintenanceWindow() {
    m_timer.stop();
}

void CFeederMaintenanceWindow::Init(FeederDeviceManagerFn getDeviceManager, FeederDeviceStatusFn updateDeviceStatus) {
    m_lineNoted = false;
    m_getDeviceManager = std::move(getDeviceManager);
    m_updateDeviceStatus = std::move(updateDeviceStatus);
    if (m_scanner == nullptr && m_getDeviceManager)
        m_scanner = GetCurrentFeederScanner(m_getDeviceManager());
    if (m_scanner == nullptr)
        return;
    m_answering = m_scanner->InquireDevice();
    m_feederType = m_answering && m_scanner->HasCapability(kCapabilityFeeder) ? m_scanner->GetFeederType() : 0;
    ReadFeederState();
}

void CFeederMaintenanceWindow::ReadFeederState() {
    if (m_feederType != 0) {
        m_feederSlot = m_scanner->GetMotorPosition(kFeederMotorFeeder, 1);
        m_feederPosition = m_scanner->GetMotorPosition(kFeederMotorFeeder, 0);
    } else {
        m_feederSlot = 0;
        m_feederPosition = 0;
    }
}

void CFeederMaintenanceWindow::MapControlCodes() {
    MapCode(FeederCode("ok  "), IDOK);
    MapCode(FeederCode("moun"), kMountId);
    MapCode(FeederCode("tray"), kTrayId);
    MapCode(FeederCode("utra"), kTraySpinId);
    MapCode(FeederCode("scid"), kScannerTextId);
    MapCode(FeederCode("posi"), kPositionBoxId);
    MapCode(FeederCode("slot"), kSlotBoxId);
    MapCode(FeederCode("mapo"), kMotorPositionId);
}

void CFeederMaintenanceWindow::OnInitDialog() {
    g_feederWindowInitialising = true;
    MapControlCodes();
    m_spin->SetRange32(-kTrayLimit, kTrayLimit);
    // The position box keeps its three service positions: the handlers select position 1
    // after every slot change and refresh.
    m_positionBox->ResetContent();
    for (int i = 0; i < 3; ++i)
        m_positionBox->AddItem(FeederText(kPositionFallbacks[i], kFirstPositionText + i));
    m_positionBox->RebuildMenu(kFirstPositionText);
    m_slotBox->ResetContent();
    m_lastPosition = m_positionBox->currentIndex();
    m_lastSlot = m_slotBox->currentIndex();
    // The feeder motor's position is for the service mode only.
    m_motorPosition->setVisible(TestServiceAccessBit(kFeederServiceBit));
    Refresh();
    g_feederWindowInitialising = false;
    const QPixmap small = LoadResourceIcon(kSmallIconId);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
    m_timer.start(kRefreshInterval);
}

int CFeederMaintenanceWindow::DoModal() {
    setModal(true);
    OnInitDialog();
    const int result = exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    m_timer.stop();
    return result;
}

void CFeederMaintenanceWindow::ShowMotorPosition() {
    const bool service = TestServiceAccessBit(kFeederServiceBit);
    m_motorPosition->setVisible(service);
    if (service)
        m_motorPosition->setText(QString::number(m_feederPosition));
}

void CFeederMaintenanceWindow::Refresh() {
    if (m_scanner != nullptr) {
        if (m_scanner->HasCapability(kCapabilityFeeder) && m_scanner->GetFeederType() != 0) {
            m_feederSlot = m_scanner->GetMotorPosition(kFeederMotorFeeder, 1);
            m_feederPosition = m_scanner->GetMotorPosition(kFeederMotorFeeder, 0);
            ShowMotorPosition();
        } else {
            m_feederSlot = 0;
            m_feederPosition = 0;
        }
        if (m_answering)
            m_scanner->SetScanMode(CScannerSCSI::kModeHome, 0, true);
    }
    m_positionBox->setCurrentIndex(1);
    m_lastPosition = 1;
    UpdateScannerLabel();
    UpdateControls();
}

void CFeederMaintenanceWindow::UpdateScannerLabel() {
    if (m_scanner == nullptr)
        return;
    std::string text = m_scanner->GetScannerModelName(m_scanner->GetModel()) + " " +
                       m_scanner->GetConfPage().GetText(EConfText::eScannerSerial);
    QString label = QString::fromStdString(text);
    if (m_feederType != 0)
        label += QLatin1Char(' ') + GetFeederName(m_feederType);
    m_scannerText->setText(label);
}

void CFeederMaintenanceWindow::SelectSlotItem() {
    const int item = m_feederSlot > 0 ? m_feederSlot + 2 : 0;
    if (item < m_slotBox->count())
        m_slotBox->setCurrentIndex(item);
    m_lastSlot = m_slotBox->currentIndex();
}

void CFeederMaintenanceWindow::UpdateControls() {
    if (m_scanner == nullptr || GetMessageFactory() == nullptr)
        return;
    const bool feeder = m_feederType != 0;
    if (m_answering) {
        if (feeder) {
            m_slotBox->ResetContent();
            m_slotBox->AddItem(FeederText("Home", kHomeText));
            m_slotBox->AddItem(FeederText("Unload", kUnloadText));
            m_slotBox->AddItem(kComboSeparatorMarker);
            const int slotCount = m_feederType == 1 ? 10 : 50;
            for (int slot = 1; slot <= slotCount; ++slot)
                m_slotBox->AddItem(QString::asprintf("%i", slot));
            SelectSlotItem();
        }
        for (std::uint32_t code : {FeederCode("posi"), FeederCode("slot"), FeederCode("tray"), FeederCode("utra")})
            EnableItem(code, this, feeder);
        EnableItem(FeederCode("moun"), this, true);
        m_mount->setText(GetScannerMessage(feeder ? 27 : 26));
        return;
    }
    ClearOffsetAndPosition();
    for (std::uint32_t code :
         {FeederCode("moun"), FeederCode("posi"), FeederCode("slot"), FeederCode("tray"), FeederCode("utra")})
        EnableItem(code, this, false);
}

void CFeederMaintenanceWindow::ClearOffsetAndPosition() {
    m_appliedOffset = 0;
    m_trayValue = 0;
    m_feederPosition = 0;
}

bool CFeederMaintenanceWindow::StillAnswers() {
    m_answering = m_scanner != nullptr && m_scanner->InquireDevice();
    return m_answering;
}

void CFeederMaintenanceWindow::ApplyPosition(int index) {
    if (m_scanner == nullptr)
        return;
    switch (index) {
    case 0:
        m_scanner->MoveMotor(kFeederMotorTransport, 0, kFeederMoveHome, 0);
        break;
    case 1:
        m_scanner->SetScanMode(CScannerSCSI::kModeHome, 0, true);
        break;
    case 2:
        if (m_feederType == 2) {
            m_scanner->SetControlBit(0, kSlideFeederLine);
            m_lineNoted = true;
        }
        m_scanner->MoveMotor(kFeederMotorTransport, m_scanner->GetDrumReference() - kServicePositionOffset,
                             kFeederMoveAbsolute, 0);
        break;
    default:
        break;
    }
    m_scanner->WaitWhileBusy();
    if (m_lineNoted && index != 2) {
        m_scanner->SetControlBit(0, kSlideFeederReleaseLine);
        m_lineNoted = false;
    }
    m_scanner->HandlePendingEvents();
}

void CFeederMaintenanceWindow::MoveTrayBack() {
    if (m_appliedOffset == 0)
        return;
    const std::int32_t position = m_scanner->GetMotorPosition(kFeederMotorFeeder, 0);
    MoveMotorAndWait(m_scanner, kFeederMotorFeeder, position - m_appliedOffset, kFeederMoveAbsolute);
    m_appliedOffset = 0;
    m_trayValue = 0;
    m_tray->setText(QStringLiteral("0"));
    m_lastTrayRead = 0;
}

void CFeederMaintenanceWindow::ApplySlot(int index) {
    if (m_scanner == nullptr)
        return;
    MoveTrayBack();
    m_positionBox->setCurrentIndex(1);
    m_lastPosition = 1;
    ApplyPosition(1);
    if (index == 0)
        m_scanner->MoveMotor(kFeederMotorFeeder, 0, kFeederMoveHome, 0);
    else if (index == 1)
        m_scanner->MoveMotor(kFeederMotorFeeder, 0, kFeederMoveSlot, 0);
    else
        m_scanner->MoveFeederTo(index - 2, IsKeyHeld(eHeldKeyShift) ? 4 : 0);
    m_scanner->WaitWhileBusy();
    m_scanner->HandlePendingEvents();
    m_feederSlot = m_scanner->GetMotorPosition(kFeederMotorFeeder, 1);
    m_feederPosition = m_scanner->GetMotorPosition(kFeederMotorFeeder, 0);
    if (TestServiceAccessBit(kFeederServiceBit))
        m_motorPosition->setText(QString::number(m_feederPosition));
    SelectSlotItem();
}

void CFeederMaintenanceWindow::ApplyTrayOffset() {
    const std::int32_t offset = m_trayValue * kStepsPerTrayUnit;
    if (offset == m_appliedOffset || m_scanner == nullptr)
        return;
    const std::int32_t position = m_scanner->GetMotorPosition(kFeederMotorFeeder, 0);
    m_scanner->MoveMotor(kFeederMotorFeeder, std::max(0, position + offset - m_appliedOffset), kFeederMoveAbsolute, 0);
    m_appliedOffset = offset;
    m_scanner->WaitWhileBusy();
    m_scanner->HandlePendingEvents();
}

void CFeederMaintenanceWindow::RunTrayHandler() {
    if (g_trayHandlerRunning || g_feederWindowInitialising)
        return;
    g_trayHandlerRunning = true;
    if (StillAnswers()) {
        const int value = ::GetItemInt(this, kTrayId);
        if (value != m_lastTrayRead) {
            if (CheckIntRange(value, -kTrayLimit, kTrayLimit)) {
                m_trayValue = value;
                ApplyTrayOffset();
            } else {
                ::SetItemInt(this, kTrayId, m_trayValue);
            }
        }
    } else {
        ClearOffsetAndPosition();
        UpdateControls();
    }
    m_lastTrayRead = ::GetItemInt(this, kTrayId);
    g_trayHandlerRunning = false;
}

void CFeederMaintenanceWindow::OnTrayKillFocus() {
    RunTrayHandler();
}

bool CFeederMaintenanceWindow::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType() &&
        static_cast<CWindowMessageEvent*>(event)->m_message == CNotifySpinButtonCtrl::kClickedMessage) {
        // The spin control is the tray field's buddy: its position becomes the field's value.
        m_tray->setText(QString::number(m_spin->GetPos32()));
        RunTrayHandler();
        return true;
    }
    return QDialog::event(event);
}

void CFeederMaintenanceWindow::OnPositionSelChange() {
    const int selection = m_positionBox->currentIndex();
    if (StillAnswers() && m_positionBox->IsSelectableIndex(selection)) {
        ApplyPosition(selection);
        m_lastPosition = selection;
        return;
    }
    m_positionBox->setCurrentIndex(m_lastPosition);
    if (!m_answering) {
        ClearOffsetAndPosition();
        UpdateControls();
    }
}

void CFeederMaintenanceWindow::OnSlotSelChange() {
    const int selection = m_slotBox->currentIndex();
    if (StillAnswers() && m_slotBox->IsSelectableIndex(selection)) {
        ApplySlot(selection);
        return;
    }
    m_slotBox->setCurrentIndex(m_lastSlot);
    if (!m_answering) {
        ClearOffsetAndPosition();
        UpdateControls();
    }
}

void CFeederMaintenanceWindow::OnRefreshTimer() {
    m_timer.stop();
    if (m_tray->hasFocus() && m_scanner != nullptr) {
        if (m_answering) {
            m_answering = m_scanner->InquireDevice();
            if (m_answering && ::GetItemInt(this, kTrayId) != m_lastTrayRead)
                RunTrayHandler();
            else if (!m_answering)
                UpdateControls();
        } else if (m_scanner->InquireDevice()) {
            Init(m_getDeviceManager, m_updateDeviceStatus);
        }
    }
    m_timer.start(kRefreshInterval);
}

void CFeederMaintenanceWindow::OnMount() {
    if (!(m_answering && m_getDeviceManager && StillAnswers())) {
        ClearOffsetAndPosition();
        UpdateControls();
        return;
    }
    if (m_getDeviceManager() == nullptr)
        return;
    m_scanner->SetFeederServiceMark(true);
    {
        CFeederMountingWindow guide(this);
        guide.Init(m_getDeviceManager, m_feederType == 0, m_updateDeviceStatus);
        RunModalDialog(&guide);
    }
    Init(m_getDeviceManager, m_updateDeviceStatus);
    m_scanner->SetFeederServiceMark(false);
    Refresh();
}

void CFeederMaintenanceWindow::CloseWindow() {
    // The closing routine: the tray goes back by its applied offset and the transport to the
    // home scan mode, so that the window never leaves the feeder shifted.
    if (m_scanner != nullptr && m_answering) {
        MoveTrayBack();
        m_positionBox->setCurrentIndex(1);
        m_lastPosition = 1;
        ApplyPosition(1);
    }
    accept();
}

void CFeederMaintenanceWindow::OnOK() {
    m_timer.stop();
    if (!CheckIntRange(::GetItemInt(this, kTrayId), -kTrayLimit, kTrayLimit)) {
        m_tray->setText(QString::number(m_trayValue));
        m_timer.start(kRefreshInterval);
        return;
    }
    CloseWindow();
}

int RunFeederMaintenanceWindow(QWidget* parent, FeederDeviceManagerFn getDeviceManager,
                               FeederDeviceStatusFn updateDeviceStatus) {
    CFeederMaintenanceWindow window(parent);
    window.Init(std::move(getDeviceManager), std::move(updateDeviceStatus));
    return RunModalDialog(&window);
}

int RunPreviewFeederMaintenance() {
    IAppLink* app = GetAppLink();
    if (app == nullptr || app->GetPreviewWindow() == nullptr)
        return IDCANCEL;
    // The preview window is looked up at each call: the window may outlive it while the
    // application closes.
    auto preview = [] {
        IAppLink* current = GetAppLink();
        return current != nullptr ? current->GetPreviewWindow() : nullptr;
    };
    return RunFeederMaintenanceWindow(
        app->GetMainWnd(),
        [preview]() -> CDeviceManager* {
            IPreviewWindowLink* window = preview();
            return window != nullptr && !IsAppClosing() ? window->GetDeviceManager() : nullptr;
        },
        [preview] {
            if (IPreviewWindowLink* window = preview())
                window->UpdateDeviceStatus(true);
        });
}
