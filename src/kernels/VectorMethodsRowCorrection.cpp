// The plain row correction of CVectorMethods for streamed camera shots.
#include "kernels/ColumnWorkArrays.h"
#include "kernels/VectorMethods.h"

void CVectorMethods::SetupRowCorrection(CBitMap32Buffer* burnout, const CColumnWorkArrays* columns,
                                        std::uint32_t blackScale, int gainShift, int firstRow, int firstColumn) {
    m_rowSetup = SShotRowSetup{};
    m_rowSetup.burnout = burnout;
    if (columns != nullptr && columns->m_lineLength > 0) {
        m_rowSetup.columnThreshold = columns->m_startMap.data();
        m_rowSetup.upperOffset = columns->m_rawOffsets.data();
        m_rowSetup.lowerOffset = columns->m_scaledOffsets.data();
        m_rowSetup.columnCount = columns->m_lineLength;
    }
    m_rowSetup.blackScale = blackScale;
    m_rowSetup.gainShift = gainShift;
    m_rowSetup.firstRow = firstRow;
    m_rowSetup.firstColumn = firstColumn;
}

void CVectorMethods::CorrectRow(const std::uint16_t* perPixelBlack, std::uint16_t* row, std::uint32_t t,
                                std::uint32_t darkLevel, int firstPixel, std::uint16_t* carry,
                                const std::int16_t* black, const std::uint16_t* gain, int count, int rowIndex) {
    CorrectShotRowPixels(m_rowSetup, perPixelBlack, row, t, darkLevel, firstPixel, carry, black, gain, count, rowIndex,
                         true);
}
