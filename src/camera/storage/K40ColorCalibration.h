// Colour calibration records: white balance gains and colour matrices per colour
// temperature, coefficients, optional tables and a frame of samples, kept on a back's card
// under a file id of 0xFFFF8000 or above. In memory and in the back's form (record word
// order, see K40RecordLayout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagefiles/K40Date.h"

class CStream;

struct SColorCalibrationEntry {
    std::uint32_t temperature = 0; // kelvin
    std::array<float, 3> gains{};  // red, green, blue
    std::array<float, 9> matrix{}; // row by row
};

struct CK40ColorCalibrationRecord {
    static constexpr std::uint16_t kPackedFlag = 0x0002; // samples packed in 14 bits

    std::uint32_t totalSize = 0;
    std::uint32_t fileId = 0;
    std::uint16_t version = 0;
    std::uint16_t parameter = 0;
    CK40_Date date;
    std::uint16_t flags = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t backSerial = 0;
    // Header size when samples are present, else 0.
    std::uint32_t dataOffset = 0;
    std::vector<SColorCalibrationEntry> entries;
    // Stored order c3, c1, c4, c2, c6, c5, c8, c7, c10, c9, c12, c11, c13; the first four
    // travel in units of 1e-9, the others in units of 1e-5.
    std::array<float, 13> coefficients{};
    std::uint8_t tableColumns = 0; // a
    std::uint8_t tableRows = 0;    // b
    std::uint8_t tableCount = 0;   // m
    // The caller's buffers and how many 16-bit values each holds; null when absent.
    std::uint16_t* tables = nullptr;
    std::size_t tableCapacity = 0;
    std::array<std::uint16_t, 2> sampleValues{};
    std::uint16_t* samples = nullptr;
    std::size_t sampleCapacity = 0;
    bool hostOrder = false;
};

void InitColorCalibrationRecord(CK40ColorCalibrationRecord& record);
void ResetColorCalibration(CK40ColorCalibrationRecord& record);
void SetColorCalibrationGeometry(CK40ColorCalibrationRecord& record, std::uint16_t parameter, std::uint16_t width,
                                 std::uint16_t height, std::uint32_t backSerial);
void SetColorCalibrationSamples(CK40ColorCalibrationRecord& record, std::uint16_t first, std::uint16_t second,
                                bool packed, std::uint16_t* samples, std::size_t sampleCapacity);
void SetColorCalibrationTables(CK40ColorCalibrationRecord& record, std::uint8_t a, std::uint8_t b, std::uint8_t m,
                               std::uint16_t* tables, std::size_t tableCapacity);
void SetColorCalibrationEntry(CK40ColorCalibrationRecord& record, std::size_t index, std::uint32_t temperature,
                              const std::array<float, 3>& gains, const std::array<float, 9>& matrix);
// Negative values count as 0.
void SetColorCalibrationCoefficients(CK40ColorCalibrationRecord& record, const std::array<float, 13>& c);
// The charge transfer and diffusion results as coefficients c1..c13: vertical CTE, horizontal
// loss, horizontal CTE, vertical loss, red diffusion, 0, green, 0, green, 0, blue, 0, cross talk
// (negative values as 0).
void SetColourRecordCteDiffusion(CK40ColorCalibrationRecord& record, const std::array<double, 13>& values);
// Sets the data offset and total size from the record's contents; answers the total size.
std::uint32_t ColorCalibrationSize(CK40ColorCalibrationRecord& record);
// 16-bit values of the tables and of the sample frame.
std::size_t ColorCalibrationTableValues(const CK40ColorCalibrationRecord& record);
std::size_t ColorCalibrationSampleWords(const CK40ColorCalibrationRecord& record);

// False when the buffer is short or the record's buffers cannot hold its tables or samples
// (fields read so far stay), and for records of a version above 10 or of other dimensions
// than the calibration frames (decoded completely but reported as not valid). With
// `hostSamples`, packed samples are unpacked to 16-bit host values (the record's buffer must
// hold width x height samples) and the packed flag is cleared.
bool DecodeColorCalibrationRecord(CK40ColorCalibrationRecord& record, const std::uint8_t* buffer, std::size_t size,
                                  bool hostSamples = false);
// The back form (size from ColorCalibrationSize, rounded up to whole words: the back sends
// 16-bit words); false when the buffer is too small.
bool EncodeColorCalibrationRecord(CK40ColorCalibrationRecord& record, std::uint8_t* buffer, std::size_t capacity);

// The stream form of calibration files, in the stream's byte order. The reader refuses
// (fields read so far stay) what the stream or the record's buffers cannot hold.
bool ReadColorCalibrationFromStream(CStream* stream, CK40ColorCalibrationRecord& record);
void WriteColorCalibrationToStream(CStream* stream, CK40ColorCalibrationRecord& record);

// Sensor defaults of sensor types 4 and 6; others give the default passed.
int SensorDefaultFirst(int sensorType, int fallback);
int SensorDefaultSecond(int sensorType, int fallback);
int SensorDefaultThird(int sensorType, int fallback);
