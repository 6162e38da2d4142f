// The stitch parameter record of a raw file's capture record, read, validated as a stored
// record is before it is used, and written back.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "imagefiles/StitchParams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 1)
        return 0;
    // The first byte picks the capture record version and the byte order.
    const int version = 12 + (data[0] & 7);
    fuzz::CInputStream input(data + 1, size - 1);
    input.get()->SetBigEndian((data[0] & 8) == 0);
    StitchParams record;
    ReadStitchParams(record, input.get(), version);
    ValidateStitchParams(record);
    fuzz::COutputStream output;
    WriteStitchParams(output.get(), record);
    return 0;
}
