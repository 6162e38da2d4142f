#include "core/KeyCoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/StringConversions.h"

void ReadStringInto(CKeyCoder* coder, std::string key, char* destination, int limit) {
    const std::string value = coder->ReadString(key);
    if (limit <= 0) {
        std::memcpy(destination, value.c_str(), value.size() + 1);
        return;
    }
    // A text cut at the limit ends on a whole character, so that the field stays valid UTF-8.
    const auto places = static_cast<std::size_t>(limit);
    const std::string kept = CutUtf8(value.substr(0, value.find('\0')), places - 1);
    std::memcpy(destination, kept.data(), kept.size());
    std::fill(destination + kept.size(), destination + places, '\0');
}
