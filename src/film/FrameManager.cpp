#include "film/FrameManager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "core/AppState.h"
#include "core/KeyCoder.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "film/Frame.h"
#include "film/FrameScanner.h"
#include "film/FrameTables.h"
#include "film/Holder.h"
#include "platform/AtomicFileWrite.h"
#include "settings/MessageFactory.h"
#include "tables/CoreRecordKeys.h"
#include "tables/MessageGroups.h"

namespace {

CFrameManager* gFrameManager = nullptr;

constexpr char kFramesPrefXml[] = "FramesPref.xml";
constexpr char kFramesPrefPrf[] = "FramesPref.prf";
constexpr std::int16_t kFrameNamesSection = 8; // catalogue section "FrameNames"
constexpr std::uint8_t kApertureAsIs = 0x80;
constexpr int kStandardFrameLimit = 100; // ids below are standard frames
constexpr int kBinaryNameBytes = 31;

bool Meets(std::uint32_t a, std::uint32_t b) {
    return (a & b) != 0;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad() && bytes.size() < static_cast<std::size_t>(std::numeric_limits<int>::max());
}

bool AtEnd(CStream* stream) {
    return stream->GetPosition() >= stream->GetLength();
}

// The model map a new frame of that type gets: fixed for some types, else that of the
// type frame.
std::uint32_t DefaultModelMap(std::int32_t type, const CFrame* typeFrame) {
    if (type == 0 || type == 1 || type == 2 || type == 12)
        return 0x43;
    if (type >= 17 && type <= 20)
        return 0x40;
    return typeFrame ? typeFrame->fModelMap : 0;
}

std::string FrameNameText(int number) {
    CMessageFactory* factory = GetMessageFactory();
    return factory != nullptr ? factory->GetMessage(kFrameNamesSection, number) : std::string();
}

} // namespace

// Lookups over the frame and holder lists by id and by code, for the passes that touch
// every entry (loading, rebuilding, regrouping): one hash lookup in place of a walk of a
// list per entry, so that a file of many entries loads in linear time. The frames of one
// id keep list order and a code keeps its first holder, so every lookup finds the entry
// that the walk of the list finds. Valid while entries are only appended to the lists.
struct CFrameManager::SLookup {
    explicit SLookup(const CFrameManager& manager) {
        framesById.reserve(manager.fFrames.size());
        for (const auto& frame : manager.fFrames)
            AddFrame(frame.get());
        holdersByCode.reserve(manager.fHolders.size());
        for (const auto& holder : manager.fHolders)
            AddHolder(holder.get());
    }

    void AddFrame(CFrame* frame) { framesById[frame->fFrame].push_back(frame); }
    void AddHolder(CHolder* holder) {
        holdersByCode.emplace(HolderKey(holder->fHolderID, holder->fApertureNo), holder);
    }

    // The first frame of that id that `match` accepts, or null.
    template <typename Match>
    CFrame* FirstFrame(std::int32_t id, Match match) const {
        const auto found = framesById.find(id);
        if (found == framesById.end())
            return nullptr;
        for (CFrame* frame : found->second)
            if (match(*frame))
                return frame;
        return nullptr;
    }

    CHolder* FindHolder(std::uint16_t code, std::uint8_t aperture) const {
        const auto found = holdersByCode.find(HolderKey(code, aperture));
        return found == holdersByCode.end() ? nullptr : found->second;
    }

    static std::uint32_t HolderKey(std::uint16_t code, std::uint8_t aperture) {
        return static_cast<std::uint32_t>(code) << 8 | aperture;
    }

    std::unordered_map<std::int32_t, std::vector<CFrame*>> framesById;
    std::unordered_map<std::uint32_t, CHolder*> holdersByCode;
};

CFrameManager* GetFrameManager() {
    return gFrameManager;
}

void SetFrameManager(CFrameManager* manager) {
    gFrameManager = manager;
    SetFrameTableLink(manager);
}

CFrameManager::CFrameManager() : CFrameManager(GetPrefsFolderSpec()) {}

CFrameManager::CFrameManager(const CFileSpec& prefsFolder) : fPrefsFolder(prefsFolder) {
    m_storedVersion = 0;
    Load();
}

CFrameManager::~CFrameManager() = default;

std::string CFrameManager::GetFilePath(const char* name) const {
    CFileSpec spec = fPrefsFolder;
    spec.AppendToName(name);
    return spec.GetFullPath();
}

void CFrameManager::Load() {
    const bool keyed = LoadKeyedFile();
    if (keyed) {
        RebuildDefaultFrames(true);
    } else {
        RebuildDefaultFrames(false);
        LoadBinaryFile();
    }
    RebuildDefaultHolders();
    ReconcileFrames();
    fFrameMenu.clear();
    fMenuStale = true;
}

