#include "calibration/records/SensorCalibration3884.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "calibration/records/BlemishEntries.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "kernels/Median4.h"
#include "platform/XdgFolders.h"

namespace {

std::uint16_t Sc3884Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Sc3884Load32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void Sc3884Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Sc3884Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Sc3884Put16(out, v & 0xFFFF);
    Sc3884Put16(out, v >> 16);
}

// The header fields in stored order, from 168 little-endian bytes.
void ParseSc3884Header(const std::uint8_t* p, SensorCalibration3884Header& h) {
    std::memcpy(h.tag, p, 4);
    h.totalLength = Sc3884Load32(p + 4);
    for (int i = 0; i < 4; ++i)
        h.reserved8[i] = Sc3884Load32(p + 8 + 4 * i);
    h.headerSize = Sc3884Load32(p + 24);
    h.compression = Sc3884Load32(p + 28);
    h.version = Sc3884Load16(p + 32);
    h.year = Sc3884Load16(p + 34);
    h.month = p[36];
    h.day = p[37];
    h.hour = p[38];
    h.minute = p[39];
    h.second = p[40];
    h.fixedShift = p[41];
    std::uint16_t* const words[] = {&h.reserved42,       &h.width,      &h.height,    &h.frameLeft,
                                    &h.frameTop,         &h.frameRight, &h.frameBottom, &h.blackTopRowCount,
                                    &h.sensorLeft,       &h.sensorTop,  &h.blackTopFirstRow, &h.reserved64,
                                    &h.byteChecksum,     &h.gainShift};
    for (int i = 0; i < 14; ++i)
        *words[i] = Sc3884Load16(p + 42 + 2 * i);
    for (int i = 0; i < 9; ++i)
        h.gainMatrix[i] = Sc3884Load16(p + 70 + 2 * i);
    h.pointCount = Sc3884Load16(p + 88);
    h.reserved90 = Sc3884Load16(p + 90);
    h.blackOffset = Sc3884Load32(p + 92);
    h.gainBlackOffset = Sc3884Load32(p + 96);
    h.rowFilterOffset = Sc3884Load32(p + 100);
    h.blemishOffset = Sc3884Load32(p + 104);
    h.reserved108 = Sc3884Load32(p + 108);
    for (int i = 0; i < 10; ++i) {
        h.points[i][0] = static_cast<std::int16_t>(Sc3884Load16(p + 112 + 4 * i));
        h.points[i][1] = static_cast<std::int16_t>(Sc3884Load16(p + 114 + 4 * i));
    }
    h.reserved152[0] = Sc3884Load32(p + 152);
    h.reserved152[1] = Sc3884Load32(p + 156);
    for (int i = 0; i < 4; ++i)
        h.reserved160[i] = Sc3884Load16(p + 160 + 2 * i);
}

void DumpSc3884File(const char* name, const std::vector<std::uint16_t>& samples) {
    const std::string path = SensorBackOutputPath(name);
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(samples.data(), 2, samples.size(), file);
        std::fclose(file);
    }
}

// Robust mean of the black top block of an installed readout frame: the truncated mean of
// the samples within two standard deviations of the mean.
int BlackTopRobustMean(const SensorCalibration3884* r) {
    const auto& h = r->header;
    const int rows = h.blackTopRowCount;
    double sum = 0, squares = 0;
    std::size_t n = 0;
    for (int y = 0; y < rows; ++y) {
        const std::uint16_t* row = BlackTopRow3884(r, y);
        for (int x = 0; x < h.width; ++x) {
            sum += row[x];
            squares += double(row[x]) * row[x];
            ++n;
        }
    }
    if (n == 0)
        return 0;
    const double mean = sum / n;
    const double s = std::sqrt(std::max(0.0, squares / n - mean * mean));
    const auto lo = static_cast<long>(mean - 2 * s);
    const auto hi = static_cast<long>(mean + 2 * s);
    double inner = 0;
    std::size_t m = 0;
    for (int y = 0; y < rows; ++y) {
        const std::uint16_t* row = BlackTopRow3884(r, y);
        for (int x = 0; x < h.width; ++x)
            if (row[x] >= lo && row[x] <= hi) {
                inner += row[x];
                ++m;
            }
    }
    return m > 0 ? static_cast<int>(inner / m) : static_cast<int>(mean);
}

