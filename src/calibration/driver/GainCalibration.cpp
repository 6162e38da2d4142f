#include "calibration/driver/GainCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "calibration/driver/FilterFrames.h"
#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/DarkData.h"
#include "calibration/records/FilterMeasure.h"
#include "camera/capture/Camera.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawSensorCorrection.h"
#include "core/XRect.h"
#include "platform/XdgFolders.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/corrections/RowDefectKernels.h"
#include "settings/CameraPreferences.h"
#include "settings/CorrectionSettings.h"
#include "settings/Progress.h"

namespace {

constexpr int kGcBlock = 50;
constexpr int kGcLevelledColumns = 10;

// A debug image of the per-user "Firmware" folder; nothing happens when it cannot be written.
void GcWriteFirmwareFile(const char* name, const void* bytes, std::size_t length) {
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return;
    const std::filesystem::path folder = std::filesystem::path(data) / "Vantrel" / "Firmware";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (std::FILE* file = std::fopen((folder / name).c_str(), "wb")) {
        std::fwrite(bytes, 1, length, file);
        std::fclose(file);
    }
}

// Offset of the calibrated area inside a readout frame of `stride` samples a row.
bool GcOrigin(const CalibrationHeader& h, std::int32_t stride, std::size_t* offset) {
    if (h.sensorLeft < h.frameLeft || h.sensorTop < h.frameTop || stride < h.width)
        return false;
    *offset = static_cast<std::size_t>(h.sensorTop - h.frameTop) * static_cast<std::size_t>(stride) +
              static_cast<std::size_t>(h.sensorLeft - h.frameLeft);
    return true;
}

// The record's gain frame origin and row stride; null without one.
const std::uint16_t* GcGainOrigin(CalibrationRecord* record, std::size_t* stride) {
    const std::uint16_t* origin = GetGainOrigin(record);
    *stride = record->gainFrame ? static_cast<std::size_t>(record->gainRowStride) : record->header.width;
    return origin;
}

} // namespace

int PixelsPerMillimetre(int ccdType) {
    return static_cast<int>(1.0 / GetSensorPixelPitch(ccdType) / 1000.0);
}

std::vector<RadialGain> BuildRadialGainTable(const CalibrationRecord& record, const LensProfile& profile) {
    std::vector<RadialGain> table;
    if (profile.points.empty())
        return table;
    const std::int64_t halfW = record.header.width / 2, halfH = record.header.height / 2;
    const std::size_t entries = static_cast<std::size_t>(((halfH * halfH + halfW * halfW) >> 16) + 2);
    table.resize(entries);
    double spacing = static_cast<double>(PixelsPerMillimetre(record.header.ccdType)) * profile.step / 1000.0;
    if (spacing <= 0)
        spacing = 1;
    const double scale = std::ldexp(1.0, 15 - profile.shift);
    const std::size_t last = profile.points.size() - 1;
    for (std::size_t i = 0; i < entries; ++i) {
        const double r = std::sqrt(static_cast<double>(i) * 65536.0);
        const double position = r / spacing;
        const std::size_t index = std::min(static_cast<std::size_t>(position), last);
        const std::size_t next = std::min(index + 1, last);
        const double fraction = index == last ? 0.0 : position - static_cast<double>(index);
        std::array<std::uint16_t, 3> value{};
        for (int c = 0; c < 3; ++c) {
            const double v = (profile.points[index][c] + (profile.points[next][c] - static_cast<double>(profile.points[index][c])) *
                                                              fraction) * scale;
            value[c] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
        table[i] = {value[0], value[1], value[1], value[2]};
        if (i > 0)
            for (int c = 0; c < 4; ++c)
                table[i][c] = std::max(table[i][c], table[i - 1][c]);
    }
    return table;
}

std::uint16_t MedianGainRatio(int row, int column, CalibrationRecord* record, const std::uint16_t* image,
                              std::int32_t stride) {
    const CalibrationHeader& h = record->header;
    std::size_t gainStride = 0, offset = 0;
    const std::uint16_t* gains = GcGainOrigin(record, &gainStride);
    if (!gains || !image || !GcOrigin(h, stride, &offset) || column < 0 || column >= h.width || h.height == 0)
        return 0;
    std::array<std::int64_t, 3> ratio{};
    for (int k = 0; k < 3; ++k) {
        const int y = std::clamp(row - 2 + 2 * k, 0, int{h.height} - 1);
        const std::int64_t gain = gains[static_cast<std::size_t>(y) * gainStride + column];
        const std::int64_t pixel = image[offset + static_cast<std::size_t>(y) * stride + column];
        ratio[k] = gain > 0 ? std::min<std::int64_t>(pixel * 32768 / gain, 65535) : 65535;
    }
    std::sort(ratio.begin(), ratio.end());
    return static_cast<std::uint16_t>(ratio[1]);
}

bool IsGainFrameFlat(CalibrationRecord* record, std::size_t minimumCount) {
    const CalibrationHeader& h = record->header;
    std::size_t stride = 0;
    const std::uint16_t* gains = GcGainOrigin(record, &stride);
    if (!gains || h.width == 0 || h.height == 0)
        return false;
    const int x0 = std::max(0, h.width / 2 - 125), y0 = std::max(0, h.height / 2 - 125);
    const int x1 = std::min<int>(h.width, x0 + 250), y1 = std::min<int>(h.height, y0 + 250);
    std::uint64_t sum = 0, count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint16_t g = gains[static_cast<std::size_t>(y) * stride + x];
            if (g >= 31768 && g <= 33767) {
                sum += g;
                ++count;
            }
        }
    if (count == 0)
        return false;
    const std::int64_t mean = static_cast<std::int64_t>(sum / count);
    std::size_t near = 0;
    for (int y = 0; y < h.height; ++y) {
        const std::uint16_t* row = gains + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < h.width; ++x)
            near += std::abs(std::int64_t{row[x]} - mean) <= 4;
    }
    return near > minimumCount;
}

