// Model fits of the stitch detection, their scores on the image and the choice of kind.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kernels/GenImage.h"
#include "noise/PolynomialFit.h"
#include "raw/corrections/StitchAnalysis.h"
#include "raw/corrections/StitchMath.h"

namespace {

bool SameSignAll(const double* c) {
    return (c[0] > 0 && c[1] > 0 && c[2] > 0) || (c[0] < 0 && c[1] < 0 && c[2] < 0);
}

double MeanLeftLevel(const StitchClassStats& block) {
    return (block.meanLeft[0] + block.meanLeft[1] + block.meanLeft[2] + block.meanLeft[3]) / 4.0;
}

void KeepStitchPolynomial(StitchPolynomial& kept, double* coefficients, int degree, double error) {
    std::free(kept.coefficients);
    kept.coefficients = coefficients;
    kept.count = degree;
    kept.error = error;
}

// Both profile counts positive and both window differences within the step threshold.
bool GivesPoints(const StitchRowProfile& p, double S) {
    return p.count[0] > 0 && p.count[1] > 0 && std::fabs(p.windowLeft[0] - p.windowRight[0]) <= S &&
           std::fabs(p.windowLeft[1] - p.windowRight[1]) <= S;
}

std::uint16_t ScoreCorrectLeft(unsigned x, double a, int T) {
    return x >= unsigned(T) ? static_cast<std::uint16_t>(x) : StitchLeftResult(StitchFaded(x, a, T));
}

std::uint16_t ScoreCorrectRight(unsigned x, double a, int T) {
    return x >= unsigned(T) ? static_cast<std::uint16_t>(x) : StitchRightResult(StitchFaded(x, a, T));
}

struct StitchScoreCell {
    int used = 0;
    double raw = 0.0, corrected = 0.0, rawMagnitude = 0.0, correctedMagnitude = 0.0;
    int smaller = 0, equal = 0;
};

}  // namespace

int LevelAnchorCount(int count) {
    return count / 100;
}

bool IsOffsetStepPlausible(const CStitchAnalysis& a, const double s[4]) {
    const double h = s[0] + s[3], e = s[1] + s[2];
    const double r = std::fabs(h + e), t = std::fabs(h - e);
    const double u = t / (r / 2.0);
    int faults = 0;
    if (h * e >= 0 && std::fabs(h) < 2 && std::fabs(e) < 2)
        ++faults;
    if (s[0] * s[3] >= 0 && s[1] * s[2] >= 0 && h * e >= 0) {
        const double f = std::fabs(h) / std::fabs(s[0] - s[3]);
        const double c = std::fabs(e) / std::fabs(s[1] - s[2]);
        faults += (f < 3 && f + c < 10) + (c < 3 && f + c < 10) + (std::fabs(h) < 4 && std::fabs(e) < 4) +
                  (std::fabs(h) < 3 && r < 5) + (std::fabs(e) < 3 && r < 5) + (t < 1.3) + (u < 0.15);
    } else {
        const double b = *std::max_element(s, s + 4), g = *std::min_element(s, s + 4);
        faults += (std::fabs(g) < a.m_offsetLimitSmall && std::fabs(b) < a.m_offsetLimitSmall) +
                  (t < a.m_offsetStepLimit) + (u < 1.3) + (std::fabs(b - g) < a.m_offsetSpreadLimit);
    }
    return faults == 0;
}

