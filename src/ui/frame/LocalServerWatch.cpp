#include "ui/frame/LocalServerWatch.h"

#include <QSocketNotifier>

namespace {

class CQtLocalServerWatch : public ILocalServerNotificationWatch {
public:
    explicit CQtLocalServerWatch(CLocalServerWindowDispatcher& dispatcher)
        : m_notifier(dispatcher.Descriptor(), QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [&dispatcher] {
            // Everything that is waiting, one notification after the other.
            while (dispatcher.DispatchOne(0)) {
            }
        });
    }

private:
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<ILocalServerNotificationWatch> MakeLocalServerNotificationWatch(
    CLocalServerWindowDispatcher& dispatcher) {
    if (dispatcher.Descriptor() < 0)
        return nullptr;
    return std::make_unique<CQtLocalServerWatch>(dispatcher);
}
