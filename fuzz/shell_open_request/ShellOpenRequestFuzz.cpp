// The hand-over socket's request parser on any bytes: a request it accepts prints back as
// the same text, apart from leading zeros and "-0".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/app/ShellOpenRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    long number = 0;
    if (!ParseShellOpenRequest(text, number))
        return 0;
    if (std::strtol(text.c_str(), nullptr, 10) != number)
        std::abort();
    return 0;
}
