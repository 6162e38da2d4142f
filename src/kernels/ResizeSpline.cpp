#include "kernels/ResizeSpline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "settings/DebugManager.h"

namespace {

// Debug value that switches the cubic stage to the smoothing B-spline.
constexpr int kBSplineDebugValue = 10;

// Results are truncated; the tiny bias keeps a sum whose weights add up to one a hair
// below 1.0 from losing a whole unit (so that a constant image stays constant).
constexpr double kTruncationBias = 1e-7;

std::uint16_t ToSample(double value, double maxValue) {
    value += kTruncationBias;
    if (!(value > 0.0))
        return 0;
    if (value >= maxValue)
        return static_cast<std::uint16_t>(maxValue);
    return static_cast<std::uint16_t>(value);
}

} // namespace

void CResizeSpline::SAxis::Build(std::uint32_t sourceSize, std::uint32_t targetSize, bool useBSpline) {
    if (sourceSize == source && targetSize == target && useBSpline == bSpline && !steps.empty())
        return;
    source = sourceSize;
    target = targetSize;
    bSpline = useBSpline;
    steps.assign(targetSize, 0);
    bases.assign(targetSize, 0);
    weights.assign(4 * std::size_t(targetSize), 0.0);
    const double a = -2.0 / 3.0;
    std::int64_t previous = 0;
    for (std::uint32_t i = 0; i < targetSize; ++i) {
        const double g = double(sourceSize) * (i + 0.5) / targetSize + 0.5;
        const double h = std::floor(g);
        const double t = g - h;
        const auto base = static_cast<std::int64_t>(h);
        steps[i] = static_cast<std::uint16_t>(i == 0 ? base : base - previous);
        previous = base;
        bases[i] = static_cast<std::int32_t>(base);
        double* w = &weights[4 * std::size_t(i)];
        if (useBSpline) {
            const double u = 1.0 - t;
            w[0] = u * u * u / 6.0;
            w[1] = t * t * t / 2.0 - t * t + 2.0 / 3.0;
            w[2] = u * u * u / 2.0 - u * u + 2.0 / 3.0;
            w[3] = t * t * t / 6.0;
        } else {
            const double t2 = t * t, t3 = t2 * t;
            w[0] = a * (t3 - 2.0 * t2 + t);
            w[1] = (a + 2.0) * t3 - (a + 3.0) * t2 + 1.0;
            w[2] = -(a + 2.0) * t3 + (2.0 * a + 3.0) * t2 - a * t;
            w[3] = -a * (t3 - t2);
        }
    }
}

bool CResizeSpline::Init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                         std::uint32_t targetHeight, bool fullRange) {
    m_valid = sourceWidth > 0 && sourceHeight > 0 && targetWidth > 0 && targetHeight > 0;
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_targetWidth = targetWidth;
    m_targetHeight = targetHeight;
    m_linesRead = 0;
    m_linesWritten = 0;
    m_ringCounter = 0;
    m_pending = -1;
    m_maxValue = fullRange ? 65535.0 : 16383.0;
    if (!m_valid)
        return false;

    const bool bSpline = debugValue[kBSplineDebugValue].load() == 1;
    m_horizontal.Build(sourceWidth, targetWidth, bSpline);
    m_vertical.Build(sourceHeight, targetHeight, bSpline);
    if (m_ring.size() < 12 * std::size_t(targetWidth))
        m_ring.resize(12 * std::size_t(targetWidth));
    return true;
}

void CResizeSpline::HorizontalPass(const std::uint16_t* source) {
    std::uint16_t* row = RingRow(m_ringCounter);
    const std::int32_t last = static_cast<std::int32_t>(m_sourceWidth) - 1;
    const double* w = m_horizontal.weights.data();
    for (std::uint32_t j = 0; j < m_targetWidth; ++j, w += 4) {
        const std::int32_t base = m_horizontal.bases[j];
        const std::uint16_t* taps[4];
        for (int k = 0; k < 4; ++k)
            taps[k] = source + 3 * std::clamp(base - 2 + k, 0, last);
        for (int c = 0; c < 3; ++c) {
            const double sum = w[0] * taps[0][c] + w[1] * taps[1][c] + w[2] * taps[2][c] + w[3] * taps[3][c];
            row[3 * j + c] = ToSample(sum, m_maxValue);
        }
    }
    ++m_ringCounter;
    ++m_linesRead;
}

void CResizeSpline::CopyNewestRow() {
    std::memcpy(RingRow(m_ringCounter), RingRow(m_ringCounter - 1), 6 * std::size_t(m_targetWidth));
    ++m_ringCounter;
}

void CResizeSpline::VerticalPass(std::uint16_t* target) {
    const double* w = &m_vertical.weights[4 * std::size_t(m_linesWritten)];
    const std::uint16_t* r0 = RingRow(m_ringCounter - 4);
    const std::uint16_t* r1 = RingRow(m_ringCounter - 3);
    const std::uint16_t* r2 = RingRow(m_ringCounter - 2);
    const std::uint16_t* r3 = RingRow(m_ringCounter - 1);
    const std::size_t samples = 3 * std::size_t(m_targetWidth);
    for (std::size_t i = 0; i < samples; ++i)
        target[i] = ToSample(w[0] * r0[i] + w[1] * r1[i] + w[2] * r2[i] + w[3] * r3[i], m_maxValue);
    ++m_linesWritten;
}

void CResizeSpline::ResizeLine(const std::uint16_t* source, std::uint16_t* target, bool& needInput,
                               bool& produced) {
    needInput = false;
    produced = false;
    if (!m_valid || m_linesWritten >= m_targetHeight)
        return;

    auto nextStep = [this]() -> std::int16_t {
        return m_linesWritten < m_targetHeight ? static_cast<std::int16_t>(m_vertical.steps[m_linesWritten])
                                               : 0;
    };
    // The given line is read at most once per call. Once every source line is read, the
    // newest row is repeated instead (the bottom edge replicates the last line), so a call
    // never ends without output while output is still due.
    bool used = false;
    auto takeLine = [&]() -> bool {
        if (m_linesRead >= m_sourceHeight) {
            CopyNewestRow();
            return true;
        }
        if (used)
            return false;
        HorizontalPass(source);
        used = true;
        return true;
    };

    if (m_pending < 0) {
        // Rows above the image replicate line 0.
        HorizontalPass(source);
        used = true;
        const std::int16_t step = nextStep();
        if (step == 0) {
            CopyNewestRow();
            CopyNewestRow();
        } else if (step == 1) {
            CopyNewestRow();
        }
        m_pending = static_cast<std::int16_t>(step + 1);
    }
    while (m_pending >= 1) {
        if (!takeLine()) {
            needInput = true;
            return;
        }
        --m_pending;
        if (m_pending == 0)
            break;
    }
    // m_pending is 0 here: the four rows for the next output line are in the ring.
    VerticalPass(target);
    m_pending = nextStep();
    produced = true;
    needInput = used && m_linesRead < m_sourceHeight;
}
