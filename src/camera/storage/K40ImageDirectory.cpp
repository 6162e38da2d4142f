#include "camera/storage/K40ImageDirectory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "camera/storage/K40BadSectors.h"
#include "camera/storage/K40CardBack.h"
#include "devices/CameraTransferHW.h"
#include "devices/DeviceLayers.h"
#include "platform/ByteOrder.h"

namespace {

constexpr int kBackCalvex = 3;
constexpr int kBackLeica = 5;
constexpr int kBackLater = 7;
constexpr std::uint8_t kFatBuffer = 61;
constexpr std::uint8_t kCardFatBuffer = 80;
constexpr std::uint32_t kCardFatPiece = 1024;
// Type-7 firmware from which card FAT entries carry a 49th byte.
constexpr std::uint32_t kLongCardFatFirmware = 134;
constexpr std::size_t kCardPathOffset = 20;
constexpr std::size_t kCardPathSize = 28;
// FAT attribute bits: hidden, system, volume label, directory.
constexpr std::uint32_t kIrregularAttributes = 0x1E;
// Extensions a card file is listed with; the longest sets how far from the end a dot may
// stand to start the extension.
constexpr const char* kCardExtensions[] = {".TIF", ".DNG", ".RUVR"};
constexpr std::size_t kLongestExtensionLetters = 4;
// Back ids that a calibration record may carry.
constexpr std::uint32_t kLowestCalibrationBackId = 2000000;
constexpr std::uint32_t kHighestCalibrationBackId = 20000000;

std::uint32_t RoundUp(std::uint64_t value, std::uint32_t unit) {
    const std::uint64_t rounded = (value + unit - 1) / unit * unit;
    return rounded > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rounded);
}

bool IsCalibrationId(std::uint32_t fileId) {
    return (fileId & CK40_ImageDirectory::kCalibrationIdMask) == CK40_ImageDirectory::kCalibrationIdMask;
}

// Bit 7 of the lowest byte tells a colour calibration record from a shot record.
bool IsColorRecord(std::uint32_t fileId) {
    return (fileId & 0x80) != 0;
}

std::uint32_t Generation(std::uint32_t fileId) {
    return ((fileId & 0x7F) << 8) | ((fileId >> 8) & 0xFF);
}

struct SCalibrationRecord {
    std::uint32_t fileId = 0;
    std::uint32_t backId = 0;
};

// The name after the last backslash of a card file's path (up to its NUL or 28 characters).
std::string CardFileName(const CK40_CardFile& file) {
    const auto end = std::find(file.name.begin(), file.name.end(), '\0');
    std::string path(file.name.begin(), end);
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies a card FAT path into the record's name; false when the name is not one of a shot
// file. `base` receives the name between the last backslash and the extension dot,
// `extension` the extension with its dot.
bool CopyCardPath(const std::uint8_t* path, CK40_CardFile& file, std::string& base, std::string& extension) {
    std::size_t used = 0;
    while (used < kCardPathSize && path[used] != 0)
        ++used;
    std::size_t dot = kCardPathSize;
    std::size_t lastSlash = 0;
    for (std::size_t i = 0; i < used; ++i) {
        char c = static_cast<char>(path[i]);
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
        } else if (c == '\\') {
            if (dot != kCardPathSize)
                return false;
            lastSlash = i;
        } else if (c == '.') {
            if (used - i - 1 <= kLongestExtensionLetters) {
                if (dot != kCardPathSize)
                    return false;
                dot = i;
            }
        } else {
            return false;
        }
        file.name[i] = c;
    }
    if (dot == kCardPathSize)
        return false;
    base.assign(file.name.data() + lastSlash + 1, file.name.data() + dot);
    extension.assign(file.name.data() + dot, file.name.data() + used);
    return true;
}

} // namespace

CK40_ImageDirectory::CK40_ImageDirectory(IDeviceCamera* camera, const char* familyName) {
    Init(camera);
    if (familyName != nullptr) {
        SetFamilyName(familyName);
        Refresh(false, false);
    }
}

