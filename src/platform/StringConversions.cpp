// Text conversions and number helpers.
#include "platform/StringConversions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kAnsiDefaultChar = '?';

// Windows Western (1252): the bytes 0x80..0x9F; every other byte maps to the same code
// point. The five undefined bytes map to their C1 controls, as the system converter does.
constexpr char16_t kWestern80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

// Next code point of UTF-16 text; an unpaired surrogate gives U+FFFD and sets `lost`.
char32_t NextUtf16(std::u16string_view text, std::size_t& i, bool& lost) {
    char32_t u = text[i++];
    if (IsHighSurrogate(u) && i < text.size() && IsLowSurrogate(text[i])) {
        return 0x10000 + ((u - 0xD800) << 10) + (char32_t(text[i++]) - 0xDC00);
    }
    if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
        lost = true;
        return kReplacement;
    }
    return u;
}

std::string Utf16ToUtf8(std::u16string_view text, bool& lost) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        AppendUtf8(out, NextUtf16(text, i, lost));
    }
    return out;
}

// Decodes one UTF-8 sequence at text[i] by the well-formed byte table. Returns false for a
// malformed sequence; `i` then moves past its longest valid beginning (at least one byte),
// so each malformed part becomes one replacement character.
bool NextUtf8(std::string_view text, std::size_t& i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i++);
    if (b < 0x80) {
        cp = b;
        return true;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        cp = b & 0x0F;
        if (b == 0xE0) {
            low = 0xA0;
        } else if (b == 0xED) {
            high = 0x9F; // no encoded surrogates
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        cp = b & 0x07;
        if (b == 0xF0) {
            low = 0x90;
        } else if (b == 0xF4) {
            high = 0x8F;
        }
    } else {
        return false;
    }
    for (int k = 0; k < more; ++k) {
        if (i >= text.size()) {
            return false;
        }
        unsigned char c = byte(i);
        if (c < low || c > high) {
            return false;
        }
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    return true;
}

std::u16string Utf8ToUtf16Lenient(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        AppendUtf16(out, NextUtf8(text, i, cp) ? cp : kReplacement);
    }
    return out;
}

bool Utf8ToUtf16Strict(std::string_view text, std::u16string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!NextUtf8(text, i, cp)) {
            out.clear();
            return false;
        }
        AppendUtf16(out, cp);
    }
    return true;
}

std::u16string AnsiToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        out += (b >= 0x80 && b <= 0x9F) ? kWestern80To9F[b - 0x80] : char16_t(b);
    }
    return out;
}

char ToAnsiChar(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    for (int k = 0; k < 32; ++k) {
        if (kWestern80To9F[k] == cp) {
            return static_cast<char>(0x80 + k);
        }
    }
    return kAnsiDefaultChar;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    bool lost = false;
    for (std::size_t i = 0; i < text.size();) {
        out += ToAnsiChar(NextUtf16(text, i, lost));
    }
    return out;
}

std::u16string_view UpToNul(std::u16string_view text) {
    return text.substr(0, std::min(text.size(), text.find(u'\0')));
}

// Copies at most bufferBytes / 2 - 1 units of `text` and a NUL unit into `buffer`.
void CopyUnitsToBuffer(const std::u16string& text, char16_t* buffer, int bufferBytes) {
    if (buffer == nullptr || text.empty() || bufferBytes < 2) {
        return;
    }
    std::size_t units = std::min<std::size_t>(text.size(), static_cast<std::size_t>(bufferBytes / 2 - 1));
    std::copy_n(text.data(), units, buffer);
    buffer[units] = 0;
}

bool IsWideSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

} // namespace

std::string WideToUtf8String(const std::u16string& text) {
    bool lost = false;
    return Utf16ToUtf8(UpToNul(text), lost);
}

std::u16string Utf8StringToWide(const std::string& text) {
    return Utf8ToUtf16Lenient(text);
}

std::u16string Utf8CharsToWide(const char* text) {
    return text == nullptr ? std::u16string() : Utf8ToUtf16Lenient(text);
}

std::u16string Utf8TextToCString(const char* text) {
    std::u16string out;
    MultiByteToWString(text, out, eCodePageUtf8);
    return out;
}

