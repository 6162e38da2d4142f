// A TIFF stream from outside as the layered document writer's source: the strip reader and
// two layers written from it.
#include <cstdint>
#include <vector>

#include "core/FileSpec.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/PsdLayerWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || size > (1 << 20))
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    CStreamDirectMemory source(bytes.data(), static_cast<int>(bytes.size()));
    CStreamDirectMemory second(bytes.data(), static_cast<int>(bytes.size()));
    CStreamDirectMemory output(nullptr, 65536);
    CPsdLayerWriter writer(&output, nullptr, {CFileSpec("first"), CFileSpec("second")});
    if (writer.AddLayer(&source, nullptr) == 0)
        writer.AddLayer(&second, nullptr);
    return 0;
}
