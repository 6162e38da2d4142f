// CFilmDetector: analyses the lines of a film scan as they arrive (16-bit RGB, three
// samples per pixel) and answers where the film's side edges lie, which line carries the
// most detail for focusing, where the gaps between pictures lie, the black and white
// points of each channel and whether the film looks like a colour negative.
//
// Positions along the film are line numbers counted since the last Setup (the first added
// line is line 1).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CStatHistogram;
class CStatVariance;
class CStatYCCVariance;
class CStatYccHistogram;

class CFilmDetector {
public:
    enum Option : std::uint32_t {
        eEdgeSamples = 1,
        eLineVariance = 2,
        eYccStatistics = 4,
        eDivisionTracking = 8,
        eLineInformation = 16,
    };

    struct SLineInfo {
        std::int32_t line = 0;
        std::array<std::uint16_t, 3> mean{};
        std::array<double, 3> deviation{};
    };

    // A gap between two pictures.
    struct SDivision {
        std::int32_t top = 0;
        std::int32_t bottom = 0;
        double Du = 0.0; // mean summed deviation over the gap
        double Be = 0.0; // summed deviation just before the gap
        double Af = 0.0; // summed deviation just after it
        SLineInfo quietest;
    };

    CFilmDetector(std::uint32_t options, std::uint32_t lineWidth, std::uint32_t start, std::uint32_t count,
                  float horizontalDpi, float verticalDpi, bool wideRange);
    CFilmDetector(const CFilmDetector&) = delete;
    CFilmDetector& operator=(const CFilmDetector&) = delete;
    virtual ~CFilmDetector();

    // A vertical resolution of 0 stands for the horizontal one. Stops collecting.
    void Setup(std::uint32_t lineWidth, std::uint32_t options, std::uint32_t start, std::uint32_t count,
               float horizontalDpi, float verticalDpi, bool wideRange);
    void Reset();
    // Per-sample normalisation with the caller's arrays (kept by the caller); null gains
    // turn it off.
    void SetDarkGainNormalization(const float* gains, const std::int32_t* darks, float factor);
    // Per-channel normalisation; null gains turn it off. A negative offset counts as 0.
    void SetOffsetGainNormalization(const float* channelGains, std::int32_t offset, float factor);

    // Lines arriving while not collecting are ignored. `samples` holds line width x 3 values.
    void AddLine(const std::uint16_t* samples);
    void AnalyzeLine();
    void AddAndAnalyzeLine(const std::uint16_t* samples) {
        AddLine(samples);
        AnalyzeLine();
    }
    void Evaluate();

    // Gap (true) or picture (false) for the current line; colourMeans gets the channel means
    // of its measured stretch.
    bool IsEdgeLine(std::array<std::int32_t, 3>& colourMeans, bool checkBright);
    // Each channel's value at `permille` of its histogram; out is left alone unless the
    // colour statistics are valid.
    void GetPercentiles(std::int32_t out[3], std::int32_t permille) const;
    std::int32_t FindFocusLine() const;
    // The gaps found in the collected line records; filmStart and filmEnd are -1 when not
    // found. `referenceColour` is used when all three values are not 0.
    int FindPictureDivisions(std::int32_t& filmStart, std::int32_t& filmEnd, std::vector<SDivision>& divisions,
                             const std::array<std::int32_t, 3>& referenceColour) const;

    // Picks the division, or the pair of divisions a picture pitch apart, that a frame
    // search starts from; true when a pair was chosen.
    bool ChooseDivision(SDivision& first, const std::vector<SDivision>& divisions, SDivision& second) const;
    // Where the first picture starts (cm) in the collected line records; updates the film
    // end flags and, with a chosen pair, the reference colour.
    float GetFirstFrameStart(std::array<std::int32_t, 3>& referenceColour);
    // The same from the divisions tracked line by line (cm).
    float GetFrameStartFromDivisions() const;

