// Setup streams: the correction record and image description read back from a keyed
// snapshot with its length prefix, then written again.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    CImageCorrection correction;
    CImageDescription description;
    ReadSetupFromStream(input.get(), &correction, &description);
    fuzz::COutputStream output;
    WriteSetupToStream(output.get(), &correction, &description);
    return 0;
}
