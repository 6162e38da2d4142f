// Reads the thumbnail record of an arbitrary file taken as a raw scan file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "imagefiles/RawScanThumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0x7FFFFFFF)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    SRawScanThumbnail thumbnail;
    ReadRawScanThumbnail(&stream, thumbnail);
    return 0;
}
