#include "camera/commands/BackRepair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageEEPROM.h"
#include "imagefiles/K40Date.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "camera/storage/K40ShotRecord.h"
#include "imagefiles/K40RecordLayout.h"
#include "core/MessageBox.h"
#include "platform/Clock.h"
#include "settings/Progress.h"

namespace {

constexpr char kBrMagic[] = "EEPROMFIX";
constexpr std::uint32_t kBrMagicBytes = 9;
constexpr std::uint32_t kBrNandBlock = 0x21000;
constexpr std::uint8_t kBrNandBuffer = 10;
constexpr std::uint8_t kBrFileTableBuffer = 61;

void BrPut32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t BrGet32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void BrPutFloat(std::uint8_t* p, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    BrPut32(p, v);
}
float BrGetFloat(const std::uint8_t* p) {
    const std::uint32_t v = BrGet32(p);
    float f = 0.0f;
    std::memcpy(&f, &v, 4);
    return f;
}
double BrGetDoubleBE(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    double d = 0.0;
    std::memcpy(&d, &v, 8);
    return d;
}

bool BrFailed(std::int16_t status) { return (static_cast<std::uint16_t>(status) & 0x8000) != 0; }

double BrMedian3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

} // namespace

std::uint32_t BuildBackValuesFile(const SBackValuesBlock& back, const SEEPROMTableBlock& table, std::uint8_t* out) {
    std::memset(out, 0, kBackValuesFileBytes);
    std::memcpy(out, kBrMagic, kBrMagicBytes);
    BrPut32(out + 9, kBackValuesFileBytes);
    BrPut32(out + 13, 1);
    const std::uint32_t values[12] = {back.backId,     back.ccdSerial,    back.eepromValueA, back.year,
                                      back.month,      back.day,          back.backValue1,   back.signature,
                                      back.eepromValueB, back.backValue2, back.backValue3,   back.flags};
    for (int i = 0; i < 12; ++i)
        BrPut32(out + 17 + 4 * i, values[i]);
    std::uint8_t* t = out + 65;
    for (int i = 0; i < 16; ++i) {
        t[2 * i] = static_cast<std::uint8_t>(table.columnA[static_cast<std::size_t>(i)]);
        t[2 * i + 1] = static_cast<std::uint8_t>(table.columnA[static_cast<std::size_t>(i)] >> 8);
        t[32 + 2 * i] = static_cast<std::uint8_t>(table.columnB[static_cast<std::size_t>(i)]);
        t[32 + 2 * i + 1] = static_cast<std::uint8_t>(table.columnB[static_cast<std::size_t>(i)] >> 8);
        BrPutFloat(t + 64 + 4 * i, table.columnC[static_cast<std::size_t>(i)]);
    }
    BrPutFloat(t + 128, table.value1);
    BrPutFloat(t + 132, table.value2);
    t[136] = table.flag1;
    t[137] = table.flag2;
    return kBackValuesFileBytes;
}

