#include "ui/kit/TextRoutines.h"

#include <cctype>
#include <cwctype>

#include "core/ResourceText.h"
#include "platform/StringConversions.h"

namespace {

// A character that trimming removes: white space or a control character, by the C library's
// single-byte or wide classification.
bool IsTrimmed(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isspace(byte) || std::iscntrl(byte) || std::iswspace(static_cast<wint_t>(byte)) ||
           std::iswcntrl(static_cast<wint_t>(byte));
}

} // namespace

std::u16string& LoadTextOr(const std::string& fallback, std::u16string& text, unsigned id) {
    text = LoadResourceText("", id);
    if (text.empty() && !fallback.empty())
        text = Utf8StringToWide(fallback);
    return text;
}

std::string& ToUpperString(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string& TrimString(std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsTrimmed(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && IsTrimmed(text[last - 1]))
        --last;
    text = text.substr(first, last - first);
    return text;
}
