// The sensor of a simulated camera back for the calibration tests. It makes the readout of one
// shot row by row: black in the dark areas and the overscan, following the back's ADC offset
// code; in the active area a signal that follows the light box levels, the channel responses,
// the shot delay (integration time) and the ADC gain code; a deterministic noise of at most
// +-2; clipping at 0xFFFF; and the defects the test plants (hot pixels, bright and dead
// columns, a cluster). Type-7 readouts start with their header rows, type-3 readouts carry
// the synchronisation value 0xAA55 in column 0 of every row.
//
// Attached to a simulated back, every exposure start (0xE1) makes a new readout: type 7 puts it
// into picture buffer 9 and its byte size into the capture page; type 3 and type 5 into their
// picture buffers (3 and 9). Light levels come from the test (SetLights) or from the black box
// text channel ("t%d=%d", channel 1..5 and its level).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CSimulatedCameraBack;
struct SSimCommand;

class CSimulatedBackSensor {
public:
    struct SLayout {
        int width = 0;
        int height = 0;
        // The active area: first row and column, end row and column (exclusive).
        int top = 0, left = 0, bottom = 0, right = 0;
        int headerRows = 0;      // rows in front of the readout (type 7)
        bool syncColumn = false; // type 3: column 0 of every row is 0xAA55
        // A sensor read out through two outputs: the first `twoOutputColumns` columns of a
        // row arrive interleaved, the left output's column j at 2j and the right output's
        // column (twoOutputColumns - 1 - j) at 2j + 1. 0 for one output.
        int twoOutputColumns = 0;
    };
    explicit CSimulatedBackSensor(const SLayout& layout);

    // Levels of the five light-box channels (index 1..5; 0 unused).
    void SetLights(const std::array<double, 6>& levels) { m_lights = levels; }
    // A light box the test drives itself: asked for the levels at every exposure start.
    void SetLightSource(std::function<std::array<double, 6>()> source) { m_lightSource = std::move(source); }
    const std::array<double, 6>& Lights() const { return m_lights; }
    // Counts per light unit and millisecond, by Bayer channel (2 x row parity + column parity)
    // and light channel 1..5.
    void SetResponse(int bayerChannel, int lightChannel, double countsPerUnitMs) {
        m_response[static_cast<std::size_t>(bayerChannel)][static_cast<std::size_t>(lightChannel)] = countsPerUnitMs;
    }
    void SetIntegration(std::uint32_t ms) { m_integrationMs = ms; }
    // A light field that changes down the sensor: the signal of readout row r is multiplied by
    // profile(r), asked once a row at every readout (a gradient of the light box).
    void SetRowProfile(std::function<double(int row)> profile) { m_rowProfile = std::move(profile); }
    void SetAdcCodes(std::uint16_t gainCode, std::uint16_t offsetCode) {
        m_gainCode = gainCode;
        m_offsetCode = offsetCode;
    }
    // Planted defects.
    void AddHotPixel(int column, int row) { m_hot.insert({column, row}); }
    void AddBrightColumn(int column) { m_bright.insert(column); }
    void AddDeadColumn(int column) { m_dead.insert(column); }
    // A deterministic noise of at most +-amplitude in place of +-2 on the readout rows
    // [firstRow, endRow): the read noise of the dark rows in front of the image.
    void SetRowNoise(int firstRow, int endRow, int amplitude) { m_rowNoise = {firstRow, endRow, amplitude}; }
    // A lit rectangle outside the active area (end row and column exclusive): a test column or
    // strip of the sensor that the light reaches like the image.
    void AddLitArea(int top, int left, int bottom, int right) { m_litAreas.push_back({top, left, bottom, right}); }
    void AddCluster(int column, int row) {
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) m_hot.insert({column + dx, row + dy});
    }

    // The black level: 1000 plus four counts per offset code step, or the level a test set.
    std::uint16_t Black() const {
        return m_black >= 0 ? static_cast<std::uint16_t>(m_black) : static_cast<std::uint16_t>(1000 + 4 * m_offsetCode);
    }
    // A black level of the test's own in place of the offset code's (-1: the code's again).
    void SetBlack(int level) { m_black = level; }
    // The mean signal above black of a Bayer channel for the current lights and integration.
    double ModelSignal(int bayerChannel) const;
    // The readout of shot `shotIndex` (header rows first), width x (headerRows + height) samples.
    std::vector<std::uint16_t> Readout(std::uint32_t shotIndex) const;
    // The same readout as the bytes of the back's picture buffer: each sample in the machine's
    // order, or high byte first (but for the synchronisation column).
    std::vector<std::uint8_t> PictureBytes(std::uint32_t shotIndex, bool highByteFirst) const;
    const SLayout& Layout() const { return m_layout; }
    std::uint32_t ShotsTaken() const { return m_shots; }

    // Makes a readout at every exposure start of the back (see above); the back's type picks
    // where it goes. `alsoOnCommand` (optional) sees every command of the back first, as the
    // back's own command hook would.
    void Attach(CSimulatedCameraBack& back, int backType,
                std::function<void(const SSimCommand&)> alsoOnCommand = nullptr);

private:
    void OnCommand(CSimulatedCameraBack& back, int backType, const std::vector<std::uint8_t>& cdb);

    SLayout m_layout;
    std::array<double, 6> m_lights{};
    std::array<std::array<double, 6>, 4> m_response{};
    std::uint32_t m_integrationMs = 100;
    std::uint16_t m_gainCode = 0;
    std::uint16_t m_offsetCode = 0;
    int m_black = -1;
    std::function<std::array<double, 6>()> m_lightSource;
    std::function<double(int)> m_rowProfile;
    std::set<std::pair<int, int>> m_hot;
    std::set<int> m_bright, m_dead;
    std::vector<std::array<int, 4>> m_litAreas;
    std::array<int, 3> m_rowNoise{0, 0, 2};
    std::uint32_t m_shots = 0;
};
