// Reads arbitrary card shot names (and load dialog base names) as the names of the raw files a
// load writes into the capture folder: the result must be one plain file name. The first byte
// splits the dialog's base name from the shot's name; the second picks the first number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "camera/storage/CardShotNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 2);
    const std::int32_t first = data[1] < 128 ? -1 : data[1];
    const std::string base(reinterpret_cast<const char*>(data + 2), split);
    const std::string shot(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);
    const std::string name = MakeCardShotFileName(base, first, 3, shot);
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || (!name.empty() && name.front() == '.'))
        std::abort();
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            std::abort();
    if (name.size() < 9 || name.compare(name.size() - 4, 4, ".ruv") != 0)
        std::abort();
    return 0;
}
