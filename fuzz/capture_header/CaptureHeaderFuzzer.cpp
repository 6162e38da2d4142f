// Parses an arbitrary byte block as the shot header a camera back sends before a capture:
// a TIFF header whose directories, Exif entries and maker note are read as the beginning of
// the shot's raw file. The parse must end, and what it accepts must be sizes a buffer can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "camera/capture/CaptureFetcher.h"
#include "imagefiles/CaptureData.h"
#include "imagefiles/RawTiffInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    RawTiffInfo header;
    if (CCaptureFetcher::ParseShotHeader(data, static_cast<std::uint32_t>(size), header) &&
        (CCaptureData::RawBytes(header) == 0 || header.imageNumber == 0))
        std::abort();
    return 0;
}
