// The display services of CImageData: the corrected preview drawn into a 32-bit bitmap,
// the one-pass preview scan, display and resized streams, in-memory correction of a shot,
// histograms with their display curves, automatic levels and the colour picker.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pipeline/CameraPixelCorrection.h"
#include "color/ColorManager.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "film/FilmRepair.h"
#include "kernels/Histogram.h"
#include "kernels/Resize.h"
#include "kernels/SharpenAndBlur.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/LineHandler.h"
#include "scanner/ScannerTIFF.h"
#include "settings/Curve.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint16_t kPreviewMax14 = 16383;
// A source sample above this is shown as clipped.
constexpr std::uint16_t kClipMark = 16300;
constexpr std::uint32_t kRefreshLines = 20;
constexpr std::uint32_t kDisplayChunk = 5000;
constexpr int kBins = CHistogram::kBinCount;
// Display conversion for the histograms of the output.
constexpr int kHistogramTarget = 2;
constexpr int kHistogramKind = 2;
constexpr float kInMemorySharpening = 0.15f;

// The dimensions of the source's preview data and its full extent in centimetres. A film
// scanner answers neither itself: its preview data are those of its last preview request,
// which covers the whole frame (GetFrameWidth across, GetFrameHeight down). An image file
// does not answer the width either: its preview data are its stored preview as the last
// preview request read it.
struct SPreviewGeometry {
    std::uint32_t width = 0;
    std::uint32_t lines = 0;
    double length = 0.0;
    double across = 0.0;
};
SPreviewGeometry PreviewGeometryOf(CScanner* source, const CScanner* deviceScanner, const CScanner* fileSource) {
    SPreviewGeometry g;
    if (source == nullptr)
        return g;
    g.width = source->GetLineWidth();
    g.lines = source->GetLineCount();
    g.length = source->GetMaxLength(0, 0);
    g.across = source->GetMaxWidth();
    if (g.width == 0 && source == fileSource) {
        g.width = source->GetPreviewWidth();
        g.lines = source->GetPreviewHeight();
    } else if (g.width == 0 && source == deviceScanner && source->GetScannerType() == CScanner::kTypeSCSI) {
        g.width = source->GetPreviewWidth();
        g.lines = source->GetPreviewHeight();
        if (g.length <= 0.0 || g.across <= 0.0) {
            g.length = source->GetFrameWidth(false, nullptr);
            g.across = source->GetFrameHeight();
        }
    }
    return g;
}

// A camera shot's preview in the store has the shot's preview size while the file source
// reads that shot.
SPreviewGeometry PreviewGeometryOf(CScanner* source, const CImageData& data) {
    SPreviewGeometry g = PreviewGeometryOf(source, data.GetDeviceScanner(), data.GetFileSource());
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (source != nullptr && source == data.GetFileSource() && data.GetCapturePreviewSize(width, height)) {
        g.width = width;
        g.lines = height;
    }
    return g;
}

// The three channel lookups of a measurement or a render, each a 16384-entry table.
struct SChannelTables {
    SChannelTables() = default;
    // Moves keep the tables' storage, so the pointers stay valid; copies would not.
    SChannelTables(SChannelTables&&) = default;
    SChannelTables(const SChannelTables&) = delete;
    SChannelTables& operator=(const SChannelTables&) = delete;

    const std::uint16_t* table[3] = {};
    std::vector<std::uint16_t> own[3];

    bool Valid() const { return table[0] != nullptr && table[1] != nullptr && table[2] != nullptr; }
};

// The record's channel tables (the corrected values).
SChannelTables ChannelTables(const CImageCorrection* correction) {
    SChannelTables t;
    for (int c = 0; c < 3; ++c)
        t.table[c] = correction->GetChannelTable(c);
    return t;
}

// The channel chains inside the levels, evaluated into tables once per measurement.
SChannelTables ChainTables(CImageCorrection* correction) {
    SChannelTables t;
    for (int c = 0; c < 3; ++c) {
        CCurve* chain = correction->GetChannelChain(c);
        if (chain == nullptr)
            return {};
        t.own[c].resize(kPreviewMax14 + 1);
        for (int v = 0; v <= kPreviewMax14; ++v)
            t.own[c][v] = chain->Map14(static_cast<std::uint16_t>(v));
        t.table[c] = t.own[c].data();
    }
    return t;
}

// Maps `pixels` pixels in place; an index above 16383 reads the last entry, and with `cut`
// results above 16383 become 16383.
void MapThrough(const SChannelTables& t, std::uint16_t* line, std::uint32_t pixels, bool cut) {
    for (std::uint32_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            std::uint16_t& v = line[3 * i + c];
            const std::uint16_t mapped = t.table[c][std::min(v, kPreviewMax14)];
            v = cut ? std::min(mapped, kPreviewMax14) : mapped;
        }
    }
}

} // namespace