bool DefectBitSet(const SensorCalibration3884* r, int x, int y) {
    const int bx = x + r->defectColumnOffset;
    const int by = y + r->defectRowOffset;
    if (r->defectBitmap.empty() || bx < 0 || by < 0 || r->defectWordsPerRow <= 0 || bx / 32 >= r->defectWordsPerRow)
        return false;
    const std::size_t word = std::size_t(by) * r->defectWordsPerRow + bx / 32;
    return word < r->defectBitmap.size() && (r->defectBitmap[word] >> (31 - bx % 32)) & 1u;
}

// The blemish data from the defect bitmap (and the outliers of an installed black frame).
void WriteBlemishFromBitmap(SensorCalibration3884* r, std::vector<std::uint8_t>& out) {
    const auto& h = r->header;
    const int w = h.width, rows = h.height;
    const int words = (w + 31) / 32;
    std::vector<std::uint32_t> first(std::size_t(words) * rows), second(first.size());
    std::vector<int> badPixels(rows, 0);
    const auto mark = [words](std::vector<std::uint32_t>& map, int x, int y) {
        map[std::size_t(y) * words + x / 32] |= 0x80000000u >> (x % 32);
    };
    for (int y = 0; y < rows; ++y) {
        const std::uint16_t* black = r->blackFrameIsReadout ? BlackImageRow3884(r, y) : nullptr;
        const int level =
            black != nullptr ? RowBlackLevel(r, h.sensorTop - h.frameTop + y) : 0;
        int mapped = 0, far = 0, near = 0;
        for (int x = 0; x < w; ++x) {
            if (DefectBitSet(r, x, y)) {
                mark(first, x, y);
                mark(second, x, y);
                ++mapped;
            } else if (black != nullptr) {
                const int d = std::abs(int(black[x]) - level);
                if (d > 2046) {
                    mark(first, x, y);
                    ++far;
                } else if (d > 1000) {
                    mark(second, x, y);
                    ++near;
                }
            }
        }
        badPixels[y] = mapped + far + near;
    }
    const auto isSet = [words](const std::vector<std::uint32_t>& map, int x, int y) {
        return (map[std::size_t(y) * words + x / 32] >> (31 - x % 32)) & 1u;
    };
    for (int y = 0; y < rows; ++y) {
        std::vector<std::uint32_t> entries, extra;
        int badColumns = 0;
        for (int x = 0; x < w; ++x) {
            // Version 5 keeps one list: a pixel marked in either map gets its flags from the
            // first, so an outlier of the second alone may come out as a lone bad column.
            if (isSet(first, x, y) || (h.version < 6 && isSet(second, x, y))) {
                const std::uint32_t flags =
                    BlemishNeighbourFlagsOld(w, rows, x, y, false, first.data(), words);
                if (flags & 0x100)
                    ++badColumns;
                if (flags & 0xFF)
                    entries.push_back(std::uint32_t(x) | flags << 16);
            }
            if (h.version >= 6 && isSet(second, x, y) && !isSet(first, x, y)) {
                const std::uint32_t flags =
                    BlemishNeighbourFlagsOld(w, rows, x, y, true, second.data(), words);
                if (flags & 0xFF)
                    extra.push_back(std::uint32_t(x) | flags << 16);
            }
        }
        if (h.version >= 6)
            Sc3884Put16(out, static_cast<std::uint32_t>(entries.size()));
        Sc3884Put16(out, static_cast<std::uint32_t>(entries.size() + extra.size()));
        for (const auto e : entries)
            Sc3884Put32(out, e);
        for (const auto e : extra)
            Sc3884Put32(out, e);
        if (badPixels[y] + 12 * badColumns > 71)
            std::snprintf(r->lastError, sizeof r->lastError, "Row %d had %d bad columns and %d bad pixels!", y,
                          badColumns, badPixels[y]);
    }
}

} // namespace

SensorCalibration3884* CreateSensorCalibration3884() { return new SensorCalibration3884(); }

