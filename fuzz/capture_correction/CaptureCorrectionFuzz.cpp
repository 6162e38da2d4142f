// A back's calibration record (from the input) applied to a capture streamed in chunks: the
// record's sections, whatever their state, and the chunk sizes and the frame's capacity (from
// the input) must never lead the corrections outside the frame or the record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawSensorCorrection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 8)
        return 0;
    // Bytes 0..1: extra readout columns; 2..3: chunk size; 4: capacity cut; 5..6: dark
    // reference column; 7: settings.
    const int extraColumns = data[0] | ((data[1] & 0x0F) << 8);
    const std::size_t chunk = std::size_t(1 + (data[2] | (data[3] << 8)));
    const std::size_t cut = data[4];
    const int darkRefColumn = (data[5] | (data[6] << 8)) - 1;
    const std::uint32_t settings = (data[7] & 1) ? (1u << 19) : std::uint32_t(data[7]) << 8;
    fuzz::CInputStream input(data + 8, size - 8);
    input.get()->SetBigEndian(false);
    CalibrationRecord record;
    ReadCalibrationRecord(input.get(), record, 0x7FFFFF, (data[7] & 2) != 0, 0, settings, nullptr);
    if (!GetCalibrationGainSection(record))
        return 0;
    SelectCalibrationCorrections(0, &record, settings);
    const CalibrationHeader& h = record.header;
    const int rowLength = std::max(0, int(h.sensorLeft) - int(h.frameLeft)) + h.width + extraColumns;
    const std::size_t rows = std::size_t(std::max(0, int(h.sensorTop) - int(h.frameTop))) + h.height;
    const std::size_t samples = std::size_t(rowLength) * rows;
    // Frames up to half a million samples reach every correction and keep a run well under a
    // second with the sanitizers, on a loaded machine too.
    if (samples == 0 || samples > (1u << 19))
        return 0;
    std::vector<std::uint16_t> capture(samples + 3 * std::size_t(rowLength));
    for (std::size_t k = 0; k < capture.size(); ++k)
        capture[k] = std::uint16_t(k * 2654435761u >> 16);
    std::vector<std::uint16_t> frame(samples);
    const std::size_t capacity = samples - std::min(samples, cut * std::size_t(rowLength));
    for (std::size_t at = 0; at < capture.size(); at += chunk)
        ApplyRawSensorCorrections(capture.data() + at, rowLength, &record, std::min(chunk, capture.size() - at),
                                  darkRefColumn, at == 0, frame.data(), capacity, settings);
    FreeCalibrationRecord(&record);
    return 0;
}