bool CFrameManager::LoadKeyedFile() {
    std::string bytes;
    if (!ReadFileBytes(GetFilePath(kFramesPrefXml), bytes) || bytes.empty())
        return false;
    try {
        CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        CKeyCoderPC coder(&stream, static_cast<int>(bytes.size()));
        // The coder is read-only exactly when the text parsed into a document. One that
        // did not is damaged, also when its first entries could be read: it counts as
        // missing, so that the binary file is read instead.
        if (!coder.IsReadOnly()) {
            TraceLog(0xFFFFFFFF, "Frame preferences %s are damaged and were not loaded",
                     GetFilePath(kFramesPrefXml).c_str());
            return false;
        }
        return Decode(&coder) == 0;
    } catch (const std::exception&) {
        TraceLog(0xFFFFFFFF, "Frame preferences %s are damaged and were not loaded",
                 GetFilePath(kFramesPrefXml).c_str());
        return false;
    }
}

bool CFrameManager::LoadBinaryFile() {
    std::string bytes;
    if (!ReadFileBytes(GetFilePath(kFramesPrefPrf), bytes) || bytes.empty())
        return false;
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true);
    return ReadFromStream(&stream);
}

bool CFrameManager::Save() {
    CKeyCoderPC coder("", false);
    Encode(&coder);
    return WriteFileAtomically(GetFilePath(kFramesPrefXml), coder.GetDocumentText());
}

// ---------------------------------------------------------------------------------------
// Keyed form

int CFrameManager::Encode(CKeyCoder* coder) {
    CStreamable::Encode(coder);
    SortFramesById();
    std::vector<CStreamable*> frames;
    for (const auto& frame : fFrames)
        frames.push_back(frame.get());
    coder->WriteObjectList(kFrameManagerFramesKey, frames.data(), static_cast<int>(frames.size()));
    SortHolders();
    std::vector<CStreamable*> holders;
    for (const auto& holder : fHolders)
        holders.push_back(holder.get());
    coder->WriteObjectList(kFrameManagerHoldersKey, holders.data(), static_cast<int>(holders.size()));
    return 0;
}

namespace {

// Reads an object list into new default objects; empty when the list is absent or empty.
template <typename T>
std::vector<std::unique_ptr<T>> DecodeList(CKeyCoder* coder, const char* key) {
    std::vector<std::unique_ptr<T>> list;
    unsigned count = 0;
    coder->ReadObjectList(key, nullptr, &count);
    if (count == 0)
        return list;
    std::vector<CStreamable*> targets;
    for (unsigned i = 0; i < count; ++i) {
        list.push_back(std::make_unique<T>());
        targets.push_back(list.back().get());
    }
    coder->ReadObjectList(key, targets.data(), &count);
    list.resize(std::min<std::size_t>(count, list.size()));
    return list;
}

} // namespace

int CFrameManager::Decode(CKeyCoder* coder) {
    // Both lists are read into new objects and replace the current lists only when both
    // were read, so a manager that already holds frames never mixes old and new entries.
    auto frames = DecodeList<CFrame>(coder, kFrameManagerFramesKey);
    if (frames.empty())
        return -1;
    auto holders = DecodeList<CHolder>(coder, kFrameManagerHoldersKey);
    if (holders.empty())
        return -1;
    fFrames = std::move(frames);
    fHolders = std::move(holders);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Binary form

bool CFrameManager::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    SLookup lookup(*this);

    // A short file ends each section at its end instead of adding empty entries.
    const unsigned menuCount = static_cast<std::uint16_t>(ReadShort(stream));
    for (unsigned i = 0; i < menuCount && !AtEnd(stream); ++i) {
        const std::int32_t id = static_cast<std::uint16_t>(ReadShort(stream));
        const std::uint32_t modelMap = static_cast<std::uint16_t>(ReadShort(stream));
        const std::uint32_t menuMap = static_cast<std::uint16_t>(ReadShort(stream));
        if (CFrame* frame =
                lookup.FirstFrame(id, [&](const CFrame& f) { return Meets(f.fModelMap, modelMap); })) {
            frame->fMenuMap = menuMap;
            fMenuStale = true;
        }
    }

    const unsigned frameCount = static_cast<std::uint16_t>(ReadShort(stream));
    for (unsigned i = 0; i < frameCount && !AtEnd(stream); ++i) {
        const std::int32_t id = static_cast<std::uint16_t>(ReadShort(stream));
        const std::int32_t type = static_cast<std::uint16_t>(ReadShort(stream));
        const float yOffset = ReadFloat(stream);
        const float width6k1m = ReadFloat(stream);
        const float width8k1m = ReadFloat(stream);
        const float height = ReadFloat(stream);
        const auto modelMap = static_cast<std::uint32_t>(static_cast<std::int32_t>(ReadShort(stream)));
        const auto menuMap = static_cast<std::uint32_t>(static_cast<std::int32_t>(ReadShort(stream)));
        char name[kBinaryNameBytes];
        ReadCString(stream, name, kBinaryNameBytes);
        const CFrame* typeFrame = FindFrame(lookup, type, true);
        AddCustomFrame(lookup, id, type, yOffset, typeFrame ? typeFrame->fWidth6k0m : 0.0f, width6k1m,
                       typeFrame ? typeFrame->fWidth8k0m : 0.0f, width8k1m, height, name, menuMap, modelMap);
    }

    const unsigned holderCount = static_cast<std::uint16_t>(ReadShort(stream));
    for (unsigned i = 0; i < holderCount && !AtEnd(stream); ++i) {
        const auto code = static_cast<std::uint16_t>(ReadShort(stream));
        const std::uint8_t apertureNo = ReadByte(stream);
        const bool isPhysical = ReadByte(stream) != 0;
        const float offset = ReadFloat(stream);
        const std::int32_t frame = static_cast<std::uint16_t>(ReadShort(stream));
        const std::int32_t aperture = static_cast<std::uint16_t>(ReadShort(stream));
        const auto modelMap = static_cast<std::uint32_t>(static_cast<std::int32_t>(ReadShort(stream)));
        SetHolderAperture(lookup, code, apertureNo, isPhysical, frame, aperture, offset, modelMap);
    }

    if (m_storedVersion > 1 && !AtEnd(stream)) {
        const unsigned sizeCount = static_cast<std::uint16_t>(ReadShort(stream));
        for (unsigned i = 0; i < sizeCount && !AtEnd(stream); ++i) {
            const auto code = static_cast<std::uint16_t>(ReadShort(stream));
            const std::uint8_t apertureNo = ReadByte(stream);
            const float offset = ReadFloat(stream);
            const float width = ReadFloat(stream);
            const float height = ReadFloat(stream);
            if (CHolder* holder = lookup.FindHolder(code, apertureNo)) {
                holder->fPhysicalOffset = offset;
                holder->fPhysicalWidth = width;
                holder->fPhysicalHeight = height;
            }
        }
    }
    UpdateGroups(-1);
    return true;
}

