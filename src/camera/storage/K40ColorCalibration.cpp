#include "camera/storage/K40ColorCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/storage/K40CalibrationRecordLead.h"
#include "camera/storage/SamplePacking.h"
#include "core/Stream.h"
#include "imagefiles/K40RecordLayout.h"

namespace {

constexpr std::size_t kFixedHeader = 71;
constexpr std::size_t kEntrySize = 26;

// value x scale as a signed 16-bit number; out of the 32-bit range gives 0x80000000 cut to 16 bits.
std::uint16_t Scaled(double value, double scale) {
    const double v = std::round(value * scale);
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(v));
}

double CoefficientScale(std::size_t i) {
    return i < 4 ? 1e9 : 1e5;
}

} // namespace

void InitColorCalibrationRecord(CK40ColorCalibrationRecord& record) {
    record.date = CK40_Date();
    record.version = record.parameter = record.flags = record.width = record.height = 0;
    record.fileId = 0xFFFF8001;
    record.entries.assign(6, {});
    ResetColorCalibration(record);
}

void ResetColorCalibration(CK40ColorCalibrationRecord& record) {
    const std::array<float, 9> matrix = {1.6829f, -1.0597f, 0.3768f, -0.0335f, 1.9389f,
                                         -0.9054f, -0.0198f, -0.9829f, 2.0026f};
    if (record.entries.size() < 6)
        record.entries.resize(6);
    record.entries[0] = {5400, {2.0194f, 1.0f, 1.1799f}, matrix};
    record.entries[1] = {3200, {1.3692f, 1.0f, 2.0761f}, matrix};
    for (std::size_t i = 2; i < 6; ++i)
        record.entries[i] = {10000, {1.0f, 1.0f, 1.0f}, matrix};
    record.coefficients = {};
    record.tableColumns = record.tableRows = record.tableCount = 0;
    record.sampleValues = {};
    record.dataOffset = 0;
    record.tables = nullptr;
    record.tableCapacity = 0;
    record.samples = nullptr;
    record.sampleCapacity = 0;
    ColorCalibrationSize(record);
}

void SetColorCalibrationGeometry(CK40ColorCalibrationRecord& record, std::uint16_t parameter, std::uint16_t width,
                                 std::uint16_t height, std::uint32_t backSerial) {
    record.parameter = parameter;
    record.width = width;
    record.height = height;
    record.backSerial = backSerial;
}

void SetColorCalibrationSamples(CK40ColorCalibrationRecord& record, std::uint16_t first, std::uint16_t second,
                                bool packed, std::uint16_t* samples, std::size_t sampleCapacity) {
    record.sampleValues = {first, second};
    record.flags = static_cast<std::uint16_t>(packed ? record.flags | CK40ColorCalibrationRecord::kPackedFlag
                                                     : record.flags & ~CK40ColorCalibrationRecord::kPackedFlag);
    record.samples = samples;
    record.sampleCapacity = sampleCapacity;
    ColorCalibrationSize(record);
}

void SetColorCalibrationTables(CK40ColorCalibrationRecord& record, std::uint8_t a, std::uint8_t b, std::uint8_t m,
                               std::uint16_t* tables, std::size_t tableCapacity) {
    record.tableColumns = a;
    record.tableRows = b;
    record.tableCount = m;
    record.tables = tables;
    record.tableCapacity = tableCapacity;
    ColorCalibrationSize(record);
}

void SetColorCalibrationEntry(CK40ColorCalibrationRecord& record, std::size_t index, std::uint32_t temperature,
                              const std::array<float, 3>& gains, const std::array<float, 9>& matrix) {
    if (index >= 0xFFFF)
        return;
    if (record.entries.size() <= index)
        record.entries.resize(index + 1);
    record.entries[index] = {temperature, gains, matrix};
    ColorCalibrationSize(record);
}

void SetColorCalibrationCoefficients(CK40ColorCalibrationRecord& record, const std::array<float, 13>& c) {
    static constexpr std::array<int, 13> kOrder = {3, 1, 4, 2, 6, 5, 8, 7, 10, 9, 12, 11, 13};
    for (std::size_t i = 0; i < kOrder.size(); ++i)
        record.coefficients[i] = std::max(0.0f, c[kOrder[i] - 1]);
}

void SetColourRecordCteDiffusion(CK40ColorCalibrationRecord& record, const std::array<double, 13>& values) {
    std::array<float, 13> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<float>(values[i]);
    SetColorCalibrationCoefficients(record, c);
}

