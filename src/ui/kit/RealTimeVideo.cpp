#include "ui/kit/RealTimeVideo.h"

#include <cstring>
#include <string>

#include "core/WindowsVersion.h"
#include "ui/kit/GammaRampX11.h"

namespace {
// The ramp read for a comparison.
std::uint16_t gScratchRamp[IGammaRampDevice::kRampSize];

int RampSystemVersion() {
    std::string name;
    int id = 0;
    GetWindowsVersion(name, id);
    return id;
}

bool RampForbidden(int id) {
    return id == eWindows2000 || id == eWindowsXP || id == eServer2003 || id == eWindowsVista || id == eWindowsXPx64;
}

bool HasMonitorEnumeration(int id) {
    return RampForbidden(id) || id == eWindows98 || id == eWindows98SE || id == eWindowsMe;
}

// A display that offers no ramp (offscreen, Wayland, or a build without XRandR).
class CNoGammaRampDevice : public IGammaRampDevice {
public:
    bool ReadRamp(std::uint16_t*) override { return false; }
    bool WriteRamp(const std::uint16_t*) override { return false; }
    IGammaRampDevice* GetPrimaryMonitor() override { return nullptr; }
};
} // namespace

bool ResampleGammaRamp(const std::uint16_t* source, int count, std::uint16_t* ramp768) {
    if (!source || !ramp768 || count <= 0)
        return false;
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t* channel = source + static_cast<std::size_t>(c) * count;
        for (int i = 0; i < 256; ++i) {
            const int j = count == 1 ? 0 : static_cast<int>((static_cast<long long>(i) * (count - 1) + 127) / 255);
            ramp768[c * 256 + i] = channel[j];
        }
    }
    return true;
}

std::unique_ptr<IGammaRampDevice> CreateScreenGammaRampDevice() {
    if (std::unique_ptr<IGammaRampDevice> x11 = CreateXRandrGammaRampDevice())
        return x11;
    return std::make_unique<CNoGammaRampDevice>();
}

CRealTimeVideo::CRealTimeVideo(IGammaRampDevice* device) {
    Init(device);
}

void CRealTimeVideo::Init(IGammaRampDevice* device) {
    m_pDevice = device;
    std::uint16_t ramp[IGammaRampDevice::kRampSize];
    const bool read = device && device->ReadRamp(ramp);
    if (read)
        std::memcpy(m_savedRamp, ramp, sizeof ramp);
    m_bUsable = read && !RampForbidden(RampSystemVersion());
}

bool CRealTimeVideo::ComposeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                                   std::uint8_t* outRed, std::uint8_t* outGreen, std::uint8_t* outBlue) const {
    if (!red || !green || !blue || !outRed || !outGreen || !outBlue)
        return false;
    const std::uint8_t* tables[3] = {red, green, blue};
    std::uint8_t* outs[3] = {outRed, outGreen, outBlue};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            outs[c][i] = tables[c][m_savedRamp[c * 256 + i] >> 8];
    return true;
}

void CRealTimeVideo::LoadCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
    if (!m_bUsable || !m_pDevice || !red || !green || !blue)
        return;
    const std::uint8_t* tables[3] = {red, green, blue};
    std::uint16_t ramp[IGammaRampDevice::kRampSize];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ramp[c * 256 + i] = static_cast<std::uint16_t>(tables[c][m_savedRamp[c * 256 + i] >> 8] << 8);
    m_pDevice->WriteRamp(ramp);
}

bool CRealTimeVideo::IsRampChanged(IGammaRampDevice* device) {
    if (!device || !m_bUsable || !device->ReadRamp(gScratchRamp))
        return false;
    return std::memcmp(gScratchRamp, m_savedRamp, sizeof m_savedRamp) != 0;
}

void CRealTimeVideo::RestoreRamp() {
    if (m_bUsable && m_pDevice)
        m_pDevice->WriteRamp(m_savedRamp);
    AttachToMonitor();
}

bool CRealTimeVideo::AttachToMonitor() {
    if (!HasMonitorEnumeration(RampSystemVersion()) || !m_pDevice)
        return false;
    IGammaRampDevice* primary = m_pDevice->GetPrimaryMonitor();
    if (!primary)
        return false;
    if (IsRampChanged(primary))
        Init(primary);
    return true;
}
