// CFileSpec: the name of a file or folder everywhere in the program (volume number,
// parent id, name, folder path, read-only flag and four-character codes), with the
// program's case-folded identity and ordering.
#pragma once

#include <cstdint>
#include <string>

#include "core/Streamable.h"

class CFileSpec : public CStreamable {
public:
    // Folders listed by the stream factory carry this value as creator and type.
    static constexpr std::uint32_t kFolderCode = 4711;

    // The cleared CFileSpec: empty name and path, all numbers 0, stored version 0.
    CFileSpec();
    // The whole UTF-8 text becomes the name (up to the field's capacity); path empty.
    explicit CFileSpec(const std::string& name, std::int16_t vRefNum = 0, std::int32_t parID = 0);
    // The UTF-8 form of the UTF-16 text becomes the name; path empty.
    explicit CFileSpec(const std::u16string& name, std::int16_t vRefNum = 0, std::int32_t parID = 0,
                       bool readOnly = false, std::uint32_t creator = 0, std::uint32_t type = 0);
    CFileSpec(const CFileSpec&) = default;
    CFileSpec& operator=(const CFileSpec&) = default;
    ~CFileSpec() override = default;

    // The binary form is the base's (the version byte only). The keyed form holds
    // "streamableVersion", "VRefNum", "ParID", "Name", "Path", "ReadOnly", "Type" and
    // "Creator", in this order.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Sizes of the name and path with their terminators, as the setters limit them.
    static int GetMaxNameLength() { return kMaxNameLength; }
    static int GetMaxPathLength() { return kMaxPathLength; }

    void Clear();
    // Keep at most 255 (name) or 259 (path) bytes, never splitting a UTF-8 character.
    void SetName(const std::string& name);
    void SetPath(const std::string& path);
    const std::string& GetName() const { return m_name; }
    const std::string& GetPath() const { return m_path; }
    std::int16_t GetVRefNum() const { return m_vRefNum; }
    void SetVRefNum(std::int16_t vRefNum) { m_vRefNum = vRefNum; }
    std::int32_t GetParID() const { return m_parID; }
    void SetParID(std::int32_t parID) { m_parID = parID; }
    bool IsReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    std::uint32_t GetCreator() const { return m_creator; }
    void SetCreator(std::uint32_t creator) { m_creator = creator; }
    std::uint32_t GetType() const { return m_type; }
    void SetType(std::uint32_t type) { m_type = type; }

    // Appends a path component to the name, joined with the process-wide separator.
    void AppendToName(const std::string& component);
    // The path, the separator (unless the path is empty or already ends with it) and the name.
    std::string GetFullPath() const;
    // The name without a three-letter extension (unless asked to keep it); with the ':'
    // separator only the last component of the name.
    std::string GetDisplayName(bool keepExtension) const;
    // True when the name is exactly one of the markers "*temp*" or "*tempinc*", which
    // ask the file streams for a temporary file.
    bool IsTempFile() const;

    // Sets the process-wide separator to that of the host file system ('/').
    static void SetWindowsSeparator();

    // Equal when volume number and parent id are equal and name and path are equal
    // ignoring the case of ASCII letters. Read-only flag, codes and version do not count.
    bool operator==(const CFileSpec& other) const;
    // Folded path, then folded name, then volume number, then parent id.
    bool operator<(const CFileSpec& other) const;

private:
    static constexpr int kMaxNameLength = 256;
    static constexpr int kMaxPathLength = 260;
    // Capacity of the name and path fields before their terminators; texts that do not
    // come through the setters (constructors, keyed form, appended names) are cut here.
    static constexpr std::size_t kNameCapacity = 511;
    static constexpr std::size_t kPathCapacity = 519;

    // The flag comes first so that it fills the byte after the base's version: no padding
    // lies between the version and the parent id, which the comparison reads as one word.
    bool m_readOnly = false;
    std::int16_t m_vRefNum = 0;
    std::int32_t m_parID = 0;
    std::string m_name;
    std::string m_path;
    std::uint32_t m_creator = 0;
    std::uint32_t m_type = 0;
};

// The plug-in installer's wide-text forms. AppendWStringToFileSpec appends the component
// (as UTF-8) to the file's name as CFileSpec::AppendToName does; a joined name longer than a
// name may be (GetMaxNameLength() - 1 bytes) is refused and leaves the CFileSpec as it was.
// Answers whether the CFileSpec holds the joined name (an empty component: true, no change).
bool AppendWStringToFileSpec(const std::u16string& name, CFileSpec& spec);
// The file's full path as UTF-16; empty when the path is not valid UTF-8.
std::u16string GetFileSpecFullPathW(const CFileSpec& spec);
