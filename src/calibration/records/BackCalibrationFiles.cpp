// The names, headers and usage rules of a back's calibration files.
#include "calibration/records/BackCalibrationFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace backfiles {

namespace {

constexpr std::array<std::uint8_t, 7> kStationStamp{0, 100, 8, 30, 17, 6, 59};
constexpr char kBlackTag[6] = {'B', 'L', 'A', 'C', 'K', '\0'};

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::string Formatted(const char* format, std::uint32_t a, std::uint32_t b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
    return text;
}

} // namespace

std::string BackFileName(int kind, bool type7Back, std::uint32_t backSerial, std::uint32_t sensorSerial,
                         const std::string& identity) {
    switch (kind) {
    case kPixelMap: return Formatted("Back_%u_%u.pix", backSerial, sensorSerial);
    case kStationCalibration: return Formatted("Back_%u_%u.ccd", backSerial, sensorSerial);
    case kStationBlack: return Formatted("Back_%u_%u.blk", backSerial, sensorSerial);
    case kCalibration: return type7Back ? identity + ".ccd" : Formatted("KZ%08lu.ccd", backSerial);
    case kBlack: return type7Back ? std::string() : Formatted("KZ%08lu.cvb", backSerial);
    case kState: return type7Back ? identity + ".xml" : Formatted("KZ%08lu.xml", backSerial);
    case kCustom: return type7Back ? identity + "Custom.ccd" : Formatted("KZCustom%08lu.ccd", backSerial);
    default: return {};
    }
}

std::string BackFileTypeCode(int kind) {
    switch (kind) {
    case kPixelMap: return "pix";
    case kStationCalibration:
    case kCalibration:
    case kCustom: return "ccd";
    case kStationBlack:
    case kBlack: return "blk";
    case kState: return "xml";
    default: return {};
    }
}

std::string BackFolderName(std::uint32_t backSerial) { return Formatted("C KZ%08lu", backSerial); }

std::array<std::uint8_t, kStationHeaderSize> BuildBackFileHeader(bool isPixelMap, std::uint8_t version,
                                                                 std::uint32_t value, const std::uint8_t* data,
                                                                 std::size_t length) {
    std::array<std::uint8_t, kStationHeaderSize> header{};
    std::memcpy(header.data(), isPixelMap ? "PIXFILE" : "CCDFILE", 7);
    header[7] = version;
    std::memcpy(header.data() + 8, kStationStamp.data(), kStationStamp.size());
    PutLe32(header.data() + 15, value);
    PutLe32(header.data() + 19, static_cast<std::uint32_t>(length));
    const std::uint16_t sum = StationDataChecksum(data, length);
    header[30] = static_cast<std::uint8_t>(sum >> 8);
    header[31] = static_cast<std::uint8_t>(sum);
    return header;
}

bool IsUsableStationFile(const std::uint8_t* header, std::size_t headerBytes, std::uint64_t fileLength) {
    if (header == nullptr || headerBytes < kStationHeaderSize || fileLength < kStationHeaderSize)
        return false;
    return fileLength - kStationHeaderSize >= Le32(header + 19);
}

