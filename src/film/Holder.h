// CHolder: one aperture entry of a film holder that the scanner recognises by its code.
#pragma once

#include <cstdint>

#include "core/Streamable.h"

class CHolder : public CStreamable {
public:
    CHolder() = default;
    CHolder(const CHolder&) = default;
    CHolder& operator=(const CHolder&) = default;
    ~CHolder() override = default;

    std::int8_t GetVersion() override { return 1; }
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Codes 2048 to 20479 that are not aliases belong to holders the user made.
    bool IsUserHolder() const { return fHolderID >= 2048 && fHolderID <= 20479 && !fAlias; }

    std::uint16_t fHolderID = 0;
    bool fAlias = false;            // another code of the same holder; never answers frame queries
    std::uint8_t fApertureNo = 255; // 0: the whole holder
    bool fIsPhysicalAperture = true;
    std::int32_t fFrame = -1;    // the holder's own frame
    std::int32_t fAperture = -1; // the frame scanned through this aperture
    float fApertureOffset = 0.0f;
    std::uint32_t fModelMap = 0;
    std::uint32_t fCourtesyMap = 0;
    float fPhysicalOffset = 0.0f;
    float fPhysicalWidth = 0.0f;
    float fPhysicalHeight = 0.0f;
};
