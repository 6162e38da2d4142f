#include "raw/develop/ShotFrameCorrection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "raw/corrections/WorkerCrew.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ChargeTransfer.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/RowBlackCorrection.h"
#include "raw/develop/ShotPreview.h"
#include "raw/develop/ShotSampleKernel.h"
#include "settings/CameraPreferences.h"

namespace {

// Series purposes of the shot.
constexpr int kPurposeDevelop = 0;
constexpr int kPurposePreviewRegion = 1;
constexpr int kPurposeNoisePair = 4;
constexpr int kPurposeOffsetSeries = 5;
constexpr int kPurposeDarkAccumulation = 9987;

constexpr std::uint16_t kClipLimit = 65279;
constexpr double kNoKnee = 2000000.0;
constexpr int kFusedKind = 4;
constexpr int kRingLimit = 14;

// What the camera preferences ask of this call.
struct SCorrectionSettings {
    bool bypass = false;
    bool subtractBlack = true;
    bool useGainMap = true;
    bool fixDefects = true;
    bool columnCorrection = false;
    int kind = 0;
    double knee = kNoKnee;
};

SCorrectionSettings ReadSettings() {
    SCorrectionSettings s;
    const CCameraPreferences* p = GetCameraPreferences();
    if (p == nullptr)
        return s;
    s.bypass = p->fSkipRawCorrections;
    s.subtractBlack = p->fSubtractBlack != 0;
    s.useGainMap = p->fUseGainMap;
    s.fixDefects = p->fBadColumnMethod != 0;
    s.columnCorrection = p->fChargeTransferCorrection && !s.bypass;
    s.kind = s.bypass ? 0 : p->fRowCorrectionType;
    if (p->fKneeMode == 2)
        s.knee = static_cast<double>(p->fKneeLevel) * 65535.0 / 255.0;
    return s;
}

// The defect repair after rows [firstRow, endRow) were corrected. A red or blue repair reads
// the row two below, so while rows are still to come a row is repaired only once that row is
// corrected too, and the next range starts two rows back for it; the range that reaches the
// frame's end repairs up to two rows before it. Corrected in one piece this is the repair of
// rows 1 to end - 2; in pieces it gives the same picture.
void InterpolateCorrectedRows(CRawShotImage& image, int firstRow, int endRow) {
    const int last = endRow < image.GetHeight() ? endRow - 3 : endRow - 2;
    InterpolateDefects(image, std::max(firstRow - 2, 1), last);
}

// Colour index of a sensor sample: 0 red, 1 green, 2 blue.
inline int SampleColour(int row, int column) {
    return ((row + column) & 1) != 0 ? 1 : 2 * (row & 1);
}

std::uint16_t* Row(CRawShotImage& image, int row) {
    return image.GetBuffer(CRawShotImage::eRawFrame, row);
}

void CopyRow(CRawShotImage& image, int from, int to) {
    std::memcpy(Row(image, to), Row(image, from), static_cast<std::size_t>(image.GetWidth()) * 2);
}

// Margin columns repeat the active samples two columns inside them.
void FillMarginColumns(std::uint16_t* line, int width, int left, int right) {
    for (int j = width - right; j < width; ++j)
        if (j >= 2)
            line[j] = line[j - 2];
    for (int j = left - 1; j >= 0; --j)
        if (j + 2 < width)
            line[j] = line[j + 2];
}

// One sample through dark subtraction, gain map, white balance and the knee. The knee's
// threshold is compared with the level before the gain map.
inline std::uint16_t CorrectSample(std::uint16_t s, std::int32_t d, std::uint32_t g, bool hasGain, double gain,
                                   double knee) {
    const std::int32_t l = static_cast<std::int32_t>(s) - d;
    if (l <= 0)
        return 0;
    const std::uint32_t product = g * static_cast<std::uint32_t>(l) + 0x4000u;
    double v = product > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                   ? 65535.0
                   : static_cast<double>(product >> 15);
    v *= gain;
    if (v > knee) {
        double t = knee / gain;
        if (hasGain)
            t /= static_cast<double>(g) / 32768.0;
        if (t < l)
            v = knee + (65535.0 - knee) * (l - t) / (65535.0 - t);
    }
    return v >= 65535.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(v + 0.5);
}

constexpr int kChunk = 256;

// One active row: dark subtraction (when a dark row is given), gain map, white balance and
// the knee, with the clipped samples marked. Chunks without clipped samples or knee work take
// the vector loop; the others go sample by sample.
void CorrectActiveRow(CRawShotImage& image, int row, const std::uint16_t* darkRow, const std::uint16_t* gainRow,
                      const SCorrectionSettings& settings, std::int32_t* sums, std::mutex* marking) {
    const double knee = settings.knee;
    std::uint16_t* line = Row(image, row);
    const std::array<double, 3>& wb = image.GetNeutralGains();
    // White-balance gain by column parity.
    const double parityGain[2] = {wb[static_cast<std::size_t>(SampleColour(row, 0))],
                                  wb[static_cast<std::size_t>(SampleColour(row, 1))]};
    const int first = image.GetLeftMargin();
    const int end = image.GetWidth() - image.GetRightMargin();
    std::uint64_t sum[2] = {0, 0};
    std::uint32_t count[2] = {0, 0};
    alignas(16) std::uint16_t out[kChunk];
    for (int c0 = first; c0 < end; c0 += kChunk) {
        const int n = std::min(kChunk, end - c0);
        const double g0 = parityGain[c0 & 1], g1 = parityGain[(c0 + 1) & 1];
        if (CorrectShotSamples(line + c0, darkRow ? darkRow + c0 : nullptr, gainRow ? gainRow + c0 : nullptr, n, g0,
                               g1, knee, out)) {
            for (int k = 0; k < n; ++k) {
                const int j = c0 + k;
                const std::uint16_t s = line[j];
                if (s > kClipLimit) {
                    // Rows side by side may mark bits of one word of a turned mask.
                    std::unique_lock<std::mutex> lock;
                    if (marking)
                        lock = std::unique_lock<std::mutex>(*marking);
                    image.MarkClippedSample(row, j);
                }
                out[k] = CorrectSample(s, darkRow ? darkRow[j] : 0, gainRow ? gainRow[j] : 0x8000u,
                                       gainRow != nullptr, (k & 1) != 0 ? g1 : g0, knee);
            }
        }
        std::memcpy(line + c0, out, static_cast<std::size_t>(n) * 2);
        // Sums by the chunk's own parity, then by the column's.
        std::uint64_t chunkSum[2] = {0, 0};
        std::uint32_t chunkCount[2] = {0, 0};
        SumShotSamples(out, n, chunkSum, chunkCount);
        const int p = c0 & 1;
        sum[p] += chunkSum[0];
        sum[1 - p] += chunkSum[1];
        count[p] += chunkCount[0];
        count[1 - p] += chunkCount[1];
    }
    if (sums) {
        sums[row & 1] += count[0] ? static_cast<std::int32_t>(sum[0] / count[0]) : 0;
        sums[(row & 1) + 1] += count[1] ? static_cast<std::int32_t>(sum[1] / count[1]) : 0;
    }
}

// Active rows [from, to) through CorrectActiveRow, in blocks side by side on the worker crew
// when there is enough work (each row reads only its own samples and dark and gain rows).
void CorrectActiveRows(CRawShotImage& image, int from, int to, std::int32_t* sums, bool withDark,
                       const SCorrectionSettings& settings) {
    const int width = image.GetWidth();
    auto correct = [&](int a, int b, std::int32_t* rowSums, std::mutex* marking) {
        for (int i = a; i < b; ++i) {
            const std::uint16_t* darkRow =
                withDark && settings.subtractBlack ? image.GetBuffer(CRawShotImage::eDarkFrame, i) : nullptr;
            const std::uint16_t* gainRow =
                settings.useGainMap ? image.GetBuffer(CRawShotImage::eGainMap, i) : nullptr;
            CorrectActiveRow(image, i, darkRow, gainRow, settings, rowSums, marking);
            FillMarginColumns(Row(image, i), width, image.GetLeftMargin(), image.GetRightMargin());
        }
    };
    // A block of fewer samples than this costs more to hand over than to correct.
    constexpr std::int64_t kBlockSamples = 1 << 17;
    const std::int64_t samples = static_cast<std::int64_t>(std::max(to - from, 0)) * width;
    const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    const int jobs = static_cast<int>(std::clamp<std::int64_t>(
        std::min<std::int64_t>({samples / kBlockSamples, cores, kMaxCrewJobs}), 1, to - from > 0 ? to - from : 1));
    if (jobs > 1) {
        std::array<std::array<std::int32_t, 3>, kMaxCrewJobs> partial{};
        std::mutex marking;
        const bool ran = RunTogether(jobs, [&](int k) {
            const int a = from + static_cast<int>(static_cast<std::int64_t>(to - from) * k / jobs);
            const int b = from + static_cast<int>(static_cast<std::int64_t>(to - from) * (k + 1) / jobs);
            correct(a, b, partial[static_cast<std::size_t>(k)].data(), &marking);
        });
        if (ran) {
            if (sums)
                for (int k = 0; k < jobs; ++k)
                    for (int c = 0; c < 3; ++c)
                        sums[c] += partial[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
            return;
        }
    }
    correct(from, to, sums, nullptr);
}

void CorrectRows(CRawShotImage& image, int firstRow, std::int32_t* sums, int endRow, bool withDark) {
    const SCorrectionSettings settings = ReadSettings();
    if (settings.bypass || Row(image, 0) == nullptr)
        return;
    const int height = image.GetHeight();
    const int top = image.GetTopMargin();
    const int activeEnd = height - image.GetBottomMargin();
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, height);
    CorrectActiveRows(image, std::max(firstRow, top), std::min(endRow, activeEnd), sums, withDark, settings);
    // The margin rows repeat the active rows two above or below them, once those are corrected.
    for (int i = firstRow; i < endRow; ++i) {
        if (i < top || i >= activeEnd) {
            if ((i == activeEnd || i == activeEnd + 1) && i >= 2)
                for (int r = i; r < height; r += 2)
                    CopyRow(image, i - 2, r);
        } else if (i == top || i == top + 1) {
            for (int r = i - 2; r >= 0; r -= 2)
                CopyRow(image, i, r);
        }
    }
    if (settings.fixDefects)
        InterpolateCorrectedRows(image, firstRow, endRow);
}

// The raw shot image as the owner the fused row reports saturated samples to.
class CClipMarker : public IRawFrameOwner {
public:
    explicit CClipMarker(CRawShotImage& image) : m_image(image) {}
    void MarkSaturatedPixel(int row, int column) override { m_image.MarkClippedSample(row, column); }

private:
    CRawShotImage& m_image;
};

// Hands the frames to the sensor correction before it starts on a shot.
void ConnectSensorCorrection(CRawShotImage& image, int kind) {
    RawCorrectionContext& context = image.GetSensorCorrection();
    SetCorrectionImage(&context, Row(image, 0));
    context.darkFrame = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    if (kind == kFusedKind) {
        std::int32_t words = 0;
        std::uint16_t* mask = image.GetBufferInfo(CRawShotImage::eDefectMap, words);
        SetCorrectionGainFrame(&context, image.GetBuffer(CRawShotImage::eGainMap, 0));
        SetCorrectionDefectMask(&context, mask, words);
    }
}

// Starts the sensor correction on the first call of a shot, advances it on later ones;
// false when it cannot start yet.
bool DriveSensorCorrection(CRawShotImage& image, int kind, int done, int complete) {
    RawCorrectionContext& context = image.GetSensorCorrection();
    if (done == 0) {
        ConnectSensorCorrection(image, kind % 100);
        return PrepareRowCorrection(kind, &context, complete);
    }
    UpdateRowDrift(&context, complete);
    return true;
}

// Each active row of [firstRow, endRow) through the charge-transfer step (A) or the
// level-gain step (B), over the active columns.
void RunColumnStep(CRawShotImage& image, int firstRow, int endRow, bool stepA) {
    RawCorrectionContext& context = image.GetSensorCorrection();
    if (context.image == nullptr || !HasTransferTables(&context))
        return;
    const int left = image.GetLeftMargin();
    const int columns = image.GetActiveWidth();
    const int from = std::max(firstRow, image.GetTopMargin());
    const int to = std::min(endRow, image.GetHeight() - image.GetBottomMargin());
    CClipMarker marker(image);
    if (stepA) {
        // The band form gives what the rows one after the other give, on several threads.
        if (from < to)
            CorrectChargeTransferRows(&context, from, to, left, columns, &marker, false);
        return;
    }
    for (int i = from; i < to; ++i)
        ApplyLevelGainRow(&context, i, left, columns);
}

void CorrectDevelopmentRows(CRawShotImage& image, int done, int complete, bool final) {
    const SCorrectionSettings settings = ReadSettings();
    int delay = complete < image.GetHeight() && settings.columnCorrection ? 1 : 0;
    if (settings.kind != 0 && !DriveSensorCorrection(image, settings.kind, done, complete))
        delay = complete;
    if (complete <= done + delay && !final)
        return;
    const int end = complete - delay;
    std::int32_t* sums = image.GetShotSums(image.GetShotIndex());
    if (settings.columnCorrection)
        RunColumnStepA(image, done, end);
    if (settings.kind == kFusedKind) {
        CorrectRowsFused(image, sums, done, end);
        if (settings.columnCorrection)
            RunColumnStepB(image, done, end);
    } else if (settings.kind != 0) {
        RunSensorRows(image, done, end);
        CorrectRowsGainOnly(image, done, sums, end);
    } else {
        CorrectRowsFull(image, done, sums, end);
        if (settings.columnCorrection)
            RunColumnStepB(image, done, end);
    }
    if (image.GetShotIndex() == 0 && image.GetPreviewCallback() != nullptr)
        DeliverPreviewRows(end, image);
    image.SetBytesCorrected(std::max(end, 0) * image.GetWidth() * 2);
}

// The preview-region development: the rows are only binned into the balanced preview of
// the region, as they arrive (a final call waits like any other).
void DevelopPreviewRegionRows(CRawShotImage& image, int done, int complete) {
    const SCorrectionSettings settings = ReadSettings();
    int delay = complete < image.GetHeight() && settings.columnCorrection ? 1 : 0;
    if (settings.kind != 0 && !DriveSensorCorrection(image, settings.kind, done, complete))
        delay = complete;
    if (complete <= done + delay)
        return;
    const int end = complete - delay;
    const SPreviewSink& sink = image.GetPreviewSink();
    const int from = std::max(done, sink.top);
    const int to = std::min(end, sink.bottom);
    if (from < to) {
        if (settings.columnCorrection)
            RunColumnStepA(image, from, to);
        DeliverBalancedPreviewRows(to, image);
    }
    image.SetBytesCorrected(end * image.GetWidth() * 2);
}

// Even shots of a noise pair store the frame; odd ones leave the difference and its sums.
void DifferenceNoiseRows(CRawShotImage& image, int done, int complete) {
    const int width = image.GetWidth();
    std::uint16_t* raw = Row(image, 0);
    std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    if (raw == nullptr || dark == nullptr)
        return;
    if ((image.GetShotIndex() & 1) == 0) {
        for (std::size_t n = static_cast<std::size_t>(done) * width; n < static_cast<std::size_t>(complete) * width; ++n)
            dark[n] = std::min<std::uint16_t>(raw[n], 0x7FFF);
        return;
    }
    double* noise = image.GetNoiseSums();
    if (done == 0)
        noise[0] = noise[1] = 0.0;
    const int top = image.GetTopMargin();
    const int rowEnd = std::min(complete, image.GetHeight() - image.GetBottomMargin());
    const int columnEnd = width - image.GetRightMargin();
    double squares = 0.0, differences = 0.0;
    for (int i = std::max(done, top); i < rowEnd; ++i) {
        std::uint16_t* r = raw + static_cast<std::size_t>(i) * width;
        std::uint16_t* d = dark + static_cast<std::size_t>(i) * width;
        for (int j = image.GetLeftMargin(); j < columnEnd; ++j) {
            const std::int32_t value = std::min<std::int32_t>(r[j], 0x7FFF);
            const std::int32_t difference = static_cast<std::int32_t>(d[j]) - value;
            d[j] = static_cast<std::uint16_t>(difference);
            differences += difference;
            squares += static_cast<double>(difference) * difference;
        }
    }
    noise[0] += squares;
    noise[1] += differences;
}

// Dark accumulation: the first shot stores raw + 1100 (saturated), odd shots subtract within
// the active area (never below 0), later even shots add (saturated).
void AccumulateDarkRows(CRawShotImage& image, int done, int complete) {
    const int width = image.GetWidth();
    std::uint16_t* raw = Row(image, 0);
    std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    if (raw == nullptr || dark == nullptr)
        return;
    const int shot = image.GetShotIndex();
    const std::size_t from = static_cast<std::size_t>(done) * width;
    const std::size_t to = static_cast<std::size_t>(complete) * width;
    if (shot == 0) {
        for (std::size_t n = from; n < to; ++n)
            dark[n] = static_cast<std::uint16_t>(std::min<std::int32_t>(raw[n] + 1100, 65535));
    } else if ((shot & 1) != 0) {
        const int rowEnd = std::min(complete, image.GetHeight() - image.GetBottomMargin());
        const int columnEnd = width - image.GetRightMargin();
        for (int i = std::max(done, image.GetTopMargin()); i < rowEnd; ++i) {
            std::uint16_t* r = raw + static_cast<std::size_t>(i) * width;
            std::uint16_t* d = dark + static_cast<std::size_t>(i) * width;
            for (int j = image.GetLeftMargin(); j < columnEnd; ++j)
                d[j] = d[j] > r[j] ? static_cast<std::uint16_t>(d[j] - r[j]) : std::uint16_t{0};
        }
    } else {
        for (std::size_t n = from; n < to; ++n)
            dark[n] = static_cast<std::uint16_t>(std::min<std::int32_t>(dark[n] + raw[n], 65535));
    }
}

// Mean of the clear samples of the defect's colour on the square ring of `radius`, inside the
// active columns and rows [first, last]; false when none.
bool RingMean(const CRawShotImage& image, int row, int column, int radius, int first, int last,
              std::uint16_t& mean) {
    const int colour = SampleColour(row, column);
    const int left = image.GetLeftMargin();
    const int right = image.GetWidth() - image.GetRightMargin();
    const std::uint16_t* raw = image.GetBuffer(CRawShotImage::eRawFrame, 0);
    const int width = image.GetWidth();
    std::int64_t sum = 0;
    std::int32_t count = 0;
    auto take = [&](int y, int x) {
        if (y < first || y > last || x < left || x >= right || SampleColour(y, x) != colour ||
            image.IsDefective(y, x))
            return;
        sum += raw[static_cast<std::size_t>(y) * width + x];
        ++count;
    };
    // Each side takes 2 x radius samples and one corner.
    for (int x = column - radius; x < column + radius; ++x) {
        take(row - radius, x);
        take(row + radius, x + 1);
    }
    for (int y = row - radius; y < row + radius; ++y) {
        take(y, column + radius);
        take(y + 1, column - radius);
    }
    if (count == 0)
        return false;
    mean = static_cast<std::uint16_t>(sum / count);
    return true;
}

std::uint16_t ReplaceDefect(const CRawShotImage& image, int row, int column, int first, int last) {
    const std::uint16_t* raw = image.GetBuffer(CRawShotImage::eRawFrame, 0);
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    std::int64_t sum = 0;
    std::int32_t count = 0;
    auto take = [&](int y, int x) {
        if (y < 0 || y >= height || x < 0 || x >= width || image.IsDefective(y, x))
            return;
        sum += raw[static_cast<std::size_t>(y) * width + x];
        ++count;
    };
    if (SampleColour(row, column) == 1) {
        take(row - 1, column - 1);
        take(row - 1, column + 1);
        take(row + 1, column - 1);
        take(row + 1, column + 1);
    } else {
        take(row - 2, column);
        take(row + 2, column);
        take(row, column - 2);
        take(row, column + 2);
    }
    if (count > 0)
        return static_cast<std::uint16_t>(sum / count);
    std::uint16_t mean = 0;
    for (int radius = 1; radius <= kRingLimit; ++radius)
        if (RingMean(image, row, column, radius, first, last, mean))
            return mean;
    return 0;
}

} // namespace

