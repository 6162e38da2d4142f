// The device link's text helpers: UTF-8 and UTF-16 into a caller's buffer and as strings,
// the ordinal and the case-insensitive comparison of UTF-16 texts, and a buffer whose
// memory is aligned (built on AlignUp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// UTF-8 (up to its NUL) into `buffer` of `size` UTF-16 units, terminator included: the
// number of units before the terminator; 0 for invalid UTF-8, a null text or buffer, or a
// buffer too small for the whole text (the buffer then holds an empty text when it has room).
int Utf8ToWide(const char* text, char16_t* buffer, int size);
// UTF-16 (up to its NUL) into `buffer` of `size` bytes, cut to the buffer at a whole
// character and terminated: the number of bytes before the terminator (0 without a buffer).
int WideToUtf8(const char16_t* text, char* buffer, int size);
// The string forms; empty on failure (invalid UTF-8, an unpaired surrogate).
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);

// Below 0, 0 or above 0 as `a` sorts before, with or after `b`: by code units, and with
// letters compared without case (null counts as empty).
int CompareWide(const char16_t* a, const char16_t* b);
int CompareWideNoCase(const char16_t* a, const char16_t* b);

// One block of memory handed out at an alignment (at least 1): each allocation frees the
// previous block and takes size + alignment - 1 bytes.
class CAlignedBuffer {
public:
    explicit CAlignedBuffer(std::size_t alignment = 1) : m_alignment(alignment < 1 ? 1 : alignment) {}
    // The aligned start of a new block of `size` bytes, or null when it cannot be had.
    std::uint8_t* Allocate(std::size_t size);
    std::uint8_t* Get() const { return m_aligned; }
    std::size_t GetSize() const { return m_size; }
    std::size_t GetAlignment() const { return m_alignment; }
    void Free();

private:
    std::size_t m_alignment;
    std::unique_ptr<std::uint8_t[]> m_block;
    std::uint8_t* m_aligned = nullptr;
    std::size_t m_size = 0;
};
