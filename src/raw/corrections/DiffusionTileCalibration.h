// Row-to-row diffusion of a camera back's sensor: what reaches one photosite leaks into its
// vertical neighbours of another colour. CDiffusionTileCalibration measures the leak tile by
// tile from a series of coloured flat shots, keeps it in the "Diffusion.bin" layout and
// corrects raw mosaic frames with it. Phases are 2 x (row mod 2) + (column mod 2) in sensor
// coordinates: 0 red, 1 green of the red rows, 2 green of the blue rows, 3 blue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The part of a calibration record's GAIN section that places the tile grid: the frame size
// and the read-out and active-area origins.
struct SDiffusionGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t readoutX = 0;
    std::int32_t readoutY = 0;
    std::int32_t activeX = 0;
    std::int32_t activeY = 0;
};

class CDiffusionTileCalibration {
public:
    static constexpr std::int32_t kTileSize = 50;
    static constexpr std::size_t kHeaderBytes = 24;
    static constexpr std::size_t kTileBytes = 16 * sizeof(double);
    static constexpr int kMaxShots = 20;
    // Roles of the classified shots.
    enum ERole : int {
        eRed = 0,
        eGreen,
        eBlue,
        eMagenta,
        eRedMatchingG2,
        eBlueMatchingG1,
        eBlueHigh,
        eRoleCount
    };

    // The grid centred on the sensor of `geometry` (none without one: a record without a usable
    // GAIN section), every shot and result cleared and no roles.
    void Init(const SDiffusionGeometry* geometry, bool eightShot);
    // Shot 0 is the reference whose grid area is kept; shots 1 to 19 (after a reference) have
    // the reference subtracted and the gain applied in place over the grid area, their tile
    // phase means measured and their colour classified. False for a shot that was not taken.
    bool AddShot(int shotNumber, std::uint16_t* samples, const std::uint16_t* gainMap, int rowLength);
    // The coefficients of every tile; false with the reason in the error text.
    bool Compute();
    // The four groups (above, left, right, below) of a tile; zeros outside the grid.
    void GetTile(int row, int column, double above[4], double left[4], double right[4],
                 double below[4]) const;
    // The "Diffusion.bin" bytes; 0 when they do not fit `capacity`.
    std::size_t Write(std::uint8_t* buffer, std::size_t capacity) const;
    std::size_t GetWriteSize() const {
        return kHeaderBytes + static_cast<std::size_t>(TileCount()) * kTileBytes;
    }
    // Takes a "Diffusion.bin": false for fewer than 24 bytes, another version or tiles that the
    // buffer does not hold (nothing is read past `length`).
    bool Read(const std::uint8_t* buffer, std::size_t length);
    void Free();

    std::int32_t GetTileSize() const { return m_tileSize; }
    std::int32_t GetTilesAcross() const { return m_hTiles; }
    std::int32_t GetTilesDown() const { return m_vTiles; }
    std::int32_t GetOriginX() const { return m_originX; }
    std::int32_t GetOriginY() const { return m_originY; }
    // The shot (shot number - 1) classified for a role, -1 for none.
    int GetRoleShot(int role) const { return m_roles[static_cast<std::size_t>(role)]; }
    int GetShotCount() const { return m_shotCount; }
    // A shot's four tile phase means.
    const std::uint16_t* GetShotTileMeans(int shotNumber, int row, int column) const;
    double GetDisplacement() const { return m_displacement; }
    const std::string& GetErrorText() const { return m_errorText; }
    const SDiffusionGeometry& GetGeometry() const { return m_geometry; }
    bool HasTiles() const { return !m_tiles.empty(); }
    // The 16 coefficients of a tile (above, left, right, below; one per neighbour phase).
    const double* TileCoefficients(int row, int column) const {
        return m_tiles.data() + (static_cast<std::size_t>(row) * m_hTiles + column) * 16;
    }
    // Replaces a tile's coefficients (a grid must exist).
    void SetTileCoefficients(int row, int column, const double coefficients[16]);

private:
    std::int64_t TileCount() const { return static_cast<std::int64_t>(m_hTiles) * m_vTiles; }
    // The tile means of shot `role`, null when the role has no shot.
    const std::uint16_t* RoleMeans(int role, int tile) const;
    bool SolveShotPair(int tile, const std::uint16_t* a, const std::uint16_t* b, const double* correction,
                       double out[4]) const;
    bool CalcRGGBDiffusion(int tile);
    bool ComputeGreenShotMeans();
    bool CalculateDisplacement();
    bool CheckBlueHigh();

    SDiffusionGeometry m_geometry;
    bool m_hasGeometry = false;
    std::vector<std::uint16_t> m_reference;
    std::array<std::vector<std::uint16_t>, kMaxShots> m_shotTiles;
    double m_displacement = 0.0;
    std::vector<double> m_tiles;
    std::int32_t m_tileSize = kTileSize;
    std::int32_t m_hTiles = 0;
    std::int32_t m_vTiles = 0;
    std::int32_t m_originX = 0;
    std::int32_t m_originY = 0;
    std::array<int, eRoleCount> m_roles{};
    int m_shotCount = 0;
    std::array<std::array<std::uint16_t, 4>, kMaxShots> m_greenMeans{};
    bool m_greenMeansDone = false;
    bool m_eightShot = false;
    std::string m_errorText;
};

// Corrects the frame of the calibration's geometry inside a raw buffer of `rowLength` samples
// a row (from row activeY - readoutY, column activeX - readoutX) in place: each interior sample
// less its four neighbours' leaks (neighbours scaled by their gain when a gain map is given),
// every row from uncorrected neighbours.
void ApplyDiffusionCorrection(const CDiffusionTileCalibration& calibration, std::uint16_t* samples,
                              int rowLength, const std::uint16_t* gainMap);
