#include "camera/storage/K40ShotRecord.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "camera/storage/K40CalibrationRecordLead.h"
#include "core/Stream.h"
#include "imagefiles/K40RecordLayout.h"

namespace {

std::atomic<std::uint64_t> gScramble{(std::uint64_t{0x7A3D} << 32) | (std::uint64_t{0x6255} << 16) | 0x3619};

std::uint16_t Swap(std::uint16_t v) {
    return static_cast<std::uint16_t>((v << 8) | (v >> 8));
}

constexpr std::uint16_t kCropWidth = 4090;
constexpr std::uint16_t kCropSourceWidth = 4134;

std::uint16_t CroppedHeight(std::uint16_t height) {
    return height <= 4500 ? 4090 : 5450;
}

// Fields common to the header readers; the caller has checked the length.
void ReadHeaderFields(CK40ShotRecord& record, const CK40RecordReader& r) {
    ReadCalibrationRecordLead(record, r);
    record.checksum = r.Word(25);
}

bool CopyShotSamples(CK40ShotRecord& record, const CK40RecordReader& r, std::size_t offset, bool crop) {
    if (record.samples == nullptr)
        return true;
    const auto sample = [&](std::size_t at) {
        const std::uint16_t v = r.Word(at);
        return record.hostOrder ? Swap(v) : v;
    };
    const bool alreadyCropped =
        record.width == kCropWidth && (record.height == 4090 || record.height == 5450);
    if (crop && !alreadyCropped) {
        const std::uint16_t rows = CroppedHeight(record.height);
        if (record.width < kCropSourceWidth || record.height < rows + 22u)
            return false;
        if (std::size_t{rows} * kCropWidth > record.sampleCapacity)
            return false;
        if (!r.Fits(offset, std::size_t{2} * record.width * record.height))
            return false;
        for (std::size_t i = 0; i < rows; ++i) {
            const std::size_t source = offset + 2 * (i + (i < 6 ? 10 : 22)) * record.width;
            std::uint16_t* out = record.samples + i * kCropWidth;
            for (std::size_t c = 24; c <= 26; ++c)
                *out++ = sample(source + 2 * c);
            for (std::size_t c = 37; c <= 4116; ++c)
                *out++ = sample(source + 2 * c);
            for (std::size_t c = 4127; c <= 4133; ++c)
                *out++ = sample(source + 2 * c);
        }
        return true;
    }
    const std::size_t count = std::size_t{record.width} * record.height;
    if (count > record.sampleCapacity || !r.Fits(offset, 2 * count))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        record.samples[i] = sample(offset + 2 * i);
    return true;
}

} // namespace

SShotScramble GetShotScramble() {
    const std::uint64_t v = gScramble.load();
    return {static_cast<std::uint16_t>(v >> 32), static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v)};
}

void SetShotScramble(const SShotScramble& s) {
    gScramble.store((std::uint64_t{s.seed} << 32) | (std::uint64_t{s.multiplier} << 16) | s.increment);
}

void InitShotRecord(CK40ShotRecord& record) {
    record = CK40ShotRecord{};
    record.fileId = 0xFFFF0001;
    record.version = 2;
    record.centre = {0x8000, 0x8000, 0x8000};
}

void InitShotHeader(std::uint16_t height, std::uint16_t width, CK40ShotRecord& record, std::uint16_t parameter,
                    std::uint32_t backSerial, std::uint16_t* samples, std::size_t sampleCapacity) {
    record.totalSize = 2u * width * height + kShotHeaderSize;
    record.height = height;
    record.width = width;
    record.parameter = parameter;
    record.backSerial = backSerial;
    record.samples = samples;
    record.sampleCapacity = sampleCapacity;
}

void SetCentreValues(CK40ShotRecord& record, std::uint16_t first, std::uint16_t second, std::uint16_t third) {
    record.centre = {first, second, third};
}

void NextShotNumber(CK40ShotRecord& record) {
    ++record.fileId;
    record.flags = static_cast<std::uint16_t>((record.flags & ~0xF0u) | ((record.flags + 0x10u) & 0xF0u));
}

bool IsModelThreeSerial(const CK40ShotRecord& record) {
    return record.hostOrder || record.backSerial / 1000 % 10 == 3;
}

