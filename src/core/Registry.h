// The registry of this system: an XML key store per user under $XDG_CONFIG_HOME/Vantrel/
// and one for the machine, with the same key paths ("Software\Company\Key", parts joined
// by backslashes, letter case ignored), value names and string values. The classes root
// is the user's "Software\Classes" key, falling back to the machine's for reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ERegistryRoot : int {
    eRegistryCurrentUser = 0,
    eRegistryLocalMachine = 1,
    eRegistryClassesRoot = 2,
};

// File name of a key store.
constexpr const char* kRegistryStoreFileName = "Registry.xml";

// The store file of a root: $XDG_CONFIG_HOME/Vantrel/Registry.xml for the user (and the
// classes root); for the machine the file set with SetMachineRegistryPath, else
// Registry.xml in the program folder. Empty when the folder is unknown.
std::string GetRegistryStorePath(ERegistryRoot root);
// The machine store's file (read-only once installed); empty restores the default.
void SetMachineRegistryPath(const std::string& path);

// Reads a value (an empty name is the key's default value). `value` is emptied first and
// receives the value's text when that is not empty. True when the value was read; false
// for a missing store, key or value and for a damaged store file.
bool ReadRegistryString(ERegistryRoot root, const std::string& subKey, std::u16string& value,
                        const std::string& valueName);
// Creates the key when needed and sets the value as a string. The store file is replaced
// in one step (written beside it, then renamed); a damaged store is left as it is and
// the write fails.
bool WriteRegistryString(const std::string& subKey, ERegistryRoot root, const std::string& valueName,
                         const std::u16string& value);
// Binary values (stored as hexadecimal text of type REG_BINARY). Reading fails for a
// missing value, a value of another type and a damaged text; `data` is emptied first.
bool ReadRegistryBinary(ERegistryRoot root, const std::string& subKey, const std::string& valueName,
                        std::vector<std::uint8_t>& data);
bool WriteRegistryBinary(const std::string& subKey, ERegistryRoot root, const std::string& valueName,
                         const std::vector<std::uint8_t>& data);
// True when the key exists.
bool RegistryKeyExists(ERegistryRoot root, const std::string& subKey);

// Typed values, kept with the system's type numbers. Texts (REG_SZ, REG_EXPAND_SZ, REG_LINK)
// are stored as UTF-8 and handed out as UTF-16LE bytes with their terminating null; every
// other type is stored as hexadecimal bytes.
enum : std::uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegDwordBigEndian = 5,
    kRegLink = 6,
    kRegMultiSz = 7,
    kRegResourceList = 8,
    kRegFullResourceDescriptor = 9,
};
// Reads a value with its type; false for a missing store, key or value, an unknown type and a
// damaged store or value text (`data` and `type` are then left alone). Never writes.
bool ReadRegistryValue(ERegistryRoot root, const std::string& subKey, const std::string& valueName,
                       std::vector<std::uint8_t>& data, std::uint32_t& type);
// Creates the key when needed and sets the value with its type.
bool WriteRegistryValue(ERegistryRoot root, const std::string& subKey, const std::string& valueName,
                        const std::vector<std::uint8_t>& data, std::uint32_t type);
// Deletes one value of a key; false when there is none.
bool DeleteRegistryValue(ERegistryRoot root, const std::string& subKey, const std::string& valueName);
// Deletes a key that has no child keys (its values go with it); false for a missing key, one
// with child keys, or the root itself.
bool DeleteRegistryKey(ERegistryRoot root, const std::string& subKey);
// The names of a key's child keys and values, in stored order (either may be null); false
// when the key does not exist or the store cannot be read.
bool ListRegistryKey(ERegistryRoot root, const std::string& subKey, std::vector<std::string>* childKeys,
                     std::vector<std::string>* valueNames);

// Registers a file extension (a missing leading full stop is added): its key in the
// classes root gets the identifier as default value, the identifier's key the
// description. All three must be non-empty and the program's file must be known.
bool RegisterFileExtension(const std::u16string& extension, const std::u16string& identifier,
                           const std::u16string& description);
