// CCaptureFrame: the camera's capture frame, in which the shots of one capture are corrected
// and assembled (width, height, margins, frame buffers over the camera's shot buffers). The
// camera object builds it over its shot buffers and destroys it. So far it holds its
// geometry, the sensor set-up's margins, the turn of the developed picture, its colour
// temperature, the output buffer and the capture settings it keeps; the preparation, the
// checks and the calibration loading are still to come.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class CRawColorCorrection;

class CRawShotCorrection;

class CCaptureFrame {
public:
    // The colour temperature of a new frame when there was none before.
    static constexpr std::int32_t kDefaultScale = 5700;

    CCaptureFrame(std::int32_t width, std::int32_t height);
    // Over the camera's three shot buffers (any may be null); they stay the camera's.
    CCaptureFrame(std::int32_t width, std::int32_t height, const std::array<std::uint8_t*, 3>& shotBuffers);
    CCaptureFrame(const CCaptureFrame&) = delete;
    CCaptureFrame& operator=(const CCaptureFrame&) = delete;
    virtual ~CCaptureFrame();

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::uint8_t* GetShotBuffer(int index) const { return m_shotBuffers[static_cast<std::size_t>(index)]; }

    // The sensor set-up by sensor type: the margins of the frame. Types 1 and 2 (with or
    // without the wide margins), 3, 4, 6, 8 and 9 (their margins depend on whether the back
    // is a type-7 back; `curve` is the colour set-up's curve) and 7. Type 5 and unknown
    // types cannot be set up: false, nothing changed.
    bool SetupSensor(int sensorType, int curve, bool wideMargins, bool onLaterBack) {
        switch (sensorType) {
        case 1:
        case 2:
            if (wideMargins)
                SetMargins(26, 22, 6, 6);
            else
                SetMargins(24, 24, 6, 6);
            break;
        case 3:
            SetMargins(3, 7, 6, 4);
            break;
        case 4:
        case 6:
        case 8:
        case 9:
            if (!onLaterBack)
                SetMargins(3, 7, 6, 4);
            else if (sensorType == 8 || sensorType == 9)
                SetMargins(24, 22, 20, 24);
            else
                SetMargins(8, 8, 8, 8);
            m_curve = curve;
            break;
        case 7:
            SetMargins(4, 4, 4, 4);
            break;
        default:
            return false;
        }
        m_sensorType = sensorType;
        return true;
    }
    // Types 1 and 2 again with the same sensor: only the margins are applied again.
    void UpdateSmallSensorMargins(bool wideMargins) { SetupSensor(m_sensorType == 2 ? 2 : 1, 0, wideMargins, false); }

    std::int32_t GetSensorType() const { return m_sensorType; }
    std::int32_t GetCurve() const { return m_curve; }
    std::int32_t GetLeftMargin() const { return m_left; }
    std::int32_t GetRightMargin() const { return m_right; }
    std::int32_t GetTopMargin() const { return m_top; }
    std::int32_t GetBottomMargin() const { return m_bottom; }
    std::int32_t GetActiveWidth() const { return m_width - m_left - m_right; }
    std::int32_t GetActiveHeight() const { return m_height - m_top - m_bottom; }

    // Shots per picture: 1, 4 or 16.
    std::int32_t GetPlaneCount() const { return m_planes; }
    void SetPlaneCount(std::int32_t planes) { m_planes = planes; }

    // The turn of the developed picture: 0, 90, 180 or 270 degrees.
    void TurnTo(std::int32_t angle) { m_rotation = angle; }
    std::int32_t GetRotation() const { return m_rotation; }

    // The colour temperature the frame develops with.
    std::int32_t GetScale() const { return m_scale; }
    void SetScale(std::int32_t scale) { m_scale = scale; }
    CRawShotCorrection* GetRawShotCorrection() const { return m_correction; }
    void SetRawShotCorrection(CRawShotCorrection* correction) { m_correction = correction; }

    // The RGB buffer the frame develops into (the camera's); null for none.
    std::uint8_t* GetOutput() const { return m_output; }
    void SetOutput(std::uint8_t* output) { m_output = output; }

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
    // The sensor column and row of a point given as fractions (0..1) of the displayed, turned
    // active area; a rotation other than 90, 180 or 270 maps as 0.
    void MapPreviewPoint(double fx, double fy, int& column, int& row) const;
    // The white-balance gains that make the clicked preview point neutral (the block rule
    // of ComputeNeutralAt at the mapped point).
    bool MeasureNeutral(double fx, double fy, std::array<double, 3>& gains) const;
    // A value (0..1) through the raw colour correction's tone curve, and back: the linear
    // value of a toned one, 0 at or below 0 and 1 at or above 1. Without a correction both
    // give the value itself.
    double GetToneValue(double value) const;
    double GetLinearValue(double value) const;

private:
    void SetMargins(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
        m_left = left;
        m_right = right;
        m_top = top;
        m_bottom = bottom;
    }

    std::int32_t m_width;
    std::int32_t m_height;
    std::array<std::uint8_t*, 3> m_shotBuffers{};
    std::int32_t m_left = 0;
    std::int32_t m_right = 0;
    std::int32_t m_top = 0;
    std::int32_t m_bottom = 0;
    std::int32_t m_sensorType = 0;
    std::int32_t m_curve = 0;
    std::int32_t m_planes = 1;
    std::int32_t m_rotation = 0;
    std::int32_t m_scale = kDefaultScale;
    CRawShotCorrection* m_correction = nullptr;
    std::uint8_t* m_output = nullptr;
    std::array<double, 3> m_isoGains{1.0, 1.0, 1.0};
    std::array<double, 3> m_neutralGains{1.0, 1.0, 1.0};
    std::unique_ptr<CRawColorCorrection> m_rawColorCorrection;
    const std::uint16_t* m_rawPlane = nullptr;
};
