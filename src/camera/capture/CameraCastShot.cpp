// CCamera::AddCastShot: a flat, evenly lit shot of a type-7 back becomes the colour shading
// (cast) section of the calibration the back keeps. The shot is measured in 50 x 50-pixel
// cells over the frame's centre; a cell whose channels leave the usable range or stray too far
// from the centre cell refuses the shot before anything is written.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/CastGainFold.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CastGainSection.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr int kCastCell = 50;
constexpr std::uint32_t kCastLowest = 5000;
constexpr std::uint32_t kCastHighest = 50000;
constexpr const char* kCastTitle = "Add Cast Shot";
constexpr const char* kCastReading = "Reading Calibration Data";
constexpr const char* kCastCalculating = "Calculating Calibration Data";
constexpr const char* kCastWriting = "Writing Calibration Data";
constexpr const char* kCastRebooting = "Rebooting";
constexpr const char* kCastFailed = "The cast shot could not be written into the back.";
constexpr const char* kCastDone = "The cast shot has been added to the calibration data.";

void CastShotText(CProgress* progress, const char* text) {
    if (progress != nullptr)
        progress->SetText(text);
}

} // namespace

bool CCamera::MeasureCastCells(const std::uint16_t* samples, int width, int height, CastGainGrid& grid) {
    grid = CastGainGrid{};
    if (samples == nullptr || width < kCastCell || height < kCastCell)
        return false;
    const int columns = width / kCastCell;
    const int rows = height / kCastCell;
    // The cells sit in the middle of the frame, starting on the colour pattern's first pixel.
    const int left = ((width - columns * kCastCell) / 2) & ~1;
    const int top = ((height - rows * kCastCell) / 2) & ~1;
    grid.header = {1, static_cast<std::uint16_t>(kCastCell), static_cast<std::uint16_t>(kCastCell),
                   static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows)};
    grid.cells.assign(static_cast<std::size_t>(columns) * rows * 4, 0);
    constexpr std::uint32_t kPerChannel = (kCastCell / 2) * (kCastCell / 2);
    for (int cellRow = 0; cellRow < rows; ++cellRow)
        for (int cellColumn = 0; cellColumn < columns; ++cellColumn) {
            std::uint32_t sums[4] = {};
            for (int y = 0; y < kCastCell; ++y) {
                const std::uint16_t* row = samples + static_cast<std::size_t>(top + cellRow * kCastCell + y) * width +
                                           left + cellColumn * kCastCell;
                const int pair = (y & 1) * 2;
                for (int x = 0; x < kCastCell; x += 2) {
                    sums[pair] += row[x];
                    sums[pair + 1] += row[x + 1];
                }
            }
            std::uint16_t* cell = &grid.cells[(static_cast<std::size_t>(cellRow) * columns + cellColumn) * 4];
            for (int channel = 0; channel < 4; ++channel)
                cell[channel] = static_cast<std::uint16_t>(sums[channel] / kPerChannel);
        }
    const std::uint16_t* centre = &grid.cells[(static_cast<std::size_t>(rows / 2) * columns + columns / 2) * 4];
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
        const std::uint32_t value = grid.cells[i];
        const std::uint32_t middle = centre[i % 4];
        if (value < kCastLowest || value > kCastHighest || value * 2 < middle || value > middle * 2)
            return false;
    }
    return true;
}

bool CCamera::AddCastShot(CProgress* progress) {
    if (m_hw == nullptr || m_hw->GetBackType() != kBackLater || m_captureFrame == nullptr || m_busy != 0)
        return false;
    m_busy = 1;
    if (progress != nullptr)
        progress->Begin(1000, kCastTitle);
    bool added = false;
    if (m_rawShotCorrection == nullptr || m_rawShotCorrection->GetCalibrationRecord() == nullptr) {
        CastShotText(progress, kCastReading);
        m_busy = 0;
        LoadStoredCalibration(nullptr, 0, nullptr, nullptr);
        m_busy = 1;
    }
    CalibrationRecord* record =
        m_rawShotCorrection != nullptr ? m_rawShotCorrection->GetCalibrationRecord() : nullptr;
    CastGainGrid grid;
    if (record != nullptr &&
        MeasureCastCells(m_captureFrame->GetRawPlane(), m_captureFrame->GetWidth(), m_captureFrame->GetHeight(),
                         grid)) {
        CastShotText(progress, kCastCalculating);
        std::vector<std::uint8_t> bytes;
        const std::uint32_t length = AddCastGainSection(record, std::move(grid), bytes);
        if (const std::string path = ProgramDataPath("CastShot.raw"); !path.empty()) {
            if (std::FILE* dump = std::fopen(path.c_str(), "wb"); dump != nullptr) {
                WriteCastGainValues(*record, dump);
                std::fclose(dump);
            }
        }
        CMessageFactory* factory = GetMessageFactory();
        if (length > 0) {
            CastShotText(progress, kCastWriting);
            added = WriteUpdateIntoBack(bytes.data(), length, progress, kCastRebooting);
        }
        if (factory != nullptr)
            factory->ShowError(added ? kCastDone : kCastFailed);
        // What the back holds now is loaded again: the new calibration, or the previous one.
        m_busy = 0;
        LoadStoredCalibration(nullptr, 0, nullptr, nullptr);
        m_busy = 1;
    }
    m_busy = 0;
    return added;
}

std::uint32_t AddCastGainSection(CalibrationRecord* record, CastGainGrid&& grid, std::vector<std::uint8_t>& bytes) {
    record->castGain = std::move(grid);
    ComputeCastGainCentre(record);
    record->correctionFlags |= kCorrCastGain;
    // Room for the whole record with its new section.
    bytes.assign(static_cast<std::size_t>(record->header.totalLength) +
                     4u * record->header.width * record->header.height + (1u << 20),
                 0);
    return WriteCalibrationRecord(record, bytes.data(), bytes.size(), nullptr);
}
