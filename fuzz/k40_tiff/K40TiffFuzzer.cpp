// Describes a shot from an arbitrary TIFF structure (a DNG or TIFF card file) and checks that
// a preview it read lies within the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "imagefiles/K40ImageData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CInputStream stream(data, size);
    CK40_ImageData record;
    if (record.ReadFromTiff(stream.get(), "IMG_0001.DNG") && record.m_preview.size() > size)
        std::abort();
    return 0;
}
