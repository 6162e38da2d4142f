#include "raw/develop/BandDemosaic.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "kernels/VectorMethods.h"
#include "pipeline/Matrix3x3.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"

namespace {

constexpr double kCameraMatrix[9] = {1.5772, -0.2097, -0.3676, -0.0962, 1.1905, -0.0943, -0.2216, -0.3618, 1.5834};
constexpr double kLumaChroma[9] = {0.299,          0.587,          0.114,        -0.299 / 1.772, -0.587 / 1.772,
                                   0.5,            0.5,            -0.587 / 1.402, -0.114 / 1.402};
constexpr int kBandRows = 320;
constexpr int kFirstFullRow = 5;
constexpr int kFirstFullColumn = 7;
// Below this even-region size the engine has no interior; the border rule does it all.
constexpr int kSmallestEngineWidth = 16;
constexpr int kSmallestEngineHeight = 12;

int RoundUpEven(int v) {
    return v + (v & 1);
}
int RoundDownEven(int v) {
    return v - (v & 1);
}

struct BandDemosaicFree {
    void operator()(void* p) const { std::free(p); }
};

CVectorMethods* JobVectorMethods(const DemosaicJob& job) {
    if (job.image && job.image->m_colorCorrection && job.image->m_colorCorrection->GetVectorMethodsObject())
        return job.image->m_colorCorrection->GetVectorMethodsObject();
    return GetVectorMethods();
}

} // namespace

void BandForwardQ12(const double* forward, std::int16_t* q12) {
    for (int row = 0; row < 3; ++row) {
        const double* m = forward + 3 * row;
        std::int16_t* q = q12 + 3 * row;
        int sum = 0;
        double remainder[3];
        for (int i = 0; i < 3; ++i) {
            const double scaled = m[i] * 4096.0;
            q[i] = static_cast<std::int16_t>(static_cast<int>(scaled));
            remainder[i] = scaled - q[i];
            sum += q[i];
        }
        const long target = std::lround((m[0] + m[1] + m[2]) * 4096.0);
        // Each unit the truncation lost goes to the entry that lost most in its direction.
        for (long missing = target - sum; missing != 0; missing += missing > 0 ? -1 : 1) {
            const int step = missing > 0 ? 1 : -1;
            int best = 0;
            for (int i = 1; i < 3; ++i)
                if (remainder[i] * step > remainder[best] * step)
                    best = i;
            q[best] = static_cast<std::int16_t>(q[best] + step);
            remainder[best] -= step;
        }
    }
}

void BandDemosaicMatrices(double* forward, double* inverse) {
    MultiplyMatrix3x3(kCameraMatrix, kLumaChroma, forward); // forward = Y x M
    InvertMatrix3x3(forward, inverse);
}

int DemosaicSourceStride(const DemosaicJob& job) {
    return job.image ? job.image->m_bufferWidth : job.sourceWidth;
}

