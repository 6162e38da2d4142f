// CCaptureFrame: the camera's capture frame, in which the shots of one capture are corrected
// and assembled (width, height, frame buffers over the camera's shot buffers). The camera
// object builds it over its shot buffers and destroys it. Its geometry and the capture
// settings it keeps exist so far; the preparation, the checks and the calibration loading are
// still to come.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class CRawColorCorrection;

class CCaptureFrame {
public:
    CCaptureFrame(std::int32_t width, std::int32_t height);
    CCaptureFrame(const CCaptureFrame&) = delete;
    CCaptureFrame& operator=(const CCaptureFrame&) = delete;
    virtual ~CCaptureFrame();

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }

    // ---- Capture settings of the frame ----
    // Gains of the three channels (red, green, blue) for the ISO of the shot.
    const std::array<double, 3>& GetISOGains() const { return m_isoGains; }
    void SetISOGains(const std::array<double, 3>& gains) { m_isoGains = gains; }
    // White-balance gains of the frame (red, green, blue).
    const std::array<double, 3>& GetNeutralGains() const { return m_neutralGains; }
    void SetNeutralGains(const std::array<double, 3>& gains) { m_neutralGains = gains; }
    // The raw colour correction whose tone curve and colour temperature the frame's shots
    // use; owned, none until one is given.
    CRawColorCorrection* GetRawColorCorrection() const { return m_rawColorCorrection.get(); }
    void SetRawColorCorrection(std::unique_ptr<CRawColorCorrection> correction);
    // The first plane's raw samples (width x height, colour filter pattern red, green / green,
    // blue from the top left); not owned, none until a shot landed.
    void SetRawPlane(const std::uint16_t* samples) { m_rawPlane = samples; }
    const std::uint16_t* GetRawPlane() const { return m_rawPlane; }
    // White-balance gains from the 6 x 6 block around (x, y): its corner is the point less 3,
    // rounded down to even coordinates and kept inside the frame; the samples are averaged per
    // colour of the filter pattern and the gains are inversely proportional to the means,
    // scaled so that the smallest is 1. False, `gains` unchanged, without raw samples or when
    // a colour of the block is black.
    bool ComputeNeutralAt(int x, int y, std::array<double, 3>& gains) const;

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::array<double, 3> m_isoGains{1.0, 1.0, 1.0};
    std::array<double, 3> m_neutralGains{1.0, 1.0, 1.0};
    std::unique_ptr<CRawColorCorrection> m_rawColorCorrection;
    const std::uint16_t* m_rawPlane = nullptr;
};
