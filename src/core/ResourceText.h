// Localised text lookup: every user-visible text is written in the code as an English text
// with a string number, and looked up at run time in the string table of the chosen
// language (Language/<language>/Strings.xml below the program folder); without a table,
// or without the number in it, the English text is used. Also the user's interface
// language, the supported languages, the thread locale and the decimal separator of
// number texts.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

// File name of a language's string table inside its folder.
constexpr const char* kStringTableFileName = "Strings.xml";

// The strings of one language by number. The file form is
//   <StringTable><String id="41525">Vantrel</String>...</StringTable>
// in UTF-8; the language library stand-in that start-up installs.
class CResourceStringTable {
public:
    // Reads the file. A file that is not a string table gives false and a message in
    // `error`, and leaves the table as it was. Entries without a number from 0 to 65535
    // are skipped; of two entries with one number the later one counts.
    bool LoadFromFile(const std::string& path, std::string* error = nullptr);
    bool LoadFromText(const std::string& xml, std::string* error = nullptr);

    // The text of the number; false when it is missing or empty (the caller then uses
    // its English text).
    bool Find(unsigned id, std::u16string& text) const;
    void Set(unsigned id, const std::u16string& text) { m_strings[id] = text; }
    std::size_t GetCount() const { return m_strings.size(); }

private:
    std::unordered_map<unsigned, std::u16string> m_strings;
};

// Makes the table the current one (null: none, every text is the English one). Lookups
// from other threads keep the table they started with.
void SetResourceStringTable(std::shared_ptr<const CResourceStringTable> table);
std::shared_ptr<const CResourceStringTable> GetResourceStringTable();

// The string `id` of the current table, else the English text (UTF-8 in the code), else
// an empty text. No cache: each call looks again.
std::u16string LoadResourceText(const char* english, unsigned id);

// A wide text made from a string number (with an empty English text), a text or a format.
class CXString : public std::u16string {
public:
    CXString() = default;
    CXString(const std::u16string& text) : std::u16string(text) {}
    CXString(const char16_t* text) : std::u16string(text ? text : u"") {}
    explicit CXString(unsigned id) : std::u16string(LoadResourceText("", id)) {}
    // Formatted with the program's wide printf rules (every text argument UTF-8) into a buffer
    // of 1024 characters: a longer result is cut, and a null or empty format or a failed
    // formatting leaves the text empty.
    explicit CXString(const char* format, ...);
    static constexpr std::size_t kFormatBufferSize = 1024;
};

// Language identifiers of the supported interface languages.
enum ELanguage : unsigned {
    eLanguageGerman = 1031,
    eLanguageEnglish = 1033,
    eLanguageSpanish = 1034,
    eLanguageFrench = 1036,
    eLanguageItalian = 1040,
    eLanguageJapanese = 1041,
    eLanguageChinese = 2052,
};

// True for the seven supported identifiers (low 16 bits used).
bool IsSupportedLanguage(unsigned language);
// The supported identifier of the language's family; 1033 for every other one.
unsigned MapToSupportedLanguage(unsigned language);

// The language identifier of a POSIX locale name ("de_CH.UTF-8" gives 2055); "C", "POSIX"
// and empty names give 1033; a language this system does not know gives 0.
unsigned LanguageFromLocaleName(const std::string& name);
// The user's interface language: LC_ALL, else LC_MESSAGES, else LANG; when that names no
// known language, the user's default language.
unsigned GetUserUILanguage();
// The user's default (formats) language: LC_ALL, else LC_NUMERIC, else LANG; 1033 when
// that names no known language.
unsigned GetUserDefaultLanguage();
// The system's default language: LANG of /etc/default/locale or /etc/locale.conf; 1033
// when neither names a known language.
unsigned GetSystemDefaultLanguage();

// The thread locale: a language identifier kept per thread (initially the user's default
// language). It is a setting for the program's own use and never changes the C library's
// locale, so number texts keep their full stops. Each setter returns the previous locale
// and sets `success` to 1 only when the wanted locale is installed (and, when it differs,
// was made the thread locale).
unsigned GetThreadLocaleId();
unsigned SetThreadLocaleToUser(int& success);
unsigned SetThreadLocaleToSystem(int& success);
unsigned SetThreadLocaleToLanguage(int& success, unsigned language);
// True when the C library has a locale for the language (English always).
bool IsLocaleInstalled(unsigned language);

// The language's native name, and its English name appended or in brackets
// ("English (United States)", "Deutsch (German (Germany))"); empty for an unknown one.
std::u16string GetLanguageDisplayName(unsigned language);

// A copy of the number text whose decimal separator is that of the C library's classic
// locale: commas become full stops, so that a decimal comma typed by the user reads as a
// number.
std::u16string LocalizeString(const std::u16string& text);
