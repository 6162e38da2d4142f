// CK40_ImageDirectory: the list of files on a camera back's card, read from the back itself
// or, in folder mode, from a copy of the card saved in a folder (the file specification then
// names the copy's index file). The card readers fill the entry table or, for the backs whose
// card holds ordinary files, the card file table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "camera/storage/K40ImageDirectoryEntry.h"
#include "core/FileSpec.h"

class IDeviceCamera;

// One file of a memory card's file table (backs whose card holds ordinary files).
struct CK40_CardFile {
    std::uint32_t attributes = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint16_t value3 = 0;
    std::array<std::uint8_t, 6> bytes{};
    std::array<char, 28> name{};
    std::uint32_t fatIndex = 0;
    std::uint32_t backId = 0;
    std::uint32_t fileId = 0;
};

class CK40_ImageDirectory {
public:
    static constexpr std::size_t kFamilyNameSize = 32;

    // The owner camera may be null. A given family name replaces the empty one.
    explicit CK40_ImageDirectory(IDeviceCamera* camera, const char* familyName = nullptr);
    CK40_ImageDirectory(const CK40_ImageDirectory&) = delete;
    CK40_ImageDirectory& operator=(const CK40_ImageDirectory&) = delete;
    virtual ~CK40_ImageDirectory();

    // Common initialisation: owner camera, empty family name, no entries and no tables, and the serial of the owner's back when it is connected and
    // its device id was read, else 0.
    void Init(IDeviceCamera* camera);
    // Releases both tables, initialises again with the same owner and takes the file
    // specification; an empty one returns the directory to the back's own card.
    void SetFolder(const CFileSpec& spec);
    // True when the directory is filled from a folder copy: its file specification names a
    // path or a file.
    bool IsFromFolder() const;

    // Replaces the entry table by `count` new, empty entries (the card readers).
    CK40_ImageDirectoryEntry* CreateEntries(std::uint32_t count);
    CK40_CardFile* CreateCardFiles(std::uint32_t count);

    IDeviceCamera* GetCamera() const { return m_camera; }
    const CFileSpec& GetFileSpec() const { return m_fileSpec; }
    std::uint32_t GetSerial() const { return m_serial; }
    const char* GetFamilyName() const { return m_familyName.data(); }
    std::uint32_t GetSlotCount() const { return m_slotCount; }
    void SetSlotCount(std::uint32_t count) { m_slotCount = count; }
    std::uint32_t GetEntryCount() const { return m_entryCount; }
    void SetEntryCount(std::uint32_t count) { m_entryCount = count; }
    CK40_ImageDirectoryEntry* GetEntries() const { return m_entries.get(); }
    CK40_CardFile* GetCardFiles() const { return m_cardFiles.get(); }

private:
    void ReleaseTables();

    IDeviceCamera* m_camera = nullptr;
    CFileSpec m_fileSpec;
    std::uint32_t m_serial = 0;
    std::uint32_t m_value1 = 0;
    std::uint32_t m_value2 = 0;
    std::uint32_t m_slotCount = 0;
    std::array<char, kFamilyNameSize> m_familyName{};
    std::uint32_t m_entryCount = 0;
    bool m_pendingDeletions = false;
    std::unique_ptr<CK40_ImageDirectoryEntry[]> m_entries;
    std::unique_ptr<CK40_CardFile[]> m_cardFiles;
};
