// ICameraPreviewSink: where the camera hands the reduced preview of a shot it takes. The
// capture flow answers it with its preview line chain.
#pragma once

#include <cstdint>

class ICameraPreviewSink {
public:
    virtual ~ICameraPreviewSink() = default;
    // `rows` rows from `firstRow` on, each `columns` 16-bit RGB pixels (three samples a
    // pixel, in the shot's orientation). A call with null pixels ends the picture.
    virtual void OnPreviewRows(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                               const std::uint16_t* pixels) = 0;
};
