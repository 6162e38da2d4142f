#include "ui/service/FeederMountingWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/MessageBox.h"
#include "core/WaitCursor.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/HWInterface.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr std::int16_t kGuideSectionDeviceStuff = 7;
constexpr std::int32_t kGuideFeederOffset = 110000;
constexpr std::int32_t kGuideDrumOffset = 35000;
constexpr std::int32_t kGuideAlignPosition = 50000;
constexpr std::int32_t kGuideParkingSlot = 28;
constexpr std::int32_t kGuideLoadSlot = 6;
constexpr std::uint8_t kGuideSlideLine = 3;
constexpr std::uint8_t kGuideReleaseLine = 4;
constexpr std::uint8_t kGuideSlotFlags = 4;
constexpr int kNextText = 23;
constexpr int kFinishText = 24;
constexpr int kAlignTitle = 25;
constexpr std::size_t kGuideNameLength = 60;

std::uint32_t GuideCode(const char (&code)[5]) {
    return MakeControlCode(code[0], code[1], code[2], code[3]);
}

QPushButton* GuideButton(QWidget* parent, int id, const QString& text) {
    auto* button = new QPushButton(text, parent);
    SetDlgItemId(button, id);
    return button;
}

QLabel* GuideLabel(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    SetDlgItemId(label, id);
    label->setWordWrap(true);
    return label;
}

} // namespace

CFeederMountingWindow::CFeederMountingWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Feeder Mounting"));
    m_device = GuideLabel(this, kDeviceTextId);
    m_status = GuideLabel(this, kStatusTextId);
    m_instruction = GuideLabel(this, kInstructionId);
    m_align = GuideButton(this, kAlignId, QStringLiteral("Align"));
    m_cancel = GuideButton(this, IDCANCEL, QStringLiteral("Cancel"));
    m_next = GuideButton(this, IDOK, QStringLiteral("Next"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_device, 0, 0, 1, 3);
    layout->addWidget(m_status, 1, 0, 1, 3);
    layout->addWidget(m_instruction, 2, 0, 1, 3);
    layout->addWidget(m_align, 3, 0);
    layout->addWidget(m_cancel, 3, 1);
    layout->addWidget(m_next, 3, 2);
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_align, &QPushButton::clicked, this, [this] { OnAlign(); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnGuideTimer(); });
    SetOwner(this);
}

CFeederMountingWindow::~CFeederMountingWindow() {
    m_timer.stop();
}

void CFeederMountingWindow::Init(FeederDeviceManagerFn getDeviceManager, bool mounting,
                                 FeederDeviceStatusFn updateDeviceStatus) {
    m_step = 0;
    m_mounting = mounting;
    m_getDeviceManager = std::move(getDeviceManager);
    m_updateDeviceStatus = std::move(updateDeviceStatus);
    m_lineNoted = false;
    CDeviceManager* manager = m_getDeviceManager ? m_getDeviceManager() : nullptr;
    if (manager == nullptr || manager->GetCurrentDevice() == nullptr)
        return;
    CScannerSCSI* scanner = GetCurrentFeederScanner(manager);
    if (scanner == nullptr)
        return;
    m_scanner = scanner;
    m_connected = m_scanner->InquireDevice();
    const CDevice* device = manager->GetCurrentDevice();
    m_deviceName = device->GetName().substr(0, kGuideNameLength);
    m_modelText = device->GetModelName().substr(0, kGuideNameLength);
    m_startFeederType = m_scanner->GetFeederType();
    if (m_mounting || m_startFeederType == 0)
        return;
    // The feeder goes to its parking position before it is taken off.
    if (m_startFeederType == 2) {
        m_scanner->MoveFeederTo(kGuideParkingSlot, kGuideSlotFlags);
        m_scanner->HandlePendingEvents();
    } else {
        MoveMotorAndWait(m_scanner, kFeederMotorFeeder, 0, kFeederMoveHome);
    }
}

void CFeederMountingWindow::MapControlCodes() {
    MapCode(GuideCode("alig"), kAlignId);
    MapCode(GuideCode("devt"), kDeviceTextId);
    MapCode(GuideCode("stat"), kStatusTextId);
    MapCode(GuideCode("mess"), kInstructionId);
    MapCode(GuideCode("canc"), IDCANCEL);
    MapCode(GuideCode("ok  "), IDOK);
}

