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

// Registers a file extension (a missing leading full stop is added): its key in the
// classes root gets the identifier as default value, the identifier's key the
// description. All three must be non-empty and the program's file must be known.
bool RegisterFileExtension(const std::u16string& extension, const std::u16string& identifier,
                           const std::u16string& description);
