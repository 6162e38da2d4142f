#include "calibration/driver/ShotDumps.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"

namespace {

enum : std::uint16_t { kDumpByte = 1, kDumpAscii = 2, kDumpShort = 3, kDumpLong = 4, kDumpRational = 5,
                       kDumpUndefined = 7, kDumpSRational = 10 };

constexpr char kDumpMaker[] = "Torvenmark";  // 11 bytes with its zero
constexpr std::int32_t kDumpColorMatrix[9] = {852, -326, -28, -508, 1345, 174, -145, 296, 781};

std::uint32_t DumpAlign4(std::uint32_t v) { return (v + 3u) & ~3u; }

struct DumpGeometry {
    std::uint32_t width = 0, height = 0;
    std::uint64_t sampleBytes = 0;
};

// The header size of the dump and the bytes of samples written behind it.
DumpGeometry DumpSize(const CCameraCalibration& calibration, bool forHeader) {
    const SensorGeometry& g = calibration.sensorGeometry;
    DumpGeometry d;
    d.width = static_cast<std::uint32_t>(g.width > 0 ? g.width : 0);
    d.height = static_cast<std::uint32_t>(g.height > 0 ? g.height : 0);
    const std::uint64_t main = std::uint64_t{d.width} * d.height;
    if (forHeader && calibration.compactLayout != 0 && g.compactWidth > 0 && g.compactHeight > 0 &&
        std::uint64_t(g.compactWidth) * std::uint64_t(g.compactHeight) <= main) {
        d.width = static_cast<std::uint32_t>(g.compactWidth);
        d.height = static_cast<std::uint32_t>(g.compactHeight);
    }
    d.sampleBytes = std::uint64_t{d.width} * d.height * 2;
    return d;
}

}  // namespace

