// The monitor's gamma ramp as live correction feedback: the ramp found on the display is
// saved, the correction's three 8-bit curves are composed with it and loaded, and the saved
// ramp is written back when the feedback ends.
#pragma once

#include <cstdint>
#include <memory>

// A display whose gamma ramp can be read and written: 3 x 256 16-bit entries (red, green,
// blue). A display that cannot answers false.
class IGammaRampDevice {
public:
    static constexpr int kRampSize = 768;
    virtual ~IGammaRampDevice() = default;
    virtual bool ReadRamp(std::uint16_t* ramp) = 0;
    virtual bool WriteRamp(const std::uint16_t* ramp) = 0;
    // The primary monitor's device (the one whose area starts at the origin), null when the
    // monitors cannot be enumerated.
    virtual IGammaRampDevice* GetPrimaryMonitor() { return this; }
};

// Resamples a ramp of `count` entries per channel (red, green, blue one after the other) to
// 256 entries each; false for an empty ramp.
bool ResampleGammaRamp(const std::uint16_t* source, int count, std::uint16_t* ramp768);

// The display of this session: the primary output's ramp through XRandR on X11, a display
// that cannot be read elsewhere.
std::unique_ptr<IGammaRampDevice> CreateScreenGammaRampDevice();

class CRealTimeVideo {
public:
    explicit CRealTimeVideo(IGammaRampDevice* device);
    virtual ~CRealTimeVideo() = default;
    CRealTimeVideo(const CRealTimeVideo&) = delete;
    CRealTimeVideo& operator=(const CRealTimeVideo&) = delete;

    // Loads the composition of the tables with the saved ramp; nothing unless usable.
    virtual void LoadCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue);
    virtual void SetDC(IGammaRampDevice* device) { m_pDevice = device; }
    // Writes the saved ramp back when usable, then attaches to the primary monitor.
    virtual void RestoreRamp();
    // On the systems that have several monitors: a primary monitor whose ramp differs from the
    // saved one becomes the device and its ramp the saved one. False when not enumerated.
    virtual bool AttachToMonitor();
    // True at the first entry pair of the device's current ramp that differs from the saved.
    virtual bool IsRampChanged(IGammaRampDevice* device);
    // Saves the device's ramp; usable when it was read, never on the systems whose ramp
    // must not be touched.
    virtual void Init(IGammaRampDevice* device);

    bool IsRampUsable() const { return m_bUsable; }
    // out_c[i] = table_c[saved_c[i] >> 8]; false when a pointer is missing.
    bool ComposeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                       std::uint8_t* outRed, std::uint8_t* outGreen, std::uint8_t* outBlue) const;
    const std::uint16_t* GetSavedRamp() const { return m_savedRamp; }
    IGammaRampDevice* GetDC() const { return m_pDevice; }

private:
    std::uint16_t m_savedRamp[IGammaRampDevice::kRampSize] = {};
    IGammaRampDevice* m_pDevice = nullptr;
    bool m_bUsable = false;
};
