// The about box: where it goes, and (under a virtual X server) the real window the loaded
// plug-in opens for the host's about step, its text, and each way it is closed.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/AboutBox.h"
#include "testing/run/TestPaths.h"

#ifdef VANTREL_PLUGIN_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#endif

using vantrel::testing::TestPath;

namespace {

TEST(AboutBoxPlace, CentredOnTheParentAThirdDownAndKeptOnTheScreen) {
    struct Case {
        const char* text;
        int px, py, pw, ph;
        int x, y;
    };
    const Case cases[] = {
        {"centred, a third of the free height down", 100, 80, 800, 600, 100 + 280, 80 + 149},
        {"a parent smaller than the box", 500, 400, 100, 50, 430, 366},
        {"beyond the right and bottom edges", 1500, 900, 400, 400, 1600 - kAboutBoxWidth, 1000 - kAboutBoxHeight},
        {"beyond the left and top edges", -700, -500, 400, 300, 0, 0},
    };
    for (const Case& c : cases) {
        const AboutBoxPlace place = PlaceAboutBox(c.px, c.py, c.pw, c.ph, 1600, 1000);
        EXPECT_EQ(place.x, c.x) << c.text;
        EXPECT_EQ(place.y, c.y) << c.text;
    }
}

using Entry = void (*)(std::int16_t, void*, std::intptr_t*, std::int16_t*);
using SetSink = void (*)(PluginWarningSink);

std::vector<std::string> gSunk;

struct LoadedPlugin {
    LoadedPlugin() {
        handle = dlopen(TestPath("VANTREL_PLUGIN_FILE"), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            entry = reinterpret_cast<Entry>(dlsym(handle, "PluginMain"));
            setSink = reinterpret_cast<SetSink>(dlsym(handle, "PluginSetWarningSink"));
        }
    }
    ~LoadedPlugin() {
        if (handle)
            dlclose(handle);
    }
    void* handle = nullptr;
    Entry entry = nullptr;
    SetSink setSink = nullptr;
};

// Selector 0 with an about record for the platform data.
void CallAbout(Entry entry, HostPlatformData* platform) {
    AboutRecord about{platform, nullptr};
    std::intptr_t data = 0;
    std::int16_t result = 0;
    entry(0, &about, &data, &result);
}

TEST(AboutBox, WithoutADisplayTheTextGoesToTheMessageSink) {
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin.entry && plugin.setSink) << dlerror();
    gSunk.clear();
    plugin.setSink([](const char* caption, const char* text) { gSunk.push_back(std::string(caption) + "|" + text); });
    HostPlatformData platform{};
    platform.displayName = ":65000"; // no such server
    CallAbout(plugin.entry, &platform);
    plugin.setSink(nullptr);
    ASSERT_EQ(gSunk.size(), 1u);
    EXPECT_EQ(gSunk[0], "About Quorax Ruvo|Quorax Ruvo\nVersion 1.3\nA plug-in file format module for Adobe Photoshop.");
}

#ifdef VANTREL_PLUGIN_X11

// The about box shown over a host window on a real (virtual) X server, found by its owner.
class AboutBoxX11 : public ::testing::Test {
protected:
    // One connection for the whole run: a virtual server resets when its last client leaves,
    // and a test that connected during a reset would find no server.
    static void SetUpTestSuite() {
        if (std::getenv("VANTREL_REAL_WINDOW"))
            display_ = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite() {
        if (display_)
            XCloseDisplay(display_);
        display_ = nullptr;
    }
    void SetUp() override {
        if (!std::getenv("VANTREL_REAL_WINDOW"))
            GTEST_SKIP() << "needs an X server (ctest plugin_xvfb)";
        ASSERT_NE(display_, nullptr);
        const int screen = DefaultScreen(display_);
        host_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 100, 80, 800, 600, 0, 0,
                                    BlackPixel(display_, screen));
        XMapWindow(display_, host_);
        XSync(display_, False);
        ASSERT_TRUE(plugin_.entry) << dlerror();
    }
    void TearDown() override {
        if (display_ && host_) {
            XDestroyWindow(display_, host_);
            XSync(display_, False);
        }
    }

    // Starts the about step on a thread of its own; the step returns when the box closes.
    std::future<void> StartAbout(Window owner) {
        platform_.hostWindow = owner;
        return std::async(std::launch::async, [this] { CallAbout(plugin_.entry, &platform_); });
    }

