// The frame manager's user frames and user holders: frames the user bases on a standard
// frame type, holders made by splitting a frame into parts, and the groups that tie the
// parts to their holder (derived from the holder list, never stored).
#include <algorithm>
#include <memory>

#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameScanner.h"
#include "film/Holder.h"

namespace {

constexpr std::int32_t kFirstUserFrame = 100;
constexpr std::uint16_t kFirstUserHolder = 2048;
constexpr std::uint16_t kLastNewUserHolder = 4095;
constexpr std::uint16_t kFirstSharedUserHolder = 4096;
constexpr std::uint16_t kLastUserHolder = 20479;

bool IsUserHolderCode(std::uint16_t code) {
    return code >= kFirstUserHolder && code <= kLastUserHolder;
}

// Frame types whose scan width on a scanner of width variant 1 is the one the user gives
// instead of the type frame's.
bool KeepsGivenWidth(std::int32_t type) {
    switch (type) {
    case 13:
    case 14:
    case 15:
    case 28:
    case 31:
    case 44:
    case 45:
    case 50:
    case 61:
        return true;
    default:
        return false;
    }
}

void ClearFrameGroup(CFrame& frame) {
    frame.fGroupID = -1;
    frame.fGroupAperture = 0;
    frame.fGroupName.clear();
}

} // namespace

std::uint32_t CFrameManager::ScannerModelBit() const {
    return fScanner != nullptr ? fScanner->GetModelMask() : 0;
}

bool CFrameManager::IsListedFrame(const CFrame& frame) const {
    return ScannerModelIndex() == 0 || IsFrameUsable(frame);
}

void CFrameManager::AppendFrame(std::unique_ptr<CFrame> frame) {
    fFrames.push_back(std::move(frame));
    fMenuStale = true;
}

// ---------------------------------------------------------------------------------------
// User frames

std::int32_t CFrameManager::GetFreeFrameID() {
    SortFramesById();
    std::int32_t candidate = kFirstUserFrame;
    for (const auto& frame : fFrames) {
        if (frame->fFrame < kFirstUserFrame)
            continue;
        if (frame->fFrame > candidate)
            break;
        ++candidate;
    }
    return candidate;
}

std::int32_t CFrameManager::SetCustomFrame(std::int32_t id, std::int32_t type, float yOffset, float width,
                                           float height, const std::string& name) {
    if (id == -1)
        id = GetFreeFrameID();
    if (id < kFirstUserFrame)
        return -1;
    CFrame* frame = FindFrame(id, true);
    std::unique_ptr<CFrame> created;
    if (frame == nullptr) {
        created = std::make_unique<CFrame>();
        frame = created.get();
    }
    frame->fFrame = id;
    frame->fModel = type;
    frame->fModelMap = GetDefaultModelMap(type);
    frame->fName = name;

    const bool ccd8k = fScanner != nullptr && fScanner->GetCCDSetting() == 1;
    const bool variant1 = fScanner != nullptr && fScanner->GetWidthVariant() == 1;
    float baseWidth = 0.0f;
    float excess = 0.0f;
    if (const CFrame* typeFrame = FindTypeFrame(type)) {
        baseWidth = !ccd8k ? typeFrame->fWidth6k0m : variant1 ? typeFrame->fWidth8k1m : typeFrame->fWidth8k0m;
        // A class without a known maximum length (no scanner, or none in the geometry
        // table) sets no limit; measured against 0 the frame would lose its whole height.
        const float maxLength = GetModelTableEntry(typeFrame->fFrameClass);
        if (maxLength > 0.0f)
            excess = yOffset + height - maxLength;
        frame->fOwnType = typeFrame->fOwnType;
        frame->fFrameClass = typeFrame->fFrameClass;
    } else {
        frame->fOwnType = false;
        frame->fFrameClass = 0;
    }

    const float stored = variant1 && KeepsGivenWidth(type) ? width : baseWidth;
    if (ccd8k)
        (variant1 ? frame->fWidth8k1m : frame->fWidth8k0m) = stored;
    else
        (variant1 ? frame->fWidth6k1m : frame->fWidth6k0m) = stored;

    // A frame reaching past the longest film of its class moves up first and is cut only
    // where it would start before the film.
    if (excess > 0.0f) {
        yOffset -= excess;
        if (yOffset < 0.0f) {
            height += yOffset;
            yOffset = 0.0f;
        }
    }
    frame->fYOffset = yOffset;
    frame->fHeight = std::max(height, 0.0f);

    if (created) {
        created->fMenuMap = created->fModelMap;
        AppendFrame(std::move(created));
    }
    return id;
}