CK40_ImageDirectory::CK40_ImageDirectory(IDeviceCamera* camera, IK40CardBack* back, const char* familyName)
    : m_back(back) {
    Init(camera);
    if (familyName != nullptr)
        SetFamilyName(familyName);
    Refresh(false, false);
}

CK40_ImageDirectory::CK40_ImageDirectory(IDeviceCamera* camera, const CFileSpec& folder) {
    Init(camera);
    m_fileSpec = folder;
}

CK40_ImageDirectory::~CK40_ImageDirectory() = default;

std::unique_ptr<CK40_ImageDirectory> CK40_ImageDirectory::CloneForEntry(int index) const {
    if (IsNonImageEntry(index))
        return nullptr;
    auto clone = std::make_unique<CK40_ImageDirectory>(m_camera);
    clone->m_back = m_back;
    clone->m_serial = m_serial;
    clone->Refresh(false, false);
    return clone;
}

void CK40_ImageDirectory::Init(IDeviceCamera* camera) {
    m_camera = camera;
    m_familyName.fill('\0');
    m_entryCount = 0;
    m_slotCount = 0;
    // Owned tables: a directory that still holds them frees them here rather than losing them.
    ReleaseTables();
    m_serial = 0;
    m_value1 = 0;
    m_value2 = 0;
    m_pendingDeletions = false;
    if (m_back != nullptr) {
        std::uint32_t serial = 0;
        if (m_back->GetConnectedSerial(serial))
            m_serial = serial;
    } else if (camera != nullptr) {
        if (ICameraTransferHW* commands = camera->GetCommandLayer()) {
            std::uint32_t serial = 0;
            if (commands->GetConnectedSerial(serial))
                m_serial = serial;
        }
    }
}

IK40CardBack* CK40_ImageDirectory::GetBack() const {
    if (m_back != nullptr)
        return m_back;
    if (m_camera == nullptr)
        return nullptr;
    return dynamic_cast<IK40CardBack*>(m_camera->GetCommandLayer());
}

void CK40_ImageDirectory::SetFamilyName(const char* name) {
    m_familyName.fill('\0');
    std::strncpy(m_familyName.data(), name, kFamilyNameSize - 1);
}

void CK40_ImageDirectory::ReleaseTables() {
    m_entries.reset();
    m_cardFiles.reset();
}

void CK40_ImageDirectory::SetFolder(const CFileSpec& spec) {
    ReleaseTables();
    Init(m_camera);
    m_fileSpec = spec;
}

bool CK40_ImageDirectory::IsFromFolder() const {
    return !m_fileSpec.GetFullPath().empty();
}

CK40_ImageDirectoryEntry* CK40_ImageDirectory::CreateEntries(std::uint32_t count) {
    m_entries = std::make_unique<CK40_ImageDirectoryEntry[]>(count);
    return m_entries.get();
}

CK40_CardFile* CK40_ImageDirectory::CreateCardFiles(std::uint32_t count) {
    m_cardFiles = std::make_unique<CK40_CardFile[]>(count);
    return m_cardFiles.get();
}

// ---- reading ----

int CK40_ImageDirectory::Refresh(bool clean, bool clearFirst) {
    if (clearFirst) {
        ReleaseTables();
        m_entryCount = 0;
        m_slotCount = 0;
    }
    if (!m_fileSpec.GetPath().empty())
        return ReadFolderIndex();
    IK40CardBack* back = GetBack();
    if (back == nullptr)
        return -1;
    switch (back->GetBackType()) {
    case kBackCalvex:
        SetFamilyName(back->IsSecondBrandBack() ? "Merrowin" : "Calvex");
        return ReadBackFat(clean);
    case kBackLeica:
        SetFamilyName("Leica");
        return UpdateFromFAT();
    case kBackLater:
        if (m_familyName[0] == '\0')
            SetFamilyName("CalvexCF");
        return UpdateFromFAT();
    default:
        return 0;
    }
}