bool ComputeWhiteShotGains(const CalibrationRecord& record, const std::uint16_t* image, std::int32_t stride,
                           std::uint16_t* gains, std::vector<std::uint16_t>* levels) {
    const CalibrationHeader& h = record.header;
    std::size_t offset = 0;
    const int width = h.width, height = h.height;
    const int across = (width - 14) / kGcBlock, down = (height - 12) / kGcBlock;
    if (!image || !gains || across <= 0 || down <= 0 || !GcOrigin(h, stride, &offset))
        return false;
    const int oy = h.sensorTop - h.frameTop, ox = h.sensorLeft - h.frameLeft;
    const int gridLeft = (width - across * kGcBlock) / 2, gridTop = (height - down * kGcBlock) / 2;
    const std::size_t cells = static_cast<std::size_t>(across) * down;
    std::vector<double> raw(cells * 4), copy(cells * 4);
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            std::uint16_t means[4] = {};
            const int top = oy + gridTop + by * kGcBlock, left = ox + gridLeft + bx * kGcBlock;
            MeasureBayerChannelMeans(means, top, left, top + kGcBlock, left + kGcBlock, nullptr, image, stride);
            for (int c = 0; c < 4; ++c)
                raw[(static_cast<std::size_t>(by) * across + bx) * 4 + c] = means[c];
        }
    copy = raw;
    auto at = [&](int by, int bx, int c) -> double& { return copy[(static_cast<std::size_t>(by) * across + bx) * 4 + c]; };
    // Edge levelling: the outer block columns take the level of their inner neighbour.
    const int levelled = std::min(kGcLevelledColumns, across - 1);
    for (int side = 0; side < 2; ++side)
        for (int n = levelled - 1; n >= 0; --n) {
            const int column = side == 0 ? n : across - 1 - n;
            const int inner = side == 0 ? column + 1 : column - 1;
            std::vector<double> factors(static_cast<std::size_t>(down) * 4, 1.0);
            for (int k = 2; k <= down - 3; ++k)
                for (int c = 0; c < 4; ++c) {
                    double sumInner = 0, sumSelf = 0;
                    for (int kk = k - 2; kk <= k + 2; ++kk) {
                        sumInner += at(kk, inner, c);
                        sumSelf += at(kk, column, c);
                    }
                    if (sumSelf > 0)
                        factors[static_cast<std::size_t>(k) * 4 + c] = sumInner / sumSelf;
                }
            for (int k = 2; k <= down - 3; ++k)
                for (int c = 0; c < 4; ++c)
                    at(k, column, c) *= factors[static_cast<std::size_t>(k) * 4 + c];
        }
    if (levels) {
        levels->resize(cells * 4);
        for (std::size_t i = 0; i < cells * 4; ++i)
            (*levels)[i] = static_cast<std::uint16_t>(std::clamp(copy[i], 0.0, 65535.0));
    }
    std::array<double, 4> channelMean{};
    for (std::size_t i = 0; i < cells; ++i)
        for (int c = 0; c < 4; ++c)
            channelMean[c] += copy[i * 4 + c];
    for (double& m : channelMean)
        m /= static_cast<double>(cells);
    const double lo = (static_cast<double>(h.packedGainBase) - 127.0 * h.packedGainStep) / 32768.0;
    const double hi = (static_cast<double>(h.packedGainBase) + 126.0 * h.packedGainStep) / 32768.0;
    // Rows and columns kept at unity gain follow the calibrated frame.
    const int firstRow = 4, lastRow = height - 9, firstColumn = 7, lastColumn = width - 8;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* src = image + offset + static_cast<std::size_t>(y) * stride;
        std::uint16_t* dst = gains + offset + static_cast<std::size_t>(y) * stride;
        const int by = std::clamp((y - gridTop) >= 0 ? (y - gridTop) / kGcBlock : 0, 0, down - 1);
        for (int x = 0; x < width; ++x) {
            const int bx = std::clamp((x - gridLeft) >= 0 ? (x - gridLeft) / kGcBlock : 0, 0, across - 1);
            const int c = 2 * ((oy + y) & 1) + ((ox + x) & 1);
            const std::size_t cell = (static_cast<std::size_t>(by) * across + bx) * 4 + c;
            double gain = 1.0;
            if (y >= firstRow && y <= lastRow && x >= firstColumn && x <= lastColumn && raw[cell] > 0) {
                const double a = src[x] * copy[cell] / raw[cell];
                if (a > 0)
                    gain = std::clamp(channelMean[c] / a, lo, hi);
            }
            dst[x] = static_cast<std::uint16_t>(std::clamp(std::trunc(gain * 32768.0), 0.0, 65535.0));
        }
    }
    return true;
}

