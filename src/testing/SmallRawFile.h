// A 4 x 2 raw file of zero samples, opened for writing with the project's raw file writer: tests
// add the source information they need and save it.
#pragma once

#include <cstdint>

#include "core/Stream.h"
#include "imagefiles/RawImageFile.h"

namespace testing_support {

// Sets the size, opens `file` for writing and writes its image data; true when all of it worked.
inline bool BeginSmallRawFile(CRawImageFile& file) {
    file.SetWidth(4);
    file.SetHeight(2);
    if (file.Open(false) != 0)
        return false;
    CStream* image = file.CreateImageData(4 * 2 * 6);
    const std::int16_t samples[24] = {};
    return image != nullptr && WriteShortArray(image, samples, 24) == 24;
}

}  // namespace testing_support
