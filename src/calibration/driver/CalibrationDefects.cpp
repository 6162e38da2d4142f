// The defect bookkeeping of a calibration: one bad-pixel bitmap with per-column counts and
// per-column defect kinds, and the two small text files that steer defect debugging.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "calibration/driver/CalibrationTextParsers.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/Camera.h"
#include "raw/develop/CaptureFrame.h"

namespace {

std::atomic<int> g_clusterReports{0};

}  // namespace

void ResetClusterReportCount() { g_clusterReports = 0; }

bool CCameraCalibration::IsBadPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= RowLength() || y >= RowCount() || !badPixelMap) return false;
    const std::uint32_t word = badPixelMap[static_cast<std::size_t>(y) * bitmapWords + x / 32];
    return ((word >> (31 - x % 32)) & 1u) != 0;
}

void CCameraCalibration::SetBad(int x, int y, bool report) {
    if (x < 0 || y < 0 || x >= RowLength() || y >= RowCount() || !badPixelMap) return;
    std::uint32_t& word = badPixelMap[static_cast<std::size_t>(y) * bitmapWords + x / 32];
    const std::uint32_t bit = 1u << (31 - x % 32);
    if ((word & bit) != 0) return;
    word |= bit;
    ++columnBadCounts[x];
    if (!report || g_clusterReports.load() >= kMaxClusterReports) return;
    const int l = IsBadPixel(x - 1, y), r = IsBadPixel(x + 1, y), o = IsBadPixel(x, y - 1), u = IsBadPixel(x, y + 1);
    if (l + r + o + u == 0) return;
    ++g_clusterReports;
    Log("SetBad(%d, %d) is a cluster, bad neighbours: L=%d R=%d O=%d U=%d", x, y, l, r, o, u);
}

bool CCameraCalibration::IsBadColumnAt(int column, int row) const {
    if (column < 0 || column >= RowLength()) return false;
    const int state = columnStates[column];
    if (state == 0) return false;
    if (state != 1 && state != 10) return true;
    const int last = std::min(std::max(row, 20), RowCount() - 1);
    int count = 0;
    for (int y = 0; y <= last; ++y) count += IsBadPixel(column, y) ? 1 : 0;
    return count >= 12;
}

int CCameraCalibration::SetBadColumn(int column, int kind, int firstRow) {
    if (column < 0 || column >= RowLength()) return 0;
    char text[160];
    int length = std::snprintf(text, sizeof text, "Bad Column %d %d %d", column, kind, firstRow);
    if (IsPositiveColumn(column, false)) {
        std::snprintf(text + length, sizeof text - length, " Ignored");
        LogText(text, 1);
        return 0;
    }
    if (dynamicColumnSteps && dynamicColumnSteps[column] > 0) {
        std::snprintf(text + length, sizeof text - length, "  Dynamic column cancelled");
        dynamicColumnSteps[column] = 0;
    }
    LogText(text, 1);
    int marked = 0;
    if (kind != 9) {
        bool armed = blemishState.columnChanged == 0 && columnStates[column] == 0 && column >= 1 &&
                     column < RowLength() - 1;
        for (int r = std::max(firstRow, 0); r < RowCount(); ++r) {
            if (armed && (IsBadPixel(column, r + 1) || IsBadPixel(column - 1, r) || IsBadPixel(column + 1, r))) {
                Log("Retry needed at column %d (%d)", column, kind);
                blemishState.columnChanged = 1;
                armed = false;
            }
            if (!IsBadPixel(column, r)) {
                SetBad(column, r, false);
                ++marked;
            }
        }
    }
    columnStates[column] = static_cast<std::uint8_t>(kind);
    return marked;
}

int CCameraCalibration::SetBadRow(int row) {
    Log("Bad Row %d", row);
    if (row < 0 || row >= RowCount()) return 0;
    int marked = 0;
    for (int x = 0; x < RowLength(); ++x) {
        if (!IsBadPixel(x, row)) {
            SetBad(x, row, false);
            ++marked;
        }
    }
    return marked;
}

void CCameraCalibration::ClearDefects() {
    std::fill(badPixelMap.get(), badPixelMap.get() + static_cast<std::size_t>(RowCount()) * bitmapWords, 0u);
    std::fill(columnBadCounts.get(), columnBadCounts.get() + RowLength(), std::uint16_t{0});
    std::fill(columnStates.get(), columnStates.get() + RowLength(), std::uint8_t{0});
}