void DeleteSensorCalibration3884(SensorCalibration3884* record) { delete record; }

std::string SensorBackOutputPath(const char* name) {
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return {};
    const std::string folder = data + "/Vantrel/Firmware";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + "/" + name;
}

std::string SensorBackCalibrationPath() {
    if (gStreamFactory == nullptr)
        return {};
    const char* path = gStreamFactory->GetFirmwarePath("Leica.ccd");
    return path != nullptr ? std::string(path) : std::string();
}

bool LoadLeicaCalibration(SensorCalibration3884** slot) {
    if (*slot != nullptr)
        return true;
    const std::string path = SensorBackCalibrationPath();
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    SensorCalibration3884* record = CreateSensorCalibration3884();
    const bool ok = ReadSensorCalibration(record, file);
    std::fclose(file);
    if (!ok) {
        DeleteSensorCalibration3884(record);
        return false;
    }
    *slot = record;
    return true;
}

bool ReadSensorCalibration(SensorCalibration3884* record, std::FILE* file) {
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        return false;
    return ReadSensorCalibrationBytes(record, bytes.data(), bytes.size());
}

bool ReadSensorCalibrationBytes(SensorCalibration3884* record, const std::uint8_t* bytes, std::size_t length) {
    if (length < kSensor3884HeaderBytes)
        return false;
    auto& h = record->header;
    ParseSc3884Header(bytes, h);
    record->lastError[0] = 0;
    record->rowBlackRow = -1;
    record->blackFrameIsReadout = false;
    record->gainFrameIsReadout = false;
    if (h.totalLength > length)
        return false;
    const std::size_t w = h.width, rows = h.height, top = h.blackTopRowCount;
    // Black and gain samples are stored in pairs.
    if (w % 2 != 0)
        return false;

    // Row filter records.
    const std::size_t filterBytes = rows * 20;
    if (h.rowFilterOffset > length || length - h.rowFilterOffset < filterBytes)
        return false;
    record->rowFilters.assign(bytes + h.rowFilterOffset, bytes + h.rowFilterOffset + filterBytes);

    // Blemish data up to the next section.
    std::uint32_t end = 0xFFFFFFFFu;
    for (const std::uint32_t bound : {h.totalLength, h.blackOffset, h.gainBlackOffset, h.rowFilterOffset})
        if (bound > h.blemishOffset)
            end = std::min(end, bound);
    const std::size_t blemishLength = end == 0xFFFFFFFFu ? 0 : end - h.blemishOffset;
    if (h.blemishOffset > length || length - h.blemishOffset < blemishLength)
        return false;
    record->blemishRows.assign(bytes + h.blemishOffset, bytes + h.blemishOffset + blemishLength);
    std::size_t position = 0;
    const std::size_t countBytes = h.version >= 6 ? 4 : 2;
    for (std::size_t y = 0; y < rows; ++y) {
        if (blemishLength - position < countBytes)
            return false;
        const std::size_t count = Sc3884Load16(record->blemishRows.data() + position + countBytes - 2);
        position += countBytes;
        if ((blemishLength - position) / 4 < count)
            return false;
        position += 4 * count;
    }

    // Frames.
    const std::size_t samples = (top + 2 * rows) * w;
    record->gainStride = record->blackStride = static_cast<int>(w);
    if (h.compression == kSensor3884Compressed) {
        if (h.blackOffset > h.totalLength)
            return false;
        const std::uint8_t* coded = bytes + h.blackOffset;
        const std::size_t codedLength = h.totalLength - h.blackOffset;
        // Every four codes take at least 32 bits: a coded part shorter than its frames fails
        // before anything is allocated for them.
        if (samples > codedLength + 4)
            return false;
        std::vector<std::uint16_t> decoded(samples);
        if (DecodeDeltaOld(coded, codedLength, decoded.data(), samples) != samples)
            return false;
        record->blackFrame.assign((top + rows) * w, 0);
        record->gainFrame.assign(rows * w, 0);
        std::copy_n(decoded.begin(), top * w, record->blackFrame.begin());
        std::uint16_t* black = record->blackFrame.data() + top * w;
        std::uint16_t* gain = record->gainFrame.data();
        for (std::size_t i = top * w; i + 3 < samples; i += 4) {
            *black++ = decoded[i];
            *black++ = decoded[i + 1];
            *gain++ = decoded[i + 2];
            *gain++ = decoded[i + 3];
        }
    } else {
        if (h.blackOffset > length || (length - h.blackOffset) / 2 < top * w)
            return false;
        if (h.gainBlackOffset > length || (length - h.gainBlackOffset) / 4 < rows * w)
            return false;
        record->blackFrame.assign((top + rows) * w, 0);
        record->gainFrame.assign(rows * w, 0);
        for (std::size_t i = 0; i < top * w; ++i)
            record->blackFrame[i] = Sc3884Load16(bytes + h.blackOffset + 2 * i);
        const std::uint8_t* p = bytes + h.gainBlackOffset;
        std::uint16_t* black = record->blackFrame.data() + top * w;
        std::uint16_t* gain = record->gainFrame.data();
        for (std::size_t i = 0; i < rows * w; i += 2, p += 8) {
            *black++ = Sc3884Load16(p);
            *black++ = Sc3884Load16(p + 2);
            *gain++ = Sc3884Load16(p + 4);
            *gain++ = Sc3884Load16(p + 6);
        }
    }
    DumpSc3884File("blackDump.raw", record->blackFrame);
    DumpSc3884File("gainDump.raw", record->gainFrame);
    return true;
}

