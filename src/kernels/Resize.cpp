#include "kernels/Resize.h"

#include <cstring>

#include "kernels/ResizeIntegralDown.h"
#include "kernels/ResizeSpline.h"

std::uint32_t CResize::FindBoxSize(std::uint32_t target, std::uint32_t source) {
    if (source < 2 * std::uint64_t(target))
        return source;
    const std::uint32_t q = source / target;
    std::uint32_t start = q;
    if (target - source % target < (q + 1) / 2)
        start = q + 1;
    std::uint32_t bestError = start;
    std::uint32_t factor = start;
    for (std::uint32_t f = start; f >= q / 2 + 1; --f) {
        const std::uint32_t remainder = source % f;
        const std::uint32_t error = std::min(remainder, f - remainder);
        if (error < bestError) {
            bestError = error;
            factor = f;
            if (error == 0)
                break;
        }
    }
    const std::uint32_t remainder = source % factor;
    return source / factor + (remainder > factor - remainder ? 1 : 0);
}

CResize::CResize(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                 std::uint32_t targetHeight, bool fullRange) {
    Init(sourceWidth, sourceHeight, targetWidth, targetHeight, fullRange);
}

CResize::~CResize() = default;

bool CResize::Init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                   std::uint32_t targetHeight, bool fullRange) {
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_targetWidth = targetWidth;
    m_targetHeight = targetHeight;
    m_linesRequested = 0;
    m_linesProduced = 0;
    m_pendingCubic = false;
    m_valid = sourceWidth > 0 && sourceHeight > 0 && targetWidth > 0 && targetHeight > 0;
    m_useBox = m_useCubic = false;
    if (!m_valid)
        return false;

    // Per direction: where the remainder is below the factor, drop the last pixels and let
    // the box average reach the target exactly; otherwise box down to the size that the
    // factor search picks and resample the rest.
    auto plan = [](std::uint32_t source, std::uint32_t target, std::uint32_t& cut,
                   std::uint32_t& intermediate) {
        const std::uint32_t q = source / target;
        const std::uint32_t r = source % target;
        if (r < q) {
            cut = q * target;
            intermediate = target;
        } else {
            cut = source;
            intermediate = FindBoxSize(target, source);
        }
    };
    std::uint32_t cutWidth = 0, cutHeight = 0;
    plan(sourceWidth, targetWidth, cutWidth, m_intermediateWidth);
    plan(sourceHeight, targetHeight, cutHeight, m_intermediateHeight);
    m_useBox = m_intermediateWidth < cutWidth || m_intermediateHeight < cutHeight;
    m_useCubic = m_intermediateWidth != targetWidth || m_intermediateHeight != targetHeight;

    if (m_useBox) {
        if (!m_box)
            m_box = std::make_unique<CResizeIntegralDown>();
        m_box->Init(cutWidth, cutHeight, m_intermediateWidth, m_intermediateHeight, fullRange);
    }
    if (m_useCubic) {
        if (!m_spline)
            m_spline = std::make_unique<CResizeSpline>();
        const std::uint32_t inWidth = m_useBox ? m_intermediateWidth : sourceWidth;
        const std::uint32_t inHeight = m_useBox ? m_intermediateHeight : sourceHeight;
        m_spline->Init(inWidth, inHeight, targetWidth, targetHeight, fullRange);
    }
    if (m_useBox && m_useCubic && m_intermediate.size() < 3 * std::size_t(m_intermediateWidth))
        m_intermediate.resize(3 * std::size_t(m_intermediateWidth));
    return true;
}

void CResize::ResizeLine(const std::uint16_t* source, std::uint16_t* target, bool& needInput,
                         bool& produced) {
    needInput = false;
    produced = false;
    if (!m_valid)
        return;
    if (m_useBox && m_useCubic) {
        bool boxProduced = false;
        if (!m_pendingCubic)
            m_box->ResizeLine(source, m_intermediate.data(), needInput, boxProduced);
        if (boxProduced || m_pendingCubic) {
            bool cubicNeedsInput = false;
            m_spline->ResizeLine(m_intermediate.data(), target, cubicNeedsInput, produced);
            m_pendingCubic = !cubicNeedsInput;
            needInput = cubicNeedsInput;
        }
    } else if (m_useBox) {
        m_box->ResizeLine(source, target, needInput, produced);
    } else if (m_useCubic) {
        m_spline->ResizeLine(source, target, needInput, produced);
    } else {
        std::memcpy(target, source, 6 * std::size_t(m_sourceWidth));
        needInput = produced = true;
    }
    m_linesRequested += needInput ? 1 : 0;
    m_linesProduced += produced ? 1 : 0;
}
