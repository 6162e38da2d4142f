// The small accessors of a calibration record: frame origins, the setters a calibration
// procedure installs its buffers with, the outlier lists, the lens diffusion levels and the
// checksum of the stored form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "camera/storage/CalibrationRecord.h"

namespace {

// Offset of calibrated (0, 0) in a readout-sized frame, or false when it would lie left of or
// above the readout.
bool ReadoutOrigin(const CalibrationHeader& h, std::int32_t stride, std::size_t* offset) {
    if (h.sensorLeft < h.frameLeft || h.sensorTop < h.frameTop || stride <= 0)
        return false;
    *offset = static_cast<std::size_t>(h.sensorTop - h.frameTop) * static_cast<std::size_t>(stride) +
              static_cast<std::size_t>(h.sensorLeft - h.frameLeft);
    return true;
}

std::int16_t FixedLevel(double scale, double value) {
    const double v = std::trunc(scale * value);
    return static_cast<std::int16_t>(std::clamp(v, double{std::numeric_limits<std::int16_t>::min()},
                                                double{std::numeric_limits<std::int16_t>::max()}));
}

}  // namespace

std::uint16_t* GetGainOrigin(CalibrationRecord* record) {
    std::size_t offset = 0;
    if (record->gainFrame)
        return ReadoutOrigin(record->header, record->gainRowStride, &offset) ? record->gainFrame + offset : nullptr;
    const std::size_t pixels = std::size_t{record->header.width} * record->header.height;
    return pixels > 0 && record->gainRows.size() >= pixels ? record->gainRows.data() : nullptr;
}

std::int16_t* GetBlackOrigin(CalibrationRecord* record) {
    std::size_t offset = 0;
    if (record->blackFrame)
        return ReadoutOrigin(record->header, record->blackRowStride, &offset) ? record->blackFrame + offset : nullptr;
    const std::size_t pixels = std::size_t{record->header.width} * record->header.height;
    if (pixels == 0 || record->blackRows.size() < pixels)
        return nullptr;
    return record->blackRows.data() + (record->blackRows.size() - pixels);
}

std::int16_t* GetBlackTopOrigin(CalibrationRecord* record) {
    const CalibrationHeader& h = record->header;
    if (record->blackFrame) {
        if (h.sensorLeft < h.frameLeft || record->blackRowStride <= 0)
            return nullptr;
        return record->blackFrame + std::size_t{h.blackTopFirstRow} * static_cast<std::size_t>(record->blackRowStride) +
               static_cast<std::size_t>(h.sensorLeft - h.frameLeft);
    }
    const std::size_t pixels = std::size_t{h.width} * h.height;
    const std::size_t top = std::size_t{h.blackTopRowCount} * h.width;
    return top > 0 && record->blackRows.size() == top + pixels ? record->blackRows.data() : nullptr;
}

void SetGainFrame(CalibrationRecord* record, std::uint16_t* rows, std::int32_t stride) {
    record->gainFrame = rows;
    record->gainRowStride = stride;
}

void SetBlackFrame(CalibrationRecord* record, std::int16_t* rows, std::int32_t stride) {
    record->blackFrame = rows;
    record->blackRowStride = stride;
}

void SetBlackFrame(CalibrationRecord* record, const std::uint16_t* frame, std::int32_t width, std::int32_t height,
                   std::uint32_t testExposure) {
    record->scriptBlackFrame.clear();
    record->scriptBlackWidth = record->scriptBlackHeight = 0;
    record->scriptBlackExposure = 0;
    if (!frame || testExposure == 0 || width <= 0 || height <= 0)
        return;
    record->scriptBlackFrame.assign(frame, frame + std::size_t(width) * std::size_t(height));
    record->scriptBlackWidth = width;
    record->scriptBlackHeight = height;
    record->scriptBlackExposure = testExposure;
}

bool SubtractScriptBlackFrame(const CalibrationRecord& record, std::uint16_t* picture, std::int32_t width,
                              std::int32_t height, std::uint32_t exposure) {
    const std::vector<std::uint16_t>& black = record.scriptBlackFrame;
    if (!picture || black.empty() || width != record.scriptBlackWidth || height != record.scriptBlackHeight ||
        record.scriptBlackExposure == 0)
        return false;
    // The pattern lies around the frame's level; defect codes of the black frame tell nothing.
    std::uint64_t sum = 0, count = 0;
    for (const std::uint16_t v : black)
        if (v != 65535)
            sum += v, ++count;
    if (count == 0)
        return false;
    const double level = double(sum) / double(count);
    const double scale = exposure > 0 ? double(exposure) / record.scriptBlackExposure : 1.0;
    for (std::size_t k = 0; k < black.size(); ++k) {
        if (picture[k] == 65535 || black[k] == 65535)
            continue;
        const long value = std::lround(picture[k] - (black[k] - level) * scale);
        picture[k] = static_cast<std::uint16_t>(std::clamp(value, 0L, 65534L));
    }
    return true;
}

void SetLookupTables(CalibrationRecord* record, const std::uint16_t* lut0, const std::uint16_t* lut1) {
    const std::uint16_t* tables[2] = {lut0, lut1};
    for (std::size_t c = 0; c < 2; ++c) {
        if (tables[c])
            record->luts[c].assign(tables[c], tables[c] + 65536);
        else
            record->luts[c].clear();
    }
}

void SetLinearityPoints(CalibrationRecord* record, const std::uint16_t* points, std::uint32_t count, bool changed) {
    record->linearityPoints.assign(points, points + std::size_t{count} * 2);
    record->header.linearityPointCount = count;
    record->linearityChanged = changed;
}

void SetBadColumns(CalibrationRecord* record, const std::uint16_t* entries, std::uint16_t count) {
    record->badColumns.assign(entries, entries + std::size_t{count} * 4);
    record->badColumnCount = count;
}

void SetExtraMaps(CalibrationRecord* record, std::uint32_t* defectMapCopy, std::uint32_t* outOfRangeMap) {
    record->defectMapCopy = defectMapCopy;
    record->outOfRangeMap = outOfRangeMap;
}

void SetPreamble(CalibrationRecord* record, std::int32_t rows, std::int32_t columns) {
    record->preambleRows = rows;
    record->preambleColumns = columns;
}

void FreeRowOutliers(CalibrationRecord* record) {
    record->rowOutliers.clear();
    record->rowOutliers.shrink_to_fit();
    record->rowOutlierCursor = 0;
}

std::uint32_t ReadU32At(const void* address) {
    std::uint32_t value = 0;
    std::memcpy(&value, address, sizeof value);
    return value;
}

std::uint16_t ReadU16At(const void* address) {
    std::uint16_t value = 0;
    std::memcpy(&value, address, sizeof value);
    return value;
}

void SetLensDiffusionLevelsFromLens(const double* coefficients, CalibrationRecord* record) {
    record->diffusionLevels = {};
    if (record->header.ccdType != 8 || !coefficients)
        return;
    // A damaged shift must not overflow the levels: they are limited to 16 bits.
    const double scale = std::ldexp(1.0, std::min<int>(record->header.fixedShift, 30));
    for (std::size_t i = 0; i < 3; ++i) {
        record->diffusionLevels[i] = FixedLevel(scale, coefficients[i]);
        record->diffusionLevels[i + 3] = FixedLevel(scale, coefficients[i] * 0.5);
    }
}

std::uint32_t CalibrationChecksum(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 2) {
        if (i >= 68 && i < 76)
            continue;
        sum += bytes[i] | (i + 1 < length ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0u);
    }
    return sum;
}