bool ParseBackValuesFile(const std::uint8_t* data, std::uint32_t length, SBackValuesBlock& back,
                         SEEPROMTableBlock& table) {
    if (data == nullptr || length < 17 || std::memcmp(data, kBrMagic, kBrMagicBytes) != 0)
        return false;
    const std::uint32_t total = BrGet32(data + 9);
    // The blocks must lie within both the announced size and the data.
    if (length < total || total <= 203 || total < kBackValuesFileBytes || BrGet32(data + 13) != 1)
        return false;
    std::uint32_t values[12];
    for (int i = 0; i < 12; ++i)
        values[i] = BrGet32(data + 17 + 4 * i);
    back = SBackValuesBlock{values[0], values[1], values[2], values[3],  values[4],  values[5],
                            values[6], values[7], values[8], values[9], values[10], values[11]};
    const std::uint8_t* t = data + 65;
    for (int i = 0; i < 16; ++i) {
        table.columnA[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(t[2 * i] | (t[2 * i + 1] << 8));
        table.columnB[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(t[32 + 2 * i] | (t[32 + 2 * i + 1] << 8));
        table.columnC[static_cast<std::size_t>(i)] = BrGetFloat(t + 64 + 4 * i);
    }
    table.value1 = BrGetFloat(t + 128);
    table.value2 = BrGetFloat(t + 132);
    table.flag1 = t[136];
    table.flag2 = t[137];
    return true;
}

void ParseTableBlock(const std::uint8_t* source, SEEPROMTableBlock& table) {
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* a = source + 4 * i;
        const std::uint8_t* b = source + 64 + 4 * i;
        table.columnA[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(a[0] | (a[1] << 8));
        table.columnB[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        table.columnC[static_cast<std::size_t>(i)] = static_cast<float>(BrGetDoubleBE(source + 128 + 8 * i));
    }
    // 128 + 128 = 256, then 384 bytes skipped.
    table.value1 = static_cast<float>(BrGetDoubleBE(source + 640));
    table.value2 = static_cast<float>(BrGetDoubleBE(source + 648));
    table.flag1 = 1;
    table.flag2 = 1;
}

int ReadBackFileTable(CCameraHW& hw, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    pairs.clear();
    const CCameraHW::SDiskRecord& disk = hw.DeviceIdentity().disk;
    const std::uint32_t entries = disk.maxFileCount;
    if (disk.fatVersion != 2 || entries <= 100 || entries >= 5000)
        return 0;
    const std::uint32_t bytes = (entries * 32 + 2047) / 2048 * 2048;
    std::vector<std::uint8_t> table(bytes);
    if (BrFailed(hw.Read10(kBrFileTableBuffer, 0, bytes, table.data(), false)))
        return 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = table.data() + 32 * i;
        if (static_cast<std::int32_t>(BrGet32(entry)) > 0)
            pairs.emplace_back(BrGet32(entry + 12), BrGet32(entry + 8));
    }
    return static_cast<int>(pairs.size());
}

bool ValidateBackID(CCameraHW& hw, std::uint32_t backId) {
    const int type = hw.GetBackType();
    if (type != kBackCalvex && type != kBackLeica && type != kBackLater)
        return false;
    std::vector<std::uint8_t> nand(kBrNandBlock);
    if (!BrFailed(hw.Read10(kBrNandBuffer, 0, kBrNandBlock, nand.data(), false)) &&
        ((nand[8] << 8) | nand[9]) >= 2) {
        const CK40RecordReader record(nand.data(), nand.size(), true);
        if (record.Fits(33, 4)) {
            const std::uint32_t recorded = static_cast<std::uint32_t>(record.Word(33)) |
                                           (static_cast<std::uint32_t>(record.Word(35)) << 16);
            if (recorded != 0)
                return recorded == backId;
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    ReadBackFileTable(hw, pairs);
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const auto& p) { return p.first >= 0xFFFF0000u && p.second == backId; });
}

std::uint32_t GetHighestImageID(CCameraHW& hw) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    ReadBackFileTable(hw, pairs);
    std::uint32_t highest = 0;
    for (const auto& p : pairs)
        if (p.first < 0xFFFF0000u)
            highest = std::max(highest, p.first);
    return highest;
}

bool FixBackValues(std::string& resultText, CCameraHW& hw, const std::uint8_t* data, std::uint32_t length) {
    resultText.clear();
    SBackValuesBlock back;
    SEEPROMTableBlock table;
    if (!ParseBackValuesFile(data, length, back, table)) {
        resultText = "Invalid back values file";
        return false;
    }
    if (back.backId != 0) {
        if (!ValidateBackID(hw, back.backId)) {
            resultText = "Failed to validate Back ID";
            return false;
        }
        CCameraHW::SBackInfo& info = hw.BackInfo();
        bool fixed = hw.IsConnected() != nullptr && info.valid;
        if (fixed) {
            info.serialNumber = static_cast<std::int32_t>(back.backId);
            info.ccdSerialNumber = back.ccdSerial & 0xFFFF;
            // The back values are copied as they stand.
            info.backValues = {static_cast<std::uint16_t>(back.backValue1), static_cast<std::uint16_t>(back.backValue2),
                               static_cast<std::uint16_t>(back.backValue3)};
            const std::uint32_t highest = GetHighestImageID(hw);
            CModePageBackEEPROM page;
            fixed = hw.ReadModePage(page, kPageEEPROM) == kCamOK;
            if (fixed) {
                page.SetAllStatistics({0, highest, 0, 0, 0});
                SBackEEPROMTable values;
                values.columnA = table.columnA;
                values.columnB = table.columnB;
                values.columnC = table.columnC;
                values.piezo1 = table.value1;
                values.piezo2 = table.value2;
                values.valid = table.flag1 != 0;
                values.secondForm = table.flag2 != 0;
                page.SetTable(values);
                page.SetImageID(highest + 1);
                page.SetSerialNumber(back.backId);
                page.SetCCDSerialNumber(back.ccdSerial & 0xFFFF);
                page.UpdateCheckSum();
                fixed = hw.WriteModePage(page, kPageEEPROM) == kCamOK;
            }
            if (fixed) {
                fixed = hw.ReadModePage(page, kPageEEPROM) == kCamOK;
                if (fixed) {
                    const char signature[5] = {static_cast<char>(back.signature >> 24),
                                               static_cast<char>(back.signature >> 16),
                                               static_cast<char>(back.signature >> 8),
                                               static_cast<char>(back.signature), 0};
                    page.SetProductionSignature(signature);
                    page.SetProductionDate(static_cast<std::uint16_t>(back.year), static_cast<std::uint8_t>(back.month),
                                           static_cast<std::uint8_t>(back.day));
                    page.SetADCOffset(static_cast<std::uint16_t>(back.eepromValueA));
                    page.SetADCGain(static_cast<std::uint16_t>(back.eepromValueB));
                    page.UpdateCheckSum();
                    fixed = hw.WriteModePage(page, kPageEEPROM) == kCamOK;
                }
            }
        }
        if (!fixed) {
            resultText = "Failed to fix back valuse";
            return false;
        }
        resultText = "Back values fixed";
    }
    if ((back.flags & 1) != 0) {
        AppMessageBox(u"Please put the back in a neutral position. The camera must look down or up",
                      MB_OK | MB_ICONINFORMATION);
        hw.SendDiagnostic(3);
    }
    return true;
}

bool FindBadColumns(const std::uint16_t* image, std::size_t sampleCount, int width, int lines, int pitch,
                    const std::uint16_t* gainRow, std::string& message, double threshold, BadColumnList& list) {
    list.clear();
    message.clear();
    if (image == nullptr || gainRow == nullptr || width < 7 || lines < 6 || pitch < width ||
        static_cast<std::size_t>(pitch) * static_cast<std::size_t>(lines) > sampleCount)
        return false;
    // Background: medians of three neighbours over 60000 / width rows from row 10.
    const int backgroundRows = 60000 / width;
    if (10 + backgroundRows > lines)
        return false;
    double backgroundSum = 0.0;
    std::size_t backgroundCount = 0;
    for (int row = 10; row < 10 + backgroundRows; ++row) {
        const std::uint16_t* r = image + static_cast<std::size_t>(row) * pitch;
        for (int k = 0; k + 2 < width; k += 3) {
            backgroundSum += BrMedian3(r[k], r[k + 1], r[k + 2]);
            ++backgroundCount;
        }
    }
    const double background = backgroundCount > 0 ? backgroundSum / static_cast<double>(backgroundCount) : 0.0;

    std::vector<double> excess(static_cast<std::size_t>(width), 0.0);
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(width), 0);
    double phaseTotal[4] = {0, 0, 0, 0};
    for (int j = 2; j <= lines - 3; ++j) {
        double phaseSum[4] = {0, 0, 0, 0};
        std::uint32_t phaseCount[4] = {0, 0, 0, 0};
        const std::uint16_t* up = image + static_cast<std::size_t>(j - 2) * pitch;
        const std::uint16_t* mid = image + static_cast<std::size_t>(j) * pitch;
        const std::uint16_t* down = image + static_cast<std::size_t>(j + 2) * pitch;
        for (int k = 0; k < width; ++k) {
            if (gainRow[k] <= 4096)
                continue;
            const double m = BrMedian3(up[k], mid[k], down[k]);
            const int phase = (j & 1) * 2 + (k & 1);
            phaseSum[phase] += m;
            ++phaseCount[phase];
            excess[static_cast<std::size_t>(k)] += std::max(0.0, m - background);
            ++counts[static_cast<std::size_t>(k)];
        }
        for (int p = 0; p < 4; ++p)
            if (phaseCount[p] > 0)
                phaseTotal[p] += phaseSum[p] / phaseCount[p];
    }
    const double halfRows = (lines - 4) / 2;
    bool balanced = halfRows > 0 && phaseTotal[0] / halfRows <= 2000.0;
    for (int p = 1; p < 4 && balanced; ++p) {
        const double ratio = phaseTotal[p] > 0 ? phaseTotal[0] / phaseTotal[p] : 0.0;
        balanced = ratio >= 0.97 && ratio <= 1.03;
    }
    if (!balanced) {
        message = "Too mouch light";
        return false;
    }
    // Ratio of each column's mean excess to the mean of its window of seven.
    auto ratioOf = [&](int k, double& ratio) {
        const int start = std::clamp(k - 3, 0, width - 7);
        double windowSum = 0.0;
        int windowColumns = 0;
        for (int w = start; w < start + 7; ++w) {
            if (counts[static_cast<std::size_t>(w)] == 0)
                continue;
            windowSum += excess[static_cast<std::size_t>(w)] / counts[static_cast<std::size_t>(w)];
            ++windowColumns;
        }
        if (windowColumns == 0 || counts[static_cast<std::size_t>(k)] == 0)
            return false;
        const double mean = windowSum / windowColumns;
        const double own = excess[static_cast<std::size_t>(k)] / counts[static_cast<std::size_t>(k)];
        // A window without excess has ratio 0.
        ratio = mean > 0.0 ? own / mean : 0.0;
        return true;
    };
    double largest = 1.0;
    for (int k = 0; k < width; ++k) {
        double ratio = 0.0;
        if (ratioOf(k, ratio))
            largest = std::max(largest, ratio);
    }
    if (largest < threshold)
        return true;
    for (int k = 0; k < width && static_cast<int>(list.size()) < kMaxBadColumns; ++k) {
        double ratio = 0.0;
        if (ratioOf(k, ratio) && ratio >= largest - 0.01) {
            list.push_back(static_cast<std::uint16_t>(k));
            counts[static_cast<std::size_t>(k)] = 0;
        }
    }
    return true;
}

