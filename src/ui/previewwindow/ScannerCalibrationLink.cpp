#include "ui/previewwindow/ScannerCalibrationLink.h"

#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"

static_assert(CScannerSCSI::kStoredTriples == 20, "the link keeps a copy of the whole focus table");

CScannerCalibrationLink::CScannerCalibrationLink(CScannerSCSI& scanner, CProgress* progress)
    : m_scanner(scanner), m_pProgress(progress), m_imprint(scanner, progress) {
    m_stepLevel.fill(-1);
}

int CScannerCalibrationLink::GetScannerType() { return m_scanner.GetGeneration(); }

int CScannerCalibrationLink::GetFocusKind() {
    return static_cast<int>(GetScannerModelRow(m_scanner.GetModel()).generation);
}

void CScannerCalibrationLink::PrepareFocusing() {
    m_saved = m_scanner.GetStoredTriples();
    m_stepLevel.fill(-1);
    m_taken.fill(false);
    m_scanner.BeginFocusCalibration();
}

int CScannerCalibrationLink::RunFocusStep(int code, int level) {
    if (code < 0 || code >= kEntries || level < 0 || level >= static_cast<int>(m_taken.size()))
        return 1;
    m_stepLevel[static_cast<std::size_t>(code)] = level;
    return m_scanner.CalibrateFocusPoint(m_pProgress, level, code);
}

void CScannerCalibrationLink::TakeFocusValues(int level) {
    if (level < 0 || level >= static_cast<int>(m_taken.size()))
        return;
    m_taken[static_cast<std::size_t>(level)] = true;
    // The set's level is its frame class (0, or 5 for the strip positions): the entries the
    // scanner derives for that class follow the lens through the new calibration points.
    m_scanner.LoadDefaultFocusTable(level);
}

void CScannerCalibrationLink::EndFocusing() {
    auto& table = m_scanner.GetStoredTriples();
    for (std::size_t entry = 0; entry < table.size(); ++entry) {
        const int level = m_stepLevel[entry];
        if (level >= 0 && !m_taken[static_cast<std::size_t>(level)])
            table[entry] = m_saved[entry];
    }
    m_stepLevel.fill(-1);
    m_scanner.ResetScanState();
}

int CScannerCalibrationLink::MeasureFocus(int position, int& value, std::array<std::uint8_t, 20>& record) {
    record.fill(0);
    value = 0;
    if (position < 0 || position > 7)
        return 1;
    std::int32_t resolution = 0;
    std::array<std::int32_t, 5> means{};
    const int level = position < 4 ? 0 : kStripLevel;
    const int result = m_scanner.EvaluateFocusPoint(position % 4, m_pProgress, resolution, level, means);
    if (result != 0)
        return result;
    value = resolution;
    for (std::size_t i = 0; i < means.size(); ++i) {
        const auto mean = static_cast<std::uint32_t>(means[i]);
        for (std::size_t b = 0; b < 4; ++b)
            record[i * 4 + b] = static_cast<std::uint8_t>(mean >> (8 * b));
    }
    return 0;
}

int CScannerCalibrationLink::RunWhiteCalibration(int mode, std::uint16_t value) {
    const std::uint8_t divisor = m_scanner.GetDivisor(value);
    return m_scanner.CalibrateTables(mode, divisor != 0 ? divisor : 1, m_pProgress);
}

int CScannerCalibrationLink::RunExternalWhiteCalibration() {
    return m_scanner.RunServiceWhiteCalibration(m_pProgress);
}

int CScannerCalibrationLink::CheckFeeder() {
    // Asked first; the drum goes home, out to its unload position and opens (refused while a
    // feeder is fitted).
    m_scanner.UnloadFilm();
    return 0;
}