bool CFrameManager::CopyCustomFrame(std::int32_t newId, std::int32_t fromId, const std::string& name) {
    if (newId < kFirstUserFrame)
        return false;
    // Without a usable source there is nothing to copy; a frame made anyway would carry
    // only defaults and a model of no type.
    const CFrame* from = FindFrame(fromId, true);
    if (from == nullptr)
        return false;
    const CFrame source = *from; // newId may name the source itself
    const std::int32_t type = GetFrameType(fromId);

    CFrame* frame = FindFrame(newId, true);
    std::unique_ptr<CFrame> created;
    if (frame == nullptr) {
        created = std::make_unique<CFrame>();
        frame = created.get();
    }
    frame->fYOffset = source.fYOffset;
    frame->fWidth6k0m = source.fWidth6k0m;
    frame->fWidth6k1m = source.fWidth6k1m;
    frame->fWidth8k0m = source.fWidth8k0m;
    frame->fWidth8k1m = source.fWidth8k1m;
    frame->fHeight = source.fHeight;
    frame->fOwnType = source.fOwnType;
    frame->fFrameClass = source.fFrameClass;
    frame->fFrame = newId;
    frame->fModel = type;
    frame->fModelMap = frame->fMenuMap = GetDefaultModelMap(type);
    frame->fName = name;
    ClearFrameGroup(*frame);
    if (created)
        AppendFrame(std::move(created));
    return true;
}

void CFrameManager::SetCustomFrameName(std::int32_t id, const std::string& name) {
    if (id < kFirstUserFrame)
        return;
    if (CFrame* frame = FindFrame(id, true)) {
        frame->fName = name;
        UpdateGroups(id); // the parts of its holder show its name
    }
}

void CFrameManager::DeleteFrame(std::int32_t id) {
    if (id < kFirstUserFrame)
        return;
    const auto found =
        std::find_if(fFrames.begin(), fFrames.end(), [id](const auto& frame) { return frame->fFrame == id; });
    if (found == fFrames.end())
        return;
    fFrames.erase(found);
    // The menu must not offer a frame that is gone.
    fMenuStale = true;
}

int CFrameManager::GetCustomFrameIndex(std::int32_t id) {
    if (id < kFirstUserFrame)
        return 0;
    const CFrame* resolved = FindFrame(ResolveFrameID(id, 1), true);
    if (resolved == nullptr || !IsListedFrame(*resolved))
        return 0;
    SortFrames(kSortByName);
    int position = 0;
    for (const auto& frame : fFrames) {
        if (!frame->IsUserFrame() || !IsListedFrame(*frame))
            continue;
        ++position;
        if (frame->fFrame == id)
            return position;
    }
    return 0;
}

std::int32_t CFrameManager::GetCustomFrameAt(int n) {
    if (n < 1)
        return -1;
    SortFrames(kSortByName);
    for (const auto& frame : fFrames)
        if (frame->IsUserFrame() && IsListedFrame(*frame) && --n == 0)
            return frame->fFrame;
    return -1;
}

std::int32_t CFrameManager::GetParentFrame(std::int32_t id) const {
    const CFrame* frame = FindFrame(id, false);
    return frame ? frame->fGroupID : -1;
}

bool CFrameManager::IsWidthFixed(std::int32_t templateId) const {
    return !(fScanner != nullptr && fScanner->GetWidthVariant() == 1 && KeepsGivenWidth(templateId));
}

bool CFrameManager::IsApertureOneAlias(std::uint16_t code) const {
    const CHolder* holder = FindHolder(code, 1, false);
    return holder != nullptr && holder->fAlias;
}

// ---------------------------------------------------------------------------------------
// User holders

std::uint16_t CFrameManager::GetFreeHolderID() {
    SortHolders();
    // Every aperture entry raises the candidate, so a holder of three entries at 2048
    // pushes it to 2051: the answer is free, though not always the smallest free code.
    std::uint32_t candidate = kFirstUserHolder;
    for (const auto& holder : fHolders) {
        if (holder->fHolderID < kFirstUserHolder || holder->fHolderID > kLastNewUserHolder)
            continue;
        if (holder->fHolderID > candidate)
            break;
        ++candidate;
    }
    return static_cast<std::uint16_t>(candidate);
}

