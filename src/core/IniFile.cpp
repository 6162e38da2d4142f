// The ini file parser, its process-wide cache and the writer.
#include "core/IniFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/AtomicFileWrite.h"

namespace {

constexpr int kMaxLinesRead = 10001;
constexpr std::size_t kMaxValueLength = 260;
constexpr const char* kPreloadSection = "PreloadDLLS";

bool IsBlankOrControl(char c) {
    auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
}

std::string Trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlankOrControl(text[first])) {
        ++first;
    }
    while (last > first && IsBlankOrControl(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

std::string Trim(const char* text) {
    return text == nullptr ? std::string() : Trim(std::string_view(text));
}

// Names match after trimming, ignoring the case of ASCII letters.
std::string MatchForm(std::string_view name) {
    std::string form = Trim(name);
    for (char& c : form) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return form;
}

bool IsCommentKey(const std::string& key) {
    return key.rfind('#', 0) == 0 || key.rfind("//", 0) == 0;
}

std::recursive_mutex& IniMutex() {
    // Never destroyed: handles in static objects may be released during exit.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

} // namespace

CIniLock::CIniLock() {
    IniMutex().lock();
}
CIniLock::~CIniLock() {
    IniMutex().unlock();
}

class OzkSection {
public:
    // One "key=value" line of a section.
    class OzkKeyEntry {
    public:
        OzkKeyEntry(std::string section, std::string key, std::string value)
            : m_section(std::move(section)), m_key(std::move(key)), m_value(std::move(value)) {}
        OzkKeyEntry(const OzkKeyEntry&) = default;
        OzkKeyEntry(OzkKeyEntry&&) = default;
        OzkKeyEntry& operator=(const OzkKeyEntry&) = default;
        OzkKeyEntry& operator=(OzkKeyEntry&&) = default;
        virtual ~OzkKeyEntry() = default;

        std::string m_section;
        std::string m_key;
        std::string m_value;
    };

    explicit OzkSection(std::string name) : m_name(std::move(name)) {}
    OzkSection(const OzkSection&) = default;
    OzkSection(OzkSection&&) = default;
    OzkSection& operator=(const OzkSection&) = default;
    OzkSection& operator=(OzkSection&&) = default;
    virtual ~OzkSection() = default;

    // A line the parser did not take in (a comment, a stray line), kept so that a rewrite
    // gives it back in its place: before entry `before`.
    struct SKeptLine {
        std::size_t before;
        std::string text;
    };

    OzkKeyEntry* FindEntry(const char* key) {
        const std::string form = MatchForm(key);
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const OzkKeyEntry& entry) { return MatchForm(entry.m_key) == form; });
        return found == m_entries.end() ? nullptr : &*found;
    }

    void RemoveEntry(const OzkKeyEntry* entry) {
        const auto index = static_cast<std::size_t>(entry - m_entries.data());
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
        for (SKeptLine& line : m_keptLines) {
            if (line.before > index) {
                --line.before;
            }
        }
        CountIgnored();
    }

    // Entries that repeat an earlier key of the section or are comments.
    void CountIgnored() {
        m_ignoredCount = 0;
        std::vector<std::string> seen;
        for (const OzkKeyEntry& entry : m_entries) {
            std::string form = MatchForm(entry.m_key);
            if (IsCommentKey(entry.m_key) || std::find(seen.begin(), seen.end(), form) != seen.end()) {
                ++m_ignoredCount;
            }
            seen.push_back(std::move(form));
        }
    }

    int m_ignoredCount = 0;
    std::string m_name;
    std::vector<OzkKeyEntry> m_entries;
    std::vector<SKeptLine> m_keptLines;
    // Lines after the section's last entry that belong to no section (after a broken header,
    // and the unread rest of an over-long file); written after everything else of the section.
    std::vector<std::string> m_trailingLines;
};

class OzkIniFile::OzkIniFileParam {
public:
    explicit OzkIniFileParam(std::string path) : m_path(std::move(path)) {}
    virtual ~OzkIniFileParam() = default;

    OzkSection* FindSection(const char* name) {
        const std::string form = MatchForm(name == nullptr ? "" : name);
        auto found = std::find_if(m_sections.begin(), m_sections.end(), [&](const OzkSection& section) {
            return MatchForm(section.m_name) == form;
        });
        return found == m_sections.end() ? nullptr : &*found;
    }