void CFrameManager::WriteToStream(CStream* stream) {
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    SortFramesById();
    std::vector<const CFrame*> standard;
    std::vector<const CFrame*> user;
    for (const auto& frame : fFrames)
        (frame->fFrame < kStandardFrameLimit ? standard : user).push_back(frame.get());

    WriteShort(stream, static_cast<std::int16_t>(standard.size()));
    for (const CFrame* frame : standard) {
        WriteShort(stream, static_cast<std::int16_t>(frame->fFrame));
        WriteShort(stream, static_cast<std::int16_t>(frame->fModelMap));
        WriteShort(stream, static_cast<std::int16_t>(frame->fMenuMap));
    }
    WriteShort(stream, static_cast<std::int16_t>(user.size()));
    for (const CFrame* frame : user) {
        WriteShort(stream, static_cast<std::int16_t>(frame->fFrame));
        WriteShort(stream, static_cast<std::int16_t>(frame->fModel));
        WriteFloat(stream, frame->fYOffset);
        WriteFloat(stream, frame->fWidth6k1m);
        WriteFloat(stream, frame->fWidth8k1m);
        WriteFloat(stream, frame->fHeight);
        WriteShort(stream, static_cast<std::int16_t>(frame->fModelMap));
        WriteShort(stream, static_cast<std::int16_t>(frame->fMenuMap));
        // The reader takes at most 31 bytes with the terminator, so a longer name is cut
        // here rather than misaligning everything after it.
        WriteCString(stream, CutUtf8(frame->fName, kMaxBinaryNameLength).c_str());
    }

    SortHolders();
    std::vector<const CHolder*> userHolders;
    for (const auto& holder : fHolders)
        if (holder->IsUserHolder())
            userHolders.push_back(holder.get());
    WriteShort(stream, static_cast<std::int16_t>(userHolders.size()));
    for (const CHolder* holder : userHolders) {
        WriteShort(stream, static_cast<std::int16_t>(holder->fHolderID));
        WriteByte(stream, holder->fApertureNo);
        WriteByte(stream, holder->fIsPhysicalAperture ? 1 : 0);
        WriteFloat(stream, holder->fApertureOffset);
        WriteShort(stream, static_cast<std::int16_t>(holder->fFrame));
        WriteShort(stream, static_cast<std::int16_t>(holder->fAperture));
        WriteShort(stream, static_cast<std::int16_t>(holder->fModelMap));
    }
    WriteShort(stream, static_cast<std::int16_t>(userHolders.size()));
    for (const CHolder* holder : userHolders) {
        WriteShort(stream, static_cast<std::int16_t>(holder->fHolderID));
        WriteByte(stream, holder->fApertureNo);
        WriteFloat(stream, holder->fPhysicalOffset);
        WriteFloat(stream, holder->fPhysicalWidth);
        WriteFloat(stream, holder->fPhysicalHeight);
    }
}

// ---------------------------------------------------------------------------------------
// Frame lookups

int CFrameManager::ScannerModelIndex() const {
    return fScanner != nullptr ? fScanner->GetModelIndex() : 0;
}

bool CFrameManager::SuitsScanner(std::uint32_t modelMap) const {
    // Without a scanner every entry suits, so that lookups still answer.
    return fScanner == nullptr || Meets(modelMap, fScanner->GetModelMask());
}

CFrame* CFrameManager::FindFrame(std::int32_t id, bool usableOnly) const {
    const bool checkUsable = usableOnly && ScannerModelIndex() != 0;
    for (const auto& frame : fFrames)
        if (frame->fFrame == id && (!checkUsable || IsFrameUsable(*frame)))
            return frame.get();
    return nullptr;
}

