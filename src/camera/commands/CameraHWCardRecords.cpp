// The card records inside the shot headers that the back sends.
#include "camera/commands/CameraHW.h"
#include "imagefiles/K40ImageCaptureData.h"

bool CCameraHW::CardRecordsDecodeCaptureData(const std::uint8_t* bytes, std::uint32_t size,
                                             CK40_ImageCaptureData& record) {
    return record.DecodeImageCaptureData(bytes, size, true);
}

// The shot number is the record's image id (the file id of the card).
bool CCameraHW::CardRecordsDecodeShotNumber(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t& number) {
    CK40_ImageCaptureData record;
    number = 0;
    if (!record.DecodeImageCaptureData(bytes, size, true))
        return false;
    number = record.GetImageID();
    return true;
}
