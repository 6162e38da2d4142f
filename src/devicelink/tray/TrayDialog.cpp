#include "devicelink/tray/TrayDialog.h"

#include <cstdio>
#include <mutex>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "devicelink/DeviceLinkExports.h"
#include "devicelink/LinkResult.h"
#include "platform/Clock.h"

namespace {

constexpr std::uint32_t kIdleServiceMs = 30000;
constexpr std::uint32_t kStopWaitMs = 1000;
constexpr int kCloseRequestMessage = 0x0010; // the window's close message

// A window message posted to the dialog: its number and its wParam.
class CPostedMessage : public QEvent {
public:
    static QEvent::Type EventType() {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    CPostedMessage(int message, std::int32_t wParam) : QEvent(EventType()), m_message(message), m_wParam(wParam) {}
    int m_message;
    std::int32_t m_wParam;
};

} // namespace

// Where the service thread posts: cleared when the dialog goes, so that a thread that outlives
// it posts nowhere.
struct CTorDeviceLinkMFCDlg::SMailbox {
    std::mutex lock;
    QObject* target = nullptr;

    void Post(int message, std::int32_t wParam) {
        std::lock_guard<std::mutex> hold(lock);
        if (target != nullptr)
            QCoreApplication::postEvent(target, new CPostedMessage(message, wParam));
    }
};

namespace {

std::uint32_t ServiceThreadProc(void* param) {
    auto* mailbox = static_cast<CTorDeviceLinkMFCDlg::SMailbox*>(param);
    std::int32_t result = 0;
    if (void* server = InitServer()) {
        for (;;) {
            result = Service(server, kIdleServiceMs);
            if (result == kSyncTimeout)
                result = 0;
            mailbox->Post(CTorDeviceLinkMFCDlg::kServiceResultMessage, result);
            if (EndsServiceLoop(result))
                break;
        }
        CloseServer(server);
    }
    mailbox->Post(kCloseRequestMessage, 0);
    return static_cast<std::uint32_t>(result);
}

} // namespace

CTorDeviceLinkMFCDlg::CTorDeviceLinkMFCDlg(QWidget* parent) : QDialog(parent), m_mailbox(std::make_shared<SMailbox>()) {
    m_mailbox->target = this;
    setWindowTitle(QStringLiteral("Torvenmark Device Link"));
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    setWindowIcon(icon);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    m_indicator = new QLabel(QStringLiteral("..."), this);
    m_log = new QListWidget(this);
    layout->addWidget(m_indicator);
    layout->addWidget(m_log);
    resize(490, 216);

    m_trayMenu = new QMenu(QStringLiteral("Tray"), this);
    QAction* show = m_trayMenu->addAction(QStringLiteral("Show"));
    QAction* exit = m_trayMenu->addAction(QStringLiteral("Exit"));
    m_trayMenu->setDefaultAction(show);
    connect(show, &QAction::triggered, this, [this] { ShowFromTray(); });
    connect(exit, &QAction::triggered, this, [this] { close(); });
    // The icon is made once and kept: each minimise puts it back into the notification area.
    m_trayIcon = new QSystemTrayIcon(icon, this);
    m_trayIcon->setToolTip(QStringLiteral("Torvenmark device link"));
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            ShowFromTray();
    });
}

CTorDeviceLinkMFCDlg::~CTorDeviceLinkMFCDlg() {
    {
        std::lock_guard<std::mutex> hold(m_mailbox->lock);
        m_mailbox->target = nullptr;
    }
    if (m_threadHandle != nullptr)
        CloseThreadHandle(m_threadHandle);
}

void CTorDeviceLinkMFCDlg::OnInitDialog() {
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    // The posted minimise settles the dialog in the notification area.
    QMetaObject::invokeMethod(
        this, [this] { setWindowState(windowState() | Qt::WindowMinimized); }, Qt::QueuedConnection);
    StartService();
}

bool CTorDeviceLinkMFCDlg::HasNotificationArea() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CTorDeviceLinkMFCDlg::TrayIconShown() const {
    return m_trayIcon->isVisible();
}

void CTorDeviceLinkMFCDlg::MinimiseToTray() {
    if (!isMinimized() || !isVisible())
        return;
    m_trayIcon->show();
    // Where the desktop has no notification area the window stays minimised, so that it can
    // still be reached.
    if (HasNotificationArea())
        hide();
}

