// Localised text lookup, interface languages, the thread locale and number texts.
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale>
#include <mutex>
#include <optional>

#include <locale.h>
#include <pugixml.hpp>

#include "platform/StringConversions.h"
#include "core/TextLookup.h"
#include "core/TraceLog.h"

#include "core/ResourceText.h"

// --- Texts made from a format ---

CXString::CXString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // One unit of the buffer holds the terminating NUL.
    assign(FormatWideLimitedV(kFormatBufferSize - 1, format, args));
    va_end(args);
}

// --- String tables ---

bool CResourceStringTable::LoadFromFile(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "cannot open the string table " + path;
        return false;
    }
    std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        if (error)
            *error = "cannot read the string table " + path;
        return false;
    }
    std::string why;
    if (!LoadFromText(xml, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

bool CResourceStringTable::LoadFromText(const std::string& xml, std::string* error) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        if (error)
            *error = std::string("not a string table: ") + parsed.description() + " at byte " +
                     std::to_string(parsed.offset);
        return false;
    }
    const pugi::xml_node root = document.child("StringTable");
    if (!root) {
        if (error)
            *error = "not a string table: no StringTable element";
        return false;
    }
    std::unordered_map<unsigned, std::u16string> strings;
    for (const pugi::xml_node entry : root.children("String")) {
        const char* idText = entry.attribute("id").value();
        char* end = nullptr;
        errno = 0;
        const unsigned long id = std::strtoul(idText, &end, 10);
        if (*idText < '0' || *idText > '9' || *end != '\0' || errno != 0 || id > 0xFFFF)
            continue;
        strings[static_cast<unsigned>(id)] = Utf8StringToWide(entry.text().get());
    }
    m_strings = std::move(strings);
    return true;
}

bool CResourceStringTable::Find(unsigned id, std::u16string& text) const {
    const auto found = m_strings.find(id);
    if (found == m_strings.end() || found->second.empty())
        return false;
    text = found->second;
    return true;
}

namespace {

std::mutex g_tableLock;
std::shared_ptr<const CResourceStringTable> g_table;

} // namespace

void SetResourceStringTable(std::shared_ptr<const CResourceStringTable> table) {
    std::lock_guard<std::mutex> lock(g_tableLock);
    g_table = std::move(table);
}

std::shared_ptr<const CResourceStringTable> GetResourceStringTable() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    return g_table;
}

std::u16string LoadResourceText(const char* english, unsigned id) {
    std::u16string text;
    if (const auto table = GetResourceStringTable(); table && table->Find(id, text)) {
        ReportTextLookup(ETextLookup::eString, 0, id, true);
        return text;
    }
    // The English texts of the code are UTF-8 source text.
    const bool hasEnglish = english && *english;
    ReportTextLookup(ETextLookup::eString, 0, id, hasEnglish);
    return hasEnglish ? Utf8CharsToWide(english) : std::u16string();
}

// --- Languages ---

bool IsSupportedLanguage(unsigned language) {
    switch (language & 0xFFFF) {
    case eLanguageGerman:
    case eLanguageEnglish:
    case eLanguageSpanish:
    case eLanguageFrench:
    case eLanguageItalian:
    case eLanguageJapanese:
    case eLanguageChinese:
        return true;
    default:
        return false;
    }
}

unsigned MapToSupportedLanguage(unsigned language) {
    switch (language) {
    case 1031:
    case 2055:
    case 3079:
    case 4103:
    case 5127:
        return eLanguageGerman;
    case 1036:
    case 2060:
    case 3084:
    case 4108:
    case 5132:
        return eLanguageFrench;
    case 1040:
    case 2064:
        return eLanguageItalian;
    case 1041:
        return eLanguageJapanese;
    case 2052:
        return eLanguageChinese;
    default:
        break;
    }
    // Spanish: every sublanguage 1 to 20 of primary language 0x0A.
    const unsigned sub = language >> 10;
    if ((language & 0x3FF) == 0x0A && sub >= 1 && sub <= 20)
        return eLanguageSpanish;
    return eLanguageEnglish;
}