int CK40_ImageDirectory::ReadBackFat(bool clean) {
    IK40CardBack* back = GetBack();
    if (back == nullptr)
        return -1;
    const SK40CardLayout layout = back->GetCardLayout();
    ReleaseTables();
    m_entryCount = 0;
    m_slotCount = layout.fatEntries;
    CreateEntries(m_slotCount);

    const std::uint32_t entrySize = layout.fatFormat < 2 ? 16 : 32;
    const std::uint32_t readSize = RoundUp(std::uint64_t{m_slotCount} * entrySize, 2048);
    // A failed read leaves the table cleared: nothing is listed then.
    std::vector<std::uint8_t> fat(readSize, 0);
    if (readSize > 0)
        back->ReadDataBuffer(0, kFatBuffer, fat.data(), readSize, false);

    std::string badSectors;
    {
        const std::string path = BadSectorFilePath();
        std::ifstream in(path, std::ios::binary);
        if (!path.empty() && in)
            badSectors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto inData = [&layout](std::uint32_t sector) {
        return sector >= layout.firstDataSector && sector < layout.endSector;
    };

    std::vector<SCalibrationRecord> records;
    for (std::uint32_t i = 0; i < m_slotCount; ++i) {
        const std::uint8_t* raw = fat.data() + std::size_t{i} * entrySize;
        const std::uint32_t small = byteorder::LoadLE32(raw);
        const std::uint32_t large = byteorder::LoadLE32(raw + 4);
        if (small == 0 || small > 0x7FFFFFFFu || !inData(small) || !inData(large))
            continue;
        if (!badSectors.empty() && (K40BadSectorsHit(badSectors, small, layout.smallLength) ||
                                    K40BadSectorsHit(badSectors, large, layout.largeLength)))
            continue;
        CK40_ImageDirectoryEntry& entry = m_entries[m_entryCount];
        entry = CK40_ImageDirectoryEntry();
        entry.backId = byteorder::LoadLE32(raw + 8);
        entry.fileId = byteorder::LoadLE32(raw + 12);
        entry.smallLocation = small;
        entry.largeLocation = large;
        entry.inUse = 1;
        if (IsCalibrationId(entry.fileId))
            records.push_back({entry.fileId, entry.backId});
        else
            ++m_entryCount;
    }

    if (clean) {
        auto drop = [this, &records](std::size_t at) {
            const int index = FindEntry(records[at].fileId, records[at].backId, nullptr);
            if (index >= 0)
                DeleteEntry(index, true);
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
        };
        std::size_t i = 0;
        while (i < records.size()) {
            const SCalibrationRecord record = records[i];
            bool dropRecord =
                record.backId < kLowestCalibrationBackId || record.backId > kHighestCalibrationBackId;
            if (!dropRecord) {
                bool otherKind = false;
                for (const SCalibrationRecord& other : records)
                    if (other.backId == record.backId && IsColorRecord(other.fileId) != IsColorRecord(record.fileId))
                        otherKind = true;
                for (std::size_t j = i + 1; j < records.size() && !dropRecord;) {
                    const SCalibrationRecord& later = records[j];
                    if (later.backId != record.backId || IsColorRecord(later.fileId) != IsColorRecord(record.fileId)) {
                        ++j;
                    } else if (((later.fileId >> 8) & 0xFF) > ((record.fileId >> 8) & 0xFF)) {
                        dropRecord = true;
                    } else {
                        drop(j);
                    }
                }
                dropRecord = dropRecord || !otherKind;
            }
            if (dropRecord) {
                drop(i);
                i = 0;
            } else {
                ++i;
            }
        }
        ApplyPendingDeletes();
    }

    std::sort(records.begin(), records.end(), [](const SCalibrationRecord& a, const SCalibrationRecord& b) {
        return a.backId != b.backId ? a.backId < b.backId : a.fileId < b.fileId;
    });
    std::vector<SK40CalibrationPair> pairs;
    for (std::size_t first = 0; first < records.size();) {
        std::size_t end = first;
        const SCalibrationRecord* newestShot = nullptr;
        const SCalibrationRecord* newestColor = nullptr;
        for (; end < records.size() && records[end].backId == records[first].backId; ++end) {
            const SCalibrationRecord& record = records[end];
            const SCalibrationRecord*& newest = IsColorRecord(record.fileId) ? newestColor : newestShot;
            if (newest == nullptr || Generation(record.fileId) > Generation(newest->fileId))
                newest = &record;
        }
        if (newestShot != nullptr && newestColor != nullptr)
            pairs.push_back({records[first].backId, newestShot->fileId, newestColor->fileId});
        first = end;
    }
    back->SetCalibrationPairs(std::move(pairs));
    return 0;
}

int CK40_ImageDirectory::UpdateFromFAT() {
    IK40CardBack* back = GetBack();
    if (back == nullptr)
        return -1;
    const int type = back->GetBackType();
    ReleaseTables();
    m_entryCount = 0;
    m_slotCount = back->GetCardLayout().fatEntries;
    if (m_slotCount == 0)
        return 0;

    const std::uint32_t entrySize =
        type == kBackLater && back->GetFirmwareVersion() >= kLongCardFatFirmware ? 49 : 48;
    const std::uint32_t readSize = RoundUp(std::uint64_t{m_slotCount} * entrySize, 512);
    std::vector<std::uint8_t> fat(readSize, 0);
    if (type == kBackLater) {
        for (std::uint32_t offset = 0; offset < readSize; offset += kCardFatPiece) {
            const std::uint32_t piece = std::min(kCardFatPiece, readSize - offset);
            if (back->ReadDataBuffer(offset, kCardFatBuffer, fat.data() + offset, piece, false) < 0)
                break;
        }
    } else {
        back->ReadDataBuffer(0, kCardFatBuffer, fat.data(), readSize, false);
    }

    CreateCardFiles(m_slotCount);
    std::vector<std::string> bases;
    for (std::uint32_t i = 0; i < m_slotCount; ++i) {
        const std::uint8_t* raw = fat.data() + std::size_t{i} * entrySize;
        CK40_CardFile file;
        file.attributes = byteorder::LoadLE32(raw);
        file.value1 = byteorder::LoadLE32(raw + 4);
        file.value2 = byteorder::LoadLE32(raw + 8);
        file.value3 = byteorder::LoadLE16(raw + 12);
        std::copy_n(raw + 14, file.bytes.size(), file.bytes.begin());
        file.fatIndex = i;
        const std::uint8_t* path = raw + kCardPathOffset;
        if ((file.attributes & kIrregularAttributes) != 0 || path[0] != '\\') {
            std::fprintf(stderr, "UpdateFromFAT() file%u has attribute 0x%x\n", i, file.attributes);
            continue;
        }
        std::string base;
        std::string extension;
        if (!CopyCardPath(path, file, base, extension))
            continue;
        // One shot stored under several extensions is listed once, under its first file.
        if (std::find(bases.begin(), bases.end(), base) != bases.end())
            continue;
        if (std::none_of(std::begin(kCardExtensions), std::end(kCardExtensions),
                         [&extension](const char* accepted) { return extension == accepted; }))
            continue;
        bases.push_back(base);
        m_cardFiles[m_entryCount++] = file;
    }
    return 0;
}

// ---- queries and edits ----

int CK40_ImageDirectory::FindEntry(std::uint32_t fileId, std::uint32_t backId, const char* name,
                                   bool* duplicate) const {
    if (duplicate != nullptr)
        *duplicate = false;
    if (m_entries) {
        for (int i = static_cast<int>(m_entryCount) - 1; i >= 0; --i) {
            const CK40_ImageDirectoryEntry& entry = m_entries[i];
            if (entry.fileId != fileId || entry.backId != backId)
                continue;
            if (duplicate != nullptr)
                for (int j = i - 1; j >= 0; --j)
                    if (m_entries[j].fileId == fileId && m_entries[j].backId == backId)
                        *duplicate = true;
            return i;
        }
    } else if (m_cardFiles && fileId != 0 && backId != 0) {
        for (int i = static_cast<int>(m_entryCount) - 1; i >= 0; --i)
            if (m_cardFiles[i].fileId == fileId && m_cardFiles[i].backId == backId)
                return i;
    }
    if (!m_cardFiles || name == nullptr)
        return -1;
    int found = FindCardFileByName(name);
    if (found >= 0)
        return found;
    std::string stem(name);
    stem = stem.substr(0, stem.find('.'));
    for (const char* extension : {".RAW", ".TIF", ".DNG", ".RUVR"}) {
        found = FindCardFileByName((stem + extension).c_str());
        if (found >= 0)
            return found;
    }
    return -1;
}

int CK40_ImageDirectory::FindCardFileByName(const char* name) const {
    if (!m_cardFiles || name == nullptr)
        return -1;
    const std::string_view wanted(name);
    for (int i = static_cast<int>(m_entryCount) - 1; i >= 0; --i)
        if (CardFileName(m_cardFiles[i]).starts_with(wanted))
            return i;
    return -1;
}

SK40CardFileInfo CK40_ImageDirectory::GetCardFileInfo(int index) const {
    SK40CardFileInfo info;
    if (!m_cardFiles || !IsValidIndex(index))
        return info;
    const CK40_CardFile& file = m_cardFiles[index];
    info.fatIndex = static_cast<std::int32_t>(file.fatIndex);
    info.value2 = file.value2;
    const std::string name = CardFileName(file);
    std::copy_n(name.begin(), std::min(name.size(), kCardPathSize), info.name.begin());
    return info;
}

void CK40_ImageDirectory::SetCardFileIds(int index, std::uint32_t fileId, std::uint32_t backId) {
    if (!m_cardFiles || !IsValidIndex(index))
        return;
    m_cardFiles[index].fileId = fileId;
    m_cardFiles[index].backId = backId;
}

int CK40_ImageDirectory::AddEntry(std::uint32_t fileId, std::uint32_t backId) {
    const int existing = FindEntry(fileId, backId, nullptr);
    if (existing >= 0 && m_entries)
        return existing;
    if (!m_entries || m_entryCount >= m_slotCount)
        return -1;
    CK40_ImageDirectoryEntry& entry = m_entries[m_entryCount];
    entry = CK40_ImageDirectoryEntry();
    entry.fileId = fileId;
    entry.backId = backId;
    entry.marked = false;
    return static_cast<int>(m_entryCount++);
}

void CK40_ImageDirectory::SetEntryData(int index, std::int32_t kind, std::uint32_t start, std::uint32_t length) {
    if (!m_entries || !IsValidIndex(index))
        return;
    CK40_ImageDirectoryEntry& entry = m_entries[index];
    entry.inUse = kind;
    entry.dataStart = start;
    entry.dataEnd = start + length;
    entry.marked = false;
}

CK40_ImageDirectoryEntry CK40_ImageDirectory::GetEntry(int index) const {
    if (!m_entries || !IsValidIndex(index))
        return {};
    return m_entries[index];
}

bool CK40_ImageDirectory::IsNonImageEntry(int index) const {
    if (m_cardFiles)
        return false;
    return !(m_entries && IsValidIndex(index) && m_entries[index].inUse == 1);
}

void CK40_ImageDirectory::RemoveAt(std::uint32_t index) {
    if (m_entries) {
        for (std::uint32_t i = index; i + 1 < m_entryCount; ++i)
            m_entries[i] = std::move(m_entries[i + 1]);
    } else if (m_cardFiles) {
        for (std::uint32_t i = index; i + 1 < m_entryCount; ++i)
            m_cardFiles[i] = m_cardFiles[i + 1];
    }
    --m_entryCount;
}

void CK40_ImageDirectory::DeleteEntry(int index, bool deferred) {
    if (!IsValidIndex(index))
        return;
    IK40CardBack* back = GetBack();
    if (m_entries) {
        CK40_ImageDirectoryEntry& entry = m_entries[index];
        for (std::uint32_t i = 0; i < m_entryCount; ++i)
            if (static_cast<int>(i) != index && m_entries[i].fileId == entry.fileId &&
                m_entries[i].backId == entry.backId)
                return;
        if (deferred) {
            entry.marked = true;
            m_pendingDeletions = true;
            return;
        }
        if (back != nullptr)
            back->DeleteFile(entry.fileId, entry.backId);
        RemoveAt(static_cast<std::uint32_t>(index));
    } else if (m_cardFiles) {
        // The back deletes by the file's place in its card FAT, which differs from the place
        // in this list once an entry was left out.
        if (back != nullptr)
            back->DeleteFile(m_cardFiles[index].fatIndex, 0);
        RemoveAt(static_cast<std::uint32_t>(index));
    }
}

void CK40_ImageDirectory::DeleteAll() {
    if (!m_entries)
        return;
    if (IK40CardBack* back = GetBack())
        back->DeleteFile(0xFFFFFFFFu, 0xFFFFFFFFu);
    m_entryCount = 0;
}

void CK40_ImageDirectory::ApplyPendingDeletes() {
    if (!m_entries || !m_pendingDeletions)
        return;
    m_pendingDeletions = false;
    std::vector<std::uint32_t> pairs;
    for (std::uint32_t i = 0; i < m_entryCount; ++i)
        if (m_entries[i].marked) {
            pairs.push_back(m_entries[i].backId);
            pairs.push_back(m_entries[i].fileId);
        }
    if (IK40CardBack* back = GetBack())
        for (std::size_t at = 0; at < pairs.size(); at += 2 * kDeleteBatch) {
            const std::size_t count = std::min<std::size_t>(kDeleteBatch, (pairs.size() - at) / 2);
            back->DeleteFiles(pairs.data() + at, static_cast<int>(count));
        }
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < m_entryCount; ++i)
        if (!m_entries[i].marked) {
            if (kept != i)
                m_entries[kept] = std::move(m_entries[i]);
            ++kept;
        }
    m_entryCount = kept;
}

