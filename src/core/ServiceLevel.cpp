#include "core/ServiceLevel.h"

#include <atomic>

namespace {

std::atomic<int> gServiceLevel{kServiceLevelUser};
// levelAccessBits: the feature mask of the level.
std::atomic<std::uint8_t> levelAccessBits{0};
std::atomic<bool> gDebugMode{false};

std::uint8_t MaskOfLevel(int level) {
    switch (level) {
    case kServiceLevelDealer:
        return 4;
    case kServiceLevelService:
        return 239;
    case kServiceLevelFactory:
        return 255;
    default:
        return 0;
    }
}

} // namespace

void SetServiceLevel(int level) {
    gServiceLevel.store(level);
    levelAccessBits.store(MaskOfLevel(level));
}

int GetServiceLevel() {
    return gServiceLevel.load();
}

std::uint8_t GetServiceAccessBits() {
    return levelAccessBits.load();
}

bool TestServiceAccessBit(std::uint8_t bits) {
    return (levelAccessBits.load() & bits) != 0;
}

void ToggleServiceAccessBit8() {
    levelAccessBits.fetch_xor(kServiceBitToggled);
}

bool IsDebugMode() {
    return gDebugMode.load();
}

void SetDebugMode(bool on) {
    gDebugMode.store(on);
}
