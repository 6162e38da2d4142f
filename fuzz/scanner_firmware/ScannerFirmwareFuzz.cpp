// A file of the scanner's firmware folder: the input is checked as every image type the
// program downloads (firmware, the two logic images, the boot loader), and what the checks
// answer must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "scanner/FirmwareImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The image sits in a buffer of exactly its own size so that any read past it shows.
    const std::vector<std::uint8_t> image(data, data + size);
    const std::span<const std::uint8_t> bytes(image);
    using namespace firmware_image;
    if (const auto revision = FindRevision(bytes); revision && (*revision < 0 || *revision > 999))
        std::abort();
    if (const auto start = FindLogicDataStart(bytes); start && (*start % 4 != 0 || *start + 4 > size))
        std::abort();
    for (const int type : {kTypeFirmware, kTypeMainLogic, kTypeCCDLogic, kTypeBootLoader, 1, -1})
        IsUsableImage(type, bytes);
    return 0;
}
