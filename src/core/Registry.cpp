// The XML key stores that stand in for the registry.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include <sstream>

#include <pugixml.hpp>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "platform/StringConversions.h"
#include "platform/AtomicFileWrite.h"
#include "platform/XdgFolders.h"

#include "core/Registry.h"

namespace {

constexpr const char* kRegistryProductFolder = "Vantrel";
constexpr const char* kClassesKey = "Software\\Classes";

// Guards read-modify-write of the store files within the process.
std::mutex g_storeLock;
std::string g_machineStorePath;

bool EqualNoCaseView(std::string_view a, std::string_view b) {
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
        if (EqualNoCaseView(child.attribute("name").value(), name))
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

constexpr const char* kTypeNames[] = {"REG_NONE",      "REG_SZ",        "REG_EXPAND_SZ",
                                      "REG_BINARY",    "REG_DWORD",     "REG_DWORD_BIG_ENDIAN",
                                      "REG_LINK",      "REG_MULTI_SZ",  "REG_RESOURCE_LIST",
                                      "REG_FULL_RESOURCE_DESCRIPTOR"};
constexpr std::uint32_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

bool IsTextType(std::uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegLink; }

// The type number of a stored type name; false for an unknown name.
bool TypeFromName(const std::string& name, std::uint32_t& type) {
    for (std::uint32_t i = 0; i < kTypeCount; ++i)
        if (name == kTypeNames[i]) {
            type = i;
            return true;
        }
    return false;
}

bool DecodeHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::string EncodeHex(const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

// The store file and key path that a write to the root goes to.
std::pair<std::string, std::string> WriteTarget(ERegistryRoot root, const std::string& subKey) {
    return {GetRegistryStorePath(root == eRegistryLocalMachine ? eRegistryLocalMachine : eRegistryCurrentUser),
            root == eRegistryClassesRoot ? ClassesKey(subKey) : subKey};
}

// Loads the store that writes to the root go to and finds the key; the caller holds the lock.
pugi::xml_node LoadWritableKey(const std::pair<std::string, std::string>& target, pugi::xml_document& document) {
    if (LoadStore(target.first, document) != eLoaded)
        return {};
    return FindKey(document.child("registry"), target.second, false);
}

// Finds a value's text and type name for the root (the classes root reads the user's store
// first, then the machine's); takes the lock.
bool FindValueText(ERegistryRoot root, const std::string& subKey, const std::string& valueName, std::string& text,
                   std::string& type) {
    const std::string userStore = GetRegistryStorePath(eRegistryCurrentUser);
    const std::string machineStore = GetRegistryStorePath(eRegistryLocalMachine);
    std::lock_guard<std::mutex> lock(g_storeLock);
    switch (root) {
    case eRegistryLocalMachine:
        return ReadValueText(machineStore, subKey, valueName, text, type);
    case eRegistryCurrentUser:
        return ReadValueText(userStore, subKey, valueName, text, type);
    case eRegistryClassesRoot:
        return ReadValueText(userStore, ClassesKey(subKey), valueName, text, type) ||
               ReadValueText(machineStore, ClassesKey(subKey), valueName, text, type);
    }
    return false;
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
    std::string text, type;
    std::vector<std::uint8_t> bytes;
    if (!FindValueText(root, subKey, valueName, text, type) || type != "REG_BINARY" || !DecodeHex(text, bytes))
        return false;
    data = std::move(bytes);
    return true;
}

bool WriteRegistryBinary(const std::string& subKey, ERegistryRoot root, const std::string& valueName,
                         const std::vector<std::uint8_t>& data) {
    const auto target = WriteTarget(root, subKey);
    std::lock_guard<std::mutex> lock(g_storeLock);
    return WriteValueText(target.first, target.second, valueName, EncodeHex(data), "REG_BINARY");
}

bool ReadRegistryValue(ERegistryRoot root, const std::string& subKey, const std::string& valueName,
                       std::vector<std::uint8_t>& data, std::uint32_t& type) {
    std::string text, typeName;
    if (!FindValueText(root, subKey, valueName, text, typeName))
        return false;
    std::uint32_t storedType = kRegNone;
    if (!TypeFromName(typeName.empty() ? std::string("REG_SZ") : typeName, storedType))
        return false;
    std::vector<std::uint8_t> bytes;
    if (IsTextType(storedType)) {
        const std::u16string wide = Utf8StringToWide(text);
        bytes.reserve((wide.size() + 1) * 2);
        for (char16_t c : wide) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
    } else if (!DecodeHex(text, bytes)) {
        return false;
    }
    data = std::move(bytes);
    type = storedType;
    return true;
}

bool WriteRegistryValue(ERegistryRoot root, const std::string& subKey, const std::string& valueName,
                        const std::vector<std::uint8_t>& data, std::uint32_t type) {
    if (type >= kTypeCount)
        return false;
    std::string text;
    if (IsTextType(type)) {
        std::u16string wide;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
            if (c == 0)
                break;
            wide.push_back(c);
        }
        text = WideToUtf8String(wide);
    } else {
        text = EncodeHex(data);
    }
    const auto target = WriteTarget(root, subKey);
    std::lock_guard<std::mutex> lock(g_storeLock);
    return WriteValueText(target.first, target.second, valueName, text, kTypeNames[type]);
}

bool DeleteRegistryValue(ERegistryRoot root, const std::string& subKey, const std::string& valueName) {
    const auto target = WriteTarget(root, subKey);
    std::lock_guard<std::mutex> lock(g_storeLock);
    pugi::xml_document document;
    const pugi::xml_node key = LoadWritableKey(target, document);
    const pugi::xml_node value = key ? FindChild(key, "value", valueName) : pugi::xml_node();
    if (!value)
        return false;
    pugi::xml_node(key).remove_child(value);
    return SaveStore(target.first, document);
}

bool DeleteRegistryKey(ERegistryRoot root, const std::string& subKey) {
    const auto target = WriteTarget(root, subKey);
    std::lock_guard<std::mutex> lock(g_storeLock);
    pugi::xml_document document;
    const pugi::xml_node key = LoadWritableKey(target, document);
    if (!key || key == document.child("registry") || key.child("key"))
        return false;
    key.parent().remove_child(key);
    return SaveStore(target.first, document);
}

bool ListRegistryKey(ERegistryRoot root, const std::string& subKey, std::vector<std::string>* childKeys,
                     std::vector<std::string>* valueNames) {
    const std::string store =
        GetRegistryStorePath(root == eRegistryLocalMachine ? eRegistryLocalMachine : eRegistryCurrentUser);
    const std::string keyPath = root == eRegistryClassesRoot ? ClassesKey(subKey) : subKey;
    std::lock_guard<std::mutex> lock(g_storeLock);
    pugi::xml_document document;
    if (LoadStore(store, document) != eLoaded)
        return false;
    const pugi::xml_node key = FindKey(document.child("registry"), keyPath, false);
    if (!key)
        return false;
    if (childKeys) {
        childKeys->clear();
        for (pugi::xml_node child : key.children("key"))
            childKeys->push_back(child.attribute("name").value());
    }
    if (valueNames) {
        valueNames->clear();
        for (pugi::xml_node child : key.children("value"))
            valueNames->push_back(child.attribute("name").value());
    }
    return true;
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
