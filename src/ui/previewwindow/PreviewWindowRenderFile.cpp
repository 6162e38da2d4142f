// The preview's renderer of an open file at full resolution: a rectangle of the file's 48-bit
// image is shrunk by a whole factor, corrected by the working image's correction and placed
// into the preview's 32-bit bitmap, line by line, with a cancel check every 20 output lines.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>

#include "core/DebugSettings.h"
#include "pipeline/ImageData.h"
#include "pipeline/IntegralDownsizer.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/PreviewLineHandler.h"
#include "settings/ImageDescription.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kRenderCancelCheckLines = 20;
constexpr int kRenderExitTraceSetting = 17;

// Whether [start, start + length) lies inside [0, limit).
bool RenderSpanFits(std::int64_t start, std::int64_t length, std::int64_t limit) {
    return start >= 0 && length > 0 && start + length <= limit;
}

// 16-bit samples to the 14 bits of the correction chain.
void ShiftTo14Bits(const std::uint16_t* source, std::uint16_t* target, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        target[i] = static_cast<std::uint16_t>(source[i] >> 2);
}

} // namespace

bool CPreviewWindow::RenderFileRect(std::uint8_t* destination, std::uint32_t destinationStride,
                                    std::uint32_t destinationWidth, std::uint32_t destinationHeight,
                                    const std::uint16_t* source, std::uint32_t sourceStride,
                                    std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                                    const volatile std::uint8_t* cancel, bool flag, const QRect& destinationRect,
                                    std::int32_t placementX, std::int32_t placementY, const QRect& sourceRect) {
    CImageData* data = GetImageData();
    if (!data || !destination || !source)
        return false;
    const std::int64_t dl = destinationRect.left(), dt = destinationRect.top();
    const std::int64_t dw = destinationRect.width(), dh = destinationRect.height();
    const std::int64_t sl = sourceRect.left(), st = sourceRect.top();
    const std::int64_t sw = sourceRect.width(), sh = sourceRect.height();
    // Lines are placed unturned and the working image turns them into the bitmap: the
    // rectangle must lie inside the unturned bitmap, the source rectangle inside the source.
    const CImageDescription* description = data->GetDescription();
    const bool turned = description && (description->m_rotation == 90 || description->m_rotation == 270);
    const std::int64_t unturnedWidth = turned ? destinationHeight : destinationWidth;
    const std::int64_t unturnedHeight = turned ? destinationWidth : destinationHeight;
    const std::int64_t x = dl + placementX, y = dt + placementY;
    if (!RenderSpanFits(x, dw, unturnedWidth) || !RenderSpanFits(y, dh, unturnedHeight) ||
        !RenderSpanFits(sl, sw, sourceWidth) || !RenderSpanFits(st, sh, sourceHeight) || sw < dw || sh < dh ||
        sourceStride < sourceWidth || static_cast<std::uint64_t>(destinationWidth) * 4 > destinationStride ||
        destinationStride > 0xFFFF || unturnedWidth > 0xFFFF || unturnedHeight > 0xFFFF || x > 0x7FFF ||
        y > 0x7FFF)
        return false;

    data->PrepareCorrection();
    const std::uint32_t outputWidth = static_cast<std::uint32_t>(dw);
    const std::uint32_t inputWidth = static_cast<std::uint32_t>(sw);
    const std::uint16_t scale = static_cast<std::uint16_t>(sw / dw);
    auto* plane = flag ? GetPreviewCaptureFlow()->GetAuxiliaryPlane() : nullptr;
    auto* handler = new CPreviewLineHandler(outputWidth, data, static_cast<std::uint16_t>(unturnedWidth),
                                            static_cast<std::uint16_t>(unturnedHeight),
                                            static_cast<std::uint16_t>(destinationStride), destination,
                                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), plane,
                                            scale);
    CLineCorrection correction(data->GetColorManager(), outputWidth, data->GetCorrection(), data, handler, 0.0f,
                               1.0f);
    std::unique_ptr<CIntegralDownsizer> downsizer;
    if (sw != dw)
        downsizer = std::make_unique<CIntegralDownsizer>(outputWidth, inputWidth, static_cast<std::uint32_t>(sh),
                                                         static_cast<std::uint32_t>(dh));
    std::unique_ptr<std::uint16_t[]> sourceLine(new std::uint16_t[static_cast<std::size_t>(inputWidth) * 3]);
    std::unique_ptr<std::uint16_t[]> outputLine(new std::uint16_t[static_cast<std::size_t>(outputWidth) * 3]);

    bool stopped = false;
    const std::uint16_t* line = source + (static_cast<std::size_t>(st) * sourceStride + sl) * 3;
    const std::uint16_t* const end = source + (static_cast<std::size_t>(st + sh) * sourceStride) * 3;
    for (std::int64_t done = 0; done < dh && !stopped;) {
        if (downsizer) {
            // Lines go in until the downsizer completes an output line.
            std::int32_t added = CIntegralDownsizer::kNothing;
            while (added != CIntegralDownsizer::kLineDone && line < end) {
                ShiftTo14Bits(line, sourceLine.get(), inputWidth * 3);
                added = downsizer->AddLine(sourceLine.get(), outputLine.get());
                line += static_cast<std::size_t>(sourceStride) * 3;
            }
            if (added != CIntegralDownsizer::kLineDone)
                break;
            correction.ProcessLine(outputLine.get());
        } else {
            if (line >= end)
                break;
            ShiftTo14Bits(line, sourceLine.get(), inputWidth * 3);
            correction.ProcessLine(sourceLine.get());
            line += static_cast<std::size_t>(sourceStride) * 3;
        }
        ++done;
        if (done % kRenderCancelCheckLines == 0 && cancel && *cancel != 0)
            stopped = true;
    }
    correction.Flush();
    CDebugSettings* settings = GetDebugSettings();
    if (settings && settings->m_ScannerDebugValue == kRenderExitTraceSetting)
        std::fputs("UPRFF exit\n", stdout);
    return !stopped;
}

bool CPreviewWindow::RenderCaptureRect(const CRect& rect, int placementX, int placementY, CImageDIB& target) {
    if (!m_pPreview)
        return false;
    const std::uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    const bool picture = m_fullImagePicture ? m_fullImagePicture(pixels, width, height)
                                            : m_pPreview->GetFullImageSamplePicture(pixels, width, height);
    if (!picture || !pixels || width <= 0 || height <= 0)
        return false;
    // The rectangle counts pixels at the view's reduction: n full-resolution pixels each way
    // stand behind each of them. It is cut to the whole reduced pixels of the picture.
    const int n = std::max(1, m_pPreview->GetReductionFactor());
    const int left = std::max(0, rect.left);
    const int top = std::max(0, rect.top);
    const int right = std::min(rect.right, width / n);
    const int bottom = std::min(rect.bottom, height / n);
    if (right <= left || bottom <= top)
        return false;
    const QRect destination(left, top, right - left, bottom - top);
    const QRect source(left * n, top * n, (right - left) * n, (bottom - top) * n);
    std::scoped_lock lock(target.GetMutex());
    if (!target.HasPixels())
        return false;
    return RenderFileRect(target.GetPixels(), target.GetRowBytes(), static_cast<std::uint32_t>(target.GetWidth()),
                          static_cast<std::uint32_t>(target.GetHeight()), pixels, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), nullptr, false,
                          destination, placementX, placementY, source);
}
