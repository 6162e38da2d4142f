#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/records/CastGainFold.h"

#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawSensorCorrection.h"
#include "core/Stream.h"
#include "platform/XdgFolders.h"

namespace {

constexpr char kCastGainMagic[8] = {'C', 'A', 'S', 'T', 'G', 'A', 'I', 'N'};

std::uint16_t CgGet16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
void CgPut16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

std::uint32_t CgWordSum(const std::uint8_t* bytes, std::size_t begin, std::size_t end) {
    std::uint32_t sum = 0;
    for (std::size_t i = begin; i + 1 < end; i += 2)
        sum += CgGet16(bytes + i);
    return sum;
}

// The stored record as a debug file of the per-user "Firmware" folder; false when it cannot
// be written.
bool WriteDebugRecord(const char* name, const std::uint8_t* bytes, std::size_t length) {
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return false;
    const std::filesystem::path folder = std::filesystem::path(data) / "Vantrel" / "Firmware";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::FILE* file = std::fopen((folder / name).c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes, 1, length, file) == length;
    return std::fclose(file) == 0 && written;
}

// The factor of list j (pairs of u32 as GetCastGainFactors makes them) at column x.
std::int64_t FactorAt(const std::uint32_t* factors, int entries, int j, int x) {
    for (int e = 0; e + 1 < entries; ++e) {
        const std::uint32_t a = factors[2 * e + j], b = factors[2 * (e + 1) + j];
        const int ca = int(a & 0xFFFF), cb = int(b & 0xFFFF);
        if (x < cb || e + 2 == entries) {
            const std::int64_t fa = a >> 16, fb = b >> 16;
            if (cb <= ca || x <= ca)
                return fa;
            return fa + (fb - fa) * (std::min(x, cb) - ca) / (cb - ca);
        }
    }
    return entries > 0 ? std::int64_t(factors[j] >> 16) : 0;
}

}  // namespace

bool ReadCastGainBlock(CalibrationRecord* record, CStream* stream) {
    const int remaining = stream->GetLength() - stream->GetPosition();
    if (remaining < 8)
        return false;
    char magic[8];
    stream->Read(magic, 8);
    if (std::memcmp(magic, kCastGainMagic, 8) != 0 || remaining < 8 + 12)
        return false;
    const std::uint16_t mark = std::uint16_t(ReadShort(stream));
    if ((mark >> 8) < (mark & 0xFF))
        stream->SetBigEndian(!stream->IsBigEndian());
    CastGainGridHeader header;
    header.gridType = std::uint16_t(ReadShort(stream));
    header.cellWidth = std::uint16_t(ReadShort(stream));
    header.cellHeight = std::uint16_t(ReadShort(stream));
    header.gridColumns = std::uint16_t(ReadShort(stream));
    header.gridRows = std::uint16_t(ReadShort(stream));
    // A block refused for its header (a grid beyond frame coordinates is damaged) leaves the
    // record's grid as it was.
    if (!IsUsableCastGainHeader(header))
        return false;
    // The cells the header announces must all be in the block.
    const std::size_t values = std::size_t(header.gridColumns) * header.gridRows * 4;
    if (values > std::size_t(remaining - 20) / 2)
        return false;
    std::vector<std::uint16_t> cells(values);
    for (auto& v : cells)
        v = std::uint16_t(ReadShort(stream));
    if (!AllocCastGainGrid(header, record))
        return false;
    record->castGain->cells = std::move(cells);
    ComputeCastGainCentre(record);
    return true;
}

void WriteCastGainBlock(CStream* stream, const CalibrationRecord& record) {
    if (!record.castGain)
        return;
    const CastGainGrid& g = *record.castGain;
    stream->Write(kCastGainMagic, 8);
    WriteShort(stream, 256);
    for (const std::uint16_t v :
         {g.header.gridType, g.header.cellWidth, g.header.cellHeight, g.header.gridColumns, g.header.gridRows})
        WriteShort(stream, std::int16_t(v));
    for (const std::uint16_t v : g.cells)
        WriteShort(stream, std::int16_t(v));
}