bool ComputeGainFromWhiteShot(CalibrationRecord* record, std::uint8_t* out, std::size_t length,
                              std::uint32_t* totalLength, const std::uint16_t* image, std::int32_t stride) {
    if (!record || !out || !image || !IsGainFrameFlat(record, 30000000))
        return false;
    const CalibrationHeader& h = record->header;
    std::size_t offset = 0;
    if (!GcOrigin(h, stride, &offset))
        return false;
    const int readoutRows = std::max<int>(record->rawRowCount, h.sensorTop - h.frameTop + h.height);
    std::vector<std::uint16_t> gains(static_cast<std::size_t>(stride) * readoutRows, 32768);
    std::vector<std::uint16_t> levels;
    if (!ComputeWhiteShotGains(*record, image, stride, gains.data(), &levels))
        return false;
    GcWriteFirmwareFile("glob1.raw", levels.data(), levels.size() * 2);
    GcWriteFirmwareFile("raw.raw", image, static_cast<std::size_t>(stride) * readoutRows * 2);
    std::vector<std::uint16_t> calibrated(static_cast<std::size_t>(h.width) * h.height);
    for (int y = 0; y < h.height; ++y)
        std::copy_n(gains.data() + offset + static_cast<std::size_t>(y) * stride, h.width,
                    calibrated.data() + static_cast<std::size_t>(y) * h.width);
    GcWriteFirmwareFile("gain.raw", calibrated.data(), calibrated.size() * 2);
    // The store installs the caller's frame in the record, which must not outlive this call: an
    // installed frame of the record's owner takes the new gains instead.
    std::uint16_t* const installed = record->gainFrame;
    const std::int32_t installedStride = record->gainRowStride;
    if (!StoreGainRows(record, out, length, gains.data(), stride)) {
        SetGainFrame(record, installed, installedStride);
        return false;
    }
    if (installed && installedStride >= h.width) {
        std::size_t installedOffset = 0;
        if (GcOrigin(h, installedStride, &installedOffset))
            for (int y = 0; y < h.height; ++y)
                std::copy_n(calibrated.data() + static_cast<std::size_t>(y) * h.width, h.width,
                            installed + installedOffset + static_cast<std::size_t>(y) * installedStride);
    }
    SetGainFrame(record, installed, installedStride);
    if (totalLength)
        *totalLength = h.totalLength;
    return true;
}

