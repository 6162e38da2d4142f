// CCaptureFrame: the camera's capture frame, in which the shots of one capture are corrected
// and assembled (width, height, margins, frame buffers over the camera's shot buffers). The
// camera object builds it over its shot buffers and destroys it. So far it holds its
// geometry, the sensor set-up's margins, the turn of the developed picture, its colour
// temperature and the output buffer; the preparation, the checks and the calibration loading
// are still to come.
#pragma once

#include <array>
#include <cstdint>

class CRawShotCorrection;

class CCaptureFrame {
public:
    // The colour temperature of a new frame when there was none before.
    static constexpr std::int32_t kDefaultScale = 5700;

    CCaptureFrame(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}
    // Over the camera's three shot buffers (any may be null); they stay the camera's.
    CCaptureFrame(std::int32_t width, std::int32_t height, const std::array<std::uint8_t*, 3>& shotBuffers)
        : m_width(width), m_height(height), m_shotBuffers(shotBuffers) {}
    CCaptureFrame(const CCaptureFrame&) = delete;
    CCaptureFrame& operator=(const CCaptureFrame&) = delete;
    virtual ~CCaptureFrame() = default;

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
};
