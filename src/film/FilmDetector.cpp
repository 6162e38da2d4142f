#include "film/FilmDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "film/StatHistogram.h"
#include "film/StatVariance.h"
#include "film/StatYCCVariance.h"
#include "film/StatYccHistogram.h"
#include "settings/DebugManager.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint16_t kClearLevel = 15000;
// Entry of the debug value table that selects the detector's debug files.
constexpr int kDetectorDebugValue = 40;

int DetectorDebug() {
    return debugValue[kDetectorDebugValue].load();
}
constexpr std::array<double, 3> kFilmBaseColour{1000.0, 525.0, 275.0};
constexpr std::array<double, 3> kDarkColour{1000.0, 400.0, 200.0};

std::array<double, 3> RelativeVariations(const std::array<double, 3>& mean, const std::array<double, 3>& deviation) {
    std::array<double, 3> relative{};
    for (int c = 0; c < 3; ++c)
        relative[c] = deviation[c] * 100.0 / std::max(mean[c], 750.0);
    return relative;
}

} // namespace

CFilmDetector::CFilmDetector(std::uint32_t options, std::uint32_t lineWidth, std::uint32_t start, std::uint32_t count,
                             float horizontalDpi, float verticalDpi, bool wideRange)
    : fYccVariance(std::make_unique<CStatYCCVariance>()) {
    for (auto& histogram : fChannelHistograms)
        histogram = std::make_unique<CStatHistogram>();
    Setup(lineWidth, options, start, count, horizontalDpi, verticalDpi, wideRange);
}

CFilmDetector::~CFilmDetector() = default;

void CFilmDetector::AppendDebug(const char* name, const char* format, ...) const {
    if (fDebugFolder.empty())
        return;
    const std::string path = (std::filesystem::path(fDebugFolder) / name).string();
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fclose(file);
}

std::uint32_t CFilmDetector::SampleLimit() const {
    const double n = static_cast<double>(fVerticalDpi) * 10.0;
    // Up to 20000 dpi; beyond that (or for a resolution of 0) nothing is stored.
    return n > 0.0 && n <= 200000.0 ? static_cast<std::uint32_t>(n) : 0u;
}

void CFilmDetector::Setup(std::uint32_t lineWidth, std::uint32_t options, std::uint32_t start, std::uint32_t count,
                          float horizontalDpi, float verticalDpi, bool wideRange) {
    fHorizontalDpi = horizontalDpi;
    fVerticalDpi = verticalDpi != 0.0f ? verticalDpi : horizontalDpi;
    fEdgeSamples = (options & eEdgeSamples) != 0;
    fLineVariance = (options & eLineVariance) != 0;
    fYccStatistics = (options & eYccStatistics) != 0;
    fDivisionTracking = (options & eDivisionTracking) != 0;
    fLineInformation = (options & eLineInformation) != 0;
    fWideRange = wideRange;
    fCollecting = false;
    fColourValid = false;
    fState = fStateCount = fStateLine = 0;
    fLeftCount = fRightCount = 0;
    const std::uint32_t n = SampleLimit();
    if (fEdgeSamples) {
        fLeftSamples.assign(n, 0);
        fRightSamples.assign(n, 0);
    }
    if (fLineVariance)
        fLineVariances.assign(n, 0.0);
    if (lineWidth != fLineWidth || !fChannelVariance) {
        fLineWidth = lineWidth;
        fLineBuffer.assign(static_cast<std::size_t>(lineWidth) * 3, 0);
        if (!fChannelVariance)
            fChannelVariance = std::make_unique<CStatVariance>();
        fChannelVariance->Setup(0, lineWidth * 3);
    }
    // The analysed stretch always lies on the line.
    fStart = std::min(start, fLineWidth);
    fCount = std::min(count, fLineWidth - fStart);
    fLine = fResetLine = fLastGapLine = 0;
    fFocusLine = -1;
    fLineInfos.clear();
    fDivisions.clear();
    fMoreFilm = fFilmEnd = false;
}