bool WriteCastGainValues(const CalibrationRecord& record, std::FILE* file) {
    if (!record.castGain || !file)
        return false;
    const std::vector<std::uint16_t>& cells = record.castGain->cells;
    std::vector<std::uint8_t> bytes(cells.size() * 2);
    for (std::size_t i = 0; i < cells.size(); ++i)
        CgPut16(bytes.data() + 2 * i, cells[i]);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool FoldCastGainIntoGains(CalibrationRecord* record, std::uint8_t* out, std::size_t capacity,
                           const CastGainGrid& grid) {
    CalibrationHeader& h = record->header;
    const std::uint64_t plain = std::uint64_t(h.gainBlackOffset) + 4ull * h.width * h.height;
    if (h.version >= 20 || h.width == 0 || h.height == 0 || h.totalLength > capacity || plain > capacity ||
        h.gainBlackOffset < kCalibrationHeaderSize || h.totalLength < kCalibrationHeaderSize)
        return false;
    const std::uint32_t compression = h.compression;
    const bool saved = WriteDebugRecord("dbb.ccd", out, h.totalLength);
    if (compression == 1) {
        if (ExpandCalibrationTail(out, capacity, record, out, h.totalLength) == 0)
            return false;
    } else if (plain > h.totalLength) {
        return false;
    }
    // The given grid stands in for the record's own while the rows are folded.
    const bool hadGrid = record->castGain.has_value();
    CastGainGrid own;
    if (hadGrid)
        own = std::move(*record->castGain);
    record->castGain = grid;
    ComputeCastGainCentre(record);
    const int entries = CastFactorEntries(*record);
    std::vector<std::uint32_t> factors(std::size_t(2 * entries));
    const int shift = std::min<int>(h.fixedShift, 30);
    bool complete = true;
    for (int y = 0; y < h.height && complete; ++y) {
        if (!GetCastGainFactors(*record, factors.data(), y, 1.0)) {
            complete = false;
            break;
        }
        std::uint8_t* row = out + h.gainBlackOffset + std::size_t(y) * 4 * h.width;
        for (int x = 0; x < h.width; ++x) {
            // Pixel pairs: black j, black j + 1, gain j, gain j + 1.
            std::uint8_t* gain = row + std::size_t(x / 2) * 8 + 4 + 2 * (x & 1);
            const std::int64_t folded = (FactorAt(factors.data(), entries, x & 1, x) * CgGet16(gain)) >> shift;
            if (folded >= 4101 && folded <= 59999)
                CgPut16(gain, std::uint32_t(folded));
        }
    }
    record->castGain.reset();
    if (hadGrid)
        record->castGain = std::move(own);
    if (saved)
        WriteDebugRecord("dba.ccd", out, std::size_t(plain));
    h.compression = compression;
    FinishCalibrationRecord(out, capacity, record, std::uint32_t(plain));
    return complete;
}

bool FoldCastGainIntoFilter(CalibrationRecord* record, std::uint8_t* out, std::size_t length) {
    CalibrationHeader& h = record->header;
    const std::size_t per = record->filterValuesPerRow;
    const std::size_t bytes = per * h.height * 2;
    if (!record->castGain || h.version >= 20 || per < 15 || record->filterRows.size() < per * h.height ||
        length < kCalibrationHeaderSize || h.filterOffset < kCalibrationHeaderSize || h.filterOffset > length ||
        length - h.filterOffset < bytes || h.totalLength > length || bytes > SectionLength(h.filterOffset, *record))
        return false;
    const int entries = CastFactorEntries(*record);
    std::vector<std::uint32_t> factors(std::size_t(2 * entries));
    std::vector<std::int16_t> rows = record->filterRows;
    const double one = double(1 << std::min<int>(h.fixedShift, 30));
    for (int y = 0; y < h.height; ++y) {
        if (!GetCastGainFactors(*record, factors.data(), y, 1.0))
            return false;
        for (int j = 0; j < 2; ++j) {
            double weighted = 0, spans = 0;
            int previous = 0;
            for (int e = 1; e < entries; ++e) {
                const int column = std::min<int>(factors[2 * e + j] & 0xFFFF, h.width);
                const int span = std::max(column - previous, 0);
                weighted += double(factors[2 * e + j] >> 16) * span;
                spans += span;
                previous = column;
            }
            if (spans <= 0)
                continue;
            std::int16_t& centre = rows[std::size_t(y) * per + (j == 0 ? 2 : 7)];
            centre = std::int16_t(std::clamp(centre * (weighted / spans) / one, -32768.0, 32767.0));
        }
    }
    record->filterRows = rows;
    const std::uint32_t before = CgWordSum(out, h.filterOffset, h.filterOffset + bytes);
    for (std::size_t i = 0; i < per * h.height; ++i)
        CgPut16(out + h.filterOffset + 2 * i, std::uint16_t(rows[i]));
    const std::uint32_t after = CgWordSum(out, h.filterOffset, h.filterOffset + bytes);
    h.storedChecksum += after - before;
    h.plainChecksum += after - before;
    h.totalLength = std::uint32_t(out[4] | (out[5] << 8) | (out[6] << 16) | (std::uint32_t(out[7]) << 24));
    WriteCalibrationHeader(*record, out, false);
    return true;
}

bool StoreCastGainInRecord(CalibrationRecord* record, std::uint8_t* out, std::size_t length) {
    CalibrationHeader& h = record->header;
    if (!record->castGain || h.version < 20 || length < kCalibrationHeaderSize || h.totalLength > length ||
        h.castGainOffset < kCalibrationHeaderSize || h.castGainOffset >= h.totalLength)
        return false;
    const bool saved = WriteDebugRecord("dbb.ccd", out, h.totalLength);
    const CastGainGridHeader& g = record->castGain->header;
    const std::size_t words = 16 + 4 * std::size_t(g.gridColumns) * g.gridRows;
    const std::uint32_t section = SectionLength(h.castGainOffset, *record);
    if (section / 2 < words || h.castGainOffset + words * 2 > length)
        return false;
    std::vector<std::uint8_t> grid(section);
    const std::uint32_t bytes = WriteCastGainGrid(*record, grid.data(), grid.size());
    if (bytes == 0)
        return false;
    const std::uint32_t before = CgWordSum(out, h.castGainOffset, h.castGainOffset + bytes);
    std::memcpy(out + h.castGainOffset, grid.data(), bytes);
    const std::uint32_t after = CgWordSum(out, h.castGainOffset, h.castGainOffset + bytes);
    h.storedChecksum += after - before;
    h.plainChecksum += after - before;
    h.totalLength = std::uint32_t(out[4] | (out[5] << 8) | (out[6] << 16) | (std::uint32_t(out[7]) << 24));
    WriteCalibrationHeader(*record, out, false);
    if (saved)
        WriteDebugRecord("dba.ccd", out, h.totalLength);
    return true;
}
