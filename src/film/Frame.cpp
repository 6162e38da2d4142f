#include "film/Frame.h"

#include "core/KeyCoder.h"
#include "tables/CoreRecordKeys.h"

int CFrame::Encode(CKeyCoder* coder) {
    CStreamable::Encode(coder);
    coder->WriteString(kFrameNameKey, fName);
    coder->WriteLong(kFrameFrameKey, fFrame);
    coder->WriteLong(kFrameModelKey, fModel);
    coder->WriteLong(kFrameModelMapKey, static_cast<std::int32_t>(fModelMap));
    coder->WriteLong(kFrameMenuMapKey, static_cast<std::int32_t>(fMenuMap));
    coder->WriteDouble(kFrameYOffsetKey, fYOffset);
    coder->WriteDouble(kFrameWidth6k0mKey, fWidth6k0m);
    coder->WriteDouble(kFrameWidth6k1mKey, fWidth6k1m);
    coder->WriteDouble(kFrameWidth8k0mKey, fWidth8k0m);
    coder->WriteDouble(kFrameWidth8k1mKey, fWidth8k1m);
    coder->WriteDouble(kFrameHeightKey, fHeight);
    return 0;
}

int CFrame::Decode(CKeyCoder* coder) {
    fName = coder->ReadString(kFrameNameKey);
    fFrame = static_cast<std::int32_t>(coder->ReadLong(kFrameFrameKey));
    fModel = static_cast<std::int32_t>(coder->ReadLong(kFrameModelKey));
    fModelMap = static_cast<std::uint32_t>(coder->ReadLong(kFrameModelMapKey));
    fMenuMap = static_cast<std::uint32_t>(coder->ReadLong(kFrameMenuMapKey));
    fYOffset = static_cast<float>(coder->ReadDouble(kFrameYOffsetKey));
    fWidth6k0m = static_cast<float>(coder->ReadDouble(kFrameWidth6k0mKey));
    fWidth6k1m = static_cast<float>(coder->ReadDouble(kFrameWidth6k1mKey));
    fWidth8k0m = static_cast<float>(coder->ReadDouble(kFrameWidth8k0mKey));
    fWidth8k1m = static_cast<float>(coder->ReadDouble(kFrameWidth8k1mKey));
    fHeight = static_cast<float>(coder->ReadDouble(kFrameHeightKey));
    return 0;
}
