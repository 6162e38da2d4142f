// CTorDeviceLinkMFCDlg: the tray program's one dialog. It hosts the device link server on a
// service thread, shows a moving indicator for every served request or idle period and a list
// of failed results, and lives in the notification area where the desktop has one (else it
// stays minimised).
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "platform/WorkerThread.h"

class QLabel;
class QListWidget;
class QMenu;
class QSystemTrayIcon;

class CTorDeviceLinkMFCDlg : public QDialog {
public:
    // The service thread's reports, as posted window messages.
    static constexpr int kServiceResultMessage = 1206;

    explicit CTorDeviceLinkMFCDlg(QWidget* parent = nullptr);
    ~CTorDeviceLinkMFCDlg() override;

    // Shows the dialog without activating it, settles it in the notification area and starts
    // the service.
    void OnInitDialog();
    void StartService();
    void OnServiceResult(std::int32_t result);

    QString IndicatorText() const;
    // Whether the icon is in the notification area.
    bool TrayIconShown() const;
    QStringList LogLines() const;
    // The service thread's handle; null when none was started.
    ThreadHandle ServiceThread() const { return m_threadHandle; }

    struct SMailbox;

protected:
    // Whether the desktop has a notification area to settle in.
    virtual bool HasNotificationArea() const;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The close question while a server runs (Cancel keeps everything), the stop sequence, the
    // close and the exit check; false when the dialog stays.
    bool OnClose();

private:
    void ShowFromTray();
    void MinimiseToTray();
    void StopSequence();
    void ExitCheck();
    void ShowError(const QString& caption, const QString& text);

    QLabel* m_indicator = nullptr;
    QListWidget* m_log = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    std::shared_ptr<SMailbox> m_mailbox;
    std::shared_ptr<CWorkerThread> m_thread;
    ThreadHandle m_threadHandle = nullptr;
    int m_position = 0;
    bool m_terminated = false;
};