void CFilmDetector::Reset() {
    fHighAngle = fLowAngle = 90;
    fYccPercentiles.fill(0);
    fLow.fill(0);
    fHigh.fill(0);
    fNegative = fNeutral = false;
    fLeftCount = fRightCount = 0;
    fLeftEdge = fRightEdge = 0;
    fResetLine = fLine;
    fFocusLine = -1;
    fCollecting = true;
    fColourValid = false;
    for (auto& histogram : fChannelHistograms) {
        if (fWideRange)
            histogram->Setup(15000, 120, fBinWidth);
        else
            histogram->Setup(16384, 0, fBinWidth);
        histogram->Begin();
    }
    if (fYccStatistics) {
        if (!fYccHistogram)
            fYccHistogram = std::make_unique<CStatYccHistogram>();
        fYccHistogram->Setup(fWideRange ? 15000 : 16384, fWideRange ? 120 : 0);
        fYccHistogram->Begin();
    }
}

void CFilmDetector::SetDarkGainNormalization(const float* gains, const std::int32_t* darks, float factor) {
    fSampleGains = gains;
    fSampleDarks = darks;
    fFactor = factor;
    fOffsetMode = false;
    fNormalize = gains != nullptr && darks != nullptr;
}

void CFilmDetector::SetOffsetGainNormalization(const float* channelGains, std::int32_t offset, float factor) {
    fOffsetMode = channelGains != nullptr;
    fNormalize = fOffsetMode;
    if (channelGains != nullptr)
        std::copy(channelGains, channelGains + 3, fChannelGains.begin());
    fOffset = std::max(offset, 0);
    fFactor = factor;
}

void CFilmDetector::AddLine(const std::uint16_t* samples) {
    if (!fCollecting || samples == nullptr)
        return;
    ++fLine;
    const std::size_t values = fLineBuffer.size();
    // The conversions to integers truncate as std::trunc does, so the values are converted
    // as they are; the channel gains' integer parts are taken once a line.
    if (fNormalize && !fOffsetMode) {
        for (std::size_t k = 0; k < values; ++k) {
            const double v = (static_cast<double>(samples[k]) - fSampleDarks[k]) *
                             std::trunc(static_cast<double>(fSampleGains[k])) * fFactor / 10000.0;
            fLineBuffer[k] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 16383.0));
        }
    } else if (fNormalize) {
        const double gains[3] = {std::trunc(static_cast<double>(fChannelGains[0])),
                                 std::trunc(static_cast<double>(fChannelGains[1])),
                                 std::trunc(static_cast<double>(fChannelGains[2]))};
        for (std::size_t k = 0; k < values; ++k) {
            const double v = std::max(static_cast<double>(samples[k]) - fOffset, 0.0) * gains[k % 3] * fFactor / 10000.0;
            // No upper clamp: the value wraps into 16 bits as the per-channel form always did.
            fLineBuffer[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
        }
    } else {
        std::copy(samples, samples + values, fLineBuffer.begin());
    }
    if (fMedian && fLineWidth >= 5) {
        // Running median of five per channel, written in place two pixels behind the window.
        for (int c = 0; c < 3; ++c) {
            // The window's five values are held in locals, the pixels it has passed being
            // overwritten already.
            std::uint16_t* s = fLineBuffer.data() + c;
            std::uint16_t w0 = s[0], w1 = s[3], w2 = s[6], w3 = s[9], w4 = s[12];
            std::uint16_t median = MedianOfFive(w0, w1, w2, w3, w4);
            s[0] = s[3] = s[6] = median;
            for (std::uint32_t p = 3; p + 2 < fLineWidth; ++p) {
                w0 = w1;
                w1 = w2;
                w2 = w3;
                w3 = w4;
                w4 = s[3 * (p + 2)];
                median = MedianOfFive(w0, w1, w2, w3, w4);
                s[3 * p] = median;
            }
            s[3 * (fLineWidth - 2)] = s[3 * (fLineWidth - 1)] = median;
        }
    }
}