namespace {

// Display conversion of a corrected line: grey modes through grey and back, the others
// through the monitor (or proof) transform.
void ConvertForDisplay(CColorManager* colorManager, const CImageCorrection* correction, std::uint16_t* line,
                       std::uint16_t* grey, int pixels) {
    if (colorManager == nullptr)
        return;
    const int type = correction->m_softProof ? 3 : 0;
    const int kind = correction->m_softProof && correction->m_mode == eColorModeCMYK ? 1 : 2;
    if (correction->m_mode == eColorModeGray || correction->m_mode == eColorModeGray16) {
        colorManager->RGBToGray(line, grey, pixels);
        colorManager->GrayToRGB16(type, grey, line, pixels);
    } else {
        colorManager->ConvertLine(type, line, pixels, kind);
    }
}

} // namespace

bool CImageData::GetCapturePreviewSize(std::uint32_t& width, std::uint32_t& height) const {
    width = height = 0;
    if (m_capturePreviewWidth == 0 || m_capturePreviewHeight == 0 || m_fileSource == nullptr ||
        m_capturePreviewFile.GetName().empty() || !(m_fileSource->GetFileSpec() == m_capturePreviewFile))
        return false;
    width = m_capturePreviewWidth;
    height = m_capturePreviewHeight;
    return true;
}

bool CImageData::GetPreviewDataSize(std::uint32_t& width, std::uint32_t& lines) const {
    const SPreviewGeometry geometry = PreviewGeometryOf(m_currentSource, *this);
    width = geometry.lines > 0 ? geometry.width : 0;
    lines = geometry.width > 0 ? geometry.lines : 0;
    return width > 0;
}

SPreviewRenderSource CImageData::GetPreviewRenderSource() const {
    SPreviewRenderSource taken;
    CScanner* source = m_currentSource;
    if (source == nullptr)
        return taken;
    const SPreviewGeometry geometry = PreviewGeometryOf(source, *this);
    taken.width = geometry.width;
    taken.lines = geometry.lines;
    taken.speed = source->GetSpeedFactor();
    taken.resolution = source->GetPreviewResolution();
    return taken;
}

bool CImageData::RenderPreview(std::uint8_t* bits, std::uint32_t rowBytes, bool markClipped,
                               const SPreviewRenderSource& source) {
    m_cancelled.store(false);
    PrepareCorrection();
    std::uint16_t* pixels = GetPreviewPixels(false);
    if (m_correction == nullptr || m_description == nullptr || pixels == nullptr || bits == nullptr)
        return !IsCancelled();
    const std::uint32_t w = source.width;
    std::uint32_t n = source.lines;
    // Never past the end of the store the pixels live in.
    const std::uint64_t capacity = pixels == m_alternatePixels.get()
                                       ? kAlternatePixels
                                       : (m_previewBuffer != nullptr ? m_previewBuffer->GetCapacity()
                                                                     : static_cast<std::uint64_t>(w) * n);
    if (w == 0)
        return !IsCancelled();
    n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, capacity / w));
    const float speed = source.speed;
    const double outputResolution = static_cast<double>(m_description->m_resolution) * m_description->m_zoom / 100.0;
    const float second = static_cast<float>(outputResolution > 0.0 ? source.resolution / outputResolution : 1.0);
    std::unique_ptr<CSharpenAndBlur> sharpener(CreateSharpener(w, speed, second, nullptr, nullptr));
    const SChannelTables tables = ChannelTables(m_correction);
    std::vector<std::uint16_t> line(static_cast<std::size_t>(w) * 3);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(w) * 3);
    std::vector<std::uint16_t> grey(w);
    std::vector<std::uint8_t> clipped(markClipped ? w : 0);
    std::uint32_t placed = 0;
    auto place = [&](const std::uint16_t* shown) {
        MapLine(shown, bits, rowBytes, w, n, 0, static_cast<std::int32_t>(placed), w);
        ++placed;
    };
    for (std::uint32_t i = 0; i < n && !IsCancelled(); ++i) {
        ReadSourcePixels(w, pixels + static_cast<std::size_t>(i) * w * 3, line.data(), static_cast<std::int32_t>(w),
                         static_cast<std::int32_t>(n), 0, static_cast<std::int32_t>(i));
        if (markClipped)
            for (std::uint32_t k = 0; k < w; ++k)
                clipped[k] = line[3 * k] > kClipMark || line[3 * k + 1] > kClipMark || line[3 * k + 2] > kClipMark;
        m_correction->ApplyEnhancedShadow(line.data(), static_cast<int>(w * 3), speed);
        if (tables.Valid())
            MapThrough(tables, line.data(), w, true);
        m_correction->ApplyColorCorrection(line.data(), static_cast<int>(w * 3), line.data());
        m_correction->ApplyLuminanceCurve(line.data(), m_colorManager, static_cast<int>(w));
        ConvertForDisplay(m_colorManager, m_correction, line.data(), grey.data(), static_cast<int>(w));
        if (markClipped)
            for (std::uint32_t k = 0; k < w; ++k)
                if (clipped[k]) {
                    line[3 * k] = kPreviewMax14;
                    line[3 * k + 1] = 0;
                    line[3 * k + 2] = kPreviewMax14;
                }
        if (!sharpener)
            place(line.data());
        else if (sharpener->ProcessLine(line.data(), out.data()))
            place(out.data());
        if (i % kRefreshLines == 0)
            Refresh();
    }
    if (sharpener)
        for (std::uint16_t k = 0; k < sharpener->GetLineDelay() && !IsCancelled(); ++k)
            if (sharpener->ProcessLine(nullptr, out.data()))
                place(out.data());
    return !IsCancelled();
}

