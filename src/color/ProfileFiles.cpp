#include "color/ProfileFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <lcms2.h>

#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"

namespace {

std::mutex g_foldersMutex;
std::vector<std::string> g_systemFolders;
bool g_systemFoldersSet = false;

bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EqualNoCase(const std::string& a, const std::string& b) { return AsciiLower(a) == AsciiLower(b); }

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && EqualNoCase(text.substr(text.size() - tail.size()), tail);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string Localised(const char* english, unsigned id) { return WideToUtf8String(LoadResourceText(english, id)); }

// The profile files of one folder with the extension (ignoring case; "*" every file).
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        if (extension != "*" && !EndsWithNoCase(name, "." + extension))
            continue;
        if (IsFile(Join(folder, name)))
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::pair<std::string, std::string>> g_profileLists[4];

}  // namespace

bool IsProfileDataSound(const std::uint8_t* bytes, std::size_t size) {
    auto get32 = [bytes](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    if (bytes == nullptr || size < 132)
        return false;
    const std::uint32_t declared = get32(0);
    if (declared < 132 || declared > size || get32(36) != 0x61637370)
        return false;
    const std::uint32_t count = get32(128);
    if (count > (declared - 132) / 12)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 132 + std::size_t{i} * 12;
        const std::uint64_t offset = get32(entry + 4);
        const std::uint64_t length = get32(entry + 8);
        if (offset < 128 || offset + length > declared)
            return false;
    }
    return true;
}

void* OpenProfileFile(const std::string& path) {
    if (path.empty())
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 132 || length > (64 << 20))
        return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length))
        return nullptr;
    return OpenProfileMemory(bytes.data(), bytes.size());
}

void* OpenProfileMemory(const std::uint8_t* bytes, std::size_t size) {
    if (!IsProfileDataSound(bytes, size))
        return nullptr;
    return cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
}

namespace {

// $XDG_DATA_HOME/icc, else ~/.local/share/icc, whether it exists or not.
std::string UserProfileFolderPath() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/share";
    return base.empty() ? std::string() : Join(base, "icc");
}

// The other places a desktop keeps profiles: the user's older folders, then the system's.
std::vector<std::string> DefaultOtherProfileFolders() {
    std::vector<std::string> folders;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folders.push_back(std::string(home) + "/.local/share/color/icc");
        folders.push_back(std::string(home) + "/.color/icc");
    }
    for (const char* system : {"/usr/share/color/icc", "/usr/local/share/color/icc", "/var/lib/color/icc"})
        folders.emplace_back(system);
    return folders;
}

} // namespace

std::string GetProfileFolder() {
    const std::string folder = UserProfileFolderPath();
    return IsFolder(folder) ? folder : std::string();
}

std::string MakeProfileFolder() {
    const std::string folder = UserProfileFolderPath();
    if (folder.empty())
        return {};
    // Each missing parent first ($XDG_DATA_HOME itself may be missing on a fresh account).
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    return GetProfileFolder();
}

std::vector<std::string> GetProfileFolders() {
    std::vector<std::string> folders;
    if (std::string own = GetProfileFolder(); !own.empty())
        folders.push_back(own);
    std::vector<std::string> others;
    {
        std::lock_guard<std::mutex> guard(g_foldersMutex);
        others = g_systemFoldersSet ? g_systemFolders : DefaultOtherProfileFolders();
    }
    for (const std::string& folder : others)
        if (IsFolder(folder) && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    return folders;
}

void SetSystemProfileFolders(const std::vector<std::string>& folders) {
    std::lock_guard<std::mutex> guard(g_foldersMutex);
    g_systemFolders = folders;
    g_systemFoldersSet = !folders.empty();
}

std::string GetIcmSearchPattern() {
    const std::string folder = GetProfileFolder();
    return folder.empty() ? std::string() : Join(folder, "*.icm");
}

std::string GetIccSearchPattern() {
    const std::string folder = GetProfileFolder();
    return folder.empty() ? std::string() : Join(folder, "*.icc");
}

bool MakeProfileFileName(const std::string& name, std::string& fileName) {
    fileName.clear();
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos)
        return false;
    fileName = name;
    std::replace(fileName.begin(), fileName.end(), '/', '-');
    return true;
}

