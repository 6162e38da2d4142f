#include "calibration/driver/CalibrationStoreItems.h"

#include <algorithm>
#include <cstring>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/BackCalibrationFiles.h"

namespace storeitems {
namespace {

std::uint32_t SiLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t SiLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void SiPut32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void SiPut16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr char kBlemishTag[] = "Blemish";
constexpr std::size_t kMirroredPixelFrame = 6427200;

std::size_t MapBytes(int rows, int words) {
    return rows > 0 && words > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(words) * 4 : 0;
}

} // namespace

std::array<std::uint8_t, kBlemishRecordSize> EncodeBlemishRecord(const BlemishState& s) {
    std::array<std::uint8_t, kBlemishRecordSize> out{};
    // Bytes 0..3 were the detector's place: a live object is never stored.
    SiPut32(&out[4], static_cast<std::uint32_t>(s.badRows));
    SiPut32(&out[8], static_cast<std::uint32_t>(s.badSpots));
    out[12] = s.tooClose;
    out[13] = s.verdict;
    out[14] = s.columnChanged;
    SiPut32(&out[16], static_cast<std::uint32_t>(s.sensorKind));
    std::memcpy(&out[20], s.failureText.data(), s.failureText.size());
    for (std::size_t i = 0; i < s.counters.size(); ++i)
        SiPut32(&out[84 + 4 * i], static_cast<std::uint32_t>(s.counters[i]));
    return out;
}

void DecodeBlemishRecord(const std::uint8_t* p, BlemishState& s) {
    s.badRows = static_cast<std::int32_t>(SiLe32(p + 4));
    s.badSpots = static_cast<std::int32_t>(SiLe32(p + 8));
    s.tooClose = p[12];
    s.verdict = p[13];
    s.columnChanged = p[14];
    s.sensorKind = static_cast<std::int32_t>(SiLe32(p + 16));
    std::memcpy(s.failureText.data(), p + 20, s.failureText.size());
    s.failureText.back() = '\0';
    for (std::size_t i = 0; i < s.counters.size(); ++i)
        s.counters[i] = static_cast<std::int32_t>(SiLe32(p + 84 + 4 * i));
}

std::vector<std::uint8_t> EncodeBlemishItem(const BlemishState& state, const std::uint32_t* map, int rows, int words) {
    const std::size_t mapBytes = map ? MapBytes(rows, words) : 0;
    std::vector<std::uint8_t> out(kBlemishTagSize + kBlemishRecordSize + mapBytes, 0);
    std::memcpy(out.data(), kBlemishTag, sizeof kBlemishTag);
    const auto record = EncodeBlemishRecord(state);
    std::copy(record.begin(), record.end(), out.begin() + kBlemishTagSize);
    for (std::size_t i = 0; i < mapBytes / 4; ++i)
        SiPut32(&out[kBlemishTagSize + kBlemishRecordSize + 4 * i], map[i]);
    return out;
}

bool ReadBlemishItem(const std::uint8_t* bytes, std::size_t size, int rows, int words, BlemishState& state,
                     std::uint32_t* map) {
    const std::size_t mapBytes = MapBytes(rows, words);
    if (!bytes || !map || mapBytes == 0 || size != kBlemishTagSize + kBlemishRecordSize + mapBytes ||
        std::memcmp(bytes, kBlemishTag, sizeof kBlemishTag) != 0)
        return false;
    DecodeBlemishRecord(bytes + kBlemishTagSize, state);
    const std::uint8_t* m = bytes + kBlemishTagSize + kBlemishRecordSize;
    for (std::size_t i = 0; i < mapBytes / 4; ++i)
        map[i] = SiLe32(m + 4 * i);
    return true;
}

bool ReadSensitivityItem(const std::uint8_t* bytes, std::size_t size, Sensitivity& out) {
    if (!bytes || size != kSensitivitySize || static_cast<std::int32_t>(SiLe32(bytes)) != 1)
        return false;
    out.gainCode = SiLe32(bytes + 4);
    out.offsetCode = SiLe32(bytes + 8);
    out.sensitivity = SiLe32(bytes + 12) / 1000000.0;
    return true;
}

std::array<std::uint8_t, kSensitivitySize> EncodeSensitivityItem(const Sensitivity& value) {
    std::array<std::uint8_t, kSensitivitySize> out{};
    SiPut32(&out[0], 1);
    SiPut32(&out[4], value.gainCode);
    SiPut32(&out[8], value.offsetCode);
    SiPut32(&out[12], static_cast<std::uint32_t>(value.sensitivity * 1000000.0 + 0.5));
    return out;
}

std::size_t DarkDataSize(int rowLength, int rowCount, int bitmapWords, int profileWidth) {
    if (rowLength <= 0 || rowCount <= 0 || bitmapWords < 0 || profileWidth < 0)
        return 0;
    return (static_cast<std::size_t>(rowLength) + 4 * static_cast<std::size_t>(bitmapWords)) * rowCount * 2 +
           2 * static_cast<std::size_t>(profileWidth);
}

bool SplitDarkDataItem(const std::uint8_t* bytes, std::size_t size, int rowLength, int rowCount, int bitmapWords,
                       int profileWidth, DarkDataParts& parts) {
    const std::size_t expected = DarkDataSize(rowLength, rowCount, bitmapWords, profileWidth);
    if (!bytes || expected == 0 || size != expected)
        return false;
    parts.profile = profileWidth > 0 ? bytes : nullptr;
    parts.frame = bytes + 2 * static_cast<std::size_t>(profileWidth);
    parts.bitmapA = parts.frame + static_cast<std::size_t>(rowLength) * rowCount * 2;
    parts.bitmapB = parts.bitmapA + MapBytes(rowCount, bitmapWords);
    return true;
}

const std::uint8_t* BlackFrameOf(const std::uint8_t* bytes, std::size_t size, std::size_t samples) {
    if (!bytes || samples == 0)
        return nullptr;
    if (size == kBlackHeaderSize + 2 * samples && std::memcmp(bytes, "BLACK", 5) == 0)
        return bytes + kBlackHeaderSize;
    return size == 2 * samples ? bytes : nullptr;
}

std::int64_t CurvesDataLength(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size < kCurvesHeaderSize)
        return -1;
    const std::uint32_t length = SiLe32(bytes + 8);
    return size - kCurvesHeaderSize == length ? std::int64_t{length} : -1;
}