bool FitStitchOffsets(CStitchAnalysis& a, const StitchClassStats& block) {
    const double* s = block.meanStep;
    const double S = a.m_stepThreshold;
    int faults = 0;
    double largest = 0.0;
    for (int k = 0; k < 4; ++k) {
        faults += std::fabs(s[k]) > S;
        largest = std::max(largest, std::fabs(s[k]));
    }
    faults += largest < a.m_offsetMinimum;
    faults += (*std::max_element(s, s + 4) - *std::min_element(s, s + 4)) > 10.0;
    faults += !IsOffsetStepPlausible(a, s);
    for (int k = 0; k < 4; ++k) {
        a.m_leftOffsets[k] = -s[k] / 2.0;
        a.m_rightOffsets[k] = s[k] / 2.0;
    }
    if (block.greenAgreement) {
        const double c = (s[1] + s[2]) / 4.0;
        a.m_leftOffsets[1] = a.m_leftOffsets[2] = -c;
        a.m_rightOffsets[1] = a.m_rightOffsets[2] = c;
    }
    return faults == 0;
}

bool AcceptRowPolynomial(CStitchAnalysis& a, double* c, int n, double E, double limit) {
    StitchPolynomial& kept = a.m_rowPolynomial;
    const double Ek = kept.coefficients != nullptr ? kept.error : 65535.0;
    const int h = a.m_view->m_Height;
    const double S = a.m_stepThreshold;
    const StitchClassStats& block = a.m_secondPass[3];
    int faults = 0;
    for (int i = 0; i < h && faults == 0; ++i)
        faults += std::fabs(StitchPolyAt(c, n, i)) > S;
    faults += E > Ek;
    const double p0 = StitchPolyAt(c, n, 0), pm = StitchPolyAt(c, n, h / 2), ph = StitchPolyAt(c, n, h);
    if (n > 0) {
        faults += std::fabs(p0) < 2 && std::fabs(pm) < 2 && std::fabs(ph) < 2;
        faults += n == 1 && std::fabs(p0 - ph) < 2;
        faults += std::fabs(p0 - ph) < 2 && std::fabs(p0 - pm) < 1 && std::fabs(pm - ph) < 1;
        if (kept.coefficients != nullptr)
            faults += Ek - E < 0.2 || (Ek - E) / E < 0.07;
    }
    faults += n == 0 && std::fabs(c[0]) < 2;
    faults += n == 1 && c[0] * c[1] >= 0;
    faults += E > limit;
    const double relative = std::fabs(E / MeanLeftLevel(block));
    faults += n == 0 ? (relative > 2 && block.significance < 0.09) : (relative > 0.3 && block.significance < 0.1);
    faults += n == 2 && SameSignAll(c);
    if (faults != 0)
        return false;
    KeepStitchPolynomial(kept, c, n, E);
    return true;
}

int ConstantStepVerdict(const StitchClassStats& block) {
    const double* s = block.meanStep;
    const double m = (s[0] + s[1] + s[2] + s[3]) / 4.0;
    double variance = 0.0;
    for (int k = 0; k < 4; ++k)
        variance += (s[k] - m) * (s[k] - m);
    const double d2 = variance / 4.0;
    int verdict = std::fabs(m) >= 2 ? 1 : 0;
    bool opposite = false;
    for (int k = 1; k < 4; ++k)
        opposite = opposite || s[k] * s[0] < 0;
    if (opposite) {
        --verdict;
        if (std::fabs(m) < 4 * d2 && std::fabs(*std::min_element(s, s + 4)) < 14)
            --verdict;
    }
    return verdict;
}

bool AcceptLevelPolynomial(CStitchAnalysis& a, double* c, int n, double E, double limit) {
    StitchPolynomial& kept = a.m_levelPolynomial;
    const double Ek = kept.coefficients != nullptr ? kept.error : 65535.0;
    const double S = a.m_stepThreshold;
    const StitchClassStats& block = a.m_secondPass[2];
    for (int v = 0; v <= 2048; ++v)
        if (std::fabs(StitchPolyAt(c, n, v)) > S)
            return false;
    if (E > Ek || std::fabs(StitchPolyAt(c, n, a.m_noiseFloor)) < 2)
        return false;
    if (n == 1 && c[0] * c[1] >= 0)
        return false;
    const double relative = std::fabs(E / MeanLeftLevel(block));
    if (n == 0 ? (relative > 2 && block.significance < 0.09) : (relative > 0.3 && block.significance < 0.2))
        return false;
    if (n > 0 && kept.coefficients != nullptr && (Ek - E < 1.0 || (Ek - E) / E < 0.1))
        return false;
    if (n == 2 && SameSignAll(c))
        return false;
    if (n == 0) {
        const int verdict = ConstantStepVerdict(block);
        if (verdict < 0 || (E > limit && verdict <= 0))
            return false;
    } else if (E > limit) {
        return false;
    }
    KeepStitchPolynomial(kept, c, n, E);
    return true;
}

