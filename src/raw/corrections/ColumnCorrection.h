// Defective sensor columns: detection of columns brighter than their neighbours in a band of
// raw samples, and the streamable list of a back's defective columns with the per-column
// working arrays of one line length that the column repair reads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Streamable.h"
#include "kernels/ColumnWorkArrays.h"
#include "raw/corrections/ColumnInfo.h"

class CKeyCoder;
class CSupportInfo;
class CXRect;

// The pixel value of a column detected earlier but not confirmed, or found with another start.
constexpr std::int32_t kUnconfirmedColumnPixel = 32769;
// The pixel value of a column that is defective over its whole height.
constexpr std::int32_t kWholeColumnPixel = 1;

// Per column of `rect` (right and bottom exclusive) over 16-bit samples with `stride` samples
// per row: the mean of the medians of five groups of row-triple medians. False (nothing
// written) when the band is shorter than 15 rows.
bool ComputeColumnProfile(const std::uint16_t* image, int stride, const CXRect& rect, std::uint16_t* profile);
// How far each profile value lies above the median of the five around it; 0 at both ends.
void ComputeColumnExcess(int count, const std::uint16_t* profile, std::uint16_t* excess);
// Mean and variance (not its square root) of the values within 100 of their three-value
// median; false with fewer than three values or fewer than two quiet ones.
bool ComputeQuietStatistics(int count, const std::uint16_t* values, std::uint16_t* mean, std::uint16_t* variance);
// Hits per column of `rect` (0 = none) above a threshold set by the camera preferences'
// detect level and the variance of the quiet excess; of two adjacent hits only the larger
// stays, both counted. Null buffers are made internally. Returns false, leaving the three
// outputs untouched, when the profile or the statistics cannot be formed.
bool DetectBadColumns(const std::uint16_t* image, int stride, std::uint16_t* profile, std::uint16_t* variance,
                      std::uint16_t* threshold, std::uint16_t* hitCount, const CXRect& rect, std::uint16_t* hits);
void ByteSwap16(std::uint16_t* values, int count);

class CColumnCorrection : public CStreamable, public CColumnWorkArrays {
public:
    CColumnCorrection() = default;
    CColumnCorrection(const CColumnCorrection&) = default;
    CColumnCorrection& operator=(const CColumnCorrection&) = default;
    ~CColumnCorrection() override = default;

    // "streamableVersion", "ColCount" and, for a non-empty list, "Column". Decoding refuses
    // (non-zero, list unchanged) a count that is negative or above the entries present.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Sizes the four per-column arrays (0: none).
    void AllocateBuffers(int length);
    // Start map from the list; flags and offsets cleared.
    void ResetBuffers();
    // Refuses 0, columns within 2 of either end and columns within 2 of a whole column.
    bool SetColumnOffset(int column, std::uint16_t value);
    // Scaled offset = raw × ((numerator × 4096 / denominator) kept to 16 bits) >> 12.
    void ScaleColumnOffsets(std::uint16_t numerator, std::uint16_t denominator);
    // Lists a newly detected column in order; false when it is listed already (a partial
    // one counts the find) or another listed column lies within two.
    bool AddDetectedColumn(int column);
    bool HasColumn(int column) const;
    std::int32_t GetColumnPixel(int column) const;
    bool HasDetectedColumns() const;
    // Lists the columns of `rect` whose map values (0 = defective) are all 0 as whole
    // columns; returns the rectangle's right edge, its left edge when it is empty.
    std::int32_t AddColumnsFromMap(const std::uint16_t* map, int stride, const CXRect& rect);
    // Detection on a band of reference rows and refinement of where listed columns begin;
    // the results go to the support record when one is given. Returns 1.
    int UpdateFromCapture(const std::uint16_t* image, int stride, CSupportInfo* support, const CXRect& rect);
    void Clear();

    const std::vector<CColumnInfo>& GetColumns() const { return m_columns; }

    std::uint16_t m_level = 0;
    std::uint8_t m_modified = 0;

private:
    // Sorted by column, no duplicates.
    std::vector<CColumnInfo> m_columns;
};
