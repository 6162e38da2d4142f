// Shot files that become raw files: DNG and raw files a type-7 back wrote to its card, and
// the exported shot files of a card export.
#include <cctype>

#include "camera/storage/K40Transfer.h"

namespace {

constexpr int kNewModelFirst = 15;
constexpr int kNewModelLast = 27;
constexpr int kNewModelGeneration = 166;
constexpr int kOldModelGeneration = 224;

} // namespace

int GetFirmwareGeneration(const char* version, int modelCode) {
    if (version == nullptr)
        return 0;
    const char* at = version;
    if (modelCode >= kNewModelFirst && modelCode <= kNewModelLast) {
        while (*at >= 'A' && *at <= 'Z')
            ++at;
        int number = 0;
        while (std::isdigit(static_cast<unsigned char>(*at)) && number < 100000)
            number = number * 10 + (*at++ - '0');
        return number >= kNewModelGeneration ? 2 : 0;
    }
    while (*at != 0 && !std::isdigit(static_cast<unsigned char>(*at)))
        ++at;
    std::uint8_t number = 0;
    while (std::isdigit(static_cast<unsigned char>(*at)))
        number = static_cast<std::uint8_t>(number * 10 + (*at++ - '0'));
    return number >= kOldModelGeneration ? 2 : 0;
}