void CFrameManager::SetHolderFrame(std::uint16_t code, std::int32_t frame, std::int32_t aperture, float offset,
                                   std::uint32_t modelMap) {
    if (CHolder* first = FindHolder(code, 1, false)) {
        first->fApertureNo = 0;
        return;
    }
    SetHolderAperture(code, 0, false, frame, aperture, offset, modelMap);
}

void CFrameManager::SetHolderPhysicalSize(std::uint16_t code, std::uint8_t apertureNo, float offset,
                                          float width, float height) {
    if (CHolder* holder = FindHolder(code, apertureNo, false)) {
        holder->fPhysicalOffset = offset;
        holder->fPhysicalWidth = width;
        holder->fPhysicalHeight = height;
    }
}

void CFrameManager::SetApertureOffset(std::int32_t frame, float offset) {
    if (frame < kFirstUserFrame)
        return;
    for (const auto& holder : fHolders)
        if (holder->fAperture == frame)
            holder->fApertureOffset = offset;
}

std::int32_t CFrameManager::GetCustomHolderFrame(std::uint16_t code) const {
    if (code < kFirstSharedUserHolder || code > kLastUserHolder)
        return -1;
    const CHolder* holder = FindHolder(code, 1, true);
    return holder ? holder->fFrame : -1;
}

void CFrameManager::DeleteHolderEntries(std::uint16_t code) {
    if (!IsUserHolderCode(code))
        return;
    SortHolders();
    std::erase_if(fHolders, [code](const auto& holder) { return holder->fHolderID == code && !holder->fAlias; });
}

void CFrameManager::RemoveFrameFromHolders(std::int32_t frame) {
    if (frame < kFirstUserFrame)
        return;
    bool removed = false;
    std::uint16_t lastCode = 0;
    for (const auto& holder : fHolders) {
        if (holder->fAperture == frame) {
            removed = true;
            lastCode = holder->fHolderID;
        }
    }
    if (!removed)
        return;
    std::erase_if(fHolders, [frame](const auto& holder) { return holder->fAperture == frame; });
    // The frame is no part of a holder any more; its group is derived from the entries
    // just removed.
    for (const auto& entry : fFrames)
        if (entry->fFrame == frame)
            ClearFrameGroup(*entry);
    RenumberApertures(lastCode);
}

void CFrameManager::RemoveFrameEverywhere(std::int32_t frame) {
    if (frame < kFirstUserFrame)
        return;
    std::erase_if(fHolders,
                  [frame](const auto& holder) { return holder->fFrame == frame || holder->fAperture == frame; });
}

void CFrameManager::RenumberApertures(std::uint16_t code) {
    if (!IsUserHolderCode(code))
        return;
    SortHolders();
    std::vector<CHolder*> entries;
    for (const auto& holder : fHolders)
        if (holder->fHolderID == code)
            entries.push_back(holder.get());
    if (entries.empty())
        return;
    if (entries.size() == 1) {
        entries.front()->fApertureNo = 1;
    } else {
        // In list order the entries become 0, 1, 2, ...: the gaps left by removed parts
        // close up.
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i]->fApertureNo = static_cast<std::uint8_t>(i);
    }
    UpdateGroups(entries.back()->fFrame);
}

void CFrameManager::DeleteCustomHolder(std::int32_t frame) {
    if (frame < kFirstUserFrame)
        return;
    const std::uint16_t code = GetHolderIDOfFrame(frame);
    // GetHolderIDOfFrame answers 0 for a frame that heads no holder; code 0 is a
    // built-in holder, which stays.
    if (IsUserHolderCode(code))
        std::erase_if(fHolders, [code](const auto& holder) { return holder->fHolderID == code; });
    ClearGroup(frame);
}

void CFrameManager::ClearGroup(std::int32_t groupId) {
    for (const auto& frame : fFrames)
        if (frame->fGroupID == groupId)
            ClearFrameGroup(*frame);
}

void CFrameManager::ApplyCourtesy(std::uint16_t code, std::int32_t& frame) {
    if (IsUserHolderCode(code))
        return;
    const std::uint32_t bit = ScannerModelBit();
    const CHolder* found = FindHolder(code, 1, false);
    if (found != nullptr && (found->fCourtesyMap & bit) != 0) {
        frame = found->fFrame;
        const std::uint32_t map = found->fModelMap | bit;
        for (const auto& holder : fHolders) {
            if (holder->fHolderID != code)
                continue;
            holder->fModelMap = map;
            if (CFrame* aperture = FindFrame(holder->fAperture, false))
                aperture->fModelMap = map;
        }
    }
    fMenuStale = true;
}
