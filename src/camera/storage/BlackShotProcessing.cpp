// Black shots taken by the camera: flattening a black shot into a row-level pattern with its
// hot pixels marked, and saving the state's black data to a file.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionHelpers.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/XRect.h"
#include "imagefiles/K40ImageCaptureData.h"

namespace {

constexpr int kRowLevelWindow = 32;


// The median of pixel x of a row and its two horizontal neighbours; the ends use the nearest
// three pixels.
std::uint16_t RowMedian(const std::uint16_t* row, int x, int w) {
    if (w < 3)
        return row[x];
    const int centre = std::clamp(x, 1, w - 2);
    return shotcorrection::Median3<std::uint16_t>(row[centre - 1], row[centre], row[centre + 1]);
}

std::uint16_t To16(double v) { return static_cast<std::uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0)); }

} // namespace

void CRawShotCorrection::FlattenBlackShot(std::uint16_t* pixels, std::uint16_t* defects, int stride,
                                          const CXRect& rect) {
    const int w = rect.m_right - rect.m_left, rows = rect.m_bottom - rect.m_top;
    if (pixels == nullptr || w <= 0 || rows <= 0 || rect.m_left < 0 || rect.m_top < 0 || rect.m_right > stride)
        return;
    const auto rowAt = [&](int y) { return pixels + std::size_t(rect.m_top + y) * stride + rect.m_left; };
    std::vector<double> rowSum(std::size_t(rows), 0.0);
    for (int y = 0; y < rows; ++y) {
        const std::uint16_t* row = rowAt(y);
        double sum = 0;
        for (int x = 0; x < w; ++x)
            sum += RowMedian(row, x, w);
        rowSum[y] = sum;
    }
    std::vector<double> level(std::size_t(rows), 0.0);
    double total = 0;
    for (int y = 0; y < rows; ++y) {
        const int used = std::min(kRowLevelWindow, rows - y);
        double sum = 0;
        for (int k = 0; k < used; ++k)
            sum += rowSum[y + k];
        level[y] = sum / (double(w) * used);
        total += level[y];
    }
    const double mean = total / rows;
    double sum = 0, squares = 0;
    for (int y = 0; y < rows; ++y) {
        const std::uint16_t* row = rowAt(y);
        for (int x = 0; x < w; ++x) {
            const double v = mean - level[y] + RowMedian(row, x, w);
            sum += v;
            squares += v * v;
        }
    }
    const double count = double(w) * rows;
    const double m = sum / count;
    const double q = std::max(squares / count - m * m, 0.0);
    const std::uint16_t lower = m > q ? To16(m - q) : 0;
    const std::uint16_t upper = To16(m + q);
    const std::uint16_t hot = To16(m + 10 * q);
    for (int y = 0; y < rows; ++y) {
        std::uint16_t* row = rowAt(y);
        for (int x = 0; x < w; ++x) {
            const double u = mean - level[y] + row[x];
            if (u >= lower && u <= upper)
                row[x] = m_settings.zeroBlackPattern ? 0 : To16(level[y]);
            else if (u > hot && y > 0 && defects != nullptr)
                defects[std::size_t(rect.m_top + y) * stride + rect.m_left + x] = 0;
        }
    }
}

bool CRawShotCorrection::WriteBlackFrame(const CFileSpec& spec) {
    if (m_shot == nullptr || gStreamFactory == nullptr)
        return false;
    const int w = m_shot->m_width, h = m_shot->m_height;
    const bool perPixel = m_perPixelBlackValid;
    if (!perPixel && (m_blackRows == nullptr || m_calibrationWidth < w || CalibrationRow(h - 1) >= m_calibrationHeight))
        return false;
    if (perPixel && std::size_t(std::max(h, 0)) * std::size_t(std::max(w, 0)) > m_perPixelBlackSamples)
        return false;
    const std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(spec));
    if (!stream || !stream->IsOpen())
        return false;
    stream->SetLength(0);
    stream->Seek(0);
    std::vector<std::int16_t> row(std::size_t(std::max(w, 0)));
    for (int r = 0; r < h; ++r) {
        if (perPixel) {
            const std::uint16_t* values = m_perPixelBlack + std::size_t(r) * w;
            for (int c = 0; c < w; ++c)
                row[c] = static_cast<std::int16_t>(values[c]);
        } else {
            const std::int16_t* values =
                m_blackRows + std::size_t(m_blackLeadingRows + CalibrationRow(r)) * m_calibrationWidth;
            // Signed black values to offset form.
            for (int c = 0; c < w; ++c)
                row[c] = static_cast<std::int16_t>(std::uint16_t(values[c] + 0x7FFF));
        }
        WriteShortArray(stream.get(), row.data(), static_cast<unsigned>(w));
    }
    stream->Flush();
    return true;
}
