#include "ui/service/PreventiveMaintenanceWindow.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "core/DateTime.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "platform/Clock.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/MessageFactory.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/QtPlatform.h"

namespace {

constexpr std::int16_t kMaintenanceSectionConfirm = 4;
constexpr std::int16_t kMaintenanceSectionScanner = 19;
constexpr int kConfirmResetQuestion = 8;
constexpr int kConfirmPostponeQuestion = 20;
constexpr std::uint8_t kMaintenanceServiceBit = 4;
constexpr int kUsageWarningLimit = 91;
constexpr int kPostponeDays = 30;
constexpr std::int32_t kUnknownDaysLeft = 365;
// Time the icon stays before its first toggle, and between toggles.
constexpr std::uint32_t kFirstBlinkDelay = 30;
constexpr std::uint32_t kBlinkDelay = 20;

const QColor kUsageGreen(51, 178, 51);
const QColor kUsageAmber(255, 204, 51);
const QColor kUsageRed(204, 51, 51);
const QColor kUsageMarker(25, 51, 51);

bool IsMaintenanceServiceLevel() {
    return TestServiceAccessBit(kMaintenanceServiceBit);
}

// The days left of the service year with a postponement that counts (extension days count
// while days left and extension stay within 30 days).
std::int32_t DaysLeftWithExtension(std::int32_t daysLeft, std::uint16_t extension) {
    return daysLeft + extension <= kPostponeDays ? daysLeft + extension : daysLeft;
}

QLabel* MaintenanceLabel(QWidget* parent, int id, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    SetDlgItemId(label, id);
    label->setGeometry(geometry);
    return label;
}

QPushButton* MaintenanceButton(QWidget* parent, int id, const QString& text, const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    SetDlgItemId(button, id);
    button->setGeometry(geometry);
    return button;
}

class CMaintenanceWindowOpener : public IScannerServiceWindows {
public:
    void ShowPreventiveMaintenanceWindow(CScanner* scanner) override {
        auto* scsi = dynamic_cast<CScannerSCSI*>(scanner);
        if (scsi == nullptr)
            return;
        RunOnUiThread([scsi] { ::ShowPreventiveMaintenanceWindow(GetAppMainWindow(), scsi); });
    }
};

CMaintenanceWindowOpener g_maintenanceWindowOpener;

// Where the template puts the controls (the rows sit below the warning text).
const QRect kDeviceTextRect(10, 10, 320, 20);
const QRect kIconRect(10, 38, 32, 32);
const QRect kIndicatorRect(50, 38, 129, 28);
const QRect kWarningRect(50, 66, 280, 40);
constexpr int kRowTop = 108;
constexpr int kRowHeight = 22;
constexpr int kCaptionWidth = 150;
constexpr int kValueWidth = 120;
constexpr int kButtonsGap = 10;
constexpr int kWindowWidth = 340;

} // namespace

CServiceIndicator::CServiceIndicator(QWidget* parent) : QWidget(parent) {}

void CServiceIndicator::SetValue(int value) {
    const auto clamped = static_cast<short>(std::clamp(value, 0, kUnits));
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

void CServiceIndicator::DrawItem(QPainter& painter, const QRect& item, int value) {
    const QRectF inner(item.left() + 2, item.top() + 4, item.width() - 4, item.height() - 8);
    const float unit = static_cast<float>(inner.width()) / 125.0f;
    const double amberAt = inner.left() + unit * 91.7f;
    const double redAt = inner.left() + unit * 100.0f;
    painter.fillRect(QRectF(inner.left(), inner.top(), amberAt - inner.left(), inner.height()), kUsageGreen);
    painter.fillRect(QRectF(amberAt, inner.top(), redAt - amberAt, inner.height()), kUsageAmber);
    painter.fillRect(QRectF(redAt, inner.top(), inner.right() - redAt, inner.height()), kUsageRed);
    painter.setPen(QPen(kUsageMarker, 2, Qt::SolidLine, Qt::FlatCap));
    const double x = inner.left() + unit * static_cast<float>(value);
    painter.drawLine(QPointF(x, inner.top() - 4), QPointF(x, inner.bottom() + 4));
}

void CServiceIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItem(painter, rect(), m_value);
}