void ApplyRadialGain(const CalibrationRecord& record, const std::vector<RadialGain>& table, std::uint16_t* frame,
                     std::int32_t stride) {
    const CalibrationHeader& h = record.header;
    std::size_t offset = 0;
    if (table.empty() || !frame || !GcOrigin(h, stride, &offset))
        return;
    const std::int64_t cx = h.width / 2, cy = h.height / 2;
    for (int y = 0; y < h.height; ++y) {
        std::uint16_t* row = frame + offset + static_cast<std::size_t>(y) * stride;
        const std::int64_t dy = y - cy;
        for (int x = 0; x < h.width; ++x) {
            const std::int64_t dx = x - cx;
            const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>((dx * dx + dy * dy) >> 16),
                                                            table.size() - 1);
            const int channel = 2 * (y & 1) + (x & 1);
            const std::uint32_t v = (std::uint32_t{row[x]} * table[index][channel] + 16384) >> 15;
            row[x] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 65535));
        }
    }
}

void BuildMissingLinearityTables(CalibrationRecord* record) {
    const std::size_t points = record->linearityPoints.size() / 2;
    if (!record->luts[0].empty() || points <= 2)
        return;
    const int channels = std::clamp<int>(record->header.readoutChannels, 1, 2);
    for (int c = 0; c < channels && static_cast<std::size_t>(c) < points; ++c) {
        std::vector<std::uint16_t>& lut = record->luts[static_cast<std::size_t>(c)];
        lut.resize(65536);
        for (std::size_t v = 0; v < lut.size(); ++v)
            lut[v] = static_cast<std::uint16_t>(v);
        BuildLinearityLut(channels, lut.data(), record->linearityPoints.data() + 2 * c, points - c);
    }
}

void RepairRaisedColumns(const CalibrationRecord& record, std::uint16_t* frame, std::int32_t stride) {
    const CalibrationHeader& h = record.header;
    std::size_t offset = 0;
    if (!frame || !GcOrigin(h, stride, &offset))
        return;
    for (std::size_t i = 0; i + 3 < record.badColumns.size(); i += 4) {
        const int column = record.badColumns[i];
        if (record.badColumns[i + 1] != 1 || column < 2 || column > h.width - 4)
            continue;
        for (int y = 0; y < h.height; ++y) {
            std::uint16_t* p = frame + offset + static_cast<std::size_t>(y) * stride + column;
            if (p[0] > p[-2] && p[0] > p[2])
                p[0] = static_cast<std::uint16_t>((std::uint32_t{p[-2]} + p[2]) / 2);
        }
    }
}

namespace {

constexpr std::uint32_t kBlemishThresholdColumn = 1u << 29;

// Lends a member of the record another value for as long as it lives; its own value comes back
// at the end.
template <typename T>
class LentMember {
public:
    LentMember(T& member, T value) : m_member(member), m_own(std::move(member)) { m_member = std::move(value); }
    ~LentMember() { m_member = std::move(m_own); }
    LentMember(const LentMember&) = delete;
    LentMember& operator=(const LentMember&) = delete;

private:
    T& m_member;
    T m_own;
};

} // namespace