CFrame* CFrameManager::FindFrame(const SLookup& lookup, std::int32_t id, bool usableOnly) const {
    const bool checkUsable = usableOnly && ScannerModelIndex() != 0;
    return lookup.FirstFrame(id, [&](const CFrame& frame) { return !checkUsable || IsFrameUsable(frame); });
}

CFrame* CFrameManager::FindFrameForModels(std::int32_t id, std::uint32_t mask) const {
    for (const auto& frame : fFrames)
        if (frame->fFrame == id && Meets(frame->fModelMap, mask))
            return frame.get();
    return nullptr;
}

CFrame* CFrameManager::FindTypeFrame(std::int32_t type) const {
    for (const auto& frame : fFrames)
        if (frame->fFrame == type && frame->fModel == type)
            return frame.get();
    return nullptr;
}

std::string CFrameManager::GetFrameName(std::int32_t id) const {
    const CFrame* frame = FindFrame(id, false);
    return frame ? frame->fName : std::string();
}

std::int32_t CFrameManager::GetFrameModel(std::int32_t id) const {
    const CFrame* frame = FindFrame(id, false);
    return frame ? frame->fModel : -1;
}

bool CFrameManager::IsOwnTypeFrame(std::int32_t id) const {
    const CFrame* frame = FindFrame(id, true);
    return frame ? frame->fOwnType : false;
}

std::int32_t CFrameManager::GetFrameOption(std::int32_t id) const {
    const CFrame* frame = FindFrame(id, true);
    return frame ? frame->fFrameClass : 0;
}

std::int32_t CFrameManager::GetFrameGroup(std::int32_t id) const {
    const CFrame* frame = FindFrame(id, true);
    return frame ? frame->fGroupID : -1;
}

std::uint32_t CFrameManager::GetDefaultModelMap(std::int32_t type) const {
    return DefaultModelMap(type, FindTypeFrame(type));
}

bool CFrameManager::IsFrameUsable(const CFrame& frame) const {
    if (fScanner != nullptr) {
        if (!Meets(fScanner->GetModelMask(), frame.fModelMap))
            return false;
        if (fScanner->GetModelIndex() == 13) {
            if (frame.fFrameClass != fScanner->GetFeederVariant())
                return false;
        } else {
            const int feederType = (fScanner->GetCapabilityBits() & 0x4) != 0 ? fScanner->GetFeederType() : 0;
            if ((feederType == 2) != (frame.fFrameClass == 3))
                return false;
        }
    }
    if (frame.fFrame < kStandardFrameLimit)
        return true;
    const int group = GetModelGroup();
    if (group < 0)
        return false;
    const SModelGroupRow& row = kFrameModelGroups[static_cast<std::size_t>(group)];
    return std::find(row.types.begin(), row.types.begin() + row.typeCount, frame.fModel) !=
           row.types.begin() + row.typeCount;
}

bool CFrameManager::IsFrameAvailable(std::int32_t id) const {
    const CFrame* frame = FindFrame(ResolveFrameID(id, 1), true);
    return frame != nullptr && IsFrameUsable(*frame);
}

// ---------------------------------------------------------------------------------------
// Holder apertures

bool CFrameManager::IsMatchingEntry(const CHolder& holder, std::int32_t holderFrame) const {
    return !holder.fAlias && holder.fFrame == holderFrame && SuitsScanner(holder.fModelMap);
}

const CHolder* CFrameManager::FirstMatching(std::int32_t holderFrame, std::uint8_t aperture,
                                            bool physicalOnly) const {
    for (const auto& holder : fHolders)
        if (IsMatchingEntry(*holder, holderFrame) && holder->fApertureNo == aperture &&
            (!physicalOnly || holder->fIsPhysicalAperture))
            return holder.get();
    return nullptr;
}

std::int32_t CFrameManager::ResolveFrameID(std::int32_t id, std::uint8_t aperture) const {
    if ((aperture & kApertureAsIs) != 0)
        return id;
    const CHolder* entry = FirstMatching(id, aperture, false);
    return entry ? entry->fAperture : id;
}

int CFrameManager::CountApertures(std::int32_t holderFrame, bool includeWhole) const {
    int count = 0;
    for (const auto& holder : fHolders)
        if (IsMatchingEntry(*holder, holderFrame) && (includeWhole || holder->fApertureNo != 0))
            ++count;
    return count == 0 ? 1 : count;
}

int CFrameManager::GetApertureRange(std::int32_t holderFrame, std::uint8_t& lowest,
                                    std::uint8_t& highest) const {
    int count = 0;
    lowest = 255;
    highest = 255;
    for (const auto& holder : fHolders) {
        if (!IsMatchingEntry(*holder, holderFrame))
            continue;
        if (count == 0 || holder->fApertureNo < lowest)
            lowest = holder->fApertureNo;
        if (count == 0 || holder->fApertureNo > highest)
            highest = holder->fApertureNo;
        ++count;
    }
    return count == 0 ? 1 : count;
}

