// Reads an arbitrary file as the green-mismatch map "GGMap.txt" and, when it is accepted,
// applies it to a small mosaic and writes it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../common/FuzzSupport.h"
#include "kernels/GreenMismatchCorrector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("GGMap.txt", data, size);
    std::vector<std::uint16_t> samples(40 * 30, 30000);
    GreenMismatchCorrector corrector(samples.data(), 0, 0, 40, 30);
    corrector.SetFolder(fuzz::ScratchFolder());
    if (corrector.ReadGreenMismatchMap() == 0) {
        corrector.ApplyGreenMismatchMap();
        corrector.WriteGreenMismatchMap("GGMapCompare");
    }
    return 0;
}