SensorCalibration3884* ReadSensorCalibrationHeader(CStream* stream, SensorCalibration3884* record) {
    auto& h = record->header;
    record->blemishRows.clear();
    record->rowFilters.clear();
    record->lastError[0] = 0;
    record->defectBitmap.clear();
    stream->Read(h.tag, 4);
    h.totalLength = static_cast<std::uint32_t>(ReadLong(stream));
    for (auto& v : h.reserved8)
        v = static_cast<std::uint32_t>(ReadLong(stream));
    h.headerSize = static_cast<std::uint32_t>(ReadLong(stream));
    h.compression = static_cast<std::uint32_t>(ReadLong(stream));
    h.version = static_cast<std::uint16_t>(ReadShort(stream));
    h.year = static_cast<std::uint16_t>(ReadShort(stream));
    std::uint8_t six[6];
    stream->Read(six, 6);
    h.month = six[0];
    h.day = six[1];
    h.hour = six[2];
    h.minute = six[3];
    h.second = six[4];
    h.fixedShift = six[5];
    std::uint16_t* const words[] = {&h.reserved42, &h.width,      &h.height,          &h.frameLeft,
                                    &h.frameTop,   &h.frameRight, &h.frameBottom,     &h.blackTopRowCount,
                                    &h.sensorLeft, &h.sensorTop,  &h.blackTopFirstRow, &h.reserved64};
    for (auto* v : words)
        *v = static_cast<std::uint16_t>(ReadShort(stream));
    if (h.version != 5) {
        std::memset(h.tag, 0, 4);
        return record;
    }
    h.byteChecksum = static_cast<std::uint16_t>(ReadShort(stream));
    h.gainShift = static_cast<std::uint16_t>(ReadShort(stream));
    for (auto& v : h.gainMatrix)
        v = static_cast<std::uint16_t>(ReadShort(stream));
    h.pointCount = static_cast<std::uint16_t>(ReadShort(stream));
    h.reserved90 = static_cast<std::uint16_t>(ReadShort(stream));
    for (auto* v : {&h.blackOffset, &h.gainBlackOffset, &h.rowFilterOffset, &h.blemishOffset, &h.reserved108})
        *v = static_cast<std::uint32_t>(ReadLong(stream));
    for (auto& p : h.points) {
        p[0] = ReadShort(stream);
        p[1] = ReadShort(stream);
    }
    for (auto& v : h.reserved152)
        v = static_cast<std::uint32_t>(ReadLong(stream));
    for (auto& v : h.reserved160)
        v = static_cast<std::uint16_t>(ReadShort(stream));
    return record;
}

