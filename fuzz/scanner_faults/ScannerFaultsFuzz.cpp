// Fuzzes the readers of the film scanner's pixel-fault lists: the first byte picks the text
// block of the parameter memory (even) or a CCD calibration report (odd); the rest is the
// block or the report. A list that parses is written again as a block and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanner/ScannerSCSI.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    SPixelFaults faults;
    bool parsed;
    if ((data[0] & 1) == 0) {
        const std::vector<std::uint8_t> block(data + 1, data + size);
        parsed = CScannerSCSI::ParseFaultBlock(block.data(), block.size(), faults);
    } else {
        parsed = CScannerSCSI::ParseFaultReport(std::string(reinterpret_cast<const char*>(data + 1), size - 1), faults);
    }
    if (!parsed)
        return 0;
    const std::vector<std::uint8_t> again = CScannerSCSI::FormatFaultBlock(faults);
    SPixelFaults back;
    if (!CScannerSCSI::ParseFaultBlock(again.data(), again.size(), back))
        std::abort();
    return 0;
}