bool ReadPixelFile(const std::uint8_t* bytes, std::size_t size, int rowLength, int rowCount,
                   std::vector<PixelEntry>& entries) {
    entries.clear();
    if (!bytes || size < kBackFileHeaderSize)
        return false;
    const std::int32_t stored = static_cast<std::int32_t>(SiLe32(bytes + 15));
    const std::size_t count = stored > 0 ? static_cast<std::size_t>(stored) : 0;
    if ((size - kBackFileHeaderSize) / kPixelEntrySize < count ||
        size != kBackFileHeaderSize + count * kPixelEntrySize)
        return false;
    const bool shifted = bytes[7] < 5 && std::size_t(std::max(rowLength, 0)) * std::size_t(std::max(rowCount, 0)) ==
                                             kMirroredPixelFrame;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes + kBackFileHeaderSize + i * kPixelEntrySize;
        PixelEntry entry{SiLe16(e + 2), SiLe16(e + 4)};
        if (shifted)
            entry.column -= 6;
        if (entry.column >= 0 && entry.column < rowLength && entry.row < rowCount)
            entries.push_back(entry);
    }
    return true;
}

std::vector<std::uint8_t> EncodePixelEntries(const std::uint32_t* map, int rowLength, int rowCount, int words,
                                             int columnOffset, std::uint32_t* count) {
    std::vector<std::uint8_t> out;
    std::uint32_t n = 0;
    for (int y = 0; map && y < rowCount; ++y)
        for (int x = 0; x < rowLength && x < 32 * words; ++x)
            if (map[static_cast<std::size_t>(y) * words + x / 32] & (0x80000000u >> (x & 31))) {
                std::uint8_t e[kPixelEntrySize] = {};
                SiPut16(e + 2, static_cast<std::uint16_t>(x + columnOffset));
                SiPut16(e + 4, static_cast<std::uint16_t>(y));
                out.insert(out.end(), e, e + kPixelEntrySize);
                ++n;
            }
    if (count)
        *count = n;
    return out;
}

const std::uint8_t* GainFrameOf(const std::uint8_t* bytes, std::size_t size, std::size_t samples) {
    if (!bytes || samples == 0 || size != kBackFileHeaderSize + 2 * samples)
        return nullptr;
    return bytes + kBackFileHeaderSize;
}

bool IsFrameItem(std::size_t size, std::size_t samples) { return samples > 0 && size == 2 * samples; }

std::array<std::uint8_t, kBackFileHeaderSize> BuildFileHeader(int kind, std::uint8_t version, std::uint32_t count,
                                                              const std::uint8_t* data, std::size_t length) {
    return backfiles::BuildBackFileHeader(kind == 1, version, count, data, length);
}

} // namespace storeitems