int WriteSensorCalibrationHeader(const SensorCalibration3884* record, std::vector<std::uint8_t>& out) {
    const auto& h = record->header;
    const std::size_t start = out.size();
    out.insert(out.end(), h.tag, h.tag + 4);
    Sc3884Put32(out, h.totalLength);
    for (const auto v : h.reserved8)
        Sc3884Put32(out, v);
    Sc3884Put32(out, h.headerSize);
    Sc3884Put32(out, h.compression);
    Sc3884Put16(out, h.version);
    Sc3884Put16(out, h.year);
    out.insert(out.end(), {h.month, h.day, h.hour, h.minute, h.second, h.fixedShift});
    for (const auto v : {h.reserved42, h.width, h.height, h.frameLeft, h.frameTop, h.frameRight, h.frameBottom,
                         h.blackTopRowCount, h.sensorLeft, h.sensorTop, h.blackTopFirstRow, h.reserved64,
                         h.byteChecksum, h.gainShift})
        Sc3884Put16(out, v);
    for (const auto v : h.gainMatrix)
        Sc3884Put16(out, v);
    Sc3884Put16(out, h.pointCount);
    Sc3884Put16(out, h.reserved90);
    for (const auto v : {h.blackOffset, h.gainBlackOffset, h.rowFilterOffset, h.blemishOffset, h.reserved108})
        Sc3884Put32(out, v);
    for (int i = 0; i < 10; ++i) {
        const bool valid = i < h.pointCount;
        Sc3884Put16(out, valid ? static_cast<std::uint16_t>(h.points[i][0]) : 0);
        Sc3884Put16(out, valid ? static_cast<std::uint16_t>(h.points[i][1]) : 0);
    }
    out.resize(start + kSensor3884HeaderArea, 0);
    return kSensor3884HeaderArea;
}

std::uint32_t WriteSensorCalibration(SensorCalibration3884* record, std::vector<std::uint8_t>& out) {
    auto& h = record->header;
    const int w = h.width, rows = h.height, top = h.blackTopRowCount;
    h.byteChecksum = 0;
    h.headerSize = kSensor3884HeaderArea;
    h.blemishOffset = kSensor3884HeaderArea;
    out.clear();
    WriteSensorCalibrationHeader(record, out);

    // Blemish data.
    if (!record->defectBitmap.empty()) {
        WriteBlemishFromBitmap(record, out);
    } else if (!record->blemishRows.empty()) {
        out.insert(out.end(), record->blemishRows.begin(), record->blemishRows.end());
    } else {
        out.resize(out.size() + std::size_t(rows) * (h.version >= 6 ? 4 : 2), 0);
    }
    out.resize((out.size() + 3) & ~std::size_t(3), 0);

    // Row filter records.
    h.rowFilterOffset = static_cast<std::uint32_t>(out.size());
    const std::size_t filterBytes = std::size_t(rows) * 20;
    if (record->rowFilters.size() >= filterBytes)
        out.insert(out.end(), record->rowFilters.begin(), record->rowFilters.begin() + filterBytes);
    else
        out.resize(out.size() + filterBytes, 0);
    out.resize((out.size() + 3) & ~std::size_t(3), 0);

    // Black top section.
    h.blackOffset = static_cast<std::uint32_t>(out.size());
    const int topMean = record->blackFrameIsReadout ? BlackTopRobustMean(record) : 0;
    for (int y = 0; y < top; ++y) {
        const std::uint16_t* row = BlackTopRow3884(record, y);
        for (int x = 0; x < w; ++x) {
            const int v = row == nullptr ? 0
                          : record->blackFrameIsReadout ? std::clamp(int(row[x]) - topMean, -32768, 32700)
                                                        : int(row[x]);
            Sc3884Put16(out, static_cast<std::uint16_t>(v));
        }
    }

    // Gain/black rows.
    h.gainBlackOffset = static_cast<std::uint32_t>(out.size());
    const double tolerance = record->blackTolerance;
    for (int y = 0; y < rows; ++y) {
        const std::uint16_t* black = BlackImageRow3884(record, y);
        const std::uint16_t* gain = GainImageRow3884(record, y);
        const int level = record->blackFrameIsReadout ? RowBlackLevel(record, h.sensorTop - h.frameTop + y) : 0;
        for (int x = 0; x + 1 < w; x += 2) {
            for (int k = 0; k < 2; ++k) {
                int v = 0;
                if (black != nullptr && record->blackFrameIsReadout) {
                    v = int(black[x + k]) - level;
                    if (v > -tolerance && v < tolerance)
                        v /= 2;
                    v = std::clamp(v, -32768, 32767);
                } else if (black != nullptr) {
                    v = black[x + k];
                }
                Sc3884Put16(out, static_cast<std::uint16_t>(v));
            }
            for (int k = 0; k < 2; ++k) {
                const int g = gain == nullptr ? 0 : record->gainFrameIsReadout ? gain[x + k] >> 1 : gain[x + k];
                Sc3884Put16(out, static_cast<std::uint32_t>(g));
            }
        }
    }

    if (h.compression == kSensor3884Compressed) {
        const std::size_t count = (out.size() - h.blackOffset) / 2;
        std::vector<std::uint8_t> bigEndian(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            bigEndian[2 * i] = out[h.blackOffset + 2 * i + 1];
            bigEndian[2 * i + 1] = out[h.blackOffset + 2 * i];
        }
        std::vector<std::uint8_t> coded(count * 4 + 1);
        const std::uint8_t* source = bigEndian.data();
        record->bitWriter = DeltaBitWriter{};
        const std::size_t codedLength = EncodeDeltaOld(&source, &record->bitWriter, coded.data(), count);
        out.resize(h.blackOffset);
        out.insert(out.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(codedLength));
    }
    h.totalLength = static_cast<std::uint32_t>(out.size());

    std::vector<std::uint8_t> head;
    WriteSensorCalibrationHeader(record, head);
    std::copy(head.begin(), head.end(), out.begin());
    std::uint32_t sum = 0;
    for (const auto b : out)
        sum += b;
    h.byteChecksum = static_cast<std::uint16_t>(sum);
    head.clear();
    WriteSensorCalibrationHeader(record, head);
    std::copy(head.begin(), head.end(), out.begin());
    return h.totalLength;
}

