// Finishing a calibration run: the clean white image from the kept shots, the gain frame, the
// checks, the bad-column list and the calibration file in the form the back's sensor kind
// needs ("Back_%s.ccd", with the pixel list "Back_%s.pix" for sensor kind 2); and the three
// writers of the stored records.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/DarkData.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationCaptureData.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ColorCalibration.h"
#include "core/StreamDirectMemory.h"
#include "raw/corrections/SensorGeometry.h"

std::vector<std::uint16_t> CCameraCalibration::BuildFinishBadColumns() {
    const int W = RowLength();
    auto inCte = [this](int column, int* firstRow, int* value) {
        for (int i = int(cteColumnCount) - 1; i >= 0 && cteColumns; --i)
            if (cteColumns[std::size_t(i) * 3] == column) {
                *firstRow = cteColumns[std::size_t(i) * 3 + 1];
                *value = cteColumns[std::size_t(i) * 3 + 2];
                return true;
            }
        return false;
    };
    auto state = [this, W](int column) {
        return column >= 0 && column < W && columnStates ? int(columnStates[std::size_t(column)]) : 0;
    };
    auto step = [this](int column) { return dynamicColumnSteps ? int(dynamicColumnSteps[std::size_t(column)]) : 0; };
    // The station detector of sensor kinds 8 and 9 keeps its own column table.
    const CBlemish* detector =
        (blemishState.sensorKind == 8 || blemishState.sensorKind == 9) ? blemishState.detector.get() : nullptr;
    auto detected = [detector](int column, BlemishColumnRecord* record) {
        return detector != nullptr && detector->GetColumnRecord(column, record);
    };
    int count = 0;
    for (int c = 0; c < W; ++c) {
        int first = 0, value = 0;
        if (IsBadColumnAt(c, 0) || step(c) > 0 || inCte(c, &first, &value) || detected(c, nullptr)) ++count;
    }
    char text[96];
    std::snprintf(text, sizeof text, "BadColList(%d)", count);
    LogText(text, 0);
    std::vector<std::uint16_t> list;
    for (int c = 0; c < W && count > 0 && int(list.size()) < 4 * count; ++c) {
        const int s = state(c), v = step(c);
        int first = 0, value = 0;
        auto add = [&list](int column, int type, int row, int val) {
            for (int x : {column, type, row, val})
                list.push_back(static_cast<std::uint16_t>(x));
        };
        if (s != 0) {
            std::snprintf(text, sizeof text, " %d<%d>", c, s);
            LogText(text, 0);
            const int type = s == 6 ? 1 : (s >= 2 && s <= 5) ? 3 : s == 9 ? 6 : 0;
            add(c, type, 0, 0);
        } else if (v > 0) {
            std::snprintf(text, sizeof text, " %d<Dyn %d %d>", c, v, 0);
            LogText(text, 0);
            const bool cleanNeighbours = c >= 2 && c < W - 1 && state(c - 2) == 0 && state(c - 1) == 0 &&
                                         state(c + 1) == 0 && state(c + 2) == 0;
            if (v > 100 || cleanNeighbours) add(c, 6, 0, v);
        } else if (v < 0) {
            std::snprintf(text, sizeof text, " %d<Weak dark %d %d>", c, v, 0);
            LogText(text, 0);
            add(c, 4, 0, v);
        } else if (inCte(c, &first, &value)) {
            std::snprintf(text, sizeof text, " %d<Cte %d %d %d %d>", c, first, value, 0, 0);
            LogText(text, 0);
            add(c, 5, first, value);
        } else if (BlemishColumnRecord record; detected(c, &record)) {
            std::snprintf(text, sizeof text, " %d<Blemish list>", c);
            LogText(text, 0);
            add(record.column, record.type, record.startRow, record.level);
        }
    }
    LogText("", 1);
    return list;
}