void CFilmDetector::AnalyzeLine() {
    if (!fCollecting || fCount == 0)
        return;
    const std::uint16_t* stretch = fLineBuffer.data() + static_cast<std::size_t>(fStart) * 3;
    for (int c = 0; c < 3; ++c)
        fChannelHistograms[c]->Add(stretch + c, fCount * 3, 3);
    if (fYccStatistics && fYccHistogram)
        fYccHistogram->Add(stretch, fCount);
    if (fDivisionTracking)
        TrackDivisions();
    else if (fLineInformation)
        CollectLineInfo();
    const std::uint32_t limit = SampleLimit();
    if (fEdgeSamples) {
        if (fLeftCount < limit && fLeftCount < fLeftSamples.size()) {
            const std::uint32_t left = FindLeftEdge();
            if (left < fStart + fCount / 3)
                fLeftSamples[fLeftCount++] = static_cast<std::uint16_t>(left);
        }
        if (fRightCount < limit && fRightCount < fRightSamples.size()) {
            const std::uint32_t right = FindRightEdge();
            if (right > fStart + 2 * fCount / 3)
                fRightSamples[fRightCount++] = static_cast<std::uint16_t>(right);
        }
    }
    if (fLineVariance) {
        const auto index = static_cast<std::uint32_t>(fLine - fResetLine);
        if (index < limit && index < fLineVariances.size()) {
            const std::uint16_t unit[3] = {0x4000, 0x4000, 0x4000};
            fLineVariances[index] = fYccVariance->Measure(stretch, fCount, unit);
        }
    }
}

// From the middle of the stretch outwards to the first run of ten clear pixels in every
// channel, then back inwards to the first run of eight image pixels (above the dark limit,
// below clear) whose sums reach 1000: the left edge is that pixel, the right edge the one
// after it.
std::uint32_t CFilmDetector::WalkToEdge(bool right) const {
    const std::uint32_t first = fStart;
    const std::uint32_t last = fStart + fCount - 1;
    const std::uint32_t outerEnd = right ? last : first;
    const std::uint32_t innerEnd = right ? first : last;
    std::uint32_t p = fStart + fCount / 2;
    std::array<int, 3> runs{};
    for (;; right ? ++p : --p) {
        bool all = true;
        for (int c = 0; c < 3; ++c) {
            runs[c] = fLineBuffer[3 * std::size_t(p) + c] > kClearLevel ? runs[c] + 1 : 0;
            all = all && runs[c] >= 10;
        }
        if (all || p == outerEnd)
            break;
    }
    const std::int32_t darkLimit = fNormalize ? 60 : 120;
    std::array<int, 3> imageRuns{};
    std::array<std::int32_t, 3> sums{};
    for (;; right ? --p : ++p) {
        bool longEnough = false;
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t v = fLineBuffer[3 * std::size_t(p) + c];
            if (v > darkLimit && v < kClearLevel) {
                ++imageRuns[c];
                sums[c] += v;
            } else {
                imageRuns[c] = 0;
                sums[c] = 0;
            }
            longEnough = longEnough || imageRuns[c] >= 8;
        }
        if ((longEnough && sums[0] + sums[1] + sums[2] >= 1000) || p == innerEnd)
            return right ? p + 1 : p;
    }
}

void CFilmDetector::MeasureChannels(std::uint32_t first, std::uint32_t pixels, std::array<double, 3>& mean,
                                    std::array<double, 3>& deviation) const {
    first = std::min(first, fLineWidth);
    pixels = std::min(pixels, fLineWidth - first);
    if (pixels == 0) {
        // The calculator would take a count of 0 as the whole line.
        mean.fill(0.0);
        deviation.fill(0.0);
        return;
    }
    for (int c = 0; c < 3; ++c) {
        fChannelVariance->Measure(pixels * 3, fLineBuffer.data(), first * 3 + static_cast<std::uint32_t>(c));
        mean[c] = fChannelVariance->Mean();
        deviation[c] = std::sqrt(fChannelVariance->Variance());
    }
}

int CFilmDetector::ColourAngle(const std::array<double, 3>& colour, const std::array<double, 3>& reference) {
    const double dot = colour[0] * reference[0] + colour[1] * reference[1] + colour[2] * reference[2];
    const double lengths = std::hypot(colour[0], colour[1], colour[2]) *
                           std::hypot(reference[0], reference[1], reference[2]);
    if (lengths <= 0.0)
        return 90;
    return static_cast<int>(std::acos(std::clamp(dot / lengths, -1.0, 1.0)) * 180.0 / std::numbers::pi);
}

