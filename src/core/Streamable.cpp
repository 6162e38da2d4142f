#include "core/Streamable.h"

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "tables/CoreRecordKeys.h"

bool CStreamable::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(::ReadByte(stream));
    return true;
}

void CStreamable::WriteToStream(CStream* stream) {
    ::WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
}

std::int8_t CStreamable::GetVersion() {
    return 1;
}

int CStreamable::GetClassTag() {
    return eClassTagBase;
}

int CStreamable::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    return 0;
}

int CStreamable::Decode(CKeyCoder* coder) {
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
    return 0;
}
