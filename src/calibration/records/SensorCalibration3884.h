// The version-5 calibration record of the back with the 3884 x 2592 sensor (read out as rows
// of 4012 samples): its defaults, its stored form ("Leica.ccd": a 512-byte little-endian
// header, blemish lists, row filter records, black top rows and gain/black rows, the part
// from the black top rows on optionally delta-coded), the reader, the header reader and
// writer, the writer, the running row black level and the setters of the calibration.
//
// The black frame comes in one of two layouts. A frame installed by the calibration
// (SetBlackFrame3884, MedianOfThreeDarkFrames) is a full readout frame: row r of the frame is
// readout row r, and the writer derives the stored values from it. A frame read from a file
// holds the stored values: the black top rows, then the image rows, `width` samples each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "camera/storage/DeltaCode.h"

class CStream;

inline constexpr std::uint32_t kSensor3884Compressed = 49; // the character '1'
inline constexpr int kSensor3884HeaderArea = 512;
inline constexpr int kSensor3884HeaderBytes = 168;
inline constexpr int kSensor3884ReadoutWidth = 4012;
inline constexpr int kSensor3884ReadoutRows = 2684;

struct SensorCalibration3884Header {
    char tag[4] = {'G', 'A', 'I', 'N'};
    std::uint32_t totalLength = 0;
    std::uint32_t reserved8[4] = {1, 1, 1, 1};
    std::uint32_t headerSize = 512;
    std::uint32_t compression = 0;
    std::uint16_t version = 5;
    std::uint16_t year = 2004;
    std::uint8_t month = 6, day = 29, hour = 17, minute = 22, second = 41;
    std::uint8_t fixedShift = 14;
    std::uint16_t reserved42 = 0;
    std::uint16_t width = 3884;
    std::uint16_t height = 2592;
    std::uint16_t frameLeft = 4, frameTop = 4, frameRight = 3880, frameBottom = 2588;
    std::uint16_t blackTopRowCount = 0;
    std::uint16_t sensorLeft = 64;
    std::uint16_t sensorTop = 48;
    std::uint16_t blackTopFirstRow = 6;
    std::uint16_t reserved64 = 5632;
    std::uint16_t byteChecksum = 0;
    std::uint16_t gainShift = 13;
    std::uint16_t gainMatrix[9] = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};
    std::uint16_t pointCount = 2;
    std::uint16_t reserved90 = 0;
    std::uint32_t blackOffset = 0;
    std::uint32_t gainBlackOffset = 0;
    std::uint32_t rowFilterOffset = 0;
    std::uint32_t blemishOffset = 0;
    std::uint32_t reserved108 = 20;
    std::int16_t points[10][2] = {{0, 0}, {-1, -1}};
    std::uint32_t reserved152[2] = {0, 0};
    std::uint16_t reserved160[4] = {0, 0, 0, 0};
};

// The crosstalk model the row filter records are computed from: per row parity a
// displacement pair and two spread pairs; the displacement either from a per-row table
// (four values a row: even pair, odd pair) or from base values scaled per row.
struct RowFilterModel3884 {
    double slope = 0;
    double spread = 0;
    double baseDisplacement[2][2] = {};
    double spreadS[2][2] = {};
    double spreadR[2][2] = {};
    std::vector<double> displacementTable;
    int tableRows = 0;
    // The transfer results the diffusion calibration keeps beside the model; the row filters
    // do not read them.
    double horizontalCte = 0;
    double verticalLoss = 0;
    double crossTalk = 0; // negated
};

struct SensorCalibration3884 {
    RowFilterModel3884 filterModel;
    std::vector<std::uint16_t> gainFrame;
    std::vector<std::uint16_t> blackFrame;
    bool blackFrameIsReadout = false; // installed readout frame, not stored values
    bool gainFrameIsReadout = false;  // installed Q15 gains, not stored (halved) values
    std::vector<std::uint32_t> defectBitmap;
    int defectWordsPerRow = 0;
    int defectColumnOffset = 0;
    int defectRowOffset = 0;
    std::vector<std::uint8_t> rowFilters; // height x 10 i16, stored order
    std::vector<std::uint8_t> blemishRows; // stored blemish data
    int gainStride = 0;
    int blackStride = 0;
    int constant13 = 13;
    int constant19 = 19;
    double rowBlackLevel = 0;
    int rowBlackRow = -1;
    double blackTolerance = 1000;
    char lastError[64] = {};
    DeltaBitWriter bitWriter;
    SensorCalibration3884Header header;
};

SensorCalibration3884* CreateSensorCalibration3884();
void DeleteSensorCalibration3884(SensorCalibration3884* record);

// The per-user "Firmware" folder (made when missing) followed by the name; empty when the
// user's data folder is unknown. Every file the 3884 back's code writes goes there.
std::string SensorBackOutputPath(const char* name);
// "Leica.ccd" of the program's "Firmware" folder.
std::string SensorBackCalibrationPath();

// Fills an empty slot from "Leica.ccd"; true at once for a filled slot. On failure the slot
// stays empty.
bool LoadLeicaCalibration(SensorCalibration3884** slot);
// Reads a stored record from the start of the file. On failure the record is partly filled
// and its owner deletes it.
bool ReadSensorCalibration(SensorCalibration3884* record, std::FILE* file);
// The same over bytes in memory (the first `length` bytes are the file).
bool ReadSensorCalibrationBytes(SensorCalibration3884* record, const std::uint8_t* bytes,
                                std::size_t length);

// Reads the header field by field in the stream's byte order; a version other than 5 clears
// the tag and stops after the date.
SensorCalibration3884* ReadSensorCalibrationHeader(CStream* stream, SensorCalibration3884* record);
// Appends the 512-byte header area (little-endian) and returns its length.
int WriteSensorCalibrationHeader(const SensorCalibration3884* record, std::vector<std::uint8_t>& out);
// Lays out the stored form into `out` (replacing its content) and returns `totalLength`.
std::uint32_t WriteSensorCalibration(SensorCalibration3884* record, std::vector<std::uint8_t>& out);

// Running black level of a row of an installed readout black frame (0 without one).
std::uint16_t RowBlackLevel(SensorCalibration3884* record, int row);

void SetBlackFrame3884(SensorCalibration3884* record, const std::uint16_t* frame, int stride, int rows);
void SetGainFrame3884(SensorCalibration3884* record, const std::uint16_t* frame, int stride);
void SetDefectBitmap3884(SensorCalibration3884* record, const std::uint32_t* bitmap, int wordsPerRow,
                         int rows, int columnOffset, int rowOffset);
void AddCalibrationPoint(SensorCalibration3884* record, int x, int y);
void SetChannelGains(SensorCalibration3884* record, double red, double green, double blue);
// Makes `a` the median of the three frames (width x 2684 samples each) and installs it.
void MedianOfThreeDarkFrames(int width, std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
                             SensorCalibration3884* record);
// Fills the row filter records from the record's filter model.
void ComputeRowFilters3884(SensorCalibration3884* record);

// Row pointers of the calibrated pixel (0, 0) of calibrated row `row`, and of the first black
// top row; null when the frame is missing.
const std::uint16_t* BlackImageRow3884(const SensorCalibration3884* record, int row);
const std::uint16_t* GainImageRow3884(const SensorCalibration3884* record, int row);
const std::uint16_t* BlackTopRow3884(const SensorCalibration3884* record, int row);

void DumpSensorCalibration(const SensorCalibration3884* record, std::FILE* file);

// Mean of the medians of three of the samples a .. b (centres a + 1 .. b - 1).
double MedianMean3884(const std::uint16_t* samples, int first, int last);
