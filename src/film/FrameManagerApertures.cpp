// CFrameManager: the aperture selections a frame search walks and the one-time adoption of
// a holder by a further scanner model.
#include <algorithm>

#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameScanner.h"
#include "film/Holder.h"

int CFrameManager::CollectApertures(std::vector<std::pair<std::int32_t, std::uint8_t>>& list, std::int32_t frame,
                                    std::int32_t target, int mode) const {
    list.clear();
    if (GetFirstApertureNo(frame) < 0) {
        list.emplace_back(frame, 255);
        return 1;
    }
    std::uint8_t lowest = 255;
    std::uint8_t highest = 255;
    const int apertures = GetApertureRange(frame, lowest, highest);
    int start = lowest;
    int end = highest;
    if (apertures > 1) {
        if (mode == 1) {
            start = frame == 44 ? 0 : 1;
            if (frame == 44)
                end = 0;
        } else if (mode == 0) {
            start = GetFirstPhysicalApertureNo(frame);
        }
    }
    for (int number = std::max(start, 0); number <= end && number < 255; ++number) {
        const auto aperture = static_cast<std::uint8_t>(number);
        if (mode != 1 && !IsPhysicalAperture(frame, aperture))
            continue;
        if (mode == 2 && ResolveFrameID(frame, aperture) != target)
            continue;
        list.emplace_back(frame, aperture);
    }
    return static_cast<int>(list.size());
}

void CFrameManager::ApplyCourtesy(std::uint16_t code, std::int32_t& frame) {
    if (code >= 2048 && code <= 20479)
        return;
    const CHolder* found = FindHolder(code, 1, false);
    const std::uint32_t bit = fScanner != nullptr ? fScanner->GetModelMask() : 0;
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