int CFrameManager::GetFirstApertureNo(std::int32_t holderFrame) const {
    int first = -1;
    for (const auto& holder : fHolders)
        if (IsMatchingEntry(*holder, holderFrame) && (first < 0 || holder->fApertureNo < first))
            first = holder->fApertureNo;
    return first;
}

int CFrameManager::GetFirstPhysicalApertureNo(std::int32_t holderFrame) const {
    int first = -1;
    for (const auto& holder : fHolders)
        if (IsMatchingEntry(*holder, holderFrame) && holder->fIsPhysicalAperture &&
            (first < 0 || holder->fApertureNo < first))
            first = holder->fApertureNo;
    return first;
}

bool CFrameManager::IsPhysicalAperture(std::int32_t holderFrame, std::uint8_t aperture) const {
    if ((aperture & kApertureAsIs) != 0)
        return false;
    const CHolder* entry = FirstMatching(holderFrame, aperture, false);
    return entry ? entry->fIsPhysicalAperture : false;
}

float CFrameManager::GetPhysicalOffset(std::int32_t holderFrame, std::uint8_t aperture) const {
    if ((aperture & kApertureAsIs) != 0)
        return 0.0f;
    const CHolder* entry = FirstMatching(holderFrame, aperture, true);
    return entry ? entry->fPhysicalOffset : 0.0f;
}

float CFrameManager::GetPhysicalHeight(std::int32_t holderFrame, std::uint8_t aperture) const {
    if ((aperture & kApertureAsIs) != 0)
        return 0.0f;
    const CHolder* entry = FirstMatching(holderFrame, aperture, true);
    return entry ? entry->fPhysicalHeight : 0.0f;
}

float CFrameManager::GetPhysicalWidth(std::int32_t holderFrame, std::uint8_t aperture) const {
    const float width = GetFrameWidth(holderFrame, aperture);
    if ((aperture & kApertureAsIs) != 0) {
        FindGroupAperture(holderFrame, aperture);
        if ((aperture & kApertureAsIs) != 0)
            return width;
    }
    float exact = 0.0f;
    float kept = 0.0f;
    for (const auto& holder : fHolders) {
        if (!IsMatchingEntry(*holder, holderFrame) || !holder->fIsPhysicalAperture)
            continue;
        if (holder->fApertureNo == aperture) {
            exact = holder->fPhysicalWidth;
            break;
        }
        if (aperture == 0) {
            kept = std::max(kept, holder->fPhysicalWidth);
        } else if (holder->fApertureNo == 0) {
            kept = holder->fPhysicalWidth;
            break;
        }
    }
    if (exact > 0.0f)
        return exact;
    return kept > 0.0f ? kept : width;
}

bool CFrameManager::IsApertureOfHolder(std::int32_t holderFrame, std::int32_t frame) const {
    for (const auto& holder : fHolders)
        if (IsMatchingEntry(*holder, holderFrame) && holder->fIsPhysicalAperture &&
            holder->fAperture == frame)
            return true;
    return false;
}