double MedianMean3884(const std::uint16_t* v, int first, int last) {
    long sum = 0;
    int n = 0;
    for (int k = first + 1; k < last; ++k, ++n)
        sum += MedianOfThree(v[k - 1], v[k], v[k + 1]);
    return n > 0 ? double(sum) / n : 0.0;
}

std::uint16_t RowBlackLevel(SensorCalibration3884* record, int row) {
    const auto& h = record->header;
    if (!record->blackFrameIsReadout || record->blackFrame.empty() || record->blackStride < 1024)
        return 0;
    const int stride = record->blackStride;
    const int frameRows = static_cast<int>(record->blackFrame.size() / stride);
    const int first = h.sensorLeft + 3902, last = h.sensorLeft + 3918;
    if (last >= stride)
        return 0;
    row = std::clamp(row, 0, frameRows);
    if (record->rowBlackRow < 0 || row < record->rowBlackRow || row > record->rowBlackRow + 1) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < h.blackTopRowCount && h.blackTopFirstRow + y < frameRows; ++y, ++n)
            sum += MedianMean3884(record->blackFrame.data() + std::size_t(h.blackTopFirstRow + y) * stride,
                                  stride - 1024, stride - 1);
        record->rowBlackLevel = n > 0 ? sum / n : 0;
        record->rowBlackRow = 0;
    }
    for (int r = record->rowBlackRow; r < row; ++r) {
        const double m = MedianMean3884(record->blackFrame.data() + std::size_t(r) * stride, first, last);
        record->rowBlackLevel += 0.2 * (m - record->rowBlackLevel);
    }
    record->rowBlackRow = row;
    return static_cast<std::uint16_t>(std::clamp(record->rowBlackLevel, 0.0, 65535.0));
}

