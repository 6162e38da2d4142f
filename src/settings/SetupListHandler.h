// CSetupListHandler: the abstract list of setup files. It finds the files of each of its
// categories, gives each an id, sorts them for display, produces the lines of a setup menu
// (with a separator line per group) and offers the file operations that every setup list
// shares. Subclasses decide the categories, their folders and which files count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSpec.h"

// The English title of the category that holds the user's own setups.
inline constexpr char kUserDefinedText[] = "User defined";

class CImageCorrection;
class CStream;

struct SetupEntry {
    std::int32_t id = 0;
    std::int16_t category = 0;
    CFileSpec file;
    std::string name; // the file name without its last extension
    bool listed = false;
    bool userDefined = false;
    std::int16_t group = 0;
    std::string sortKey;
    std::int32_t isDefault = 0;
    std::int16_t filmType = -1; // 0 positive, 1 colour negative, 2 black-and-white negative
};

// The strict display order of the entries: group, sort key, name in upper case, id.
bool SetupOrder(const SetupEntry& a, const SetupEntry& b);

class CSetupListHandler {
public:
    using EntryList = std::vector<SetupEntry>;

    static constexpr std::uint32_t kCreatorCode = 0x63515652;   // 'cQVR'
    static constexpr std::uint32_t kSetupFileType = 0x66536574; // 'fSet'
    static constexpr std::uint32_t kBatchFileType = 0x66426174; // 'fBat'
    // The id of a separator line in menus; never an entry's id.
    static constexpr std::int32_t kSeparatorId = -4711;
    // Correction parts that a setup file can hand out one by one.
    static constexpr int kCorrectionPartCount = 18;
    static constexpr int kUniqueNameTries = 50;

    CSetupListHandler();
    CSetupListHandler(const CSetupListHandler&) = delete;
    CSetupListHandler& operator=(const CSetupListHandler&) = delete;
    virtual ~CSetupListHandler();

    // The first entry whose "Default" key is 1; -1 when none.
    virtual std::int32_t GetDefaultSetupId();
    virtual bool IsEntryAccepted(std::int32_t id);
    // Line counts from 1; false (outputs unchanged) when the line does not exist.
    virtual bool GetMenuItem(int line, std::int32_t& id, std::string& name, bool& userDefined,
                             bool listedOnly, std::int16_t filmType);
    virtual bool GetEntryInfo(std::int32_t id, std::string& name, bool& userDefined);
    virtual std::string GetEntryName(std::int32_t id);
    virtual bool IsEntryListed(std::int32_t id);
    virtual std::int16_t CountMenuItems(bool listedOnly, std::int16_t filmType);
    virtual bool IsUserDefined(std::int32_t id);
    virtual std::string GetUserCategoryName() = 0;
    virtual void SaveMenuSelection() {}
    virtual void ApplyMenuSelection() {}
    virtual bool AcceptsEntry(std::int16_t /*category*/, const std::string& /*name*/) { return true; }
    // With `forMenu` false, the fixed text that names the category's folder.
    virtual std::string GetCategoryTitle(std::int16_t category, bool forMenu) = 0;
    virtual std::int16_t GetCategoryGroup(std::int16_t /*category*/) { return 0; }
    // The folder of the category followed by the file name; false when the category does
    // not exist.
    virtual bool GetSetupFolder(std::int16_t category, CFileSpec& spec, const std::string& fileName,
                                bool create) = 0;
    virtual bool GetNewSetupSpec(CFileSpec& spec, const std::string& fileName) = 0;
    virtual bool SearchesSubfolders(std::int16_t /*category*/) { return false; }
    virtual std::int16_t GetUserCategory() = 0;
    virtual bool CheckEntryFile(SetupEntry& /*entry*/) { return true; }
    // The extension found (from the last full stop, or empty) goes to `extension`.
    virtual bool IsSetupFileName(const CFileSpec& spec, std::string& extension);

    // Builds the list when it does not exist yet.
    void LoadList();
    bool HasList() const { return m_entries != nullptr; }
    const EntryList* GetEntries() const { return m_entries.get(); }

    std::int32_t FindSetupId(const std::string& name, bool userDefined) const;
    CFileSpec GetEntryFileSpec(std::int32_t id) const;
    void SetEntryListed(std::int32_t id, bool listed);
    std::int32_t AddEntry(const CFileSpec& file, const std::string& name, std::int16_t category,
                          std::int16_t filmType);
    // After the caller has moved the file: the entry's file takes the new file name and its
    // display name the new name. A file name that would leave the folder is refused.
    void RenameEntry(std::int32_t id, const std::string& newFileName, const std::string& newName);
    // 0 when the user entry's file was deleted (the entry goes too), the stream factory's
    // status when not, -1 when no user entry has the id.
    std::int16_t DeleteSetup(std::int32_t id);
    // A file name made from typed text that no user entry has yet; empty when none is free.
    std::string MakeUniqueName(const std::string& name) const;
    std::int32_t FirstListedEntryId() const;
    std::int32_t NextFreeId() const;

    // The setup file opened through the stream factory (read only when `forReading`), or
    // null when it is no setup file or cannot be opened.
    std::unique_ptr<CStream> OpenEntryStream(const CFileSpec& spec, bool forReading, std::string& extension);
    // A new file of the name and the key-document extension in the user folder, opened for
    // writing; null for a name that would leave that folder or when it cannot be opened.
    std::unique_ptr<CStream> CreateEntryStream(const std::string& name);
    // Sets the entry's sort key and default mark from its file: 0 when the file is a key
    // document, else -1.
    std::int16_t ReadSortInfo(SetupEntry& entry);
    // Reads correction part `part` (0 to 17) from the key-document file into the record:
    // 0 when a document was made, else -1.
    std::int16_t ReadCorrectionPart(const CFileSpec& spec, int part, CImageCorrection* correction,
                                    bool forReading);

protected:
    // The file of a new entry of that name with the key-document extension in the user
    // folder; false for a name that would leave the folder.
    bool GetNewEntrySpec(const std::string& name, CFileSpec& spec);
    SetupEntry* FindEntry(std::int32_t id);
    const SetupEntry* FindEntry(std::int32_t id) const;
    void SortEntries();

    std::unique_ptr<EntryList> m_entries;
    std::string m_extension;
    std::uint32_t m_creator = kCreatorCode;
    std::uint32_t m_fileType = 0;
    std::int32_t m_nextFolderId = 0;
    bool m_separators = true;

private:
    void AddFolderEntries(const CFileSpec& folder, std::int16_t category, int depth);
    // Walks the menu lines; stops at `line` (when above 0) and fills the outputs. Returns the
    // number of lines walked.
    int WalkMenu(int line, bool listedOnly, std::int16_t filmType, std::int32_t* id, std::string* name,
                 bool* userDefined);
};

// The part of a file name from its last full stop on (empty without one).
std::string GetNameExtension(const std::string& fileName);
// The file name without the part from its last full stop on.
std::string GetNameWithoutExtension(const std::string& fileName);
