// A text built in a fixed buffer without allocation or locks, so that a signal handler can
// format its report with it. Text that does not fit is cut; the buffer stays NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

class CSignalSafeText {
public:
    CSignalSafeText(char* buffer, std::size_t capacity);

    CSignalSafeText& Append(const char* text);
    CSignalSafeText& Append(const char* text, std::size_t length);
    CSignalSafeText& AppendChar(char c);
    // Decimal, right-aligned in at least width places.
    CSignalSafeText& AppendUnsigned(std::uint64_t value, int width = 0);
    CSignalSafeText& AppendSigned(std::int64_t value, int width = 0);
    // Lower-case hexadecimal without prefix, zero-padded to at least digits places.
    CSignalSafeText& AppendHex(std::uint64_t value, int digits = 0);
    // Two decimal digits with a leading zero.
    CSignalSafeText& AppendTwoDigits(unsigned value);

    const char* Text() const { return m_buffer; }
    std::size_t Length() const { return m_length; }
    void Clear();

private:
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

// Writes the whole text to the file descriptor, retrying short writes; async-signal-safe.
void WriteAllToFd(int fd, const char* text, std::size_t length);
// The same, turning every "\n" into "\r\n" (the line ends of the program's text logs).
void WriteCrLfToFd(int fd, const char* text, std::size_t length);