std::int16_t CImageData::ScanAndRenderPreview(std::uint8_t* bits, std::uint32_t rowBytes, std::int32_t a,
                                              std::int32_t b) {
    CScanner* source = m_currentSource;
    std::uint16_t* pixels = m_previewPixels;
    if (source == nullptr || m_correction == nullptr || m_description == nullptr || pixels == nullptr ||
        bits == nullptr)
        return kStatusCancelled;
    // The source's preview dimensions. A scanner (the device or the file scanner) knows no
    // line geometry of its own: a preview started without a request delivers the lines of
    // its preview request, made afresh for the store as the preview scan makes it.
    std::uint32_t w = source->GetLineWidth();
    std::uint32_t n = source->GetLineCount();
    if (w == 0) {
        if (m_previewBuffer == nullptr)
            return kStatusCancelled;
        source->MakePreviewSpec(m_previewBuffer->GetCapacity());
        w = source->GetPreviewWidth();
        n = source->GetPreviewHeight();
        if (w == 0 || n == 0 || !m_previewBuffer->SetSize(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(n)))
            return kStatusCancelled;
    }
    const std::uint64_t capacity =
        m_previewBuffer != nullptr ? m_previewBuffer->GetCapacity() : static_cast<std::uint64_t>(w) * n;
    const std::uint64_t samples = std::min<std::uint64_t>(static_cast<std::uint64_t>(w) * n, capacity) * 3;
    std::fill_n(pixels, samples, std::uint16_t{0});
    m_correction->UpdateGrayBalance(m_colorManager);
    m_correction->BuildTables();
    m_correction->PrepareColorCorrection();
    const float speed = source->GetSpeedFactor();
    const double outputResolution = static_cast<double>(m_description->m_resolution) * m_description->m_zoom / 100.0;
    const float second =
        static_cast<float>(outputResolution > 0.0 ? source->GetPreviewResolution() / outputResolution : 1.0);
    std::unique_ptr<CSharpenAndBlur> sharpener(CreateSharpener(w, speed, second, nullptr, nullptr));
    CProgress* progress = GetProgress();
    if (progress != nullptr)
        progress->Begin(0, "P");
    std::int16_t status = static_cast<std::int16_t>(source->StartScan(m_description, true, progress, a, b, nullptr, false, 0));
    if (progress != nullptr && progress->IsCancelled())
        status = kStatusCancelled;
    if (status != 0) {
        if (progress != nullptr)
            progress->End();
        if (status == kStatusCancelled)
            source->EndScan();
        return status;
    }
    if (progress != nullptr)
        progress->Begin(n, nullptr);
    m_previewPixelCount = 0;
    const std::uint32_t lineWidth = std::max(w, source->GetScanLineWidth());
    const SChannelTables tables = ChannelTables(m_correction);
    std::vector<std::uint16_t> work(static_cast<std::size_t>(lineWidth) * 3);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(lineWidth) * 3);
    std::vector<std::uint16_t> grey(lineWidth);
    std::uint64_t written = 0;
    std::uint32_t placed = 0;
    std::uint32_t repainted = 0;
    auto repaint = [&]() {
        if (m_previewDrawCallback)
            m_previewDrawCallback(repainted > 0 ? repainted - 1 : 0, placed - 1);
        repainted = placed;
    };
    auto place = [&](const std::uint16_t* shown) {
        MapLine(shown, bits, rowBytes, w, n, 0, static_cast<std::int32_t>(placed), w);
        ++placed;
    };
    for (;;) {
        // The store must hold a whole line of what the source may deliver. Once it is
        // full, the source is asked once more for its end; a source with more lines than
        // the preview holds is stopped there.
        if (written + static_cast<std::uint64_t>(lineWidth) * 3 > capacity * 3) {
            std::uint32_t count = 0;
            const std::uint16_t result = source->ReadLine(work.data(), count);
            status = static_cast<std::int16_t>(result);
            if (result == 0)
                source->EndScan();
            break;
        }
        std::uint16_t* position = pixels + written;
        std::uint32_t count = 0;
        const std::uint16_t result = source->ReadLine(position, count);
        if (result != 0) {
            status = static_cast<std::int16_t>(result);
            break;
        }
        count = std::min<std::uint32_t>(count, lineWidth * 3);
        const std::uint32_t delivered = count / 3;
        source->ApplyGamma(position, delivered);
        ApplyPixelCorrection(delivered, work.data(), position);
        m_correction->ApplyEnhancedShadow(work.data(), static_cast<int>(delivered * 3), speed);
        if (tables.Valid())
            MapThrough(tables, work.data(), delivered, true);
        m_correction->ApplyColorCorrection(work.data(), static_cast<int>(delivered * 3), work.data());
        m_correction->ApplyLuminanceCurve(work.data(), m_colorManager, static_cast<int>(delivered));
        ConvertForDisplay(m_colorManager, m_correction, work.data(), grey.data(), static_cast<int>(delivered));
        if (!sharpener)
            place(work.data());
        else if (sharpener->ProcessLine(work.data(), out.data()))
            place(out.data());
        written += count;
        m_previewPixelCount += delivered;
        if (progress != nullptr && placed % 4 == 0)
            progress->SetPosition(placed);
        if (placed >= repainted + kRefreshLines)
            repaint();
        if (progress != nullptr && progress->IsCancelled()) {
            source->EndScan();
            status = kStatusCancelled;
            break;
        }
    }
    if (sharpener)
        for (std::uint16_t k = 0; k < sharpener->GetLineDelay(); ++k)
            if (sharpener->ProcessLine(nullptr, out.data()))
                place(out.data());
    if (placed > repainted + 1)
        repaint();
    if (progress != nullptr)
        progress->End();
    return status;
}

