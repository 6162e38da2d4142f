#include "devicelink/LinkText.h"

#include <cstring>
#include <new>

#include "platform/StringConversions.h"
#include "devicelink/CommandHeader.h"

namespace {

// A UTF-16 unit with letters folded to lower case (Latin-1 and the basic Latin, Greek and
// Cyrillic blocks, where the cases are a fixed distance apart).
char16_t FoldUnit(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 0x50);
    return c;
}

template <class Fold>
int CompareUnits(const char16_t* a, const char16_t* b, Fold fold) {
    static constexpr char16_t kEmpty[1] = {0};
    a = a ? a : kEmpty;
    b = b ? b : kEmpty;
    for (;; ++a, ++b) {
        const char16_t x = fold(*a);
        const char16_t y = fold(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

} // namespace

std::u16string Utf8ToWide(const std::string& text) {
    return Utf8ToWString(text);
}

std::string WideToUtf8(const std::u16string& text) {
    bool lost = false;
    std::string result = Utf16ToUtf8String(text.c_str(), &lost);
    return lost ? std::string() : result;
}

int Utf8ToWide(const char* text, char16_t* buffer, int size) {
    if (!text || !buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    const std::u16string wide = Utf8ToWString(text);
    if (wide.empty() || static_cast<int>(wide.size()) >= size)
        return 0;
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    buffer[wide.size()] = 0;
    return static_cast<int>(wide.size());
}

int WideToUtf8(const char16_t* text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    const std::string utf8 = text ? Utf16ToUtf8String(text) : std::string();
    std::size_t length = utf8.size();
    if (length > static_cast<std::size_t>(size - 1)) {
        // Cut before the character that does not fit whole.
        length = static_cast<std::size_t>(size - 1);
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, utf8.data(), length);
    buffer[length] = 0;
    return static_cast<int>(length);
}

int CompareWide(const char16_t* a, const char16_t* b) {
    return CompareUnits(a, b, [](char16_t c) { return c; });
}

int CompareWideNoCase(const char16_t* a, const char16_t* b) {
    return CompareUnits(a, b, FoldUnit);
}

std::uint8_t* CAlignedBuffer::Allocate(std::size_t size) {
    Free();
    if (size > static_cast<std::size_t>(-1) - m_alignment)
        return nullptr;
    m_block.reset(new (std::nothrow) std::uint8_t[size + m_alignment - 1]);
    if (!m_block)
        return nullptr;
    m_aligned = reinterpret_cast<std::uint8_t*>(
        AlignUp(reinterpret_cast<std::uintptr_t>(m_block.get()), static_cast<std::uintptr_t>(m_alignment)));
    m_size = size;
    return m_aligned;
}

void CAlignedBuffer::Free() {
    m_block.reset();
    m_aligned = nullptr;
    m_size = 0;
}