void SetBlackFrame3884(SensorCalibration3884* record, const std::uint16_t* frame, int stride, int rows) {
    record->blackFrame.assign(frame, frame + std::size_t(stride) * rows);
    record->blackStride = stride;
    record->blackFrameIsReadout = true;
    record->rowBlackRow = -1;
    record->header.blackTopRowCount = 16;
}

void SetGainFrame3884(SensorCalibration3884* record, const std::uint16_t* frame, int stride) {
    record->gainFrame.assign(frame, frame + std::size_t(stride) * record->header.height);
    record->gainStride = stride;
    record->gainFrameIsReadout = true;
}

void SetDefectBitmap3884(SensorCalibration3884* record, const std::uint32_t* bitmap, int wordsPerRow, int rows,
                         int columnOffset, int rowOffset) {
    record->defectBitmap.assign(bitmap, bitmap + std::size_t(wordsPerRow) * rows);
    record->defectWordsPerRow = wordsPerRow;
    record->defectColumnOffset = columnOffset;
    record->defectRowOffset = rowOffset;
}

void AddCalibrationPoint(SensorCalibration3884* record, int x, int y) {
    auto& h = record->header;
    const int count = std::min<int>(h.pointCount, 10);
    for (int i = 0; i < count; ++i)
        if (h.points[i][0] == x) {
            h.points[i][1] = static_cast<std::int16_t>(y);
            return;
        }
    if (count >= 10)
        return;
    int at = count;
    while (at > 0 && h.points[at - 1][0] > x) {
        h.points[at][0] = h.points[at - 1][0];
        h.points[at][1] = h.points[at - 1][1];
        --at;
    }
    h.points[at][0] = static_cast<std::int16_t>(x);
    h.points[at][1] = static_cast<std::int16_t>(y);
    h.pointCount = static_cast<std::uint16_t>(count + 1);
}

void SetChannelGains(SensorCalibration3884* record, double red, double green, double blue) {
    auto& h = record->header;
    const double m = std::max({red, green, blue}) * std::ldexp(1.0, h.gainShift);
    const double gains[3] = {red, green, blue};
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k) {
            const double g = gains[k] > 0 ? m / gains[k] : 32767.0;
            h.gainMatrix[row * 3 + k] = static_cast<std::uint16_t>(std::min(g, 32767.0));
        }
}

void MedianOfThreeDarkFrames(int width, std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
                             SensorCalibration3884* record) {
    const std::size_t n = std::size_t(width) * kSensor3884ReadoutRows;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t lo = std::min(b[i], c[i]), hi = std::max(b[i], c[i]);
        if (a[i] < lo)
            a[i] = lo;
        else if (a[i] > hi)
            a[i] = hi;
    }
    SetBlackFrame3884(record, a, width, kSensor3884ReadoutRows);
}

