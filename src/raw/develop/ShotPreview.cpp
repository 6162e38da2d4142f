#include "raw/develop/ShotPreview.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "kernels/BitMap32Buffer.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/DebugManager.h"
#include "settings/Progress.h"

namespace {

constexpr double kUnitGains[3] = {1.0, 1.0, 1.0};

bool IsTurnedSideways(int rotation) {
    return rotation == 90 || rotation == 270;
}

// The n x n block of raw samples at (row, column): each colour's mean times its gain,
// truncated and limited to 65535. The caller keeps the block inside the frame.
void BinBlock(const CRawShotImage& image, int row, int column, int n, const double* gains, std::uint16_t* pixel) {
    const int width = image.GetWidth();
    const std::uint16_t* raw = image.GetBuffer(CRawShotImage::eRawFrame, 0);
    std::uint64_t sums[3] = {0, 0, 0};
    for (int y = row; y < row + n; ++y) {
        const std::uint16_t* line = raw + static_cast<std::size_t>(y) * width;
        const int colourOfEven = (y & 1) != 0 ? 1 : 0; // the even column's colour: red or green
        const int colourOfOdd = (y & 1) != 0 ? 2 : 1;  // the odd column's colour: green or blue
        for (int x = column; x < column + n; ++x)
            sums[(x & 1) != 0 ? colourOfOdd : colourOfEven] += line[x];
    }
    const double counts[3] = {n * n / 4.0, n * n / 2.0, n * n / 4.0};
    for (int c = 0; c < 3; ++c) {
        const double value = gains[c] * static_cast<double>(sums[c]) / counts[c];
        pixel[c] = value >= 65535.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(value);
    }
}

// The preview pixel (r, k) of the unturned picture covers a clipped developed sample.
bool IsClippedBlock(const CRawShotImage& image, int r, int k, int n) {
    const CBitMap32Buffer* mask = image.GetClippingMask();
    if (mask == nullptr)
        return false;
    const int g = image.GetShotMode() == 16 ? 2 * n : n;
    return mask->AnyBitInRect(r * g + n / 2 - 1, k * g + n / 2 - 1, r * g + n / 2 + 1, k * g + n / 2 + 1);
}

void SetWhite(std::uint16_t* pixel) {
    pixel[0] = pixel[1] = pixel[2] = 65535;
}

bool BlockInside(const CRawShotImage& image, int row, int column, int n) {
    return row >= 0 && column >= 0 && row + n <= image.GetHeight() && column + n <= image.GetWidth();
}

} // namespace

void GetPreviewSize(const CRawShotImage& image, int step, int& rows, int& columns) {
    const SPreviewSink& sink = image.GetPreviewSink();
    rows = step > 0 ? (sink.bottom - sink.top) / step : 0;
    columns = step > 0 ? (sink.right - sink.left) / step : 0;
    if (IsTurnedSideways(image.GetRotation()))
        std::swap(rows, columns);
}

bool GetPreviewSize(const CRawShotImage& image, int& rows, int& columns, const std::uint16_t*& picture) {
    const SPreviewSink& sink = image.GetPreviewSink();
    GetPreviewSize(image, sink.step, rows, columns);
    picture = sink.picture.get();
    return sink.rowsDelivered > 0;
}

void InitPreviewSink(SPreviewSink& sink) {
    sink.callback = nullptr;
    sink.step = 4;
    sink.top = sink.left = sink.bottom = sink.right = 0;
    sink.picture.reset();
    sink.columns = sink.rows = sink.rowsDelivered = 0;
}

void FreePreviewSink(SPreviewSink& sink) {
    sink.picture.reset();
}

void ResizePreviewSink(int rows, SPreviewSink& sink, int columns, CRawShotImage&) {
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    if (sink.picture && static_cast<std::int64_t>(rows) * columns != static_cast<std::int64_t>(sink.columns) * sink.rows)
        FreePreviewSink(sink);
    sink.columns = columns;
    sink.rows = rows;
    if (!sink.picture && rows * columns != 0)
        sink.picture = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(rows) * columns * 3);
}