void CImageData::CorrectStreamForDisplay(CStream* source, CStream* target, std::uint32_t pixels,
                                         bool withPixelCorrection) {
    if (source == nullptr || target == nullptr || m_correction == nullptr)
        return;
    const float speed = m_currentSource != nullptr ? m_currentSource->GetSpeedFactor() : 0.0f;
    const SChannelTables tables = ChannelTables(m_correction);
    std::vector<std::uint16_t> line(kDisplayChunk * 3);
    std::vector<std::uint16_t> grey(kDisplayChunk);
    for (std::uint32_t done = 0; done < pixels;) {
        const std::uint32_t n = std::min(pixels - done, kDisplayChunk);
        ReadShortArray(source, reinterpret_cast<std::int16_t*>(line.data()), n * 3);
        if (m_cameraPixelCorrection != nullptr && withPixelCorrection)
            ApplyPixelCorrection(n, line.data(), line.data());
        m_correction->ApplyEnhancedShadow(line.data(), static_cast<int>(n * 3), speed);
        if (tables.Valid())
            MapThrough(tables, line.data(), n, false);
        m_correction->ApplyColorCorrection(line.data(), static_cast<int>(n * 3), line.data());
        ConvertForDisplay(m_colorManager, m_correction, line.data(), grey.data(), static_cast<int>(n));
        WriteShortArray(target, reinterpret_cast<const std::int16_t*>(line.data()), n * 3);
        done += n;
    }
}

