// CStitchAnalysis: measures the difference between the two read-out halves of a sensor in a
// band of 32 columns around the seam, reduces it to one correction kind (four dark offsets,
// a polynomial of the sample level or a polynomial of the sensor row) and corrects the
// samples of both halves towards each other.
#pragma once

#include <cstdint>

class CMosaicImage;
class CRawImageFile;
struct CRawDevelopRecord;
struct StitchParams;

// A fitted polynomial: count + 1 coefficients (lowest power first, C allocator), the degree
// (-1 for none), the fit's mean squared residual and the number of points it used.
struct StitchPolynomial {
    double* coefficients = nullptr;
    std::int32_t count = -1;
    double error = 65535.0;
    std::int32_t points = 0;
};

// Trimmed statistics of one row on both sides of the seam, per column slot.
struct StitchRowStats {
    double leftMean[2];
    double middleMean[2];
    double step[2]; // left mean minus right mean
    double leftDeviation[2];
    double middleDeviation[2];
    double rightDeviation[2];
    std::uint8_t valid[2];
};

// The sliding-window profile of one row, per column slot.
struct StitchRowProfile {
    double windowLevel[2];
    double windowLeft[2];
    double windowRight[2];
    double medianLevel[2];
    double medianLeft[2];
    double medianRight[2];
    double smoothedStep[2];
    // Valid rows of the window; negative for an inconsistent window, 0 once rejected.
    std::int32_t count[2];
};

// Per colour class (0 red, 1 green 1, 2 green 2, 3 blue) summaries of one mode.
struct StitchClassStats {
    double meanLeft[4];
    double meanLevel[4];
    double levelDeviation[4];
    double meanStep[4];
    double stepDeviation[4];
    double significance;
    bool greenAgreement;
};

class CStitchAnalysis {
public:
    CStitchAnalysis() = default;
    ~CStitchAnalysis() { Release(); }
    CStitchAnalysis(const CStitchAnalysis&) = delete;
    CStitchAnalysis& operator=(const CStitchAnalysis&) = delete;

    void InitForBuffer(int noiseLevel, std::uint16_t* samples, int width, int height, int seamColumn, double gain,
                       bool mark);
    void InitForRawImage(int noiseLevel, CRawDevelopRecord& record, int seamColumn, CRawImageFile* file, bool mark);
    void Reset();
    bool Detect();
    // Mark mode: a dotted line of 65535 right of the seam, false. Otherwise corrects by the
    // kind; false for a kind other than 1, 2 or 3.
    bool Correct();
    // Takes a stored record (kinds 1 to 3) as the analysis' result.
    void ImportParams(const StitchParams& record);
    bool ExportParams(StitchParams& record) const;
    void Release();

    // Row statistics of mode 1 (level 256), 2 (2048) or 3 (512); true when more than 16
    // (row, slot) entries stayed valid.
    bool CollectRowStatistics(int mode);
    // Class 0 to 3 of column slot `slot` in view row `row`.
    int ClassOf(int row, int slot) const;

    CMosaicImage* m_view = nullptr;
    double m_gain = 1.0;
    double m_offsetLimitSmall = 1.1;
    double m_offsetSpreadLimit = 2.1;
    double m_offsetStepLimit = 3.7;
    double m_offsetMinimum = 1.4;
    double m_deviationFloor = 100.0;
    double m_ratioHigh = 1.5;
    double m_ratioLow = 2.0 / 3.0;
    std::int32_t m_seamColumn = 0;
    std::int32_t m_noiseLevel = 0;
    std::int32_t m_rowOffset = 0;
    std::int32_t m_scoreDifference = 16;
    std::int32_t m_scoreParts = 2;
    std::int32_t m_scoreLarge = 128;
    std::int32_t m_scoreClassLimit = -16;
    bool m_mark = false;
    std::int32_t m_noiseK = 20;
    std::int32_t m_noiseFloor = 32;
    double m_deviationLimit = 60.0;
    std::int32_t m_rows = 0;
    std::int32_t m_bandStart = 0;
    std::int32_t m_leftEnd = 0;
    std::int32_t m_halfBand = 8;
    std::int32_t m_viewSeam = 0;
    std::int32_t m_bandEnd = 0;
    std::int32_t m_leftLimit = 0;
    std::int32_t m_rightStart = 0;
    std::int32_t m_slotEven = 0; // slot of planes 0 and 2
    std::int32_t m_slotOdd = 1;  // slot of planes 1 and 3
    std::int32_t m_profileWindow = 0;
    std::int32_t m_halfWindow = 0;
    StitchRowStats* m_rowStats[4] = {};
    StitchRowProfile* m_profiles[4] = {};
    std::int32_t m_kind = 0;
    double m_leftOffsets[4] = {};
    double m_rightOffsets[4] = {};
    std::int32_t m_stepThreshold = 64;
    std::int32_t m_levelLimits[4] = {0, 256, 2048, 512};
    StitchClassStats m_firstPass[4] = {};
    StitchClassStats m_secondPass[4] = {};
    StitchPolynomial m_rowPolynomial;
    StitchPolynomial m_levelPolynomial;

private:
    void SetView(std::uint16_t* samples, int width, int height, int rowStride, int phase);
    void MarkSeam();
};

// Profiles and class summaries (row profiles and class statistics of each mode).
void ResetClassStats(StitchClassStats& block);
bool FitStitchModes(CStitchAnalysis& analysis, bool modeOk[4]);
bool SummariseClassStats(const StitchRowStats* rows, const StitchRowProfile* profiles, const CStitchAnalysis& analysis,
                         StitchClassStats& block);
bool BuildRowProfiles(int mode, CStitchAnalysis& analysis, const StitchRowStats* rows, StitchRowProfile* profiles);
void RejectInconsistentProfiles(const StitchRowStats* rows, StitchRowProfile* profiles, const CStitchAnalysis& analysis,
                                int rowCount);
void TrimUnsteadyRuns(StitchRowProfile* profiles, int rowCount);
void DropShortRuns(StitchRowProfile* profiles, const CStitchAnalysis& analysis, int rowCount);

// Model fits and the choice of kind.
int ChooseStitchKind(const bool modeOk[4], CStitchAnalysis& analysis);
bool FitStitchOffsets(CStitchAnalysis& analysis, const StitchClassStats& block);
bool IsOffsetStepPlausible(const CStitchAnalysis& analysis, const double steps[4]);
bool FitRowPolynomial(CStitchAnalysis& analysis, const StitchRowProfile* profiles);
bool FitLevelPolynomial(CStitchAnalysis& analysis, const StitchRowProfile* profiles);
bool AcceptRowPolynomial(CStitchAnalysis& analysis, double* coefficients, int degree, double error, double limit);
bool AcceptLevelPolynomial(CStitchAnalysis& analysis, double* coefficients, int degree, double error, double limit);
// -1, 0 or +1: whether the mean steps of a block look like one constant step.
int ConstantStepVerdict(const StitchClassStats& block);
bool ScoreStitchModel(const CStitchAnalysis& analysis, int kind, const double* coefficients, int degree, double* score,
                      double* secondScore, double residuals[3]);
// Number of anchor points added to `count` level points.
int LevelAnchorCount(int count);
