// The linker map reader: four phases over the upper-cased, trimmed lines of the map (load
// address, the publics table header, the public symbols, the line-number blocks).
#include "ui/kit/LinkerMapReader.h"

#include "ui/kit/TextRoutines.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kLoadAddressMarker = "PREFERRED LOAD ADDRESS IS ";
constexpr std::string_view kPublicsMarker = "PUBLICS BY VALUE";
constexpr std::string_view kRvaBaseMarker = "RVA+BASE";
constexpr std::string_view kLineNumbersMarker = "LINE NUMBERS FOR ";
constexpr std::string_view kSectionPrefix = "0001:";
constexpr std::size_t kSymbolNameColumn = 20;
constexpr std::uint32_t kSectionOffset = 0x1000;

std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

bool Holds(const std::string& line, std::string_view marker) { return line.find(marker) != std::string::npos; }

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(what); }

// The search of one line of the target's block: the exact entry, else the pair around it.
bool FindLineInEntries(const std::string& line, std::uint32_t offset, std::string& found) {
    const std::vector<std::string_view> tokens = Tokens(line);
    struct SEntry {
        std::string_view number;
        std::uint32_t offset;
    };
    std::vector<SEntry> entries;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].substr(0, kSectionPrefix.size()) != kSectionPrefix)
            continue;
        entries.push_back({tokens[i - 1], HexStringToInt(std::string(tokens[i].substr(kSectionPrefix.size())))});
    }
    for (const SEntry& entry : entries) {
        if (entry.offset == offset) {
            found = std::string(entry.number);
            return true;
        }
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].offset < offset)
            continue;
        if (k == 0) {
            if (entries[k].offset != offset)
                return false;
            found = std::string(entries[k].number);
            return true;
        }
        const SEntry& previous = entries[k - 1];
        if (previous.offset != 0 && previous.offset <= offset) {
            found = std::string(previous.number) + " - " + std::string(entries[k].number);
            return true;
        }
    }
    return false;
}

} // namespace

std::uint32_t HexStringToInt(const std::string& text) {
    // The stream's hexadecimal extraction: it takes an optional sign and "0x" prefix, and a
    // negative number wraps around as an unsigned one does ("-1" is 0xFFFFFFFF).
    std::istringstream in(text);
    std::uint32_t value = 0;
    in >> std::hex >> value;
    char rest = 0;
    if (in.fail() || in >> rest)
        throw std::invalid_argument("HexStringToInt(): Invalid format");
    return value;
}

bool NormalizeMapAddress(std::string& text, bool hexMode) {
    if (text.empty())
        return false;
    if (hexMode) {
        if (text.compare(0, 2, "0X") == 0) {
            const std::size_t keep = text.find_first_not_of("0X");
            text = keep == std::string::npos ? std::string() : text.substr(keep);
        }
        // A text of zeros is empty now: the caller beeps instead of analysing.
        if (text.size() > 8)
            return false;
        for (char c : text)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
        return true;
    }
    if (text.size() > 10)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::uint32_t MapAddressValue(const std::string& text, bool hexMode) {
    if (text.empty())
        return 0;
    if (hexMode)
        return HexStringToInt(text);
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 2147483647ull)
            return 2147483647u;
    }
    return static_cast<std::uint32_t>(value);
}

bool ReadLinkerMap(std::istream& in, std::uint32_t target, SMapLookup& result) {
    result = SMapLookup();
    std::uint32_t loadAddress = 0;
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    std::uint32_t offset = 0;
    bool haveLoadAddress = false;
    bool haveTable = false;
    bool lineSearch = false;
    bool inBlock = false;
    {
        std::string line;
        for (int read = 0; read < kMaxMapLines && std::getline(in, line); ++read) {
            ToUpperString(TrimString(line));
            if (line.empty())
                continue;
            if (!haveLoadAddress) {
                const std::size_t at = line.find(kLoadAddressMarker);
                if (at != std::string::npos) {
                    loadAddress = HexStringToInt(line.substr(kLoadAddressMarker.size()));
                    haveLoadAddress = true;
                }
                continue;
            }
            if (!haveTable) {
                haveTable = Holds(line, kPublicsMarker) && Holds(line, kRvaBaseMarker);
                continue;
            }
            if (lower == 0 || upper == 0) {
                if (Holds(line, kLineNumbersMarker))
                    Fail("a line-number block before the symbol was bounded");
                if (line.size() < kSymbolNameColumn)
                    Fail("a symbol line too short for its columns");
                const std::string_view rest = std::string_view(line).substr(kSymbolNameColumn);
                const std::vector<std::string_view> tokens = Tokens(rest);
                if (tokens.size() < 2 || rest.front() == ' ')
                    Fail("a symbol line without name and address");
                const std::string name(tokens[0]);
                const std::uint32_t address = HexStringToInt(std::string(tokens[1]));
                const std::string object(Tokens(line).back());
                if (address <= target) {
                    lower = address;
                    result.m_object = object;
                    result.m_function = name;
                    if (address == target)
                        upper = address;
                } else {
                    upper = address;
                }
                if (lower != 0 && target >= lower && target <= address) {
                    offset = target >= loadAddress ? target - loadAddress - kSectionOffset : target - kSectionOffset;
                    lineSearch = true;
                }
                continue;
            }
            if (!lineSearch)
                continue;
            if (Holds(line, kLineNumbersMarker)) {
                inBlock = !result.m_object.empty() && Holds(line, result.m_object);
                continue;
            }
            if (inBlock && FindLineInEntries(line, offset, result.m_line))
                return true;
        }
    }
    return false;
}

bool ParseLinkerMap(std::istream& in, std::uint32_t target, SMapLookup& result, std::string* error) {
    try {
        if (ReadLinkerMap(in, target, result))
            return true;
        if (error)
            *error = "no line found";
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
    }
    return false;
}