bool CCameraCalibration::WriteCaptureDataFile(const char* name, int captureByte) {
    if (gainFrame == nullptr || workFrame == nullptr) return false;
    ClearFlaggedGainColumns();
    ApplyGeometryMargins();
    const SensorGeometry& g = sensorGeometry;
    SCalibrationCaptureData record;
    record.width = static_cast<std::uint16_t>(g.refWidth);
    record.height = static_cast<std::uint16_t>(g.refHeight);
    if (std::size_t{record.width} * record.height > FrameSamples()) return false;
    record.size = SCalibrationCaptureData::kHeaderBytes + std::uint32_t{record.width} * record.height * 2;
    const auto box = static_cast<std::int16_t>(GetBlackBoxId(false));
    record.lightBoxId = static_cast<std::uint16_t>(box < 0 ? 0 : box);
    if (camera != nullptr) camera->GetDateTime(record.date);
    // The channel levels of the white image the gain frame was built from (red, the two greens'
    // mean, blue).
    record.red = shotLevels[0];
    record.green = (std::uint32_t{shotLevels[1]} + shotLevels[2]) / 2;
    record.blue = shotLevels[3];
    record.serialNumber = backHW != nullptr ? backHW->GetSerialNumber() : 0;
    record.image = workFrame;
    record.captureByte = static_cast<std::uint8_t>(captureByte);
    std::vector<std::uint8_t> bytes(record.size);
    if (EncodeImageCaptureData(record, bytes.data()) != record.size || !OpenSection(name, 1, 0)) return false;
    WriteSection(bytes.data(), record.size, 0);
    CloseSection(0);
    return true;
}

bool CCameraCalibration::WriteFinishedGainFile(const char* name, int sensorKind) {
    if (gainFrame == nullptr) return false;
    const std::size_t bytes = FrameSamples() * 2;
    auto header = storeitems::BuildFileHeader(0, sensorKind == 2 ? 5 : 6, 0,
                                              reinterpret_cast<const std::uint8_t*>(gainFrame), bytes);
    header[23] = 0xB5;
    std::vector<std::uint16_t> data;
    const std::uint16_t* payload = gainFrame;
    if (sensorKind == 3) {
        header[24] = 1;
        ClearFlaggedGainColumns();
        QuantiseGainFrame(14);
    } else {
        data.resize(FrameSamples());
        const std::size_t shift = std::min<std::size_t>(6, data.size());
        std::copy_n(gainFrame, shift, data.begin());
        std::copy_n(gainFrame, data.size() - shift, data.begin() + std::ptrdiff_t(shift));
        payload = data.data();
    }
    if (!OpenSection(name, 1, 0)) return false;
    WriteSection(header.data(), std::uint32_t(header.size()), 0);
    WriteSection(payload, std::uint32_t(bytes), 0);
    CloseSection(0);
    return true;
}

void CCameraCalibration::WriteFinishedPixelFile() {
    // The back's pixel list, its columns moved by the 6 samples of the gain file written beside it.
    std::uint32_t count = 0;
    const std::vector<std::uint8_t> list =
        storeitems::EncodePixelEntries(badPixelMap.get(), RowLength(), RowCount(), bitmapWords, 6, &count);
    auto header = storeitems::BuildFileHeader(1, 5, count, list.data(), list.size());
    header[23] = 0xB5;
    WriteNamedFile(BackFileName("pix").c_str(), list.data(), std::uint32_t(list.size()), header.data(),
                   std::uint32_t(header.size()));
}

void CCameraCalibration::ExpandDefectLayout() {
    const SensorGeometry& g = sensorGeometry;
    auto inBand = [&g](int column) {
        for (int b = 0; b < 3; ++b)
            if (column >= g.columnBands[2 * b] && column < g.columnBands[2 * b + 1]) return true;
        return false;
    };
    int from = 0;
    for (int c = 0; c < g.refWidth; ++c) from += inBand(c) ? 1 : 0;
    // A geometry without column bands has no compact layout to come back from.
    if (from == 0) return;
    if (badPixelMap) ExpandBitmap(g, badPixelMap.get(), bitmapWords);
    if (!columnStates || !columnBadCounts) return;
    // Backwards: every compact column lies at or before its readout column.
    for (int c = g.refWidth - 1; c >= 0; --c) {
        if (inBand(c) && from > 0) {
            --from;
            columnStates[c] = columnStates[from];
            columnBadCounts[c] = columnBadCounts[from];
        } else {
            columnStates[c] = 0;
            columnBadCounts[c] = 0;
        }
    }
}

