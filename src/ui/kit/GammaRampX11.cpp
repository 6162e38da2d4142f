// Compiled on its own (outside the folder's unity batches): the X11 headers define macros
// that other sources must not see.
#include "ui/kit/GammaRampX11.h"

#include <cstdint>
#include <vector>

#include <QGuiApplication>
#include <QString>

#include "ui/kit/RealTimeVideo.h"

#ifdef VANTREL_HAVE_XRANDR

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// X errors of a gamma request (a CRTC that went away) are counted, never fatal.
int gGammaRampXErrors = 0;

int CountGammaRampXError(Display*, XErrorEvent*) {
    ++gGammaRampXErrors;
    return 0;
}

// Runs a request with the counting error handler; true when the server reported no error.
template <class Request>
bool WithoutXErrors(Display* display, Request request) {
    XSync(display, False);
    gGammaRampXErrors = 0;
    XErrorHandler previous = XSetErrorHandler(CountGammaRampXError);
    request();
    XSync(display, False);
    XSetErrorHandler(previous);
    return gGammaRampXErrors == 0;
}

class CXRandrGammaRampDevice : public IGammaRampDevice {
public:
    explicit CXRandrGammaRampDevice(Display* display) : m_display(display) {}
    ~CXRandrGammaRampDevice() override { XCloseDisplay(m_display); }
    CXRandrGammaRampDevice(const CXRandrGammaRampDevice&) = delete;
    CXRandrGammaRampDevice& operator=(const CXRandrGammaRampDevice&) = delete;

    bool ReadRamp(std::uint16_t* ramp) override {
        if (!ramp)
            return false;
        const RRCrtc crtc = PrimaryCrtc();
        int size = 0;
        XRRCrtcGamma* gamma = nullptr;
        const bool answered = crtc != 0 && WithoutXErrors(m_display, [&] {
            size = XRRGetCrtcGammaSize(m_display, crtc);
            if (size > 0)
                gamma = XRRGetCrtcGamma(m_display, crtc);
        });
        if (!answered || size <= 0 || !gamma) {
            if (gamma)
                XRRFreeGamma(gamma);
            return false;
        }
        // Red, green and blue one after the other, then 256 entries each.
        std::vector<std::uint16_t> channels(static_cast<std::size_t>(size) * 3);
        for (int i = 0; i < size; ++i) {
            channels[static_cast<std::size_t>(i)] = gamma->red[i];
            channels[static_cast<std::size_t>(size + i)] = gamma->green[i];
            channels[static_cast<std::size_t>(2 * size + i)] = gamma->blue[i];
        }
        XRRFreeGamma(gamma);
        return ResampleGammaRamp(channels.data(), size, ramp);
    }

    bool WriteRamp(const std::uint16_t* ramp) override {
        if (!ramp)
            return false;
        const RRCrtc crtc = PrimaryCrtc();
        int size = 0;
        if (crtc == 0 || !WithoutXErrors(m_display, [&] { size = XRRGetCrtcGammaSize(m_display, crtc); }) || size <= 0)
            return false;
        XRRCrtcGamma* gamma = XRRAllocGamma(size);
        if (!gamma)
            return false;
        // The 256 entries spread over the CRTC's length (the nearest entry for each).
        for (int i = 0; i < size; ++i) {
            const int j = size == 1 ? 0 : static_cast<int>((static_cast<long long>(i) * 255 + (size - 1) / 2) / (size - 1));
            gamma->red[i] = ramp[j];
            gamma->green[i] = ramp[256 + j];
            gamma->blue[i] = ramp[512 + j];
        }
        const bool written = WithoutXErrors(m_display, [&] { XRRSetCrtcGamma(m_display, crtc, gamma); });
        XRRFreeGamma(gamma);
        return written;
    }

private:
    // The CRTC of the primary output, else of the first output that drives one; 0 for none.
    RRCrtc PrimaryCrtc() {
        RRCrtc found = 0;
        WithoutXErrors(m_display, [&] {
            const Window root = DefaultRootWindow(m_display);
            XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, root);
            if (!resources)
                return;
            const auto crtcOf = [&](RROutput output) -> RRCrtc {
                XRROutputInfo* info = XRRGetOutputInfo(m_display, resources, output);
                if (!info)
                    return 0;
                const RRCrtc crtc = info->connection == RR_Connected ? info->crtc : 0;
                XRRFreeOutputInfo(info);
                return crtc;
            };
            if (const RROutput primary = XRRGetOutputPrimary(m_display, root))
                found = crtcOf(primary);
            for (int i = 0; found == 0 && i < resources->noutput; ++i)
                found = crtcOf(resources->outputs[i]);
            if (found == 0 && resources->ncrtc > 0)
                found = resources->crtcs[0];
            XRRFreeScreenResources(resources);
        });
        return found;
    }

    Display* m_display;
};

} // namespace

std::unique_ptr<IGammaRampDevice> CreateXRandrGammaRampDevice() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<CXRandrGammaRampDevice>(display);
}

#else

std::unique_ptr<IGammaRampDevice> CreateXRandrGammaRampDevice() {
    return nullptr;
}

#endif
