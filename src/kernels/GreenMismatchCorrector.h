// Green-green mismatch correction of a 16-bit Bayer mosaic, in place, before demosaicing.
// The two greens of a 2 x 2 cell ("Green1" on the red row, "Green2" on the blue row)
// should see the same light; a sensor's two green channels can differ slightly, and
// greens next to nearly clipped red or blue sites can be disturbed. Debug value 40 picks
// the way: 76 nothing, 77 highlight fix then spatial filter, 78 build a map of the
// Green1/Green2 ratio per 256 x 256 cell, dump it as "GGMap" and apply it, 79 read
// "GGMap" back, apply it and dump it as "GGMapCompare"; anything else the highlight fix.
//
// Map dumps are text files "<name>.txt" in the corrector's folder (the per-user data
// folder unless set otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMosaicImage;

struct GreenMismatchMap {
    std::int32_t fX = 0, fY = 0;
    std::int32_t fResX = 256, fResY = 256;
    std::int32_t fabsOfsX = 0, fabsOfsY = 0;
    std::uint8_t channels[4] = {0, 1, 0, 0}; // Red, Green1, Green2, Blue
    std::vector<float> Minimum, Maximum, Mean, StdDev;
    std::int32_t ElementType = 4;
    std::vector<float> values; // fX x fY, row by row

    float At(int row, int column) const { return values[std::size_t(row) * fX + column]; }
};

// Parses the text of a map dump; false (map untouched) when the text does not match the
// format: header lines with all their fields, channel flags 0 or 1 with at least one set,
// positive sizes, element type 1, 3, 4 or 5, and fY rows of fX values each ended by a
// line feed.
bool ParseGreenMismatchMap(const char* text, std::size_t size, GreenMismatchMap& map);
// The dump text of a map.
std::string FormatGreenMismatchMap(const GreenMismatchMap& map);

class GreenMismatchCorrector {
public:
    // The mosaic of a raw development's image record: samples of the crop rectangle
    // (width right - left, height bottom - top), rows `rowStride` samples apart (0 or less
    // than the width: the width); the phase follows from the crop origin.
    GreenMismatchCorrector(std::uint16_t* samples, int left, int top, int right, int bottom, int rowStride = 0);
    // Over an existing mosaic (not owned).
    GreenMismatchCorrector(std::unique_ptr<CMosaicImage> mosaic);
    ~GreenMismatchCorrector();

    // The steps that debug value 40 selects (`mode`); 0, or -1 when the map could not be
    // read or written (the caller then fails the development).
    int Run(int mode);

    void FixHighlightGreens();
    void FilterGreensSpatially();
    void BuildGreenMismatchMap();
    void ApplyGreenMismatchMap();
    // -1 without a map or when the file cannot be written.
    int WriteGreenMismatchMap(const std::string& name);
    // Replaces the map by "GGMap.txt"; -1 (and no map) when it is missing or malformed.
    int ReadGreenMismatchMap();

    // The map files live in the current directory unless a folder is given here.
    void SetFolder(const std::string& folder) { m_folder = folder; }
    const GreenMismatchMap* Map() const { return m_map.get(); }
    CMosaicImage& Mosaic() { return *m_mosaic; }

private:
    std::string PathOf(const std::string& name) const;

    std::unique_ptr<CMosaicImage> m_mosaic;
    std::unique_ptr<GreenMismatchMap> m_map;
    std::string m_folder;
};