namespace {

// Stamps a calibration header with the back's clock, the calibration number (1 for 0) and
// the back's temperature in 1/256 degrees when it can be read.
template <typename Header>
void StampFinishedHeader(Header& h, CCamera* camera, CCameraHW* backHW, int calibrationNumber) {
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (camera != nullptr) camera->GetDateTime(year, month, day, hour, minute, second);
    h.year = std::uint16_t(year);
    h.month = std::uint8_t(month), h.day = std::uint8_t(day), h.hour = std::uint8_t(hour);
    h.minute = std::uint8_t(minute), h.second = std::uint8_t(second);
    h.reserved42 = std::uint16_t(calibrationNumber == 0 ? 1 : calibrationNumber);
    double temperature = 0.0;
    if (backHW != nullptr && backHW->ReadTemperature(temperature) == kCamOK)
        h.reserved64 = static_cast<std::uint16_t>(static_cast<int>(temperature * 256.0));
}

// The calibration's bad pixel map (readout layout, `wordsPerRow` words a row) in the record's
// calibrated coordinates: calibrated pixel (x, y) is readout pixel (x + sensorLeft - frameLeft,
// y + sensorTop - frameTop); the rows and words of the map keep their count.
void CopyBadPixelMapToRecordCoordinates(const CalibrationRecord& record, const std::uint32_t* badPixelMap,
                                        int wordsPerRow, int rows, std::vector<std::uint32_t>& out) {
    const std::size_t words = static_cast<std::size_t>(std::max(wordsPerRow, 0));
    out.assign(words * static_cast<std::size_t>(std::max(rows, 0)), 0u);
    if (badPixelMap == nullptr || words == 0) return;
    const CalibrationHeader& h = record.header;
    const int dx = int(h.sensorLeft) - int(h.frameLeft), dy = int(h.sensorTop) - int(h.frameTop);
    const int columns = std::min<int>(h.width, wordsPerRow * 32), height = std::min<int>(h.height, rows);
    for (int y = 0; y < height; ++y) {
        const int sy = y + dy;
        if (sy < 0 || sy >= rows) continue;
        const std::uint32_t* from = badPixelMap + std::size_t(sy) * words;
        std::uint32_t* to = out.data() + std::size_t(y) * words;
        for (int x = 0; x < columns; ++x) {
            const int sx = x + dx;
            if (sx < 0 || sx >= wordsPerRow * 32) continue;
            if (from[sx / 32] & (0x80000000u >> (sx % 32))) to[x / 32] |= 0x80000000u >> (x % 32);
        }
    }
}

} // namespace

bool CCameraCalibration::WriteCalibrationFile(const char* name, int calibrationNumber, std::string* checksumText) {
    CalibrationRecord* record = calibrationRecord;
    if (record == nullptr) return false;
    CalibrationHeader& h = record->header;
    StampFinishedHeader(h, camera, backHW, calibrationNumber);
    h.compression = h.version < 20 ? 1 : 0;
    std::vector<std::uint16_t> points(300);
    int pointCount = 150;
    if (ReadLinearitySection(points.data(), adcGainCode, sensorGeometry.columnMarkA >= 0 ? 2 : 1, &pointCount)) {
        SetLinearityPoints(record, points.data(), std::uint32_t(std::clamp(pointCount, 0, 150)), false);
    }
    if (!OpenSection(name, 1, 0)) return false;
    const std::size_t capacity = (std::size_t(h.width) * 4 + 82) * h.height +
                                 std::size_t(h.width) * h.blackTopRowCount * 2 + 4000000;
    std::vector<std::uint8_t> buffer(capacity);
    std::uint32_t highIso = 0;
    const std::uint32_t n = WriteCalibrationRecord(record, buffer.data(), buffer.size(), &highIso);
    bool ok = n > 0;
    if (ok) {
        WriteSection(buffer.data(), n, 0);
    } else {
        LogText("", 1);
        LogText(record->lastError.empty() ? "Calibration record could not be written" : record->lastError.c_str(), 1);
        LogText("", 1);
        record->lastError.clear();
    }
    Log("Calibration file size %ld - %d high ISO pixels", long(n), int(highIso));
    CloseSection(0);
    // The checksum the log keeps is the one of the file as stored, read back from its header.
    if (ok && checksumText != nullptr && OpenSection(name, 0, 0)) {
        std::uint8_t head[512] = {};
        CalibrationHeader stored;
        if (ReadSection(head, sizeof head, 0)) {
            CStreamDirectMemory stream(head, sizeof head);
            stream.SetBigEndian(false);
            if (ReadCalibrationHeader(&stream, &stored)) {
                char text[40];
                std::snprintf(text, sizeof text, "checksum=%d", int(stored.storedChecksum));
                *checksumText = text;
            }
        }
        CloseSection(0);
    }
    return ok;
}

