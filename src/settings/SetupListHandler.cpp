#include "settings/SetupListHandler.h"

#include <algorithm>
#include <cctype>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "platform/StringConversions.h"
#include "settings/ImageCorrection.h"
#include "settings/SetupFileIO.h"

namespace {

constexpr char kSortKeyKey[] = "SortKey";
constexpr char kDefaultKey[] = "Default";
// Sub-folders deeper than this are not scanned (a loop of links cannot run away).
constexpr int kMaxFolderDepth = 16;

} // namespace

std::string GetNameExtension(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string GetNameWithoutExtension(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

bool SetupOrder(const SetupEntry& a, const SetupEntry& b) {
    if (a.group != b.group)
        return a.group < b.group;
    if (a.sortKey != b.sortKey)
        return a.sortKey < b.sortKey;
    const std::string upperA = AsciiUpper(a.name);
    const std::string upperB = AsciiUpper(b.name);
    if (upperA != upperB)
        return upperA < upperB;
    return a.id < b.id;
}

CSetupListHandler::CSetupListHandler() = default;

CSetupListHandler::~CSetupListHandler() = default;

// ---------------------------------------------------------------------------------------
// Queries

SetupEntry* CSetupListHandler::FindEntry(std::int32_t id) {
    if (!m_entries)
        return nullptr;
    for (SetupEntry& entry : *m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

const SetupEntry* CSetupListHandler::FindEntry(std::int32_t id) const {
    return const_cast<CSetupListHandler*>(this)->FindEntry(id);
}

std::int32_t CSetupListHandler::GetDefaultSetupId() {
    if (!m_entries)
        return -1;
    for (const SetupEntry& entry : *m_entries) {
        if (entry.isDefault == 1)
            return entry.id;
    }
    return -1;
}

bool CSetupListHandler::IsEntryAccepted(std::int32_t id) {
    const SetupEntry* entry = FindEntry(id);
    return entry != nullptr && AcceptsEntry(entry->category, entry->name);
}

bool CSetupListHandler::GetEntryInfo(std::int32_t id, std::string& name, bool& userDefined) {
    const SetupEntry* entry = FindEntry(id);
    if (entry == nullptr)
        return false;
    name = entry->name;
    userDefined = entry->userDefined;
    return true;
}

std::string CSetupListHandler::GetEntryName(std::int32_t id) {
    const SetupEntry* entry = FindEntry(id);
    return entry != nullptr ? entry->name : std::string();
}

bool CSetupListHandler::IsEntryListed(std::int32_t id) {
    const SetupEntry* entry = FindEntry(id);
    return entry != nullptr && entry->listed;
}

bool CSetupListHandler::IsUserDefined(std::int32_t id) {
    const SetupEntry* entry = FindEntry(id);
    return entry != nullptr && entry->userDefined;
}

bool CSetupListHandler::IsSetupFileName(const CFileSpec& spec, std::string& extension) {
    extension = GetNameExtension(spec.GetName());
    return true;
}

std::int32_t CSetupListHandler::FindSetupId(const std::string& name, bool userDefined) const {
    if (!m_entries)
        return -1;
    for (const SetupEntry& entry : *m_entries) {
        if (entry.name == name && entry.userDefined == userDefined)
            return entry.id;
    }
    return -1;
}

CFileSpec CSetupListHandler::GetEntryFileSpec(std::int32_t id) const {
    const SetupEntry* entry = FindEntry(id);
    return entry != nullptr ? entry->file : CFileSpec();
}

void CSetupListHandler::SetEntryListed(std::int32_t id, bool listed) {
    if (SetupEntry* entry = FindEntry(id))
        entry->listed = listed;
}

std::int32_t CSetupListHandler::FirstListedEntryId() const {
    if (!m_entries || m_entries->empty() || !m_entries->front().listed)
        return -1;
    return m_entries->front().id;
}

std::int32_t CSetupListHandler::NextFreeId() const {
    std::int32_t highest = 0;
    if (m_entries) {
        for (const SetupEntry& entry : *m_entries)
            highest = std::max(highest, entry.id);
    }
    return highest + 1;
}

// ---------------------------------------------------------------------------------------
// Menus

int CSetupListHandler::WalkMenu(int line, bool listedOnly, std::int16_t filmType, std::int32_t* id,
                                std::string* name, bool* userDefined) {
    if (!m_entries)
        return 0;
    int lines = 0;
    int lastGroup = -1;
    std::string title;
    bool separatorPending = false;
    for (const SetupEntry& entry : *m_entries) {
        if (listedOnly && !entry.listed)
            continue;
        if (entry.group != lastGroup) {
            lastGroup = entry.group;
            title = GetCategoryTitle(entry.category, true);
            separatorPending = true;
        }
        if (filmType != -1 && filmType != entry.filmType)
            continue;
        if (m_separators && separatorPending) {
            separatorPending = false;
            if (++lines == line) {
                *id = kSeparatorId;
                *name = "=== " + title + " ===";
                *userDefined = false;
                return lines;
            }
        }
        if (++lines == line) {
            *id = entry.id;
            *name = entry.name;
            *userDefined = entry.userDefined;
            return lines;
        }
    }
    return lines;
}

bool CSetupListHandler::GetMenuItem(int line, std::int32_t& id, std::string& name, bool& userDefined,
                                    bool listedOnly, std::int16_t filmType) {
    if (line < 1)
        return false;
    std::int32_t foundId = 0;
    std::string foundName;
    bool foundUser = false;
    if (WalkMenu(line, listedOnly, filmType, &foundId, &foundName, &foundUser) != line)
        return false;
    id = foundId;
    name = foundName;
    userDefined = foundUser;
    return true;
}

std::int16_t CSetupListHandler::CountMenuItems(bool listedOnly, std::int16_t filmType) {
    return static_cast<std::int16_t>(WalkMenu(0, listedOnly, filmType, nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------
// Loading

void CSetupListHandler::LoadList() {
    if (m_entries)
        return;
    m_entries = std::make_unique<EntryList>();
    m_nextFolderId = 0;
    CFileSpec folder;
    for (std::int16_t category = 0; GetSetupFolder(category, folder, std::string(), true); ++category)
        AddFolderEntries(folder, category, 0);
    SortEntries();
    ApplyMenuSelection();
}

void CSetupListHandler::AddFolderEntries(const CFileSpec& folder, std::int16_t category, int depth) {
    if (gStreamFactory == nullptr)
        return;
    const bool subFolders = SearchesSubfolders(category);
    const std::vector<CFileSpec> items =
        gStreamFactory->ListFiles(folder, {"xml", "set", "bpr"}, !subFolders);

    SetupEntry entry;
    entry.category = category;
    entry.userDefined = category == GetUserCategory();
    entry.group = GetCategoryGroup(category);
    for (const CFileSpec& item : items) {
        if (item.GetType() == CFileSpec::kFolderCode && item.GetCreator() == CFileSpec::kFolderCode) {
            if (subFolders && depth < kMaxFolderDepth) {
                CFileSpec child;
                child.SetPath(JoinFolder(item.GetPath(), item.GetName()));
                AddFolderEntries(child, category, depth + 1);
            }
            continue;
        }
        entry.file = item;
        entry.sortKey.clear();
        entry.isDefault = 0;
        entry.filmType = -1;
        if (!CheckEntryFile(entry))
            continue;
        entry.name = GetNameWithoutExtension(item.GetName());
        entry.id = m_nextFolderId++;
        entry.listed = AcceptsEntry(category, entry.name);
        ReadSortInfo(entry);
        m_entries->push_back(entry);
    }
}

void CSetupListHandler::SortEntries() {
    if (m_entries)
        std::sort(m_entries->begin(), m_entries->end(), SetupOrder);
}

// ---------------------------------------------------------------------------------------
// Changes

std::int32_t CSetupListHandler::AddEntry(const CFileSpec& file, const std::string& name,
                                         std::int16_t category, std::int16_t filmType) {
    if (!m_entries)
        m_entries = std::make_unique<EntryList>();
    SetupEntry entry;
    entry.id = NextFreeId();
    entry.file = file;
    entry.name = name;
    entry.listed = true;
    entry.userDefined = category == GetUserCategory();
    entry.category = category;
    entry.group = GetCategoryGroup(GetUserCategory());
    entry.filmType = filmType;
    m_entries->push_back(entry);
    SortEntries();
    return entry.id;
}

void CSetupListHandler::RenameEntry(std::int32_t id, const std::string& newFileName,
                                    const std::string& newName) {
    SetupEntry* entry = FindEntry(id);
    if (entry == nullptr || !IsSafeEntryName(newFileName))
        return;
    SetupEntry renamed = *entry;
    renamed.file.SetName(CutUtf8(newFileName, 255));
    renamed.name = newName;
    *entry = renamed;
    SortEntries();
}

std::int16_t CSetupListHandler::DeleteSetup(std::int32_t id) {
    if (!m_entries)
        return -1;
    for (auto it = m_entries->begin(); it != m_entries->end(); ++it) {
        if (it->id != id || !it->userDefined)
            continue;
        const std::int16_t status = gStreamFactory != nullptr ? gStreamFactory->DeleteFile(it->file) : -39;
        if (status == 0)
            m_entries->erase(it);
        return status;
    }
    return -1;
}

std::string CSetupListHandler::MakeUniqueName(const std::string& text) const {
    std::string name = text;
    for (char& c : name) {
        if (c == ':' || c == '/' || c == '\\' || c == '\0')
            c = '-';
    }
    while (name.ends_with(".set") || name.ends_with(".xml"))
        name.resize(name.size() - 4);
    // A leading full stop would hide the file or, as "." or "..", name a folder.
    for (char& c : name) {
        if (c != '.')
            break;
        c = '-';
    }
    if (name.empty())
        return name;
    auto taken = [this](const std::string& candidate) {
        if (!m_entries)
            return false;
        return std::any_of(m_entries->begin(), m_entries->end(), [&](const SetupEntry& entry) {
            return entry.userDefined && entry.name == candidate;
        });
    };
    if (!taken(name))
        return name;
    for (int n = 1; n <= kUniqueNameTries; ++n) {
        const std::string candidate = name + "#" + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
    return std::string();
}

// ---------------------------------------------------------------------------------------
// Files

std::unique_ptr<CStream> CSetupListHandler::OpenEntryStream(const CFileSpec& spec, bool forReading,
                                                            std::string& extension) {
    if (!IsSetupFileName(spec, extension))
        return nullptr;
    CFileSpec file = spec;
    file.SetReadOnly(forReading);
    return OpenFactoryStream(file);
}

bool CSetupListHandler::GetNewEntrySpec(const std::string& name, CFileSpec& spec) {
    if (!IsSafeEntryName(name))
        return false;
    return GetNewSetupSpec(spec, name + m_extension);
}

std::unique_ptr<CStream> CSetupListHandler::CreateEntryStream(const std::string& name) {
    CFileSpec spec;
    if (!GetNewEntrySpec(name, spec))
        return nullptr;
    spec.SetReadOnly(false);
    return OpenFactoryStream(spec);
}

std::int16_t CSetupListHandler::ReadSortInfo(SetupEntry& entry) {
    std::string extension;
    std::unique_ptr<CStream> stream = OpenEntryStream(entry.file, true, extension);
    if (!stream || extension != m_extension)
        return -1;
    std::unique_ptr<CKeyCoder> document = MakeKeyCoderFromStream(stream.get());
    if (!document)
        return -1;
    entry.sortKey = document->ReadString(kSortKeyKey);
    entry.isDefault = static_cast<std::int32_t>(document->ReadLong(kDefaultKey));
    return 0;
}

std::int16_t CSetupListHandler::ReadCorrectionPart(const CFileSpec& spec, int part,
                                                   CImageCorrection* correction, bool forReading) {
    std::string extension;
    std::unique_ptr<CStream> stream = OpenEntryStream(spec, forReading, extension);
    if (!stream || extension != m_extension)
        return -1;
    std::unique_ptr<CKeyCoder> document = MakeKeyCoderFromStream(stream.get());
    if (!document)
        return -1;
    if (part >= 0 && part < kCorrectionPartCount)
        DecodeCorrectionPart(correction, part, document.get());
    return 0;
}
