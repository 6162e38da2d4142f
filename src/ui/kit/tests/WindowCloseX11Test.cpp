// A close the window manager asks of a disabled window (its close box, Alt+F4) is refused,
// as the window system does on the system the program comes from: the main window lies
// disabled under a running operation's progress window. Sent as the window manager sends it
// (WM_DELETE_WINDOW); runs under xvfb-run (the ui_kit_xvfb test). Compiled outside the
// folder's unity batches: the X11 headers define macros.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QTest>
#include <QWidget>

#include "ui/kit/AppWindows.h"
#include "ui/kit/ProgressPC.h"

#ifdef VANTREL_HAVE_XRANDR
#include <xcb/xcb.h>

#include <X11/Xlib.h>

namespace {

// Notes when a client message of the given type has been handled by the application.
class CClientMessageSeen : public QAbstractNativeEventFilter {
public:
    explicit CClientMessageSeen(unsigned long type) : m_type(type) {}
    bool nativeEventFilter(const QByteArray& kind, void* message, qintptr*) override {
        if (kind == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                static_cast<const xcb_client_message_event_t*>(message)->type == m_type)
                m_seen = true;
        }
        return false;
    }
    bool m_seen = false;

private:
    unsigned long m_type;
};

} // namespace

TEST(RealWindowClose, TheWindowManagersCloseOfADisabledWindowIsRefused) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run through xvfb-run)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom marker = XInternAtom(display, "VANTREL_TEST_MARKER", False);
    QWidget main;
    SetAppMainWindow(&main);
    RegisterAppWindow(&main);
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    CClientMessageSeen seen(marker);
    QCoreApplication::instance()->installNativeEventFilter(&seen);
    const auto send = [&](Atom type, long value) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(main.winId());
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = value;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        XFlush(display);
    };
    // The close as the window manager sends it, then a marker: once the marker has come, the
    // close has been handled before it.
    const auto askClose = [&] {
        seen.m_seen = false;
        send(protocols, static_cast<long>(deleteWindow));
        send(marker, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.m_seen; }, 10000));
        QCoreApplication::processEvents();
    };
    {
        CProgressPC progress(-1, nullptr, nullptr, true);
        progress.Begin(100, "R");
        ASSERT_FALSE(main.isEnabled());
        askClose();
        EXPECT_TRUE(main.isVisible()) << "the disabled main window was closed under the progress window";
        progress.End();
    }
    ASSERT_TRUE(main.isEnabled());
    askClose();
    EXPECT_FALSE(main.isVisible()) << "the enabled main window refused the close";
    // The program's own close of a disabled window still closes it.
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.setEnabled(false);
    main.close();
    EXPECT_FALSE(main.isVisible());
    QCoreApplication::instance()->removeNativeEventFilter(&seen);
    UnregisterAppWindow(&main);
    SetAppMainWindow(nullptr);
    XCloseDisplay(display);
}
#endif
