// The XML key stores that stand in for the registry.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <sstream>

#include <pugixml.hpp>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StringConversions.h"
#include "platform/AtomicFileWrite.h"
#include "platform/XdgFolders.h"

#include "core/Registry.h"

namespace {

constexpr const char* kRegistryProductFolder = "Vantrel";
constexpr const char* kClassesKey = "Software\\Classes";

// Guards read-modify-write of the store files within the process.
std::mutex g_storeLock;
std::string g_machineStorePath;

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

pugi::xml_node FindChild(pugi::xml_node parent, const char* element, std::string_view name) {
    for (pugi::xml_node child : parent.children(element))
        if (EqualNoCase(child.attribute("name").value(), name))
            return child;
    return {};
}

// The key below the root element, following the backslash-separated parts; empty parts
// (leading, doubled or trailing backslashes) are skipped. Creates missing keys when asked.
pugi::xml_node FindKey(pugi::xml_node root, const std::string& path, bool create) {
    pugi::xml_node key = root;
    std::size_t start = 0;
    while (key && start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        pugi::xml_node child = FindChild(key, "key", part);
        if (!child && create) {
            child = key.append_child("key");
            child.append_attribute("name") = part.c_str();
        }
        key = child;
    }
    return key;
}

enum ELoad { eLoaded, eMissing, eDamaged };

ELoad LoadStore(const std::string& path, pugi::xml_document& document) {
    if (path.empty())
        return eMissing;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return eMissing;
    if (!document.load_file(path.c_str()) || !document.child("registry"))
        return eDamaged;
    return eLoaded;
}

// Replaces the store file in one step, so that a reader never sees half a store.
bool SaveStore(const std::string& path, const pugi::xml_document& document) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return WriteFileAtomically(path, text.str());
}

// The stored text and type of a value of one store file; the caller holds the lock.
bool ReadValueText(const std::string& store, const std::string& subKey, const std::string& valueName,
                   std::string& text, std::string& type) {
    pugi::xml_document document;
    if (LoadStore(store, document) != eLoaded)
        return false;
    const pugi::xml_node key = FindKey(document.child("registry"), subKey, false);
    const pugi::xml_node found = key ? FindChild(key, "value", valueName) : pugi::xml_node();
    if (!found)
        return false;
    text = found.text().get();
    type = found.attribute("type").value();
    return true;
}

// Reads a string value of one store file; the caller holds the lock.
bool ReadValue(const std::string& store, const std::string& subKey, std::u16string& value,
               const std::string& valueName) {
    std::string text, type;
    if (!ReadValueText(store, subKey, valueName, text, type))
        return false;
    if (!text.empty())
        value = Utf8CharsToWide(text.c_str());
    return true;
}

// Sets a value's text and type in a store file, creating the store and the key when
// needed; the caller holds the lock.
bool WriteValueText(const std::string& store, const std::string& keyPath, const std::string& valueName,
                    const std::string& text, const char* type) {
    pugi::xml_document document;
    switch (LoadStore(store, document)) {
    case eDamaged:
        return false;
    case eMissing:
        if (store.empty())
            return false;
        document.reset();
        document.append_child(pugi::node_declaration).append_attribute("version") = "1.0";
        document.append_child("registry");
        break;
    case eLoaded:
        break;
    }
    pugi::xml_node key = FindKey(document.child("registry"), keyPath, true);
    pugi::xml_node entry = FindChild(key, "value", valueName);
    if (!entry) {
        entry = key.append_child("value");
        entry.append_attribute("name") = valueName.c_str();
        entry.append_attribute("type") = type;
    } else if (entry.attribute("type")) {
        entry.attribute("type").set_value(type);
    } else {
        entry.append_attribute("type") = type;
    }
    entry.text().set(text.c_str());
    return SaveStore(store, document);
}

std::string ClassesKey(const std::string& subKey) {
    return subKey.empty() ? std::string(kClassesKey) : std::string(kClassesKey) + "\\" + subKey;
}

} // namespace

std::string GetRegistryStorePath(ERegistryRoot root) {
    if (root == eRegistryLocalMachine) {
        {
            std::lock_guard<std::mutex> lock(g_storeLock);
            if (!g_machineStorePath.empty())
                return g_machineStorePath;
        }
        const CFileSpec folder = GetAppFolderSpec();
        if (folder.GetName().empty() && folder.GetPath().empty())
            return {};
        std::string path = folder.GetFullPath();
        if (path.back() != '/')
            path += '/';
        return path + kRegistryStoreFileName;
    }
    const std::string config = GetXdgConfigHome();
    return config.empty() ? std::string() : config + "/" + kRegistryProductFolder + "/" + kRegistryStoreFileName;
}

void SetMachineRegistryPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_storeLock);
    g_machineStorePath = path;
}

bool ReadRegistryString(ERegistryRoot root, const std::string& subKey, std::u16string& value,
                        const std::string& valueName) {
    value.clear();
    const std::string userStore = GetRegistryStorePath(eRegistryCurrentUser);
    const std::string machineStore = GetRegistryStorePath(eRegistryLocalMachine);
    std::lock_guard<std::mutex> lock(g_storeLock);
    switch (root) {
    case eRegistryCurrentUser:
        return ReadValue(userStore, subKey, value, valueName);
    case eRegistryLocalMachine:
        return ReadValue(machineStore, subKey, value, valueName);
    case eRegistryClassesRoot:
        return ReadValue(userStore, ClassesKey(subKey), value, valueName) ||
               ReadValue(machineStore, ClassesKey(subKey), value, valueName);
    }
    return false;
}

bool WriteRegistryString(const std::string& subKey, ERegistryRoot root, const std::string& valueName,
                         const std::u16string& value) {
    const std::string store =
        GetRegistryStorePath(root == eRegistryLocalMachine ? eRegistryLocalMachine : eRegistryCurrentUser);
    const std::string keyPath = root == eRegistryClassesRoot ? ClassesKey(subKey) : subKey;
    std::lock_guard<std::mutex> lock(g_storeLock);
    return WriteValueText(store, keyPath, valueName, WideToUtf8String(value), "REG_SZ");
}

bool ReadRegistryBinary(ERegistryRoot root, const std::string& subKey, const std::string& valueName,
                        std::vector<std::uint8_t>& data) {
    data.clear();
    const std::string userStore = GetRegistryStorePath(eRegistryCurrentUser);
    const std::string machineStore = GetRegistryStorePath(eRegistryLocalMachine);
    std::string text, type;
    {
        std::lock_guard<std::mutex> lock(g_storeLock);
        const bool found =
            root == eRegistryLocalMachine ? ReadValueText(machineStore, subKey, valueName, text, type)
            : root == eRegistryCurrentUser
                ? ReadValueText(userStore, subKey, valueName, text, type)
                : ReadValueText(userStore, ClassesKey(subKey), valueName, text, type) ||
                      ReadValueText(machineStore, ClassesKey(subKey), valueName, text, type);
        if (!found || type != "REG_BINARY" || text.size() % 2 != 0)
            return false;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    data = std::move(bytes);
    return true;
}

bool WriteRegistryBinary(const std::string& subKey, ERegistryRoot root, const std::string& valueName,
                         const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    const std::string store =
        GetRegistryStorePath(root == eRegistryLocalMachine ? eRegistryLocalMachine : eRegistryCurrentUser);
    const std::string keyPath = root == eRegistryClassesRoot ? ClassesKey(subKey) : subKey;
    std::lock_guard<std::mutex> lock(g_storeLock);
    return WriteValueText(store, keyPath, valueName, text, "REG_BINARY");
}

bool RegistryKeyExists(ERegistryRoot root, const std::string& subKey) {
    const std::string userStore = GetRegistryStorePath(eRegistryCurrentUser);
    const std::string machineStore = GetRegistryStorePath(eRegistryLocalMachine);
    std::lock_guard<std::mutex> lock(g_storeLock);
    auto exists = [](const std::string& store, const std::string& path) {
        pugi::xml_document document;
        return LoadStore(store, document) == eLoaded && FindKey(document.child("registry"), path, false);
    };
    switch (root) {
    case eRegistryCurrentUser:
        return exists(userStore, subKey);
    case eRegistryLocalMachine:
        return exists(machineStore, subKey);
    case eRegistryClassesRoot:
        return exists(userStore, ClassesKey(subKey)) || exists(machineStore, ClassesKey(subKey));
    }
    return false;
}

bool RegisterFileExtension(const std::u16string& extension, const std::u16string& identifier,
                           const std::u16string& description) {
    if (extension.empty() || identifier.empty() || description.empty())
        return false;
    std::error_code error;
    if (std::filesystem::read_symlink("/proc/self/exe", error).empty())
        return false;
    const std::u16string dotted = extension[0] == u'.' ? extension : u"." + extension;
    return WriteRegistryString(WideToUtf8String(dotted), eRegistryClassesRoot, "", identifier) &&
           WriteRegistryString(WideToUtf8String(identifier), eRegistryClassesRoot, "", description);
}