bool FitRowPolynomial(CStitchAnalysis& a, const StitchRowProfile* profiles) {
    const int rows = a.m_rows;
    const double S = a.m_stepThreshold;
    const int q1 = static_cast<int>(0.25 * rows), q3a = static_cast<int>(0.375 * rows),
              q5 = static_cast<int>(0.625 * rows), q7 = static_cast<int>(0.75 * rows);
    std::vector<double> points;
    points.reserve(std::size_t(rows) * 4);
    int regions[3] = {0, 0, 0};
    for (int r = 0; r < rows; ++r) {
        const StitchRowProfile& p = profiles[r];
        if (!GivesPoints(p, S))
            continue;
        for (int j = 0; j < 2; ++j) {
            points.push_back(double(a.m_rowOffset + r));
            points.push_back(p.smoothedStep[j]);
        }
        regions[0] += r < q1;
        regions[1] += r > q3a && r < q5;
        regions[2] += r > q7;
    }
    const int count = static_cast<int>(points.size() / 2);
    if (count <= 15 || regions[0] <= 15 || regions[1] <= 15 || regions[2] <= 15)
        return false;
    StitchPolynomial& kept = a.m_rowPolynomial;
    std::free(kept.coefficients);
    kept = StitchPolynomial();
    kept.points = count;
    const double K = a.m_noiseK;
    const double limits[3] = {1.2 * K, K, 1.4 * K};
    for (int degree = 0; degree <= 2; ++degree) {
        double error = 0.0;
        double* c = FitPolynomial(degree, points.data(), count, &error);
        if (c != nullptr && !AcceptRowPolynomial(a, c, degree, error, limits[degree]))
            std::free(c);
    }
    if (kept.count >= 1)
        return true;
    std::free(kept.coefficients);
    kept.coefficients = nullptr;
    kept.count = -1;
    kept.error = 65535.0;
    return false;
}

bool FitLevelPolynomial(CStitchAnalysis& a, const StitchRowProfile* profiles) {
    const double S = a.m_stepThreshold;
    std::vector<double> points;
    points.reserve(std::size_t(a.m_rows) * 4 + 64);
    for (int r = 0; r < a.m_rows; ++r) {
        const StitchRowProfile& p = profiles[r];
        if (!GivesPoints(p, S))
            continue;
        for (int j = 0; j < 2; ++j) {
            points.push_back(p.windowLeft[j]);
            points.push_back(p.smoothedStep[j]);
        }
    }
    int count = static_cast<int>(points.size() / 2);
    if (count <= 15)
        return false;
    const int anchors = LevelAnchorCount(count);
    for (int l = 0; l < anchors && 1024 + 10 * l < a.m_levelLimits[2]; ++l) {
        points.push_back(1024.0 + 10.0 * l);
        points.push_back(0.0);
        ++count;
    }
    StitchPolynomial& kept = a.m_levelPolynomial;
    std::free(kept.coefficients);
    kept = StitchPolynomial();
    kept.points = count;
    const double limit = 4.3 * a.m_noiseK;
    for (int degree = 0; degree <= 2; ++degree) {
        double error = 0.0;
        double* c = FitPolynomial(degree, points.data(), count, &error);
        if (c != nullptr && !AcceptLevelPolynomial(a, c, degree, error, limit))
            std::free(c);
    }
    return kept.coefficients != nullptr;
}