bool CFilmDetector::IsEdgeLine(std::array<std::int32_t, 3>& colourMeans, bool checkBright) {
    if (fCount == 0)
        return true;
    const std::uint32_t left = FindLeftEdge();
    const std::uint32_t right = FindRightEdge();
    bool gap = true;
    if (right >= left && static_cast<double>(right - left) >= fHorizontalDpi / 25.0) {
        const std::uint32_t width = right - left;
        std::uint32_t clear = 0;
        for (std::uint32_t p = left; p < right && p < fLineWidth; ++p) {
            const std::uint16_t* s = fLineBuffer.data() + 3 * std::size_t(p);
            clear += s[0] > 14999 && s[1] > 14999 && s[2] > 14999;
        }
        gap = clear > width / 30;
    }

    const std::uint32_t a = std::min(std::max(fStart, left), fStart + fCount / 8);
    const std::uint32_t b = std::min(std::max(fStart + 7 * fCount / 8, right), fStart + fCount);
    const std::int64_t length = static_cast<std::int64_t>(b) - fCount / 8 - a;
    std::array<double, 3> mean{};
    std::array<double, 3> deviation{};
    MeasureChannels(a + fCount / 16, static_cast<std::uint32_t>(std::max<std::int64_t>(length, 0)), mean, deviation);
    for (int c = 0; c < 3; ++c)
        colourMeans[c] = static_cast<std::int32_t>(mean[c]);
    const double largestMean = std::max({mean[0], mean[1], mean[2]});
    const std::int32_t darkLimit = DarkLimit();
    const bool debug = DetectorDebug() == kDetectorDebugValue;
    if (gap) {
        if (debug) {
            // A clear line's variations are against its own mean; no angle or sum is taken.
            std::array<double, 3> relative{};
            for (int c = 0; c < 3; ++c)
                relative[c] = mean[c] < 1.0 ? 0.0 : deviation[c] * 100.0 / mean[c];
            AppendDebug("OnEdge",
                        "Line: %i\t%i\t, Edge:%i\tPixlimits:\t%i\t%i\tColorAngle:\t%i\tVarSum:%.2f\tColorVar:\t%.2f\t%.2f"
                        "\t%.2f\tColorMean:\t%i\t%i\t%i\n",
                        fLine, fResetLine, 1, int(left), int(right), -1, -1.0, relative[0], relative[1], relative[2],
                        colourMeans[0], colourMeans[1], colourMeans[2]);
        }
        return true;
    }

    const std::array<double, 3> relative = RelativeVariations(mean, deviation);
    const double varSum = relative[0] + relative[1] + relative[2];
    const bool flat = std::max({relative[0], relative[1], relative[2]}) < 2.0 ||
                      std::max({deviation[0], deviation[1], deviation[2]}) < 15.0;
    const int angle = ColourAngle(mean, kFilmBaseColour);
    const double brightness = (mean[0] + mean[1] + mean[2]) / 3.0;
    const bool recentGap = fLine - fLastGapLine < 5;
    if (angle < 9 && mean[0] > 4000.0) {
        gap = varSum < 12.0;
        if (gap)
            fLastGapLine = fLine;
    } else if (!flat) {
        gap = varSum < 8.0 && recentGap;
    } else if ((checkBright || angle >= 28) && brightness > 2.0 * darkLimit) {
        gap = varSum < 8.0 && recentGap;
    } else {
        gap = true;
        fLastGapLine = fLine;
    }
    gap = gap || largestMean < darkLimit;
    if (debug)
        AppendDebug("OnEdge",
                    "Line: %i\t%i\t, Edge:%i\tPixlimits:\t%i\t%i\tColorAngle:\t%i\tVarSum:%.2f\tColorVar:\t%.2f\t%.2f"
                    "\t%.2f\tColorMean:\t%i\t%i\t%i\n",
                    fLine, fResetLine, int(gap), int(left), int(right), angle, varSum, relative[0], relative[1],
                    relative[2], colourMeans[0], colourMeans[1], colourMeans[2]);
    return gap;
}

void CFilmDetector::CollectLineInfo() {
    SLineInfo info;
    info.line = fLine;
    std::array<double, 3> mean{};
    MeasureChannels(fStart + fCount / 8, 3 * fCount / 4, mean, info.deviation);
    for (int c = 0; c < 3; ++c)
        info.mean[c] = static_cast<std::uint16_t>(std::clamp(mean[c], 0.0, 65535.0));
    fLineInfos.push_back(info);
    if (DetectorDebug() == 42)
        AppendDebug("LineInfo", "Line: %i\tVar:\t%.2f\t%.2f\t%.2f\tColor:\t%i\t%i\t%i\n", info.line, info.deviation[0],
                    info.deviation[1], info.deviation[2], info.mean[0], info.mean[1], info.mean[2]);
}

