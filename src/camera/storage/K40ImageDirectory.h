// CK40_ImageDirectory: the list of files on a camera back's card, read from the back itself
// or, in folder mode, from a copy of the card saved in a folder (the file specification then
// names the copy's index file). A type-3 back's own FAT fills the entry table; the card FAT
// of a type-5 or type-7 back, whose card holds ordinary files, fills the card file table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/storage/K40ImageDirectoryEntry.h"
#include "core/FileSpec.h"

class CProgress;
class CStream;
class IDeviceCamera;
class IK40CardBack;
struct SK40ExportItem;

// One file of a memory card's file table (backs whose card holds ordinary files).
struct CK40_CardFile {
    std::uint32_t attributes = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint16_t value3 = 0;
    std::array<std::uint8_t, 6> bytes{};
    // The file's path, upper case, NUL-padded (not terminated when all 28 are used).
    std::array<char, 28> name{};
    std::uint32_t fatIndex = 0;
    std::uint32_t backId = 0;
    std::uint32_t fileId = 0;
};

// What the shot transfer learns of a card file.
struct SK40CardFileInfo {
    std::int32_t fatIndex = -1;
    std::uint32_t value2 = 0;
    // The name after the last backslash, NUL-padded.
    std::array<char, 32> name{};
};

// A back's command object keeps its own card's directory in a shared pointer, so that a card
// list holding the directory can tell when the back has freed it.
class CK40_ImageDirectory : public std::enable_shared_from_this<CK40_ImageDirectory> {
public:
    static constexpr std::size_t kFamilyNameSize = 32;
    // Files whose id has all top 16 bits set are calibration records, not images.
    static constexpr std::uint32_t kCalibrationIdMask = 0xFFFF0000;
    // Largest number of (back id, file id) pairs of one batched delete.
    static constexpr int kDeleteBatch = 32;

    // The owner camera may be null. A given family name replaces the empty one; then the
    // directory reads the back's card.
    explicit CK40_ImageDirectory(IDeviceCamera* camera, const char* familyName = nullptr);
    // The same for a back whose command object is given (the command object builds its own
    // card's directory this way; the camera may then be null).
    CK40_ImageDirectory(IDeviceCamera* camera, IK40CardBack* back, const char* familyName);
    // Folder mode: takes the file specification of the folder copy's index file; reads nothing.
    CK40_ImageDirectory(IDeviceCamera* camera, const CFileSpec& folder);
    CK40_ImageDirectory(const CK40_ImageDirectory&) = delete;
    CK40_ImageDirectory& operator=(const CK40_ImageDirectory&) = delete;
    virtual ~CK40_ImageDirectory();

    // A new directory of the same camera, read again, when the entry is an image entry;
    // else none.
    std::unique_ptr<CK40_ImageDirectory> CloneForEntry(int index) const;

    // Common initialisation: owner camera, empty family name, no entries and no tables, and the serial of the owner's back when it is connected and
    // its device id was read, else 0.
    void Init(IDeviceCamera* camera);
    // Releases both tables, initialises again with the same owner and takes the file
    // specification; an empty one returns the directory to the back's own card.
    void SetFolder(const CFileSpec& spec);
    // True when the directory is filled from a folder copy: its file specification names a
    // path or a file.
    bool IsFromFolder() const;

    // ---- Reading ----
    // Reads the back's card again: type 3 its FAT (`clean`: stale calibration records are
    // deleted from the card), types 5 and 7 the card FAT; in folder mode the folder copy's
    // index. 0, or negative without a back.
    int Refresh(bool clean, bool clearFirst);
    // Folder mode: lists the shot files the index names whose header is whole (see
    // K40CardExport.h); names with a '/' or "..", and files that do not open, are left out.
    int ReadFolderIndex();

