// CFilmRepairDust2: the dust and hair repair object of the film repair engine. Detection
// (FilmRepairDust2.cpp) finds spots, pixels darker than their window in all three channels
// by more than a number of local standard deviations, and hairs, thin dark lines in one of
// four directions, on the engine's internal 16-bit ring samples; the fill
// (FilmRepairDust2Fill.cpp) replaces the coded pixels from their clean surroundings with the
// film grain of the lines above added back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "film/FilmRepairDamage.h"

class CFilmRepairDust2 : public CFilmRepairDamage {
public:
    // Null when its arrays cannot be allocated.
    static std::unique_ptr<CFilmRepairDust2> Create(CFilmRepair* engine, bool markOnly);
    ~CFilmRepairDust2() override;

    int GetDelayLines() override { return fRadius + 3; }
    int GetWindowLines() override { return 2 * fRadius + 50; }
    int GetDoneLine() override { return fDoneLine; }
    int Detect(std::uint8_t* mask, int last) override;
    int Repair(std::uint8_t* mask, int last) override;

    int GetRadius() const { return fRadius; }
    int GetShift() const { return fShift; }
    bool HasLineDetection() const { return fLineDetection; }

    // Spot test of (x, y) against the clean channel-0 samples of its window: value `a`
    // (negative: the pixel's own) lies more than k standard deviations below their mean.
    bool SpotTest(const std::uint8_t* mask, int x, int y, int a, double k);
    // Direction value of code 2..5 over the channel-0 ring samples around (x, y).
    int DirectionValue(int x, int y, int code);

private:
    CFilmRepairDust2(CFilmRepair* engine, bool markOnly);
    bool Allocate();
    void DetectSpotsAndHairs(std::uint8_t* mask);
    void FindSpotsAndCandidates(std::uint8_t* mask, double k);
    void LinkHairs(std::uint8_t* mask);
    void GrowAndExtend(std::uint8_t* mask, double k);
    void TraceHair(std::uint8_t* mask, int x, int y, int dx, int dy, int code, double k);
    void DrawHairSegment(std::uint8_t* mask, int x0, int y0, int x1, int y1, int code);
    // Adds (sign 1) or subtracts (-1) the clean channel-0 samples of a rectangle to the
    // spot test's cached sums.
    void CacheRect(const std::uint8_t* mask, int x0, int x1, int y0, int y1, int sign);
    // Subtracts the columns leave0..leave1 and adds enter0..enter1 (each narrower than
    // eight) over lines y0..y1, in one pass.
    void CacheColumns(const std::uint8_t* mask, int leave0, int leave1, int enter0, int enter1, int y0, int y1);
    // Loads a line's shifted samples into its history row and adds them to the column sums.
    void AddHistoryLine(int line);
    // Puts a line's shifted samples in place of those of the line 2R + 1 above it.
    void ReplaceHistoryLine(int line);
    // Copies channel 0 of a line's history row into its plane row (hair detection only).
    void CopyPlane0(int line);
    // The darkest direction value and its code at every pixel of line u.
    void DarkestDirections(int u, bool rowCheck);
    std::uint8_t& Code(std::uint8_t* mask, int x, int y) const {
        return mask[std::size_t(y - fWindowFirst) * fWidth + x];
    }
    // Ring line y of the current detection window (no modulo in the inner loops).
    std::uint16_t* WindowLine(int y) const { return fWindowLines[std::size_t(y - fWindowFirst)]; }
    // Fill helpers.
    bool FillFromNeighbours(const std::uint8_t* mask, const std::uint8_t* fixed, int x, int y, int start, int last,
                            bool fixedCount);
    void RepairTexture(int x, int line, int count, double texture[][3]);

    double fCacheSum = 0.0;
    double fCacheSquares = 0.0;
    int fCacheX = 0;
    int fCacheY = -9999;
    int fCacheCount = 0;
    // The clipped window the cached sums cover. The sums carry over into the next detection's
    // hair links (the growth's first step drops them later), but only while this window lies
    // within the lines that detection holds.
    int fCacheX0 = 0, fCacheX1 = -1, fCacheY0 = 0, fCacheY1 = -1;
    int fRadius = 0;
    int fShift = 0;
    std::unique_ptr<std::uint16_t[]> fHistory;
    std::unique_ptr<std::uint32_t[]> fColumnSums;
    std::unique_ptr<std::uint32_t[]> fColumnSquares;
    bool fLineDetection = false;
    // Run bests and codes of the column runs of phase 1, one per checked (third) column.
    std::unique_ptr<std::int32_t[]> fColumnRunBest;
    std::unique_ptr<std::int32_t[]> fColumnRunCode;
    // Per checked pixel of the current line: a candidate's squared deviation, else 0.
    std::unique_ptr<std::int32_t[]> fHairStrength;
    // Per column of the current line: spot found.
    std::unique_ptr<std::uint8_t[]> fRowSpots;
    // Pixels of the current line below their window mean in all three channels.
    std::unique_ptr<std::int32_t[]> fSpotCandidates;
    // Per pixel of the current line: the window sums and sums of squares of its three
    // channels (the fourth lane is not used), one vector each.
    struct alignas(16) SLanes {
        std::uint32_t lane[4];
    };
    std::unique_ptr<SLanes[]> fRowSums;
    std::unique_ptr<SLanes[]> fRowSquares;
    // Per checked pixel of the current line: the darkest direction's deviation below the
    // window mean, its code, and whether it is a hair candidate (all bits).
    std::unique_ptr<std::int32_t[]> fHairDeviation;
    std::unique_ptr<std::uint8_t[]> fHairCode;
    std::unique_ptr<std::int32_t[]> fHairCandidate;
    // Channel 0 of the history rows, one sample per pixel; the darkest direction value and
    // its code per pixel of the current line; 0xFFFF in every third column.
    std::unique_ptr<std::uint16_t[]> fPlane0;
    std::size_t fPlaneStride = 0;
    std::unique_ptr<std::int16_t[]> fLineDark;
    std::unique_ptr<std::uint8_t[]> fLineCode;
    std::unique_ptr<std::uint16_t[]> fColumnMask;
    // The fill's fixed-pixel array, kept between calls and grown when needed.
    std::unique_ptr<std::uint8_t[]> fFixed;
    std::vector<std::uint16_t*> fWindowLines;
    // Ring lines of the fill's current block, from its first line.
    std::vector<std::uint16_t*> fRepairLines;
    // Channel 0 of the detection window's lines, one sample per pixel, for the spot test.
    std::vector<std::uint16_t> fWindowPlane;
    std::size_t fFixedSize = 0;
};