std::u16string Utf8StringToCString(const std::string& text) {
    return Utf8TextToCString(text.c_str());
}

std::string Utf16ToUtf8String(const char16_t* text, bool* lost) {
    if (text == nullptr) {
        return {};
    }
    bool anyLost = false;
    std::string out = Utf16ToUtf8(std::u16string_view(text), anyLost);
    if (lost != nullptr && anyLost) {
        *lost = true;
    }
    return out;
}

std::string WideCharsToUtf8String(const char16_t* text) {
    return Utf16ToUtf8String(text, nullptr);
}

std::string WideToAnsiString(const std::u16string& text) {
    return Utf16ToAnsi(text);
}

std::u16string AnsiStringToWide(const std::string& text) {
    return AnsiToUtf16(text);
}

bool MultiByteToWString(const char* text, std::u16string& out, unsigned codePage) {
    out.clear();
    const bool ansi =
        codePage == eCodePageAnsi || codePage == eCodePageThreadAnsi || codePage == eCodePageWestern;
    if (!ansi && codePage != eCodePageUtf8) {
        return false;
    }
    if (text == nullptr) {
        return true;
    }
    out = ansi ? AnsiToUtf16(text) : Utf8ToUtf16Lenient(text);
    return true;
}

std::u16string Utf8CharsToWString(const char* text) {
    std::u16string out;
    MultiByteToWString(text, out, eCodePageUtf8);
    return out;
}

int WideToUtf8Buffer(const char16_t* text, int length, char* buffer, int size) {
    if (text == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    std::u16string_view view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, length);
    bool lost = false;
    std::string bytes = Utf16ToUtf8(view, lost);
    // A NUL-terminated source converts its NUL too, so it needs one byte more.
    const std::size_t needed = bytes.size() + (length < 0 ? 1 : 0);
    if (needed > static_cast<std::size_t>(size)) {
        buffer[0] = 0;
        return 0;
    }
    // When the bytes fill the buffer, the last one gives way to the NUL: the whole character
    // it belonged to goes, so that the buffer never ends in a cut UTF-8 sequence.
    bytes = CutUtf8(bytes, static_cast<std::size_t>(size) - 1);
    const std::size_t kept = bytes.size();
    std::memcpy(buffer, bytes.data(), kept);
    buffer[kept] = 0;
    return static_cast<int>(kept);
}

std::string WStringToNarrow(const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    std::vector<char> buffer(text.size() * 4 + 1);
    int count = WideToUtf8Buffer(text.data(), static_cast<int>(text.size()), buffer.data(),
                                 static_cast<int>(buffer.size()));
    return std::string(buffer.data(), static_cast<std::size_t>(count));
}

std::string WStringToUtf8(const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    bool lost = false;
    std::size_t size = Utf16ToUtf8(text, lost).size();
    std::vector<char> buffer(size + 1);
    int count = WideToUtf8Buffer(text.data(), static_cast<int>(text.size()), buffer.data(),
                                 static_cast<int>(buffer.size()));
    return std::string(buffer.data(), static_cast<std::size_t>(count));
}

std::u16string Utf8ToWString(const std::string& text) {
    std::u16string out;
    Utf8ToUtf16Strict(text, out);
    return out;
}

std::u16string Utf8ToWStringExact(const std::string& text) {
    return Utf8ToWString(text);
}

std::u16string RoundTripAnsi(const char16_t* text) {
    if (text == nullptr) {
        return {};
    }
    return AnsiToUtf16(Utf16ToAnsi(text));
}

std::u16string PackUtf8Units(const std::u16string& text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 3);
    for (char16_t u : text) {
        if (u < 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(u));
        } else if (u < 0x800) {
            bytes.push_back(static_cast<std::uint8_t>(0xC0 | (u >> 6)));
            bytes.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
        } else {
            bytes.push_back(static_cast<std::uint8_t>(0xE0 | (u >> 12)));
            bytes.push_back(static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F)));
            bytes.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
        }
    }
    std::u16string packed((bytes.size() + 1) / 2, u'\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        packed[k / 2] |= static_cast<char16_t>(k % 2 == 0 ? bytes[k] : bytes[k] << 8);
    }
    return packed;
}

