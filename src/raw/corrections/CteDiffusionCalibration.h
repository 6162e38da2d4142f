// Charge transfer inefficiency, readout-edge crosstalk and per-tile row diffusion of a camera
// back's sensor, measured from a series of flat shots. CCteDiffusionCalibration keeps the
// tile and seam means of the shots, the measured inefficiencies and crosstalk, solves the
// tiles' diffusion coefficients (the neighbour model of the diffusion tile calibration) and
// stores itself as the calibration record section "CteDiffusionData".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The sensor area that places the tile grid: the active area (right and bottom exclusive) in
// frame coordinates, the split column of a sensor read out in two halves (0 for one half) and
// the frame's row length.
struct SCteGeometry {
    std::int32_t activeLeft = 0;
    std::int32_t activeTop = 0;
    std::int32_t activeRight = 0;
    std::int32_t activeBottom = 0;
    std::int32_t splitColumn = 0;
    std::int32_t rowLength = 0;
    // Rows of the frame; whether masked strips lie around the active area; the sensor's
    // measurement flags (0x20 read-out edge crosstalk, 0x40 horizontal and 0x80 vertical
    // transfer).
    std::int32_t rows = 0;
    bool edgeStrips = false;
    std::uint32_t flags = 0;
    // Positions of the read-out area: the first of the two read-out rows and columns whose
    // difference is the transfer trail, the reference column of the left read-out edge, and
    // the right half's read-out edge column with its reference column.
    std::int32_t readoutRow = 0;
    std::int32_t readoutColumn = 0;
    std::int32_t referenceColumn = 0;
    std::int32_t rightEdgeColumn = 0;
    std::int32_t rightReferenceColumn = 0;
};

class CCteDiffusionCalibration {
public:
    static constexpr std::int32_t kTileSize = 50;
    static constexpr int kMaxShots = 21;
    static constexpr std::size_t kRecordBytes = 336;
    static constexpr std::uint32_t kVersion = 3;
    static constexpr int kEdgeShot = 3;
    static constexpr int kSeamSamples = 12;

    // Everything cleared and the grid set from the geometry (none: no grid).
    void Init(const SCteGeometry* geometry);
    // Tile means (less those of shot 0) and, on a two-half sensor, the seam means of shot k;
    // shot indices above 20 are ignored.
    void AddShot(const std::uint16_t* samples, int rowLength, int shotIndex);
    // The crosstalk difference between the two halves from the seam means (0 on one half).
    double FitCrosstalkDifference() const;
    // Line fits of every tile row; false when a tile cannot be solved.
    bool FitRows();
    // The 16 coefficients of tile (column, row) from shots 1 and 3; false outside the grid or
    // for a singular tile.
    bool GetTileCoefficients(int column, int row, double out[16]) const;
    // The section: version, size, the record and the tile means of shots 1 and 3.
    std::vector<std::uint8_t> Write() const;
    std::size_t GetSectionSize() const {
        return static_cast<std::size_t>(TileCount()) * 16 + 8 + kRecordBytes;
    }
    // Restores the scalar fields and the tile means of shots 1 and 3; false for another
    // version or size, a grid with tiles only one way, or a buffer shorter than the section.
    bool Read(const std::uint8_t* buffer, std::size_t length);
    void Free();

    // The tile means of a shot corrected by the transfer and crosstalk model.
    void CorrectedTileMeans(int shotIndex, int column, int row, double out[4]) const;

    std::int32_t GetTilesAcross() const { return m_hTiles; }
    std::int32_t GetTilesDown() const { return m_vTiles; }
    std::int32_t GetOriginX() const { return m_originX; }
    std::int32_t GetOriginY() const { return m_originY; }
    std::int32_t GetShotsAdded() const { return m_shotsAdded; }
    std::int32_t GetTransferShot() const { return m_transferShot; }
    bool HasTwoHalves() const { return m_geometry.splitColumn > 0; }
    const std::uint16_t* GetTileMeans(int shotIndex, int column, int row) const;
    const std::uint16_t* GetSeamMeans(int shotIndex, int tileRow) const;
    const double* GetRowFits(int which) const {
        return which == 0 ? m_rowIntercepts.data() : m_rowSlopes.data();
    }
    // Edge strip means of shot 0, or of the edge shot less shot 0: 0 top, 1 bottom (per tile
    // column), 2 left, 3 right (per tile row).
    const std::vector<std::uint16_t>& GetEdgeMeans(int shot, int side) const {
        return m_edgeMeans[shot == 0 ? 0 : 1][static_cast<std::size_t>(side & 3)];
    }

    // Results of the measurements (fractions and inefficiencies per transfer).
    double crosstalkLeft = 0.0;
    double crosstalkRight = 0.0;
    double transferLeft = 0.0;
    double transferRight = 0.0;
    double transferVertical = 0.0;
    std::array<double, 4> recordValues{};

private:
    std::int64_t TileCount() const { return static_cast<std::int64_t>(m_hTiles) * m_vTiles; }
    void CorrectMeans(const std::uint16_t* means, int column, int row, double out[4]) const;
    void MeasureEdgeStrips(const std::uint16_t* samples, int rowLength, int shotIndex);
    void MeasureEdgeCrosstalk(const std::uint16_t* samples, int rowLength);
    void MeasureReadoutCrosstalk(const std::uint16_t* samples, int rowLength);
    void MeasureVerticalTransfer(const std::uint16_t* samples, int rowLength);
    void MeasureHorizontalTransfer(const std::uint16_t* samples, int rowLength);

    SCteGeometry m_geometry;
    std::array<std::vector<std::uint16_t>, kMaxShots> m_tileMeans;
    std::array<std::vector<std::uint16_t>, kMaxShots> m_seamMeans;
    std::vector<std::uint16_t> m_seamReference;
    std::array<std::array<std::vector<std::uint16_t>, 4>, 2> m_edgeMeans;
    std::vector<double> m_rowIntercepts;
    std::vector<double> m_rowSlopes;
    std::int32_t m_shotsAdded = 0;
    std::int32_t m_tileSize = kTileSize;
    std::int32_t m_hTiles = 0;
    std::int32_t m_vTiles = 0;
    std::int32_t m_originX = 0;
    std::int32_t m_originY = 0;
    std::int32_t m_edgeShot = kEdgeShot;
    std::int32_t m_transferShot = kEdgeShot;
};