namespace {

// The calibration file in flash goes block after block: buffer 10 of a type-3 back takes the
// first block at offset 0 and every later one as a continuation (offset 1); buffer 138 of the
// later backs takes byte offsets.
bool BrWriteAll(CCameraHW& hw, const std::vector<std::uint8_t>& data) {
    for (std::size_t offset = 0; offset < data.size(); offset += kBrNandBlock) {
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(kBrNandBlock, data.size() - offset));
        if (hw.WriteCalibrationBuffer(kBrNandBuffer, static_cast<std::uint32_t>(offset), data.data() + offset, count) != 0)
            return false;
    }
    return true;
}

bool BrReadAll(CCameraHW& hw, std::vector<std::uint8_t>& data) {
    for (std::size_t offset = 0; offset < data.size(); offset += kBrNandBlock) {
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(kBrNandBlock, data.size() - offset));
        if (hw.ReadDataBuffer(static_cast<std::uint32_t>(offset), kBrNandBuffer, data.data() + offset, count, false) != 0)
            return false;
    }
    return true;
}

} // namespace

bool WriteBadColumns(CProgress* progress, CCameraHW& hw, const BadColumnList* list, const SBadColumnShot& shot) {
    (void)progress;
    if (list == nullptr || list->empty() || shot.rows <= 0 || shot.columns <= 0)
        return false;
    const std::size_t tableBytes = std::size_t{2} * static_cast<std::size_t>(shot.rows) *
                                   static_cast<std::size_t>(shot.columns);
    std::size_t total = shot.totalBytes;
    if (total < tableBytes)
        return false;
    std::vector<std::uint8_t> saved(total);
    if (!BrReadAll(hw, saved))
        return false;
    std::vector<std::uint8_t> data = saved;
    std::uint8_t* table = data.data() + (total - tableBytes);
    for (std::uint16_t column : *list) {
        if (column >= shot.columns)
            continue;
        for (std::int32_t row = 0; row < shot.rows; ++row) {
            std::uint8_t* sample = table + 2 * (static_cast<std::size_t>(row) * shot.columns + column);
            sample[0] = sample[1] = 0;
        }
    }
    if (shot.encodeRecord && !shot.encodeRecord(data))
        return false;
    std::vector<std::uint8_t> check(total);
    bool ok = BrWriteAll(hw, data) && BrReadAll(hw, check) && check == data;
    if (!ok)
        BrWriteAll(hw, saved);
    return ok;
}

