#include "camera/storage/ColumnBandReference.h"

#include <vector>

#include "camera/storage/RawShotCorrection.h"
#include "core/XRect.h"
#include "raw/corrections/ColumnCorrection.h"

bool StoreColumnBand(CRawShotCorrection* correction, const std::uint16_t* band, int stride, const CXRect& rect) {
    if (correction == nullptr)
        return false;
    correction->SetColumnReference({});
    const int columns = rect.m_right - rect.m_left;
    if (band == nullptr || rect.m_left < 0 || rect.m_top < 0 || columns <= 0 || rect.m_right > stride)
        return false;
    std::vector<std::uint16_t> levels(static_cast<std::size_t>(columns));
    if (!ComputeColumnProfile(band, stride, rect, levels.data()))
        return false;
    correction->SetColumnReference(std::move(levels));
    return true;
}
