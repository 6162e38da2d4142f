// What the multi-shot placement reads of a back's calibration record: the column defect list
// and the per-row pixel defect table of its gain section, bounded by what the record holds.
#pragma once

#include <cstdint>

class CCamera;
struct CalibrationRecord;

// The calibration record of the camera's back: the record of the raw shot correction the
// camera loads from the back's calibration file; none without a camera, without a source or
// when the back has no calibration. The camera installs the source (it lives above this
// folder); until then every camera answers none.
const CalibrationRecord* GetBackCalibrationRecord(CCamera* camera);
using BackCalibrationSource = const CalibrationRecord* (*)(CCamera* camera);
void SetBackCalibrationSource(BackCalibrationSource source);

// The column defect list of the gain section names `column` with a type other than 0, 4 or 6.
bool IsListedBadColumn(const CalibrationRecord& record, int column);

// Walks the pixel defect table: per row a 16-bit word, a 16-bit entry count and the 32-bit
// entries whose low 16 bits are the column. A row whose entries do not fit ends the table.
class CPixelDefectTable {
public:
    // None (Valid false) without a gain section or table.
    explicit CPixelDefectTable(const CalibrationRecord* record);
    bool Valid() const { return m_bytes != nullptr; }
    // Origins of the table (column and row of its first entry in the sensor frame).
    int ColumnOrigin() const { return m_columnOrigin; }
    int RowOrigin() const { return m_rowOrigin; }
    // Moves to the next row record; false at the end. Row records are counted from 0.
    bool NextRow();
    int EntryCount() const { return m_entries; }
    int EntryColumn(int index) const;

private:
    const std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_next = 0;
    std::size_t m_current = 0;
    int m_entries = 0;
    int m_columnOrigin = 0;
    int m_rowOrigin = 0;
};