std::vector<std::uint8_t> SelectThresholdColumnPixels(const CalibrationRecord& record, const std::uint16_t* frame,
                                                      std::int32_t stride) {
    const CalibrationHeader& h = record.header;
    const std::vector<std::uint8_t>& rows = record.blemishRows;
    std::size_t offset = 0;
    if (!frame || h.height <= 0 || !GcOrigin(h, stride, &offset))
        return rows;
    // The first ten threshold columns of the list, each with the row up to which its pixels are
    // repaired (none yet).
    struct Tracked {
        int column;
        std::uint16_t threshold;
        int lastRepairedRow;
    };
    std::vector<Tracked> tracked;
    const std::size_t listed = std::min<std::size_t>(record.badColumnCount, record.badColumns.size() / 4);
    for (std::size_t k = 0; k < listed && tracked.size() < kTrackedThresholdColumns; ++k)
        if (record.badColumns[4 * k + 1] == 5 && record.badColumns[4 * k] < h.width)
            tracked.push_back({record.badColumns[4 * k], record.badColumns[4 * k + 3], -1});
    std::vector<std::uint8_t> kept;
    kept.reserve(rows.size());
    std::size_t at = 0;
    for (int y = 0; y < h.height && at + 4 <= rows.size(); ++y) {
        const std::uint16_t* line = frame + offset + static_cast<std::size_t>(y) * stride;
        for (Tracked& t : tracked)
            if (line[t.column] >= t.threshold)
                t.lastRepairedRow = y + kThresholdColumnRows - 1;
        std::uint16_t fromMap = 0, entries = 0;
        std::memcpy(&fromMap, rows.data() + at, 2);
        std::memcpy(&entries, rows.data() + at + 2, 2);
        const std::size_t end = std::min(rows.size(), at + 4 + std::size_t{entries} * 4);
        const std::size_t head = kept.size();
        kept.resize(head + 4);
        std::uint16_t count = 0, mapCount = 0;
        for (std::size_t e = at + 4; e + 4 <= end; e += 4) {
            std::uint32_t entry = 0;
            std::memcpy(&entry, rows.data() + e, 4);
            if (entry & kBlemishThresholdColumn) {
                const int column = static_cast<int>(entry & 0xFFFF);
                const auto t = std::find_if(tracked.begin(), tracked.end(),
                                            [column](const Tracked& c) { return c.column == column; });
                if (t == tracked.end() || y > t->lastRepairedRow)
                    continue;
            }
            const std::size_t index = static_cast<std::size_t>((e - at - 4) / 4);
            if (index < fromMap)
                ++mapCount;
            const std::size_t place = kept.size();
            kept.resize(place + 4);
            std::memcpy(kept.data() + place, &entry, 4);
            ++count;
        }
        std::memcpy(kept.data() + head, &mapCount, 2);
        std::memcpy(kept.data() + head + 2, &count, 2);
        at = at + 4 + std::size_t{entries} * 4;
    }
    return kept;
}

std::vector<std::uint16_t> DetectExtraColumns(const CalibrationRecord& record, const std::uint16_t* frame,
                                              std::int32_t stride, std::uint16_t* threshold) {
    const CalibrationHeader& h = record.header;
    std::vector<std::uint16_t> extra;
    std::size_t offset = 0;
    *threshold = 0;
    if (!frame || h.width <= 0 || h.height <= 0 || !GcOrigin(h, stride, &offset))
        return extra;
    // The search is more sensitive than a capture's: two thirds of the detect level.
    CCameraPreferences* preferences = GetCameraPreferences();
    std::optional<CCameraPreferences> standIn;
    if (!preferences) {
        standIn.emplace();
        preferences = &*standIn;
        SetCameraPreferences(preferences);
    }
    const std::int16_t level = preferences->fColumnDetectLevel;
    preferences->fColumnDetectLevel = static_cast<std::int16_t>(level * 2 / 3);
    std::vector<std::uint16_t> hits(static_cast<std::size_t>(h.width), 0);
    std::uint16_t variance = 0, hitCount = 0;
    const bool found = DetectBadColumns(frame + offset, stride, nullptr, &variance, threshold, &hitCount,
                                        CXRect{0, 0, h.width, h.height}, hits.data());
    preferences->fColumnDetectLevel = level;
    if (standIn)
        SetCameraPreferences(nullptr);
    if (!found) {
        *threshold = 0;
        return extra;
    }
    const std::size_t listed = std::min<std::size_t>(record.badColumnCount, record.badColumns.size() / 4);
    for (int x = 0; x < h.width && extra.size() / 4 < kMaxExtraColumns; ++x) {
        if (hits[static_cast<std::size_t>(x)] == 0)
            continue;
        bool known = false;
        for (std::size_t k = 0; k < listed && !known; ++k)
            known = record.badColumns[4 * k] == x;
        if (!known)
            extra.insert(extra.end(), {static_cast<std::uint16_t>(x), 4, 0, 0});
    }
    return extra;
}

