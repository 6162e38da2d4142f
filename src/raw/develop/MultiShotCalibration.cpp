#include "raw/develop/MultiShotCalibration.h"

#include <algorithm>
#include <atomic>

#include "camera/storage/CalibrationRecord.h"

namespace {

std::uint16_t LoadLittle16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

namespace {

std::atomic<BackCalibrationSource> gBackCalibrationSource{nullptr};

} // namespace

const CalibrationRecord* GetBackCalibrationRecord(CCamera* camera) {
    const BackCalibrationSource source = gBackCalibrationSource.load();
    return camera != nullptr && source != nullptr ? source(camera) : nullptr;
}

void SetBackCalibrationSource(BackCalibrationSource source) {
    gBackCalibrationSource.store(source);
}

bool IsListedBadColumn(const CalibrationRecord& record, int column) {
    if (GetCalibrationGainSection(record) == nullptr)
        return false;
    const auto& list = record.badColumns;
    const std::size_t entries = std::min<std::size_t>(record.badColumnCount, list.size() / 4);
    for (std::size_t i = 0; i < entries; ++i) {
        if (list[4 * i] != column)
            continue;
        const int type = list[4 * i + 1];
        if (type != 0 && type != 4 && type != 6)
            return true;
    }
    return false;
}

CPixelDefectTable::CPixelDefectTable(const CalibrationRecord* record) {
    if (record == nullptr || GetCalibrationGainSection(*record) == nullptr || record->blemishRows.empty())
        return;
    m_bytes = record->blemishRows.data();
    m_size = record->blemishRows.size();
    m_columnOrigin = record->header.frameLeft;
    m_rowOrigin = record->header.frameTop;
}

bool CPixelDefectTable::NextRow() {
    if (m_bytes == nullptr || m_next > m_size || m_size - m_next < 4)
        return false;
    const std::size_t entries = LoadLittle16(m_bytes + m_next + 2);
    if ((m_size - m_next - 4) / 4 < entries)
        return false;
    m_current = m_next + 4;
    m_entries = static_cast<int>(entries);
    m_next = m_current + 4 * entries;
    return true;
}

int CPixelDefectTable::EntryColumn(int index) const {
    return LoadLittle16(m_bytes + m_current + 4 * static_cast<std::size_t>(index));
}