    void RemoveSection(const OzkSection* section) {
        const auto index = static_cast<std::size_t>(section - m_sections.data());
        // Lines that belong to no section stay in the file.
        std::vector<std::string>& keep = index == 0 ? m_preamble : m_sections[index - 1].m_trailingLines;
        const std::vector<std::string>& trailing = m_sections[index].m_trailingLines;
        keep.insert(keep.end(), trailing.begin(), trailing.end());
        m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(index));
    }

    void Parse(const std::string& bytes);
    std::string Format() const;

    std::string m_path;
    std::vector<OzkSection> m_sections;
    int m_referenceCount = 0;
    int m_malformedHeaderCount = 0;
    // Set once a handle's file check found or created the file: the last release then
    // writes the file whichever handle it is.
    bool m_fileFound = false;
    // Set by a change that has not reached the file yet (writes wait while several
    // handles hold the entry); a re-read then keeps the cache instead of losing it.
    bool m_unsaved = false;
    // Set once the file has been parsed into the entry.
    bool m_parsed = false;
    // The entry's text as the file holds it (formatted after the last parse or write);
    // a write that would put the same text back leaves the file alone.
    std::string m_fileText;
    bool m_fileTextKnown = false;
    // Lines before the first section.
    std::vector<std::string> m_preamble;
};

namespace {

using Cache = std::map<std::string, std::unique_ptr<OzkIniFile::OzkIniFileParam>>;

Cache& IniCache() {
    static auto* cache = new Cache;
    return *cache;
}

} // namespace

void OzkIniFile::OzkIniFileParam::Parse(const std::string& bytes) {
    m_parsed = true;
    m_sections.clear();
    m_preamble.clear();
    m_malformedHeaderCount = 0;
    OzkSection* current = nullptr;
    const auto keepUnsectioned = [&](std::string line) {
        (m_sections.empty() ? m_preamble : m_sections.back().m_trailingLines).push_back(std::move(line));
    };
    const auto appendSection = [&](std::string name) {
        m_sections.emplace_back(std::move(name));
        // A repeated header adds an empty section; its keys go to the first of the name.
        current = FindSection(m_sections.back().m_name.c_str());
    };

    int lineCount = 0;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string_view raw(bytes.data() + start, end - start);
        start = end + 1;
        if (++lineCount > kMaxLinesRead) {
            // Not parsed, but kept as it stands.
            if (!raw.empty() && raw.back() == '\r') {
                raw.remove_suffix(1);
            }
            keepUnsectioned(std::string(raw));
            continue;
        }
        std::string line = Trim(raw);
        if (line.empty()) {
            continue;
        }
        const std::size_t open = line.find('[');
        const std::size_t equals = line.find('=');
        // A key line whose value holds a bracket stays a key line, so that such a value
        // survives being written and read back.
        const bool keyWithBracket = current != nullptr && equals != std::string::npos && equals < open;
        if (open != std::string::npos && !keyWithBracket) {
            const std::size_t close = line.find(']');
            if (open == 0) {
                current = nullptr;
                if (close != std::string::npos) {
                    appendSection(Trim(std::string_view(line).substr(1, close - 1)));
                } else {
                    keepUnsectioned(std::move(line));
                }
            } else if (close != std::string::npos) {
                ++m_malformedHeaderCount;
                appendSection(std::move(line));
            } else if (current != nullptr) {
                current->m_keptLines.push_back({current->m_entries.size(), std::move(line)});
            } else {
                keepUnsectioned(std::move(line));
            }
            continue;
        }
        if (equals != std::string::npos && current != nullptr) {
            std::string_view view(line);
            current->m_entries.emplace_back(current->m_name, Trim(view.substr(0, equals)),
                                            Trim(view.substr(equals + 1)));
            continue;
        }
        if (current != nullptr) {
            current->m_keptLines.push_back({current->m_entries.size(), std::move(line)});
        } else {
            keepUnsectioned(std::move(line));
        }
    }
    for (OzkSection& section : m_sections) {
        section.CountIgnored();
    }
}

std::string OzkIniFile::OzkIniFileParam::Format() const {
    static constexpr std::string_view kLineEnd = "\r\n";
    std::string out;
    const auto line = [&](std::string_view text) {
        out += text;
        out += kLineEnd;
    };
    for (const std::string& text : m_preamble) {
        line(text);
    }
    for (const OzkSection& section : m_sections) {
        // A name taken from a malformed header line is that whole line and holds a ']';
        // it goes back as it stands. Any other name gets its brackets, also one that holds
        // a '[' (written bare it would no longer read as a header, and its keys would move
        // into the section before it).
        if (section.m_name.find(']') != std::string::npos) {
            line(section.m_name);
        } else {
            line("[" + section.m_name + "]");
        }
        std::size_t kept = 0;
        for (std::size_t index = 0; index < section.m_entries.size(); ++index) {
            for (; kept < section.m_keptLines.size() && section.m_keptLines[kept].before <= index; ++kept) {
                line(section.m_keptLines[kept].text);
            }
            const OzkSection::OzkKeyEntry& entry = section.m_entries[index];
            line(entry.m_key + "=" + entry.m_value);
        }
        for (; kept < section.m_keptLines.size(); ++kept) {
            line(section.m_keptLines[kept].text);
        }
        for (const std::string& text : section.m_trailingLines) {
            line(text);
        }
    }
    return out;
}