void PutInt32(std::uint8_t* p, std::uint32_t v, bool le) {
    for (int i = 0; i < 4; ++i) p[le ? i : 3 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutInt16(std::uint8_t* p, std::uint16_t v, bool le) {
    p[le ? 0 : 1] = static_cast<std::uint8_t>(v);
    p[le ? 1 : 0] = static_cast<std::uint8_t>(v >> 8);
}

void WriteIfdEntry(std::uint8_t* p, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                   bool le) {
    PutInt16(p, tag, le);
    PutInt16(p + 2, type, le);
    PutInt32(p + 4, count, le);
    std::memset(p + 8, 0, 4);
    if (count == 1 && (type == kDumpByte || type == kDumpAscii))
        p[8] = static_cast<std::uint8_t>(value);
    else if (count == 1 && type == kDumpShort)
        PutInt16(p + 8, static_cast<std::uint16_t>(value), le);
    else
        PutInt32(p + 8, value, le);
}

bool BuildGrayTiffHeader(std::uint8_t* buffer, std::uint32_t& length, bool le, std::uint32_t width,
                         std::uint32_t height, std::uint32_t extraOffset) {
    constexpr std::uint32_t kEntries = 11;
    constexpr std::uint32_t kSize = 8 + 2 + kEntries * 12 + 4;
    const std::uint32_t room = length;
    length = 0;
    const std::uint64_t bytes = std::uint64_t{width} * height * 2;
    if (buffer == nullptr || room < kSize || width > 0xFFFF || height > 0xFFFF || bytes > 0xFFFFFFFFull) return false;
    const std::uint32_t headerLength = room >= 512 ? 512 : kSize;
    if (std::uint64_t{headerLength} + extraOffset > 0xFFFFFFFFull) return false;
    std::memset(buffer, 0, headerLength);
    buffer[0] = buffer[1] = le ? 'I' : 'M';
    PutInt16(buffer + 2, 42, le);
    PutInt32(buffer + 4, 8, le);
    std::uint8_t* p = buffer + 8;
    PutInt16(p, kEntries, le);
    p += 2;
    const struct {
        std::uint16_t tag, type;
        std::uint32_t value;
    } entries[kEntries] = {
        {254, kDumpLong, 0},  {256, kDumpShort, width},  {257, kDumpShort, height},
        {258, kDumpShort, 16}, {259, kDumpShort, 1},     {262, kDumpShort, 1},
        {273, kDumpLong, headerLength + extraOffset},    {274, kDumpShort, 1},
        {277, kDumpShort, 1}, {278, kDumpLong, height}, {279, kDumpLong, static_cast<std::uint32_t>(bytes)},
    };
    for (const auto& e : entries) {
        WriteIfdEntry(p, e.tag, e.type, 1, e.value, le);
        p += 12;
    }
    PutInt32(p, 0, le);
    length = headerLength;
    return true;
}

bool BuildDngHeader(std::uint8_t* buffer, CCameraCalibration& calibration, std::uint32_t& length,
                    const std::uint16_t* samples) {
    const std::uint32_t room = length;
    length = 0;
    const SensorGeometry& g = calibration.sensorGeometry;
    if (buffer == nullptr || samples == nullptr || g.width < 32 || g.height < 32 || g.width > 0xFFFF ||
        g.height > 0xFFFF)
        return false;
    const auto width = static_cast<std::uint32_t>(g.width);
    const auto height = static_cast<std::uint32_t>(g.height);
    const std::uint32_t pw = width / 16, ph = height / 16;
    constexpr bool le = true;
    constexpr std::uint32_t kIfd0Entries = 22, kRawEntries = 14;
    // Layout.
    const std::uint32_t ifd0 = 8;
    const std::uint32_t values = DumpAlign4(ifd0 + 2 + kIfd0Entries * 12 + 4);
    const std::uint32_t bitsAt = values;
    const std::uint32_t xResAt = DumpAlign4(bitsAt + 6);
    const std::uint32_t yResAt = xResAt + 8;
    const std::uint32_t makerAt = yResAt + 8;
    const std::uint32_t matrixAt = DumpAlign4(makerAt + sizeof kDumpMaker);
    const std::uint32_t neutralAt = matrixAt + 9 * 8;
    const std::uint32_t previewAt = DumpAlign4(neutralAt + 3 * 8);
    const std::uint64_t previewBytes = std::uint64_t{pw} * ph * 3;
    const std::uint64_t exifAt = (previewAt + previewBytes + 3) & ~std::uint64_t{3};
    const std::uint64_t noteAt = (exifAt + 2 + 12 + 4 + 3) & ~std::uint64_t{3};
    constexpr std::uint32_t kNoteSize = 2 + 2 * 12 + 4;
    const std::uint64_t rawAt = (noteAt + kNoteSize + 3) & ~std::uint64_t{3};
    const std::uint64_t end = (rawAt + 2 + kRawEntries * 12 + 4 + 3) & ~std::uint64_t{3};
    if (end > room) return false;
    std::memset(buffer, 0, static_cast<std::size_t>(end));
    buffer[0] = buffer[1] = 'I';
    PutInt16(buffer + 2, 42, le);
    PutInt32(buffer + 4, ifd0, le);
    // Directory 0 (the preview), tags in ascending order.
    std::uint8_t* p = buffer + ifd0;
    PutInt16(p, kIfd0Entries, le);
    p += 2;
    auto entry = [&](std::uint8_t*& at, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t v) {
        WriteIfdEntry(at, tag, type, count, v, le);
        at += 12;
    };
    entry(p, 254, kDumpLong, 1, 1);
    entry(p, 256, kDumpShort, 1, pw);
    entry(p, 257, kDumpShort, 1, ph);
    entry(p, 258, kDumpShort, 3, bitsAt);
    entry(p, 259, kDumpShort, 1, 1);
    entry(p, 262, kDumpShort, 1, 2);
    entry(p, 271, kDumpAscii, sizeof kDumpMaker, makerAt);
    entry(p, 273, kDumpLong, 1, previewAt);
    entry(p, 274, kDumpShort, 1, 1);
    entry(p, 277, kDumpShort, 1, 3);
    entry(p, 278, kDumpLong, 1, ph);
    entry(p, 279, kDumpLong, 1, static_cast<std::uint32_t>(previewBytes));
    entry(p, 282, kDumpRational, 1, xResAt);
    entry(p, 283, kDumpRational, 1, yResAt);
    entry(p, 284, kDumpShort, 1, 1);
    entry(p, 296, kDumpShort, 1, 2);
    entry(p, 330, kDumpLong, 1, static_cast<std::uint32_t>(rawAt));
    entry(p, 34665, kDumpLong, 1, static_cast<std::uint32_t>(exifAt));
    {
        // DNGVersion 1.0.0.0: four bytes in the value field.
        PutInt16(p, 50706, le);
        PutInt16(p + 2, kDumpByte, le);
        PutInt32(p + 4, 4, le);
        p[8] = 1, p[9] = 0, p[10] = 0, p[11] = 0;
        p += 12;
    }
    entry(p, 50708, kDumpAscii, sizeof kDumpMaker, makerAt);
    entry(p, 50721, kDumpSRational, 9, matrixAt);
    entry(p, 50728, kDumpSRational, 3, neutralAt);
    PutInt32(p, 0, le);
    // Values.
    for (int i = 0; i < 3; ++i) PutInt16(buffer + bitsAt + 2 * i, 8, le);
    PutInt32(buffer + xResAt, 72, le), PutInt32(buffer + xResAt + 4, 1, le);
    PutInt32(buffer + yResAt, 72, le), PutInt32(buffer + yResAt + 4, 1, le);
    std::memcpy(buffer + makerAt, kDumpMaker, sizeof kDumpMaker);
    for (int i = 0; i < 9; ++i) {
        PutInt32(buffer + matrixAt + 8 * i, static_cast<std::uint32_t>(kDumpColorMatrix[i]), le);
        PutInt32(buffer + matrixAt + 8 * i + 4, 1000, le);
    }
    for (int i = 0; i < 3; ++i) {
        PutInt32(buffer + neutralAt + 8 * i, 1000, le);
        PutInt32(buffer + neutralAt + 8 * i + 4, 1000, le);
    }
    // Preview: high bytes of a 2 x 2 cell (red, the sample below, the one below right).
    const std::uint32_t step = width / pw;
    const std::uint32_t s = (step / 2) & ~1u;
    std::uint8_t* px = buffer + previewAt;
    for (std::uint32_t k = 0; k < ph; ++k) {
        const std::uint32_t row = static_cast<std::uint32_t>(std::uint64_t{k} * height / ph) & ~1u;
        const std::uint16_t* r0 = samples + static_cast<std::size_t>(row) * width;
        const std::uint16_t* r1 = r0 + width;
        for (std::uint32_t c = 0; c < pw; ++c) {
            const std::uint32_t col = (s + c * step) & ~1u;
            *px++ = static_cast<std::uint8_t>(r0[col] >> 8);
            *px++ = static_cast<std::uint8_t>(r1[col] >> 8);
            *px++ = static_cast<std::uint8_t>(r1[col + 1] >> 8);
        }
    }
    // Exif directory with the maker note.
    std::uint8_t* e = buffer + exifAt;
    PutInt16(e, 1, le);
    e += 2;
    entry(e, 37500, kDumpUndefined, kNoteSize, static_cast<std::uint32_t>(noteAt));
    PutInt32(e, 0, le);
    std::uint8_t* n = buffer + noteAt;
    PutInt16(n, 2, le);
    n += 2;
    CCameraHW* hw = calibration.backHW;
    entry(n, 17, kDumpLong, 1, hw != nullptr ? static_cast<std::uint32_t>(hw->GetCCDType()) : 0);
    entry(n, 18, kDumpLong, 1, hw != nullptr ? static_cast<std::uint32_t>(hw->GetModelCode()) : 0);
    PutInt32(n, 0, le);
    // The raw directory.
    std::uint8_t* r = buffer + rawAt;
    PutInt16(r, kRawEntries, le);
    r += 2;
    const auto left = static_cast<std::uint32_t>(g.left > 0 ? g.left : 0);
    const auto top = static_cast<std::uint32_t>(g.top > 0 ? g.top : 0);
    const std::int64_t cropWidth = std::int64_t{g.width} - g.right - g.left;
    const std::int64_t cropHeight = std::int64_t{g.height} - g.bottom - g.top;
    entry(r, 254, kDumpLong, 1, 0);
    entry(r, 256, kDumpShort, 1, width);
    entry(r, 257, kDumpShort, 1, height);
    entry(r, 258, kDumpShort, 1, 16);
    entry(r, 259, kDumpShort, 1, 1);
    entry(r, 262, kDumpShort, 1, 32803);
    entry(r, 273, kDumpLong, 1, static_cast<std::uint32_t>(end));
    entry(r, 277, kDumpShort, 1, 1);
    entry(r, 278, kDumpLong, 1, height);
    entry(r, 279, kDumpLong, 1, height * width * 2);
    entry(r, 33421, kDumpShort, 2, 0);
    PutInt16(r - 4, 2, le), PutInt16(r - 2, 2, le);
    entry(r, 33422, kDumpByte, 4, 0);
    r[-4] = 0, r[-3] = 1, r[-2] = 1, r[-1] = 2;
    entry(r, 50719, kDumpShort, 2, 0);
    PutInt16(r - 4, static_cast<std::uint16_t>(left), le), PutInt16(r - 2, static_cast<std::uint16_t>(top), le);
    entry(r, 50720, kDumpShort, 2, 0);
    PutInt16(r - 4, static_cast<std::uint16_t>(cropWidth > 0 ? cropWidth : 0), le);
    PutInt16(r - 2, static_cast<std::uint16_t>(cropHeight > 0 ? cropHeight : 0), le);
    PutInt32(r, 0, le);
    length = static_cast<std::uint32_t>(end);
    return true;
}

bool IsTifName(const char* name) {
    if (name == nullptr) return false;
    const std::size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 't' && (e[2] | 0x20) == 'i' && (e[3] | 0x20) == 'f';
}

bool WriteOpenRawDump(CCameraCalibration& calibration, const void* header, std::uint32_t headerLength,
                      const std::uint16_t* samples) {
    if (header != nullptr && headerLength > 0) calibration.WriteSection(header, headerLength, 0);
    const DumpGeometry d = DumpSize(calibration, false);
    if (samples != nullptr && d.sampleBytes <= 0xFFFFFFFFull)
        calibration.WriteSection(samples, static_cast<std::uint32_t>(d.sampleBytes), 0);
    calibration.CloseSection(0);
    return true;
}

bool WriteRawDump(const char* name, CCameraCalibration& calibration, const std::uint16_t* samples,
                  const void* header, std::uint32_t headerLength) {
    if (name == nullptr || samples == nullptr) return false;
    std::uint8_t tiff[1024];
    // The samples written: the main size, or with a grey TIFF header of the alternative size
    // exactly the bytes that header describes.
    DumpGeometry written = DumpSize(calibration, false);
    if (header == nullptr && IsTifName(name)) {
        const DumpGeometry d = DumpSize(calibration, true);
        std::uint32_t length = sizeof tiff;
        if (BuildGrayTiffHeader(tiff, length, true, d.width, d.height, 0)) {
            header = tiff;
            headerLength = length;
            written = d;
        }
    }
    if (header == nullptr) headerLength = 0;
    if (written.sampleBytes > 0xFFFFFFFFull) return false;
    const auto bytes = static_cast<std::uint32_t>(written.sampleBytes);
    std::FILE* file = nullptr;
    if (OpenCalibrationReport(calibration, name, file, "wb")) {
        if (headerLength > 0) calibration.WriteSection(header, headerLength, 0);
        calibration.WriteSection(samples, bytes, 0);
        calibration.CloseSection(0);
        return true;
    }
    if (file != nullptr) {
        if (headerLength > 0) std::fwrite(header, 1, headerLength, file);
        std::fwrite(samples, 1, bytes, file);
        std::fclose(file);
    }
    return false;
}

bool CCameraCalibration::SaveCalibrationDng(const char* name, const std::uint16_t* samples) {
    const std::uint64_t size = std::uint64_t(sensorGeometry.height / 16 > 0 ? sensorGeometry.height / 16 : 0) *
                                   std::uint64_t(sensorGeometry.width / 16 > 0 ? sensorGeometry.width / 16 : 0) * 3 +
                               4096;
    if (size > 0xFFFFFFFFull) return false;
    std::unique_ptr<std::uint8_t[]> header(new (std::nothrow) std::uint8_t[size]);
    if (!header) return false;
    auto length = static_cast<std::uint32_t>(size);
    if (!BuildDngHeader(header.get(), *this, length, samples)) return false;
    return WriteRawDump(name, *this, samples, header.get(), length);
}