std::string PackUtf8UnitsToString(const std::u16string& text, char16_t* buffer, int bufferBytes) {
    std::u16string packed = PackUtf8Units(text);
    CopyUnitsToBuffer(packed, buffer, bufferBytes);
    std::string bytes;
    for (char16_t u : packed) {
        for (int shift : {0, 8}) {
            char b = static_cast<char>((u >> shift) & 0xFF);
            if (b == 0) {
                return bytes;
            }
            bytes += b;
        }
    }
    return bytes;
}

std::u16string DecodeUtf8Units(const std::u16string& text, char16_t* buffer, int bufferBytes) {
    std::u16string out;
    const std::size_t n = text.size();
    const auto byte = [&](std::size_t k) { return static_cast<unsigned>(text[k] & 0xFF); };
    for (std::size_t i = 0; i < n;) {
        unsigned b = byte(i);
        int more = 0;
        if (b <= 0x7E) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        if (b >= 0xC0 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
        } else if (b >= 0xF0 && b <= 0xF7) {
            more = 3;
        } else if (b >= 0xF8 && b <= 0xFB) {
            more = 4;
        } else if (b >= 0xFC && b <= 0xFD) {
            more = 5;
        } else {
            ++i; // not a lead byte: dropped
            continue;
        }
        if (i + static_cast<std::size_t>(more) >= n) {
            break; // cut off by the end of the text
        }
        unsigned value = 0;
        if (more == 1) {
            value = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        } else if (more == 2) {
            value = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        } else {
            // Longer forms keep the payload of their last three bytes, cut to 16 bits.
            value = ((byte(i + more - 2) & 0x3F) << 12) | ((byte(i + more - 1) & 0x3F) << 6) |
                    (byte(i + more) & 0x3F);
        }
        out += static_cast<char16_t>(value & 0xFFFF);
        i += static_cast<std::size_t>(more) + 1;
    }
    CopyUnitsToBuffer(out, buffer, bufferBytes);
    return out;
}

std::string WidenBytesToUtf16Bytes(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    std::string out;
    out.reserve(bytes.size() * 2 + 2);
    for (char b : bytes) {
        out += b;
        out += '\0';
    }
    out.append(2, '\0');
    return out;
}

std::string NarrowNonZeroBytes(const std::u16string& text) {
    const std::size_t byteCount = text.size() * 2;
    const auto byte = [&](std::size_t k) { return static_cast<char>((text[k / 2] >> (k % 2 * 8)) & 0xFF); };
    std::string out;
    std::size_t position = 0;
    for (std::size_t step = 0; step < text.size() && position < byteCount; ++step) {
        char b = byte(position);
        if (b != 0) {
            out += b;
            position += 2;
        } else {
            position += 1;
        }
    }
    return out;
}

std::u16string ReplaceEllipsis(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\u2026') {
            out += u"...";
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string QuoteText(const std::u16string& text) {
    return u"\"" + text + u"\"";
}

bool IsDigitsAndSpaces(const std::u16string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) {
        return IsWideSpace(c) || (c >= u'0' && c <= u'9');
    });
}

