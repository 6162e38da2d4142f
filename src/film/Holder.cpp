#include "film/Holder.h"

#include "core/KeyCoder.h"
#include "tables/CoreRecordKeys.h"

int CHolder::Encode(CKeyCoder* coder) {
    CStreamable::Encode(coder);
    coder->WriteLong(kHolderHolderIDKey, fHolderID);
    coder->WriteBool(kHolderAliasKey, fAlias);
    coder->WriteLong(kHolderModelMapKey, static_cast<std::int32_t>(fModelMap));
    coder->WriteLong(kHolderCourtesyMapKey, static_cast<std::int32_t>(fCourtesyMap));
    coder->WriteLong(kHolderFrameKey, fFrame);
    coder->WriteLong(kHolderApertureNoKey, fApertureNo);
    coder->WriteLong(kHolderApertureKey, fAperture);
    coder->WriteDouble(kHolderApertureOffsetKey, fApertureOffset);
    coder->WriteBool(kHolderIsPhysicalApertureKey, fIsPhysicalAperture);
    coder->WriteDouble(kHolderPhysicalOffsetKey, fPhysicalOffset);
    coder->WriteDouble(kHolderPhysicalWidthKey, fPhysicalWidth);
    coder->WriteDouble(kHolderPhysicalHeightKey, fPhysicalHeight);
    return 0;
}

int CHolder::Decode(CKeyCoder* coder) {
    fHolderID = static_cast<std::uint16_t>(coder->ReadLong(kHolderHolderIDKey));
    fAlias = coder->ReadBool(kHolderAliasKey);
    fModelMap = static_cast<std::uint32_t>(coder->ReadLong(kHolderModelMapKey));
    fCourtesyMap = static_cast<std::uint32_t>(coder->ReadLong(kHolderCourtesyMapKey));
    fFrame = static_cast<std::int32_t>(coder->ReadLong(kHolderFrameKey));
    fApertureNo = static_cast<std::uint8_t>(coder->ReadLong(kHolderApertureNoKey));
    fAperture = static_cast<std::int32_t>(coder->ReadLong(kHolderApertureKey));
    fIsPhysicalAperture = coder->ReadBool(kHolderIsPhysicalApertureKey);
    fApertureOffset = static_cast<float>(coder->ReadDouble(kHolderApertureOffsetKey));
    fPhysicalOffset = static_cast<float>(coder->ReadDouble(kHolderPhysicalOffsetKey));
    fPhysicalWidth = static_cast<float>(coder->ReadDouble(kHolderPhysicalWidthKey));
    fPhysicalHeight = static_cast<float>(coder->ReadDouble(kHolderPhysicalHeightKey));
    return 0;
}