void CorrectRowsFull(CRawShotImage& image, int firstRow, std::int32_t* sums, int endRow) {
    CorrectRows(image, firstRow, sums, endRow, true);
}

void CorrectRowsGainOnly(CRawShotImage& image, int firstRow, std::int32_t* sums, int endRow) {
    CorrectRows(image, firstRow, sums, endRow, false);
}

void RunSensorRows(CRawShotImage& image, int firstRow, int endRow) {
    const SCorrectionSettings settings = ReadSettings();
    RawCorrectionContext& context = image.GetSensorCorrection();
    if (context.image == nullptr)
        return;
    const int from = settings.kind == kFusedKind ? 0 : image.GetTopMargin();
    const int to = image.GetHeight() - image.GetBottomMargin();
    for (int i = std::max(firstRow, from); i < std::min(endRow, to); ++i)
        ApplyRowCorrection(&context, i);
}

void RunColumnStepA(CRawShotImage& image, int firstRow, int endRow) {
    RunColumnStep(image, firstRow, endRow, true);
}

void RunColumnStepB(CRawShotImage& image, int firstRow, int endRow) {
    RunColumnStep(image, firstRow, endRow, false);
}

void CorrectRowsFused(CRawShotImage& image, std::int32_t* sums, int firstRow, int endRow) {
    const SCorrectionSettings settings = ReadSettings();
    const bool fused = GetCameraPreferences() != nullptr && !settings.bypass && settings.subtractBlack &&
                       settings.useGainMap && settings.kind == kFusedKind;
    const int top = image.GetTopMargin();
    const int activeEnd = image.GetHeight() - image.GetBottomMargin();
    const int half = (image.GetActiveWidth() + 1) / 2;
    const std::array<double, 3>& wb = image.GetNeutralGains();
    CClipMarker marker(image);
    for (int i = std::max(firstRow, 0); i < endRow; ++i) {
        if (!fused || i < top || i >= activeEnd) {
            RunSensorRows(image, i, i + 1);
            CorrectRowsGainOnly(image, i, sums, i + 1);
            continue;
        }
        const std::uint16_t gains[2] = {
            static_cast<std::uint16_t>(std::lround(wb[static_cast<std::size_t>(SampleColour(i, 0))] * 8192.0)),
            static_cast<std::uint16_t>(std::lround(wb[static_cast<std::size_t>(SampleColour(i, 1))] * 8192.0))};
        std::uint32_t rowSums[2] = {0, 0};
        ApplyBlackGainRow(gains, &image.GetSensorCorrection(), i, rowSums, &marker);
        if (sums && half > 0) {
            sums[i & 1] += static_cast<std::int32_t>(rowSums[0] / static_cast<std::uint32_t>(half));
            sums[(i & 1) + 1] += static_cast<std::int32_t>(rowSums[1] / static_cast<std::uint32_t>(half));
        }
        if (i > 1 && (i == top || i == top + 1))
            CopyRow(image, i, i - 2);
    }
    if (settings.fixDefects)
        InterpolateCorrectedRows(image, firstRow, endRow);
}

