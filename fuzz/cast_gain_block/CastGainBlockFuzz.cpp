// A "CASTGAIN" block from another machine or a file: read in the byte order the first input
// byte picks, written back, and its factors taken for the rows of a frame whose size comes
// from the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calibration/driver/CastGainMeasure.h"
#include "camera/storage/CalibrationRecord.h"
#include "calibration/records/CastGainFold.h"
#include "camera/storage/RawSensorCorrection.h"
#include "core/StreamDirectMemory.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 5)
        return 0;
    CalibrationRecord record;
    record.header.width = std::uint16_t(data[1] | (data[2] << 8));
    record.header.height = std::uint16_t(data[3] << 4);
    record.header.fixedShift = 14;
    fuzz::CInputStream input(data + 4, size - 4);
    input.get()->SetBigEndian((data[0] & 1) != 0);
    if (!ReadCastGainBlock(&record, input.get()))
        return 0;
    CStreamDirectMemory out(nullptr, 4096);
    WriteCastGainBlock(&out, record);
    std::vector<std::uint32_t> factors(std::size_t(2 * CastFactorEntries(record)));
    for (int row = 0; row < record.header.height; row += 97)
        GetCastGainFactors(record, factors.data(), row, (data[0] >> 1) / 16.0);
    // The grid header just read decides the measuring grid over a shot: a claimed grid far
    // beyond the image is refused before anything is sized from it.
    std::vector<std::uint16_t> flat(std::size_t(64) * 64, 1000);
    MeasureCastGain(&record, flat.data(), 64, 64);
    return 0;
}
