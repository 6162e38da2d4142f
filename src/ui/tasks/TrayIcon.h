// The notification-area icon of the task window behind a small interface: add, modify and
// delete with a tip and an icon frame. The default host is a QSystemTrayIcon; platforms
// without a tray host (the off-screen one, a bare X server) simply show nothing, and tests
// install a host that records the calls. User-interface thread only.
#pragma once

#include <QString>

class QWidget;

// The icon messages.
enum ETrayIconMessage : int {
    eNimAdd = 0,
    eNimModify = 1,
    eNimDelete = 2,
};

// The callback message of the icon and its identifier.
inline constexpr unsigned kTrayIconCallbackMessage = 1813;
inline constexpr int kTrayIconId = 100;
// The most characters the tip keeps.
inline constexpr int kTrayTipMaxLength = 127;

class ITrayIconHost {
public:
    virtual ~ITrayIconHost() = default;
    // The icon of `window` by message; `iconId` 0 for none (only the tip changes). True when
    // the host took the call.
    virtual bool Notify(int message, const QString& tip, QWidget* window, int iconId) = 0;
};

// The installed host (not owned); null restores the system tray host.
void SetTrayIconHost(ITrayIconHost* host);
ITrayIconHost& GetTrayIconHost();
// Sends the icon message with the tip cut to what the icon record holds.
bool SetTrayIcon(int message, const QString& tip, QWidget* window, int iconId);
