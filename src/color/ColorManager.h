// CColorManager: the colour-management interface of one image pipeline. The base answers
// without a colour system: conversions through a transform leave the pixels as they are,
// and the built-in conversions (grey, luminance, naive CMYK, Lab, opponent, intensity and
// chroma, channel split, line art) use fixed formulas. The platform's colour manager
// derives from it and does the real work.
// Samples are 16-bit words on the 14-bit scale 0..16383, three a pixel for RGB; a sample v
// holds the gamma-2.0 encoding of the linear value (v / 16383)^2. Samples above 16383 are
// taken as 16383. Records (Lab, opponent, intensity-chroma, luma-chroma) are three signed
// 16-bit values a pixel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/FileSpec.h"

class CStream;

class CColorManager {
public:
    // Profile kinds.
    enum EProfileKind : int { eKindInput = 0, eKindRGB = 1, eKindCMYK = 2, eKindGray = 3 };
    // Conversion targets.
    enum ETarget : int { eTargetMonitor = 0, eTargetNone = 1, eTargetOutput = 2, eTargetProof = 3 };

    // Builds the square-root, square and cube-root tables of the built-in conversions.
    CColorManager();
    CColorManager(const CColorManager&) = delete;
    CColorManager& operator=(const CColorManager&) = delete;
    virtual ~CColorManager();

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
    // Four samples C, M, Y, K a pixel in; R = 16383 - C and so on, K skipped.
    virtual void CMYK16ToRGB16(const std::uint16_t* source, std::uint16_t* destination, int count);
    // A linear opponent space of the linearised samples, and back (the first argument is
    // not used by the base).
    virtual void RGB16ToOpponent(int unused, const std::uint16_t* source, std::int16_t* records, int count);
    virtual void OpponentToRGB16(int unused, const std::int16_t* records, std::uint16_t* destination,
                                 int count);
    // L scaled to 0..16383 (100 = 16384, clamped), a and b as 64 (v + 128); no white point
    // is divided out, so white is not neutral.
    virtual void RGB16ToLab(const std::uint16_t* source, std::int16_t* records, int count);
    virtual void LabToRGB16(const std::int16_t* records, std::uint16_t* destination, int count);
    // (intensity, red chroma, blue chroma) of the linear samples: s / 3, 16383 r / s,
    // 16383 b / s; black gives (0, 5461, 5461).
    virtual void RGB16ToIntensityChroma(const std::uint16_t* source, std::int16_t* records, int count);
    virtual void IntensityChromaToRGB16(const std::int16_t* records, std::uint16_t* destination, int count);

    // The tables, indexed by a sample 0..16383 (the square and cube-root ones have six
    // spare entries).
    const std::uint16_t* GetSqrtTable() const { return m_sqrtTable.get(); }
    const float* GetSquareTable() const { return m_squareTable.get(); }
    const std::uint16_t* GetSquare14Table() const { return m_square14Table.get(); }
    const float* GetCubeRootTable() const { return m_cubeRootTable.get(); }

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
    // The size of the ICC data of the profile that describes pixels of an output colour
    // mode (0 when there is none); the second form also writes the data to the stream.
    // The base has no display profiles and answers 0.
    virtual int SelectInputProfileForMode(int /*mode*/) { return 0; }
    virtual int SelectInputProfileForModeFor(CStream* /*stream*/, int /*mode*/) { return 0; }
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

    std::unique_ptr<std::uint16_t[]> m_sqrtTable;
    std::unique_ptr<float[]> m_squareTable;
    std::unique_ptr<std::uint16_t[]> m_square14Table;
    std::unique_ptr<float[]> m_cubeRootTable;
};

// One bit a pixel, most significant bit first: set (white) when the 8-bit grey of the
// pixel (RGBToGray >> 6) is above the threshold, cleared otherwise; the bits of the last
// byte past `count` are kept.
void RGB16ToLineArt(CColorManager* colorManager, const std::uint16_t* source, std::uint8_t* bits, int count,
                    std::uint16_t threshold);
// For the sharpening filter, per pixel: intensity = s / 3 of the linear samples, and the
// record (luma (299 R + 587 G + 114 B) / 1000 of the encoded samples, red chroma, blue
// chroma) as RGB16ToIntensityChroma gives them.
void SplitLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* source,
                     std::int16_t* records, std::uint16_t* intensity);
// RGB16 from the intensities and the records' two chroma values (the luma is not used),
// as IntensityChromaToRGB16 does.
void MergeLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* intensity,
                     const std::int16_t* records, std::uint16_t* destination);
