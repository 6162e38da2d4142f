// The "Curves" item of the calibration store: the two column gain tables of a curve
// measurement and, when the measurement goes on beyond them, its level table, behind a
// 20-byte header; and the two codes stamped into the first bytes of the calibration file and
// of the curves.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/SensorTableWriters.h"
#include "camera/capture/Camera.h"
#include "settings/Progress.h"

namespace {

constexpr std::size_t kCcWorkValues = 340000 / 2;
constexpr std::uint32_t kCcStampMinimum = 25000000;
constexpr std::size_t kCcStampBytes = 64;

void CcPutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void CcPutLe32(std::uint8_t* p, std::uint32_t v) {
    CcPutLe16(p, v);
    CcPutLe16(p + 2, v >> 16);
}

} // namespace

std::array<std::uint8_t, 20> CCameraCalibration::CurvesHeader(std::uint32_t tableBytes, int version, int tables) {
    std::array<std::uint8_t, 20> header{};
    std::memcpy(header.data(), "Curves", 6);
    CcPutLe32(header.data() + 8, tableBytes);
    CcPutLe16(header.data() + 12, static_cast<std::uint32_t>(version));
    CcPutLe16(header.data() + 14, static_cast<std::uint32_t>(tables));
    return header;
}

bool CCameraCalibration::BuildCurves(const char* itemName, BlockMeasurement& measurement,
                                     const CCameraBackParams& backParams, int levelCount,
                                     const RawCorrectionContext* model) {
    std::vector<std::int16_t> work(kCcWorkValues);
    double gain = 1.0, offset = 0.0;
    backParams.GainOffsetFromCodes(&gain, &offset);
    const int keptLevels = measurement.levelCount;
    // The column tables never read levels the measurement does not hold.
    measurement.levelCount = std::min(levelCount, keptLevels);
    const std::size_t first = BuildColumnGainBlock(measurement, gain, offset, work.data(), work.size(), nullptr, 0);
    const std::size_t second =
        first == 0 ? 0
                   : BuildColumnGainBlock(measurement, gain, offset, work.data() + first, work.size() - first, nullptr, 0);
    measurement.levelCount = keptLevels;
    // An item without its tables would be taken for valid curves by the back: nothing is
    // written when a table cannot be built.
    if (first == 0 || second == 0) {
        Log("Curves: column tables could not be built");
        return false;
    }
    std::size_t total = first + second;
    int version = 3, tables = 2;
    if (keptLevels >= levelCount) {
        const std::size_t levels = WriteLevelTable(gain, offset, measurement, levelCount, model, work.data() + total,
                                                   work.size() - total);
        if (levels == 0) {
            Log("Curves: level table could not be built");
            return false;
        }
        total += levels;
        version = 7, tables = 3;
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>(total * 2);
    std::array<std::uint8_t, 20> header = CurvesHeader(bytes, version, tables);
    if (itemName != nullptr) {
        if (!OpenSection(itemName, 1, 0)) return false;
        WriteSection(header.data(), static_cast<std::uint32_t>(header.size()), 0);
        WriteSection(work.data(), bytes, 0);
        CloseSection(0);
        return true;
    }
    if (camera == nullptr) return false;
    CCamera::STransferRequest request;
    request.kind = CCamera::kTransferWrite;
    request.start = true;
    request.data = header.data();
    if (!camera->TransferData(request, static_cast<std::int32_t>(header.size()))) return false;
    request.start = false;
    request.data = reinterpret_cast<std::uint8_t*>(work.data());
    return camera->TransferData(request, static_cast<std::int32_t>(bytes));
}

bool CCameraCalibration::WriteCurvesToBack(BlockMeasurement& measurementA, BlockMeasurement& measurementB,
                                           CProgress* progress) {
    LogText(" - - - - - - Write calibration curves to back - - - - - - ", 1);
    if (camera == nullptr) return false;
    auto range = [progress](int from, int to) { return CCamera::SProgressRange{progress, 0, from, to}; };
    auto move = [this](int kind, std::uint8_t* data, std::size_t length, bool start, CCamera::SProgressRange where) {
        CCamera::STransferRequest request;
        request.kind = kind;
        request.data = data;
        request.start = start;
        request.range = where;
        return camera->TransferData(request, static_cast<std::int32_t>(length));
    };
    // The back hands over its stored calibration data (the curves area, kind 1): the 32-byte
    // file header first, whose data length (bytes 19..22) gives the stored size.
    std::array<std::uint8_t, 32> fileHeader{};
    if (!camera->CommitToFlash(32, false, range(0, 0), 1) ||
        !move(CCamera::kTransferRead, fileHeader.data(), fileHeader.size(), true, range(0, 0)))
        return false;
    const std::uint32_t storedLength = std::uint32_t{fileHeader[19]} | std::uint32_t{fileHeader[20]} << 8 |
                                       std::uint32_t{fileHeader[21]} << 16 | std::uint32_t{fileHeader[22]} << 24;
    if (storedLength > 0x7FFFFFFFu - 32) return false;
    const std::uint32_t storedSize = storedLength + 32;
    std::vector<std::uint8_t> stored(storedSize);
    if (!camera->CommitToFlash(storedSize + 20, false, range(0, 0), 1) ||
        !move(CCamera::kTransferRead, stored.data(), stored.size(), true, range(0, 20)) ||
        !move(CCamera::kTransferWrite, stored.data(), stored.size(), true, range(20, 50)))
        return false;
    // The new curves behind it: the tables of measurement B, then A.
    std::vector<std::int16_t> work(kCcWorkValues);
    const std::size_t first = BuildColumnGainBlock(measurementB, 4.08, -150.0, work.data(), work.size(), nullptr, 0);
    const std::size_t second =
        first == 0 ? 0 : BuildColumnGainBlock(measurementA, 4.08, -150.0, work.data() + first, work.size() - first, nullptr, 0);
    if (first == 0 || second == 0) {
        Log("Curves: column tables could not be built");
        return false;
    }
    const std::uint32_t firstBytes = static_cast<std::uint32_t>(first * 2), secondBytes = static_cast<std::uint32_t>(second * 2);
    std::array<std::uint8_t, 20> header = CurvesHeader(firstBytes + secondBytes, 1, 2);
    auto* tables = reinterpret_cast<std::uint8_t*>(work.data());
    if (!move(CCamera::kTransferWrite, header.data(), header.size(), false, range(50, 60)) ||
        !move(CCamera::kTransferWrite, tables, firstBytes, false, range(60, 80)) ||
        !move(CCamera::kTransferWrite, tables + firstBytes, secondBytes, false, range(80, 100)))
        return false;
    if (progress != nullptr) progress->SetPosition(1000);
    return camera->CommitToFlash(storedSize + 20 + firstBytes + secondBytes, true, range(0, 1000), 1);
}

bool CCameraCalibration::StampCurveCodes(const std::uint8_t codes[8]) {
    char name[64] = {};
    if (FindCalibrationFile(name, false) < kCcStampMinimum) return false;
    const char* items[2] = {name, "Curves"};
    for (int entry = 0; entry < 2; ++entry) {
        // The store only rewrites whole items: the item is read whole and written back with
        // its first bytes changed, so nothing behind them is lost.
        if (!OpenSection(items[entry], 0, 0)) continue;
        const std::uint32_t size = GetSectionSize(0);
        std::vector<std::uint8_t> bytes(size);
        const bool read = size >= kCcStampBytes && ReadSection(bytes.data(), size, 0);
        CloseSection(0);
        if (!read) continue;
        const std::uint8_t* code = codes + 4 * entry;
        bytes[4] = code[1], bytes[5] = code[0], bytes[6] = code[3], bytes[7] = code[2];
        if (!OpenSection(items[entry], 1, 0)) continue;
        WriteSection(bytes.data(), size, 0);
        CloseSection(0);
    }
    return true;
}
