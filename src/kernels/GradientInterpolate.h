// CGradientInterpolate: turns one tile of a 16-bit Bayer mosaic (at most 512 x 512
// samples; red at even row and column, blue at odd row and column) into a luminance plane
// and two chroma planes. At every site it measures eight directional gradients on a
// band-pass detail image and on the mosaic, keeps the smooth directions under two adaptive
// thresholds and predicts the missing colours along them through local colour ratios.
// The colour stage then maps RGB to luminance/chroma, removes luminance spikes, pulls the
// chroma towards its neighbours across edges and filters colour noise.
//
// Integer arithmetic throughout; this class is the reference for the vector variants.
// One object serves a whole development run, tile after tile, on one thread.
#pragma once

#include <cstdint>

// Direction bits of a direction word: N E S W NE SE SW NW; bits 8..11 hold the count.
inline constexpr std::uint16_t kAllDirections = 0x8FF;

class CGradientInterpolate {
public:
    enum EStage { kStagePrep = 0, kStagePass1 = 1, kStagePass2 = 3, kStagePass3 = 4, kStageYccMap = 5,
                  kStageChroma = 6 };
    enum ETimer { kTimeTotal, kTimePrep, kTimePass1, kTimeMaxMin, kTimePass2, kTimePass3, kTimeYccMap,
                  kTimeDirColor, kTimeLowGreen, kTimeColorBlurPrep, kTimeColorBlur, kTimerCount };

    CGradientInterpolate();
    CGradientInterpolate(const CGradientInterpolate&) = delete;
    CGradientInterpolate& operator=(const CGradientInterpolate&) = delete;

    // The virtual operations in slot order: the first pass, the second pass, the destructor.
    // Stages 0..3 (preparation, the three passes) over the tile.
    virtual void InterpolateBlock(const std::uint16_t* tile, int width, int height, int x, int y);
    // The colour stage: luminance/chroma map and chroma cleaning.
    virtual void FilterColor(int width, int height, int x, int y);
    virtual ~CGradientInterpolate();

    // `tile` is a plane of Stride() x Rows() words (row pitch Stride()) holding `height`
    // rows of `width` samples in 1..65535. Width and height are rounded up to multiples of 8.
    void ProcessTile(const std::uint16_t* tile, int width, int height, int x, int y);

    // The development's colour-noise setting; values below 2 leave the filters as they are.
    void SetColourFilter(int strength);
    void SetRawYccOutput(bool raw) { m_rawYccOutput = raw; }
    // Samples discarded on each side of a tile for a colour-noise strength.
    static int TileMargin(int strength);
    // Table entries of the colour-noise filter for a strength: the fourth-order first pass
    // s1 and the second pass s2 (0: none).
    static void ColourNoiseEntries(int strength, int& s1, int& s2);

    // Output planes, Stride() words per row.
    const std::uint16_t* GetLumaPlane() const { return m_rawYccOutput ? m_lumaPlane : m_lumaOut; }
    const std::int16_t* GetChromaPlane1() const { return m_rawYccOutput ? m_chroma1Plane : m_chroma1Out; }
    const std::int16_t* GetChromaPlane2() const { return m_rawYccOutput ? m_chroma2Plane : m_chroma2Out; }

    int Stride() const { return m_stride; }
    int Rows() const { return m_rows; }
    int YccFilterStrength() const { return m_yccFilterStrength; }
    int ColourNoiseEnabled() const { return m_colourNoiseEnabled; }
    int ColourNoiseStrength() const { return m_colourNoiseStrength; }
    double StageTime(int timer) const { return m_stageTime[timer]; }
    int TimedTiles() const { return m_timedTiles; }

    // Read access for tests and callers that inspect the passes.
    const std::uint16_t* RedPlane() const { return m_redPlane; }
    const std::uint16_t* GreenPlane() const { return m_greenPlane; }
    const std::uint16_t* BluePlane() const { return m_bluePlane; }
    const std::uint16_t* DirectionPlane() const { return m_directionPlane; }

    // Selects the smooth directions of detail gradients d and mosaic gradients s.
    std::uint16_t ChooseDirections(const std::int16_t* d, const std::int16_t* s) const;