OzkIniFile::OzkIniFile() = default;

OzkIniFile::OzkIniFile(const char* path, bool createIfMissing) : m_createIfMissing(createIfMissing) {
    CIniLock lock;
    m_path = Trim(path);
    if (!m_path.empty()) {
        Attach();
        CheckFile();
    }
}

OzkIniFile::~OzkIniFile() {
    CIniLock lock;
    Release();
}

void OzkIniFile::Attach() {
    std::unique_ptr<OzkIniFileParam>& entry = IniCache()[m_path];
    if (!entry) {
        entry = std::make_unique<OzkIniFileParam>(m_path);
    }
    ++entry->m_referenceCount;
    m_entry = entry.get();
}

void OzkIniFile::CheckFile() {
    if (m_entry == nullptr || m_entry->m_referenceCount != 1) {
        return;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(m_path, error)) {
        fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
    }
    std::FILE* file = std::fopen(m_path.c_str(), m_createIfMissing ? "r+b" : "rb");
    if (file == nullptr && m_createIfMissing) {
        file = std::fopen(m_path.c_str(), "ab");
    }
    if (file != nullptr) {
        std::fclose(file);
        m_missing = false;
        m_entry->m_fileFound = true;
    }
}

void OzkIniFile::Release() {
    if (m_entry == nullptr) {
        return;
    }
    if (--m_entry->m_referenceCount == 0) {
        // Changes made through a handle that did not check the file are written too, as
        // long as one handle found the file.
        if (!m_missing || m_entry->m_fileFound) {
            m_missing = false;
            Write();
        }
        IniCache().erase(m_entry->m_path);
    }
    m_entry = nullptr;
}

bool OzkIniFile::Load(const char* path) {
    CIniLock lock;
    const std::string trimmed = Trim(path);
    if (!trimmed.empty()) {
        if (m_entry == nullptr || m_entry->m_path != trimmed) {
            Release();
            m_path = trimmed;
            m_missing = true;
            Attach();
        }
        CheckFile();
    }
    return Read();
}

bool OzkIniFile::Read() {
    CIniLock lock;
    if (m_entry == nullptr || m_path.empty()) {
        return false;
    }
    // The cache already holds the parse (read through another handle), or changes that
    // are newer than the file.
    if (m_entry->m_parsed && (m_entry->m_referenceCount > 1 || m_entry->m_unsaved)) {
        return true;
    }
    // A handle that attached while others held the entry did not check the file itself.
    if (m_missing && !m_entry->m_fileFound) {
        return false;
    }
    return ParseFile();
}

bool OzkIniFile::ParseFile() {
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        std::fputs("read_file failed...\n", stdout);
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return false;
    }
    m_entry->Parse(bytes);
    m_entry->m_fileText = m_entry->Format();
    m_entry->m_fileTextKnown = true;
    return true;
}

void OzkIniFile::EnsureParsed() {
    // A change made before any handle read the file is merged into its content instead
    // of replacing it.
    if (!m_entry->m_parsed && m_entry->m_fileFound && !m_path.empty()) {
        ParseFile();
    }
}

bool OzkIniFile::Write() {
    CIniLock lock;
    if (m_missing || m_entry == nullptr) {
        return false;
    }
    if (m_entry->m_referenceCount > 1) {
        return true;
    }
    // An entry that was never read nor changed would replace the file with nothing.
    if (!m_entry->m_parsed && !m_entry->m_unsaved) {
        return true;
    }
    // Content the file already holds is not written again: its bytes stay as they are and
    // no sync to the disk is asked for. A file removed meanwhile is written anew.
    std::string text = m_entry->Format();
    std::error_code error;
    if (m_entry->m_fileTextKnown && text == m_entry->m_fileText && std::filesystem::exists(m_path, error)) {
        m_entry->m_unsaved = false;
        return true;
    }
    // A new file beside the old one, renamed over it: a failure leaves the old file whole.
    if (!WriteFileAtomically(m_path, text)) {
        std::fputs("write_file failed...\n", stdout);
        return false;
    }
    m_entry->m_fileText = std::move(text);
    m_entry->m_fileTextKnown = true;
    m_entry->m_unsaved = false;
    return true;
}