bool CCameraCalibration::WriteBackRecordFile(const char* name, int calibrationNumber) {
    SensorCalibration3884* record = backRecord528;
    if (record == nullptr) return false;
    auto& h = record->header;
    StampFinishedHeader(h, camera, backHW, calibrationNumber);
    h.version = 5;
    h.reserved90 = 0;
    std::vector<std::uint8_t> out;
    WriteSensorCalibration(record, out);
    if (record->lastError[0] != 0) {
        LogText(record->lastError, 1);
        return false;
    }
    if (!OpenSection(name, 1, 0)) return false;
    WriteSection(out.data(), std::uint32_t(out.size()), 0);
    CloseSection(0);
    return true;
}

bool CCameraCalibration::WriteColourRecord() {
    if (!colourRecord) return false;
    CK40ColorCalibrationRecord& record = colourRecord->stored;
    if (camera != nullptr) camera->GetDateTime(record.date);
    // The record goes in whole 16-bit words: an odd size takes a pad byte.
    std::vector<std::uint8_t> buffer((std::size_t{ColorCalibrationSize(record)} + 1) / 2 * 2);
    if (buffer.empty() || !EncodeColorCalibrationRecord(record, buffer.data(), buffer.size())) return false;
    if (!OpenSection("Curves", 1, 0)) return false;
    WriteSection(buffer.data(), std::uint32_t(buffer.size()), 0);
    CloseSection(0);
    return true;
}

int CCameraCalibration::AssembleCleanImage() {
    int progress = 50;
    const int shots = std::min<int>(shotNumber, 32);
    const int across = tilesAcross, down = tilesDown;
    const int total = across * down;
    const std::size_t tileSamples = std::size_t(std::max(tileWidth, 0)) * std::size_t(std::max(tileHeight, 0));
    if (workFrame == nullptr || shots <= 0 || total <= 0 || tileSamples == 0) return progress;
    const int top = sensorGeometry.top, bottom = RowCount() - sensorGeometry.bottom;
    // The frame of extracted tiles holds `keptTileCapacity` tiles; shared among the shots, each
    // pass takes that many tiles of every shot. Without one the finish takes room for a frame's
    // worth of tiles.
    const bool ownTiles = !tileFrame || keptTileCapacity <= 0;
    const int capacity = ownTiles ? total : keptTileCapacity;
    const int perPass = std::max(1, capacity / shots);
    std::vector<std::uint16_t> ownFrame;
    std::uint16_t* tiles = tileFrame.get();
    const std::size_t passRoom = std::size_t(shots) * std::size_t(perPass) * tileSamples;
    if (ownTiles || std::size_t(perPass) * std::size_t(shots) > std::size_t(keptTileCapacity)) {
        ownFrame.resize(passRoom);
        tiles = ownFrame.data();
    }
    std::vector<std::uint16_t> shot(FrameSamples());
    std::vector<std::uint32_t> masks(tileSamples);
    std::vector<std::uint16_t> averaged(tileSamples);
    for (int first = 0; first < total; first += perPass) {
        const int count = std::min(perPass, total - first);
        const std::size_t stride = std::size_t(count) * tileSamples;
        // Rows past the image end are not cut out: they stay 0 in every shot.
        std::fill_n(tiles, std::size_t(shots) * stride, std::uint16_t{0});
        const int firstRow = top + first / across * tileHeight;
        const int endRow = std::min(bottom, top + ((first + count - 1) / across + 1) * tileHeight);
        for (int s = 0; s < shots; ++s) {
            CopyShot(shot.data(), 0, s, firstRow, endRow - firstRow);
            for (int i = 0; i < count; ++i)
                ExtractTile(tiles + std::size_t(s) * stride + std::size_t(i) * tileSamples, shot.data(),
                            (first + i) % across, (first + i) / across);
        }
        if (progressCallback != nullptr)
            progressCallback(progressContext, progress + count * 500 / (2 * total), nullptr);
        for (int i = 0; i < count; ++i) {
            const int tc = (first + i) % across, tr = (first + i) / across;
            const int flags = (tc == 0 ? 1 : 0) | (tc == across - 1 ? 2 : 0) | (tr == 0 ? 4 : 0) | (tr == down - 1 ? 8 : 0);
            const std::uint16_t* block = tiles + std::size_t(i) * tileSamples;
            SelectCleanPasses(masks.data(), block, shots, int(stride), flags);
            AverageSelectedPasses(averaged.data(), masks.data(), block, int(tileSamples), shots, int(stride));
            InsertTile(workFrame, averaged.data(), tc, tr);
        }
        progress += count * 500 / total;
        if (progressCallback != nullptr) progressCallback(progressContext, progress, nullptr);
    }
    return progress;
}

