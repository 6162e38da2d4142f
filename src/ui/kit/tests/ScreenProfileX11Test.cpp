// The screens' colour profiles as colour-managed X11 programs publish them on the root
// window: read back byte for byte and kept as a file, under a virtual X server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "ui/kit/ScreenProfileX11.h"

#ifdef VANTREL_HAVE_XRANDR
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

void SetRootProfile(const std::string& name, const std::vector<std::uint8_t>* bytes) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom atom = XInternAtom(display, name.c_str(), False);
    if (bytes)
        XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 8, PropModeReplace,
                        bytes->data(), static_cast<int>(bytes->size()));
    else
        XDeleteProperty(display, DefaultRootWindow(display), atom);
    XSync(display, False);
    XCloseDisplay(display);
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(RealWindowScreenProfile, EachScreensPropertyIsReadAndKeptAsAFile) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    EXPECT_EQ(ScreenProfileAtomName(0), "_ICC_PROFILE");
    EXPECT_EQ(ScreenProfileAtomName(2), "_ICC_PROFILE_2");
    // Bytes of every value, zeros included, and longer than one request unit.
    std::vector<std::uint8_t> first(5003);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> second = {'a', 0, 'c', 'p'};
    SetRootProfile("_ICC_PROFILE", &first);
    SetRootProfile("_ICC_PROFILE_1", &second);
    EXPECT_EQ(ReadX11ScreenProfile(0), first);
    EXPECT_EQ(ReadX11ScreenProfile(1), second);
    EXPECT_TRUE(ReadX11ScreenProfile(3).empty());
    const std::string path = StoreX11ScreenProfile(1);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(FileBytes(path), second);
    // A changed profile replaces the file; a removed one gives no name.
    SetRootProfile("_ICC_PROFILE_1", &first);
    EXPECT_EQ(StoreX11ScreenProfile(1), path);
    EXPECT_EQ(FileBytes(path), first);
    SetRootProfile("_ICC_PROFILE_1", nullptr);
    EXPECT_TRUE(StoreX11ScreenProfile(1).empty());
    SetRootProfile("_ICC_PROFILE", nullptr);
}
#endif
