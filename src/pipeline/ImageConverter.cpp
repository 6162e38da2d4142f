#include "pipeline/ImageConverter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/ThreadMessage.h"
#include "kernels/Resize.h"
#include "pipeline/ImageData.h"
#include "pipeline/IntegralDownsizer.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/PreviewLineHandler.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"

void CImageConverter::Run() {
    m_quit = false;
    while (!m_quit) {
        if (!m_requestQueue)
            return;
        CThreadMessage message;
        // An empty read reads again, except the quit that every read answers while the
        // program ends.
        if (!m_requestQueue->GetMessage(&message, true) && message.GetCommand() != kThreadCommandQuit)
            continue;
        switch (message.GetCommand()) {
        case kThreadCommandCancel:
            if (m_replyQueue)
                m_replyQueue->PutMessage(&message);
            break;
        case kThreadCommandQuit:
            m_quit = true;
            if (m_replyQueue)
                m_replyQueue->PutMessage(&message);
            break;
        case kThreadCommandUpdateRect:
            RenderLines(message.GetRect());
            break;
        default:
            break;
        }
    }
}

CXRect CImageConverter::ImageToView(const CXRect& rect) {
    return rect.Shrunk(m_scale);
}

CXRect CImageConverter::ViewToImage(const CXRect& rect) {
    return rect.Scaled(m_scale);
}

void CImageConverter::RenderLines(const CXRect&) {}

void CImageConverter::SetQueues(CThreadMessageQueue* requests, CThreadMessageQueue* replies) {
    m_requestQueue = requests;
    m_replyQueue = replies;
}

bool CImageConverter::CheckMessages(const CXRect& finished) {
    if (!m_requestQueue)
        return false;
    CThreadMessage message;
    if (!m_requestQueue->GetMessage(&message, false))
        return false;
    message.SetRect(finished.GetStoredVersion(), finished.m_left, finished.m_top, finished.m_right,
                    finished.m_bottom);
    if (m_replyQueue)
        m_replyQueue->PutMessage(&message);
    if (message.GetCommand() == kThreadCommandQuit)
        m_quit = true;
    else if (message.GetCommand() == kThreadCommandUpdateRect)
        RenderLines(message.GetRect());
    return true;
}

void CImageConverterOffscreen::SetDestination(const CXRect& imageRect, std::uint16_t rowBytes,
                                              std::uint8_t* pixels, CBitMap32Buffer* mask) {
    m_imageRect = imageRect;
    m_rowBytes = rowBytes;
    m_destination = pixels;
    m_mask = mask;
}

void CImageConverterOffscreen::SetSource(const CXRect& viewRect, const std::uint16_t* samples) {
    m_viewRect = viewRect;
    m_source = samples;
}

// --- CImageConverterOffscreen ---

namespace {

// Converter mapping, rendering and scaling run in 14 bits; the source holds 16.
constexpr int kSourceShift = 2;
// Entry 39 of the debug value table at 15 scales with the resampler.
constexpr int kScalerDebugValue = 39;
constexpr int kScalerResample = 15;
constexpr std::uint32_t kResizeBuiltSource = 6000;
constexpr std::uint32_t kResizeBuiltTarget = 3000;
// Bytes of a destination row the preview line handler is made for.
constexpr std::uint16_t kHandlerRowBytes = 24000;

std::int32_t Width(const CXRect& r) {
    return r.m_right - r.m_left;
}

std::int32_t Height(const CXRect& r) {
    return r.m_bottom - r.m_top;
}

void Transform(const CImageDescription* description, CXRect& r, int width, int height, bool inverse) {
    description->TransformRect(r.m_left, r.m_top, r.m_right, r.m_bottom, width, height, inverse);
}

void ClampTo(CXRect& r, const CXRect& bounds) {
    r.m_left = std::max(r.m_left, bounds.m_left);
    r.m_top = std::max(r.m_top, bounds.m_top);
    r.m_right = std::min(r.m_right, bounds.m_right);
    r.m_bottom = std::min(r.m_bottom, bounds.m_bottom);
}

} // namespace

CImageConverterOffscreen::CImageConverterOffscreen(CImageData* owner)
    : m_owner(owner), m_outputLine(std::make_unique<std::uint16_t[]>(kMaxLinePixels * 3)),
      m_inputLine(std::make_unique<std::uint16_t[]>(kMaxLinePixels * 3)) {
    EnsureChain();
}

CImageConverterOffscreen::~CImageConverterOffscreen() = default;