std::string FindFileIgnoringCase(const std::string& folder, const std::string& fileName) {
    if (folder.empty() || fileName.empty() || fileName.find('/') != std::string::npos)
        return {};
    const std::string exact = Join(folder, fileName);
    if (IsFile(exact))
        return exact;
    std::string found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return {};
    while (dirent* entry = readdir(dir)) {
        if (EqualNoCase(entry->d_name, fileName) && IsFile(Join(folder, entry->d_name))) {
            found = Join(folder, entry->d_name);
            break;
        }
    }
    closedir(dir);
    return found;
}

std::string FindProfileFile(const std::string& fileName) {
    for (const std::string& folder : GetProfileFolders())
        if (std::string path = FindFileIgnoringCase(folder, fileName); !path.empty())
            return path;
    return {};
}

std::string GetColorProfilePath(const std::string& name) {
    std::string fileName;
    if (GetProfileFolders().empty() || !MakeProfileFileName(name, fileName))
        return {};
    if (std::string path = FindProfileFile(fileName); !path.empty())
        return path;
    const std::string lower = AsciiLower(fileName);
    if (lower.find(".icm") == std::string::npos)
        if (std::string path = FindProfileFile(fileName + ".icm"); !path.empty())
            return path;
    if (lower.find(".icc") == std::string::npos)
        if (std::string path = FindProfileFile(fileName + ".icc"); !path.empty())
            return path;
    return name;
}

std::string GetProfileDescription(const std::string& name) {
    if (name.empty() || EqualNoCase(name, GetNoneProfileText()))
        return {};
    const std::string path = GetColorProfilePath(name);
    if (path.empty() || path[0] != '/')
        return {};
    cmsHPROFILE profile = OpenProfileFile(path);
    if (profile == nullptr)
        return {};
    std::string text = GetProfileDisplayText(profile);
    cmsCloseProfile(profile);
    return text;
}

std::string DescriptionFromTagBytes(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size < 12 || bytes[11] == 0)
        return {};
    const std::uint32_t count = (std::uint32_t{bytes[8]} << 24) | (std::uint32_t{bytes[9]} << 16) |
                                (std::uint32_t{bytes[10]} << 8) | bytes[11];
    if (count > size - 12)
        return {};
    std::string text;
    for (std::size_t i = 12; i < 12 + count && bytes[i] != 0; ++i)
        text.push_back(static_cast<char>(bytes[i]));
    return text;
}

std::string GetProfileDisplayText(void* profile) {
    if (profile == nullptr || !cmsIsTag(profile, cmsSigProfileDescriptionTag))
        return {};
    const cmsInt32Number size = cmsReadRawTag(profile, cmsSigProfileDescriptionTag, nullptr, 0);
    if (size <= 0 || size > (1 << 24))
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (cmsReadRawTag(profile, cmsSigProfileDescriptionTag, bytes.data(), static_cast<cmsUInt32Number>(size)) !=
        static_cast<cmsUInt32Number>(size))
        return {};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "mluc", 4) == 0) {
        // Version 4 profiles describe themselves with a localised text.
        char text[256] = {};
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
        return text;
    }
    return DescriptionFromTagBytes(bytes.data(), bytes.size());
}

std::string GetDeviceMarker() {
    static const std::string marker = Localised("Device: ", 41815);
    return marker;
}

std::string GetNoneProfileText() {
    static const std::string none = Localised("None", 43008);
    return none;
}

std::string ProfileNameFromComboText(const std::string& text) {
    return text == GetNoneProfileText() ? std::string() : text;
}

std::string GetOwnGrayProfileName(bool input) {
    static const std::string inputName = Localised("Quorax GrayProfile Input.icm", 43013);
    static const std::string outputName = Localised("Quorax GrayProfile Output.icm", 43014);
    return input ? inputName : outputName;
}

