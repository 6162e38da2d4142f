#include "remote/RemoteText.h"

#include <algorithm>
#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at `pos` (0 when there is none) and its code.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t pos, std::uint32_t& code) {
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    code = lead;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string MakeDisplayNickName(const std::string& nick) {
    std::string shown;
    shown.reserve(std::min(nick.size(), kMaxShownNickNameBytes));
    for (std::size_t pos = 0; pos < nick.size();) {
        std::uint32_t code = 0;
        const std::size_t length = Utf8SequenceLength(nick, pos, code);
        // C0 and C1 control characters and DEL.
        const bool control = length != 0 && (code < 0x20 || (code >= 0x7F && code < 0xA0));
        if (length == 0 || control) {
            if (shown.size() + 1 > kMaxShownNickNameBytes)
                break;
            shown.push_back('?');
            pos += length == 0 ? 1 : length;
            continue;
        }
        if (shown.size() + length > kMaxShownNickNameBytes)
            break;
        shown.append(nick, pos, length);
        pos += length;
    }
    return shown;
}
