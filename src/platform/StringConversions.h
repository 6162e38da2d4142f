// Conversions between UTF-8 narrow texts, UTF-16 wide texts and the ANSI code page, the
// packed UTF-8 form of XML documents, and the small text and number helpers shared by all.
//
// Wide texts are UTF-16 in std::u16string (the window layer's strings and the UTF-16 file
// and wire formats); narrow texts are UTF-8 in std::string. The ANSI code page of this
// system is Windows Western (1252).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Code pages understood by MultiByteToWString.
enum ECodePage : unsigned {
    eCodePageAnsi = 0,       // the system's ANSI code page (1252 here)
    eCodePageThreadAnsi = 3, // the thread's ANSI code page (1252 here)
    eCodePageWestern = 1252,
    eCodePageUtf8 = 65001,
};

// --- Conversions between the three forms (none changes its input) ---

// UTF-16 to UTF-8; stops at the first NUL. An unpaired surrogate becomes U+FFFD.
// The text with ASCII letters turned to upper or lower case; other bytes (UTF-8 sequences
// included) stay as they are, whatever the locale.
// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

std::string AsciiUpper(std::string text);
std::string AsciiLower(std::string text);

std::string WideToUtf8String(const std::u16string& text);
// UTF-8 to UTF-16; malformed bytes become U+FFFD, never an error.
std::u16string Utf8StringToWide(const std::string& text);
// As Utf8StringToWide up to the first NUL; null gives an empty text.
std::u16string Utf8CharsToWide(const char* text);
std::u16string Utf8TextToCString(const char* text);
std::u16string Utf8StringToCString(const std::string& text);
// UTF-16 up to the first NUL to UTF-8; null gives an empty text. `lost` (when given) is
// set to true when a character could not be represented (an unpaired surrogate, written
// as U+FFFD); it is never cleared.
std::string Utf16ToUtf8String(const char16_t* text, bool* lost = nullptr);
std::string WideCharsToUtf8String(const char16_t* text);
// To and from the ANSI code page; characters it lacks become '?'.
std::string WideToAnsiString(const std::u16string& text);
std::u16string AnsiStringToWide(const std::string& text);
// Converts a NUL-terminated text of the given code page. `out` is emptied first; null text
// succeeds with an empty result; an unknown code page gives false.
bool MultiByteToWString(const char* text, std::u16string& out, unsigned codePage);
std::u16string Utf8CharsToWString(const char* text);
// UTF-8 of `length` units of `text` (a negative length: up to the first NUL) into `buffer`,
// always NUL-terminated. When the bytes would fill the buffer completely, the last
// (whole) character gives way to the NUL. Returns the number of bytes before the NUL, or 0
// on failure (null text or buffer, or a buffer too small for the result).
int WideToUtf8Buffer(const char16_t* text, int length, char* buffer, int size);
std::string WStringToNarrow(const std::u16string& text);
std::string WStringToUtf8(const std::u16string& text);
// Strict UTF-8: malformed input gives an empty text.
std::u16string Utf8ToWString(const std::string& text);
std::u16string Utf8ToWStringExact(const std::string& text);
// The text through the ANSI code page and back; null gives an empty text.
std::u16string RoundTripAnsi(const char16_t* text);

// --- Packed and byte-level forms ---

// UTF-8 bytes two per 16-bit unit, the first in the low half; each UTF-16 unit is encoded
// by itself (a surrogate pair becomes two three-byte sequences).
std::u16string PackUtf8Units(const std::u16string& text);
// Packs the text, copies at most bufferBytes / 2 - 1 units and a NUL unit into `buffer`
// (when given and the text is not empty) and returns the packed bytes up to the first NUL.
std::string PackUtf8UnitsToString(const std::u16string& text, char16_t* buffer, int bufferBytes);
// Reads the low byte of each unit as one UTF-8 byte and decodes it (lenient, see the .cpp);
// the result is also copied into `buffer` as by PackUtf8UnitsToString.
std::u16string DecodeUtf8Units(const std::u16string& text, char16_t* buffer, int bufferBytes);
// Each byte followed by a 0 byte, then two 0 bytes; empty gives empty.
std::string WidenBytesToUtf16Bytes(const std::string& bytes);
// Walks the little-endian bytes of the text, one step per unit: a non-zero byte is kept and
// the walk moves two bytes on, a zero byte moves it one byte on.
std::string NarrowNonZeroBytes(const std::u16string& text);

// --- Text helpers ---

std::u16string ReplaceEllipsis(const std::u16string& text);
std::u16string QuoteText(const std::u16string& text);
bool IsDigitsAndSpaces(const std::u16string& text);
bool IsDigitsOnly(const std::u16string& text);
// Removes leading and trailing blanks (U+0020).
void TrimSpaces(std::string& text);
// At most `maxBytes` bytes of a UTF-8 text, never splitting a character: a cut backs off
// to the start of the character that would straddle it.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);
void TrimSpacesCString(std::u16string& text, bool left);
bool ContainsNoCase(const std::string& text, const std::string& part);
// Blanks before the first NUL of the first 255 bytes become NULs; returns the index of that
// NUL, or 255 when there is none.
int TrimTrailingBlanks(char* buffer);
// Case-insensitive (ASCII letters) and plain comparisons by 16-bit unit; -1, 0 or 1.
int CompareWStringsNoCase(std::u16string_view a, std::u16string_view b);
int CompareWStrings(std::u16string_view a, std::u16string_view b);
// '%' <-> 'd', '&' <-> 'h', '\'' <-> 'f', '(' <-> 'b'; other characters unchanged.
char16_t EscapeMarkupChar(char16_t c);
char16_t UnescapeMarkupChar(char16_t c);

// `p` when the thread's last error code (errno) is 0, else null.
template <typename T>
T* NullOnLastError(T* p) {
    return errno == 0 ? p : nullptr;
}

// --- Number helpers ---

std::string IntToString(int value);
// A 16.16 fraction (numerator high, denominator low) on the scale 32768.
std::uint32_t MakeRational(double value);
// Binary digits of the value, most significant first, NUL-terminated; 0 gives an empty
// text. The buffer holds at least 33 units.
void FormatBinary(char16_t* buffer, std::uint32_t value);
// Value of the digits among the first `count` characters in `base` (2..36), letters in
// either case; other characters are skipped. A null text or a base out of range gives 0.
int ParseBaseNumber(const char* text, int count, int base);
bool FloatEquals(float a, float b);
bool FloatDiffers(float a, float b);
bool DoubleEquals(double a, double b);
bool DoubleDiffers(double a, double b);

// --- Bit set ---

inline std::uint32_t BitOfIndex(unsigned index) {
    return index < 32 ? (std::uint32_t{1} << index) : 0;
}

class CStateVector {
public:
    virtual ~CStateVector() = default;

    void Set(std::uint32_t mask) { m_bits |= mask; }
    std::uint32_t Clear(std::uint32_t mask) {
        m_bits &= ~mask;
        return ~mask;
    }
    bool IsSet(std::uint32_t mask) const { return (m_bits & mask) != 0; }
    bool IsClear(std::uint32_t mask) const { return (m_bits & mask) == 0; }
    bool IsEmpty() const { return m_bits == 0; }
    void Reset() { m_bits = 0; }
    void Dump() const;

private:
    std::uint32_t m_bits = 0;
};