    // ---- Card export (type-3 backs; K40CardExport.cpp) ----
    // Copies the card's shots (only those whose (file id, back id) is one of the pairs, when
    // pairs are given) into the folder with an index file, which becomes this directory's
    // file specification; the caller then refreshes in folder mode. `validOnly`: entries
    // whose small location is free or deleted are left out. False on another back type.
    bool ExportToFolder(CProgress* progress, const CFileSpec& folder, const std::uint32_t* pairs, int pairCount,
                        bool validOnly);
    // The FAT entries to export: both locations inside the data area, and the pair and
    // small-location tests above. False without a type-3 back.
    bool CollectFatEntries(std::vector<SK40ExportItem>& list, const std::uint32_t* pairs, int pairCount,
                           bool validOnly);
    // Writes each item's shot file (whole or not at all: under a temporary name, renamed once
    // complete) and then its index lines; stops when the progress reports a cancel.
    void ExportFiles(const std::vector<SK40ExportItem>& list, CProgress* progress, CStream* index);
    int ReadBackFat(bool clean);
    int UpdateFromFAT();

    // ---- Queries and edits (entries 0 .. count - 1) ----
    int FindEntry(std::uint32_t fileId, std::uint32_t backId, const char* name, bool* duplicate = nullptr) const;
    int FindCardFileByName(const char* name) const;
    SK40CardFileInfo GetCardFileInfo(int index) const;
    void SetCardFileIds(int index, std::uint32_t fileId, std::uint32_t backId);
    int AddEntry(std::uint32_t fileId, std::uint32_t backId);
    void SetEntryData(int index, std::int32_t kind, std::uint32_t start, std::uint32_t length);
    CK40_ImageDirectoryEntry GetEntry(int index) const;
    bool IsNonImageEntry(int index) const;
    // Deletes the file on the back (deferred: marks it for ApplyPendingDeletes). A file listed
    // twice is not deleted.
    void DeleteEntry(int index, bool deferred);
    void DeleteAll();
    void ApplyPendingDeletes();
    void SetCardFileFlag(int index, std::uint8_t value);
    void CompactCard();

    // Bad sectors of a type-3 card, listed in "BadSectors.txt" in the camera's folder.
    bool TestBadSectors(std::uint32_t start, std::uint32_t length) const;
    void AddBadSectors(std::uint32_t start, std::uint32_t length) const;
    std::string BadSectorFilePath() const;

    // Replaces the entry table by `count` new, empty entries (the card readers).
    CK40_ImageDirectoryEntry* CreateEntries(std::uint32_t count);
    CK40_CardFile* CreateCardFiles(std::uint32_t count);

    IDeviceCamera* GetCamera() const { return m_camera; }
    // The command object of the owner's back, when it has one.
    IK40CardBack* GetBack() const;
    const CFileSpec& GetFileSpec() const { return m_fileSpec; }
    std::uint32_t GetSerial() const { return m_serial; }
    const char* GetFamilyName() const { return m_familyName.data(); }
    std::uint32_t GetSlotCount() const { return m_slotCount; }
    void SetSlotCount(std::uint32_t count) { m_slotCount = count; }
    std::uint32_t GetEntryCount() const { return m_entryCount; }
    void SetEntryCount(std::uint32_t count) { m_entryCount = count; }
    CK40_ImageDirectoryEntry* GetEntries() const { return m_entries.get(); }
    CK40_CardFile* GetCardFiles() const { return m_cardFiles.get(); }
    bool HasPendingDeletes() const { return m_pendingDeletions; }
    std::uint32_t GetValue1() const { return m_value1; }
    std::uint32_t GetValue2() const { return m_value2; }

private:
    void ReleaseTables();
    void SetFamilyName(const char* name);
    bool IsValidIndex(int index) const { return index >= 0 && static_cast<std::uint32_t>(index) < m_entryCount; }
    void RemoveAt(std::uint32_t index);

    IDeviceCamera* m_camera = nullptr;
    IK40CardBack* m_back = nullptr;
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