void CFilmDetector::TrackDivisions() {
    std::array<std::int32_t, 3> means{};
    const bool gap = IsEdgeLine(means, false);
    const auto quarter = static_cast<std::int32_t>(fVerticalDpi * fFrameLength / 10.16f);
    ++fStateCount;
    const std::int32_t count = fStateCount;
    if (fState == 1) {
        if (!gap) {
            // The first picture line past 16 quarters: the count at the previous picture
            // line (or at the switch into this state) had not passed them yet. A few gap
            // lines at that count do not hide it.
            const std::int32_t previousCount = fStateCount - (fLine - fStateLine);
            if (fStateCount > 16 * quarter && previousCount <= 16 * quarter) {
                fMoreFilm = true;
                fFilmEnd = false;
            }
            fStateLine = fLine;
        } else if (fLine - fStateLine > 5) {
            fState = 2;
            fStateCount = 5;
            fStateLine = fLine;
        }
    } else {
        if (gap) {
            fStateLine = fLine;
        } else if (fLine - fStateLine > 5) {
            if (count > quarter && DetectorDebug() == kDetectorDebugValue)
                AppendDebug("snp", "%i\t%i\t%i\n", fLine, fLine - count, fStateLine);
            fState = 1;
            fStateCount = 5;
            fStateLine = fLine;
        }
        // The gap's own count decides, also on the line that ended it. A new division ends
        // at the current line (not at the count, which is a length): a gap that reaches the
        // count on the line that ends it stays a valid division.
        if (count == quarter)
            fDivisions.push_back(SDivision{fLine - count, fLine, 0.0, 0.0, 0.0, {}});
        else if (count > quarter && !fDivisions.empty())
            fDivisions.back().bottom = fLine;
    }
    if (!fFilmEnd && fLine > 16 * quarter && means[0] > 15000 && means[1] > 15000 && means[2] > 15000)
        fFilmEnd = true;
}

void CFilmDetector::Evaluate() {
    if (!fCollecting)
        return;
    if (fYccStatistics && fYccHistogram) {
        fYccHistogram->End();
        for (int row = 1; row <= 2; ++row) {
            fYccPercentiles[(row - 1) * 3 + 0] = static_cast<std::int16_t>(fYccHistogram->Percentile(950, row));
            fYccPercentiles[(row - 1) * 3 + 1] = static_cast<std::int16_t>(fYccHistogram->Percentile(500, row));
            fYccPercentiles[(row - 1) * 3 + 2] = static_cast<std::int16_t>(fYccHistogram->Percentile(50, row));
        }
    }
    for (int c = 0; c < 3; ++c) {
        fChannelHistograms[c]->End();
        fHigh[c] = fChannelHistograms[c]->Percentile(950);
        fLow[c] = fChannelHistograms[c]->Percentile(50);
    }
    AnalyzeColour();
    if (fEdgeSamples) {
        auto median = [](std::vector<std::uint16_t>& samples, std::uint16_t count) {
            auto middle = samples.begin() + count / 2;
            std::nth_element(samples.begin(), middle, samples.begin() + count);
            return *middle;
        };
        fLeftEdge = fLeftCount > 20 ? median(fLeftSamples, fLeftCount) : static_cast<std::uint16_t>(fStart);
        fRightEdge = fRightCount > 20 ? median(fRightSamples, fRightCount) : static_cast<std::uint16_t>(fStart + fCount);
    }
    if (fLineVariance)
        fFocusLine = FindFocusLine();
    fCollecting = false;
}

