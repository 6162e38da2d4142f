// CCaptureInfo: the capture information the camera object keeps of the picture in hand:
// a value with its setter, the picture kind (1 after construction), the state (5 once a raw
// file was loaded as the camera's picture), the multi-shot mode (0 single, 1 four-shot,
// 2 sixteen-shot), a value cleared with the mode, and the picture's geometry record.
#pragma once

#include <cstdint>

struct SPictureGeometry;

class CCaptureInfo {
public:
    CCaptureInfo() = default;
    CCaptureInfo(const CCaptureInfo&) = default;
    CCaptureInfo& operator=(const CCaptureInfo&) = default;
    virtual ~CCaptureInfo() = default;

    // The value, then picture kind 1 and state 0.
    void SetValue(std::int32_t value) {
        m_value = value;
        m_pictureKind = 1;
        m_state = 0;
    }
    // The mode, and the value beside it cleared.
    void SetMultiShotMode(std::int32_t mode) {
        m_multiShotMode = mode;
        m_modeValue = 0;
    }

    std::int32_t m_value = 0;
    std::int32_t m_pictureKind = 1;
    std::int32_t m_state = 0;
    std::int32_t m_multiShotMode = 0;
    std::int32_t m_modeValue = 0;
    // Not owned.
    SPictureGeometry* m_geometry = nullptr;
};