    // The top-level window whose owner is the given one, once it is mapped and drawn.
    Window WaitForBox(Window owner) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Window rootReturn, parentReturn, *children = nullptr;
            unsigned count = 0;
            XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parentReturn, &children, &count);
            Window found = 0;
            for (unsigned i = 0; i < count && !found; ++i) {
                Window foundOwner = 0;
                XWindowAttributes attributes;
                if (XGetTransientForHint(display_, children[i], &foundOwner) && foundOwner == owner &&
                    XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (children)
                XFree(children);
            if (found && DarkPixels(found) > 0)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    int DarkPixels(Window window) {
        XImage* image = XGetImage(display_, window, 0, 0, kAboutBoxWidth, kAboutBoxHeight, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int dark = 0;
        for (int y = 0; y < kAboutBoxHeight; ++y)
            for (int x = 0; x < kAboutBoxWidth; ++x)
                dark += (XGetPixel(image, x, y) & 0xFFFFFF) < 0x808080;
        XDestroyImage(image);
        return dark;
    }

    void SendButton(Window box, unsigned button) {
        XEvent event{};
        event.xbutton.type = ButtonPress;
        event.xbutton.window = box;
        event.xbutton.button = button;
        event.xbutton.x = 20;
        event.xbutton.y = 20;
        event.xbutton.same_screen = True;
        XSendEvent(display_, box, False, ButtonPressMask, &event);
        XFlush(display_);
    }

    void SendKey(Window box, KeySym symbol) {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.window = box;
        event.xkey.root = DefaultRootWindow(display_);
        event.xkey.keycode = XKeysymToKeycode(display_, symbol);
        event.xkey.same_screen = True;
        XSendEvent(display_, box, False, KeyPressMask, &event);
        XFlush(display_);
    }

    void SendClose(Window box) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = box;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        XSendEvent(display_, box, False, NoEventMask, &event);
        XFlush(display_);
    }

    LoadedPlugin plugin_;
    static inline Display* display_ = nullptr;
    Window host_ = 0;
    HostPlatformData platform_{};
};

TEST_F(AboutBoxX11, OpensOverTheHostWindowWithItsTextAndClosesEachWay) {
    struct Case {
        const char* text;
        int kind; // 0 left button, 1 key, 2 the window manager's close
        KeySym key;
    };
    const Case cases[] = {
        {"left mouse press", 0, 0},
        {"Escape", 1, XK_Escape},
        {"Enter", 1, XK_Return},
        {"keypad Enter", 1, XK_KP_Enter},
        {"close button", 2, 0},
    };
    for (const Case& c : cases) {
        std::future<void> about = StartAbout(host_);
        const Window box = WaitForBox(host_);
        ASSERT_NE(box, 0u) << c.text << ": no about box over the host window";

        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(display_, box, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, box, &attributes);
        EXPECT_EQ(attributes.width, kAboutBoxWidth);
        EXPECT_EQ(attributes.height, kAboutBoxHeight);
        EXPECT_EQ(x, 100 + (800 - kAboutBoxWidth) / 2) << c.text;
        EXPECT_EQ(y, 80 + (600 - kAboutBoxHeight) / 3) << c.text;
        char* name = nullptr;
        ASSERT_TRUE(XFetchName(display_, box, &name));
        EXPECT_STREQ(name, "About Quorax Ruvo");
        XFree(name);
        // Three lines of text, the last one wrapped: more than a word's worth of ink.
        EXPECT_GT(DarkPixels(box), 300) << c.text;

        if (c.kind == 0) {
            // Another button leaves it open.
            SendButton(box, Button3);
            EXPECT_EQ(about.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << c.text;
            SendButton(box, Button1);
        } else if (c.kind == 1) {
            SendKey(box, XK_space);
            EXPECT_EQ(about.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << c.text;
            SendKey(box, c.key);
        } else {
            SendClose(box);
        }
        ASSERT_EQ(about.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.text << " did not close it";
        about.get();
    }
}

TEST_F(AboutBoxX11, AHostWindowThatIsGoneLeavesTheBoxOnTheScreenAndTheHostRunning) {
    // No such window: the box goes over the whole screen, and the X error of asking for the
    // window does not end the process.
    const Window gone = host_ + 0x7000;
    std::future<void> about = StartAbout(gone);
    const Window box = WaitForBox(gone);
    ASSERT_NE(box, 0u);
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(display_, box, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    const int screen = DefaultScreen(display_);
    EXPECT_EQ(x, (DisplayWidth(display_, screen) - kAboutBoxWidth) / 2);
    EXPECT_EQ(y, (DisplayHeight(display_, screen) - kAboutBoxHeight) / 3);
    SendKey(box, XK_Escape);
    ASSERT_EQ(about.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

#endif

} // namespace