void CFrameManager::FindGroupAperture(std::int32_t& id, std::uint8_t& aperture) const {
    aperture = 255;
    const CFrame* frame = FindFrame(id, true);
    if (frame == nullptr || frame->fGroupID == -1)
        return;
    for (const auto& holder : fHolders) {
        if (IsMatchingEntry(*holder, frame->fGroupID) && holder->fIsPhysicalAperture &&
            holder->fAperture == id) {
            aperture = holder->fApertureNo;
            id = frame->fGroupID;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Holder codes

CHolder* CFrameManager::FindHolder(std::uint16_t code, std::uint8_t aperture, bool usableOnly) const {
    const bool checkScanner = usableOnly && ScannerModelIndex() != 0;
    for (const auto& holder : fHolders)
        if (holder->fHolderID == code && holder->fApertureNo == aperture &&
            (!checkScanner || SuitsScanner(holder->fModelMap)))
            return holder.get();
    return nullptr;
}

std::int32_t CFrameManager::FindHolderFrame(std::uint16_t code) const {
    bool known = false;
    for (const auto& holder : fHolders) {
        if (holder->fHolderID != code)
            continue;
        known = true;
        if (holder->fApertureNo == 1 && SuitsScanner(holder->fModelMap))
            return holder->fFrame;
    }
    return known ? -3 : -2;
}

std::int32_t CFrameManager::GetHolderFrame(std::uint16_t code, float& offset) const {
    const std::int32_t frame = FindHolderFrame(code);
    offset = frame != -2 ? GetFrameOffset(frame, 1) : 0.0f;
    return frame;
}

std::uint16_t CFrameManager::GetHolderIDOfFrame(std::int32_t holderFrame) const {
    for (const auto& holder : fHolders)
        if (!holder->fAlias && holder->fFrame == holderFrame)
            return holder->fHolderID;
    return 0;
}

bool CFrameManager::IsUnknownHolderCode(std::uint16_t code) const {
    if (code < 0x1000 || code > 0x4FFF)
        return false;
    const CHolder* holder = FindHolder(code, 1, true);
    return holder == nullptr || !holder->fAlias;
}

float CFrameManager::GetUnknownHolderLength(std::uint16_t code) {
    if (code > 0x2FFF)
        return 24.5f;
    if (code > 0x1FFF)
        return 18.5f;
    if (code < 0x1000)
        return 11.7f;
    return 12.5f;
}

// ---------------------------------------------------------------------------------------
// Geometry

float CFrameManager::SelectWidth(const CFrame& frame) const {
    if (fScanner != nullptr && fScanner->GetCCDSetting() == 1)
        return fScanner->GetWidthVariant() != 0 ? frame.fWidth8k1m : frame.fWidth8k0m;
    return frame.fWidth6k0m;
}

float CFrameManager::GetFrameWidth(std::int32_t id, std::uint8_t aperture) const {
    const CFrame* frame = FindFrame(ResolveFrameID(id, aperture), true);
    return frame ? SelectWidth(*frame) : 0.0f;
}

float CFrameManager::GetFrameHeight(std::int32_t id, std::uint8_t aperture) const {
    const CFrame* frame = FindFrame(ResolveFrameID(id, aperture), true);
    return frame ? frame->fHeight : 0.0f;
}

float CFrameManager::GetFrameOffset(std::int32_t id, std::uint8_t aperture) const {
    const CFrame* frame = FindFrame(id, true);
    float offset = frame ? frame->fYOffset : 0.0f;
    // Aperture offsets are positions on the same axis as YOffset, not increments.
    if ((aperture & kApertureAsIs) == 0)
        if (const CHolder* entry = FirstMatching(id, aperture, false))
            offset = entry->fApertureOffset;
    return offset;
}

float CFrameManager::GetLimitedFrameWidth(std::int32_t id, std::uint8_t aperture) const {
    return std::min(GetFrameWidth(id, aperture), 1.1f * GetPhysicalWidth(id, aperture));
}

std::int32_t CFrameManager::GetFrameType(std::int32_t id) const {
    const CFrame* frame = FindFrame(id, true);
    if (frame == nullptr)
        return -1;
    const std::uint32_t mask = fScanner != nullptr ? fScanner->GetModelMask() : 0;
    if (frame->fOwnType || Meets(mask, 0x43) || mask == 0x1000)
        return frame->fModel;
    if (Meets(mask, 0x0420))
        return frame->fFrameClass != 0 ? frame->fModel : 16;
    if (Meets(mask, 0x6A1C))
        return frame->fFrameClass != 0 ? frame->fModel : 13;
    if (Meets(mask, 0x0180))
        return frame->fFrameClass != 0 ? 15 : 14;
    return -1;
}

float CFrameManager::GetModelTableEntry(int frameClass) const {
    if (fScanner == nullptr || frameClass < 0 || frameClass > 7)
        return 0.0f;
    for (const SGeometryRow& row : kFrameGeometry)
        if (Meets(row.modelMask, fScanner->GetModelMask()))
            return row.maxLength[frameClass];
    return 0.0f;
}

float CFrameManager::GetModelExtraEntry(int frameClass) const {
    if (fScanner == nullptr || frameClass < 0 || frameClass > 7)
        return 0.0f;
    for (const SGeometryRow& row : kFrameGeometry)
        if (Meets(row.modelMask, fScanner->GetModelMask()))
            return row.scanWidth[frameClass];
    return 0.0f;
}

int CFrameManager::GetModelGroup() const {
    if (fScanner == nullptr)
        return -1;
    for (std::size_t i = 0; i < kFrameModelGroups.size(); ++i)
        if (Meets(kFrameModelGroups[i].modelMask, fScanner->GetModelMask()))
            return static_cast<int>(i);
    return -1;
}

int CFrameManager::GetTypePosition(std::int32_t type) const {
    const int group = GetModelGroup();
    if (group < 0)
        return 0;
    const SModelGroupRow& row = kFrameModelGroups[static_cast<std::size_t>(group)];
    for (int i = 0; i < row.typeCount; ++i)
        if (row.types[static_cast<std::size_t>(i)] == type)
            return i + 1;
    return 0;
}

std::vector<std::int32_t> CFrameManager::GetTemplateList() const {
    std::vector<std::int32_t> templates;
    const int group = GetModelGroup();
    if (group < 0)
        return templates;
    const SModelGroupRow& row = kFrameModelGroups[static_cast<std::size_t>(group)];
    for (int i = 0; i < row.typeCount && row.types[static_cast<std::size_t>(i)] >= 0; ++i)
        templates.push_back(row.types[static_cast<std::size_t>(i)]);
    return templates;
}

float CFrameManager::GetLargestAspectRatio() {
    SortFramesById();
    float largest = 0.0f;
    for (const auto& frame : fFrames)
        if (frame->fFrame < kStandardFrameLimit && frame->fWidth8k0m > 0.1f)
            largest = std::max(largest, frame->fHeight / frame->fWidth8k0m);
    return largest;
}

bool CFrameManager::SnapToStandardWidth(float& width) {
    SortFramesById();
    for (const auto& frame : fFrames) {
        if (frame->fFrame >= kStandardFrameLimit)
            break;
        const float standard = SelectWidth(*frame);
        if (std::fabs(standard - width) <= 0.1f) {
            width = standard;
            return true;
        }
    }
    return false;
}

std::int32_t CFrameManager::GetDefaultFrameID() const {
    if (fScanner == nullptr)
        return 1;
    if (fScanner->GetModelIndex() == 13) {
        if (fScanner->GetFeederVariant() == 6)
            return 45;
        if (fScanner->GetFeederVariant() == 7)
            return 50;
        return 1;
    }
    if (fScanner->GetGeneration() == 2 && fScanner->GetStatusFeederType() == 2)
        return 44;
    return 1;
}

float CFrameManager::GetFeederStep(int index) {
    switch (index) {
    case 0:
        return 3.6f;
    case 5:
        return 8.5f;
    case 6:
        return 4.2f;
    case 7:
        return 5.5f;
    case 8:
        return 7.0f;
    case 9:
        return 7.5f;
    default:
        return 0.0f;
    }
}

// The roll-film transport steps by the same frame lengths and gaps as the feeder.
float CFrameManager::GetRollFilmFrameGap(std::int32_t id) {
    return GetFeederMargin(id);
}

float CFrameManager::GetRollFilmFrameLength(int index) {
    return GetFeederStep(index);
}

float CFrameManager::GetFeederMargin(std::int32_t frame) {
    return frame >= 50 && frame <= 54 ? 0.5f : 0.1f;
}

bool CFrameManager::GetFocusOffsets(std::int32_t frame, float& pitch, float& margin) {
    constexpr std::int32_t kFirstStripFrame = 45;
    constexpr std::int32_t kLastStripFrame = 54;
    pitch = 0.0f;
    margin = 0.0f;
    if (frame < kFirstStripFrame || frame > kLastStripFrame)
        return false;
    pitch = GetFeederStep(frame - kFirstStripFrame);
    margin = frame == kFirstStripFrame ? 0.15f : GetFeederMargin(frame);
    return true;
}

// ---------------------------------------------------------------------------------------
// List maintenance

void CFrameManager::RebuildDefaultFrames(bool keepMenuMaps) {
    std::vector<std::unique_ptr<CFrame>> oldStandard;
    std::vector<std::unique_ptr<CFrame>> kept;
    for (auto& frame : fFrames)
        (frame->fFrame <= 99 ? oldStandard : kept).push_back(std::move(frame));
    fFrames = std::move(kept);

    for (const SFrameRow& row : kBuiltInFrames) {
        auto frame = std::make_unique<CFrame>();
        frame->fMenuMap = row.menuMap;
        if (keepMenuMaps) {
            for (const auto& old : oldStandard) {
                if (old->fFrame == row.frame && Meets(old->fModelMap, row.modelMap)) {
                    frame->fMenuMap =
                        old->fModelMap == row.modelMap ? old->fMenuMap : frame->fMenuMap | old->fMenuMap;
                    break;
                }
            }
        }
        frame->fFrame = row.frame;
        frame->fModel = row.model;
        frame->fGroupID = row.groupID;
        frame->fOwnType = row.ownType;
        frame->fYOffset = row.yOffset;
        frame->fWidth6k0m = row.width6k0m;
        frame->fWidth6k1m = row.width6k1m;
        frame->fWidth8k0m = row.width8k0m;
        frame->fWidth8k1m = row.width8k1m;
        frame->fHeight = row.height;
        frame->fModelMap = row.modelMap;
        frame->fFrameClass = row.frameClass;
        frame->fSortOrder = row.sortOrder;
        frame->fName = FrameNameText(row.nameNumber);
        frame->fGroupAperture = 0;
        frame->fGroupName.clear();
        fFrames.push_back(std::move(frame));
    }
}

void CFrameManager::RebuildDefaultHolders() {
    std::erase_if(fHolders, [](const std::unique_ptr<CHolder>& holder) {
        return !holder->IsUserHolder() && !Meets(holder->fCourtesyMap, holder->fModelMap);
    });

    SLookup lookup(*this);
    for (const SHolderRow& row : kBuiltInHolders) {
        CHolder* holder = lookup.FindHolder(row.holderID, row.apertureNo);
        bool keptMap = false;
        if (holder != nullptr) {
            keptMap = Meets(holder->fModelMap, holder->fCourtesyMap);
        } else {
            fHolders.push_back(std::make_unique<CHolder>());
            holder = fHolders.back().get();
        }
        if (!keptMap)
            holder->fModelMap = row.modelMap;
        holder->fHolderID = row.holderID;
        holder->fAlias = row.alias;
        holder->fApertureNo = row.apertureNo;
        holder->fIsPhysicalAperture = row.isPhysicalAperture;
        holder->fFrame = row.frame;
        holder->fAperture = row.aperture;
        holder->fApertureOffset = row.apertureOffset;
        holder->fCourtesyMap = row.courtesyMap;
        holder->fPhysicalOffset = row.physicalOffset;
        holder->fPhysicalWidth = row.physicalWidth;
        holder->fPhysicalHeight = row.physicalHeight;
        lookup.AddHolder(holder); // a new holder's code is known only now
        if (keptMap)
            if (CFrame* frame = FindFrame(lookup, holder->fAperture, true))
                frame->fModelMap |= holder->fModelMap;
    }
}

void CFrameManager::ReconcileFrames() {
    const SLookup lookup(*this);
    for (const auto& frame : fFrames) {
        frame->fMenuMap &= frame->fModelMap;
        if (!frame->IsUserFrame())
            continue;
        const std::uint32_t modelMap = frame->fModelMap;
        if (const CFrame* typeFrame = lookup.FirstFrame(
                frame->fModel, [&](const CFrame& f) { return Meets(f.fModelMap, modelMap); })) {
            frame->fOwnType = typeFrame->fOwnType;
            frame->fFrameClass = typeFrame->fFrameClass;
            frame->fModelMap = typeFrame->fModelMap;
        }
    }
    UpdateGroups(-1);
}

void CFrameManager::AddCustomFrame(std::int32_t id, std::int32_t type, float yOffset, float width6k0m,
                                   float width6k1m, float width8k0m, float width8k1m, float height,
                                   const std::string& name, std::uint32_t menuMap, std::uint32_t modelMap) {
    SLookup lookup(*this);
    AddCustomFrame(lookup, id, type, yOffset, width6k0m, width6k1m, width8k0m, width8k1m, height, name,
                   menuMap, modelMap);
}

void CFrameManager::AddCustomFrame(SLookup& lookup, std::int32_t id, std::int32_t type, float yOffset,
                                   float width6k0m, float width6k1m, float width8k0m, float width8k1m,
                                   float height, const std::string& name, std::uint32_t menuMap,
                                   std::uint32_t modelMap) {
    if (id < kStandardFrameLimit || FindFrame(lookup, id, false) != nullptr)
        return;
    const CFrame* typeFrame = lookup.FirstFrame(type, [type](const CFrame& f) { return f.fModel == type; });
    if (typeFrame == nullptr)
        return;
    auto frame = std::make_unique<CFrame>();
    frame->fFrame = id;
    frame->fModel = type;
    frame->fYOffset = yOffset;
    frame->fWidth6k0m = width6k0m;
    frame->fWidth6k1m = width6k1m;
    frame->fWidth8k0m = width8k0m;
    frame->fWidth8k1m = width8k1m;
    frame->fHeight = height;
    frame->fName = name;
    frame->fOwnType = typeFrame->fOwnType;
    frame->fFrameClass = typeFrame->fFrameClass;
    frame->fGroupID = -1;
    frame->fGroupAperture = 0;
    if (modelMap != 0) {
        frame->fModelMap = modelMap;
        frame->fMenuMap = menuMap;
    } else {
        frame->fModelMap = frame->fMenuMap = DefaultModelMap(type, typeFrame);
    }
    lookup.AddFrame(frame.get());
    fFrames.push_back(std::move(frame));
    fMenuStale = true;
}

void CFrameManager::SetHolderAperture(std::uint16_t code, std::uint8_t apertureNo, bool isPhysical,
                                      std::int32_t frame, std::int32_t aperture, float offset,
                                      std::uint32_t modelMap) {
    SLookup lookup(*this);
    SetHolderAperture(lookup, code, apertureNo, isPhysical, frame, aperture, offset, modelMap);
}

void CFrameManager::SetHolderAperture(SLookup& lookup, std::uint16_t code, std::uint8_t apertureNo,
                                      bool isPhysical, std::int32_t frame, std::int32_t aperture,
                                      float offset, std::uint32_t modelMap) {
    CHolder* holder = lookup.FindHolder(code, apertureNo);
    if (holder == nullptr) {
        fHolders.push_back(std::make_unique<CHolder>());
        holder = fHolders.back().get();
        holder->fHolderID = code;
        holder->fApertureNo = apertureNo;
        lookup.AddHolder(holder);
    }
    holder->fIsPhysicalAperture = isPhysical;
    holder->fFrame = frame;
    holder->fAperture = aperture;
    holder->fApertureOffset = offset;
    holder->fModelMap = modelMap;
    holder->fCourtesyMap = 0;
    holder->fAlias = false;
}

void CFrameManager::UpdateGroups(std::int32_t frameId) {
    const SLookup lookup(*this);
    for (const auto& holder : fHolders) {
        if (holder->fFrame < kStandardFrameLimit || (frameId != -1 && holder->fFrame != frameId))
            continue;
        CFrame* part = FindFrame(lookup, holder->fAperture, true);
        if (part == nullptr || !part->IsUserFrame())
            continue;
        part->fGroupID = holder->fFrame;
        part->fGroupAperture = holder->fApertureNo;
        const CFrame* group = FindFrame(lookup, holder->fFrame, false);
        part->fGroupName = group ? group->fName : std::string();
    }
}

void CFrameManager::SortFramesById() {
    std::stable_sort(fFrames.begin(), fFrames.end(),
                     [](const auto& a, const auto& b) { return a->fFrame < b->fFrame; });
}

void CFrameManager::SortHolders() {
    std::stable_sort(fHolders.begin(), fHolders.end(), [](const auto& a, const auto& b) {
        if (a->fHolderID != b->fHolderID)
            return a->fHolderID < b->fHolderID;
        return a->fApertureNo < b->fApertureNo;
    });
}
