// Opens an arbitrary file as a raw capture and shrinks it within a small pixel budget, the
// first byte choosing the budget: a damaged or short file must be refused, never read past.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "camera/capture/FullImageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("capture.ruvr", data + 1, size - 1);
    const std::uint32_t budget = 1u + data[0] * 16u;
    std::vector<std::uint16_t> destination(std::size_t(budget) * 3);
    CFullImageReader reader(fuzz::ScratchFileSpec("capture.ruvr"), destination.data(), budget);
    if (!reader.IsValid())
        return 0;
    // Whole output lines never exceed the budget the destination was sized for.
    if (std::uint64_t(reader.GetOutputWidth()) * reader.GetOutputHeight() > budget)
        __builtin_trap();
    while (!reader.ReadStep()) {
    }
    return 0;
}