void InterpolateDefects(CRawShotImage& image, int firstRow, int lastRow) {
    std::uint16_t* raw = Row(image, 0);
    if (raw == nullptr)
        return;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, height - 1);
    const int left = image.GetLeftMargin();
    const int right = width - image.GetRightMargin();
    std::int32_t words = 0;
    const std::uint16_t* map = image.GetBufferInfo(CRawShotImage::eDefectMap, words);
    for (int i = std::max(firstRow, image.GetTopMargin()); i <= lastRow && i < height - 2; ++i) {
        const std::uint16_t* mapRow = map + static_cast<std::size_t>(i) * words;
        for (int k = left; k < right;) {
            const std::uint16_t word = mapRow[k / 16];
            if (word == 0) {
                k = (k / 16 + 1) * 16;
                continue;
            }
            if ((word & (0x8000u >> (k % 16))) != 0)
                raw[static_cast<std::size_t>(i) * width + k] = ReplaceDefect(image, i, k, firstRow, lastRow);
            ++k;
        }
    }
}

void CorrectShotFrame(std::uint32_t byteCount, CRawShotImage& image, bool final) {
    if (CRawShotImage::ShotHandler handler = image.GetExternalShotHandler()) {
        handler(static_cast<std::int32_t>(byteCount / 2), image.GetExternalShotHandlerValue());
        return;
    }
    const auto corrected = static_cast<std::uint32_t>(std::max(image.GetBytesCorrected(), 0));
    if (byteCount <= corrected || image.GetWidth() <= 0)
        return;
    const int width = image.GetWidth();
    const int complete = std::min(static_cast<int>((byteCount / 2) / static_cast<std::uint32_t>(width)), image.GetHeight());
    const int done = static_cast<int>((corrected / 2) / static_cast<std::uint32_t>(width));
    switch (image.GetSeriesPurpose()) {
    case kPurposeDevelop:
        CorrectDevelopmentRows(image, done, complete, final);
        return;
    case kPurposePreviewRegion:
        DevelopPreviewRegionRows(image, done, complete);
        return;
    case kPurposeNoisePair:
        DifferenceNoiseRows(image, done, complete);
        break;
    case kPurposeOffsetSeries: {
        const SCorrectionSettings settings = ReadSettings();
        if (settings.kind != 0)
            DriveSensorCorrection(image, settings.kind + 100, done, complete);
        if (complete <= done && !final)
            return;
        if (settings.kind == kFusedKind)
            RunSensorRows(image, done, complete);
        break;
    }
    case kPurposeDarkAccumulation:
        AccumulateDarkRows(image, done, complete);
        break;
    default:
        return;
    }
    image.SetBytesCorrected(complete * width * 2);
}
