// CRegKey: the program's small registry wrapper over the key store (core/Registry.h): a root,
// typed value buffers, reads and writes of values below the root, recursive deletion, a
// child count, a recursive walk with overridable callbacks, and the main window's placement
// ("MainWinPos" below the maker's key). Every operation opens and closes what it needs and
// reports failure by returning false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Registry.h"

// A value as the registry keeps it: its bytes and type number (REG_NONE at first).
class CRegValue {
public:
    CRegValue() = default;

    // Each setter replaces the data and sets the type.
    void SetDWORD(std::uint32_t value);
    // The text as UTF-16LE with its terminating null (the size counts bytes).
    void SetString(const std::u16string& text);
    // Each text followed by a null, then a final null; an empty list is two nulls.
    void SetMultiString(const std::vector<std::u16string>& texts);
    void SetBinary(const void* bytes, std::size_t size);
    // Releases the data (the type stays); replaces the data by `size` zero bytes.
    void Free();
    void Allocate(std::size_t size);

    // Getters: false, the output left alone, when the type does not match.
    // REG_DWORD, or REG_DWORD_BIG_ENDIAN (its bytes swapped into the machine's order).
    bool GetDWORD(std::uint32_t& value) const;
    // REG_SZ, REG_EXPAND_SZ, REG_LINK: the text up to its first null.
    bool GetString(std::u16string& text) const;
    // REG_MULTI_SZ: the array is emptied, then each text up to the first empty one is added.
    bool GetMultiString(std::vector<std::u16string>& texts) const;
    // REG_BINARY, REG_RESOURCE_LIST, REG_FULL_RESOURCE_DESCRIPTOR: copies only when the stored
    // size equals `size` exactly.
    bool GetBinary(void* buffer, std::size_t size) const;

    std::uint32_t GetType() const { return m_type; }
    void SetType(std::uint32_t type) { m_type = type; }
    std::size_t GetSize() const { return m_data.size(); }
    const std::uint8_t* GetData() const { return m_data.data(); }
    std::uint8_t* GetData() { return m_data.data(); }
    // Replaces bytes and type at once (what a read fills in).
    void Assign(std::vector<std::uint8_t> data, std::uint32_t type);

private:
    std::vector<std::uint8_t> m_data;
    std::uint32_t m_type = kRegNone;
};

// The maker's key and the placement value below it (44 bytes, REG_BINARY).
inline constexpr const char* kMakerRegistryKey = "Torvenmark";
inline constexpr const char* kMainWinPosValue = "MainWinPos";
inline constexpr std::size_t kMainWinPosSize = 44;

class CRegKey {
public:
    CRegKey() = default;
    CRegKey(const CRegKey& other) : m_root(other.m_root) {}
    CRegKey& operator=(const CRegKey& other) {
        m_root = other.m_root;
        return *this;
    }
    virtual ~CRegKey() = default;

    // The root: the current user's store unless changed; SetRoot answers the previous one.
    ERegistryRoot SetRoot(ERegistryRoot root);
    ERegistryRoot GetRoot() const { return m_root; }
    // Another machine's registry cannot be reached here: always false, the root unchanged.
    bool Connect(const std::string& machine, ERegistryRoot root);

    // Values below the root (an empty path is the root itself).
    bool ReadValue(const std::string& path, const std::string& name, CRegValue& value) const;
    bool WriteValue(const std::string& path, const std::string& name, const CRegValue& value) const;
    bool ReadDWORD(const std::string& path, const std::string& name, std::uint32_t& value) const;
    bool WriteDWORD(const std::string& path, const std::string& name, std::uint32_t value) const;
    bool WriteString(const std::string& path, const std::string& name, const std::u16string& text) const;
    bool ReadMultiString(const std::string& path, const std::string& name, std::vector<std::u16string>& texts) const;
    bool WriteMultiString(const std::string& path, const std::string& name,
                          const std::vector<std::u16string>& texts) const;
    // The key's unnamed (default) value when it is a text.
    bool ReadDefaultString(const std::string& path, std::u16string& text) const;

    // "MainWinPos" below the maker's key: read only when binary and exactly `size` bytes.
    bool ReadMainWindowPlacement(void* buffer, std::size_t size) const;
    bool WriteMainWindowPlacement(const void* placement) const;

    // With a value name, deletes that value; without, the key and everything below it, the
    // deepest keys first. A key that cannot go stops the deletion with false (what was
    // deleted stays deleted).
    bool Delete(const std::string& path, const std::string& valueName = {});
    // The numbers of child keys and values (both set to 0 first); true when either is not 0,
    // false also when the key cannot be read.
    bool HasChildren(const std::string& path, std::uint32_t* keys = nullptr, std::uint32_t* values = nullptr) const;
    // Visits the key: flag 1 reports its values through OnValue, flag 2 its child keys
    // through OnKey before descending. A callback answering false stops the walk (false).
    bool Walk(const std::string& path, unsigned flags);

    virtual bool OnValue(const std::string& keyPath, const std::string& valueName, const CRegValue& value,
                         int depth);
    virtual bool OnKey(const std::string& keyName, int depth);

protected:
    // Deletes one key that has no child keys.
    virtual bool DeleteSingleKey(const std::string& path);

private:
    bool WalkKey(const std::string& path, unsigned flags, int depth);

    ERegistryRoot m_root = eRegistryCurrentUser;
    std::int16_t m_depth = 0;
};
