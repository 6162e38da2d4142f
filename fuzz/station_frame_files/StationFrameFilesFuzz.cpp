// The calibration station's files read into a raw shot image: the bytes are a station black
// file and a station calibration file. The image takes the size the black header names when
// it is small, so that whole frames are read; nothing may be read or written past the image's
// buffers or the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "core/StreamPC.h"
#include "raw/develop/CaptureFrame.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    int width = 8, height = 6;
    if (size >= 28 && Le32(data + 20) >= 1 && Le32(data + 20) <= 64 && Le32(data + 24) >= 1 && Le32(data + 24) <= 64) {
        width = static_cast<int>(Le32(data + 20));
        height = static_cast<int>(Le32(data + 24));
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 2 + 16;
    std::vector<std::uint8_t> raw(bytes), dark(bytes), gain(bytes);
    CRawShotImage image(width, height, std::array<std::uint8_t*, 3>{raw.data(), dark.data(), gain.data()});
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(4096));
    if (size > 0)
        stream->Write(data, static_cast<int>(size));
    stream->Seek(0);
    image.LoadStationBlack(stream.get());
    if (image.GetBlackDescriptor().entryCount > SShotBlackDescriptor::kMaxEntries)
        std::abort();
    if (image.LoadStationCalibration(stream.get()) && image.GetStationData().size() + 32 > size)
        std::abort();
    image.FinishStationData();
    return 0;
}
