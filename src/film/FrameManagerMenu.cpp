// The frame manager's orders of the frame list, the cached frame menu of the current
// scanner and the lists that the frame windows show.
#include <algorithm>
#include <string>

#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameTables.h"
#include "film/Holder.h"

namespace {

constexpr std::uint32_t kClassSeparatedModels = 0x01C0;
constexpr std::uint8_t kWholeFrame = 255;

// Names compare byte by byte with the ASCII letters upper-cased; other bytes (UTF-8
// sequences) stay as they are.
std::string UpperCased(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

int MenuClass(const CFrame& frame) {
    return frame.fFrameClass == 2 ? 0 : frame.fFrameClass;
}

bool LessByName(const CFrame& a, const CFrame& b) {
    const std::string nameA = UpperCased(a.fName);
    const std::string nameB = UpperCased(b.fName);
    if (nameA != nameB)
        return nameA < nameB;
    return a.fFrame < b.fFrame;
}

bool LessInMenuOrder(const CFrame& a, const CFrame& b) {
    if (a.IsUserFrame() != b.IsUserFrame())
        return !a.IsUserFrame();
    if (!a.IsUserFrame()) {
        if (MenuClass(a) != MenuClass(b))
            return MenuClass(a) < MenuClass(b);
        if (a.fOwnType != b.fOwnType)
            return !a.fOwnType;
        if (a.fWidth8k1m != b.fWidth8k1m)
            return a.fWidth8k1m < b.fWidth8k1m;
        return a.fHeight < b.fHeight;
    }
    const std::string nameA = UpperCased(a.fName);
    const std::string nameB = UpperCased(b.fName);
    if (nameA != nameB)
        return nameA < nameB;
    if (a.fGroupID != -1 || b.fGroupID != -1)
        return a.fGroupID < b.fGroupID;
    return a.fFrame < b.fFrame;
}

// User frames: the parts of a holder sit together under the holder's name, in aperture
// order; a frame without group comes before a group of the same name.
bool LessInListOrder(const CFrame& a, const CFrame& b) {
    if (a.IsUserFrame() != b.IsUserFrame())
        return !a.IsUserFrame();
    if (!a.IsUserFrame())
        return a.fSortOrder < b.fSortOrder;
    const std::string keyA = UpperCased(a.fGroupID != -1 ? a.fGroupName : a.fName);
    const std::string keyB = UpperCased(b.fGroupID != -1 ? b.fGroupName : b.fName);
    if (keyA != keyB)
        return keyA < keyB;
    if (a.fGroupID != b.fGroupID)
        return a.fGroupID < b.fGroupID;
    if (a.fGroupID == -1)
        return a.fFrame < b.fFrame;
    return a.fGroupAperture < b.fGroupAperture;
}

} // namespace

void CFrameManager::SortFrames(int kind) {
    bool (*less)(const CFrame&, const CFrame&) = nullptr;
    switch (kind) {
    case kSortById:
        SortFramesById();
        return;
    case kSortByName:
        less = LessByName;
        break;
    case kSortMenuOrder:
        less = LessInMenuOrder;
        break;
    case kSortListOrder:
        less = LessInListOrder;
        break;
    default:
        return;
    }
    std::stable_sort(fFrames.begin(), fFrames.end(), [less](const auto& a, const auto& b) { return less(*a, *b); });
}

std::int32_t CFrameManager::FindFrameByName(const std::string& name) const {
    const std::string wanted = UpperCased(name);
    for (const auto& frame : fFrames)
        if (IsListedFrame(*frame) && UpperCased(frame->fName) == wanted)
            return frame->fFrame;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Frame menu

void CFrameManager::BuildFrameMenu() {
    if (!fMenuStale)
        return;
    fFrameMenu.clear();
    const std::uint32_t bit = ScannerModelBit();
    SortFrames(kSortMenuOrder);
    const CFrame* previous = nullptr;
    for (const auto& frame : fFrames) {
        if (!IsListedFrame(*frame) || (frame->fMenuMap & bit) == 0)
            continue;
        // Separators only part standard frames: from the first user frame on, the rest of
        // the menu is one block.
        if (previous != nullptr && !previous->IsUserFrame() &&
            (frame->IsUserFrame() || frame->fOwnType != previous->fOwnType ||
             (frame->fFrameClass != previous->fFrameClass && (bit & kClassSeparatedModels) != 0)))
            fFrameMenu.push_back(kMenuSeparator);
        fFrameMenu.push_back(frame->fFrame);
        previous = frame.get();
    }
    fFrameMenu.push_back(kMenuEnd);
    fMenuStale = false;
}

std::int32_t CFrameManager::GetMenuEntry(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= fFrameMenu.size())
        return kMenuEnd;
    return fFrameMenu[static_cast<std::size_t>(index)];
}

void CFrameManager::SetFrameInMenu(std::int32_t id, bool show) {
    const std::uint32_t bit = ScannerModelBit();
    CFrame* frame = FindFrame(id, true);
    if (frame == nullptr || bit == 0 || ((frame->fMenuMap & bit) != 0) == show)
        return;
    frame->fMenuMap ^= bit;
    fMenuStale = true;
}

void CFrameManager::SetFrameMenuMap(std::int32_t id, std::uint32_t modelMask, std::uint32_t menuMap) {
    if (CFrame* frame = FindFrameForModels(id, modelMask)) {
        frame->fMenuMap = menuMap;
        fMenuStale = true;
    }
}

void CFrameManager::ResetMenuMaps() {
    const std::uint32_t bit = ScannerModelBit();
    if (bit == 0)
        return;
    for (const SFrameRow& row : kBuiltInFrames) {
        if ((row.modelMap & bit) == 0)
            continue;
        CFrame* frame = FindFrame(row.frame, true);
        if (frame == nullptr)
            continue;
        const std::uint32_t wanted = row.menuMap & bit;
        if ((frame->fMenuMap & bit) != wanted) {
            frame->fMenuMap = (frame->fMenuMap & ~bit) | wanted;
            fMenuStale = true;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Lists

void CFrameManager::FillFrameList(std::vector<SFrameListEntry>& list, bool listOrder) {
    SortFrames(listOrder ? kSortListOrder : kSortMenuOrder);
    list.clear();
    const std::uint32_t bit = ScannerModelBit();
    for (const auto& frame : fFrames) {
        // 13 to 16 are the scanners' whole-area types, never chosen from the list.
        if (!IsListedFrame(*frame) || (frame->fFrame >= 13 && frame->fFrame <= 16))
            continue;
        list.push_back({frame->fFrame, (frame->fMenuMap & bit) != 0});
    }
}

int CFrameManager::CollectApertures(std::vector<SFrameAperture>& list, std::int32_t frame, std::int32_t target,
                                    int mode) const {
    list.clear();
    if (GetFirstApertureNo(frame) == -1) {
        list.push_back({frame, kWholeFrame});
        return 1;
    }
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
    const int count = GetApertureRange(frame, lowest, highest);
    int start = lowest;
    int end = highest;
    if (count > 1) {
        if (mode == 1) {
            start = 1;
            if (frame == 44)
                start = end = 0;
        } else if (mode == 0) {
            // No physical aperture: nothing to scan, as every number would be skipped.
            start = GetFirstPhysicalApertureNo(frame);
            if (start < 0)
                return 0;
        }
    }
    for (int number = start; number <= end; ++number) {
        const auto aperture = static_cast<std::uint8_t>(number);
        if (mode != 1 && !IsPhysicalAperture(frame, aperture))
            continue;
        if (mode == 2 && ResolveFrameID(frame, aperture) != target)
            continue;
        list.push_back({frame, aperture});
    }
    return static_cast<int>(list.size());
}
