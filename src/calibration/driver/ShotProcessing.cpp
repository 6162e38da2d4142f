// Processing of a calibration shot's samples as they arrive: level bits, reordering, row black
// level, dark and gain corrections, bad-pixel replacement, compaction, accumulation of repeated
// shots and the tiles of the active area. Every step works only on what is new since the
// previous call, apart from the steps that need the complete frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/DarkData.h"
#include "camera/capture/Camera.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/ImageStatistics.h"
#include "raw/corrections/SplitHalfResponse.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/ShotSeries.h"

namespace {

constexpr std::uint32_t kInPlaceGroup = 0x87600;

inline std::uint16_t ClampSample(double v) {
    if (v <= 0.0) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(v);
}

inline std::uint16_t ClampSample(std::int64_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

// row[c] less the level of its column's parity, clamped to the sample range; in 32 bits, with
// the levels clamped to where they still decide every sample, so that the loop vectorises.
void SubtractParityLevels(std::uint16_t* row, int width, std::int64_t even, std::int64_t odd) {
    const std::int32_t k0 = static_cast<std::int32_t>(std::clamp<std::int64_t>(even, -131071, 131071));
    const std::int32_t k1 = static_cast<std::int32_t>(std::clamp<std::int64_t>(odd, -131071, 131071));
    int c = 0;
    for (; c + 1 < width; c += 2) {
        row[c] = static_cast<std::uint16_t>(std::clamp<std::int32_t>(row[c] - k0, 0, 65535));
        row[c + 1] = static_cast<std::uint16_t>(std::clamp<std::int32_t>(row[c + 1] - k1, 0, 65535));
    }
    if (c < width) row[c] = static_cast<std::uint16_t>(std::clamp<std::int32_t>(row[c] - k0, 0, 65535));
}

inline std::uint16_t SwapSampleBytes(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

double MedianOfThreeDoubles(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

bool CCameraCalibration::ProcessShotSamples(std::int64_t count) {
    const int W = RowLength();
    const int H = RowCount();
    const std::int64_t full = static_cast<std::int64_t>(W) * H;
    bool ok = true;
    count = std::clamp<std::int64_t>(count, 0, full);
    if (receivedSamples == 0) {
        m_rowsLevelled = m_rowsDarkLevelled = 0;
        m_stripMeans.assign(static_cast<std::size_t>(H), -1.0);
    }
    std::int64_t fresh = count - receivedSamples;
    if ((shotFlags & 0x1) != 0 && progressCallback != nullptr && W > 0 && H > 0)
        progressCallback(progressContext,
                         progressBase + progressSpan / 2 +
                             static_cast<int>((count / W) * progressSpan / H) / 2,
                         nullptr);
    CRawShotImage* frameObject = camera != nullptr ? camera->GetCaptureFrame() : nullptr;
    const bool frameObjectHoldsWork =
        frameObject != nullptr && frameObject->GetBuffer(CRawShotImage::eRawFrame, 0) == workFrame;
    auto firstBatch = [&] {
        if ((shotFlags & 0x8) == 0 || (shotFlags & 0x80) != 0) return;
        if ((shotFlags & 0x100) == 0 && frameObjectHoldsWork) {
            ResetFrameObjectForShot(*frameObject);
            PrepareShotAssembly(*frameObject);
        }
        shotFlags |= 0x80;
    };
    if (fresh <= 0) {
        if (fresh == 0) firstBatch();
        return ok;
    }
    const int F = static_cast<int>(receivedSamples / W);
    const int E = static_cast<int>(count / W);
    int F1 = F;
    if ((shotFlags & 0x200) != 0 && receivedSamples % W != 0 && F1 > 0) --F1;
    const std::int64_t readoutCount = count;

    if ((shotFlags & kInPlaceGroup) != 0) {
        // Level bits over pairs of samples; on a two-half sensor a bit counts only when both
        // outputs showed it.
        std::uint16_t evenHigh = 0, oddHigh = 0, evenLow = 0, oddLow = 0;
        const bool swap = (shotFlags & 0x400) != 0;
        std::int64_t i = receivedSamples;
        if (i % 2 == 0) {
            // Four samples a step: lanes 0 and 2 hold the even samples of the pairs.
            std::uint64_t high = 0, low = 0;
            for (; i + 4 <= count; i += 4) {
                std::uint64_t word;
                std::memcpy(&word, workFrame + i, 8);
                if (swap) {
                    word = ((word >> 8) & 0x00FF00FF00FF00FFull) | ((word << 8) & 0xFF00FF00FF00FF00ull);
                    std::memcpy(workFrame + i, &word, 8);
                }
                high |= word;
                low |= ~word;
            }
            evenHigh = static_cast<std::uint16_t>(high | (high >> 32));
            oddHigh = static_cast<std::uint16_t>((high >> 16) | (high >> 48));
            evenLow = static_cast<std::uint16_t>(low | (low >> 32));
            oddLow = static_cast<std::uint16_t>((low >> 16) | (low >> 48));
        }
        for (; i < count; i += 2) {
            std::uint16_t& a = workFrame[i];
            if (swap) a = SwapSampleBytes(a);
            evenHigh |= a;
            evenLow |= static_cast<std::uint16_t>(~a);
            if (i + 1 < count) {
                std::uint16_t& b = workFrame[i + 1];
                if (swap) b = SwapSampleBytes(b);
                oddHigh |= b;
                oddLow |= static_cast<std::uint16_t>(~b);
            }
        }
        if (IsTwoHalf()) {
            levelBitsHigh |= static_cast<std::uint16_t>(evenHigh & oddHigh);
            levelBitsLow |= static_cast<std::uint16_t>(evenLow & oddLow);
        } else {
            levelBitsHigh |= static_cast<std::uint16_t>(evenHigh | oddHigh);
            levelBitsLow |= static_cast<std::uint16_t>(evenLow | oddLow);
        }
        const CalibrationHeader* gain =
            calibrationRecord != nullptr ? GetCalibrationGainSection(*calibrationRecord) : nullptr;
        if ((shotFlags & 0x80000) != 0 && gain != nullptr) {
            // The compact calibration block at the frame's start moves to its readout place.
            const int bw = gain->width, bh = gain->height;
            const int dc = gain->sensorLeft - gain->frameLeft;
            const int dr = gain->sensorTop - gain->frameTop;
            if (bw > 0 && bh > 0 && dc >= 0 && dr >= 0 && dc + bw <= W && dr + bh <= H &&
                static_cast<std::int64_t>(bw) * bh <= count) {
                for (int r = bh - 1; r >= 0; --r)
                    std::memmove(workFrame + static_cast<std::size_t>(dr + r) * W + dc,
                                 workFrame + static_cast<std::size_t>(r) * bw, static_cast<std::size_t>(bw) * 2);
                if (IsTwoHalf()) FillAroundCalibrationBlock(dc, dr, bw, bh);
            }
        } else if ((shotFlags & 0x10000) != 0) {
            int rs = 0, cs = 0, re = 0, ce = 0;
            GetSensorAreaRect(sensorGeometry, 14, &rs, &cs, &re, &ce, true);
            const int K = std::clamp(cs, 0, W);
            for (int r = std::max(F, 1); r < E; ++r) {
                std::uint16_t* row = workFrame + static_cast<std::size_t>(r) * W;
                std::memcpy(workFrame, row, static_cast<std::size_t>(W) * 2);
                for (int j = 0; j < K / 2; ++j) {
                    row[j] = workFrame[2 * j];
                    row[K - 1 - j] = workFrame[2 * j + 1];
                }
            }
        }
        if ((shotFlags & 0x200) != 0) RowBlackLevel(F1, E, ok);
        if ((shotFlags & 0x100000) != 0 && IsTwoHalf() && count == full) {
            int top = 0, left = 0, bottom = 0, right = 0;
            GetActiveArea(&top, &left, &bottom, &right);
            if ((sensorGeometry.areaFlags & (1u << 13)) != 0) {
                int cs = 0, ce = 0;
                GetSensorAreaRect(sensorGeometry, 13, &top, &cs, &bottom, &ce, true);
            }
            MatchSplitHalfResponse(top, workFrame, W, W, H, sensorGeometry.columnMarkA, bottom);
        }
        if ((shotFlags & 0x3000) != 0) DarkRowLevel(F1, E);
        if ((shotFlags & 0x4000) != 0) ReplaceBadPixels(F1, E);
        if ((shotFlags & 0x100) != 0) {
            count = static_cast<std::int64_t>(CompactPixels(&sensorGeometry, workFrame, 0, static_cast<std::size_t>(count)));
            compactLayout = 1;
            compactedSamples = readoutCount;
        }
    } else {
        std::uint16_t high = 0, low = 0;
        for (std::int64_t i = receivedSamples; i < count; ++i) {
            high |= workFrame[i];
            low |= static_cast<std::uint16_t>(~workFrame[i]);
        }
        levelBitsHigh |= high;
        levelBitsLow |= low;
        if ((shotFlags & 0x100) != 0) {
            if (receivedSamples == 0) compactedSamples = 0;
            int rs = 0, cs = 0, re = 0, ce = 0;
            if ((sensorGeometry.areaFlags & (1u << 6)) != 0) {
                GetSensorAreaRect(sensorGeometry, 6, &rs, &cs, &re, &ce, true);
            } else {
                int l = 0, r = 0;
                GetActiveArea(&rs, &l, &re, &r);
                ce = r;
            }
            re = std::min(re, E);
            if (rs < re && ce > 0) ProfileSum7(workFrame, &levelSum, &levelCount, rs, re, std::min(ce, W), W);
            count = static_cast<std::int64_t>(CompactPixels(&sensorGeometry, workFrame,
                                                            static_cast<std::size_t>(compactedSamples),
                                                            static_cast<std::size_t>(count)));
            compactLayout = 1;
            compactedSamples = readoutCount;
        }
    }

    fresh = count - receivedSamples;
    if (fresh < 1) {
        firstBatch();
        return ok;
    }
    if ((shotFlags & 0x20) != 0) {
        lastSampleTime = Now();
        if (receivedSamples == 0) firstSampleTime = lastSampleTime;
        receivedSamples = count;
        return ok;
    }
    if ((shotFlags & 0x2) != 0) {
        AccumulateShot(count);
        receivedSamples = count;
        return ok;
    }
    const bool complete = count == full;
    if ((shotFlags & 0x8) != 0) {
        if ((shotFlags & 0x100) != 0) {
            CorrectSmearAndCrosstalk(count);
        } else if (frameObjectHoldsWork) {
            firstBatch();
            if (complete)
                ProcessReceivedShot(*frameObject);
            else
                CorrectShotFrame(static_cast<std::uint32_t>(count * 2), *frameObject, false);
        }
    }
    if ((shotFlags & 0x800) != 0 && complete && darkFrame != nullptr && gainFrame != nullptr) {
        for (std::int64_t i = 0; i < full; ++i) {
            const std::uint32_t s = workFrame[i];
            if (s == 0xFFFF) continue;
            const std::uint32_t dark = darkFrame[i];
            if (s > dark) {
                const std::uint32_t v = (static_cast<std::uint32_t>(gainFrame[i]) * (s - dark)) >> 15;
                workFrame[i] = static_cast<std::uint16_t>(v >= 0xFFFF ? 0xFFFE : v);
            } else {
                workFrame[i] = 0;
            }
        }
    }
    if ((shotFlags & 0x20000) != 0 && complete && calibrationRecord != nullptr) {
        MarkExtraBlemishNeighbours(workFrame);
        CorrectTransfer(calibrationRecord, workFrame, W);
    }
    if ((shotFlags & 0x10) != 0 && count > 0 && tileFrame) {
        const int T = complete ? tilesDown
                               : std::max(0, static_cast<int>((count / W - sensorGeometry.top - 1) / std::max(tileHeight, 1)));
        const std::size_t tileSamples = static_cast<std::size_t>(tileWidth) * tileHeight;
        for (int t = tilesExtracted; t < std::min(T, tilesDown); ++t)
            for (int c = 0; c < tilesAcross && t * tilesAcross + c < keptTileCapacity; ++c)
                ExtractTile(tileFrame.get() + static_cast<std::size_t>(t * tilesAcross + c) * tileSamples, workFrame, c, t);
        tilesExtracted = std::max(tilesExtracted, std::min(T, tilesDown));
    }
    receivedSamples = count;
    return ok;
}

void CCameraCalibration::FillAroundCalibrationBlock(int dc, int dr, int bw, int bh) {
    const int W = RowLength();
    int top = 0, left = 0, bottom = 0, right = 0;
    GetSensorAreaRect(sensorGeometry, -1, &top, &left, &bottom, &right, true);
    top = std::clamp(top, 0, RowCount());
    bottom = std::clamp(bottom, top, RowCount());
    left = std::clamp(left, 0, W);
    right = std::clamp(right, left, W);
    auto at = [&](int row, int column) -> std::uint16_t& { return workFrame[static_cast<std::size_t>(row) * W + column]; };
    // Each sample outside the block takes the nearest block sample of its colour: the block's
    // first or last column pair beside it, then its first or last row pair above and below.
    const int leftPair = (dc + 1) & ~1, rightPair = (dc + bw - 1) & ~1;
    const int topPair = (dr + 1) & ~1, bottomPair = (dr + bh - 1) & ~1;
    for (int r = std::max(dr, top); r < std::min(dr + bh, bottom); ++r) {
        for (int c = left; c < std::min(dc, right); ++c) at(r, c) = at(r, std::min(leftPair + (c & 1), W - 1));
        for (int c = std::max(dc + bw, left); c < right; ++c) at(r, c) = at(r, std::min(rightPair + (c & 1), W - 1));
    }
    const std::size_t columns = static_cast<std::size_t>(right - left);
    for (int r = std::max(dr + bh, top); r < bottom; ++r) {
        const int from = std::min(bottomPair + (r & 1), RowCount() - 1);
        if (from != r) std::memcpy(&at(r, left), &at(from, left), columns * 2);
    }
    for (int r = top; r < std::min(dr, bottom); ++r) {
        const int from = std::min(topPair + (r & 1), RowCount() - 1);
        if (from != r) std::memcpy(&at(r, left), &at(from, left), columns * 2);
    }
}

void CCameraCalibration::ResetFrameObjectForShot(CRawShotImage& frame) {
    // The frame object's per-shot statistics: the corrected byte count, the noise sums and,
    // outside a running series, the series' counters and the shot's channel sums.
    frame.SetBytesCorrected(0);
    frame.SetRowsAssembled(0);
    double* noise = frame.GetNoiseSums();
    noise[0] = noise[1] = 0.0;
    if (frame.GetShotIndex() == 0) {
        frame.SetMovementCount(0);
        if (std::int32_t* sums = frame.GetShotSums(0)) std::fill(sums, sums + 3, 0);
    }
}

void CCameraCalibration::RowBlackLevel(int firstRow, int endRow, bool& ok) {
    const int W = RowLength();
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    int S = left, X = right;
    if ((sensorGeometry.areaFlags & (1u << 14)) != 0) {
        int rs = 0, re = 0;
        GetSensorAreaRect(sensorGeometry, 14, &rs, &S, &re, &X, true);
    }
    S = std::clamp(S, 0, W);
    X = std::clamp(X, S, W);
    if (X - S < 3 || firstRow >= endRow) return;
    const int pedestal = (shotFlags & 0x8000) != 0 ? 0 : 2000;
    const std::uint16_t* lut = linearityLut.get();
    auto rowAt = [&](int r) { return workFrame + static_cast<std::size_t>(r) * W; };
    const bool twoHalf = IsTwoHalf();
    m_rowScratch.resize(static_cast<std::size_t>(W));
    // One output: a running mean that follows the strip; two halves: medians of three rows.
    double m = 0.0, step = 1.5;
    std::array<double, 3> ringEven{}, ringOdd{};
    const int evenCount = (X - S + 1) / 2, oddCount = (X - S) / 2;
    if (m_stripMeans.size() != static_cast<std::size_t>(RowCount())) m_stripMeans.assign(RowCount(), -1.0);
    // The smoothed strip mean of a row as it was before its correction.
    auto stripMean = [&](int r) {
        double& cached = m_stripMeans[static_cast<std::size_t>(r)];
        if (cached < 0.0) cached = TrimmedLineMean(X, S, rowAt(r), 1, true);
        return cached;
    };
    if (!twoHalf) {
        const int last = std::min(std::max(firstRow, 30), endRow);
        int n = 0;
        for (int r = 4; r < last; ++r, ++n) m += stripMean(r);
        m = n > 0 ? m / n : stripMean(firstRow);
    }
    for (int r = firstRow; r < endRow; ++r) {
        double b0 = 0.0, b1 = 0.0;
        if (!twoHalf) {
            if (r < m_rowsLevelled) {
                // Corrected by the previous batch: only the running mean follows it.
                const double a = stripMean(r);
                m += a > m ? step : a < m ? -step : 0.0;
                if (r > 30 && step > 0.2) step -= 0.02;
                continue;
            }
            const double a = stripMean(r);
            const double b = TrimmedLineMean(X, S, rowAt(r), 1, false);
            if (std::fabs(a - b) > 7.0) shotStatus = 7, ok = false;
            if (a > m) m += step;
            else if (a < m) m -= step;
            b0 = b1 = std::trunc(m);
            if (r > 30 && step > 0.2) step -= 0.02;
        } else {
            auto measure = [&](int row, bool smooth, double* even, double* odd) {
                *even = TrimmedLineMean(evenCount, 0, rowAt(row) + S, 2, smooth);
                *odd = TrimmedLineMean(oddCount, 0, rowAt(row) + S + 1, 2, smooth);
            };
            if (r == firstRow) {
                const int source = r + 1 < endRow ? r + 1 : r;
                double e = 0, o = 0;
                measure(source, false, &e, &o);
                ringEven.fill(e);
                ringOdd.fill(o);
            } else if (r + 1 < endRow) {
                double e = 0, o = 0, se = 0, so = 0;
                measure(r + 1, false, &e, &o);
                measure(r + 1, true, &se, &so);
                if (std::fabs(se - e) > 7.0 || std::fabs(so - o) > 7.0) shotStatus = 7, ok = false;
                ringEven[static_cast<std::size_t>((r + 1) % 3)] = e;
                ringOdd[static_cast<std::size_t>((r + 1) % 3)] = o;
            }
            b0 = std::trunc(MedianOfThreeDoubles(ringEven[0], ringEven[1], ringEven[2]));
            b1 = std::trunc(MedianOfThreeDoubles(ringOdd[0], ringOdd[1], ringOdd[2]));
        }
        if (r < m_rowsLevelled) continue;
        if (b0 < 200.0 || b1 < 200.0) shotStatus = 6, ok = false;
        std::uint16_t* row = rowAt(r);
        const std::int64_t black[2] = {static_cast<std::int64_t>(b0), static_cast<std::int64_t>(b1)};
        if (twoHalf && (shotFlags & 0x10000) != 0) {
            for (int c = 0; c < S; ++c) {
                const int half = c < S / 2 ? 0 : 1;
                const std::int64_t d = row[c] - black[half];
                if (lut != nullptr)
                    row[c] = ClampSample(static_cast<std::int64_t>(lut[half * 65536 + std::max<std::int64_t>(0, d)]) + pedestal);
                else
                    row[c] = d + pedestal < 1 ? 0 : ClampSample(d + pedestal);
            }
        } else if ((shotFlags & 0x8000) != 0) {
            if (lut == nullptr && black[0] >= 0 && black[1] >= 0 && black[0] <= 65535 && black[1] <= 65535) {
                // A saturating subtraction of the black of each column's parity.
                std::uint16_t* pattern = m_rowScratch.data();
                for (int c = 0; c + 1 < W; c += 2) {
                    pattern[c] = static_cast<std::uint16_t>(black[0]);
                    pattern[c + 1] = static_cast<std::uint16_t>(black[1]);
                }
                if (W % 2 != 0) pattern[W - 1] = static_cast<std::uint16_t>(black[0]);
                for (int c = 0; c < W; ++c) row[c] = row[c] > pattern[c] ? static_cast<std::uint16_t>(row[c] - pattern[c]) : 0;
            } else if (lut == nullptr) {
                SubtractParityLevels(row, W, black[0], black[1]);
            } else {
                for (int c = 0; c < W; ++c) {
                    const std::int64_t d = std::clamp<std::int64_t>(row[c] - black[c & 1], 0, 65535);
                    row[c] = lut[d];
                }
            }
        } else if (lut == nullptr) {
            // The black of each column's parity less the pedestal.
            SubtractParityLevels(row, W, black[0] - 2000, black[1] - 2000);
        } else {
            for (int c = 0; c < W; ++c) {
                // Looked up whatever its sign and chosen after, so that no branch follows the
                // sign of a sample at its black.
                const std::int64_t below = row[c] - black[c & 1];
                const std::int64_t looked = lut[std::clamp<std::int64_t>(below, 0, 65535)];
                const std::int64_t d = below >= 0 ? looked : below;
                const std::int64_t v = d + 2000;
                row[c] = v <= 0 ? 0 : ClampSample(v);
            }
        }
    }
    m_rowsLevelled = std::max(m_rowsLevelled, endRow);
}

void CCameraCalibration::DarkRowLevel(int firstRow, int endRow) {
    const int W = RowLength();
    const double pedestal = (shotFlags & 0x200) != 0 ? 2000.0 : 0.0;
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    int h = bottom, a = left, b = right;
    if ((sensorGeometry.areaFlags & 1u) != 0) {
        int rs = 0;
        GetSensorAreaRect(sensorGeometry, 0, &rs, &a, &h, &b, true);
    }
    double level = pedestal;
    if (h < endRow && h >= 4 && b - a > 2) {
        double sum = 0.0;
        for (int r = h - 4; r <= h - 3; ++r) {
            const std::uint16_t* row = workFrame + static_cast<std::size_t>(r) * W;
            for (int c = a + 1; c <= b - 2; ++c) sum += MedianOf3(row[c - 1], row[c], row[c + 1]);
        }
        level = (pedestal + sum) / (2.0 * (b - a - 2));
    }
    const bool full = (shotFlags & 0x2000) != 0;
    const int firstCorrected = std::max({firstRow, top, m_rowsDarkLevelled});
    const int endCorrected = std::min(endRow, bottom);
    if (firstCorrected >= endCorrected) return;
    if (full && (m_darkLevels.size() != 65536 || m_darkLevelsFor != std::make_pair(level, integrationTime))) {
        // trunc(level + (dark - 2048) x integration time / 12000) for every dark value; the
        // conversion to an integer truncates towards zero.
        m_darkLevels.resize(65536);
        const double perCount = integrationTime / 12000.0;
        for (int d = 0; d < 65536; ++d)
            m_darkLevels[static_cast<std::size_t>(d)] = static_cast<std::int32_t>(level + (d - 2048.0) * perCount);
        m_darkLevelsFor = {level, integrationTime};
    }
    const std::int32_t* darkLevel = m_darkLevels.data();
    const std::int32_t noDarkLevel = static_cast<std::int32_t>(std::trunc(level));
    const std::int16_t* steps = dynamicColumnSteps.get();
    m_rowScratch.resize(static_cast<std::size_t>(W));
    for (int r = firstCorrected; r < endCorrected; ++r) {
        std::uint16_t* row = workFrame + static_cast<std::size_t>(r) * W;
        const std::size_t base = static_cast<std::size_t>(r) * W;
        const std::uint16_t* dark = darkFrame != nullptr ? darkFrame + base : nullptr;
        const std::uint16_t* gain = gainFrame != nullptr ? gainFrame + base : nullptr;
        if (full) {
            if (steps == nullptr && dark != nullptr && gain != nullptr) {
                // The level grows with the dark value, so the row's smallest dark value gives
                // its smallest level; when that is not negative every difference fits 16 bits
                // and the gain step runs on 16-bit lanes.
                std::uint16_t darkMin = 0xFFFF;
                for (int c = left; c < right; ++c) darkMin = std::min(darkMin, dark[c]);
                if (darkLevel[darkMin] >= 0) {
                    std::uint16_t* diff = m_rowScratch.data();
                    for (int c = left; c < right; ++c) {
                        const std::int32_t v = static_cast<std::int32_t>(row[c]) - darkLevel[dark[c]];
                        diff[c] = static_cast<std::uint16_t>(v < 0 ? 0 : v);
                    }
                    for (int c = left; c < right; ++c) {
                        const std::uint32_t scaled = (static_cast<std::uint32_t>(diff[c]) * gain[c]) >> 15;
                        row[c] = static_cast<std::uint16_t>(scaled > 65535u ? 65535u : scaled);
                    }
                    continue;
                }
            }
            for (int c = left; c < right; ++c) {
                std::int32_t v = row[c];
                if (steps != nullptr && steps[c] > 0) v -= steps[c];
                v -= dark != nullptr ? darkLevel[dark[c]] : noDarkLevel;
                const std::int64_t scaled = v <= 0 ? 0 : (static_cast<std::int64_t>(v) * (gain != nullptr ? gain[c] : 32768)) >> 15;
                row[c] = static_cast<std::uint16_t>(std::min<std::int64_t>(scaled, 65535));
            }
        } else {
            for (int c = left; c < right; ++c) row[c] = ClampSample(row[c] - level);
        }
    }
    m_rowsDarkLevelled = std::max(m_rowsDarkLevelled, endCorrected);
}

void CCameraCalibration::ReplaceBadPixels(int firstRow, int endRow) {
    const int W = RowLength();
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int r0 = std::max(firstRow - 2, top + 2), r1 = std::min(endRow - 2, bottom - 2);
    const int c0 = left + 2, c1 = right - 2;
    for (int r = r0; r < r1; ++r) {
        const std::uint32_t* bits = badPixelMap.get() + static_cast<std::size_t>(r) * bitmapWords;
        std::uint16_t* row = workFrame + static_cast<std::size_t>(r) * W;
        for (int c = c0; c < c1; ++c) {
            if (bits[c / 32] == 0) {
                c |= 31;  // skip the empty word
                continue;
            }
            if (((bits[c / 32] >> (31 - c % 32)) & 1u) == 0) continue;
            std::uint32_t sum = row[c - 2 * W - 2] + row[c - 2 * W] + row[c - 2 * W + 2] + row[c - 2];
            int n = 4;
            auto add = [&](int dx, int dy) {
                if (!IsBadPixel(c + dx, r + dy)) sum += row[dy * W + c + dx], ++n;
            };
            add(2, 0);
            add(-2, 2);
            add(0, 2);
            add(2, 2);
            row[c] = static_cast<std::uint16_t>(sum / n);
        }
    }
}

void CCameraCalibration::CorrectSmearAndCrosstalk(std::int64_t count) {
    if (colourRecord == nullptr) return;
    const int W = RowLength();
    if ((shotFlags & 0x80) == 0) {
        shotFlags |= 0x80;
        processedRows = 0;
    }
    const float smear = colourRecord->smearPerRow;
    while (static_cast<std::int64_t>(processedRows + 2) * W < count) {
        const int y = processedRows;
        const double g = static_cast<double>(smear) * y;
        std::uint16_t* row = workFrame + static_cast<std::size_t>(y) * W;
        std::uint16_t* below = row + W;
        const std::uint16_t* dark = darkFrame != nullptr ? darkFrame + static_cast<std::size_t>(y) * W : nullptr;
        const std::uint16_t* gain = gainFrame != nullptr ? gainFrame + static_cast<std::size_t>(y) * W : nullptr;
        for (int c = 0; c < W; ++c) {
            std::int64_t d = static_cast<std::int64_t>(row[c]) - (dark != nullptr ? dark[c] : 0);
            if (g >= 1.0 / 65535.0) {
                const std::int64_t q = static_cast<std::int64_t>(std::trunc(g * static_cast<double>(d)));
                below[c] = below[c] < q ? 0 : static_cast<std::uint16_t>(below[c] - q);
                d += q;
            }
            if (d <= 0) {
                row[c] = 0;
            } else {
                const std::int64_t v = ((gain != nullptr ? gain[c] : 0x8000) * d) >> 15;
                row[c] = v >= 0x10000 ? 0xFFFF : static_cast<std::uint16_t>(v);
            }
        }
        ++processedRows;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    if (processedRows < bottom) return;
    // Bad pixels from their same-colour neighbours.
    for (int r = 2; r <= processedRows - 3; ++r) {
        std::uint16_t* row = workFrame + static_cast<std::size_t>(r) * W;
        const std::uint32_t* bits = badPixelMap.get() + static_cast<std::size_t>(r) * bitmapWords;
        for (int c = 2; c <= W - 3; ++c) {
            if (c % 32 == 0 && bits[c / 32] == 0) {
                c += 31;
                continue;
            }
            if (((bits[c / 32] >> (31 - c % 32)) & 1u) == 0) continue;
            std::uint32_t sum = 0;
            int n = 0;
            auto take = [&](int dx, int dy) {
                const int x = c + dx, yy = r + dy;
                if (x < 0 || x >= W || yy < 0 || yy >= processedRows || IsBadPixel(x, yy)) return;
                sum += workFrame[static_cast<std::size_t>(yy) * W + x];
                ++n;
            };
            take(-2, 0), take(2, 0), take(0, -2), take(0, 2);
            if (n < 2) take(-2, -2), take(2, -2), take(-2, 2), take(2, 2);
            if (n == 0)
                for (int dy = -6; dy <= 6; dy += 2)
                    for (int dx = -6; dx <= 6; dx += 2)
                        if (dx != 0 || dy != 0) take(dx, dy);
            if (n > 0) row[c] = static_cast<std::uint16_t>(sum / n);
        }
    }
    // Crosstalk: a five-point kernel by the parity of the row and column.
    const auto& k = colourRecord->crosstalk;
    struct Kernel {
        double vertical, left, right;
    };
    const Kernel kernels[4] = {{-k[5], -(k[2] - k[8]), -k[2]},
                               {-k[7], -(k[0] - k[8]), -k[0]},
                               {-k[1], -(k[6] - k[8]), -k[6]},
                               {-k[3], -(k[4] - k[8]), -k[4]}};
    const int r0 = top + 1, r1 = bottom - 2, c0 = left + 1, c1 = W - sensorGeometry.right - 2;
    if (r1 < r0 || c1 < c0) return;
    std::vector<std::uint16_t> scratch(static_cast<std::size_t>(W) * 2);
    for (int r = r0; r <= r1; ++r) {
        const std::uint16_t* row = workFrame + static_cast<std::size_t>(r) * W;
        std::uint16_t* out = scratch.data() + static_cast<std::size_t>(r & 1) * W;
        for (int c = c0; c <= c1; ++c) {
            const Kernel& kk = kernels[BayerChannelIndex(c, r)];
            const double centre = 1.0 - 2 * kk.vertical - kk.left - kk.right;
            const double v = centre * row[c] + kk.vertical * (row[c - W] + row[c + W]) + kk.left * row[c - 1] +
                             kk.right * row[c + 1];
            out[c] = ClampSample(std::trunc(v));
        }
        if (r > r0) {
            // The row above is final now that the row below it was filtered from unfiltered data.
            const int done = r - 1;
            if (done <= bottom - 3) {
                std::uint16_t* target = workFrame + static_cast<std::size_t>(done) * W;
                const std::uint16_t* src = scratch.data() + static_cast<std::size_t>(done & 1) * W;
                std::copy(src + c0, src + c1 + 1, target + c0);
            }
        }
    }
}

void CCameraCalibration::AccumulateShot(std::int64_t count) {
    const std::uint16_t* source = useLightRecords != 0 ? workFrame : darkFrame;
    if (source == nullptr) return;
    // The sums hold a full readout; the lowest and highest frames are two halves of the
    // current layout's size.
    const std::size_t capacity = std::max(m_readoutSamples, FrameSamples());
    if (!sumFrame || m_sumCapacity < capacity) {
        sumFrame.reset(new std::uint32_t[capacity]());
        m_sumCapacity = capacity;
    }
    const std::size_t half = FrameSamples();
    std::uint16_t* lowest = minMaxFrames ? minMaxFrames.get() : nullptr;
    std::uint16_t* highest = minMaxFrames ? minMaxFrames.get() + half : nullptr;
    const std::int64_t end = std::min<std::int64_t>(count, static_cast<std::int64_t>(m_sumCapacity));
    for (std::int64_t i = receivedSamples; i < end; ++i) {
        const std::uint16_t v = source[i];
        const bool inHalves = lowest != nullptr && static_cast<std::size_t>(i) < half;
        if (shotNumber == 0) {
            sumFrame[i] = v;
            if (inHalves) lowest[i] = highest[i] = v;
        } else {
            sumFrame[i] += v;
            if (inHalves) {
                lowest[i] = std::min(lowest[i], v);
                highest[i] = std::max(highest[i], v);
            }
        }
    }
}

void CCameraCalibration::ExtractTile(std::uint16_t* destination, const std::uint16_t* frame, int tileColumn,
                                     int tileRow) const {
    // The active end row of the geometry's margins, also when the alternate area is in use.
    const int bottom = RowCount() - sensorGeometry.bottom;
    const int W = RowLength();
    const int column = sensorGeometry.left + tileColumn * tileWidth;
    const int width = std::max(0, std::min(tileWidth, W - column));
    for (int y = 0; y < tileHeight; ++y) {
        const int r = sensorGeometry.top + tileRow * tileHeight + y;
        if (r >= bottom) break;
        std::copy_n(frame + static_cast<std::size_t>(r) * W + column, width,
                    destination + static_cast<std::size_t>(y) * tileWidth);
    }
}

void CCameraCalibration::InsertTile(std::uint16_t* frame, const std::uint16_t* source, int tileColumn,
                                    int tileRow) const {
    // The active end row of the geometry's margins, also when the alternate area is in use.
    const int bottom = RowCount() - sensorGeometry.bottom;
    const int W = RowLength();
    const int column = sensorGeometry.left + tileColumn * tileWidth;
    const int width = std::max(0, std::min(tileWidth, W - column));
    for (int y = 0; y < tileHeight; ++y) {
        const int r = sensorGeometry.top + tileRow * tileHeight + y;
        if (r >= bottom) break;
        std::copy_n(source + static_cast<std::size_t>(y) * tileWidth, width,
                    frame + static_cast<std::size_t>(r) * W + column);
    }
}

void CCameraCalibration::ScaleTiles(const double factors[4]) {
    if (!tileFrame) return;
    const std::size_t tileSamples = static_cast<std::size_t>(tileWidth) * tileHeight;
    const std::size_t tiles = static_cast<std::size_t>(tilesAcross) * tilesDown;
    for (std::size_t t = 0; t < tiles && static_cast<std::int64_t>(t) < keptTileCapacity; ++t) {
        std::uint16_t* tile = tileFrame.get() + t * tileSamples;
        for (int y = 0; y < tileHeight; ++y)
            for (int x = 0; x < tileWidth; ++x) {
                const double f = factors[(y & 1) * 2 + (x & 1)];
                std::uint16_t& v = tile[static_cast<std::size_t>(y) * tileWidth + x];
                const double scaled = std::round(v * f);
                v = scaled >= 65535.0 ? 65535 : scaled <= 0.0 ? 0 : static_cast<std::uint16_t>(scaled);
            }
    }
}