bool CImageConverterOffscreen::EnsureChain() {
    if (m_lineCorrection)
        return true;
    if (m_owner == nullptr)
        return false;
    try {
        auto handler = std::make_unique<CPreviewLineHandler>(kMaxLinePixels, m_owner, 0, 0, kHandlerRowBytes,
                                                             nullptr, 0, 0, nullptr, 1);
        m_lineCorrection = std::make_unique<CLineCorrection>(m_owner, kMaxLinePixels, handler.get(), nullptr,
                                                             0.0f, 1.0f, false);
        m_previewHandler = handler.release();
        // The converter's lines come from its own source buffer, not through the image
        // data's lens and pixel corrections.
        m_lineCorrection->SetPlainCopy(true);
        m_downsizer = std::make_unique<CIntegralDownsizer>(kMaxLinePixels, kMaxLinePixels, kMaxLinePixels,
                                                           kMaxLinePixels);
        m_resize = std::make_unique<CResize>(kResizeBuiltSource, kResizeBuiltSource, kResizeBuiltTarget,
                                             kResizeBuiltTarget, false);
    } catch (const std::bad_alloc&) {
        m_lineCorrection.reset();
        m_previewHandler = nullptr;
        return false;
    }
    return true;
}

bool CImageConverterOffscreen::IsQuarterTurn() const {
    const CImageDescription* description = m_owner != nullptr ? m_owner->GetDescription() : nullptr;
    return description != nullptr && (description->m_rotation == 90 || description->m_rotation == 270);
}

std::int32_t CImageConverterOffscreen::GetUnturnedWidth() const {
    return IsQuarterTurn() ? Height(m_imageRect) : Width(m_imageRect);
}

CXRect CImageConverterOffscreen::ImageToView(const CXRect& rect) {
    const CImageDescription* description = m_owner != nullptr ? m_owner->GetDescription() : nullptr;
    const std::int32_t a = GetUnturnedWidth();
    if (description == nullptr || a <= 0)
        return CImageConverter::ImageToView(rect);
    CXRect r = rect;
    Transform(description, r, Width(m_imageRect), Height(m_imageRect), true);
    r.Scale(static_cast<double>(Width(m_viewRect)) / a);
    ClampTo(r, m_viewRect);
    return r;
}

CXRect CImageConverterOffscreen::ViewToImage(const CXRect& rect) {
    const CImageDescription* description = m_owner != nullptr ? m_owner->GetDescription() : nullptr;
    const std::int32_t c = GetUnturnedWidth();
    const std::int32_t viewWidth = Width(m_viewRect);
    if (description == nullptr || c <= 0 || viewWidth <= 0)
        return CImageConverter::ViewToImage(rect);
    const std::int32_t b = IsQuarterTurn() ? Width(m_imageRect) : Height(m_imageRect);
    CXRect r = rect;
    r.Scale(static_cast<double>(c) / viewWidth);
    Transform(description, r, c, b, false);
    ClampTo(r, m_imageRect);
    return r;
}

