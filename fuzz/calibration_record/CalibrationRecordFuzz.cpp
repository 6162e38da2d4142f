// A camera calibration record read from stored bytes (flash, a .ccd file or a memory dump),
// in both unpack modes, then every row reached through the accessors and the defective
// columns searched in its blemish lists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "calibration/records/DefectColumns.h"
#include "camera/storage/CalibrationRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 5)
        return 0;
    // The first four bytes give maxLength and the unpack mode.
    const std::uint32_t maxLength = (data[0] | (data[1] << 8) | (data[2] << 16)) & 0x7FFFFF;
    const bool unpack = (data[3] & 1) != 0;
    const std::uint32_t skip = (data[3] & 2) ? 0xF0u : 0u;
    fuzz::CInputStream input(data + 4, size - 4);
    input.get()->SetBigEndian(false);
    CalibrationRecord record;
    ReadCalibrationRecord(input.get(), record, maxLength, unpack, skip);
    if (GetCalibrationGainSection(record) && record.header.width > 0) {
        std::vector<std::uint16_t> row(record.header.width);
        for (int y = 0; y < record.header.height; ++y) {
            GetBlackRow(record, y, row.data());
            GetGainRow(record, y, row.data());
        }
    }
    std::uint16_t columns[kMaxFoundDefectColumns * 4];
    int count = data[3] >> 4;
    FindDefectColumns(record, columns, &count, nullptr, 0);
    SelectCalibrationCorrections(0, &record);
    FreeCalibrationRecord(&record);
    return 0;
}
