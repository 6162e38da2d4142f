// "CalibrationLog.txt" as the station reads it back: the lines of one back, its history, its
// last entry and the state walk of the status report, all over the bytes in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationLog.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 1) return 0;
    // The first byte picks the back serial asked for.
    const std::uint32_t serial = data[0] % 4 == 0 ? 0 : 1234u + data[0] % 4;
    std::vector<char> bytes(data + 1, data + size);
    if (bytes.empty()) bytes.push_back('\n');
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr) return 0;
    std::uint64_t offset = 0;
    std::string line;
    std::uint32_t ccd = 0;
    int action = 0;
    std::int32_t checksum = 0;
    for (int i = 0; i < 64 && ReadCalibrationLogLineFrom(file, offset, serial, &line, &ccd, &action, &checksum); ++i) {
        std::string copy = line;
        static const int kFields[3] = {1, 2, 5};
        RemoveLogFields(copy, kFields, 3);
    }
    std::string text;
    CollectCalibrationHistory(file, serial, text);
    FindLastCalibrationEntry(file, serial, text);
    const CalibrationLogState state = WalkCalibrationLog(file, serial, nullptr, nullptr);
    CalibrationStatusText(state, 8, true, checksum);
    std::fclose(file);
    return 0;
}