void CImageConverterOffscreen::RenderLines(const CXRect& requested) {
    if (m_destination == nullptr || m_source == nullptr || m_owner == nullptr ||
        m_owner->GetDescription() == nullptr || !EnsureChain())
        return;
    const CImageDescription* description = m_owner->GetDescription();
    const bool quarter = IsQuarterTurn();
    const std::int32_t iw = Width(m_imageRect);
    const std::int32_t ih = Height(m_imageRect);
    const std::int32_t a = quarter ? ih : iw;
    const std::int32_t viewWidth = Width(m_viewRect);
    if (a <= 0 || viewWidth <= 0)
        return;
    const auto factor =
        static_cast<std::uint16_t>(std::lround(static_cast<float>(static_cast<double>(viewWidth) / a)));
    const bool resample = debugValue[kScalerDebugValue].load() == kScalerResample;
    // The box average only shrinks: a destination larger than its source never ends.
    if (factor == 0 && !resample)
        return;

    CXRect r = requested;
    r.EnsureMinSize(m_imageRect);
    CXRect v = ImageToView(r);
    CXRect t = r;
    Transform(description, t, iw, ih, true);
    // Source rows and output lines longer than the fixed lines are cut to fit.
    if (static_cast<std::uint32_t>(std::max(Width(t), Width(v))) > kMaxLinePixels) {
        const std::int64_t wide = std::max(Width(t), 1);
        const std::int64_t keep = std::min<std::int64_t>(
            {wide, kMaxLinePixels, kMaxLinePixels * wide / std::max<std::int64_t>(Width(v), 1)});
        t.m_right = t.m_left + static_cast<std::int32_t>(keep);
        r = t;
        Transform(description, r, quarter ? ih : iw, quarter ? iw : ih, false);
        v = ImageToView(r);
        t = r;
        Transform(description, t, iw, ih, true);
    }
    const std::int32_t w = std::max(Width(t), 0);
    const std::int32_t vw = std::max(Width(v), 0);
    const std::int32_t vh = std::max(Height(v), 0);
    if (!resample && vw < w)
        return;

    const std::uint16_t destinationWidth = static_cast<std::uint16_t>(quarter ? ih : iw);
    const std::uint16_t destinationHeight = static_cast<std::uint16_t>(quarter ? iw : ih);
    m_previewHandler->Retarget(static_cast<std::uint32_t>(w), destinationWidth, destinationHeight, m_rowBytes,
                               m_destination, static_cast<std::int16_t>(t.m_left),
                               static_cast<std::int16_t>(t.m_top), m_mask,
                               std::max<std::uint16_t>(factor, 1));
    m_lineCorrection->Reconfigure(static_cast<std::uint32_t>(w), 0.0f, 1.0f / std::max<std::uint16_t>(factor, 1));
    m_lineCorrection->SetOutputLine(m_outputLine.get());
    const std::int16_t lines = static_cast<std::int16_t>(Height(t));
    if (resample)
        m_resize->Init(static_cast<std::uint32_t>(vw), static_cast<std::uint32_t>(vh), static_cast<std::uint32_t>(w),
                       static_cast<std::uint32_t>(std::max<std::int16_t>(lines, 0)), false);
    else
        m_downsizer->Setup(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(vw),
                           static_cast<std::uint32_t>(vh), static_cast<std::uint32_t>(std::max<std::int16_t>(lines, 0)));

    const std::size_t viewRowValues = static_cast<std::size_t>(viewWidth) * 3;
    const std::int32_t viewRows = Height(m_viewRect);
    std::int32_t row = v.m_top - m_viewRect.m_top;
    const std::uint16_t* cursor =
        m_source + static_cast<std::size_t>(row) * viewRowValues + static_cast<std::size_t>(v.m_left - m_viewRect.m_left) * 3;
    bool consumed = false;
    bool stop = false;
    std::int16_t remaining = lines;
    std::uint16_t* output = m_outputLine.get();
    std::uint16_t* input = m_inputLine.get();
    const int lineWidth = quarter ? ih : iw;
    const int lineHeight = quarter ? iw : ih;
    while (remaining > 0) {
        if (stop)
            return;
        if (consumed) {
            cursor += viewRowValues;
            ++row;
        }
        // Below the source buffer there is nothing to read: the render ends there.
        if (row >= viewRows)
            break;
        if (vw == w) {
            for (std::int32_t i = 0; i < 3 * w; ++i)
                output[i] = static_cast<std::uint16_t>(cursor[i] >> kSourceShift);
            consumed = true;
        } else {
            for (std::int32_t i = 0; i < 3 * vw; ++i)
                input[i] = static_cast<std::uint16_t>(cursor[i] >> kSourceShift);
            bool produced = false;
            if (resample) {
                bool needInput = false;
                m_resize->ResizeLine(input, output, needInput, produced);
                consumed = needInput;
                if (!produced && !needInput)
                    break; // the resampler has delivered every line it will
            } else {
                const std::int32_t result = m_downsizer->AddLine(input, output);
                consumed = result != CIntegralDownsizer::kNothing;
                produced = result == CIntegralDownsizer::kLineDone;
                if (result == CIntegralDownsizer::kNothing)
                    break;
            }
            if (!produced)
                continue;
        }
        m_lineCorrection->ProcessLine(output);
        --remaining;
        if (remaining % kCheckLines == 0) {
            CXRect done = t;
            done.m_bottom = std::max(t.m_bottom - remaining - 5, t.m_top);
            Transform(description, done, lineWidth, lineHeight, false);
            stop = CheckMessages(done);
        }
    }
    if (stop)
        return;
    m_lineCorrection->Flush();
    if (m_replyQueue != nullptr) {
        CThreadMessage reply(requested.GetStoredVersion(), requested.m_left, requested.m_top, requested.m_right,
                             requested.m_bottom);
        reply.SetData(0);
        m_replyQueue->PutMessage(&reply);
    }
}