bool IsOwnGrayProfile(const std::string& name) {
    if (name.empty())
        return false;
    return EqualNoCase(name, GetOwnGrayProfileName(true)) || EqualNoCase(name, GetOwnGrayProfileName(false)) ||
           name.find("Quorax GrayProfile") != std::string::npos;
}

int ClassifyProfile(std::uint32_t deviceClass, std::uint32_t colorSpace) {
    if (deviceClass == kIccClassMonitor || deviceClass == kIccClassPrinter) {
        if (colorSpace == kIccSpaceRGB)
            return 1;
        if (colorSpace == kIccSpaceCMYK)
            return 2;
        if (colorSpace == kIccSpaceGray)
            return 3;
        return -1;
    }
    if (deviceClass == kIccClassScanner)
        return colorSpace == kIccSpaceGray ? 3 : 0;
    return -1;
}

const char* const kBuiltInRgbProfileName = "sRGB Profile.icc";

void* OpenBuiltInProfile(const std::string& fileName) {
    std::string base = AsciiLower(fileName);
    for (const char* extension : {".icc", ".icm"})
        if (base.size() > 4 && base.ends_with(extension))
            base.resize(base.size() - 4);
    return base == "srgb profile" ? cmsCreate_sRGBProfile() : nullptr;
}

bool EnumerateColorProfiles(const std::vector<std::string>& extensions, int kind,
                            const ProfileEnumCallback& callback, void* data) {
    if (!callback)
        return false;
    const std::vector<std::string> list = extensions.empty() ? std::vector<std::string>{"*"} : extensions;
    bool counted = false;
    const std::vector<std::string> folders = GetProfileFolders();
    for (const std::string& extension : list) {
        for (const std::string& folder : folders) {
            for (const std::string& name : FilesWithExtension(folder, extension)) {
                if (name.find_first_not_of(" \t") == std::string::npos)
                    continue;
                cmsHPROFILE profile = OpenProfileFile(Join(folder, name));
                if (profile == nullptr)
                    continue;
                const int profileKind = IsOwnGrayProfile(name)
                                            ? -1
                                            : ClassifyProfile(cmsGetDeviceClass(profile), cmsGetColorSpace(profile));
                if (profileKind >= 0 && (kind == -1 || kind == profileKind))
                    if (callback(profile, kind, name, data) != 0)
                        counted = true;
                cmsCloseProfile(profile);
            }
        }
    }
    // The built-in sRGB profile stands in for a missing "sRGB Profile.icc".
    const bool listsIcc = extensions.empty() || std::any_of(list.begin(), list.end(), [](const std::string& e) {
                              return EqualNoCase(e, "icc") || e == "*";
                          });
    if (listsIcc && (kind == -1 || kind == 1) && FindProfileFile(kBuiltInRgbProfileName).empty()) {
        if (cmsHPROFILE profile = OpenBuiltInProfile(kBuiltInRgbProfileName)) {
            if (callback(profile, kind, kBuiltInRgbProfileName, data) != 0)
                counted = true;
            cmsCloseProfile(profile);
        }
    }
    return counted;
}

bool ListColorProfiles(const std::vector<std::string>& wanted, int kind, std::vector<std::string>& found,
                       bool byDescription) {
    if (wanted.empty())
        return false;
    found.clear();
    return EnumerateColorProfiles(
        {"icm", "icc"}, kind,
        [&](void* profile, int, const std::string& fileName, void*) -> int {
            const std::string key = byDescription ? GetProfileDisplayText(profile) : fileName;
            if (key.empty())
                return 0;
            for (const std::string& entry : wanted) {
                if (EqualNoCase(entry, key)) {
                    found.push_back(entry);
                    return 1;
                }
            }
            return 0;
        },
        nullptr);
}

