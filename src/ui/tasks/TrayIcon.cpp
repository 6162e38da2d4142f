#include "ui/tasks/TrayIcon.h"

#include <memory>

#include <QCoreApplication>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"

namespace {

// A QSystemTrayIcon whose activations come back to the window as message 1813 with the
// mouse message of the Windows icon (0x203 double click, 0x7B context menu).
class CSystemTrayIconHost : public ITrayIconHost {
public:
    bool Notify(int message, const QString& tip, QWidget* window, int iconId) override {
        if (message == eNimDelete) {
            m_icon.reset();
            return true;
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        if (!m_icon) {
            if (message != eNimAdd)
                return false;
            m_icon = std::make_unique<QSystemTrayIcon>();
            QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                             [this](QSystemTrayIcon::ActivationReason reason) { Forward(reason); });
        }
        m_window = window;
        if (iconId != 0)
            m_icon->setIcon(QIcon(LoadResourceIcon(iconId)));
        m_icon->setToolTip(tip);
        m_icon->show();
        return true;
    }

private:
    void Forward(QSystemTrayIcon::ActivationReason reason) {
        if (!m_window)
            return;
        const std::intptr_t mouse = reason == QSystemTrayIcon::DoubleClick ? 0x203
                                    : reason == QSystemTrayIcon::Context   ? 0x7B
                                                                           : 0;
        if (mouse != 0)
            QCoreApplication::postEvent(
                m_window, new CWindowMessageEvent(kTrayIconCallbackMessage, kTrayIconId, mouse));
    }

    std::unique_ptr<QSystemTrayIcon> m_icon;
    QPointer<QWidget> m_window;
};

ITrayIconHost* gInstalledTrayHost = nullptr;

} // namespace

void SetTrayIconHost(ITrayIconHost* host) {
    gInstalledTrayHost = host;
}

ITrayIconHost& GetTrayIconHost() {
    static CSystemTrayIconHost systemHost;
    return gInstalledTrayHost ? *gInstalledTrayHost : systemHost;
}

bool SetTrayIcon(int message, const QString& tip, QWidget* window, int iconId) {
    return GetTrayIconHost().Notify(message, tip.left(kTrayTipMaxLength), window, iconId);
}
