// Fuzzes the reading of a combined firmware image's scrambled header: byte 0 is the key, the
// rest the image. Every field must come from within the 528 header bytes and the module list
// from within its ten entries.
#include <cstddef>
#include <cstdint>

#include "camera/capture/FirmwareImages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    SSensorUnitHeader header;
    const std::uint32_t length = static_cast<std::uint32_t>(size - 1);
    if (ParseSensorUnitHeader(data + 1, length, data[0], header)) {
        for (std::uint32_t i = 0; i < header.moduleCount; ++i)
            (void)SensorUnitBackModule(header.modules[i].code, 8);
    }
    (void)MakeUploadBlockHeader(data + 1, length, (data[0] & 1) != 0);
    return 0;
}