void RepairShadedColumns(const CalibrationRecord& record, const std::vector<std::uint16_t>& extraColumns,
                         std::uint16_t threshold, std::uint16_t* frame, std::int32_t stride) {
    const CalibrationHeader& h = record.header;
    std::size_t offset = 0;
    if (!frame || h.height < 5 || !GcOrigin(h, stride, &offset))
        return;
    std::vector<std::uint16_t> columns = extraColumns;
    const std::size_t listed = std::min<std::size_t>(record.badColumnCount, record.badColumns.size() / 4);
    for (std::size_t k = 0; k < listed; ++k)
        if (record.badColumns[4 * k + 1] == 4)
            columns.insert(columns.end(), record.badColumns.begin() + static_cast<std::ptrdiff_t>(4 * k),
                           record.badColumns.begin() + static_cast<std::ptrdiff_t>(4 * k + 4));
    if (columns.empty())
        return;
    const int count = static_cast<int>(columns.size() / 4);
    std::uint16_t* area = frame + offset;
    for (int y = 2; y < h.height - 2; ++y)
        RepairShadowColumns(columns.data(), area + static_cast<std::size_t>(y) * stride,
                            area + static_cast<std::size_t>(y - 2) * stride,
                            area + static_cast<std::size_t>(y + 2) * stride, count, threshold, h.width);
}