void DeliverPreviewRows(int rowsCorrected, CRawShotImage& image) {
    SPreviewSink& sink = image.GetPreviewSink();
    const int n = sink.step;
    if (n < 2 || image.GetBuffer(CRawShotImage::eRawFrame, 0) == nullptr)
        return;
    int e = (rowsCorrected - sink.top) / n;
    if (e <= 0 || e <= sink.rowsDelivered)
        return;
    const int rotation = image.GetRotation();
    const int unturnedRows = (sink.bottom - sink.top) / n;
    const int unturnedColumns = (sink.right - sink.left) / n;
    int rows = unturnedRows, columns = unturnedColumns;
    if (IsTurnedSideways(rotation))
        std::swap(rows, columns);
    // The picture must hold the region's pixels; a sink set up for a smaller area bins nothing.
    if (!sink.picture || rows <= 0 || columns <= 0 ||
        static_cast<std::int64_t>(rows) * columns > static_cast<std::int64_t>(sink.rows) * sink.columns)
        return;
    e = std::min(e, rows);
    std::uint16_t* picture = sink.picture.get();
    if (rotation == 0) {
        for (int r = sink.rowsDelivered; r < e; ++r)
            for (int k = 0; k < columns; ++k) {
                std::uint16_t* pixel = picture + (static_cast<std::size_t>(r) * columns + k) * 3;
                const int y = sink.top + r * n, x = sink.left + k * n;
                if (IsClippedBlock(image, r, k, n))
                    SetWhite(pixel);
                else if (BlockInside(image, y, x, n))
                    BinBlock(image, y, x, n, kUnitGains, pixel);
            }
    } else {
        for (int r = 0; r < unturnedRows; ++r)
            for (int k = 0; k < unturnedColumns; ++k) {
                const int y = image.GetTopMargin() + r * n, x = image.GetLeftMargin() + k * n;
                if (!BlockInside(image, y, x, n))
                    continue;
                int row = r, column = k;
                if (rotation == 90)
                    row = k, column = columns - 1 - r;
                else if (rotation == 180)
                    row = rows - 1 - r, column = columns - 1 - k;
                else if (rotation == 270)
                    row = rows - 1 - k, column = r;
                BinBlock(image, y, x, n, kUnitGains, picture + (static_cast<std::size_t>(row) * columns + column) * 3);
            }
    }
    if (sink.callback)
        sink.callback(sink.rowsDelivered, e - sink.rowsDelivered, columns,
                      picture + static_cast<std::size_t>(sink.rowsDelivered) * columns * 3);
    sink.rowsDelivered = e;
}

void DeliverBalancedPreviewRows(int rowsCorrected, CRawShotImage& image) {
    SPreviewSink& sink = image.GetPreviewSink();
    const int n = sink.step;
    if (n < 2 || image.GetBuffer(CRawShotImage::eRawFrame, 0) == nullptr)
        return;
    const int top = image.GetTopMargin(), left = image.GetLeftMargin();
    const int w = image.GetActiveWidth() / n;
    const int e = std::min((rowsCorrected - top) / n, image.GetActiveHeight() / n);
    if (e <= sink.rowsDelivered)
        return;
    // The picture is never turned: rows of w pixels in the sink's buffer, which a turned
    // image's set-up sized with rows and columns exchanged.
    if (!sink.picture || w <= 0 ||
        static_cast<std::int64_t>(e) * w > static_cast<std::int64_t>(sink.rows) * sink.columns)
        return;
    const int r0 = (sink.top - top) / n;
    const int r1 = (sink.bottom - top) / n;
    const double* gains = image.GetISOGains().data();
    CRawColorCorrection* colour = image.GetRawColorCorrection();
    std::uint16_t* picture = sink.picture.get();
    for (int r = std::max(sink.rowsDelivered, r0); r < e; ++r) {
        std::uint16_t* line = picture + static_cast<std::size_t>(r) * w * 3;
        for (int k = 0; k < w; ++k) {
            if (IsClippedBlock(image, r, k, n))
                SetWhite(line + 3 * k);
            else
                BinBlock(image, top + r * n, left + k * n, n, gains, line + 3 * k);
        }
        if (colour)
            colour->CorrectLine(line, line, w);
    }
    if (sink.callback && sink.rowsDelivered < r1 && e > r0) {
        const int first = std::max(sink.rowsDelivered, r0);
        sink.callback(first, std::min(e, r1) - first, w, picture + static_cast<std::size_t>(first) * w * 3);
    }
    sink.rowsDelivered = e;
}

bool RenderRawPreview(int step, CRawShotImage& image, std::uint16_t* picture, bool quiet, CProgress* progress) {
    SPreviewSink& sink = image.GetPreviewSink();
    const SPreviewSink::Callback saved = sink.callback;
    if (quiet)
        sink.callback = nullptr;
    if (picture != nullptr && picture == sink.picture.get()) {
        DeliverPreviewRows(image.GetHeight(), image);
    } else if (step == 4) {
        const bool balanced = debugValue[13].load() == 111;
        const double* gains = balanced ? image.GetISOGains().data() : kUnitGains;
        CRawColorCorrection* colour = balanced ? image.GetRawColorCorrection() : nullptr;
        const int rows = image.GetActiveHeight() / 4, columns = image.GetActiveWidth() / 4;
        if (picture != nullptr && image.GetBuffer(CRawShotImage::eRawFrame, 0) != nullptr)
            for (int r = 0; r < rows; ++r) {
                if (progress && r % 10 == 9)
                    progress->SetPosition(static_cast<std::uint32_t>(100 + 700 * r / rows));
                std::uint16_t* line = picture + static_cast<std::size_t>(r) * columns * 3;
                for (int k = 0; k < columns; ++k)
                    BinBlock(image, image.GetTopMargin() + 4 * r, image.GetLeftMargin() + 4 * k, 4, gains, line + 3 * k);
                if (colour)
                    colour->CorrectLine(line, line, columns);
            }
    } else {
        sink.step = step;
        sink.callback = nullptr;
        DeliverPreviewRows(image.GetHeight(), image);
    }
    sink.callback = saved;
    return true;
}
