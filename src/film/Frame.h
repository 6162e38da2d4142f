// CFrame: one film frame: a named rectangle of film with its position along the
// transport, scan widths per sensor and optics variant, and height, all in centimetres.
#pragma once

#include <cstdint>
#include <string>

#include "core/Streamable.h"

class CFrame : public CStreamable {
public:
    CFrame() = default;
    CFrame(const CFrame&) = default;
    CFrame& operator=(const CFrame&) = default;
    ~CFrame() override = default;

    std::int8_t GetVersion() override { return 1; }
    // "streamableVersion", "Name", "Frame", "Model", "ModelMap", "MenuMap", "YOffset", the
    // four widths and "Height"; reading leaves the version and the unstored fields alone.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    bool IsUserFrame() const { return fFrame >= 100; }

    std::int32_t fFrame = -1;
    std::int32_t fModel = -1; // the type frame (Frame == Model) whose rules it follows
    float fYOffset = 0.0f;
    float fWidth6k0m = 6.333f;
    float fWidth6k1m = 6.333f;
    float fWidth8k0m = 6.344f;
    float fWidth8k1m = 6.344f;
    float fHeight = 6.45f;
    std::uint32_t fModelMap = 0;
    std::uint32_t fMenuMap = 0;
    bool fOwnType = false;        // not stored
    std::int32_t fFrameClass = 0; // not stored
    std::string fName;
    std::int32_t fGroupID = -1;      // not stored
    std::int32_t fGroupAperture = 0; // not stored
    std::string fGroupName;          // not stored
    std::int16_t fSortOrder = 0;     // not stored
};
