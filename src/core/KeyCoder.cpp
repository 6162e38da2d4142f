#include "core/KeyCoder.h"

#include <algorithm>
#include <cstring>
#include <string>

void ReadStringInto(CKeyCoder* coder, std::string key, char* destination, int limit) {
    const std::string value = coder->ReadString(key);
    if (limit <= 0) {
        std::memcpy(destination, value.c_str(), value.size() + 1);
        return;
    }
    const auto places = static_cast<std::size_t>(limit);
    const std::size_t copied = value.size() < places ? value.size() : places - 1;
    std::memcpy(destination, value.data(), copied);
    std::fill(destination + copied, destination + places, '\0');
}
