// CImageDescription: what an image is and how it is output (crop in centimetres,
// resolution, zoom, orientation, film frame and capture settings), with its binary and
// keyed forms; and the table of output colour modes that sizes every output line.
#pragma once

#include <cstdint>

#include "core/Streamable.h"

// Output colour modes, as the correction record stores them under "Mode".
enum EColorMode : int {
    eColorModeRGB = 0,
    eColorModeRGB16 = 1,
    eColorModeGray = 2,
    eColorModeLineArt = 3,
    eColorModeCMYK = 4,
    eColorModeGray16 = 5,
    eColorModeCMYK16 = 6, // TIFF image directories only
    eColorModeNone = -1,
};

// Bits per output pixel of a colour mode (24, 48, 8, 1, 32, 16); 0 for any other value.
int GetColorModeBitsPerPixel(int mode);

class CImageDescription : public CStreamable {
public:
    static constexpr std::int8_t kVersion = 11;
    // Size of the binary form written by WriteToStream.
    static constexpr int kBinarySize = 45;

    CImageDescription();
    CImageDescription(const CImageDescription&) = default;
    CImageDescription& operator=(const CImageDescription&) = default;
    ~CImageDescription() override = default;

    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return kVersion; }
    int GetClassTag() override { return eClassTagImageDescription; }
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Every field but the stored version back to its default.
    void SetDefaults();

    // Output size in pixels at the current resolution and zoom; at least 1. A width that
    // does not fit 16 bits is held at 65535 rather than wrapped.
    std::uint16_t GetPixelWidth() const;
    std::int32_t GetPixelHeight() const;
    // Output size in bytes for a colour mode (0 for an unknown mode). Sizes of 4 GiB or
    // more are held at 0xFFFFFFFF, which no caller can allocate, rather than wrapped.
    std::uint32_t GetByteSize(int colorMode) const;
    bool HasCropArea() const;

    // Exchanges a and b when the rotation is a quarter turn (90 or 270).
    void SwapIfQuarterTurn(int& a, int& b) const;
    // Maps a point (or a rectangle) of the source image to the output orientation, or
    // back when `inverse` is set.
    void TransformPoint(int& x, int& y, int width, int height, bool inverse) const;
    void TransformRect(int& left, int& top, int& right, int& bottom, int width, int height,
                       bool inverse) const;

    // Makes the output length along one axis equal to `target` (centimetres at the
    // current zoom): adjusts the zoom when a crop is set (true), or places a crop of the
    // right length without changing the zoom (false). `full` is the source length.
    bool FitCropToLength(float& low, float& high, float target, float full);
    bool FitHeightToLength(float target, float full);

    // Whether Frame is usable with the current scanner; when it is not, Frame becomes the
    // default frame and FramePosition 255. Without a frame manager nothing is checked.
    bool ValidateFrame();

    // Equal when every field is equal; the stored version does not count.
    bool operator==(const CImageDescription& other) const;

    float m_zoom;
    float m_cropLeft;
    float m_cropRight;
    float m_cropTop;
    float m_cropBottom;
    std::uint32_t m_frame;
    std::uint8_t m_framePosition;    // 255: none
    std::uint16_t m_legacyFrameWord; // only from binary forms of version 3 or older
    bool m_mirror;
    std::uint16_t m_resolution; // pixels per inch
    std::uint32_t m_captureType;
    std::int32_t m_exposure;
    std::int32_t m_aperture;
    std::int8_t m_descreen;
    bool m_unitsCentimetres;
    std::uint8_t m_reservedByte;
    std::uint8_t m_adaptiveLight;
    bool m_reservedFlag;
    std::int16_t m_rotation; // 0, 90, 180 or 270
    std::uint8_t m_resizeLevel;
    float m_iso;
    bool m_autoFocus;
    std::int16_t m_feederPosition;
};

// The longest side of a preview scan in pixels: 748 times the largest aspect ratio of the
// standard frames, rounded (748 without a frame manager or without standard frames).
std::uint16_t GetMaxPreviewPixels();