void ComputeRowFilters3884(SensorCalibration3884* record) {
    const auto& h = record->header;
    const auto& m = record->filterModel;
    const int rows = h.height;
    record->rowFilters.assign(std::size_t(rows) * 20, 0);
    const double scale = std::ldexp(1.0, h.fixedShift);
    for (int a = 0; a < rows; ++a) {
        const int parity = a & 1;
        double p[2];
        if (!m.displacementTable.empty() && m.tableRows > 0) {
            const std::size_t at = std::size_t(a) * m.tableRows / rows;
            const std::size_t base = std::min(at, std::size_t(m.tableRows - 1)) * 4 + parity * 2;
            p[0] = base + 1 < m.displacementTable.size() ? m.displacementTable[base] : 0;
            p[1] = base + 1 < m.displacementTable.size() ? m.displacementTable[base + 1] : 0;
        } else {
            const double f = (a + 4300.0) / (rows / 2 + 4300.0);
            p[0] = m.baseDisplacement[parity][0] * f;
            p[1] = m.baseDisplacement[parity][1] * f;
        }
        const double t = -a * m.slope;
        double c[10];
        c[0] = t - p[0];
        c[1] = -m.spread - m.spreadS[parity][0];
        c[3] = -m.spreadR[parity][0];
        c[4] = -p[0];
        c[2] = 1 - c[0] - c[1] - c[3] - c[4];
        c[5] = t - p[1];
        c[6] = -m.spread - m.spreadS[parity][1];
        c[8] = -m.spreadR[parity][1];
        c[9] = -p[1];
        c[7] = 1 - c[5] - c[6] - c[8] - c[9];
        static constexpr int kOrder[10] = {0, 5, 2, 6, 3, 7, 4, 9, 1, 8};
        std::uint8_t* out = record->rowFilters.data() + std::size_t(a) * 20;
        for (int i = 0; i < 10; ++i) {
            const auto v = static_cast<std::int16_t>(std::clamp(std::trunc(c[kOrder[i]] * scale), -32768.0, 32767.0));
            out[2 * i] = static_cast<std::uint8_t>(v);
            out[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
        }
    }
}

const std::uint16_t* BlackImageRow3884(const SensorCalibration3884* r, int row) {
    if (r->blackFrame.empty())
        return nullptr;
    const auto& h = r->header;
    std::size_t at;
    if (r->blackFrameIsReadout)
        at = std::size_t(h.sensorTop - h.frameTop + row) * r->blackStride + (h.sensorLeft - h.frameLeft);
    else
        at = std::size_t(h.blackTopRowCount + row) * r->blackStride;
    return at + h.width <= r->blackFrame.size() ? r->blackFrame.data() + at : nullptr;
}

const std::uint16_t* GainImageRow3884(const SensorCalibration3884* r, int row) {
    const std::size_t at = std::size_t(row) * r->gainStride;
    if (r->gainFrame.empty() || at + r->header.width > r->gainFrame.size())
        return nullptr;
    return r->gainFrame.data() + at;
}

const std::uint16_t* BlackTopRow3884(const SensorCalibration3884* r, int row) {
    if (r->blackFrame.empty())
        return nullptr;
    const auto& h = r->header;
    std::size_t at;
    if (r->blackFrameIsReadout)
        at = std::size_t(h.blackTopFirstRow + row) * r->blackStride + (h.sensorLeft - h.frameLeft);
    else
        at = std::size_t(row) * r->blackStride;
    return at + h.width <= r->blackFrame.size() ? r->blackFrame.data() + at : nullptr;
}

void DumpSensorCalibration(const SensorCalibration3884* record, std::FILE* file) {
    const auto& h = record->header;
    const int w = h.width;
    std::vector<std::uint16_t> line(w);
    for (int y = 0; y < h.blackTopRowCount; ++y) {
        const std::uint16_t* row = BlackTopRow3884(record, y);
        for (int x = 0; x < w; ++x)
            line[x] = row != nullptr ? row[x] : 0;
        std::fwrite(line.data(), 2, w, file);
    }
    for (int y = 0; y < h.height; ++y) {
        const std::uint16_t* row = BlackImageRow3884(record, y);
        for (int x = 0; x < w; ++x) {
            const int v = row == nullptr ? 0 : row[x];
            line[x] = static_cast<std::uint16_t>(v < 32767 ? v - 32768 : -1);
        }
        std::fwrite(line.data(), 2, w, file);
    }
    for (int y = 0; y < h.height; ++y) {
        const std::uint16_t* row = GainImageRow3884(record, y);
        for (int x = 0; x < w; ++x)
            line[x] = row != nullptr ? row[x] : 0;
        std::fwrite(line.data(), 2, w, file);
    }
    // Blemish entries per row: the column with (entry >> 10) & 0xFFC0.
    const std::uint8_t* b = record->blemishRows.data();
    const std::size_t length = record->blemishRows.size();
    const std::size_t countBytes = h.version >= 6 ? 4 : 2;
    std::size_t position = 0;
    for (int y = 0; y < h.height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        if (length - position >= countBytes) {
            const std::size_t count = Sc3884Load16(b + position + countBytes - 2);
            position += countBytes;
            for (std::size_t i = 0; i < count && length - position >= 4; ++i, position += 4) {
                const std::uint32_t entry = Sc3884Load32(b + position);
                const int column = entry & 0xFFFF;
                if (column < w)
                    line[column] = static_cast<std::uint16_t>((entry >> 10) & 0xFFC0);
            }
        }
        std::fwrite(line.data(), 2, w, file);
    }
}