CPreventiveMaintenanceWindow::CPreventiveMaintenanceWindow(CScannerSCSI* scanner, QWidget* parent,
                                                           CMillisecondClock* clock)
    : QDialog(parent), m_scanner(scanner), m_clock(clock != nullptr ? clock : GetSystemMillisecondClock()) {
    setWindowTitle(QStringLiteral("Preventive Maintenance"));
    MaintenanceLabel(this, kDeviceTextId, QString(), kDeviceTextRect);
    m_icon = MaintenanceLabel(this, kWarningIconId, QString(), kIconRect);
    m_icon->setAlignment(Qt::AlignCenter);
    m_indicator = new CServiceIndicator(this);
    SetDlgItemId(m_indicator, kIndicatorId);
    m_indicator->setGeometry(kIndicatorRect);
    m_warning = MaintenanceLabel(this, kWarningTextId, QString(), kWarningRect);
    m_warning->setWordWrap(true);
    m_warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const struct {
        int caption;
        const char* text;
        int value;
    } rows[] = {{kDateCaptionId, "Last service:", kDateId},
                {kFirstCountCaptionId, "Scans since service:", kFirstCountId},
                {kSecondCountCaptionId, "Frames since service:", kSecondCountId}};
    int top = kRowTop;
    for (const auto& row : rows) {
        MaintenanceLabel(this, row.caption, QString::fromLatin1(row.text), QRect(10, top, kCaptionWidth, 20));
        MaintenanceLabel(this, row.value, QString(), QRect(10 + kCaptionWidth + 2, top, kValueWidth, 20));
        top += kRowHeight;
    }
    const int buttonTop = top + kButtonsGap;
    m_reset = MaintenanceButton(this, kResetId, QStringLiteral("Reset"), QRect(10, buttonTop, 100, 26));
    m_postpone = MaintenanceButton(this, kPostponeId, QStringLiteral("Postpone"), QRect(120, buttonTop, 100, 26));
    m_ok = MaintenanceButton(this, IDOK, QStringLiteral("OK"), QRect(230, buttonTop, 100, 26));
    m_ok->setDefault(true);
    setFixedSize(kWindowWidth, buttonTop + 26 + kButtonsGap);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(m_postpone, &QPushButton::clicked, this, [this] { OnPostpone(); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnBlinkTimer(); });
    SetOwner(this);
}

CPreventiveMaintenanceWindow::~CPreventiveMaintenanceWindow() {
    m_timer.stop();
}

void CPreventiveMaintenanceWindow::MapControlCodes() {
    MapCode(MakeControlCode('d', 'e', 'v', 't'), kDeviceTextId);
    MapCode(MakeControlCode('w', 'i', 'c', 'o'), kWarningIconId);
    MapCode(MakeControlCode('i', 'n', 'd', 'k'), kIndicatorId);
    MapCode(MakeControlCode('w', 'a', 'r', 'n'), kWarningTextId);
    MapCode(MakeControlCode('s', 'd', 'a', 't'), kDateId);
    MapCode(MakeControlCode('n', 's', 's', 'c'), kFirstCountId);
    MapCode(MakeControlCode('n', 'f', 's', 'c'), kSecondCountId);
    MapCode(MakeControlCode('o', 'k', ' ', ' '), IDOK);
    MapCode(MakeControlCode('r', 's', 'e', 't'), kResetId);
    MapCode(MakeControlCode('p', 'o', 's', 't'), kPostponeId);
}

void CPreventiveMaintenanceWindow::OnInitDialog() {
    FillMap();
    const QPixmap icon = LoadResourceIcon(kWarningIconImage);
    if (!icon.isNull())
        m_icon->setPixmap(icon);
    const QPixmap small = LoadResourceIcon(kSmallIconId);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
    Refresh();
}

int CPreventiveMaintenanceWindow::DoModal() {
    setModal(true);
    OnInitDialog();
    const int result = exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    m_timer.stop();
    return result;
}

void CPreventiveMaintenanceWindow::Refresh() {
    m_timer.stop();
    if (m_scanner == nullptr || m_scanner->GetInterface() == nullptr)
        return;
    const bool service = IsMaintenanceServiceLevel();
    HideItem(MakeControlCode('r', 's', 'e', 't'), this, !service);

    const std::string identity = m_scanner->GetConfPage().GetText(EConfText::eScannerSerial);
    SetItemTextUtf8(MakeControlCode('d', 'e', 'v', 't'), this,
                    m_scanner->GetScannerModelName(m_scanner->GetModel()) + " " + identity);

    std::int32_t usage = 0;
    std::int32_t daysLeft = kUnknownDaysLeft;
    const bool due = m_scanner->IsMaintenanceDue(usage, daysLeft);

    std::int64_t second = 0;
    std::int64_t first = 0;
    if (const auto record = m_scanner->GetServiceUsage(second, first)) {
        SetItemText(MakeControlCode('n', 's', 's', 'c'), this, QString::number(first));
        SetItemText(MakeControlCode('n', 'f', 's', 'c'), this, QString::number(second));
        SetItemText(MakeControlCode('s', 'd', 'a', 't'), this,
                    QString::asprintf("%04i:%02i:%02i", record->year, record->month, record->day));
        // A postponement moves the end of the service year.
        if (daysLeft != kUnknownDaysLeft)
            daysLeft = DaysLeftWithExtension(daysLeft, record->grace);
    }
    const bool warn = due || daysLeft < 1;
    LayoutForWarning(warn);

    const bool overdue = usage > 100 || daysLeft <= 0;
    m_blinking = overdue;
    ShowItem(MakeControlCode('w', 'i', 'c', 'o'), this, overdue);
    if (warn) {
        const int item = usage > kUsageWarningLimit ? (overdue ? 34 : 33) : 35;
        SetItemText(MakeControlCode('w', 'a', 'r', 'n'), this,
                    QString::fromStdU16String(LocalizeMessage(kMaintenanceSectionScanner, item, u"")));
        if (overdue)
            m_nextBlink = m_clock->Now() + kFirstBlinkDelay;
    }
    HideItem(MakeControlCode('p', 'o', 's', 't'), this, !(due && usage <= kUsageWarningLimit && !service));
    m_indicator->SetValue(std::clamp(usage, 0, CServiceIndicator::kUnits));
    m_timer.start(m_timerInterval);
}