    // Kernels. Pointers address the site; `stride` is the plane pitch in samples.
    // Green at a colour site and its direction word (no fallback to the detail gradients).
    // `largestGradient` receives the largest of all sixteen gradients.
    void InterpolateGreenAt(const std::int16_t* mosaicGradients, const std::uint16_t* tile, const float* ratioH,
                            const float* ratioV, const float* ratioCentre, int stride, int& green, int& word,
                            const std::int16_t* detailGradients, std::int16_t& largestGradient) const;
    // Colour ratio green / neighbour colour at a green site along one line (step 1 for the
    // row, the stride for the column), and the sum of the three normalised gradients.
    static void EstimateLineRatio(int step, const std::uint16_t* centre, float& ratio, float& gradientSum);
    // Mean of the two middle values of four.
    static float MiddleMean4(float a, float b, float c, float d);
    // The centre limited to the range of its eight neighbours.
    static std::uint16_t ClampToNeighbours(const std::uint16_t* centre, int stride);
    // Unnormalised Gaussian of size x size entries exp(-(r / sigma)^2); false (nothing
    // written) unless size is odd and sigma positive.
    static bool BuildGaussianKernel(double* kernel, int size, double& sum, double sigma);
    // Weighted sum of the size x size window around `centre`, divided by `divisor`.
    static double ConvolveAt(int size, int stride, const float* centre, const double* kernel, double divisor);
    // The colour of the other kind at a colour site, from the four diagonals.
    static int InterpolateDiagonalColor(int stride, const std::uint16_t* green, const std::uint16_t* colour,
                                        std::uint16_t word);
    // Red and blue at a green site, from the four axis neighbours.
    static void InterpolateColorsAtGreen(const std::uint16_t* green, std::uint16_t* first, std::uint16_t* second,
                                         std::uint16_t word, int stride);
    // Directional chroma pull of one site; `luma` is its output luminance.
    static void SmoothChromaAt(int stride, std::uint16_t word, const std::uint16_t* lumaSmooth,
                               const std::int16_t* median1, const std::int16_t* median2, int luma,
                               std::int16_t& c1, std::int16_t& c2, std::int16_t& edgeWeight);
    // Windowed chroma noise filter; rows and columns 8 .. size - 9 are written.
    static void FilterChromaWindow(int strength, const std::uint16_t* luma, const std::int16_t* chroma1,
                                   const std::int16_t* chroma2, std::int16_t* out1, std::int16_t* out2, int stride,
                                   int width, int height);
    static void DirectionalMedian3(const std::uint16_t* source, std::uint16_t* destination, std::uint16_t word,
                                   int stride, int a, int b);
    static void DirectionalMedian4(std::uint16_t* destination, const std::uint16_t* source, std::uint16_t word,
                                   int stride);

    // 16-byte aligned planes, size rounded up to 16 bytes with the rounding zeroed; null for 0.
    static std::uint16_t* AllocateShortPlane(int alignment, int count);
    static float* AllocateFloatPlane(int count);
    static void FreePlane(void* plane);

protected:
    void Prepare(const std::uint16_t* tile, int width, int height);
    void DetailGradients(const std::int16_t* f, std::int16_t* d) const;
    void MosaicGradients(const std::uint16_t* t, bool greenSite, std::int16_t* s) const;
    void ColourNoiseMask(int width, int height, int margin);
    void ColourNoiseFilter(int width, int height, int margin);
    void LumaPush(int width, int height, int margin, double level);
    void AddTime(int timer, double milliseconds, int width, int height);
    bool Enabled(int stage) const { return (m_passMask >> stage) & 1; }

    std::int16_t* m_halfLumaSmooth;
    std::uint16_t* m_lumaOut;
    std::uint16_t* m_lumaSmooth;
    std::int16_t* m_chroma1Out;
    std::int16_t* m_chroma2Out;
    std::int16_t* m_chroma1Work;
    std::int16_t* m_chroma2Work;
    std::int16_t* m_edgeWeight;
    int m_yccFilterStrength = 0;
    int m_colourNoiseEnabled = 0;
    int m_colourNoiseStrength = 0;
    bool m_rawYccOutput = false;
    std::uint8_t m_passMask = 0xFF;
    int m_stride = 512;
    int m_rows = 512;
    float* m_ratioH;
    float* m_ratioV;
    float* m_ratioCentre;
    std::uint16_t* m_lowPass;
    std::int16_t* m_detail;
    std::int16_t* m_chroma1Median;
    std::int16_t* m_chroma2Median;
    std::uint16_t* m_redPlane;
    std::uint16_t* m_greenPlane;
    std::uint16_t* m_bluePlane;
    std::uint16_t* m_directionPlane;
    std::uint16_t* m_lumaPlane;
    std::int16_t* m_chroma1Plane;
    std::int16_t* m_chroma2Plane;
    std::int16_t m_thresholdFloor1 = 50;
    std::int16_t m_thresholdFloor2 = 400;
    double m_stageTime[kTimerCount] = {};
    int m_timedTiles = 0;
};

// The interpolator of a development run: the vector class when the SSE2 switch is on and
// the debug key "nosimd" is not set, else the plain class.
CGradientInterpolate* CreateGradientInterpolate();
