// The about box as a plain X11 window: the host hands the plug-in no toolkit, only its own
// window, so the box is drawn with Xlib and runs its own event loop until it is closed.
#include "plugin/AboutBox.h"

#include <algorithm>
#include <string>
#include <vector>

#ifdef VANTREL_PLUGIN_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#endif

AboutBoxPlace PlaceAboutBox(int parentX, int parentY, int parentWidth, int parentHeight, int screenWidth,
                            int screenHeight) {
    int x = parentX + (parentWidth - kAboutBoxWidth) / 2;
    int y = parentY + (parentHeight - kAboutBoxHeight) / 3;
    x = std::max(0, std::min(x, screenWidth - kAboutBoxWidth));
    y = std::max(0, std::min(y, screenHeight - kAboutBoxHeight));
    return {x, y};
}

#ifdef VANTREL_PLUGIN_X11

namespace {

constexpr int kAboutMargin = 10;

// The text broken into lines at its line ends and, where a line is wider than the box, at
// the last blank that fits.
std::vector<std::string> WrapAboutText(XFontStruct* font, const std::string& text, int width) {
    auto measure = [&](const std::string& s) {
        return font ? XTextWidth(font, s.data(), static_cast<int>(s.size())) : static_cast<int>(s.size()) * 6;
    };
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string rest = text.substr(start, end - start);
        while (measure(rest) > width) {
            std::size_t cut = rest.size();
            while (cut > 0 && (rest[cut - 1] != ' ' || measure(rest.substr(0, cut - 1)) > width))
                --cut;
            if (cut == 0)
                break;
            lines.push_back(rest.substr(0, cut - 1));
            rest.erase(0, cut);
        }
        lines.push_back(rest);
        start = end + 1;
    }
    return lines;
}

XFontStruct* LoadAboutFont(Display* display) {
    for (const char* name : {"-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-1", "-misc-fixed-medium-r-*-*-13-*",
                             "fixed"})
        if (XFontStruct* font = XLoadQueryFont(display, name))
            return font;
    return nullptr;
}

void SetAtomProperty(Display* display, Window window, const char* property, const char* value) {
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

// The parent's frame on the screen: the host's window, or the whole screen without one.
void ParentRectangle(Display* display, Window parent, int& x, int& y, int& width, int& height) {
    const int screen = DefaultScreen(display);
    x = y = 0;
    width = DisplayWidth(display, screen);
    height = DisplayHeight(display, screen);
    XWindowAttributes attributes;
    if (parent == 0 || !XGetWindowAttributes(display, parent, &attributes))
        return;
    Window child;
    XTranslateCoordinates(display, parent, RootWindow(display, screen), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
}

bool ClosesAboutBox(const XEvent& event, Atom protocols, Atom deleteWindow) {
    switch (event.type) {
    case ButtonPress:
        return event.xbutton.button == Button1;
    case KeyPress: {
        XKeyEvent key = event.xkey;
        const KeySym symbol = XLookupKeysym(&key, 0);
        return symbol == XK_Escape || symbol == XK_Return || symbol == XK_KP_Enter;
    }
    case ClientMessage:
        return event.xclient.message_type == protocols && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
    default:
        return false;
    }
}

// The box must never end the host: an X error while it is up (a focus request the window
// manager has overtaken, a parent window that went away) is passed over.
int PassOverXError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

bool ShowAboutBox(const HostPlatformData* platform, const char* caption, const char* text) {
    Display* display = XOpenDisplay(platform ? platform->displayName : nullptr);
    if (!display)
        return false;
    const auto previousHandler = XSetErrorHandler(PassOverXError);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window parent = platform ? static_cast<Window>(platform->hostWindow) : 0;
    int px, py, pw, ph;
    ParentRectangle(display, parent, px, py, pw, ph);
    const AboutBoxPlace place =
        PlaceAboutBox(px, py, pw, ph, DisplayWidth(display, screen), DisplayHeight(display, screen));

    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.border_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | KeyPressMask | StructureNotifyMask;
    const Window box = XCreateWindow(display, root, place.x, place.y, kAboutBoxWidth, kAboutBoxHeight, 0,
                                     CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XStoreName(display, box, caption);
    if (parent != 0)
        XSetTransientForHint(display, box, parent);
    SetAtomProperty(display, box, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    SetAtomProperty(display, box, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
    hints->x = place.x;
    hints->y = place.y;
    hints->min_width = hints->max_width = kAboutBoxWidth;
    hints->min_height = hints->max_height = kAboutBoxHeight;
    XSetWMNormalHints(display, box, hints);
    XFree(hints);
    if (XWMHints* wmHints = XAllocWMHints()) {
        wmHints->flags = InputHint;
        wmHints->input = True;
        XSetWMHints(display, box, wmHints);
        XFree(wmHints);
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, box, &deleteWindow, 1);

    XFontStruct* font = LoadAboutFont(display);
    const GC gc = XCreateGC(display, box, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    if (font)
        XSetFont(display, gc, font->fid);
    const std::string shown = std::string(text).substr(0, kAboutTextLimit);
    const std::vector<std::string> lines = WrapAboutText(font, shown, kAboutBoxWidth - 2 * kAboutMargin);
    const int ascent = font ? font->ascent : 11;
    const int lineHeight = font ? font->ascent + font->descent : 13;

    XMapRaised(display, box);
    for (bool open = true; open;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            XSetInputFocus(display, box, RevertToParent, CurrentTime);
        if (event.type == Expose && event.xexpose.count == 0)
            for (std::size_t i = 0; i < lines.size(); ++i)
                XDrawString(display, box, gc, kAboutMargin, kAboutMargin + ascent + static_cast<int>(i) * lineHeight,
                            lines[i].data(), static_cast<int>(lines[i].size()));
        open = !ClosesAboutBox(event, protocols, deleteWindow);
    }
    XFreeGC(display, gc);
    if (font)
        XFreeFont(display, font);
    XDestroyWindow(display, box);
    XSync(display, False);
    XCloseDisplay(display);
    XSetErrorHandler(previousHandler);
    return true;
}

#else

bool ShowAboutBox(const HostPlatformData*, const char*, const char*) {
    return false;
}

#endif
