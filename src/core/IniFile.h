// Windows-style ini files read with the program's own parser. A handle names a file; the
// parsed content is shared by all handles of the same path in the process, parsed once and
// written back when the last handle is released. Every cache operation runs under the ini
// lock (process-local and recursive).
#pragma once

#include <memory>
#include <string>

// Holds the ini lock for its lifetime. Callers that read a file and then change it take it
// around both steps.
class CIniLock {
public:
    CIniLock();
    ~CIniLock();
    CIniLock(const CIniLock&) = delete;
    CIniLock& operator=(const CIniLock&) = delete;
};

class OzkIniFile {
public:
    class OzkIniFileParam;

    // No path, no entry, missing.
    OzkIniFile();
    // Attaches to the cache entry of the (trimmed) path and, as its first holder, checks
    // the file, creating it when asked to.
    OzkIniFile(const char* path, bool createIfMissing);
    OzkIniFile(const OzkIniFile&) = delete;
    OzkIniFile& operator=(const OzkIniFile&) = delete;
    // Releases the entry; the last handle writes the file and drops the entry.
    virtual ~OzkIniFile();

    // With a path: attaches to it (releasing another entry held before) and checks the
    // file; then reads it.
    bool Load(const char* path);
    // Parses the file into the cache entry; succeeds at once when other handles hold it.
    bool Read();
    // Writes the cache entry to the file; does nothing (and succeeds) while other handles
    // hold it.
    bool Write();

    // The value as a number: decimal digits with an optional leading '-' and nothing but
    // white space after the digits; anything else reads as 0. The default when the entry,
    // section or key is missing.
    int GetInt(const char* section, const char* key, int defaultValue);
    // The value (at most 260 characters), also when empty; the default when missing. An
    // empty section gives the first section's name, an empty key the section's first key.
    std::string GetString(const char* section, const char* key, const char* defaultText);
    // Sets the value of the first entry of the key. A null value removes the key, a null key
    // the section. Then writes the file and returns its result. A section, key or value
    // holding a line break is refused (false, nothing changes).
    bool SetString(const char* value, const char* section, const char* key);
    bool SetInt(const char* section, const char* key, int value);
    // The key names of the section, each followed by a NUL, then one more NUL; returns the
    // byte count including the final NUL, or 0 (and no buffer) for a missing or empty section.
    int GetKeyNames(const char* section, std::unique_ptr<char[]>& names);
    // Removes every "PreloadDLLS" section from the cache; true when one was removed.
    bool RemovePreloadSection();

private:
    bool ParseFile();
    void EnsureParsed();
    void Attach();
    void CheckFile();
    void Release();

    bool m_createIfMissing = false;
    bool m_missing = true;
    std::string m_path;
    OzkIniFileParam* m_entry = nullptr;
};