void CImageData::ResizeStream(CStream* source, CStream* target, std::uint32_t sourceWidth,
                              std::uint32_t sourceLines, std::uint32_t xOffset, std::uint32_t skipLines,
                              std::uint32_t resizeWidth, std::uint32_t resizeHeight, std::uint32_t targetWidth,
                              std::uint32_t targetLines, double sourceResolution) {
    if (source == nullptr || target == nullptr || targetWidth == 0)
        return;
    const bool copyLines = resizeWidth == targetWidth;
    // The part of a source line that is used must lie inside it.
    if (static_cast<std::uint64_t>(xOffset) + (copyLines ? targetWidth : resizeWidth) > sourceWidth)
        return;
    const bool dust = m_correction != nullptr && m_correction->m_applyDust && m_filmRepairAllowed;
    if (dust) {
        // The lines are the source's own, read at its resolution (the detail view passes its
        // scale here, which would leave the repair a window of one pixel that fills nothing).
        const double sourceOwn = m_currentSource != nullptr ? m_currentSource->GetResolution() : 0.0;
        ConfigureFilmRepair(sourceWidth, sourceOwn > 0.0 ? sourceOwn : sourceResolution,
                            m_currentSource == m_fileSource ? 2.0f : 1.0f, true);
    }
    if (!copyLines) {
        if (m_streamResizer == nullptr)
            m_streamResizer = new CResize(resizeWidth, resizeHeight, targetWidth, targetLines, sourceResolution == 0.0);
        if (!m_streamResizer->Init(resizeWidth, resizeHeight, targetWidth, targetLines, sourceResolution == 0.0))
            return;
    }
    std::vector<std::uint16_t> sourceLine(static_cast<std::size_t>(sourceWidth) * 3);
    std::vector<std::uint16_t> targetLine(static_cast<std::size_t>(targetWidth) * 3);
    // The lines go through the film repair engine when it is prepared for them; it hands
    // them back in order, a few lines later.
    CFilmRepair* repair = dust && m_filmRepair != nullptr && m_filmRepair->TakesLinesOf(sourceWidth) ? m_filmRepair
                                                                                                     : nullptr;
    std::uint32_t readLines = 0;
    std::uint32_t toSkip = skipLines;
    bool filled = false;
    bool repairEnded = false;
    bool needInput = true;
    for (std::uint32_t writtenLines = 0; writtenLines < targetLines;) {
        if (copyLines || needInput) {
            // The next line that is not skipped; once the source (and the repair) is used
            // up, the last line again. A line that was never filled is never used.
            for (;;) {
                const std::uint16_t* read = nullptr;
                if (readLines < sourceLines) {
                    ReadShortArray(source, reinterpret_cast<std::int16_t*>(sourceLine.data()), sourceWidth * 3);
                    ++readLines;
                    read = sourceLine.data();
                }
                bool delivered = read != nullptr;
                if (repair != nullptr && !repairEnded) {
                    const int status = repair->PassLine(read, readLines >= sourceLines, sourceLine.data());
                    if (status == CFilmRepair::kNeedInput)
                        continue;
                    delivered = status == CFilmRepair::kOk;
                    // Anything else ends the repair: the line used before is used again.
                    repairEnded = !delivered;
                }
                if (!delivered)
                    break;
                if (toSkip > 0) {
                    --toSkip;
                    continue;
                }
                filled = true;
                break;
            }
            if (!filled)
                break;
        }
        const std::uint16_t* used = sourceLine.data() + static_cast<std::size_t>(xOffset) * 3;
        if (copyLines) {
            std::memcpy(targetLine.data(), used, static_cast<std::size_t>(targetWidth) * 6);
        } else {
            bool produced = false;
            m_streamResizer->ResizeLine(used, targetLine.data(), needInput, produced);
            if (!produced) {
                if (!needInput)
                    break; // the resampler has given every line it will
                continue;
            }
        }
        WriteShortArray(target, reinterpret_cast<const std::int16_t*>(targetLine.data()), targetWidth * 3);
        ++writtenLines;
    }
    if (dust && m_filmRepair != nullptr)
        m_filmRepair->Reset();
}

void CImageData::CorrectImageInMemory(std::uint16_t* target, std::uint32_t width, std::uint32_t height,
                                      const std::uint16_t* source) {
    if (target == nullptr || source == nullptr || m_correction == nullptr || width == 0)
        return;
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * height * 6;
    if (bytes > static_cast<std::uint64_t>(INT_MAX))
        return;
    PrepareCorrection();
    CStreamDirectMemory stream(target, static_cast<int>(bytes));
    // The samples are read back in place, so they are written in the machine's order.
    stream.SetBigEndian(std::endian::native == std::endian::big);
    auto* handler = new CRGB16LineHandler;
    handler->Setup(this, width, &stream);
    // The whole image is converted from its input profile afterwards, not line by line.
    handler->SetConvert(false);
    {
        CLineCorrection engine(m_colorManager, width, m_correction, this, handler, 0.0f, kInMemorySharpening);
        for (std::uint32_t y = 0; y < height; ++y)
            engine.ProcessLine(source + static_cast<std::size_t>(y) * width * 3);
        engine.Flush();
    }
    const std::size_t samples = static_cast<std::size_t>(width) * height * 3;
    for (std::size_t i = 0; i < samples; ++i)
        target[i] = static_cast<std::uint16_t>(target[i] >> 2);
}

