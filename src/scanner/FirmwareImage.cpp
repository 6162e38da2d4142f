#include "scanner/FirmwareImage.h"

#include <algorithm>

namespace firmware_image {

std::optional<int> FindRevision(std::span<const std::uint8_t> image) {
    const auto* begin = reinterpret_cast<const char*>(image.data());
    const std::string_view text(begin, image.size());
    const std::size_t at = text.find(kRevisionMarker);
    if (at == std::string_view::npos || image.size() - at < kRevisionOffset + 3)
        return std::nullopt;
    int revision = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = text[at + kRevisionOffset + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        revision = revision * 10 + (c - '0');
    }
    return revision;
}

std::optional<std::size_t> FindLogicDataStart(std::span<const std::uint8_t> image) {
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4)
        if (image[at] == 0xFF && image[at + 1] == 0xFF && image[at + 2] == 0xFF && image[at + 3] == 0xFF)
            return at;
    return std::nullopt;
}

bool IsUsableImage(int type, std::span<const std::uint8_t> image) {
    if (image.empty() || image.size() > kMaxFileSize)
        return false;
    switch (type) {
    case kTypeFirmware:
        return FindRevision(image).has_value();
    case kTypeMainLogic:
    case kTypeCCDLogic:
        return FindLogicDataStart(image).has_value();
    case kTypeBootLoader:
        return image.size() <= kBootLoaderAreaSize;
    default:
        return false;
    }
}

} // namespace firmware_image
