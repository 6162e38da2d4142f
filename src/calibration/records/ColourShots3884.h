// Colour shots of the 3884 x 2592 back (white, red filter, blue filter): readouts reduced to a
// grid of 10 x 10-pixel block means, the check of the three shots and the fall-off profiles of
// the colour channels over the radius.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int kColourGridWidth = 387;
inline constexpr int kColourGridHeight = 258;

// The block grid built row by row as a readout arrives: rows of 4012 samples from readout row
// 0 on; the grid is whole once row 2629 has been added.
class CBlockGridBuilder {
public:
    CBlockGridBuilder();
    void AddRow(const std::uint16_t* row);
    bool IsComplete() const;
    std::vector<std::uint16_t> TakeGrid() { return std::move(m_grid); }

private:
    std::vector<std::uint16_t> m_grid;
    std::vector<std::uint32_t> m_sums;
    std::array<int, 16> m_ring{};
    int m_ringCount = 0, m_ringAt = 0, m_row = 0;
};

// 387 x 258 blocks of four channel means (Bayer order) of a 4012-sample readout of at least
// 2630 rows; empty when the readout is shorter.
std::vector<std::uint16_t> BuildBlockGrid(const std::uint16_t* readout, int readoutRows);
// True when the three shots pass; then `readouts` is reordered white, red, blue. Otherwise
// `result` (64 characters or more) tells why.
bool CheckColourShots(const std::uint16_t* readouts[3], int readoutRows, char* result);
// Ratios (centre = 8192, at most 32768, never falling) and steps of `count` ring means.
void RatioProfile(const std::int64_t* means, int count, std::uint16_t* ratios, std::uint16_t* steps);
// The (ratio, step) pairs of the first 21 rings of one channel (`channel` points at the
// channel's value of the first block; four values a block); 42, or 0 when the grid is too
// large for the rings.
int ChannelProfile(std::uint16_t* out, const std::uint16_t* channel, int gridWidth, int gridHeight);
// Channels 0 and 1 side by side, then 2 and 3: 168 values, or 0.
int CombinedProfile(std::uint16_t* out, const std::uint16_t* grid, int gridWidth, int gridHeight);
// The (ratio, step) pairs of the first 21 rings of the per-block sum of the four channels,
// block offsets counted `scale` pixels; 42, or 0 when the grid is too large for the rings.
int BlockProfile(std::uint16_t* out, const std::uint16_t* blocks, int gridWidth, int gridHeight, int scale);
// The lateral colour diffusion between two filtered shots (block grids of kColourGridHeight
// rows of `blocksPerRow` blocks): over `rows` grid rows centred on the readout, least-squares
// lines of the mean diffusion terms T, (U + T) / 2 and U against the readout row, written as
// three pairs (floor(offset x 8192), floor(slope x 2^30)). Returns 6.
int DiffusionFit(int rows, std::int32_t* out, const std::uint16_t* shotA, const std::uint16_t* shotB,
                 int blocksPerRow);