bool ScoreStitchModel(const CStitchAnalysis& a, int kind, const double* c, int degree, double* score,
                      double* secondScore, double residuals[3]) {
    const int rows = a.m_rows;
    const int bounds[4] = {0, static_cast<int>(0.33 * rows) & ~1, static_cast<int>(0.66 * rows) & ~1, rows & ~1};
    const StitchRowStats* stats = a.m_rowStats[kind];
    const int T = a.m_levelLimits[kind];
    const double S = a.m_stepThreshold;
    const int seam = a.m_viewSeam;
    const int stride = a.m_view->m_RowBytes / 2;
    const std::uint16_t* base = a.m_view->Samples();
    StitchScoreCell cells[3][4];
    int skipped[3][2] = {};
    int pairsInPart[3] = {};
    for (int part = 0; part < 3; ++part) {
        for (int r = bounds[part]; r < bounds[part + 1]; r += 2) {
            ++pairsInPart[part];
            for (int half = 0; half < 2; ++half) {
                const int row = r + half;
                if (!(stats[row].valid[0] && stats[row].valid[1])) {
                    ++skipped[part][half];
                    continue;
                }
                const std::uint16_t* p = base + std::size_t(row) * stride;
                for (int pair = 0; pair < 2; ++pair) {
                    const int lc = seam - 2 + pair, rc = seam + pair;
                    const unsigned l = p[lc], rr = p[rc];
                    const double rawDiff = double(l) - double(rr);
                    if (l >= unsigned(T) || rr >= unsigned(T) || std::fabs(rawDiff) >= 2 * S)
                        continue;
                    double aLeft = 0.0, aRight = 0.0;
                    if (kind == 1) {
                        const int k = (pair == 0 ? 1 : 0) + 2 * half;
                        aLeft = a.m_leftOffsets[k];
                        aRight = a.m_rightOffsets[k];
                    }
                    std::uint16_t cl, cr;
                    if (kind == 1) {
                        cl = ScoreCorrectLeft(l, aLeft, T);
                        cr = ScoreCorrectRight(rr, aRight, T);
                    } else if (kind == 2) {
                        cl = ScoreCorrectLeft(l, -StitchPolyAt(c, degree, l) / 2.0, T);
                        cr = ScoreCorrectRight(rr, StitchPolyAt(c, degree, rr) / 2.0, T);
                    } else {
                        const double y = StitchPolyAt(c, degree, double(a.m_rowOffset + row)) / 2.0;
                        cl = ScoreCorrectLeft(l, -y, T);
                        cr = ScoreCorrectRight(rr, y, T);
                    }
                    const double corrDiff = double(cl) - double(cr);
                    StitchScoreCell& cell = cells[part][a.m_view->SiteClass(row, lc)];
                    ++cell.used;
                    cell.raw += rawDiff;
                    cell.corrected += corrDiff;
                    cell.rawMagnitude += std::fabs(rawDiff);
                    cell.correctedMagnitude += std::fabs(corrDiff);
                    cell.smaller += std::fabs(corrDiff) < std::fabs(rawDiff);
                    cell.equal += std::fabs(corrDiff) == std::fabs(rawDiff);
                }
            }
        }
    }

    int faults = 0;
    // Majority of improved pairs in each half (row parity) of each part.
    int counting = 0, points = 0;
    for (int part = 0; part < 3; ++part) {
        for (int half = 0; half < 2; ++half) {
            const double u = (pairsInPart[part] - skipped[part][half]) / 2.0;
            if (u < 65)
                continue;
            ++counting;
            for (int k = 2 * half; k < 2 * half + 2; ++k)
                points += (cells[part][k].smaller + cells[part][k].equal) > u;
        }
    }
    if (counting > 4 && points < counting)
        ++faults;
    double A[3] = {}, Rp[3] = {};
    int partUsed[3] = {};
    for (int part = 0; part < 3; ++part) {
        int worse = 0;
        for (int k = 0; k < 4; ++k) {
            const StitchScoreCell& cell = cells[part][k];
            worse += std::fabs(cell.corrected) - std::fabs(cell.raw) > a.m_scoreDifference;
            A[part] += cell.raw;
            Rp[part] += cell.corrected;
            partUsed[part] += cell.used;
        }
        faults += worse == 4;
    }
    int improved = 0, required = a.m_scoreParts;
    double D = 0.0;
    for (int part = 0; part < 3; ++part) {
        improved += std::fabs(A[part]) >= std::fabs(Rp[part]);
        if (partUsed[part] < 11 || (A[part] == 0 && Rp[part] == 0))
            --required;
        D += std::fabs(A[part]) - std::fabs(Rp[part]);
        residuals[part] = Rp[part];
    }
    faults += D < a.m_scoreDifference;
    faults += improved < required && D < a.m_scoreLarge;

    double first[4] = {}, second[4] = {};
    int cellsWithPairs = 0, used = 0, better = 0;
    for (int part = 0; part < 3; ++part) {
        for (int k = 0; k < 4; ++k) {
            const StitchScoreCell& cell = cells[part][k];
            if (cell.used == 0)
                continue;
            ++cellsWithPairs;
            used += cell.used;
            better += cell.smaller + cell.equal;
            first[k] += (std::fabs(cell.raw) - std::fabs(cell.corrected)) / cell.used;
            second[k] += (cell.rawMagnitude - cell.correctedMagnitude) / cell.used;
        }
    }
    *score = 0.0;
    *secondScore = 0.0;
    if (cellsWithPairs < 6 || used == 0)
        return false;
    int negative = 0;
    for (int k = 0; k < 4; ++k) {
        *score += first[k];
        *secondScore += second[k];
        negative += first[k] < 0;
    }
    *score /= cellsWithPairs / 3.0;
    *secondScore /= cellsWithPairs / 3.0;
    const double G = double(better) / used;
    faults += *score <= 0;
    faults += *score * G <= 0;
    faults += *score <= 0.2 && negative > 2 && G < 0.4 && *score * G < 0.1;
    return faults == 0;
}

