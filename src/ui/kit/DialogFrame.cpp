#include "ui/kit/DialogFrame.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWindow>

namespace {

constexpr Qt::WindowFlags kFrameButtons = Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint |
                                          Qt::WindowShadeButtonHint | Qt::WindowFullscreenButtonHint;
constexpr Qt::WindowFlags kModalFrame =
    Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

class CDialogFrameFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The show event comes after the native window exists and before it is mapped, so
        // the window manager reads the new hints when it frames the window.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->isModal())
            return false;
        const Qt::WindowFlags flags = ModalDialogFrameFlags(dialog->windowFlags());
        if (flags == dialog->windowFlags())
            return false;
        // setWindowFlags would recreate and hide the window in the middle of its show.
        dialog->overrideWindowFlags(flags);
        if (QWindow* window = dialog->windowHandle())
            window->setFlags(flags);
        return false;
    }
};

} // namespace

Qt::WindowFlags ModalDialogFrameFlags(Qt::WindowFlags flags) {
    if (flags.testFlag(Qt::FramelessWindowHint))
        return flags;
    return (flags & ~kFrameButtons) | kModalFrame;
}

void InstallDialogFrameFilter() {
    static CDialogFrameFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new CDialogFrameFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
