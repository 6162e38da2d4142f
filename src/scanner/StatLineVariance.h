// Per column of a line, the mean and the within-block noise variance over blocks of
// consecutive lines: the dark noise figure of the scanner's dark calibration.
#pragma once

#include <cstdint>
#include <vector>

class CStatLineVariance {
public:
    // The block length is clamped to 5 .. 200 lines.
    CStatLineVariance(std::uint16_t blockLength, std::uint32_t valuesPerLine);
    virtual ~CStatLineVariance() = default;

    void Begin();
    void AddLine(const std::uint16_t* line);
    // Folds in a partial block only when no full block was completed; a round without
    // lines leaves means and noise at 0.
    void End();

    std::uint16_t BlockLength() const { return m_blockLength; }
    std::uint32_t LinesAdded() const { return m_linesAdded; }
    // After End: per column the mean and the noise variance.
    double Mean(std::uint32_t column) const { return m_sumValues[column]; }
    double Noise(std::uint32_t column) const { return m_sumSquares[column]; }

private:
    void FoldBlock();

    std::uint32_t m_valuesPerLine = 0;
    std::uint16_t m_blockLength = 5;
    std::uint32_t m_linesAdded = 0;
    bool m_active = false;
    std::vector<double> m_sumValues;       // after End: the column means
    std::vector<double> m_sumSquaredBlockSums;
    std::vector<double> m_sumSquares;      // after End: the column noise variances
    std::vector<double> m_blockSum;
    std::vector<double> m_blockSquares;
};
