// Reads an arbitrary byte block as each of a back's calibration files from the host folder:
// a station file (pixel map or station calibration), a station black frame and a type-7
// update file. The readers must stay within the bytes given, and what they accept must fit
// the file: a station file holds its data, a station black its frame, an update file the
// calibration data its header announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "calibration/records/BackCalibrationFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace backfiles;
    if (IsUsableStationFile(data, size, size) &&
        (size < kStationHeaderSize ||
         size - kStationHeaderSize < (std::uint64_t{data[19]} | (std::uint64_t{data[20]} << 8) |
                                      (std::uint64_t{data[21]} << 16) | (std::uint64_t{data[22]} << 24))))
        std::abort();
    SStationBlackHeader black;
    if (ReadStationBlackHeader(data, size, black)) {
        if (black.entries.size() > kMaxBlackEntries)
            std::abort();
        if (IsUsableStationBlack(black, size, black.width, black.height, black.backSerial, black.sensorSerial, 0) &&
            std::uint64_t{black.width} * black.height * 2 + kStationBlackHeaderSize > size)
            std::abort();
    }
    if (size >= kUpdateHeaderSize && IsUsableUpdateFile(data, size, size, 1234567) &&
        UpdateFileDataLength(data) > size)
        std::abort();
    return 0;
}