std::uint32_t CheckShotHeader(const std::uint8_t* buffer, std::size_t size) {
    const CK40RecordReader r(buffer, size, true);
    if (!r.Fits(0, 25))
        return 0;
    std::uint16_t version = r.Word(8);
    if ((version >> 8) != 0)
        version = Swap(version);
    if (version > 100 || r.Word(10) > 100)
        return 0;
    const std::uint16_t year = r.Word(12);
    const std::uint8_t month = r.Byte(14);
    const std::uint8_t day = r.Byte(15);
    if (year < 2000 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    const std::uint64_t width = r.Word(21);
    const std::uint64_t height = r.Word(23);
    if (width < 500 || width > 10000 || height < 500 || height > 10000)
        return 0;
    const std::uint64_t total = r.Long(0);
    if (total < 14 * width * height / 8 || total > 2 * width * height + 2000)
        return 0;
    return static_cast<std::uint32_t>(total);
}

std::uint32_t ShotHeaderSerial(const std::uint8_t* buffer, std::size_t size) {
    const CK40RecordReader r(buffer, size, true);
    if (!r.Fits(0, 37) || r.Word(8) < 2)
        return 0;
    return r.Long(33);
}

void FixShotByteOrder(std::size_t offset, std::uint8_t* data, std::size_t length) {
    if (data == nullptr)
        return;
    const std::size_t end = offset + length;
    if (offset <= 8 && end >= 10) {
        std::uint8_t* p = data + (8 - offset);
        if (((p[0] << 8) | p[1]) < 256)
            std::swap(p[0], p[1]);
    }
    if (end > kShotHeaderSize) {
        std::size_t k = std::max(offset, kShotHeaderSize);
        k += k & 1;
        for (; k + 1 < end; k += 2)
            std::swap(data[k - offset], data[k + 1 - offset]);
    }
}

bool DecodeShotHeader(CK40ShotRecord& record, const std::uint8_t* buffer, std::size_t size) {
    const CK40RecordReader r(buffer, size, true);
    if (!r.Fits(0, 27))
        return false;
    ReadHeaderFields(record, r);
    return record.version <= 10 && record.fileId >= 0xFFFF0000u;
}

bool DecodeShotRecord(CK40ShotRecord& record, const std::uint8_t* buffer, std::size_t size, bool crop) {
    const CK40RecordReader r(buffer, size, true);
    if (!r.Fits(0, kShotHeaderSize))
        return false;
    ReadHeaderFields(record, r);
    if (record.version > 10 || record.totalSize < 2ull * record.width * record.height + 32)
        return false;
    std::size_t offset = 32;
    if (record.version >= 1) {
        record.centre = {r.Word(27), r.Word(29), r.Word(31)};
        if (record.version >= 2)
            record.backSerial = r.Long(33);
        offset = kShotHeaderSize;
    }
    if (!CopyShotSamples(record, r, offset, crop))
        return false;
    if (crop) {
        record.width = kCropWidth;
        record.height = CroppedHeight(record.height);
        record.version = 2;
        record.totalSize = std::uint32_t{record.height} * 8180u + kShotHeaderSize;
    }
    return true;
}

bool EncodeShotRecord(const CK40ShotRecord& record, std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t count = std::size_t{record.width} * record.height;
    const bool withSamples = record.samples != nullptr;
    if (buffer == nullptr || record.totalSize > capacity || record.totalSize < kShotHeaderSize ||
        (withSamples && (record.totalSize < kShotHeaderSize + 2 * count || count > record.sampleCapacity)) ||
        (record.hostOrder && withSamples && record.width < 500))
        return false;
    CK40RecordWriter w(buffer, capacity, true);
    std::memset(buffer, 0, kShotHeaderSize);
    WriteCalibrationRecordLead(record, w);
    w.SetWord(25, 0);
    w.SetWord(27, record.centre[0]);
    w.SetWord(29, record.centre[1]);
    w.SetWord(31, record.centre[2]);
    w.SetLong(33, record.backSerial);
    if (withSamples) {
        const SShotScramble scramble = GetShotScramble();
        std::uint16_t key = scramble.seed;
        const std::size_t width = record.width;
        const std::size_t height = record.height;
        const std::size_t rightStart = std::max<std::size_t>(500, width > 500 ? width - 500 : 0);
        for (std::size_t row = 0; row < height; ++row) {
            const bool scrambledRow =
                record.hostOrder && ((row >= 20 && row < 519) || row + 500 > height);
            const std::uint16_t* in = record.samples + row * width;
            for (std::size_t c = 0; c < width; ++c) {
                std::uint16_t v = in[c];
                if (scrambledRow && (c < 500 || c >= rightStart) && v >= 4096) {
                    v ^= key;
                    key = static_cast<std::uint16_t>(key * scramble.multiplier + scramble.increment);
                }
                w.SetWord(kShotHeaderSize + 2 * (row * width + c), v);
            }
        }
    }
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < record.totalSize; ++i)
        sum = static_cast<std::uint16_t>(sum + buffer[i]);
    w.SetWord(25, sum);
    return true;
}

bool ReadShotRecordFromStream(CStream* stream, CK40ShotRecord& record) {
    const int start = stream->GetPosition();
    ReadCalibrationRecordLeadFromStream(record, stream);
    record.checksum = static_cast<std::uint16_t>(ReadShort(stream));
    if (record.version >= 11 || record.totalSize < 2ull * record.width * record.height + 32)
        return false;
    if (record.version >= 1)
        for (auto& value : record.centre)
            value = static_cast<std::uint16_t>(ReadShort(stream));
    if (record.version >= 2)
        record.backSerial = static_cast<std::uint32_t>(ReadLong(stream));
    const int headerEnd = start + (record.version == 0 ? 32 : static_cast<int>(kShotHeaderSize));
    while (stream->GetPosition() < headerEnd)
        ReadByte(stream);
    if (record.samples == nullptr)
        return true;
    const std::size_t count = std::size_t{record.width} * record.height;
    const int remaining = stream->GetLength() - stream->GetPosition();
    if (count > record.sampleCapacity || remaining < 0 || 2 * count > static_cast<std::size_t>(remaining))
        return false;
    ReadShortArray(stream, reinterpret_cast<std::int16_t*>(record.samples), static_cast<unsigned>(count));
    return true;
}

void WriteShotRecordToStream(CStream* stream, const CK40ShotRecord& record) {
    const int start = stream->GetPosition();
    WriteCalibrationRecordLeadToStream(record, stream);
    WriteShort(stream, 0);
    for (const std::uint16_t value : record.centre)
        WriteShort(stream, static_cast<std::int16_t>(value));
    WriteLong(stream, static_cast<std::int32_t>(record.backSerial));
    while (stream->GetPosition() < start + static_cast<int>(kShotHeaderSize))
        WriteByte(stream, 0);
    if (record.samples != nullptr)
        WriteShortArray(stream, reinterpret_cast<const std::int16_t*>(record.samples),
                        static_cast<unsigned>(std::size_t{record.width} * record.height));
}
