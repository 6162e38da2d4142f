// The built-in film frames and holders, the per-model geometry rows and the model groups
// from which the frame manager builds its lists and answers its geometry lookups.
#pragma once

#include <array>
#include <cstdint>

struct SFrameRow {
    std::int32_t frame;
    std::int32_t model; // the type frame whose transport rules the frame follows
    std::int32_t groupID;
    bool ownType;
    float yOffset;
    float width6k0m;
    float width6k1m;
    float width8k0m;
    float width8k1m;
    float height;
    std::uint32_t modelMap;
    std::uint32_t menuMap; // default frame menu map
    std::int32_t frameClass;
    std::int16_t sortOrder;
    int nameNumber; // message number in the catalogue section "FrameNames"
};

struct SHolderRow {
    std::uint16_t holderID;
    bool alias;
    std::uint8_t apertureNo;
    bool isPhysicalAperture;
    std::int32_t frame;
    std::int32_t aperture;
    float apertureOffset;
    float physicalOffset;
    float physicalWidth;
    float physicalHeight;
    std::uint32_t modelMap;
    std::uint32_t courtesyMap;
};

// One row per group of scanner models: maximum lengths (cm) and scan widths (cm) of the
// eight frame classes.
struct SGeometryRow {
    std::uint32_t modelMask;
    float maxLength[8];
    float scanWidth[8];
};

// The frame types a user frame may be based on, per group of models.
struct SModelGroupRow {
    std::uint32_t modelMask;
    std::array<std::int32_t, 12> types;
    int typeCount;
};

extern const std::array<SFrameRow, 65> kBuiltInFrames;
extern const std::array<SHolderRow, 95> kBuiltInHolders;
extern const std::array<SGeometryRow, 6> kFrameGeometry;
extern const std::array<SModelGroupRow, 10> kFrameModelGroups;
