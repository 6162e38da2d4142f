// The plug-in installer's list line parser on arbitrary bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "installers/InstallList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::string source, destination;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ParseInstallLine(text.substr(start, end - start), source, destination);
        start = end + 1;
    }
    return 0;
}