void CFeederMountingWindow::OnInitDialog() {
    MapControlCodes();
    UpdateTexts();
    m_timerAllowed = true;
    const QPixmap small = LoadResourceIcon(kSmallIconId);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
    m_timer.start(kGuideInterval);
}

int CFeederMountingWindow::DoModal() {
    setModal(true);
    OnInitDialog();
    const int result = exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    m_timer.stop();
    return result;
}

int CFeederMountingWindow::DetectedFeederType() {
    return m_connected && m_scanner != nullptr ? m_scanner->GetFeederType() : 0;
}

bool CFeederMountingWindow::IsFinishingStep() {
    if (!m_connected)
        return !m_mounting;
    const int detected = DetectedFeederType();
    if (!m_mounting)
        return detected == 0 || (m_startFeederType == 1 && m_step > 1) || (m_startFeederType == 2 && m_step > 2);
    return detected == 2 ? m_step == 3 : (m_step == 2 || m_step == 7);
}

QString CFeederMountingWindow::GetInstructionText() {
    const int detected = DetectedFeederType();
    int number = 0;
    int nameType = -1;
    if (m_mounting) {
        number = m_step == 7 ? 18 : 16 + m_step;
        if (m_step == 2 || m_step == 7)
            nameType = detected;
    } else if (m_startFeederType == 2) {
        number = 29 + m_step;
    } else {
        number = m_step == 0 ? 28 : m_step == 1 ? 31 : 32;
    }
    if (!m_mounting && ((m_startFeederType == 2 && m_step == 3) || (m_startFeederType != 2 && m_step == 2))) {
        if (detected != 0) {
            number = 18;
            nameType = detected;
        } else {
            nameType = m_startFeederType;
        }
    }
    QString text = GetScannerMessage(number);
    if (nameType >= 0)
        text = ReplaceHashPlaceholder(text, GetFeederName(nameType));
    return text;
}

void CFeederMountingWindow::UpdateTexts() {
    if (GetMessageFactory() == nullptr)
        return;
    QString device = QString::fromStdString(m_modelText) + QLatin1Char(' ') + QString::fromStdString(m_deviceName);
    if (m_connected && m_scanner != nullptr && m_scanner->HasCapability(kCapabilityFeeder) &&
        m_scanner->GetStatusFeederType() != 0)
        device += QLatin1Char(' ') + GetFeederName(m_scanner->GetFeederType());
    m_device->setText(device);
    m_status->setText(QString::fromStdU16String(LocalizeMessage(kGuideSectionDeviceStuff, m_connected ? 14 : 13, u"")));
    m_instruction->setText(GetInstructionText());
    const bool finishing = IsFinishingStep();
    m_next->setText(GetScannerMessage(finishing ? kFinishText : kNextText));
    m_next->setEnabled(m_connected || !m_mounting);
    m_cancel->setVisible(!finishing);
    m_cancel->setEnabled(!finishing);
    const bool align = m_mounting && DetectedFeederType() == 1 && m_step == 2;
    m_align->setVisible(align);
    m_align->setEnabled(align);
}

void CFeederMountingWindow::RecheckConnection() {
    m_connected = m_scanner->InquireDevice();
}

void CFeederMountingWindow::ReleaseSlideFeederLine() {
    if (!m_lineNoted)
        return;
    m_scanner->SetControlBit(0, kGuideReleaseLine);
    m_lineNoted = false;
}