namespace {

struct SPrimaryLanguage {
    const char* code;    // ISO 639-1
    unsigned primary;    // primary language of the identifier
    unsigned defaultSub; // sublanguage without (or with an unknown) territory
};

constexpr SPrimaryLanguage kPrimaryLanguages[] = {
    {"ar", 0x01, 1}, {"bg", 0x02, 1}, {"ca", 0x03, 1}, {"zh", 0x04, 2}, {"cs", 0x05, 1}, {"da", 0x06, 1},
    {"de", 0x07, 1}, {"el", 0x08, 1}, {"en", 0x09, 1}, {"es", 0x0A, 3}, {"fi", 0x0B, 1}, {"fr", 0x0C, 1},
    {"he", 0x0D, 1}, {"hu", 0x0E, 1}, {"is", 0x0F, 1}, {"it", 0x10, 1}, {"ja", 0x11, 1}, {"ko", 0x12, 1},
    {"nl", 0x13, 1}, {"nb", 0x14, 1}, {"no", 0x14, 1}, {"pl", 0x15, 1}, {"pt", 0x16, 1}, {"ro", 0x18, 1},
    {"ru", 0x19, 1}, {"hr", 0x1A, 1}, {"sk", 0x1B, 1}, {"sv", 0x1D, 1}, {"th", 0x1E, 1}, {"tr", 0x1F, 1},
    {"uk", 0x22, 1}, {"sl", 0x24, 1}, {"et", 0x25, 1}, {"lv", 0x26, 1}, {"lt", 0x27, 1}, {"hi", 0x39, 1},
};

struct STerritory {
    const char* code;      // ISO 639-1 language
    const char* territory; // ISO 3166 territory
    unsigned sub;
};

constexpr STerritory kTerritories[] = {
    {"en", "US", 1},  {"en", "GB", 2},  {"en", "AU", 3},  {"en", "CA", 4},  {"en", "NZ", 5},
    {"en", "IE", 6},  {"en", "ZA", 7},  {"en", "JM", 8},  {"en", "BZ", 10}, {"en", "TT", 11},
    {"en", "ZW", 12}, {"en", "PH", 13}, {"de", "DE", 1},  {"de", "CH", 2},  {"de", "AT", 3},
    {"de", "LU", 4},  {"de", "LI", 5},  {"fr", "FR", 1},  {"fr", "BE", 2},  {"fr", "CA", 3},
    {"fr", "CH", 4},  {"fr", "LU", 5},  {"fr", "MC", 6},  {"es", "MX", 2},  {"es", "ES", 3},
    {"es", "GT", 4},  {"es", "CR", 5},  {"es", "PA", 6},  {"es", "DO", 7},  {"es", "VE", 8},
    {"es", "CO", 9},  {"es", "PE", 10}, {"es", "AR", 11}, {"es", "EC", 12}, {"es", "CL", 13},
    {"es", "UY", 14}, {"es", "PY", 15}, {"es", "BO", 16}, {"es", "SV", 17}, {"es", "HN", 18},
    {"es", "NI", 19}, {"es", "PR", 20}, {"it", "IT", 1},  {"it", "CH", 2},  {"zh", "TW", 1},
    {"zh", "CN", 2},  {"zh", "HK", 3},  {"zh", "SG", 4},  {"zh", "MO", 5},  {"pt", "BR", 1},
    {"pt", "PT", 2},  {"nl", "NL", 1},  {"nl", "BE", 2},  {"sv", "SE", 1},  {"sv", "FI", 2},
};

// POSIX locale names of the languages whose installation is asked for.
struct SLocaleName {
    unsigned language;
    const char* name;
    const char* nativeName;
    const char* englishName;
};

constexpr SLocaleName kLocaleNames[] = {
    {1031, "de_DE", "Deutsch", "German (Germany)"},
    {1033, "en_US", "English", "English (United States)"},
    {1034, "es_ES", "Espa\xC3\xB1ol", "Spanish (Spain, Traditional Sort)"},
    {3082, "es_ES", "Espa\xC3\xB1ol", "Spanish (Spain)"},
    {1036, "fr_FR",
     "Fran\xC3\xA7"
     "ais",
     "French (France)"},
    {1040, "it_IT", "Italiano", "Italian (Italy)"},
    {1041, "ja_JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "Japanese (Japan)"},
    {2052, "zh_CN", "\xE4\xB8\xAD\xE6\x96\x87", "Chinese (People's Republic of China)"},
    {2057, "en_GB", "English", "English (United Kingdom)"},
    {2055, "de_CH", "Deutsch", "German (Switzerland)"},
    {3079, "de_AT", "Deutsch", "German (Austria)"},
};

const SLocaleName* FindLocaleName(unsigned language) {
    for (const SLocaleName& entry : kLocaleNames)
        if (entry.language == language)
            return &entry;
    return nullptr;
}

// The first non-empty of the environment variables, in order.
std::string LocaleFromEnvironment(std::initializer_list<const char*> variables) {
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return {};
}

// LANG= of a shell-style assignment file; empty when the file or the line is missing.
std::string LangOfFile(const char* path) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("LANG=", 0) != 0)
            continue;
        std::string value = line.substr(5);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

thread_local std::optional<unsigned> t_threadLocale;

unsigned SetThreadLocaleTo(int& success, unsigned wanted) {
    success = 0;
    const unsigned previous = GetThreadLocaleId();
    if (wanted == previous) {
        success = IsLocaleInstalled(wanted) ? 1 : 0;
    } else if (IsLocaleInstalled(wanted)) {
        t_threadLocale = wanted;
        success = 1;
    }
    return previous;
}

} // namespace

