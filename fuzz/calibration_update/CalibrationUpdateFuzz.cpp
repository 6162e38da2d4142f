// A stored calibration record from a file or a back, handed to the in-place updates: its
// coded tail expanded into a buffer whose size comes from the input, new defects merged, the
// dark data and the bad-column list updated, the linearity points, gain rows and filter rows
// rewritten and the tail coded again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/StoredRecordUpdates.h"
#include "camera/storage/CalibrationRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 4)
        return 0;
    // The first two bytes give the buffer size in units of 64 bytes.
    const std::size_t capacity = std::size_t(data[0] | (data[1] << 8)) * 64;
    const std::uint8_t* source = data + 2;
    const std::size_t length = size - 2;
    fuzz::CInputStream input(source, length);
    input.get()->SetBigEndian(false);
    CalibrationRecord record;
    if (!ReadCalibrationHeader(input.get(), &record.header))
        return 0;
    std::vector<std::uint8_t> buffer(capacity);
    if (record.header.compression == 1) {
        if (ExpandCalibrationTail(buffer.data(), buffer.size(), &record, source, length) == 0)
            return 0;
    } else if (!buffer.empty()) {
        std::memcpy(buffer.data(), source, std::min(length, capacity));
    }
    const CalibrationHeader& h = record.header;
    // New defects and dark data from the input's first bytes.
    const std::uint16_t columns[8] = {std::uint16_t(data[0] % 64), 7, 0, 0, 0xFFFF, 0, 0, 0};
    const std::uint16_t newPixels[5] = {2, std::uint16_t(data[1] % 64), std::uint16_t(data[0] % 32), 5, 5};
    MergeDefects(&record, buffer.data(), buffer.size(), columns, 2, newPixels, 5, nullptr);
    record.darkRow.assign(std::min<std::size_t>(h.width, 65535), 3);
    record.channelOffsetRows.assign(std::size_t(h.height) * std::min<std::uint16_t>(h.readoutChannels, 2), 1);
    UpdateDarkData(&record, buffer.data(), buffer.size(), data[2] & 7);
    ReplaceBadColumnList(buffer.data(), buffer.size(), &record, columns, 1);
    if (h.linearityPointCount < 65536) {
        record.linearityPoints.assign(std::size_t(h.linearityPointCount) * 2, 1000);
        RewriteLinearityPoints(&record, buffer.data(), buffer.size());
    }
    // The gain frame is readout sized: the calibrated area lies at the header's origin.
    const std::size_t top = std::size_t(std::max(0, int(h.sensorTop) - int(h.frameTop)));
    const std::size_t left = std::size_t(std::max(0, int(h.sensorLeft) - int(h.frameLeft)));
    const std::size_t stride = left + h.width;
    const std::size_t pixels = stride * (top + h.height);
    if (pixels < (1u << 22)) {
        std::vector<std::uint16_t> gains(pixels, 30000);
        StoreGainRows(&record, buffer.data(), buffer.size(), gains.data(), std::int32_t(stride));
        record.filterValuesPerRow = data[2] % 16;
        std::vector<std::int16_t> values(std::size_t(record.filterValuesPerRow) * h.height, 5);
        RewriteFilterData(&record, buffer.data(), buffer.size(), values.data());
    }
    CompressCalibrationTail(buffer.data(), buffer.size(), &record);
    return 0;
}
