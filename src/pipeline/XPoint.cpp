#include "pipeline/XPoint.h"

#include "core/KeyCoder.h"
#include "tables/K40RecordKeys.h"

int CXPoint::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    coder->WriteLong(kXPointXKey, m_x);
    coder->WriteLong(kXPointYKey, m_y);
    return 0;
}

int CXPoint::Decode(CKeyCoder* coder) {
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
    m_x = static_cast<std::int32_t>(coder->ReadLong(kXPointXKey));
    m_y = static_cast<std::int32_t>(coder->ReadLong(kXPointYKey));
    return 0;
}