std::size_t ColorCalibrationTableValues(const CK40ColorCalibrationRecord& record) {
    return std::size_t{record.tableCount} * (1 + 4 * std::size_t{record.tableColumns} * record.tableRows);
}

std::size_t ColorCalibrationSampleWords(const CK40ColorCalibrationRecord& record) {
    if (record.flags & CK40ColorCalibrationRecord::kPackedFlag)
        return std::size_t{record.height} * ((14 * std::size_t{record.width} + 15) / 16);
    return std::size_t{record.width} * record.height;
}

// Each table value occupies two bytes, so the header counts them twice.
std::uint32_t ColorCalibrationSize(CK40ColorCalibrationRecord& record) {
    const std::size_t header =
        kFixedHeader + kEntrySize * record.entries.size() + 2 * ColorCalibrationTableValues(record);
    if (record.samples == nullptr) {
        record.dataOffset = 0;
        record.totalSize = static_cast<std::uint32_t>(header);
    } else {
        record.dataOffset = static_cast<std::uint32_t>(header);
        record.totalSize = static_cast<std::uint32_t>(header + 2 * ColorCalibrationSampleWords(record));
    }
    return record.totalSize;
}

bool DecodeColorCalibrationRecord(CK40ColorCalibrationRecord& record, const std::uint8_t* buffer, std::size_t size,
                                  bool hostSamples) {
    const CK40RecordReader r(buffer, size, true);
    if (!r.Fits(0, 38))
        return false;
    ReadCalibrationRecordLead(record, r);
    record.backSerial = r.Long(27);
    record.dataOffset = r.Long(32);
    const std::size_t count = r.Word(36);
    std::size_t at = 38;
    if (!r.Fits(at, kEntrySize * count + 29))
        return false;
    record.entries.resize(count);
    for (auto& entry : record.entries) {
        entry.temperature = r.Word(at);
        for (std::size_t i = 0; i < 3; ++i)
            entry.gains[i] = static_cast<std::int16_t>(r.Word(at + 2 + 2 * i)) / 4096.0f;
        for (std::size_t i = 0; i < 9; ++i)
            entry.matrix[i] = static_cast<std::int16_t>(r.Word(at + 8 + 2 * i)) / 4096.0f;
        at += kEntrySize;
    }
    for (std::size_t i = 0; i < record.coefficients.size(); ++i)
        record.coefficients[i] = static_cast<float>(r.Word(at + 2 * i) / CoefficientScale(i));
    at += 26;
    record.tableColumns = r.Byte(at);
    record.tableRows = r.Byte(at + 1);
    record.tableCount = r.Byte(at + 2);
    at += 3;
    const std::size_t tableValues = ColorCalibrationTableValues(record);
    if (record.tables != nullptr) {
        if (tableValues > record.tableCapacity || !r.Fits(at, 2 * tableValues))
            return false;
        for (std::size_t i = 0; i < tableValues; ++i)
            record.tables[i] = r.Word(at + 2 * i);
    }
    at += 2 * tableValues;
    if (!r.Fits(at, 4))
        return false;
    record.sampleValues = {r.Word(at), r.Word(at + 2)};
    at += 4;
    if (record.samples != nullptr) {
        const std::size_t words = ColorCalibrationSampleWords(record);
        if (words > record.sampleCapacity || !r.Fits(at, 2 * words))
            return false;
        if (hostSamples && (record.flags & CK40ColorCalibrationRecord::kPackedFlag)) {
            // The packed words as the back sends them, most significant byte first, unpacked in
            // place to 16-bit values (high byte first), then turned to host order.
            const std::size_t count = std::size_t{record.width} * record.height;
            if (count > record.sampleCapacity)
                return false;
            auto* bytes = reinterpret_cast<std::uint8_t*>(record.samples);
            for (std::size_t i = 0; i < words; ++i) {
                const std::uint16_t word = r.Word(at + 2 * i);
                bytes[2 * i] = static_cast<std::uint8_t>(word >> 8);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(word);
            }
            UnpackSamplesFrom14Bit(bytes, count);
            for (std::size_t i = 0; i < count; ++i)
                record.samples[i] = static_cast<std::uint16_t>((record.samples[i] << 8) | (record.samples[i] >> 8));
            record.flags = static_cast<std::uint16_t>(record.flags & ~CK40ColorCalibrationRecord::kPackedFlag);
        } else {
            for (std::size_t i = 0; i < words; ++i)
                record.samples[i] = r.Word(at + 2 * i);
        }
    }
    const bool wideEnough = record.width >= 4001 && record.width <= 4199;
    const bool highEnough =
        (record.height >= 4001 && record.height <= 4199) || (record.height >= 5401 && record.height <= 5599);
    return record.version <= 10 && wideEnough && highEnough;
}