std::array<std::uint8_t, kStationBlackHeaderSize> BuildStationBlackHeader(const SStationBlackHeader& h) {
    std::array<std::uint8_t, kStationBlackHeaderSize> out{};
    std::memcpy(out.data(), kBlackTag, sizeof kBlackTag);
    PutLe32(&out[8], h.kind);
    PutLe16(&out[12], h.year);
    std::memcpy(&out[14], h.monthToSecond.data(), h.monthToSecond.size());
    const std::uint32_t fields[] = {h.width, h.height, h.top, h.left, h.bottom, h.right, h.backSerial, h.sensorSerial};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        PutLe32(&out[20 + 4 * i], fields[i]);
    PutLe16(&out[52], 1);
    PutLe16(&out[56], h.blackLevel);
    PutLe16(&out[58], 1);
    PutLe16(&out[60], h.shotDelay);
    PutLe16(&out[62], h.statistics[0]);
    PutLe16(&out[64], h.statistics[1]);
    const std::size_t n = std::min(h.entries.size(), kMaxBlackEntries);
    PutLe16(&out[92], static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(&out[94 + kBlackEntrySize * i], h.entries[i].data(), kBlackEntrySize);
    return out;
}

bool ReadStationBlackHeader(const std::uint8_t* bytes, std::size_t size, SStationBlackHeader& h) {
    if (bytes == nullptr || size < kStationBlackHeaderSize || std::memcmp(bytes, kBlackTag, sizeof kBlackTag) != 0)
        return false;
    const std::uint16_t n = Le16(bytes + 92);
    if (n > kMaxBlackEntries)
        return false;
    h = {};
    h.kind = Le32(bytes + 8);
    h.year = Le16(bytes + 12);
    std::memcpy(h.monthToSecond.data(), bytes + 14, h.monthToSecond.size());
    std::uint32_t* fields[] = {&h.width, &h.height, &h.top, &h.left, &h.bottom, &h.right, &h.backSerial, &h.sensorSerial};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = Le32(bytes + 20 + 4 * i);
    h.blackLevel = Le16(bytes + 56);
    h.shotDelay = Le16(bytes + 60);
    h.statistics = {Le16(bytes + 62), Le16(bytes + 64)};
    h.entries.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(h.entries[i].data(), bytes + 94 + kBlackEntrySize * i, kBlackEntrySize);
    return true;
}

bool IsUsableStationBlack(const SStationBlackHeader& h, std::uint64_t fileLength, std::uint32_t frameWidth,
                          std::uint32_t frameHeight, std::uint32_t backSerial, std::uint32_t sensorSerial,
                          int calibrationMode) {
    const std::uint64_t frameBytes = std::uint64_t{frameWidth} * frameHeight * 2;
    if (frameBytes == 0 || fileLength < frameBytes + kStationBlackHeaderSize)
        return false;
    if (h.width != frameWidth || h.height != frameHeight || std::uint64_t{h.left} + h.right >= frameWidth ||
        std::uint64_t{h.top} + h.bottom >= frameHeight)
        return false;
    if (h.backSerial != backSerial || h.sensorSerial != sensorSerial)
        return false;
    return h.kind == (calibrationMode == 1 ? kStationBlackModeOneKind : kStationBlackKind);
}

std::uint32_t UpdateFileDataLength(const std::uint8_t* header) { return Le32(header + 4); }

bool IsUsableUpdateFile(const std::uint8_t* header, std::size_t headerBytes, std::uint64_t fileLength,
                        std::uint32_t backSerial) {
    if (header == nullptr || headerBytes < kUpdateHeaderSize || fileLength < kUpdateHeaderSize)
        return false;
    const std::uint32_t length = UpdateFileDataLength(header);
    return length >= kUpdateHeaderSize && fileLength >= length && Le32(header + 12) == backSerial;
}

bool BackHoldsUpdate(const std::uint8_t* fileHeader, const std::uint8_t* backHeader) {
    return std::memcmp(fileHeader, backHeader, kUpdateHeaderSize) == 0;
}

std::uint32_t StationDataLength(const std::uint8_t* header) { return Le32(header + 19); }

std::uint16_t StationDataChecksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; data != nullptr && i < length; ++i)
        sum += data[i];
    return static_cast<std::uint16_t>(sum);
}

bool StationChecksumMatches(const std::uint8_t* header, const std::uint8_t* data, std::size_t length) {
    const auto stored = static_cast<std::uint16_t>((header[30] << 8) | header[31]);
    return StationDataChecksum(data, length) == stored;
}

bool IsFrameStationCalibration(const std::uint8_t* header, std::size_t headerBytes) {
    return header != nullptr && headerBytes >= kStationHeaderSize && header[7] >= 6 && (header[24] & 1) != 0;
}

} // namespace backfiles
