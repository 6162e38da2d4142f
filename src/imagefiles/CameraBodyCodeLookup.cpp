#include "imagefiles/CameraBodyCodeLookup.h"

#include <atomic>

namespace {

constexpr std::int32_t kNoBody = 99;

std::atomic<CameraBodyCodeLookup> gLookup{nullptr};

} // namespace

void SetCameraBodyCodeLookup(CameraBodyCodeLookup lookup) {
    gLookup.store(lookup);
}

std::int32_t GetCameraBodyCode(const char* modelText) {
    const CameraBodyCodeLookup lookup = gLookup.load();
    return lookup != nullptr && modelText != nullptr ? lookup(modelText) : kNoBody;
}
