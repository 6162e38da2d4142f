// Reads arbitrary folder entry names as capture file names: the sequence number parse of new
// capture files, and the names made from it. The first byte splits base name and entry name.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "camera/capture/CaptureFileNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const std::string base(reinterpret_cast<const char*>(data + 1), split);
    const std::string name(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split);
    const std::int32_t number = CaptureSequenceNumber(name, base);
    if (number < -1)
        std::abort();
    if (IsPlainBaseName(base) && number >= 0 && number < 0x7FFFFFFF) {
        const std::string next = MakeCaptureFileName(base, number + 1);
        if (next.compare(0, base.size(), base) != 0)
            std::abort();
    }
    (void)MakeFinalTIFFName(name);
    (void)NextCloneName(name);
    return 0;
}