bool EncodeColorCalibrationRecord(CK40ColorCalibrationRecord& record, std::uint8_t* buffer, std::size_t capacity) {
    const std::uint32_t total = ColorCalibrationSize(record);
    const std::size_t tableValues = ColorCalibrationTableValues(record);
    // In the back's word order the last byte of an odd-sized record shares a word with a pad byte.
    if (buffer == nullptr || (std::size_t{total} + 1) / 2 * 2 > capacity || record.entries.size() > 0xFFFF ||
        (record.tables != nullptr && tableValues > record.tableCapacity) ||
        (record.samples != nullptr && ColorCalibrationSampleWords(record) > record.sampleCapacity))
        return false;
    CK40RecordWriter w(buffer, capacity, true);
    std::memset(buffer, 0, kFixedHeader);
    buffer[(std::size_t{total} + 1) / 2 * 2 - 1] = 0;
    WriteCalibrationRecordLead(record, w);
    w.SetWord(25, 0);
    w.SetLong(27, record.backSerial);
    w.SetByte(31, 0);
    w.SetLong(32, record.dataOffset);
    w.SetWord(36, static_cast<std::uint16_t>(record.entries.size()));
    std::size_t at = 38;
    for (const auto& entry : record.entries) {
        w.SetWord(at, static_cast<std::uint16_t>(entry.temperature));
        for (std::size_t i = 0; i < 3; ++i)
            w.SetWord(at + 2 + 2 * i, Scaled(entry.gains[i], 4096.0));
        for (std::size_t i = 0; i < 9; ++i)
            w.SetWord(at + 8 + 2 * i, Scaled(entry.matrix[i], 4096.0));
        at += kEntrySize;
    }
    for (std::size_t i = 0; i < record.coefficients.size(); ++i)
        w.SetWord(at + 2 * i, Scaled(record.coefficients[i], CoefficientScale(i)));
    at += 26;
    w.SetByte(at, record.tableColumns);
    w.SetByte(at + 1, record.tableRows);
    w.SetByte(at + 2, record.tableCount);
    at += 3;
    for (std::size_t i = 0; i < tableValues; ++i)
        w.SetWord(at + 2 * i, record.tables != nullptr ? record.tables[i] : 0);
    at += 2 * tableValues;
    w.SetWord(at, record.sampleValues[0]);
    w.SetWord(at + 2, record.sampleValues[1]);
    at += 4;
    if (record.samples != nullptr) {
        const std::size_t words = ColorCalibrationSampleWords(record);
        for (std::size_t i = 0; i < words; ++i)
            w.SetWord(at + 2 * i, record.samples[i]);
    }
    return true;
}

namespace {

constexpr int kStreamHeaderEnd = 32;

int StreamBytesLeft(CStream* stream) {
    return std::max(0, stream->GetLength() - stream->GetPosition());
}

} // namespace