bool CCameraCalibration::FinishCalibration(int calibrationNumber, int captureByte, bool continueOnError) {
    double temperature = 0.0;
    if (backHW != nullptr) backHW->ReadTemperature(temperature);
    Log(" - - - - - - Finish calibration, temperature %d - - - - - - ", int(temperature));
    currentAction = kLogActionFinish;
    actionStartMs = Now();
    errorText.fill('\0');
    auto fail = [this](const char* text) {
        std::snprintf(errorText.data(), errorText.size(), "%s", text);
        LogText(text, 1);
        return false;
    };
    if (shotNumber <= 0) return fail("No valid shots !");
    const int type = BackType();
    const int kind = blemishState.sensorKind;
    if (kind == 7 && backRecord528 != nullptr) {
        const auto& levels = exposureRatios[3];
        SetChannelGains(backRecord528, std::trunc(32767.0 * levels[0] / 0.3), std::trunc(32767.0 * levels[1] / 0.3174),
                        std::trunc(32767.0 * levels[2] / 0.3624));
    }
    if (type == kBackLater) {
        UseReadoutLayout(&sensorGeometry);
        if (ReadDarkDataItem()) {
            if (calibrationRecord != nullptr) {
                // The record takes the stored dark data as its defect maps and black frame.
                calibrationRecord->defectMap = darkBitmapA.get();
                calibrationRecord->bitmapWordsPerRow = static_cast<std::int32_t>(bitmapWords);
                SetExtraMaps(calibrationRecord, darkBitmapB.get(), calibrationRecord->outOfRangeMap);
                SetBlackFrame(calibrationRecord, reinterpret_cast<std::int16_t*>(darkFrame), RowLength());
            }
            if (workFrame != nullptr && darkFrame != nullptr) std::copy_n(darkFrame, FrameSamples(), workFrame);
        } else {
            fail("DarkCalibration() failed !");
            if (!continueOnError) return false;
        }
    } else if (kind == 4 || kind == 6 || kind == 7) {
        ReportBusy("Dark calibration");
        if (!DarkCalibration(0)) {
            fail("DarkCalibration() failed !");
            if (!continueOnError) return false;
        }
    }
    // The back's monitor values (the voltage channels of a type-7 back).
    if (type == kBackLater) LogBackMonitorValues();
    if (type == kBackLeica) {
        ReportBusy("Extra blemish shots");
        if (!ExtraBlemishShots()) return false;
    }
    if (type == kBackCalvex || type == kBackLater) {
        if (!CheckNoise(workFrame, false)) {
            SaveCalibrationFrame("DarkNoise.raw", workFrame, nullptr, 0);
            fail("Too noisy !");
            if (!continueOnError) return false;
        }
        if (type == kBackCalvex) WriteColourRecord();
    } else if (kind < 4) {
        // Logged only; its value is not used here.
        ReportBusy("Measuring CTE");
        MeasureChargeTransferEfficiency(2.0);
    }

    int p = AssembleCleanImage();
    // The start left the defect bookkeeping in the compact layout; the checks below and the
    // written file see the readout layout.
    if (calibrationRecord != nullptr && (kind == 4 || kind == 6)) ExpandDefectLayout();
    MarkExtraBlemishNeighbours(workFrame);
    if (dumpShots != 0) SaveCalibrationDng("White.dng", workFrame);
    // The clean image took the run to about 550 thousandths; the gain steps share the rest.
    const int r = 1000 - p;
    ReportBusy("Calculating CCD Gain");
    {
        // The window is the light source's image on the sensor.
        const SensorGeometry& g = sensorGeometry;
        const double d = LightSourceDistance();
        const double scale = d != 0.0 ? g.sizeMm[3] / d : 0.0;
        const int windowWidth = g.sizeMm[0] > 0 ? static_cast<int>(scale * lightParameters[0] / (g.sizeMm[0] / RowLength())) : 0;
        const int windowHeight = g.sizeMm[1] > 0 ? static_cast<int>(scale * lightParameters[1] / (g.sizeMm[1] / RowCount())) : 0;
        if (!BuildTileGainGrid(workFrame, windowWidth, windowHeight, p, r / 10)) return false;
        std::copy_n(gainFrame, FrameSamples(), workFrame);
    }
    std::uint16_t levels[4] = {};
    MeasureChannelMeans(sensorGeometry, workFrame, levels);
    shotLevels = {levels[0], levels[1], levels[2], levels[3]};
    if (!BuildGainFrame(workFrame, p + r / 5, false)) return false;
    p += 2 * (r / 5);
    if (calibrationRecord != nullptr && (CcdType() == 8 || CcdType() == 9) && !BalanceLight(CcdType(), p, r / 10))
        return fail("DiffusionCalibration failed");
    if (progressContext != nullptr) ReportBusy("Writing report");
    CheckWhiteShot(workFrame);
    if (shotErrorStatus == 2) SaveCalibrationFrame("BadWhite.tif", workFrame, nullptr, 0);
    p += 40 * r / 100;
    ReportBusy("Writing CCD Gain");

    const std::string name = BackFileName("ccd");
    std::string checksumText;
    auto finishRun = [&] {
        if (procedureTimers[0].start != 0) StopTimer(0);
        LogProcedureTimes();
        const bool ok = shotErrorStatus == 0;
        if (ok) LogAction(kLogActionEnd, checksumText.c_str());
        return ok;
    };
    if (kind == 4 || kind == 6 || kind == 8 || kind == 9) {
        CalibrationRecord* record = calibrationRecord;
        if (record == nullptr) {
            if (!WriteCaptureDataFile(name.c_str(), captureByte)) return fail("Failed to write .ccd file!");
            std::snprintf(calibrationFileName.data(), calibrationFileName.size(), "%s", name.c_str());
            return finishRun();
        }
        if (record->header.version == 20 && variantFlag != 0) record->header.statusFlags |= 8;
        if (kind != 8 && kind != 9 && !CalibrateCteAndDiffusion(kind, p, 1000 - p)) return fail("CCDCalibration failed");
        CopyBadPixelMapToRecordCoordinates(*record, badPixelMap.get(), bitmapWords, RowCount(), recordDefectMap);
        MarkStuckDarkPixels(recordDefectMap.data(), record, bitmapWords);
        record->gainFrame = gainFrame;
        record->gainRowStride = RowLength();
        std::vector<std::uint16_t> columns = BuildFinishBadColumns();
        record->badColumns = columns;
        record->badColumnCount = static_cast<std::uint16_t>(columns.size() / 4);
        SaveCalibrationDng("Gain.dng", gainFrame);
        std::snprintf(calibrationFileName.data(), calibrationFileName.size(), "%s", name.c_str());
        if (!WriteCalibrationFile(name.c_str(), calibrationNumber, &checksumText)) {
            SaveCalibrationFrame("Dark.raw", darkFrame, nullptr, 0);
            return fail("Failed to write .ccd file!");
        }
    } else if (kind == 7) {
        if (backRecord528 != nullptr) {
            SetGainFrame3884(backRecord528, gainFrame, RowLength());
            SetDefectBitmap3884(backRecord528, badPixelMap.get(), bitmapWords, RowCount(), sensorGeometry.left,
                                sensorGeometry.top);
        }
        // A record that could not be written is a failed finish, not a silent one.
        if (!WriteBackRecordFile(name.c_str(), calibrationNumber)) return fail("Failed to write .ccd file!");
        std::snprintf(calibrationFileName.data(), calibrationFileName.size(), "%s", name.c_str());
    } else {
        if (!WriteFinishedGainFile(name.c_str(), kind)) return fail("Failed to write .ccd file!");
        std::snprintf(calibrationFileName.data(), calibrationFileName.size(), "%s", name.c_str());
    }
    if (kind == 2) WriteFinishedPixelFile();
    return finishRun();
}
