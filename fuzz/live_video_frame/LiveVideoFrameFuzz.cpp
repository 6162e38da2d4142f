// A live-video frame as a camera back sends it: the first bytes make the header, then the
// split between the frame and its reference block; the rest is the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"

namespace {
void DropLiveVideoLines(std::int32_t, std::int32_t, std::int32_t, const std::uint16_t*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 10)
        return 0;
    SLiveVideoFrameHeader header;
    header.width = static_cast<std::uint16_t>(data[0] % 64);
    header.height = static_cast<std::uint16_t>(data[1] % 64);
    header.rotation = static_cast<std::uint16_t>(data[2] % 4 * 90);
    header.exposure = data[3] / 16.0;
    header.kind = data[4] % 10;
    header.referenceWidth = static_cast<std::uint16_t>(data[5] % 64);
    header.referenceHeight = static_cast<std::uint16_t>(data[6] % 64);
    const std::size_t split = std::min<std::size_t>(size - 10, static_cast<std::size_t>(data[7] << 8 | data[8]));
    const std::uint8_t* frame = data + 10;
    const double gains[3] = {1.0, 0.8, 1.5};
    const std::int16_t calibration[2] = {static_cast<std::int16_t>(data[9]), -3};
    const std::uint16_t levels[2] = {0x7000, 0x9000};
    CRawShotImage image(128, 128);
    SetPreviewSink(image, SPreviewRequest{&DropLiveVideoLines, 2, 0, 0, 128, 128});
    DevelopLiveVideoFrame(header, image, frame, split, gains, frame + split, size - 10 - split, calibration, levels);
    return 0;
}