void CFeederMountingWindow::PerformStep(CDeviceManager*) {
    const std::int32_t reference = m_scanner->GetDrumReference();
    const bool slide = m_startFeederType == 2;
    switch (m_step) {
    case 0:
        if (m_mounting) {
            MoveMotorAndWait(m_scanner, kFeederMotorTransport, 0, kFeederMoveHome);
        } else if (slide) {
            m_scanner->SetControlBit(0, kGuideSlideLine);
            m_lineNoted = true;
            MoveMotorAndWait(m_scanner, kFeederMotorTransport, reference - kGuideFeederOffset, kFeederMoveAbsolute);
            RecheckConnection();
            return;
        } else {
            MoveMotorAndWait(m_scanner, kFeederMotorTransport, reference - kGuideDrumOffset, kFeederMoveAbsolute);
        }
        m_scanner->OpenDrum();
        RecheckConnection();
        return;
    case 1:
        if (m_mounting)
            return;
        if (!slide) {
            Finish();
            return;
        }
        MoveMotorAndWait(m_scanner, kFeederMotorTransport, reference - kGuideDrumOffset, kFeederMoveAbsolute);
        ReleaseSlideFeederLine();
        m_scanner->OpenDrum();
        RecheckConnection();
        return;
    case 2:
        if (m_mounting && DetectedFeederType() == 2) {
            m_scanner->WaitWhileBusy();
            m_scanner->MoveFeederTo(kGuideLoadSlot, kGuideSlotFlags);
            m_scanner->SetControlBit(0, kGuideSlideLine);
            m_lineNoted = true;
            MoveMotorAndWait(m_scanner, kFeederMotorTransport, reference - kGuideFeederOffset, kFeederMoveAbsolute);
        } else {
            Finish();
        }
        return;
    case 3:
        if (m_mounting) {
            MoveMotorAndWait(m_scanner, kFeederMotorTransport, 0, kFeederMoveHome);
            ReleaseSlideFeederLine();
            MoveMotorAndWait(m_scanner, kFeederMotorFeeder, 0, kFeederMoveHome);
        }
        Finish();
        return;
    case 4:
        MoveMotorAndWait(m_scanner, kFeederMotorFeeder, kGuideAlignPosition, kFeederMoveAbsolute);
        MoveMotorAndWait(m_scanner, kFeederMotorTransport, reference - kGuideFeederOffset, kFeederMoveAbsolute);
        return;
    case 5:
        MoveMotorAndWait(m_scanner, kFeederMotorTransport, 0, kFeederMoveHome);
        m_scanner->OpenDrum();
        RecheckConnection();
        return;
    case 7:
        Finish();
        return;
    default:
        return;
    }
}

void CFeederMountingWindow::OnNext() {
    CDeviceManager* manager = m_getDeviceManager ? m_getDeviceManager() : nullptr;
    if (manager != nullptr && m_scanner != nullptr && m_scanner->GetInterface() != nullptr) {
        const CWaitCursorScope wait;
        PerformStep(manager);
    }
    if (m_finished)
        return;
    ++m_step;
    if (!m_mounting && m_step >= 2) {
        const bool done = m_scanner == nullptr || !m_connected || DetectedFeederType() == 0 ||
                          m_startFeederType == 1 || (m_startFeederType == 2 && m_step > 2);
        if (done && m_next->text().compare(GetScannerMessage(kFinishText), Qt::CaseInsensitive) == 0) {
            Finish();
            return;
        }
    }
    UpdateTexts();
}

void CFeederMountingWindow::Finish() {
    m_timer.stop();
    m_finished = true;
    CDeviceManager* manager = m_getDeviceManager ? m_getDeviceManager() : nullptr;
    CDevice* device = manager != nullptr ? manager->GetCurrentDevice() : nullptr;
    CHWInterface* hw = device != nullptr ? device->GetInterface() : nullptr;
    if (hw != nullptr && !hw->IsVirtual() && hw->IsConnected()) {
        if (CScannerSCSI* scanner = GetCurrentFeederScanner(manager))
            MoveMotorAndWait(scanner, kFeederMotorTransport, 0, kFeederMoveHome);
    }
    accept();
}

void CFeederMountingWindow::OnAlign() {
    m_step = 4;
    setWindowTitle(GetScannerMessage(kAlignTitle));
    UpdateTexts();
}

void CFeederMountingWindow::OnCancel() {
    m_timer.stop();
    reject();
}

void CFeederMountingWindow::OnGuideTimer() {
    if (!m_timerAllowed)
        return;
    m_timerAllowed = false;
    m_timer.stop();
    CDeviceManager* manager = m_getDeviceManager ? m_getDeviceManager() : nullptr;
    if (m_scanner != nullptr && manager != nullptr) {
        if (m_connected) {
            if (!m_scanner->InquireDevice()) {
                m_connected = false;
                UpdateTexts();
                if (m_updateDeviceStatus)
                    m_updateDeviceStatus();
            }
        } else {
            const CDevice* current = manager->GetCurrentDevice();
            if (m_scanner->InquireDevice() && current != nullptr && current->GetName() == m_deviceName) {
                m_connected = true;
                if (m_mounting && (m_step == 1 || m_step == 6))
                    ++m_step;
                else if (!m_mounting && ((m_step == 1 && m_startFeederType == 1) || (m_step == 2 && m_startFeederType == 2)))
                    ++m_step;
                UpdateTexts();
            }
        }
    }
    m_timerAllowed = true;
    if (!m_finished)
        m_timer.start(kGuideInterval);
}