void CK40_ImageDirectory::SetCardFileFlag(int index, std::uint8_t value) {
    if (!m_cardFiles || !IsValidIndex(index))
        return;
    if (IK40CardBack* back = GetBack())
        back->SetCardFileFlag(static_cast<std::uint16_t>(m_cardFiles[index].fatIndex), value);
}

void CK40_ImageDirectory::CompactCard() {
    if (IK40CardBack* back = GetBack())
        back->CompactCard();
}

// ---- bad sectors ----

std::string CK40_ImageDirectory::BadSectorFilePath() const {
    const IK40CardBack* back = GetBack();
    if (back == nullptr)
        return {};
    const CFileSpec folder = back->GetCameraFolder();
    if (folder.GetPath().empty() && folder.GetName().empty())
        return {};
    std::filesystem::path path(folder.GetPath());
    if (!folder.GetName().empty())
        path /= folder.GetName();
    return (path / "BadSectors.txt").string();
}

bool CK40_ImageDirectory::TestBadSectors(std::uint32_t start, std::uint32_t length) const {
    const std::string path = BadSectorFilePath();
    if (path.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return K40BadSectorsHit(text, start, length);
}

void CK40_ImageDirectory::AddBadSectors(std::uint32_t start, std::uint32_t length) const {
    const std::string path = BadSectorFilePath();
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << K40BadSectorLine(start, length);
}