void CFilmDetector::AnalyzeColour() {
    const auto asColour = [](const std::array<std::int32_t, 3>& v) {
        return std::array<double, 3>{double(v[0]), double(v[1]), double(v[2])};
    };
    const auto anyNonZero = [](const std::array<std::int32_t, 3>& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
    if (anyNonZero(fLow))
        fLowAngle = static_cast<std::int16_t>(ColourAngle(asColour(fLow), kDarkColour));
    if (anyNonZero(fHigh))
        fHighAngle = static_cast<std::int16_t>(ColourAngle(asColour(fHigh), kFilmBaseColour));
    if (fHighAngle >= 90)
        return;
    fColourValid = true;
    const auto within = [](std::int32_t v, std::int32_t low, std::int32_t high) { return v > low && v < high; };
    int points = 0;
    points += fLowAngle < 8;
    points += fHighAngle < 10;
    points += fLowAngle + fHighAngle < 18;
    points += fLowAngle + fHighAngle < 9;
    points += within(fLow[0], 800, 12000);
    points += within(fLow[1], 300, 8000);
    points += within(fLow[2], 250, 5000);
    points += fHigh[1] < 8000;
    points += fHigh[2] < 5000;
    fNegative = points > 3;

    fNeutral = false;
    if (fYccStatistics && within(fLow[0], 250, 12000) && within(fLow[1], 250, 12000) && within(fLow[2], 250, 12000)) {
        const auto spreadScore = [](double x) {
            return std::round(10.0 * (1638.0 - std::min(std::max(x, 0.0), 1638.0)) / 1638.0);
        };
        const auto medianScore = [](double x) { return std::round(10.0 * std::max(1638.0 - std::fabs(x), 0.0) / 1638.0); };
        const double A = spreadScore(double(fYccPercentiles[0]) - fYccPercentiles[2]);
        const double B = spreadScore(double(fYccPercentiles[3]) - fYccPercentiles[5]);
        const double C = medianScore(fYccPercentiles[1]);
        const double D = medianScore(fYccPercentiles[4]);
        double m = 0.0;
        for (int c = 0; c < 3; ++c)
            m += std::round((300.0 - std::min(std::max(600.0 - fLow[c], 0.0), 300.0)) * 10.0 / 300.0);
        fNeutral = A * B + C * D + m * m / 9.0 > 100.0;
    }
    bool filled = false;
    for (const auto& histogram : fChannelHistograms)
        filled = filled || histogram->InRangePercent() > 3.3f;
    fColourValid = filled;
}

void CFilmDetector::GetPercentiles(std::int32_t out[3], std::int32_t permille) const {
    if (!fColourValid)
        return;
    const auto clamped = static_cast<std::uint32_t>(std::clamp(permille, 0, 1000));
    for (int c = 0; c < 3; ++c)
        out[c] = fChannelHistograms[c]->Percentile(clamped);
}

std::int32_t CFilmDetector::FindFocusLine() const {
    const std::int32_t n = std::min<std::int64_t>(fLine - fResetLine, fLineVariances.size());
    if (n <= 20)
        return -1;
    double best = 0.0;
    std::int32_t bestIndex = -1;
    for (std::int32_t i = 5; i <= n - 6; ++i) {
        const double w = 2.0 * std::min(i, n - i) / n;
        const double weighted = fLineVariances[static_cast<std::size_t>(i)] * w * w * w * w;
        if (weighted > best) {
            best = weighted;
            bestIndex = i;
        }
    }
    return fResetLine + bestIndex;
}

int CFilmDetector::FindPictureDivisions(std::int32_t& filmStart, std::int32_t& filmEnd,
                                        std::vector<SDivision>& divisions,
                                        const std::array<std::int32_t, 3>& referenceColour) const {
    filmStart = filmEnd = -1;
    divisions.clear();
    if (fLineInfos.empty())
        return 0;
    const auto m1 = static_cast<std::int32_t>(fVerticalDpi * 0.05f / 2.54f);
    const auto m2 = static_cast<std::int32_t>(fVerticalDpi * 0.06f / 2.54f);
    const std::int32_t darkLimit = DarkLimit();
    const bool useReference = referenceColour[0] != 0 && referenceColour[1] != 0 && referenceColour[2] != 0;
    const std::array<double, 3> reference{double(referenceColour[0]), double(referenceColour[1]),
                                          double(referenceColour[2])};
    const double referenceLength = std::hypot(reference[0], reference[1], reference[2]);
    const std::int32_t L = fLineInfos.back().line;
    const auto summedDeviation = [](const SLineInfo& info) {
        return info.deviation[0] + info.deviation[1] + info.deviation[2];
    };

    const auto isGapLine = [&](const SLineInfo& info) {
        const std::array<double, 3> mean{double(info.mean[0]), double(info.mean[1]), double(info.mean[2])};
        const std::array<double, 3> relative = RelativeVariations(mean, info.deviation);
        if (useReference) {
            const double distance =
                std::hypot(mean[0] - reference[0], mean[1] - reference[1], mean[2] - reference[2]) * 100.0 /
                std::max(referenceLength, 1000.0);
            const double variation = std::hypot(relative[0], relative[1], relative[2]);
            return distance < 5.0 && variation < (referenceLength < 1000.0 ? 3.5 : 9.0);
        }
        if (std::max({mean[0], mean[1], mean[2]}) < darkLimit)
            return true;
        const int angle = ColourAngle(mean, kFilmBaseColour);
        bool flat = std::max({relative[0], relative[1], relative[2]}) < 2.0 ||
                    std::max({info.deviation[0], info.deviation[1], info.deviation[2]}) < 15.0;
        if (angle < 9 && mean[0] > 4000.0)
            flat = relative[0] + relative[1] + relative[2] < 12.0;
        if (angle > 27 && (mean[0] + mean[1] + mean[2]) / 3.0 > 2.0 * darkLimit)
            flat = false;
        return flat;
    };

    bool open = false;
    int gapRun = 0;
    int clearRun = 0;
    SDivision gap;
    double gapSum = 0.0;
    int gapCount = 0;
    double quietest = 0.0;
    const auto closeGap = [&](std::int32_t line, std::int32_t bottom) {
        open = false;
        if (line > m2 && gap.top < L - m2) {
            gap.bottom = bottom;
            gap.Du = gapCount != 0 ? gapSum / gapCount : 0.0;
            divisions.push_back(gap);
        }
    };
    for (const SLineInfo& info : fLineInfos) {
        const std::int32_t line = info.line;
        const bool inside = line > m2 && line < L - m2;
        const bool clear = info.mean[0] >= 14001 && info.mean[1] >= 14001 && info.mean[2] >= 14001;
        if (inside) {
            if (filmStart < 0) {
                if (!clear)
                    filmStart = line;
            } else {
                clearRun = clear ? clearRun + 1 : 0;
                if (clearRun == 10 && filmEnd < 0)
                    filmEnd = line - 10;
            }
        }
        if (clear || !isGapLine(info)) {
            if (open)
                closeGap(line, line - 1);
            gapRun = 0;
            continue;
        }
        if (++gapRun == 5 && !open) {
            open = true;
            gap = SDivision{};
            gap.top = line - 5;
            gapSum = 0.0;
            gapCount = 0;
            quietest = 0.0;
        }
        if (open && inside) {
            const double deviation = summedDeviation(info);
            gapSum += deviation;
            if (gapCount++ == 0 || deviation < quietest) {
                quietest = deviation;
                gap.quietest = info;
            }
        }
    }
    if (open)
        closeGap(L, L);

    for (SDivision& division : divisions) {
        const auto firstAtOrAfter = [&](std::int32_t line) -> const SLineInfo* {
            const auto found = std::find_if(fLineInfos.begin(), fLineInfos.end(),
                                            [&](const SLineInfo& info) { return info.line >= line; });
            return found != fLineInfos.end() ? &*found : nullptr;
        };
        if (division.top > m1 + m2)
            if (const SLineInfo* before = firstAtOrAfter(division.top - m1))
                division.Be = summedDeviation(*before);
        if (division.bottom < L - m1 - m2)
            if (const SLineInfo* after = firstAtOrAfter(division.bottom + m1))
                division.Af = summedDeviation(*after);
    }
    if (DetectorDebug() >= 41) {
        for (const SDivision& division : divisions) {
            const SLineInfo& q = division.quietest;
            AppendDebug("PictDiv", "%i\tTop/Bottom:\t%i\t%i\t\tLine:\t%i\t", int(&division - divisions.data()),
                        division.top, division.bottom, q.line);
            AppendDebug("PictDiv", "Color:\t%i\t%i\t%i\t", q.mean[0], q.mean[1], q.mean[2]);
            AppendDebug("PictDiv", "Var:\t%.2f\t%.2f\t%.2f\t", q.deviation[0], q.deviation[1], q.deviation[2]);
            AppendDebug("PictDiv", "\tBe/Du/Af:\t%.2f\t%.2f\t%.2f\n", division.Be, division.Du, division.Af);
        }
        if (divisions.empty())
            AppendDebug("PictDiv", "\nNo divisions found\n");
    }
    return static_cast<int>(divisions.size());
}

bool CFilmDetector::ChooseDivision(SDivision& first, const std::vector<SDivision>& divisions,
                                   SDivision& second) const {
    first = SDivision{};
    second = SDivision{};
    if (divisions.empty())
        return false;
    first = divisions.front();
    if (divisions.size() == 1)
        return false;
    const double G = fVerticalDpi * fGapLength / 2.54;
    const auto colourDistance = [](const SDivision& a, const SDivision& b) {
        return std::hypot(double(a.quietest.mean[0]) - b.quietest.mean[0], double(a.quietest.mean[1]) - b.quietest.mean[1],
                          double(a.quietest.mean[2]) - b.quietest.mean[2]);
    };
    const std::size_t n = divisions.size();
    bool kept = false;
    std::size_t keptFirst = 0;
    std::size_t keptSecond = 0;
    double keptDeviation = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        double pictureLines = 0.0;
        for (std::size_t j = i + 1; j < n; ++j) {
            pictureLines += double(divisions[j].top) - divisions[j - 1].bottom;
            const SDivision& a = divisions[i];
            const SDivision& b = divisions[j];
            if (!kept && i == 0 && pictureLines < G / 4)
                first = b;
            if (colourDistance(a, b) >= 1000.0 || pictureLines <= G / 4)
                continue;
            const double deviation = std::fabs(double(b.top) - a.top - G);
            bool take = !kept;
            if (kept && deviation < keptDeviation && keptDeviation >= G / 20) {
                take = true;
            } else if (kept && deviation < G / 20 && keptDeviation < G / 20) {
                const SDivision& kf = divisions[keptFirst];
                const SDivision& ks = divisions[keptSecond];
                take = a.top <= ks.top && ks.top <= b.top && a.Af + b.Be > kf.Af + ks.Be;
            }
            if (take) {
                kept = true;
                keptFirst = i;
                keptSecond = j;
                keptDeviation = deviation;
            }
        }
    }
    if (!kept)
        return false;
    first = divisions[keptFirst];
    second = divisions[keptSecond];
    return true;
}