std::vector<CProfileListItem> GetInputProfileItems() {
    std::vector<CProfileListItem> items;
    EnumerateColorProfiles(
        {"icm", "icc"}, 0,
        [&](void* profile, int, const std::string& fileName, void*) -> int {
            if (cmsGetDeviceClass(profile) != kIccClassScanner || cmsGetColorSpace(profile) == kIccSpaceGray)
                return 0;
            std::string text = GetProfileDisplayText(profile);
            if (text.empty())
                return 0;
            items.push_back({std::move(text), fileName});
            return 1;
        },
        nullptr);
    return items;
}

std::vector<std::vector<CProfileListItem>> GetProfileListItems(bool addNone) {
    std::vector<std::vector<CProfileListItem>> lists(4);
    if (addNone)
        for (auto& list : lists)
            list.push_back({GetNoneProfileText(), std::string()});
    EnumerateColorProfiles(
        {"icm", "icc"}, -1,
        [&](void* profile, int, const std::string& fileName, void*) -> int {
            const int kind = ClassifyProfile(cmsGetDeviceClass(profile), cmsGetColorSpace(profile));
            std::string text = GetProfileDisplayText(profile);
            if (kind < 0 || text.empty())
                return 0;
            lists[static_cast<std::size_t>(kind)].push_back({std::move(text), fileName});
            return 1;
        },
        nullptr);
    return lists;
}

bool CopyProfileFile(const std::string& destination, const std::string& source, bool failIfExists) {
    if (destination.empty() || source.empty() || !IsFile(source))
        return false;
    if (failIfExists && access(destination.c_str(), F_OK) == 0)
        return false;
    chmod(destination.c_str(), 0644);
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    out << in.rdbuf();
    return static_cast<bool>(out.flush());
}

bool RenameProfileFile(const std::string& newName, const std::string& oldName) {
    if (newName.empty() || oldName.empty() || EqualNoCase(newName, oldName) || !IsFile(oldName))
        return false;
    return std::rename(oldName.c_str(), newName.c_str()) == 0;
}

bool RenameWritableFile(const std::string& newPath, const std::string& oldPath) {
    if (newPath.empty() || oldPath.empty() || EqualNoCase(newPath, oldPath))
        return false;
    if (MakeFileWritable(Utf8StringToWide(oldPath)) != 0)
        return false;
    if (IsFile(newPath))
        MakeFileWritable(Utf8StringToWide(newPath));
    return std::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

void ClearProfileLists() {
    for (auto& list : g_profileLists)
        list.clear();
}

void RefreshProfileLists() {
    ClearProfileLists();
    static int context = 0;
    EnumerateColorProfiles({"icm", "icc"}, -1, AddToProfileList, &context);
}

int AddToProfileList(void* profile, int kind, const std::string& fileName, void* context) {
    if (context == nullptr || fileName.empty() || profile == nullptr)
        return 0;
    const std::string description = GetProfileDisplayText(profile);
    if (description.empty())
        return 0;
    int list = -1;
    if (kind >= 0 && kind <= 3) {
        list = kind;
    } else {
        const std::uint32_t deviceClass = cmsGetDeviceClass(profile);
        const std::uint32_t space = cmsGetColorSpace(profile);
        if (deviceClass == kIccClassScanner)
            list = space == kIccSpaceGray ? 3 : 0;
        else if (deviceClass == kIccClassMonitor || deviceClass == kIccClassPrinter)
            list = space == kIccSpaceCMYK ? 2 : space == kIccSpaceGray ? 3 : space == kIccSpaceRGB ? 1 : -1;
    }
    if (list < 0)
        return 0;
    g_profileLists[list].emplace_back(fileName, description);
    return 0;
}

std::string LookUpProfileFileName(int kind, const std::string& displayName) {
    if (kind < 0 || kind > 3)
        return {};
    for (const auto& [fileName, description] : g_profileLists[kind])
        if (EqualNoCase(description, displayName))
            return fileName;
    return {};
}

const std::vector<std::pair<std::string, std::string>>& GetInstalledProfileList(int kind) {
    static const std::vector<std::pair<std::string, std::string>> empty;
    return (kind >= 0 && kind <= 3) ? g_profileLists[kind] : empty;
}