bool CImageData::GetMeasureArea(std::uint32_t& left, std::uint32_t& top, std::uint32_t& width,
                                std::uint32_t& height) {
    left = top = width = height = 0;
    CScanner* source = m_currentSource;
    std::uint16_t* pixels = GetPreviewPixels(false);
    if (source == nullptr || m_description == nullptr || pixels == nullptr)
        return false;
    const SPreviewGeometry geometry = PreviewGeometryOf(source, *this);
    const std::uint32_t w = geometry.width;
    const std::uint32_t n = geometry.lines;
    const std::uint64_t capacity = pixels == m_alternatePixels.get()
                                       ? kAlternatePixels
                                       : (m_previewBuffer != nullptr ? m_previewBuffer->GetCapacity()
                                                                     : static_cast<std::uint64_t>(w) * n);
    if (static_cast<std::uint64_t>(w) * n > capacity)
        return false;
    width = w;
    height = n;
    const CImageDescription& d = *m_description;
    const double length = geometry.length;
    const double across = geometry.across;
    if (d.m_cropLeft != d.m_cropRight && d.m_cropTop != d.m_cropBottom && length > 0.0 && across > 0.0) {
        const double sx = w / length;
        const double sy = n / across;
        const auto truncated = [](double v) { return v > 0.0 ? static_cast<std::uint32_t>(std::min(v, 4.0e9)) : 0u; };
        left = std::min(truncated(d.m_cropLeft * sx), w);
        top = std::min(truncated(d.m_cropTop * sy), n);
        width = std::min(truncated((d.m_cropRight - d.m_cropLeft) * sx), w - left);
        height = std::min(truncated((d.m_cropBottom - d.m_cropTop) * sy), n - top);
    }
    return width > 2 && height > 2 && m_previewPixelCount > 0;
}

void CImageData::ComputeHistograms(bool output, std::uint8_t* all, std::uint8_t* red, std::uint8_t* green,
                                   std::uint8_t* blue) {
    if (m_correction == nullptr)
        return;
    m_correction->UpdateGrayBalance(m_colorManager);
    m_correction->BuildTables();
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    const bool measured = GetMeasureArea(left, top, width, height);
    if (!output)
        m_peakLevel = 0;
    std::vector<std::uint32_t> counts(3 * kBins, 0);
    std::uint64_t pixelsCounted = 0;
    if (measured) {
        const SChannelTables tables = output ? ChannelTables(m_correction) : ChainTables(m_correction);
        const SPreviewGeometry geometry = PreviewGeometryOf(m_currentSource, *this);
        const std::uint32_t w = geometry.width;
        const std::uint32_t n = geometry.lines;
        const std::uint16_t* pixels = GetPreviewPixels(false);
        std::vector<std::uint16_t> line(static_cast<std::size_t>(width) * 3);
        for (std::uint32_t y = top; y < top + height; ++y) {
            ReadSourcePixels(width, pixels + (static_cast<std::size_t>(y) * w + left) * 3, line.data(),
                             static_cast<std::int32_t>(w), static_cast<std::int32_t>(n), static_cast<std::int32_t>(left),
                             static_cast<std::int32_t>(y));
            if (tables.Valid())
                MapThrough(tables, line.data(), width, true);
            if (output) {
                m_correction->ApplyColorCorrection(line.data(), static_cast<int>(width * 3), line.data());
                m_correction->ApplyLuminanceCurve(line.data(), m_colorManager, static_cast<int>(width));
                if (m_colorManager != nullptr)
                    m_colorManager->ConvertLine(kHistogramTarget, line.data(), static_cast<int>(width), kHistogramKind);
            }
            for (std::uint32_t i = 0; i < width; ++i)
                for (int c = 0; c < 3; ++c) {
                    const int bin = std::min(line[3 * i + c] / 64, kBins - 1);
                    ++counts[c * kBins + bin];
                    m_peakLevel = std::max<std::uint16_t>(m_peakLevel, static_cast<std::uint16_t>(bin));
                }
        }
        pixelsCounted = static_cast<std::uint64_t>(width) * height;
    }
    std::vector<std::uint32_t> sums(kBins);
    for (int b = 0; b < kBins; ++b)
        sums[b] = counts[b] + counts[kBins + b] + counts[2 * kBins + b];
    m_topBinShare = pixelsCounted > 0 ? static_cast<float>(sums[kBins - 1] / (3.0 * pixelsCounted)) : 0.0f;
    const int first = output ? 3 : 0;
    for (int c = 0; c < 3; ++c)
        std::copy_n(counts.begin() + c * kBins, kBins, m_histograms[first + c]->m_bins);

    std::uint32_t channelScale = 0;
    std::uint32_t allScale = 0;
    for (int b = 1; b < kBins - 1; ++b) {
        for (int c = 0; c < 3; ++c)
            channelScale = std::max(channelScale, counts[c * kBins + b]);
        allScale = std::max(allScale, sums[b]);
    }
    // Bins 0 and 255 are scaled by the inner bins' largest count, so they are cut at 255.
    auto curve = [](std::uint8_t* destination, const std::uint32_t* values, std::uint32_t scale) {
        if (destination == nullptr)
            return;
        scale = std::max<std::uint32_t>(scale, 1);
        for (int b = 0; b < kBins; ++b) {
            std::uint64_t v = static_cast<std::uint64_t>(values[b]) * 255 / scale;
            if (v == 0 && values[b] > 1)
                v = 1;
            destination[b] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255));
        }
    };
    curve(all, sums.data(), allScale);
    curve(red, counts.data(), channelScale);
    curve(green, counts.data() + kBins, channelScale);
    curve(blue, counts.data() + 2 * kBins, channelScale);
}