    // Folder of the debug files ("OnEdge", "snp", "LineInfo", "PictDiv") written when debug
    // value 40 asks for them; empty writes none.
    void SetDebugFolder(const std::string& folder) { fDebugFolder = folder; }

    static int ColourAngle(const std::array<double, 3>& colour, const std::array<double, 3>& reference);

    // Results.
    bool fColourValid = false;
    bool fNegative = false;
    bool fNeutral = false;
    bool fMoreFilm = false;
    bool fFilmEnd = false;
    std::uint16_t fLeftEdge = 0;
    std::uint16_t fRightEdge = 0;
    std::int32_t fFocusLine = -1;
    std::vector<SLineInfo> fLineInfos;
    std::vector<SDivision> fDivisions;
    // Nominal gap between two pictures and nominal picture length (cm), set before a search.
    float fGapLength = 0.0f;
    float fFrameLength = 0.0f;

private:
    // The film's left edge, and the pixel after its right edge: each walks out from the
    // middle of the stretch over clear samples, then back over image samples.
    std::uint32_t FindLeftEdge() const { return WalkToEdge(false); }
    std::uint32_t FindRightEdge() const { return WalkToEdge(true); }
    std::uint32_t WalkToEdge(bool right) const;
    void CollectLineInfo();
    void TrackDivisions();
    void AnalyzeColour();
    // Mean and standard deviation of each channel over `pixels` pixels from `first`.
    void MeasureChannels(std::uint32_t first, std::uint32_t pixels, std::array<double, 3>& mean,
                         std::array<double, 3>& deviation) const;
    std::int32_t DarkLimit() const { return fNormalize ? 70 : 120; }
    std::uint32_t SampleLimit() const;
    float LinesToCm(double lines) const {
        return fVerticalDpi > 0.0f ? static_cast<float>(lines * 2.54 / fVerticalDpi) : 0.0f;
    }

    // Appends printf-style text to the named debug file; skipped when it cannot be opened.
    void AppendDebug(const char* name, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    std::string fDebugFolder;
    bool fCollecting = false;
    bool fEdgeSamples = false;
    bool fLineVariance = false;
    bool fYccStatistics = false;
    bool fDivisionTracking = false;
    bool fLineInformation = false;

    std::unique_ptr<CStatYCCVariance> fYccVariance;
    std::unique_ptr<CStatYccHistogram> fYccHistogram;
    std::unique_ptr<CStatVariance> fChannelVariance;

    std::int32_t fLine = 0;
    std::int32_t fResetLine = 0;
    std::int32_t fLastGapLine = 0;
    std::array<std::int16_t, 6> fYccPercentiles{}; // two chroma rows: 95th, 50th, 5th
    std::array<std::unique_ptr<CStatHistogram>, 3> fChannelHistograms;
    std::array<std::int32_t, 3> fHigh{};
    std::array<std::int32_t, 3> fLow{};
    std::int16_t fHighAngle = 90;
    std::int16_t fLowAngle = 90;
    std::uint16_t fBinWidth = 2;
    std::uint16_t fLeftCount = 0;
    std::uint16_t fRightCount = 0;
    std::vector<std::uint16_t> fLeftSamples;
    std::vector<std::uint16_t> fRightSamples;
    std::vector<double> fLineVariances;
    std::int32_t fState = 0;
    std::int32_t fStateCount = 0;
    std::int32_t fStateLine = 0;
    std::vector<std::uint16_t> fLineBuffer;
    std::uint32_t fLineWidth = 0;
    std::uint32_t fCount = 0;
    std::uint32_t fStart = 0;
    float fHorizontalDpi = 0.0f;
    float fVerticalDpi = 0.0f;
    float fFactor = 1.0f;
    const float* fSampleGains = nullptr;
    const std::int32_t* fSampleDarks = nullptr;
    std::array<float, 3> fChannelGains{1.0f, 1.0f, 1.0f};
    std::int32_t fOffset = 0;
    bool fOffsetMode = false;
    bool fNormalize = false;
    bool fWideRange = false;
    bool fMedian = true;
};