namespace {

// Lends a record without stored blemish lists the lists of its defect maps, for as long as it
// lives; the record's own lists, flags and cursor are restored when it ends.
class ScratchBlemishData {
public:
    explicit ScratchBlemishData(CalibrationRecord* record) : m_record(record) {
        if (!record->blemishRows.empty() || record->defectMap == nullptr || record->bitmapWordsPerRow <= 0 ||
            record->header.height <= 0)
            return;
        std::vector<std::uint8_t> rows(kMaxBlemishBytes);
        const std::uint32_t bytes = WriteBlemishData(record, rows.data(), rows.size(), nullptr);
        if (bytes == 0)
            return;
        rows.resize(bytes);
        m_lent = true;
        m_flags = record->correctionFlags;
        m_cursor = record->blemishCursor;
        record->blemishRows = std::move(rows);
        record->correctionFlags |= kCorrBlemish;
    }
    ~ScratchBlemishData() {
        if (!m_lent)
            return;
        m_record->blemishRows.clear();
        m_record->correctionFlags = m_flags;
        m_record->blemishCursor = m_cursor;
    }
    ScratchBlemishData(const ScratchBlemishData&) = delete;
    ScratchBlemishData& operator=(const ScratchBlemishData&) = delete;

private:
    CalibrationRecord* m_record;
    bool m_lent = false;
    std::uint32_t m_flags = 0;
    std::size_t m_cursor = 0;
};

constexpr std::uint32_t kDarkReferenceLevel = 0x2;

// The black top rows' statistics of a readout frame: the pixels of the calibrated columns of
// rows 4 .. blackTopFirstRow + blackTopRowCount - 1, as BlackTopNoise measures them.
double BlackTopMean(const CalibrationHeader& h, const std::int16_t* frame, std::int32_t stride) {
    const int left = std::max(0, int(h.sensorLeft) - int(h.frameLeft));
    const int right = std::min(left + int(h.width), int(stride));
    const int last = int(h.blackTopFirstRow) + int(h.blackTopRowCount);
    std::int64_t sum = 0, n = 0;
    for (int y = 4; y < last; ++y)
        for (int x = left; x < right; ++x, ++n)
            sum += frame[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
    return n > 0 ? double(sum) / double(n) : 0.0;
}

// Below version 20 the installed black frame is scaled about its black top mean by the ratio of
// the shot's black top noise to its own. False when either has no noise to compare.
bool ScaleBlackFrameToShot(const CalibrationRecord& record, const std::uint16_t* shot, std::int32_t stride,
                           std::vector<std::int16_t>* scaled) {
    const CalibrationHeader& h = record.header;
    const std::int32_t blackStride = record.blackRowStride;
    // The rows the corrections read: the readout down to the calibrated area's last row.
    const int rows = h.sensorTop - h.frameTop + h.height;
    if (!record.blackFrame || blackStride <= 0 || rows <= 0)
        return false;
    const double own = BlackTopNoise(record, nullptr, 0), seen = BlackTopNoise(record, shot, stride);
    if (!(own > 0) || !(seen > 0))
        return false;
    const double ratio = seen / own, centre = BlackTopMean(h, record.blackFrame, blackStride);
    scaled->resize(std::size_t(blackStride) * std::size_t(rows));
    for (std::size_t k = 0; k < scaled->size(); ++k)
        (*scaled)[k] = std::int16_t(
            std::clamp(std::lround(centre + (record.blackFrame[k] - centre) * ratio), -32768L, 32767L));
    return true;
}

// The dark level of every calibrated row, per readout channel, written into the reference
// columns of the readout copy, where the row corrections measure it:
// - from version 20, the regression of the black frame's pixels on its reference columns: the
//   shot's reference deviation from its median, taken along a straight line through the mean
//   deviation of the black top rows and that of the last 18 rows, times the regression's slope;
// - below, on the 4192-wide readouts of CCD types 4 and 6, the black top level tracked down
//   the shot's reference columns.
// Other records keep each row's own reference level.
void SetFrameDarkLevels(CalibrationRecord* record, std::uint16_t* readout, std::int32_t stride, int rows) {
    const CalibrationHeader& h = record->header;
    const int refColumn = record->darkRefColumn;
    const int g = h.sensorTop - h.frameTop;
    if (refColumn <= 0 || refColumn + 4 >= stride || g < 0 || h.height < 18 || g + h.height > rows)
        return;
    const bool two = h.readoutChannels >= 2;
    const int channels = two ? 2 : 1, step = two ? 2 : 1;
    auto rowAt = [&](int y) { return readout + std::size_t(y) * std::size_t(stride); };
    std::vector<int> levels(std::size_t(h.height) * 2, 0);
    if (h.version >= 20) {
        double slopes[2], intercepts[2];
        int tails[2];
        if (!MeasureDarkCorrelation(*record, slopes, intercepts, tails))
            return;
        const int lastTop = std::min<int>(h.blackTopFirstRow + h.blackTopRowCount, rows);
        const int firstTail = g + h.height - 18;
        if (lastTop <= 4)
            return;
        for (int ch = 0; ch < channels; ++ch) {
            const int first = refColumn + (two ? ch : 0);
            std::vector<double> reference(static_cast<std::size_t>(rows));
            for (int y = 0; y < rows; ++y)
                reference[std::size_t(y)] = DarkReferenceLevel(rowAt(y), first, stride, step);
            std::vector<double> sorted = reference;
            std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
            const double median = sorted[sorted.size() / 2];
            double top = 0, tail = 0;
            for (int y = 4; y < lastTop; ++y)
                top += reference[std::size_t(y)] - median;
            for (int y = firstTail; y < g + h.height; ++y)
                tail += reference[std::size_t(y)] - median;
            top /= lastTop - 4;
            tail /= 18;
            const double topRow = (4 + lastTop - 1) / 2.0, tailRow = firstTail + 8.5;
            for (int i = 0; i < h.height; ++i) {
                const double deviation = top + (tail - top) * (g + i - topRow) / (tailRow - topRow);
                levels[std::size_t(2 * i + ch)] = int(std::lround(median + slopes[ch] * deviation));
            }
        }
    } else if ((h.ccdType == 4 || h.ccdType == 6) && stride >= 4192) {
        record->blackTopTrackRow = -1;
        for (int i = 0; i < h.height; ++i)
            levels[std::size_t(2 * i)] = levels[std::size_t(2 * i + 1)] = BlackTopLevel(record, g + i, readout, stride);
        record->blackTopTrackRow = -1;
    } else {
        return;
    }
    for (int i = 0; i < h.height; ++i) {
        std::uint16_t* row = rowAt(g + i);
        for (int ch = 0; ch < channels; ++ch) {
            const auto level = std::uint16_t(std::clamp(levels[std::size_t(2 * i + ch)], 0, 65535));
            for (int c = refColumn + (two ? ch : 0); c < stride; c += step)
                row[c] = level;
        }
    }
}

// Below version 20 the filter rows of a whole frame come from the stored rows or the crosstalk
// model with the lens profile's gains; false (the record's own rows stay) when a row fails.
bool LensFilterRows(CalibrationRecord* record, const LensProfile* lensProfile, std::vector<std::int16_t>* rows) {
    const int height = record->header.height;
    if (height <= 0)
        return false;
    const std::string error = record->lastError;
    rows->resize(std::size_t(height) * 15);
    for (int y = 0; y < height; ++y)
        if (!ComputeFilterRowWithLens(lensProfile, rows->data() + std::size_t(y) * 15, record, y)) {
            record->lastError = error;
            return false;
        }
    return true;
}

} // namespace

void ApplyCalibrationToFrame(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride,
                             const LensProfile* lensProfile, CProgress* progress) {
    if (!record || !frame || stride <= 0)
        return;
    const CalibrationHeader& h = record->header;
    std::size_t offset = 0;
    if (!GcOrigin(h, stride, &offset))
        return;
    BuildMissingLinearityTables(record);
    // A record still being built keeps its defects in its maps: their blemish data are made in a
    // scratch for this correction and the record is handed back as it was.
    ScratchBlemishData scratch(record);
    // Older records: the pixels of threshold columns are repaired only just after the column
    // reached its threshold in this frame.
    const bool older = h.version < 20;
    std::optional<LentMember<std::vector<std::uint8_t>>> tracked;
    if (older && !record->blemishRows.empty())
        tracked.emplace(record->blemishRows, SelectThresholdColumnPixels(*record, frame, stride));
    // Corrections that take whole readout rows get the readout; the others the calibrated area.
    const std::uint32_t settings = GetCorrectionSettingsWord();
    const std::uint32_t active = ActiveSensorCorrections(*record, settings);
    const bool full = (active & 0x1FEu) != 0;
    const int rows = full ? std::max<int>(record->rawRowCount, h.sensorTop - h.frameTop + h.height) : h.height;
    const std::int32_t rowLength = full ? stride : h.width;
    std::vector<std::uint16_t> input;
    if (full) {
        input.assign(frame, frame + static_cast<std::size_t>(stride) * rows);
    } else {
        input.resize(static_cast<std::size_t>(h.width) * h.height);
        for (int y = 0; y < h.height; ++y)
            std::copy_n(frame + offset + static_cast<std::size_t>(y) * stride, h.width,
                        input.data() + static_cast<std::size_t>(y) * h.width);
    }
    // Older records: the black frame scaled to the shot's noise.
    std::optional<LentMember<std::int16_t*>> scaledBlack;
    std::vector<std::int16_t> scaledBlackFrame;
    if (full && older && ScaleBlackFrameToShot(*record, frame, stride, &scaledBlackFrame))
        scaledBlack.emplace(record->blackFrame, scaledBlackFrame.data());
    // The dark level of each row from the frame as a whole, not from the row's own reference.
    if (full && (active & kDarkReferenceLevel))
        SetFrameDarkLevels(record, input.data(), stride, rows);
    // Older records: the filter rows adjusted by the lens profile.
    std::optional<LentMember<std::vector<std::int16_t>>> lensFilter;
    std::optional<LentMember<std::uint32_t>> lensFilterWidth;
    std::vector<std::int16_t> filterRows;
    if (older && (active & kCorrFilter) && LensFilterRows(record, lensProfile, &filterRows)) {
        lensFilter.emplace(record->filterRows, std::move(filterRows));
        lensFilterWidth.emplace(record->filterValuesPerRow, 15u);
    }
    const std::uint16_t* source = input.data();
    const std::size_t samples = static_cast<std::size_t>(rowLength) * rows;
    std::vector<std::uint16_t> corrected(samples, 0);
    // In chunks of 64 rows, as a capture delivers them.
    const std::size_t chunk = static_cast<std::size_t>(rowLength) * 64;
    for (std::size_t start = 0; start < samples; start += chunk) {
        const std::size_t count = std::min(chunk, samples - start);
        ApplyRawSensorCorrections(source + start, rowLength, record, count, record->darkRefColumn, start == 0,
                                  corrected.data(), corrected.size(), settings);
        if (progress)
            progress->SetFraction(double(start + count) / double(samples));
    }
    // The corrections leave calibrated row y at the start of their row y; the rest of the
    // readout keeps its samples.
    for (int y = 0; y < h.height; ++y)
        std::copy_n(corrected.data() + static_cast<std::size_t>(y) * rowLength, h.width,
                    frame + offset + static_cast<std::size_t>(y) * stride);
    if (lensProfile)
        ApplyRadialGain(*record, BuildRadialGainTable(*record, *lensProfile), frame, stride);
    // Older records list fewer of the sensor's faint columns: the frame is searched for more.
    std::uint16_t threshold = 0;
    std::vector<std::uint16_t> extraColumns;
    if (older)
        extraColumns = DetectExtraColumns(*record, frame, stride, &threshold);
    RepairShadedColumns(*record, extraColumns, threshold, frame, stride);
    RepairRaisedColumns(*record, frame, stride);
}
