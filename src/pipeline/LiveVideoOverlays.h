// Overlays of the live video views (grid lines, markers and circles of 2 x 2 dots on the
// 32-bit preview picture), the focus level query, and the two builders of the live video
// processor's defective-column map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CLiveVideoProcessor;

// Two drawing surfaces of 4-byte pixels; a surface without pixels is not drawn on.
struct LiveVideoSurface {
    std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0;
};
using LiveVideoSurfaceSet = std::array<LiveVideoSurface, 2>;

// The back's calibration data as the map builder reads it: the gain block (tag "GAIN" at 0, a
// 16-bit count at 32, the sensor column count at 44, positions at 48 and 58; 16-bit values
// little-endian) and the defective column entries (8 bytes each: column, type, 4 more).
struct LiveVideoCalibration {
    const std::uint8_t* gainBlock = nullptr;
    std::size_t gainBlockSize = 0;
    const std::uint8_t* columnEntries = nullptr;
    std::size_t columnEntryCount = 0;
};

void SetDrawingSurface(LiveVideoSurfaceSet& set, std::uint8_t* pixels, int surface, std::uint32_t width,
                       std::uint32_t height, std::int32_t stride);
// A 2 x 2 dot with its top-left corner at (x, y), cut at the surface's right and bottom edges.
void PutDot(std::uint32_t colour, int x, const LiveVideoSurfaceSet& set, int surface, int y);
void DrawCircle(int radius, const LiveVideoSurfaceSet& set, std::uint32_t colour, int surface, int centreX,
                int centreY);
// Horizontal and vertical lines only; any other line draws nothing.
void DrawLine(std::uint32_t colour, int y0, const LiveVideoSurfaceSet& set, int surface, int x0, int y1, int x1,
              bool thick);
// No focus measurement is offered: level 0, second value 0, false.
bool QueryFocusLevel(double& level, double& second, bool flag);
// One bit per value, set where the value is below 4096.
void SetDefectiveColumnsFromLine(CLiveVideoProcessor& processor, const std::uint16_t* line, std::uint32_t count);
// Replaces the map from the gain block and the entries of types 1, 2, 3, 5 and 7; entries
// beyond the block's column count are skipped. False, with the map unchanged, without a
// usable gain block.
bool SetDefectiveColumnsFromGainBlock(const LiveVideoCalibration& calibration, CLiveVideoProcessor& processor);
