// The binary items a calibration run keeps in its store and the per-back files, read and
// written here without the calibration object: each reader checks the item's size against the
// frame it is meant for before anything is taken, so a short or oversized item counts as
// absent. All values little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct BlemishState;

namespace storeitems {

inline constexpr std::size_t kBlemishTagSize = 16;
inline constexpr std::size_t kBlemishRecordSize = 140;
inline constexpr std::size_t kBackFileHeaderSize = 32;
inline constexpr std::size_t kBlackHeaderSize = 256;
inline constexpr std::size_t kCurvesHeaderSize = 20;
inline constexpr std::size_t kSensitivitySize = 16;
inline constexpr std::size_t kPixelEntrySize = 6;

// The 140-byte blemish status record: the detector's place (bytes 0..3) as zeros, then the
// counters, flags, sensor kind, failure text and counters.
std::array<std::uint8_t, kBlemishRecordSize> EncodeBlemishRecord(const BlemishState& state);
// Takes the stored fields; the live detector is kept.
void DecodeBlemishRecord(const std::uint8_t* bytes, BlemishState& state);

// The "Blemish" item: tag, record and the bad pixel map of `rows` x `words` 32-bit words.
std::vector<std::uint8_t> EncodeBlemishItem(const BlemishState& state, const std::uint32_t* map, int rows, int words);
// False, nothing changed, for another tag or a size other than the map's.
bool ReadBlemishItem(const std::uint8_t* bytes, std::size_t size, int rows, int words, BlemishState& state,
                     std::uint32_t* map);

struct Sensitivity {
    std::uint32_t gainCode = 0;
    std::uint32_t offsetCode = 0;
    double sensitivity = 1.0;
};
// "Sensitivity.bin": exactly 16 bytes of version 1.
bool ReadSensitivityItem(const std::uint8_t* bytes, std::size_t size, Sensitivity& out);
std::array<std::uint8_t, kSensitivitySize> EncodeSensitivityItem(const Sensitivity& value);

// "DarkData": the horizontal profile (`profileWidth` values, 0 for none), the dark frame and
// the two dark bitmaps.
std::size_t DarkDataSize(int rowLength, int rowCount, int bitmapWords, int profileWidth);
struct DarkDataParts {
    const std::uint8_t* profile = nullptr;
    const std::uint8_t* frame = nullptr;
    const std::uint8_t* bitmapA = nullptr;
    const std::uint8_t* bitmapB = nullptr;
};
bool SplitDarkDataItem(const std::uint8_t* bytes, std::size_t size, int rowLength, int rowCount, int bitmapWords,
                       int profileWidth, DarkDataParts& parts);

// "Black.raw": a frame of `samples` 16-bit values, optionally behind a 256-byte header that
// begins with "BLACK"; the frame's first byte, or null when the size fits neither form.
const std::uint8_t* BlackFrameOf(const std::uint8_t* bytes, std::size_t size, std::size_t samples);

// "Curves": 20-byte header whose bytes 8..11 give the data length; the data length, or -1
// when the item does not hold exactly that much.
std::int64_t CurvesDataLength(const std::uint8_t* bytes, std::size_t size);

// "Back_%s.pix": the bad pixels (column, row) inside a frame of rowLength x rowCount; false when
// the size is not header + count entries. A negative count means none. With header byte 7
// below 5 and a frame of 6427200 pixels the stored column is 6 too large.
struct PixelEntry {
    int column = 0;
    int row = 0;
};
bool ReadPixelFile(const std::uint8_t* bytes, std::size_t size, int rowLength, int rowCount,
                   std::vector<PixelEntry>& entries);
// The entries of the bad pixels of a bitmap (rows of `words` 32-bit words, most significant bit
// first), in row order, columns ascending: 16-bit 0, column + columnOffset, row. The back's own
// pixel list stores the column as it is (offset 0); the finished calibration's list moves it
// with its gain file (offset 6).
std::vector<std::uint8_t> EncodePixelEntries(const std::uint32_t* map, int rowLength, int rowCount, int words,
                                             int columnOffset, std::uint32_t* count);

// "Back_%s.ccd": the gain frame's first byte behind the header, or null unless the item is the
// header and exactly `samples` 16-bit values.
const std::uint8_t* GainFrameOf(const std::uint8_t* bytes, std::size_t size, std::size_t samples);
// A frame item without header ("White.raw", "DarkCalib%d.raw"): exactly `samples` values.
bool IsFrameItem(std::size_t size, std::size_t samples);

// The 32-byte header the camera builds for a back's calibration file: kind 1 the pixel list,
// kind 0 the gain frame.
std::array<std::uint8_t, kBackFileHeaderSize> BuildFileHeader(int kind, std::uint8_t version, std::uint32_t count,
                                                              const std::uint8_t* data, std::size_t length);

} // namespace storeitems