int OzkIniFile::GetInt(const char* section, const char* key, int defaultValue) {
    CIniLock lock;
    OzkSection* found = m_entry == nullptr ? nullptr : m_entry->FindSection(section);
    OzkSection::OzkKeyEntry* entry = found == nullptr || key == nullptr ? nullptr : found->FindEntry(key);
    if (entry == nullptr) {
        return defaultValue;
    }
    const std::string& value = entry->m_value;
    const bool negative = !value.empty() && value[0] == '-';
    const std::string_view digits = std::string_view(value).substr(negative ? 1 : 0);
    const auto isSpaceOrDigit = [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || (c >= '\t' && c <= '\r');
    };
    if (!std::all_of(digits.begin(), digits.end(), isSpaceOrDigit)) {
        return 0;
    }
    // Stops at the first non-digit; saturates like the C library conversion.
    long long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            break;
        }
        number = std::min<long long>(number * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) {
        return static_cast<int>(std::max<long long>(-number, INT_MIN));
    }
    return static_cast<int>(std::min<long long>(number, INT_MAX));
}

std::string OzkIniFile::GetString(const char* section, const char* key, const char* defaultText) {
    CIniLock lock;
    const std::string fallback = defaultText == nullptr ? std::string() : std::string(defaultText);
    if (m_entry == nullptr) {
        return fallback;
    }
    const auto limit = [](const std::string& text) { return text.substr(0, kMaxValueLength); };
    if (Trim(section).empty()) {
        return m_entry->m_sections.empty() ? fallback : limit(m_entry->m_sections.front().m_name);
    }
    OzkSection* found = m_entry->FindSection(section);
    if (found == nullptr) {
        return fallback;
    }
    if (Trim(key).empty()) {
        return found->m_entries.empty() ? std::string() : limit(found->m_entries.front().m_key);
    }
    OzkSection::OzkKeyEntry* entry = found->FindEntry(key);
    return entry == nullptr ? fallback : limit(entry->m_value);
}

bool OzkIniFile::SetString(const char* value, const char* section, const char* key) {
    CIniLock lock;
    const std::string sectionName = Trim(section);
    if (sectionName.empty() || m_entry == nullptr) {
        return false;
    }
    // A line break inside a name or value would split its line when the file is written:
    // the value would come back cut, and the rest would be read as lines of their own
    // (even as a section header). Such texts are refused and nothing changes.
    const auto breaksLine = [](const char* text) {
        return text != nullptr && Trim(text).find_first_of("\r\n") != std::string::npos;
    };
    if (breaksLine(section) || breaksLine(key) || breaksLine(value)) {
        return false;
    }
    EnsureParsed();
    OzkSection* found = m_entry->FindSection(section);
    if (key != nullptr && value != nullptr) {
        if (found == nullptr) {
            m_entry->m_sections.emplace_back(sectionName);
            found = &m_entry->m_sections.back();
        }
        if (OzkSection::OzkKeyEntry* entry = found->FindEntry(key)) {
            entry->m_value = Trim(value);
        } else {
            found->m_entries.emplace_back(found->m_name, Trim(key), Trim(value));
            found->CountIgnored();
        }
    } else if (key != nullptr) {
        if (found == nullptr) {
            return false;
        }
        if (OzkSection::OzkKeyEntry* entry = found->FindEntry(key)) {
            found->RemoveEntry(entry);
        }
    } else {
        if (found == nullptr) {
            return false;
        }
        m_entry->RemoveSection(found);
    }
    m_entry->m_unsaved = true;
    return Write();
}

bool OzkIniFile::SetInt(const char* section, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return SetString(text, section, key);
}

int OzkIniFile::GetKeyNames(const char* section, std::unique_ptr<char[]>& names) {
    CIniLock lock;
    names.reset();
    OzkSection* found = m_entry == nullptr ? nullptr : m_entry->FindSection(section);
    if (found == nullptr || found->m_entries.empty()) {
        return 0;
    }
    std::size_t length = 1;
    for (const OzkSection::OzkKeyEntry& entry : found->m_entries) {
        length += entry.m_key.size() + 1;
    }
    names = std::make_unique<char[]>(length);
    char* out = names.get();
    for (const OzkSection::OzkKeyEntry& entry : found->m_entries) {
        out = std::copy(entry.m_key.begin(), entry.m_key.end(), out);
        *out++ = 0;
    }
    *out = 0;
    return static_cast<int>(length);
}

bool OzkIniFile::RemovePreloadSection() {
    CIniLock lock;
    if (m_entry == nullptr) {
        return false;
    }
    EnsureParsed();
    bool removed = false;
    while (OzkSection* section = m_entry->FindSection(kPreloadSection)) {
        m_entry->RemoveSection(section);
        removed = true;
    }
    if (removed)
        m_entry->m_unsaved = true;
    return removed;
}
