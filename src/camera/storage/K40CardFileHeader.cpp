#include "camera/storage/K40CardFileHeader.h"

#include "core/Stream.h"

bool CK40_CardFileHeader::Read(CStream* stream) {
    *this = CK40_CardFileHeader();
    if (stream == nullptr)
        return false;
    const int position = stream->GetPosition();
    if (position < 0 || stream->GetLength() - position < kSize)
        return false;
    std::uint32_t* const values[] = {&fileId,     &backId,     &smallLocation, &largeLocation,
                                     &dataOffset, &dataLength, &exportedSerial};
    for (std::uint32_t* value : values)
        *value = static_cast<std::uint32_t>(ReadLong(stream));
    return true;
}