void PrepareBandDemosaic(const DemosaicJob& job, std::uint8_t methodByte, BandDemosaicSetup& setup) {
    setup = BandDemosaicSetup{};
    setup.innerTop = RoundUpEven(job.top);
    setup.innerLeft = RoundUpEven(job.left);
    setup.innerBottom = RoundDownEven(job.bottom);
    setup.innerRight = RoundDownEven(job.right);
    BandDemosaicMatrices(setup.forward, setup.inverse);

    DemosaicState& s = setup.state;
    s.width = setup.innerRight - setup.innerLeft;
    s.height = setup.innerBottom - setup.innerTop;
    s.firstInteriorRow = kFirstFullRow;
    s.endInteriorRow = s.height - kFirstFullRow;
    s.firstInteriorColumn = kFirstFullColumn;
    s.endInteriorColumn = s.width - kFirstFullColumn;
    s.outputColumnMargin = 0;
    s.rowOffset = 0;
    s.workStride = DemosaicSourceStride(job);
    s.output = job.OutputPixel(setup.innerTop, setup.innerLeft);
    s.rowMargin = 3;
    s.statisticsMargin = 8;
    s.windowLength = 10;
    s.halfWindow = 5;
    s.stripeHeight = kBandRows;
    for (int i = 0; i < 9; ++i) {
        s.fromYcc[i] = static_cast<std::int16_t>(static_cast<int>(setup.inverse[i] * 4096.0));
        s.toYccHalf[i] = static_cast<float>(0.5 * setup.forward[i]);
        setup.inverseDouble[i] = static_cast<float>(2.0 * setup.inverse[i]);
    }
    BandForwardQ12(setup.forward, s.toYcc);
    s.outputPixelStep = job.pixelStep;
    s.outputRowStep = job.rowStep;
    s.sharpenStrength = 40;
    s.chromaFilterOn = (methodByte & 2) == 0 ? 1 : 0;
    s.greenDiagWeight = 50;
    s.colourDiffWeight = 25;
    s.textureMode = methodByte & 1;
    s.colourSumWeight = 40;
    s.greenSumWeight = 81;
    s.vectorMethods = JobVectorMethods(job);
    setup.columnOrigin = -setup.innerLeft - 1;
    setup.rowOrigin = -setup.innerTop - 1;
}

void CopyWhiteBalanced(const DemosaicJob& job, const BandDemosaicSetup& setup, std::uint16_t* copy) {
    const int stride = setup.state.workStride;
    const int columns = setup.state.width;
    for (int k = 0; k < setup.state.height; ++k) {
        const std::uint16_t* source = GetDemosaicSourceRow(job, setup.innerTop + k) + setup.innerLeft;
        std::uint16_t* target = copy + static_cast<std::ptrdiff_t>(k) * stride;
        const bool odd = k & 1;
        const double gains[2] = {odd ? job.greenGain : job.redGain, odd ? job.blueGain : job.greenGain};
        for (int n = 0; n + 1 < columns; n += 2) {
            for (int j = 0; j < 2; ++j) {
                const double product = source[n + j] * gains[j];
                target[n + j] = product >= 65535.0 ? 65535 : static_cast<std::uint16_t>(product);
            }
        }
    }
}

bool RunBandDemosaic(DemosaicJob& job, CTaskQueues* progress, std::uint8_t methodByte) {
    BandDemosaicSetup setup;
    PrepareBandDemosaic(job, methodByte, setup);
    DemosaicState& s = setup.state;
    if (s.width < kSmallestEngineWidth || s.height < kSmallestEngineHeight) {
        DemosaicBorderStrips(job, job.bottom, job.right, job.bottom, job.right);
        return true;
    }
    DemosaicBorderStrips(job, setup.innerTop, setup.innerLeft, setup.innerBottom, setup.innerRight);
    ApplySaturationMask(job);

    std::unique_ptr<void, BandDemosaicFree> tables(std::malloc(DemosaicTableBytes(s)));
    std::unique_ptr<std::uint16_t, BandDemosaicFree> copy(static_cast<std::uint16_t*>(
        std::malloc(sizeof(std::uint16_t) * static_cast<std::size_t>(s.workStride) * static_cast<std::size_t>(s.height))));
    if (!tables || !copy)
        return false;
    CopyWhiteBalanced(job, setup, copy.get());
    s.workBuffer = copy.get();
    InitDemosaicTables(tables.get(), s);

    const int span = DemosaicProgressSpan(progress);
    const int bandsInSpan = 5 * s.height / kBandRows; // the bands fill four fifths of the span
    for (int band = 0; band * kBandRows < s.height; ++band) {
        if (progress) {
            ReportDemosaicPosition(progress, 5 * s.height > kBandRows ? band * 4 * span / bandsInSpan : 0);
            if (IsDemosaicCancelled(progress))
                return false;
        }
        DemosaicStripe(s, band);
    }
    return true;
}