namespace {

constexpr std::uint32_t kBrPhaseMs = 150000;
constexpr std::uint32_t kBrCaptureLimitMs = 30000;
constexpr std::uint32_t kBrRebootMs = 30000;
constexpr std::uint32_t kBrRebootCancelFrom = 10;
constexpr std::uint32_t kBrRepairShotDelay = 500;
constexpr std::uint32_t kBrImageChunk = 2048000;
constexpr std::uint32_t kBrBlock = 2048;
constexpr std::uint8_t kBrRebootMode = 4;
// The capture kind of a black shot (capture sequence 2).
constexpr int kBrBlackShot = 2;

// The procedure's clock: the command layer's, else the system's.
CMillisecondClock& BrClock(CCameraHW& hw) {
    CMillisecondClock* clock = hw.GetClock();
    return clock != nullptr ? *clock : *GetSystemMillisecondClock();
}

struct SBrPhase {
    CProgress* progress;
    CMillisecondClock& clock;
    std::uint32_t start;
    // Moves the bar with the time spent, up to just before the reload's share; true on a cancel.
    bool Update() const {
        if (progress == nullptr)
            return false;
        const double fraction = static_cast<double>(clock.Now() - start) / kBrPhaseMs;
        progress->SetFraction(std::min(fraction, 0.95));
        return progress->IsCancelled();
    }
    void Text(const char* text) const {
        if (progress != nullptr)
            progress->SetText(text);
    }
};

std::uint32_t BrEven(std::uint32_t value) { return (value + 1) & ~1u; }

} // namespace