float CFilmDetector::GetFirstFrameStart(std::array<std::int32_t, 3>& referenceColour) {
    const auto a = static_cast<std::int32_t>(fVerticalDpi / 25.4f);
    const auto h = std::max(static_cast<std::int32_t>(fVerticalDpi * fFrameLength / 5.08f), a);
    const std::int32_t limit = h >= 2 * a ? 3 * h / 2 : h + a;

    std::int32_t filmStart = -1;
    std::int32_t filmEnd = -1;
    FindPictureDivisions(filmStart, filmEnd, fDivisions, referenceColour);
    if (filmStart < 0) {
        fFilmEnd = true;
        fMoreFilm = false;
        return 0.0f;
    }
    float result = fGapLength;
    if (!fDivisions.empty()) {
        SDivision first;
        SDivision second;
        const bool pair = ChooseDivision(first, fDivisions, second);
        if (first.bottom > limit) {
            result = LinesToCm(first.bottom - h);
        } else if (pair) {
            const double quiet = second.quietest.deviation[0] + second.quietest.deviation[1] +
                                 second.quietest.deviation[2];
            result = 2.0 * quiet < second.Du ? LinesToCm(std::min(h + second.top, second.bottom - h))
                                             : LinesToCm(second.bottom - h);
            for (int c = 0; c < 3; ++c)
                referenceColour[c] = (first.quietest.mean[c] + 2 * second.quietest.mean[c]) / 3;
        } else {
            result = LinesToCm(h + first.bottom) + fGapLength;
        }
    }
    const bool more = filmEnd < 0 || LinesToCm(filmEnd) >= result + fGapLength / 2;
    fMoreFilm = more;
    fFilmEnd = !more;
    return result;
}

float CFilmDetector::GetFrameStartFromDivisions() const {
    const auto d = static_cast<std::int32_t>(fVerticalDpi * fFrameLength / 2.54f);
    const std::int32_t c = d / 2;
    const auto e = static_cast<std::int32_t>(fVerticalDpi * fGapLength / 2.54f);
    if (fDivisions.empty())
        return LinesToCm(fLine - c);
    const std::int32_t g = fDivisions.front().top;
    const std::int32_t h = fDivisions.front().bottom;
    std::int32_t candidate = h < d ? d + e + h : h;
    for (std::size_t k = 1; k < fDivisions.size(); ++k) {
        const std::int32_t u = fDivisions[k].top;
        const std::int32_t r = fDivisions[k].bottom;
        if (r - g > c + e) {
            candidate = r > h + e + 2 * d ? d + e + h : r;
            if (r - g > 1.5 * d + e)
                break;
        } else if (candidate > d + e) {
            candidate = r - u <= d ? c + (u + r) / 2 : r;
        }
    }
    return LinesToCm(candidate - c);
}