void CImageData::AutoLevels(bool fromHistograms) {
    if (m_correction == nullptr)
        return;
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    if (!GetMeasureArea(left, top, width, height))
        return;
    int shadow[3];
    int highlight[3];
    if (fromHistograms) {
        for (int c = 0; c < 3; ++c) {
            shadow[c] = m_histograms[c]->FindClipLevel(m_correction->m_autoShadow, true) * 64;
            highlight[c] = m_histograms[c]->FindClipLevel(m_correction->m_autoHighlight, false) * 64;
        }
    } else {
        // Extremes of the 3 x 3 box means of the curve-mapped pixels.
        if (!m_correction->HasRenderCurves())
            m_correction->CreateRenderCurves();
        m_correction->BuildTables();
        const SChannelTables tables = ChainTables(m_correction);
        const std::uint32_t w = PreviewGeometryOf(m_currentSource, *this).width;
        const std::uint16_t* pixels = GetPreviewPixels(false);
        std::vector<std::uint16_t> line(static_cast<std::size_t>(width) * 3);
        // Three rows of three horizontally averaged planes, used as a ring.
        std::vector<std::uint16_t> rows(static_cast<std::size_t>(width) * 9);
        for (int c = 0; c < 3; ++c) {
            shadow[c] = kPreviewMax14;
            highlight[c] = 0;
        }
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(line.data(), pixels + (static_cast<std::size_t>(top + y) * w + left) * 3,
                        static_cast<std::size_t>(width) * 6);
            if (tables.Valid())
                MapThrough(tables, line.data(), width, false);
            std::uint16_t* planes = rows.data() + static_cast<std::size_t>(y % 3) * width * 3;
            if (m_colorManager != nullptr)
                m_colorManager->SplitChannels(line.data(), planes, planes + width, planes + 2 * width,
                                              static_cast<int>(width));
            for (int c = 0; c < 3; ++c) {
                std::uint16_t* plane = planes + static_cast<std::size_t>(c) * width;
                for (std::uint32_t i = 0; i + 2 < width; ++i)
                    plane[i] = static_cast<std::uint16_t>((plane[i] + plane[i + 1] + plane[i + 2]) / 3);
            }
            if (y < 2)
                continue;
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t* r0 = rows.data() + (static_cast<std::size_t>((y - 2) % 3) * 3 + c) * width;
                const std::uint16_t* r1 = rows.data() + (static_cast<std::size_t>((y - 1) % 3) * 3 + c) * width;
                const std::uint16_t* r2 = rows.data() + (static_cast<std::size_t>(y % 3) * 3 + c) * width;
                for (std::uint32_t i = 0; i + 2 < width; ++i) {
                    const int mean = (r0[i] + r1[i] + r2[i]) / 3;
                    shadow[c] = std::min(shadow[c], mean);
                    highlight[c] = std::max(highlight[c], mean);
                }
            }
        }
    }
    if (!m_correction->m_removeCastShadow) {
        const int lowest = *std::min_element(shadow, shadow + 3);
        std::fill(shadow, shadow + 3, lowest);
    }
    if (!m_correction->m_removeCastHighlight) {
        const int highest = *std::max_element(highlight, highlight + 3);
        std::fill(highlight, highlight + 3, highest);
    }
    const int autoShadow = m_correction->m_autoShadow;
    const int autoHighlight = m_correction->m_autoHighlight;
    for (int c = 0; c < 3; ++c) {
        const int range = highlight[c] - shadow[c];
        if (!fromHistograms || autoShadow < -1)
            shadow[c] = std::max(shadow[c] + autoShadow * range / 100, 0);
        if (!fromHistograms || autoHighlight < -1)
            highlight[c] = std::min(highlight[c] - autoHighlight * range / 100, static_cast<int>(kPreviewMax14));
        m_correction->m_shadow[1 + c] = static_cast<std::uint16_t>(std::clamp(shadow[c], 0, 0xFFFF));
        m_correction->m_highlight[1 + c] = static_cast<std::uint16_t>(std::clamp(highlight[c], 0, 0xFFFF));
    }
}

