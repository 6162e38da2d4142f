// The file level of a camera back's calibration files on the host: their names, the header
// of the calibration station's files, the station black frame's header and the rules that
// decide whether a file of each kind is used (sizes, serials and kinds checked against the
// frame and the back before anything is read past the header).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace backfiles {

// The files of a back.
enum BackFileKind : int {
    kPixelMap = 0,
    kStationCalibration = 1,
    kStationBlack = 2,
    kCalibration = 3,
    kBlack = 4,
    kState = 5,
    kCustom = 6,
};

// The name of a file kind: type-7 backs name kinds 3, 5 and 6 after their identity text,
// every other back after "KZ%08d" with the back serial; the station files carry the back
// and the sensor serial. Empty for the black file of a type-7 back and unknown kinds.
std::string BackFileName(int kind, bool type7Back, std::uint32_t backSerial, std::uint32_t sensorSerial,
                         const std::string& identity);
// The three-letter type code of a kind ("pix", "ccd", "blk" or "xml"); empty for others.
std::string BackFileTypeCode(int kind);
// The folder of a back below the preferences folder: "Devices", then "C KZ%08ld".
std::string BackFolderName(std::uint32_t backSerial);

// ---- Station files (pixel map and station calibration) ----
inline constexpr std::size_t kStationHeaderSize = 32;
// The 32-byte header of a station file over `length` data bytes: "PIXFILE" or "CCDFILE",
// the version, the fixed stamp, the value and the data length (little-endian), seven zeros
// and the byte sum of the data modulo 65536 (big-endian).
std::array<std::uint8_t, kStationHeaderSize> BuildBackFileHeader(bool isPixelMap, std::uint8_t version,
                                                                 std::uint32_t value, const std::uint8_t* data,
                                                                 std::size_t length);
// A station file of `fileLength` bytes whose first bytes are `header` (at least 32 of them
// given) is used when it holds the header and the data length the header announces.
bool IsUsableStationFile(const std::uint8_t* header, std::size_t headerBytes, std::uint64_t fileLength);
// The data length a station file's header announces.
std::uint32_t StationDataLength(const std::uint8_t* header);
// The checksum of station file data: the byte sum modulo 65536.
std::uint16_t StationDataChecksum(const std::uint8_t* data, std::size_t length);
// Whether the data behind a station file header has the checksum the header holds.
bool StationChecksumMatches(const std::uint8_t* header, const std::uint8_t* data, std::size_t length);
// Whether a station calibration file is one the capture frame takes as its station data:
// its version byte is 6 or above and bit 0 of header byte 24 is set.
bool IsFrameStationCalibration(const std::uint8_t* header, std::size_t headerBytes);

// ---- Station black frame ----
inline constexpr std::size_t kStationBlackHeaderSize = 256;
inline constexpr std::uint32_t kStationBlackKind = 12;
inline constexpr std::uint32_t kStationBlackModeOneKind = 3;
inline constexpr std::size_t kBlackEntrySize = 10;
inline constexpr std::size_t kMaxBlackEntries = 8;
struct SStationBlackHeader {
    std::uint32_t kind = 0;
    std::uint16_t year = 0;
    std::array<std::uint8_t, 5> monthToSecond{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t top = 0;
    std::uint32_t left = 0;
    std::uint32_t bottom = 0;
    std::uint32_t right = 0;
    std::uint32_t backSerial = 0;
    std::uint32_t sensorSerial = 0;
    std::uint16_t blackLevel = 0;
    std::uint16_t shotDelay = 0;
    std::array<std::uint16_t, 2> statistics{};
    std::vector<std::array<std::uint8_t, kBlackEntrySize>> entries;
};
// Writes the 256-byte header.
std::array<std::uint8_t, kStationBlackHeaderSize> BuildStationBlackHeader(const SStationBlackHeader& header);
// Reads the header: false for fewer than 256 bytes, another tag or more than 8 entries.
bool ReadStationBlackHeader(const std::uint8_t* bytes, std::size_t size, SStationBlackHeader& header);
// Whether a station black file of `fileLength` bytes with this header is taken for a frame
// of width x height of the back and sensor serials: the file holds the frame, the header's
// geometry is the frame's with its margins inside it, the serials match and the kind is 3
// in calibration mode 1, else 12.
bool IsUsableStationBlack(const SStationBlackHeader& header, std::uint64_t fileLength, std::uint32_t frameWidth,
                          std::uint32_t frameHeight, std::uint32_t backSerial, std::uint32_t sensorSerial,
                          int calibrationMode);

// ---- Update file of a type-7 back ----
inline constexpr const char* kUpdateFileName = "UpdatedCalFile.ccd";
inline constexpr std::size_t kUpdateHeaderSize = 512;
// Whether an update file of `fileLength` bytes whose first 512 bytes are `header` is meant
// for the back: it holds the calibration data its header announces (at least the header)
// and names the back's serial.
bool IsUsableUpdateFile(const std::uint8_t* header, std::size_t headerBytes, std::uint64_t fileLength,
                        std::uint32_t backSerial);
// The calibration data length the update file's header announces.
std::uint32_t UpdateFileDataLength(const std::uint8_t* header);
// Whether the back already holds the update: its first 512 calibration bytes equal the file's.
bool BackHoldsUpdate(const std::uint8_t* fileHeader, const std::uint8_t* backHeader);

// ---- Type-3 calibration and black files ----
inline constexpr std::uint64_t kType3MinimumFileLength = 20000000;
inline bool PassesType3SizeRule(std::uint64_t fileLength) { return fileLength >= kType3MinimumFileLength; }

} // namespace backfiles
