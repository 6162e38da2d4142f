#include "core/FileVersionInfo.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/ResourceText.h"
#include "platform/StringConversions.h"

#ifndef VANTREL_VERSION_TEXT
#define VANTREL_VERSION_TEXT "0.0"
#endif

namespace {

constexpr const char* kValueNames[12] = {
    "CompanyName", "FileDescription", "FileVersion", "InternalName",    "LegalCopyright", "OriginalFilename",
    "ProductName", "ProductVersion",  "Comments",    "LegalTrademarks", "PrivateBuild",   "SpecialBuild",
};

struct CLanguageText {
    int id;
    const char* text;
};
constexpr CLanguageText kLanguages[] = {
    {1031, "0407"}, {1033, "0409"}, {1034, "040a"}, {1036, "040c"},
    {1040, "0410"}, {1041, "0411"}, {2052, "0804"},
};
constexpr CLanguageText kCodePages[] = {{1200, "04B0"}, {1252, "04E4"}};

const char* FindText(const CLanguageText* table, std::size_t count, int id) {
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].id == id)
            return table[i].text;
    return nullptr;
}

std::string Canonical(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? std::string() : canonical.string();
}

// The files whose version information is the program's own: the running executable and
// the shared object that holds this code.
bool IsProgramFile(const std::string& fileName) {
    std::string file = Canonical(fileName);
    if (file.empty())
        return false;
    if (file == Canonical("/proc/self/exe"))
        return true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&IsProgramFile), &info) != 0 && info.dli_fname && info.dli_fname[0])
        return file == Canonical(info.dli_fname);
    return false;
}

// A language pack's string table (Language/<language>/Strings.xml) stands where a language's
// resource library would be; it carries the version of the build that installed it.
bool IsLanguagePackFile(const std::string& fileName) {
    std::error_code error;
    const std::filesystem::path path(fileName);
    if (path.filename() != kStringTableFileName || !std::filesystem::is_regular_file(path, error))
        return false;
    const std::filesystem::path folder = path.parent_path();
    return !folder.filename().empty() && folder.parent_path().filename() == "Language";
}

} // namespace

void GetProgramVersionNumbers(int& major, int& minor, int& build, int& revision) {
    major = minor = build = revision = 0;
    std::sscanf(VANTREL_VERSION_TEXT, "%d.%d.%d.%d", &major, &minor, &build, &revision);
}

CVersionResource ProgramVersionResource(const std::string& fileName) {
    int major, minor, build, revision;
    GetProgramVersionNumbers(major, minor, build, revision);
    CVersionResource resource;
    resource.m_hasTranslation = true;
    resource.m_language = kProgramVersionLanguage;
    resource.m_codePage = kProgramVersionCodePage;
    SFixedFileInfo& fixed = resource.m_fixed;
    fixed.m_signature = 0xFEEF04BD;
    fixed.m_structVersion = 0x00010000;
    fixed.m_fileVersionMS = static_cast<std::uint32_t>(major) << 16 | static_cast<std::uint16_t>(minor);
    fixed.m_fileVersionLS = static_cast<std::uint32_t>(build) << 16 | static_cast<std::uint16_t>(revision);
    fixed.m_productVersionMS = fixed.m_fileVersionMS;
    fixed.m_productVersionLS = fixed.m_fileVersionLS;
    fixed.m_fileFlagsMask = 0x3F;
    fixed.m_fileOS = 0x40004;
    fixed.m_fileType = 1;
    char version[64];
    std::snprintf(version, sizeof version, "%d, %d, %d, %d", major, minor, build, revision);
    std::string base = std::filesystem::path(fileName).filename().string();
    const std::pair<int, std::string> values[] = {
        {2, "Vantrel"}, {3, version}, {4, "Vantrel"}, {6, base}, {7, "Vantrel"}, {8, version},
    };
    for (const auto& [kind, text] : values) {
        std::string path;
        BuildStringPath(kProgramVersionLanguage, kind, kProgramVersionCodePage, path);
        resource.m_values[path] = Utf8StringToWide(text);
    }
    return resource;
}

CVersionResource LanguagePackVersionResource(const std::string& fileName) {
    CVersionResource resource = ProgramVersionResource(fileName);
    std::string path;
    BuildStringPath(kProgramVersionLanguage, 3, kProgramVersionCodePage, path);
    resource.m_values[path] = Utf8StringToWide(std::string("Vantrel v.") + VANTREL_VERSION_TEXT);
    return resource;
}

bool ReadVersionResource(const std::string& fileName, CVersionResource* resource) {
    if (IsProgramFile(fileName)) {
        *resource = ProgramVersionResource(fileName);
        return true;
    }
    if (IsLanguagePackFile(fileName)) {
        *resource = LanguagePackVersionResource(fileName);
        return true;
    }
    return false;
}

const char* VersionValueName(int kind) {
    return kind >= 1 && kind <= 12 ? kValueNames[kind - 1] : nullptr;
}

bool BuildStringPath(int languageId, int kind, int codePage, std::string& path) {
    const char* language = FindText(kLanguages, std::size(kLanguages), languageId);
    const char* page = FindText(kCodePages, std::size(kCodePages), codePage);
    const char* name = VersionValueName(kind);
    if (!language || !page || !name)
        return false;
    path = std::string("\\StringFileInfo\\") + language + page + "\\" + name;
    return true;
}

bool QueryVersionString(const CVersionResource& resource, const std::string& path, std::u16string& out) {
    auto found = resource.m_values.find(path);
    if (found == resource.m_values.end())
        return false;
    out = found->second.substr(0, kMaxVersionValueLength);
    return true;
}

std::u16string* CFileVersionInfo::TextOfKind(int kind) {
    std::u16string* texts[12] = {&m_companyName,    &m_fileDescription,  &m_fileVersion,  &m_internalName,
                                 &m_legalCopyright, &m_originalFilename, &m_productName,  &m_productVersion,
                                 &m_comments,       &m_legalTrademarks,  &m_privateBuild, &m_specialBuild};
    return kind >= 1 && kind <= 12 ? texts[kind - 1] : nullptr;
}

const std::u16string& CFileVersionInfo::GetText(int kind) const {
    static const std::u16string kEmpty;
    const std::u16string* text = const_cast<CFileVersionInfo*>(this)->TextOfKind(kind);
    return text ? *text : kEmpty;
}

bool CFileVersionInfo::Load(const std::string& fileName, int languageId) {
    CVersionResource resource;
    if (!ReadVersionResource(fileName, &resource))
        return false;
    return LoadFrom(resource, languageId);
}

bool CFileVersionInfo::LoadFrom(const CVersionResource& resource, int languageId) {
    int language = languageId;
    int codePage = kProgramVersionCodePage;
    if (resource.m_hasTranslation &&
        !(resource.m_language == languageId && resource.m_codePage == kProgramVersionCodePage)) {
        language = resource.m_language;
        codePage = resource.m_codePage;
        m_language = resource.m_language;
        m_codePage = resource.m_codePage;
    }
    m_fixed = resource.m_fixed;
    for (int kind = 1; kind <= 12; ++kind) {
        std::string path;
        if (!BuildStringPath(language, kind, codePage, path))
            continue;
        std::u16string value;
        *TextOfKind(kind) = QueryVersionString(resource, path, value) ? value : std::u16string();
    }
    return true;
}
