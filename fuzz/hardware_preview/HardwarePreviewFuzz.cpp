// A camera back's hardware preview: the first bytes choose the kind, the size, the angle
// and the options; the rest is the preview as it arrived.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"

namespace {
void Drop(std::int32_t, std::int32_t, std::int32_t, const std::uint16_t*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 8)
        return 0;
    CK40_ImageCaptureData record(static_cast<float>(static_cast<std::int16_t>(data[4] << 8 | data[5])),
                                 static_cast<std::uint16_t>(data[1] % 64 + 1), static_cast<std::uint16_t>(data[2] % 64 + 1));
    record.m_previewType = data[0] % 6;
    CRawShotImage image(96, 96);
    SetPreviewSink(image, SPreviewRequest{&Drop, data[3] % 8 + 1, 0, 0, 96, 96});
    DevelopHardwarePreview(image, data + 8, size - 8, record, data[6] % 24, (data[7] & 1) != 0);
    return 0;
}
