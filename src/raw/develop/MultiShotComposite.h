// CMultiShotComposite: a four-shot or sixteen-shot series gathered into one interleaved
// 16-bit RGB composite (red, green, blue per pixel), with what placing, finishing and
// developing the series needs: the order and offset of each shot, the composite geometry,
// the map of defective sensor columns, the level statistics of the first shot, the gains and
// conversion object of the development and the temporary stream of stream mode. The samples
// belong to the caller. 0xFFFF marks a sample no shot supplied; placement writes at most
// 0xFFFE for a real one.
#pragma once

#include <cstdint>
#include <memory>

#include "core/XRect.h"

class CCamera;
class CLabConverter;
class CRawColorCorrection;
class CRawShotImage;
class CStream;
struct CalibrationRecord;

class CMultiShotComposite {
public:
    struct ShotPosition {
        std::int8_t column = 0;
        std::int8_t row = 0;
        bool repeatGreen = false;
    };
    // The first shot's histograms (four Bayer channels of 65536 counts in one block) and what
    // level matching keeps of them per channel.
    struct LevelStatistics {
        std::unique_ptr<std::uint32_t[]> histograms;
        std::int32_t fivePercentCount[4] = {};
        std::int32_t fivePercentLevel[4] = {};
        std::int32_t lowCount[4] = {};
        double lowMean[4] = {};
    };

    // Kind 1: four shots, step 1; kind 2: sixteen shots, step 2.
    CMultiShotComposite(int kind, bool alternativeFill, bool sharpeningVariant);
    CMultiShotComposite(const CMultiShotComposite&) = delete;
    CMultiShotComposite& operator=(const CMultiShotComposite&) = delete;
    ~CMultiShotComposite();

    void SetDefaultSequence();
    // Two arrays of `count` offsets; more than four entries of a four-shot back and sixteen-shot
    // entries are scaled into composite pixels. Sets the repeat-green flags.
    void SetShotPositions(const std::int8_t* columns, const std::int8_t* rows, int count);
    // Stores the samples and geometry, clears stream mode and picks the sequence by size.
    void AttachImage(std::uint16_t* samples, int width, int rowStride, int height);
    // Gains (red, green, blue; null keeps them), the colour correction (only tested for
    // presence) and the caller's scratch (null: allocated here, width x 42 + 50 samples).
    // True when a scratch buffer is present.
    bool PrepareDevelopment(const double* gains, CRawColorCorrection* colorCorrection, std::uint16_t* scratch);
    // The shots at the smallest and at the largest (column, row) offsets; 0 when none matches.
    void FindCornerShots(int& first, int& last) const;
    // Composite position of the sensor sample (column, row of the active area) of a shot.
    int CompositeColumn(int shot, int rotation, int sensorColumn, int sensorRow) const;
    int CompositeRow(int shot, int rotation, int sensorColumn, int sensorRow) const;
    static int NormalizeRotation(int degrees);
    static int NormalizeRotation(const CRawShotImage& shot);
    // (Re)creates the bad-column map: columns listed as defective by the camera's calibration
    // record, dead in the gain map (mode 2) or marked for tests. Bit index: the sensor column,
    // or the column less the left margin when `relativeToMargin`.
    void BuildBadColumnMap(CCamera* camera, const CRawShotImage& shot, int mode, bool relativeToMargin);
    // The same with the calibration record given (null: none).
    void BuildBadColumnMapFrom(const CalibrationRecord* record, const CRawShotImage& shot, int mode,
                               bool relativeToMargin);
    bool IsBadColumn(int bit) const {
        return m_badColumns && bit >= 0 && bit < m_badColumnBits &&
               (m_badColumns[static_cast<std::size_t>(bit) >> 5] & (0x80000000u >> (bit & 31))) != 0;
    }
    int GetBadColumnWords() const { return (m_badColumnBits + 31) / 32; }
    // Level matching of the shot about to be placed; the outputs have one entry per Bayer
    // channel. Answers 1 when the outputs apply, 0 when the shot is placed unmatched.
    int MatchShotLevels(const CRawShotImage& shot, int mode, std::int32_t* currentMeans, std::int32_t* offsets,
                        std::int32_t* targets);

    ShotPosition m_positions[16];
    CXRect m_rect{0, 0, 32767, 32767};
    std::int16_t m_shotsPlaced = 0;
    std::int16_t m_shotCount = 4;
    std::int32_t m_kind = 1;
    bool m_alternateSequence = false;
    std::uint16_t* m_samples = nullptr;
    std::int32_t m_rowStride = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_step = 1;
    bool m_alternativeFill = false;
    bool m_scratchOwned = false;
    bool m_sharpeningVariant = false;
    bool m_streamMode = false;
    std::unique_ptr<std::uint32_t[]> m_badColumns;
    std::int32_t m_badColumnBits = 0;
    std::uint16_t* m_scratch = nullptr;
    std::unique_ptr<std::uint16_t[]> m_ownedScratch;
    std::unique_ptr<LevelStatistics> m_levelStatistics;
    double m_gains[3] = {1.0, 1.0, 1.0};
    std::int32_t m_referenceLevels[3] = {};
    std::int32_t m_shotMeans[16][3] = {};
    std::int32_t m_motionThreshold = 25;
    std::int32_t m_motionCount = 0;
    CRawColorCorrection* m_colorCorrection = nullptr;
    std::unique_ptr<CLabConverter> m_conversion;
    std::unique_ptr<CStream> m_stream;
};