bool IsDigitsOnly(const std::u16string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

void TrimSpaces(std::string& text) {
    // Blanks are single bytes in UTF-8, so trimming the bytes gives the same text as trimming
    // the wide form, without replacing bytes that are not valid UTF-8.
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

void TrimSpacesCString(std::u16string& text, bool left) {
    if (text.empty()) {
        return;
    }
    std::size_t last = text.find_last_not_of(u' ');
    text.erase(last == std::u16string::npos ? 0 : last + 1);
    if (left) {
        text.erase(0, std::min(text.size(), text.find_first_not_of(u' ')));
    }
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
    const auto upper = [](std::string s) {
        for (char& c : s) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return s;
    };
    return upper(text).find(upper(part)) != std::string::npos;
}

int TrimTrailingBlanks(char* buffer) {
    constexpr int kLimit = 255;
    const void* nul = std::memchr(buffer, 0, kLimit);
    if (nul == nullptr) {
        return kLimit;
    }
    const int end = static_cast<int>(static_cast<const char*>(nul) - buffer);
    for (int k = end - 1; k >= 0 && buffer[k] == ' '; --k) {
        buffer[k] = 0;
    }
    return end;
}

int CompareWStringsNoCase(std::u16string_view a, std::u16string_view b) {
    const auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        char16_t x = lower(a[k]), y = lower(b[k]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareWStrings(std::u16string_view a, std::u16string_view b) {
    int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

char16_t EscapeMarkupChar(char16_t c) {
    switch (c) {
    case u'%':
        return u'd';
    case u'&':
        return u'h';
    case u'\'':
        return u'f';
    case u'(':
        return u'b';
    default:
        return c;
    }
}

char16_t UnescapeMarkupChar(char16_t c) {
    switch (c) {
    case u'd':
        return u'%';
    case u'h':
        return u'&';
    case u'f':
        return u'\'';
    case u'b':
        return u'(';
    default:
        return c;
    }
}

std::string IntToString(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    return text;
}

std::uint32_t MakeRational(double value) {
    constexpr double kScale = 32768.0;
    constexpr std::uint32_t kMaxDenominator = 65535;
    const auto roundHalfUp = [](double x) { return static_cast<std::uint32_t>(x + 0.5); };
    if (!(value > 0.0)) {
        value = 0.0; // negative, and NaN
    }
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    std::uint32_t searchStart = 0;
    if (value >= 1.0) {
        denominator = roundHalfUp(kScale / value);
        if (denominator >= 2 && 32768 % denominator == 0) {
            return ((32768 / denominator) << 16) | 1;
        }
        numerator = 32768;
        searchStart = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(denominator)));
    } else {
        denominator = 32768;
        if (value > 0.0) {
            const double reciprocal = 1.0 / value;
            const double whole = std::floor(reciprocal + 0.5);
            // A reciprocal beyond the 16-bit denominator cannot be stored; the value then
            // stays on the 32768 scale.
            if (std::fabs(reciprocal - whole) < 0.00003 && whole <= kMaxDenominator) {
                denominator = static_cast<std::uint32_t>(whole);
            }
        }
        numerator = roundHalfUp(value * denominator);
        if (numerator >= 2 && denominator % numerator == 0) {
            return (1u << 16) | (denominator / numerator);
        }
        searchStart = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(numerator)));
    }
    if (denominator == 0) {
        return (numerator << 16) | 1;
    }
    // Only the first common factor found, counting down, is removed.
    for (std::uint32_t k = searchStart; k >= 2; --k) {
        if (numerator % k == 0 && denominator % k == 0) {
            numerator /= k;
            denominator /= k;
            break;
        }
    }
    return (numerator << 16) | (denominator & 0xFFFF);
}

void FormatBinary(char16_t* buffer, std::uint32_t value) {
    int length = 0;
    for (int bit = 31; bit >= 0; --bit) {
        if (length > 0 || ((value >> bit) & 1) != 0) {
            buffer[length++] = ((value >> bit) & 1) != 0 ? u'1' : u'0';
        }
    }
    buffer[length] = 0;
}

int ParseBaseNumber(const char* text, int count, int base) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (text == nullptr || base < 2 || base > 36) {
        return 0;
    }
    const std::string_view alphabet(kDigits, static_cast<std::size_t>(base));
    unsigned value = 0;
    for (int k = 0; k < count && text[k] != 0; ++k) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
        std::size_t digit = alphabet.find(c);
        if (digit != std::string_view::npos) {
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        }
    }
    return static_cast<int>(value);
}

bool FloatEquals(float a, float b) {
    return std::fabs(a - b) <= 1.1920929e-7f;
}
bool FloatDiffers(float a, float b) {
    return !FloatEquals(a, b);
}
bool DoubleEquals(double a, double b) {
    return std::fabs(a - b) <= 2.220446e-16;
}
bool DoubleDiffers(double a, double b) {
    return !DoubleEquals(a, b);
}

void CStateVector::Dump() const {
    char16_t text[33];
    FormatBinary(text, m_bits);
}

std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
