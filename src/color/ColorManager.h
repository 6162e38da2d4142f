// CColorManager: the colour-management interface of one image pipeline. The base answers
// without a colour system: conversions through a transform leave the pixels as they are,
// and the built-in conversions (grey, luminance, naive CMYK, channel split) use fixed
// formulas. The platform's colour manager derives from it and does the real work.
// Samples are 16-bit words on the 14-bit scale 0..16383, three a pixel for RGB.
#pragma once

#include <array>
#include <cstdint>

#include "core/FileSpec.h"

class CColorManager {
public:
    // Profile kinds.
    enum EProfileKind : int { eKindInput = 0, eKindRGB = 1, eKindCMYK = 2, eKindGray = 3 };
    // Conversion targets.
    enum ETarget : int { eTargetMonitor = 0, eTargetNone = 1, eTargetOutput = 2, eTargetProof = 3 };

    CColorManager() = default;
    CColorManager(const CColorManager&) = delete;
    CColorManager& operator=(const CColorManager&) = delete;
    virtual ~CColorManager() = default;

    virtual bool IsEnabled() { return false; }
    virtual bool CanConvert(int /*target*/, int /*space*/) { return false; }
    // In-place conversion of RGB pixels through the (target, space) transform.
    virtual void ConvertLine(int /*target*/, std::uint16_t* /*pixels*/, int /*count*/, int /*space*/) {}
    // Copies `count` 16-bit samples.
    virtual void CopyRGB16(const std::uint16_t* source, std::uint16_t* destination, int count);
    // In-place conversion of grey values through the grey output transform.
    virtual void ConvertGrayLine(std::uint16_t* /*values*/, int /*count*/) {}
    // grey = trunc(0.2125 R + 0.7154 G + 0.0721 B), at most 16383; `grey` may be `source`.
    virtual void RGBToGray(const std::uint16_t* source, std::uint16_t* grey, int count);
    // Four bytes C, M, Y, K a pixel; the target is not used by the base.
    virtual void RGB16ToCMYK8(int target, const std::uint16_t* source, std::uint8_t* cmyk, int count);
    virtual std::array<float, 3> GetLuminanceWeights() { return {0.299f, 0.587f, 0.114f}; }
    // (wR R + wG G + wB B) / 1000 per pixel, with each weight turned into trunc(w x 1000)
    // of its single-precision value; null weights take GetLuminanceWeights.
    virtual void LineToLuminance(const float* weights, const std::uint16_t* source,
                                 std::uint16_t* destination, int count);
    // The three channels into three planes; a count below 1 writes nothing.
    virtual void SplitChannels(const std::uint16_t* source, std::uint16_t* red, std::uint16_t* green,
                               std::uint16_t* blue, int count);
    // Each grey value to all three samples of its pixel.
    virtual void GrayToRGB16(int target, const std::uint16_t* grey, std::uint16_t* destination, int count);

    // The profile setters: false, and nothing changed, when the file specification equals the
    // one held. Setting the input profile forgets which device profile it resolved to.
    virtual bool SetInputProfile(CFileSpec spec);
    virtual bool SetRGBProfile(CFileSpec spec);
    virtual bool SetCMYKProfile(CFileSpec spec);
    virtual bool SetGrayProfile(CFileSpec spec);
    virtual bool SetMonitorProfile(CFileSpec spec);

    // A copy of the profile of kind 0 to 3, placeholders kept; empty for other kinds.
    CFileSpec GetRawProfileSpec(int kind) const;

    // The profile a specification names for a kind (0 input to 3 grey); the base has no
    // profiles to look in and answers an unchanged copy.
    virtual CFileSpec ResolveProfile(const CFileSpec& spec, int /*kind*/) { return spec; }
    // The correction record's "Convert" switch, handed over before a chain runs.
    void SetConvert(std::uint8_t convert) { m_convert = convert; }
    std::uint8_t GetConvert() const { return m_convert; }

private:
    static bool Store(CFileSpec& held, const CFileSpec& spec);

    CFileSpec m_inputProfile;
    CFileSpec m_rgbProfile;
    CFileSpec m_cmykProfile;
    CFileSpec m_grayProfile;
    CFileSpec m_deviceProfile;
    CFileSpec m_usedDeviceProfile;
    CFileSpec m_monitorProfile;
    std::uint8_t m_convert = 0;
};

// One bit a pixel, most significant bit first: set (white) when the 8-bit grey of the
// pixel (RGBToGray >> 6) is above the threshold. Writes (count + 7) / 8 bytes.
void ConvertToLineArt(CColorManager* colorManager, const std::uint16_t* pixels, std::uint8_t* bits,
                      int count, std::uint16_t threshold);
