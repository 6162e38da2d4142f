// CFileVersionInfo: the version information of a program file, its fixed numbers and the
// twelve standard texts, in the language the caller asks for when the file offers it,
// otherwise in the file's own first language. Here only the program's own files carry
// version information (built from the build's version constants, English, UTF-16); every
// other file has none.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The fixed numeric part, 52 bytes as the files store it.
struct SFixedFileInfo {
    std::uint32_t m_signature = 0;
    std::uint32_t m_structVersion = 0;
    std::uint32_t m_fileVersionMS = 0;
    std::uint32_t m_fileVersionLS = 0;
    std::uint32_t m_productVersionMS = 0;
    std::uint32_t m_productVersionLS = 0;
    std::uint32_t m_fileFlagsMask = 0;
    std::uint32_t m_fileFlags = 0;
    std::uint32_t m_fileOS = 0;
    std::uint32_t m_fileType = 0;
    std::uint32_t m_fileSubtype = 0;
    std::uint32_t m_fileDateMS = 0;
    std::uint32_t m_fileDateLS = 0;
};

// A file's version resource: its first translation, the fixed part and the string values
// by their query paths ("\StringFileInfo\040904B0\FileVersion").
struct CVersionResource {
    bool m_hasTranslation = false;
    std::uint16_t m_language = 0;
    std::uint16_t m_codePage = 0;
    SFixedFileInfo m_fixed;
    std::map<std::string, std::u16string> m_values;
};

// The language and code page of the program's own version information.
constexpr std::uint16_t kProgramVersionLanguage = 1033;
constexpr std::uint16_t kProgramVersionCodePage = 1200;
// Longest value a query gives, in characters.
constexpr std::size_t kMaxVersionValueLength = 512;

// Reads the version resource of the file; false when the file has none (any file that is
// not one of the program's own or a language pack's string table).
bool ReadVersionResource(const std::string& fileName, CVersionResource* resource);
// The version resource of the running program, built from the build's version constants.
CVersionResource ProgramVersionResource(const std::string& fileName);
// A language pack's version resource: the program's, with the version text "Vantrel v." and
// the build's version.
CVersionResource LanguagePackVersionResource(const std::string& fileName);
// The build's version "major.minor.build.revision", missing parts 0.
void GetProgramVersionNumbers(int& major, int& minor, int& build, int& revision);

// Value names by kind 1 ("CompanyName") to 12 ("SpecialBuild"); null for other kinds.
const char* VersionValueName(int kind);
// "\StringFileInfo\" + language + code page + "\" + value name; false when the language,
// code page or kind is not one the program knows.
bool BuildStringPath(int languageId, int kind, int codePage, std::string& path);
// The value at the path, cut to kMaxVersionValueLength characters; false when missing.
bool QueryVersionString(const CVersionResource& resource, const std::string& path, std::u16string& out);

class CFileVersionInfo {
public:
    CFileVersionInfo() = default;

    // True when the file has version information; the fields are then as read.
    bool Load(const std::string& fileName, int languageId);
    // The same over a resource already read.
    bool LoadFrom(const CVersionResource& resource, int languageId);

    // The text of kind 1 to 12; an empty text for other kinds.
    const std::u16string& GetText(int kind) const;

    SFixedFileInfo m_fixed;
    std::uint16_t m_language = 0xFFFF;
    std::uint16_t m_codePage = 0xFFFF;
    std::u16string m_companyName;
    std::u16string m_fileDescription;
    std::u16string m_fileVersion;
    std::u16string m_internalName;
    std::u16string m_legalCopyright;
    std::u16string m_originalFilename;
    std::u16string m_productName;
    std::u16string m_productVersion;
    std::u16string m_comments;
    std::u16string m_legalTrademarks;
    std::u16string m_privateBuild;
    std::u16string m_specialBuild;

private:
    std::u16string* TextOfKind(int kind);
};
