// Compiled on its own (outside the folder's unity batches): the X11 headers define macros
// that other sources must not see.
#include "ui/kit/ScreenProfileX11.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>

#ifdef VANTREL_HAVE_XRANDR
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

// ICC profiles are small; a property claiming more is not read.
constexpr long kMostProfileBytes = 64L * 1024 * 1024;

} // namespace

std::string ScreenProfileAtomName(int screen) {
    return screen <= 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(screen);
}

std::vector<std::uint8_t> ReadX11ScreenProfile(int screen) {
    std::vector<std::uint8_t> bytes;
#ifdef VANTREL_HAVE_XRANDR
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return bytes;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return bytes;
    const Atom property = XInternAtom(display, ScreenProfileAtomName(screen).c_str(), True);
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units.
        if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, kMostProfileBytes / 4, False,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data != nullptr && format == 8 && after == 0)
            bytes.assign(data, data + items);
        if (data != nullptr)
            XFree(data);
    }
    XCloseDisplay(display);
#else
    (void)screen;
#endif
    return bytes;
}

std::string StoreX11ScreenProfile(int screen) {
    const std::vector<std::uint8_t> bytes = ReadX11ScreenProfile(screen);
    if (bytes.empty())
        return {};
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    const std::filesystem::path folder = std::filesystem::path(cache.toStdString()) / "screen-profiles";
    const std::filesystem::path file = folder / ("screen-" + std::to_string(screen < 0 ? 0 : screen) + ".icc");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old == bytes)
            return file.string();
    }
    // Written beside and renamed, so that a reader never sees half a profile.
    const std::filesystem::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return {};
    }
    std::filesystem::rename(part, file, error);
    return error ? std::string() : file.string();
}