int ChooseStitchKind(const bool modeOk[4], CStitchAnalysis& a) {
    bool pass3 = false, pass2 = false, pass1 = false;
    double score3 = 0, score2 = 0, score1 = 0, second = 0;
    double R1[3] = {}, R2[3] = {}, R3[3] = {};
    if (modeOk[3] && FitRowPolynomial(a, a.m_profiles[3]))
        pass3 = ScoreStitchModel(a, 3, a.m_rowPolynomial.coefficients, a.m_rowPolynomial.count, &score3, &second, R3);
    if (modeOk[2] && FitLevelPolynomial(a, a.m_profiles[2]))
        pass2 = ScoreStitchModel(a, 2, a.m_levelPolynomial.coefficients, a.m_levelPolynomial.count, &score2, &second, R2);
    if (modeOk[1] && FitStitchOffsets(a, a.m_secondPass[1]))
        pass1 = ScoreStitchModel(a, 1, nullptr, 0, &score1, &second, R1);
    if (pass3 && pass2) {
        if (score2 < score3)
            pass2 = false;
        else
            pass3 = false;
    }
    if (pass1 && pass2) {
        const int degree = a.m_levelPolynomial.count;
        const double f = degree == 0 ? 1.25 : degree == 2 ? 2.2 : 1.0;
        if (score2 / score1 < f) {
            pass2 = false;
        } else {
            for (int part = 0; part < 3; ++part)
                if (std::fabs(R1[part]) > std::fabs(R2[part]))
                    pass1 = false;
            if (pass1)
                pass2 = false;
        }
    }
    if (pass3 && (!pass1 || score3 > score1))
        return 3;
    if (pass1)
        return 1;
    if (pass2)
        return 2;
    return 0;
}