std::uint16_t CImageData::GetInputHighlightLevel() const {
    int level = 0;
    for (int c = 0; c < 3; ++c)
        level = std::max(level, m_histograms[c]->FindClipLevel(0, false));
    return static_cast<std::uint16_t>(level);
}

void CImageData::SamplePixel(std::uint16_t& green, std::uint16_t& blue, bool useChannelTables,
                             std::int32_t radius, std::int32_t x, std::int32_t y, std::int32_t xDenominator,
                             std::int32_t yDenominator, std::uint16_t& red, const std::uint16_t* pixels,
                             std::int32_t width, std::int32_t height) {
    red = green = blue = 0;
    const bool explicitPixels = pixels != nullptr;
    const bool raw = !explicitPixels && width == 1;
    const std::uint16_t* source = pixels;
    std::int32_t w = width;
    std::int32_t h = height;
    if (!explicitPixels) {
        source = GetPreviewPixels(false);
        const SPreviewGeometry geometry = PreviewGeometryOf(m_currentSource, *this);
        w = static_cast<std::int32_t>(geometry.width);
        h = static_cast<std::int32_t>(geometry.lines);
    }
    if (m_cameraPixelCorrectionEnabled && m_cameraPixelCorrection != nullptr)
        m_cameraPixelCorrection->SetFlag(1);
    // A camera preview developed when its shot was made came out of the camera's pixel
    // correction already (the view shows it as it is): only one that carries the 14-bit mark,
    // the sensor's picture still to be developed, is read through it.
    const bool pixelCorrection = !m_rawPreview || m_previewUndeveloped;
    if (source == nullptr || w <= 0 || h <= 0 || xDenominator == 0 || yDenominator == 0 || m_correction == nullptr)
        return;
    double fx = static_cast<double>(x) / xDenominator;
    double fy = static_cast<double>(y) / yDenominator;
    const int rotation = m_description != nullptr ? m_description->m_rotation : 0;
    const double px = fx;
    const double py = fy;
    switch (rotation) {
    case 90:
        fx = py;
        fy = 1.0 - px;
        break;
    case 180:
        fx = 1.0 - px;
        fy = 1.0 - py;
        break;
    case 270:
        fx = 1.0 - py;
        fy = px;
        break;
    default:
        break;
    }
    if (m_description != nullptr && m_description->m_mirror &&
        (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270))
        fx = 1.0 - fx;
    // The window stays inside the image; an image smaller than the window narrows it.
    radius = std::clamp(radius, 0, std::min((w - 1) / 2, (h - 1) / 2));
    const auto column = static_cast<std::int32_t>(std::lround(w * fx));
    const auto line = static_cast<std::int32_t>(std::lround(h * fy));
    const std::int32_t cx = std::clamp(column, radius, w - radius - 1);
    const std::int32_t cy = std::clamp(line, radius, h - radius - 1);
    const SChannelTables chains = useChannelTables || raw ? SChannelTables{} : ChainTables(m_correction);
    const SChannelTables tables = useChannelTables ? ChannelTables(m_correction) : SChannelTables{};
    std::uint64_t sums[3] = {};
    for (std::int32_t row = cy - radius; row <= cy + radius; ++row) {
        for (std::int32_t col = cx - radius; col <= cx + radius; ++col) {
            const std::uint16_t* at = source + (static_cast<std::size_t>(row) * w + col) * 3;
            std::uint16_t value[3] = {at[0], at[1], at[2]};
            if (explicitPixels) {
                for (std::uint16_t& v : value)
                    v = static_cast<std::uint16_t>(v / 4);
            } else if (!raw) {
                ReadSourcePixelsThrough(1, at, value, w, h, cx, cy, pixelCorrection);
            }
            for (int c = 0; c < 3; ++c) {
                std::uint16_t v = value[c];
                if (useChannelTables) {
                    if (tables.Valid())
                        v = tables.table[c][std::min(v, kPreviewMax14)];
                } else if (!raw && chains.Valid()) {
                    v = chains.table[c][std::min(v, kPreviewMax14)];
                }
                sums[c] += v;
            }
        }
    }
    const std::uint64_t count = static_cast<std::uint64_t>(2 * radius + 1) * (2 * radius + 1);
    red = static_cast<std::uint16_t>(sums[0] / count);
    green = static_cast<std::uint16_t>(sums[1] / count);
    blue = static_cast<std::uint16_t>(sums[2] / count);
}