void CCameraCalibration::RecountColumnBadCounts() {
    std::fill(columnBadCounts.get(), columnBadCounts.get() + RowLength(), std::uint16_t{0});
    for (int y = 0; y < RowCount(); ++y) {
        const std::uint32_t* row = badPixelMap.get() + static_cast<std::size_t>(y) * bitmapWords;
        for (int w = 0; w < bitmapWords; ++w) {
            if (row[w] == 0) continue;
            for (int b = 0; b < 32; ++b)
                if ((row[w] >> (31 - b)) & 1u) {
                    const int x = w * 32 + b;
                    if (x < RowLength()) ++columnBadCounts[x];
                }
        }
    }
}

void CCameraCalibration::MarkBadFromMask(const std::uint16_t* mask) {
    for (int y = 0; y < RowCount(); ++y)
        for (int x = 0; x < RowLength(); ++x)
            if (mask[static_cast<std::size_t>(y) * RowLength() + x] == 0) SetBad(x, y, false);
}

void CCameraCalibration::MarkBadFromCameraMap() {
    ClearDefects();
    CRawShotImage* frame = camera != nullptr ? camera->GetCaptureFrame() : nullptr;
    if (frame == nullptr) return;
    std::int32_t words = 0;
    const std::uint16_t* map = frame->GetBufferInfo(CRawShotImage::eDefectMap, words);
    if (map == nullptr) return;
    words = (frame->GetWidth() + 15) / 16;
    const int rows = std::min(RowCount(), frame->GetHeight());
    const int columns = std::min(RowLength(), frame->GetWidth());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            if ((map[static_cast<std::size_t>(y) * words + x / 16] >> (15 - x % 16)) & 1u) SetBad(x, y, false);
}

void CCameraCalibration::ReadDebugSpotFile() {
    debugSpotX = debugSpotY = 99999999;
    const std::string text = ReadWholeSection("DebugFile.txt");
    ParseDebugSpotText(text.data(), text.size(), &debugSpotX, &debugSpotY);
}

bool CCameraCalibration::IsPositiveColumn(int column, bool allowOffset) {
    const std::string text = ReadWholeSection("PositiveColumnList.txt");
    return PositiveColumnListMatches(text.data(), text.size(), column, allowOffset);
}

void CCameraCalibration::CopyGainFrameFromCamera() {
    if (gainFrame == nullptr) return;
    CRawShotImage* frame = camera != nullptr ? camera->GetCaptureFrame() : nullptr;
    for (int y = 0; y < RowCount(); ++y) {
        std::uint16_t* out = gainFrame + static_cast<std::size_t>(y) * RowLength();
        const std::uint16_t* in = frame != nullptr && y < frame->GetHeight()
                                      ? frame->GetBuffer(CRawShotImage::eGainMap, y)
                                      : nullptr;
        if (in != nullptr && in != out)
            std::copy(in, in + std::min(RowLength(), static_cast<int>(frame->GetWidth())), out);
        else if (in == nullptr)
            std::fill(out, out + RowLength(), std::uint16_t{0x8000});
    }
}

void CCameraCalibration::ResetGainFrame() {
    if (gainFrame != nullptr) std::fill(gainFrame, gainFrame + FrameSamples(), std::uint16_t{0x8000});
}

void CCameraCalibration::InvertGainFrame() {
    CRawShotImage* frame = camera != nullptr ? camera->GetCaptureFrame() : nullptr;
    if (frame == nullptr) return;
    std::uint16_t* inverse = frame->ProvideInverseGainMap();
    const std::size_t width = static_cast<std::size_t>(frame->GetWidth());
    for (int y = 0; y < frame->GetHeight(); ++y) {
        std::uint16_t* out = inverse + static_cast<std::size_t>(y) * width;
        const std::uint16_t* gain = frame->GetBuffer(CRawShotImage::eGainMap, y);
        if (gain == nullptr) {
            std::fill(out, out + width, std::uint16_t{0x8000});
            continue;
        }
        for (std::size_t x = 0; x < width; ++x)
            out[x] = gain[x] == 0 ? std::uint16_t{0xFFFF}
                                  : static_cast<std::uint16_t>(std::min(0x40000000u / gain[x], 0xFFFFu));
    }
}
