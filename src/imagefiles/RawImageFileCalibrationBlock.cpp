#include "core/Stream.h"
#include "imagefiles/ImageFileDirectory.h"
#include "imagefiles/RawImageFile.h"

std::int16_t CRawImageFile::WriteCalibrationBlock(const std::uint8_t* bytes, std::uint32_t size) {
    if (bytes == nullptr || size == 0 || size > 0x7FFFFFFFu)
        return -1;
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    CStream* stream = m_directory->CreateTag(kTagCalibrationBlock, size, eTiffByte);
    if (stream == nullptr)
        return -1;
    stream->Write(bytes, static_cast<int>(size));
    return 0;
}