void CTorDeviceLinkMFCDlg::StartService() {
    if (IsServerRuning()) {
        ShowError(QString(), QStringLiteral("Torvenmark Device Link already running"));
        return;
    }
    int error = 0;
    // The mailbox lives as long as the thread holds it: the thread gets its own reference.
    auto* mailbox = new std::shared_ptr<SMailbox>(m_mailbox);
    m_thread = CWorkerThread::Begin(
        "TorDeviceLink service",
        [](void* param) -> std::uint32_t {
            std::unique_ptr<std::shared_ptr<SMailbox>> own(static_cast<std::shared_ptr<SMailbox>*>(param));
            return ServiceThreadProc(own->get());
        },
        mailbox, 0, 0, &error);
    if (!m_thread) {
        delete mailbox;
        OnServiceResult(HResultFromWin32(error != 0 ? error : 11));
        return;
    }
    m_threadHandle = DuplicateThreadHandle(m_thread->GetHandle());
}

void CTorDeviceLinkMFCDlg::OnServiceResult(std::int32_t result) {
    if (LinkSucceeded(result)) {
        m_position = (m_position + 1) % 8;
        m_indicator->setText(QString::fromStdString(ServiceIndicatorText(m_position)));
        return;
    }
    // Lines keep their order of arrival.
    m_log->addItem(QString::fromStdString(FormatServiceFailureLine(result, GetTickCount())));
}

QString CTorDeviceLinkMFCDlg::IndicatorText() const {
    return m_indicator->text();
}

QStringList CTorDeviceLinkMFCDlg::LogLines() const {
    QStringList lines;
    for (int row = 0; row < m_log->count(); ++row)
        lines << m_log->item(row)->text();
    return lines;
}

bool CTorDeviceLinkMFCDlg::event(QEvent* event) {
    if (event->type() == CPostedMessage::EventType()) {
        const auto* message = static_cast<CPostedMessage*>(event);
        if (message->m_message == kServiceResultMessage)
            OnServiceResult(message->m_wParam);
        else if (message->m_message == kCloseRequestMessage)
            close();
        return true;
    }
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Hidden once the minimise has been handled, not inside it.
        QMetaObject::invokeMethod(this, [this] { MinimiseToTray(); }, Qt::QueuedConnection);
    }
    return QDialog::event(event);
}

void CTorDeviceLinkMFCDlg::closeEvent(QCloseEvent* event) {
    if (OnClose())
        event->accept();
    else
        event->ignore();
}

bool CTorDeviceLinkMFCDlg::OnClose() {
    if (IsServerRuning()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, QString(),
            QStringLiteral("Are you sure you want to close the Torvenmark Device Link. Other applications that "
                           "communicates with a Torvenmark device might faile."),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return false;
        StopSequence();
    }
    m_trayIcon->hide();
    done(QDialog::Rejected);
    ExitCheck();
    return true;
}

void CTorDeviceLinkMFCDlg::ShowFromTray() {
    m_trayIcon->hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    activateWindow();
}

void CTorDeviceLinkMFCDlg::ShowError(const QString& caption, const QString& text) {
    QMessageBox::critical(this, caption, text);
}

void CTorDeviceLinkMFCDlg::StopSequence() {
    if (!IsServerRuning())
        return;
    SendCloseServer();
    if (m_threadHandle != nullptr && WaitForThreadHandle(m_threadHandle, kStopWaitMs) == eThreadWaitEnded)
        return;
    SendCloseServer();
    if (m_threadHandle != nullptr && WaitForThreadHandle(m_threadHandle, kStopWaitMs) == eThreadWaitEnded)
        return;
    if (IsServerRuning()) {
        ShowError(QStringLiteral("TorDeviceLink"),
                  QStringLiteral("TorDeviceLink did not close normally. The process will be terminated"));
        // Never killed: the thread is left to end on its own and the process goes on closing.
        if (m_threadHandle != nullptr)
            AbandonThreadHandle(m_threadHandle);
        m_terminated = true;
    }
}

void CTorDeviceLinkMFCDlg::ExitCheck() {
    if (m_threadHandle == nullptr)
        return;
    // A thread that asked for the close is at its end; let it get there.
    if (!m_terminated)
        WaitForThreadHandle(m_threadHandle, kStopWaitMs);
    std::uint32_t exitCode = 0;
    if (!GetThreadExitCode(m_threadHandle, &exitCode))
        return;
    if (exitCode == static_cast<std::uint32_t>(kScanCloseServer))
        return;
    if (exitCode == kStillActive && !m_terminated) {
        AbandonThreadHandle(m_threadHandle);
        m_terminated = true;
        return;
    }
    ShowFromTray();
    char text[64];
    std::snprintf(text, sizeof text, "TorDeviceLink exit parameter is (0x%08X).", exitCode);
    ShowError(QStringLiteral("TorDeviceLink"), QString::fromLatin1(text));
}
