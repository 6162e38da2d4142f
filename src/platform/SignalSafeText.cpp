#include "platform/SignalSafeText.h"

#include <cerrno>
#include <unistd.h>

CSignalSafeText::CSignalSafeText(char* buffer, std::size_t capacity)
    : m_buffer(buffer), m_capacity(capacity) {
    if (m_capacity > 0)
        m_buffer[0] = '\0';
}

void CSignalSafeText::Clear() {
    m_length = 0;
    if (m_capacity > 0)
        m_buffer[0] = '\0';
}

CSignalSafeText& CSignalSafeText::Append(const char* text, std::size_t length) {
    if (!text || m_capacity == 0)
        return *this;
    for (std::size_t i = 0; i < length && m_length + 1 < m_capacity; ++i)
        m_buffer[m_length++] = text[i];
    m_buffer[m_length] = '\0';
    return *this;
}

CSignalSafeText& CSignalSafeText::Append(const char* text) {
    if (!text)
        return *this;
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return Append(text, length);
}

CSignalSafeText& CSignalSafeText::AppendChar(char c) {
    return Append(&c, 1);
}

CSignalSafeText& CSignalSafeText::AppendUnsigned(std::uint64_t value, int width) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = count; pad < width; ++pad)
        AppendChar(' ');
    while (count > 0)
        AppendChar(digits[--count]);
    return *this;
}

CSignalSafeText& CSignalSafeText::AppendSigned(std::int64_t value, int width) {
    if (value >= 0)
        return AppendUnsigned(static_cast<std::uint64_t>(value), width);
    std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
    int digits = 1;
    for (std::uint64_t rest = magnitude / 10; rest != 0; rest /= 10)
        ++digits;
    for (int pad = digits + 1; pad < width; ++pad)
        AppendChar(' ');
    AppendChar('-');
    return AppendUnsigned(magnitude);
}

CSignalSafeText& CSignalSafeText::AppendHex(std::uint64_t value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    char out[16];
    int count = 0;
    do {
        out[count++] = kHex[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int pad = count; pad < digits; ++pad)
        AppendChar('0');
    while (count > 0)
        AppendChar(out[--count]);
    return *this;
}

CSignalSafeText& CSignalSafeText::AppendTwoDigits(unsigned value) {
    AppendChar(static_cast<char>('0' + (value / 10) % 10));
    return AppendChar(static_cast<char>('0' + value % 10));
}

void WriteAllToFd(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WriteCrLfToFd(int fd, const char* text, std::size_t length) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '\n')
            continue;
        WriteAllToFd(fd, text + start, i - start);
        WriteAllToFd(fd, "\r\n", 2);
        start = i + 1;
    }
    WriteAllToFd(fd, text + start, length - start);
}