void CPreventiveMaintenanceWindow::LayoutForWarning(bool warn) {
    ShowItem(MakeControlCode('w', 'a', 'r', 'n'), this, warn);
    ShowItem(MakeControlCode('w', 'i', 'c', 'o'), this, warn);
    const QWidget* above = warn ? static_cast<QWidget*>(m_warning) : m_indicator;
    const int firstRow = above->geometry().bottom() + 1 + 2;
    QWidget* row1 = ::GetDlgItem(this, kDateCaptionId);
    const int difference = firstRow - row1->geometry().top();
    if (difference == 0)
        return;
    const std::pair<int, int> rows[] = {
        {kDateCaptionId, kDateId}, {kFirstCountCaptionId, kFirstCountId}, {kSecondCountCaptionId, kSecondCountId}};
    for (const auto& [captionId, valueId] : rows) {
        QWidget* caption = ::GetDlgItem(this, captionId);
        caption->move(caption->x(), caption->y() + difference);
        QWidget* value = ::GetDlgItem(this, valueId);
        value->move(caption->geometry().right() + 1 + 2, caption->y());
    }
    for (QWidget* button : {static_cast<QWidget*>(m_reset), static_cast<QWidget*>(m_postpone), static_cast<QWidget*>(m_ok)})
        button->move(button->x(), button->y() + difference);
    setFixedSize(width(), height() + difference);
}

void CPreventiveMaintenanceWindow::OnBlinkTimer() {
    m_timer.stop();
    const std::uint32_t now = m_clock->Now();
    if (m_blinking && static_cast<std::int32_t>(now - m_nextBlink) > 0) {
        m_icon->setVisible(m_iconShown);
        m_icon->update();
        m_nextBlink = now + kBlinkDelay;
        m_iconShown = !m_iconShown;
    }
    m_timer.start(m_timerInterval);
}

void CPreventiveMaintenanceWindow::OnReset() {
    if (!IsMaintenanceServiceLevel() || GetMessageFactory() == nullptr)
        return;
    if (!AskMessageQuestion(kMaintenanceSectionConfirm, kConfirmResetQuestion))
        return;
    if (m_scanner == nullptr || m_scanner->GetInterface() == nullptr)
        return;
    m_scanner->ResetServiceValues();
    Refresh();
}

void CPreventiveMaintenanceWindow::OnPostpone() {
    if (IsMaintenanceServiceLevel() || !AskMessageQuestion(kMaintenanceSectionConfirm, kConfirmPostponeQuestion))
        return;
    if (m_scanner == nullptr || m_scanner->GetInterface() == nullptr)
        return;
    const auto record = m_scanner->ReadServiceRecord();
    if (!record)
        return;
    std::int32_t daysLeft = 0;
    if (m_scanner->CheckServiceDate(record->bytes.data(), daysLeft, nullptr)) {
        const CDateTime date(static_cast<std::int16_t>(record->year), record->month, record->day, 0, 0, 0);
        m_scanner->WriteServiceRecord(record->counters, date, static_cast<std::uint16_t>(kPostponeDays - daysLeft));
    }
    Refresh();
}

void ShowPreventiveMaintenanceWindow(QWidget* parent, CScannerSCSI* scanner) {
    if (scanner == nullptr || scanner->GetInterface() == nullptr)
        return;
    CPreventiveMaintenanceWindow window(scanner, parent);
    RunModalDialog(&window);
}

void InstallScannerServiceWindows() {
    SetScannerServiceWindows(&g_maintenanceWindowOpener);
}

void UninstallScannerServiceWindows() {
    SetScannerServiceWindows(nullptr);
}