unsigned LanguageFromLocaleName(const std::string& name) {
    // language[_territory][.codeset][@modifier]
    const std::size_t end = name.find_first_of(".@");
    const std::string base = name.substr(0, end);
    if (base.empty() || base == "C" || base == "POSIX")
        return eLanguageEnglish;
    const std::size_t underscore = base.find('_');
    std::string language = base.substr(0, underscore);
    std::string territory = underscore == std::string::npos ? std::string() : base.substr(underscore + 1);
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : territory)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    for (const SPrimaryLanguage& primary : kPrimaryLanguages) {
        if (language != primary.code)
            continue;
        unsigned sub = primary.defaultSub;
        for (const STerritory& entry : kTerritories)
            if (language == entry.code && territory == entry.territory)
                sub = entry.sub;
        return (sub << 10) | primary.primary;
    }
    return 0;
}

unsigned GetUserDefaultLanguage() {
    const unsigned language = LanguageFromLocaleName(LocaleFromEnvironment({"LC_ALL", "LC_NUMERIC", "LANG"}));
    return language ? language : static_cast<unsigned>(eLanguageEnglish);
}

unsigned GetUserUILanguage() {
    const unsigned language =
        LanguageFromLocaleName(LocaleFromEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"}));
    return language ? language : GetUserDefaultLanguage();
}

unsigned GetSystemDefaultLanguage() {
    for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
        const std::string name = LangOfFile(path);
        if (!name.empty()) {
            const unsigned language = LanguageFromLocaleName(name);
            if (language)
                return language;
        }
    }
    return eLanguageEnglish;
}

bool IsLocaleInstalled(unsigned language) {
    if (MapToSupportedLanguage(language) == eLanguageEnglish && (language & 0x3FF) == 0x09)
        return true; // the C library's own locale is English
    const SLocaleName* entry = FindLocaleName(language);
    if (!entry)
        return false;
    for (const char* codeset : {".UTF-8", ".utf8", ""}) {
        const std::string name = std::string(entry->name) + codeset;
        if (locale_t probe = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
            freelocale(probe);
            return true;
        }
    }
    return false;
}

unsigned GetThreadLocaleId() {
    if (!t_threadLocale)
        t_threadLocale = GetUserDefaultLanguage();
    return *t_threadLocale;
}

unsigned SetThreadLocaleToUser(int& success) {
    return SetThreadLocaleTo(success, GetUserDefaultLanguage());
}

unsigned SetThreadLocaleToSystem(int& success) {
    return SetThreadLocaleTo(success, GetSystemDefaultLanguage());
}

unsigned SetThreadLocaleToLanguage(int& success, unsigned language) {
    return SetThreadLocaleTo(success, MapToSupportedLanguage(language));
}

std::u16string GetLanguageDisplayName(unsigned language) {
    const SLocaleName* entry = FindLocaleName(language);
    std::u16string native = entry ? Utf8CharsToWide(entry->nativeName) : std::u16string();
    std::u16string english = entry ? Utf8CharsToWide(entry->englishName) : std::u16string();
    // The first character upper-cased as the C library does it (ASCII letters only).
    for (std::u16string* text : {&native, &english})
        if (!text->empty() && (*text)[0] < 0x80)
            (*text)[0] = static_cast<char16_t>(std::toupper((*text)[0]));

    std::u16string result = native;
    const std::size_t at = english.find(native);
    if (at != std::u16string::npos) {
        english.erase(at, native.size());
        result += english;
    } else {
        result += u" (" + english + u")";
    }
    return result;
}

std::u16string LocalizeString(const std::u16string& text) {
    std::u16string result = text;
    if (result.empty())
        return result;
    // The decimal point of the classic locale, which the program never replaces: number
    // texts are read with it.
    const char point = std::use_facet<std::numpunct<char>>(std::locale::classic()).decimal_point();
    const char16_t from = point == ',' ? u'.' : u',';
    const char16_t to = point == ',' ? u',' : u'.';
    if (point == ',' || point == '.')
        for (char16_t& c : result)
            if (c == from)
                c = to;
    return result;
}