bool ReadColorCalibrationFromStream(CStream* stream, CK40ColorCalibrationRecord& record) {
    if (stream == nullptr)
        return false;
    const int start = stream->GetPosition();
    if (StreamBytesLeft(stream) < kStreamHeaderEnd + 6)
        return false;
    ReadCalibrationRecordLeadFromStream(record, stream);
    ReadShort(stream); // gap
    record.backSerial = static_cast<std::uint32_t>(ReadLong(stream));
    while (stream->GetPosition() < start + kStreamHeaderEnd)
        ReadByte(stream);
    record.dataOffset = static_cast<std::uint32_t>(ReadLong(stream));
    const std::size_t count = static_cast<std::uint16_t>(ReadShort(stream));
    if (static_cast<std::size_t>(StreamBytesLeft(stream)) < kEntrySize * count + 29)
        return false;
    record.entries.resize(count);
    for (auto& entry : record.entries) {
        entry.temperature = static_cast<std::uint16_t>(ReadShort(stream));
        for (float& gain : entry.gains)
            gain = ReadShort(stream) / 4096.0f;
        for (float& value : entry.matrix)
            value = ReadShort(stream) / 4096.0f;
    }
    for (std::size_t i = 0; i < record.coefficients.size(); ++i)
        record.coefficients[i] =
            static_cast<float>(static_cast<std::uint16_t>(ReadShort(stream)) / CoefficientScale(i));
    record.tableColumns = ReadByte(stream);
    record.tableRows = ReadByte(stream);
    record.tableCount = ReadByte(stream);
    const std::size_t tableValues = ColorCalibrationTableValues(record);
    if (static_cast<std::size_t>(StreamBytesLeft(stream)) < 2 * tableValues + 4)
        return false;
    if (record.tables != nullptr) {
        if (tableValues > record.tableCapacity)
            return false;
        ReadShortArray(stream, reinterpret_cast<std::int16_t*>(record.tables), static_cast<unsigned>(tableValues));
    } else {
        stream->Seek(stream->GetPosition() + static_cast<int>(2 * tableValues));
    }
    record.sampleValues[0] = static_cast<std::uint16_t>(ReadShort(stream));
    record.sampleValues[1] = static_cast<std::uint16_t>(ReadShort(stream));
    if (record.samples != nullptr) {
        const std::size_t words = ColorCalibrationSampleWords(record);
        if (words > record.sampleCapacity || 2 * words > static_cast<std::size_t>(StreamBytesLeft(stream)))
            return false;
        ReadShortArray(stream, reinterpret_cast<std::int16_t*>(record.samples), static_cast<unsigned>(words));
    }
    return true;
}

void WriteColorCalibrationToStream(CStream* stream, CK40ColorCalibrationRecord& record) {
    if (stream == nullptr)
        return;
    ColorCalibrationSize(record);
    const int start = stream->GetPosition();
    WriteCalibrationRecordLeadToStream(record, stream);
    WriteShort(stream, 0);
    WriteLong(stream, static_cast<std::int32_t>(record.backSerial));
    while (stream->GetPosition() < start + kStreamHeaderEnd)
        WriteByte(stream, 0);
    WriteLong(stream, static_cast<std::int32_t>(record.dataOffset));
    WriteShort(stream, static_cast<std::int16_t>(std::min<std::size_t>(record.entries.size(), 0xFFFF)));
    for (std::size_t e = 0; e < std::min<std::size_t>(record.entries.size(), 0xFFFF); ++e) {
        const SColorCalibrationEntry& entry = record.entries[e];
        WriteShort(stream, static_cast<std::int16_t>(entry.temperature));
        for (const float gain : entry.gains)
            WriteShort(stream, static_cast<std::int16_t>(Scaled(gain, 4096.0)));
        for (const float value : entry.matrix)
            WriteShort(stream, static_cast<std::int16_t>(Scaled(value, 4096.0)));
    }
    for (std::size_t i = 0; i < record.coefficients.size(); ++i)
        WriteShort(stream, static_cast<std::int16_t>(Scaled(record.coefficients[i], CoefficientScale(i))));
    WriteByte(stream, record.tableColumns);
    WriteByte(stream, record.tableRows);
    WriteByte(stream, record.tableCount);
    const std::size_t tableValues = ColorCalibrationTableValues(record);
    for (std::size_t i = 0; i < tableValues; ++i)
        WriteShort(stream, static_cast<std::int16_t>(
                               record.tables != nullptr && i < record.tableCapacity ? record.tables[i] : 0));
    WriteShort(stream, static_cast<std::int16_t>(record.sampleValues[0]));
    WriteShort(stream, static_cast<std::int16_t>(record.sampleValues[1]));
    if (record.samples != nullptr)
        WriteShortArray(stream, reinterpret_cast<const std::int16_t*>(record.samples),
                        static_cast<unsigned>(std::min(ColorCalibrationSampleWords(record), record.sampleCapacity)));
}

int SensorDefaultFirst(int sensorType, int fallback) {
    return sensorType == 4 || sensorType == 6 ? 2016 : fallback;
}

int SensorDefaultSecond(int sensorType, int fallback) {
    return sensorType == 4 ? 2320 : sensorType == 6 ? 2833 : fallback;
}

int SensorDefaultThird(int sensorType, int fallback) {
    return sensorType == 4 || sensorType == 6 ? 23200 : fallback;
}
