#include "camera/storage/CalibrationCaptureData.h"

#include <cstring>

namespace {

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, static_cast<std::uint16_t>(value >> 16));
    Put16(at + 2, static_cast<std::uint16_t>(value));
}

} // namespace

// Header layout (ours; the record's field order): 0 size, 4 marker, 8 version, 10 light box,
// 12 date (year, then month, day, hour, minute, second bytes), 20 reserved 0, 24 width,
// 26 height, 28 red, 32 green, 36 blue, 40 serial number, 44..62 zero, 63 the capture byte.
std::size_t EncodeImageCaptureData(const SCalibrationCaptureData& record, std::uint8_t* destination) {
    const std::size_t samples = std::size_t{record.width} * record.height;
    if (record.image == nullptr || record.size != SCalibrationCaptureData::kHeaderBytes + samples * 2)
        return 0;
    std::uint8_t* h = destination;
    std::memset(h, 0, SCalibrationCaptureData::kHeaderBytes);
    Put32(h + 0, record.size);
    Put32(h + 4, record.marker);
    Put16(h + 8, record.version);
    Put16(h + 10, record.lightBoxId);
    Put16(h + 12, record.date.m_year);
    h[14] = record.date.m_month;
    h[15] = record.date.m_day;
    h[16] = record.date.m_hour;
    h[17] = record.date.m_minute;
    h[18] = record.date.m_second;
    Put32(h + 20, record.reserved);
    Put16(h + 24, record.width);
    Put16(h + 26, record.height);
    Put32(h + 28, record.red);
    Put32(h + 32, record.green);
    Put32(h + 36, record.blue);
    Put32(h + 40, record.serialNumber);
    h[63] = record.captureByte;
    std::uint8_t* out = destination + SCalibrationCaptureData::kHeaderBytes;
    for (std::size_t i = 0; i < samples; ++i) Put16(out + 2 * i, record.image[i]);
    return record.size;
}
