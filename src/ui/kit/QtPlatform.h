// The Qt implementations of the interfaces through which the core reaches the user
// interface: the message box presenter (boxes run on the user-interface thread, also when
// a worker asks), the window message poster (numbered messages delivered to widgets as
// CWindowMessageEvent, dropped when the window is gone by then) and the screen-size
// provider. Start-up installs them once the application object exists; tests and tools
// keep the headless defaults.
#pragma once

#include <cstdint>
#include <functional>

#include <QEvent>

#include "core/WindowMessagePoster.h"

class QWidget;

// A posted window message as a widget receives it in event().
class CWindowMessageEvent : public QEvent {
public:
    CWindowMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    static QEvent::Type EventType();

    unsigned m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

inline WindowHandle ToWindowHandle(QWidget* widget) {
    return static_cast<void*>(widget);
}
// The widget of a live handle; null for a handle of no existing widget. User-interface thread.
QWidget* WidgetFromHandle(WindowHandle window);

// Runs the work on the user-interface thread and waits for it (at once on that thread, or
// without an application).
void RunOnUiThread(const std::function<void()>& work);

void InstallQtPlatformInterfaces();
// Puts the headless defaults back.
void UninstallQtPlatformInterfaces();