int RepairBadColumns(int modelCode, CProgress* progress, CCameraHW& hw, IBadColumnCamera& camera, double threshold) {
    (void)modelCode;
    if (hw.GetBackType() != kBackCalvex || !hw.IsPictureReady(false))
        return -1;

    // The shot record heading the calibration data (its header: no sample buffer), and its gain row: the first row of the
    // calibration table at the end of the record.
    CK40ShotRecord record;
    InitShotRecord(record);
    std::vector<std::uint8_t> head(kBrNandBlock);
    if (BrFailed(hw.Read10(kBrNandBuffer, 0, kBrNandBlock, head.data(), false)) ||
        !DecodeShotRecord(record, head.data(), head.size(), false))
        return -1;
    const std::size_t columns = record.width;
    const std::size_t tableBytes = 2 * columns * record.height;
    if (columns == 0 || record.height == 0 || record.totalSize < tableBytes + kShotHeaderSize)
        return -1;
    const std::size_t tableStart = record.totalSize - tableBytes;
    const CK40RecordReader headReader(head.data(), head.size(), true);
    if (!headReader.Fits(tableStart, 2 * columns))
        return -1;
    std::vector<std::uint16_t> gainRow(columns);
    for (std::size_t k = 0; k < columns; ++k)
        gainRow[k] = headReader.Word(tableStart + 2 * k);

    CMillisecondClock& clock = BrClock(hw);
    const SBrPhase phase{progress, clock, clock.Now()};

    // The dark shot (a black shot: the back reads its sensor without an exposure), with a
    // short shot delay of its own.
    const std::uint32_t previousDelay = hw.GetShotDelay();
    hw.SetShotDelay(kBrRepairShotDelay);
    const int started = hw.StartCapture(kBrBlackShot, 0, 0, 1, -1, false);
    hw.SetShotDelay(previousDelay);
    if (started != 0 && started != 1)
        return -1;
    const std::uint32_t shotStart = clock.Now();
    int percent = 0;
    int pending = 0;
    while (!hw.CheckCaptureDone(percent, pending)) {
        if (phase.Update() || clock.Now() - shotStart > kBrCaptureLimitMs)
            return -1;
        clock.Sleep(1);
    }

    std::size_t pixels = 0;
    std::uint16_t* image = camera.GetRepairImage(pixels);
    if (image == nullptr || pixels == 0)
        return -1;
    const std::size_t lines = pixels / columns;
    const std::uint64_t pictureBytes = std::uint64_t{2} * columns * lines;
    if (lines < 2 || pictureBytes > 0xFFFFFFFFu)
        return -1;
    // The header lands in the image buffer first; the picture then overwrites it.
    CK40_ImageCaptureData capture;
    const std::uint32_t headerRoom = static_cast<std::uint32_t>(std::min<std::uint64_t>(pictureBytes, 0x7FFFFFFF));
    if (hw.ReadShotHeader(image, headerRoom, false, false, true, nullptr) != 0 ||
        !capture.DecodeImageCaptureData(reinterpret_cast<const std::uint8_t*>(image), headerRoom, true) ||
        capture.m_errorCode != 0)
        return -1;
    const std::uint32_t left = BrEven(capture.m_cropLeft);
    const std::uint32_t top = BrEven(capture.m_cropTop);
    if (capture.m_width <= left || capture.m_width > columns || top >= lines)
        return -1;
    const int width = static_cast<int>(capture.m_width - left);

    // The picture, in chunks of 2,048,000 bytes; the last one is the rest in whole blocks.
    auto* bytes = reinterpret_cast<std::uint8_t*>(image);
    std::uint64_t done = 0;
    bool first = true;
    while (done < pictureBytes) {
        std::uint64_t piece = pictureBytes - done;
        if (piece > kBrImageChunk)
            piece = kBrImageChunk;
        else
            piece = piece / kBrBlock * kBrBlock;
        if (piece == 0)
            break;
        std::uint32_t length = static_cast<std::uint32_t>(piece);
        bool end = done + piece >= pictureBytes || pictureBytes - done - piece < kBrBlock;
        if (hw.ReadImageChunk(end, bytes + done, length, first, false, 0, false) < 0 || length == 0 ||
            length > piece)
            return -1;
        first = false;
        done += length;
        if (phase.Update())
            return -1;
        if (end)
            break;
    }
    // The back sends its samples big-endian.
    for (std::uint64_t i = 0; i + 1 < done; i += 2)
        std::swap(bytes[i], bytes[i + 1]);

    // The image area starts after the dark columns and rows. Its lines stop where the
    // picture ends: the last line, and with dark rows at the top as many more, lie beyond it.
    const std::size_t areaStart = top * columns + left;
    const std::size_t areaSamples = columns * lines - areaStart;
    const int areaLines = static_cast<int>(std::min<std::size_t>(lines - 1, areaSamples / columns));
    std::string message;
    BadColumnList found;
    const bool searched = FindBadColumns(image + areaStart, areaSamples, width, areaLines, static_cast<int>(columns),
                                         gainRow.data() + left, message, threshold, found);
    if (!message.empty())
        phase.Text(message.c_str());
    if (!searched)
        return -1;
    if (found.empty())
        return 0;

    camera.GetRepairDate(record.date);
    for (std::uint16_t& column : found)
        column = static_cast<std::uint16_t>(column + left);
    SBadColumnShot shot;
    shot.rows = record.height;
    shot.columns = record.width;
    shot.totalBytes = record.totalSize;
    shot.encodeRecord = [&record, tableBytes](std::vector<std::uint8_t>& data) {
        // The record counts one more revision and change and carries the marked table.
        const CK40RecordReader reader(data.data(), data.size(), true);
        const std::size_t start = data.size() - tableBytes;
        std::vector<std::uint16_t> table(tableBytes / 2);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = reader.Word(start + 2 * i);
        CK40ShotRecord updated = record;
        NextShotNumber(updated);
        updated.samples = table.data();
        updated.sampleCapacity = table.size();
        return EncodeShotRecord(updated, data.data(), data.size());
    };
    if (!WriteBadColumns(progress, hw, &found, shot))
        return -1;

    phase.Text("Reboot...");
    if (hw.RebootBack(kBrRebootMode) != 0)
        return -1;
    const std::uint32_t rebootStart = clock.Now();
    while (clock.Now() - rebootStart < kBrRebootMs) {
        const bool cancelled = phase.Update();
        if (cancelled && clock.Now() - rebootStart >= kBrRebootCancelFrom)
            return -1;
        clock.Sleep(10);
    }
    phase.Text("Reloading Calibration Data...");
    if (progress != nullptr)
        progress->SetFraction(0.95);
    const double outerStart = progress != nullptr ? progress->GetSubRangeStart() : 0.0;
    const double outerEnd = progress != nullptr ? progress->GetSubRangeEnd() : 1.0;
    if (progress != nullptr)
        progress->SetSubRange(outerStart + 0.95 * (outerEnd - outerStart), outerEnd);
    const bool reloaded = camera.ReloadRepairedCalibration(progress);
    if (progress != nullptr)
        progress->SetSubRange(outerStart, outerEnd);
    if (!reloaded)
        return -1;
    phase.Text("Done...");
    if (progress != nullptr)
        progress->SetFraction(1.0);
    return static_cast<int>(found.size());
}
