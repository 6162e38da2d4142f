// CCaptureFrame: the camera's capture frame, in which the shots of one capture are corrected
// and assembled (width, height, frame buffers over the camera's shot buffers). The camera
// object builds it over its shot buffers and destroys it. Only its geometry exists so far;
// the preparation, the checks and the calibration loading are still to come.
#pragma once

#include <cstdint>

class CCaptureFrame {
public:
    CCaptureFrame(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}
    CCaptureFrame(const CCaptureFrame&) = delete;
    CCaptureFrame& operator=(const CCaptureFrame&) = delete;
    virtual ~CCaptureFrame() = default;

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }

private:
    std::int32_t m_width;
    std::int32_t m_height;
};
