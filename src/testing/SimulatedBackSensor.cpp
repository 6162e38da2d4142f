#include "testing/SimulatedBackSensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "testing/SimulatedCameraBack.h"

namespace {

// A deterministic noise of -amplitude..amplitude (by default -2..2, with mean 0 over every run
// of five neighbours).
int SensorNoise(int column, int row, std::uint32_t shot, int amplitude = 2) {
    std::uint32_t h = static_cast<std::uint32_t>(column) * 73856093u ^ static_cast<std::uint32_t>(row) * 19349663u ^
                      shot * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The usual amplitude divides by a constant (a multiplication), not by a variable.
    const std::uint32_t span = static_cast<std::uint32_t>(2 * amplitude + 1);
    return static_cast<int>(span == 5 ? h % 5u : h % span) - amplitude;
}

}  // namespace

CSimulatedBackSensor::CSimulatedBackSensor(const SLayout& layout) : m_layout(layout) {
    // A neutral default: each light channel reaches every Bayer channel a little, its own
    // colour most (channels 1 red, 2 green, 3 blue, 4 and 5 white).
    for (int b = 0; b < 4; ++b)
        for (int l = 1; l <= 5; ++l) m_response[static_cast<std::size_t>(b)][static_cast<std::size_t>(l)] = 0.02;
    m_response[0][1] = 0.2;
    m_response[1][2] = m_response[2][2] = 0.2;
    m_response[3][3] = 0.2;
    for (int b = 0; b < 4; ++b) m_response[static_cast<std::size_t>(b)][4] = m_response[static_cast<std::size_t>(b)][5] = 0.1;
}

double CSimulatedBackSensor::ModelSignal(int bayerChannel) const {
    double light = 0.0;
    for (int l = 1; l <= 5; ++l)
        light += m_lights[static_cast<std::size_t>(l)] * m_response[static_cast<std::size_t>(bayerChannel)][static_cast<std::size_t>(l)];
    // Gain code 0 is unity; each 100 codes add a tenth.
    const double gain = 1.0 + m_gainCode / 1000.0;
    return light * m_integrationMs * gain;
}

std::vector<std::uint16_t> CSimulatedBackSensor::Readout(std::uint32_t shotIndex) const {
    const SLayout& l = m_layout;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(l.width) * (l.headerRows + l.height), 0);
    std::uint16_t* out = samples.data() + static_cast<std::size_t>(l.width) * l.headerRows;
    for (std::size_t i = 0; i < static_cast<std::size_t>(l.width) * l.headerRows; ++i)
        samples[i] = static_cast<std::uint16_t>(0x1000 + i % 16);
    const int black = Black();
    std::array<int, 4> signal{};
    for (int b = 0; b < 4; ++b) signal[static_cast<std::size_t>(b)] = static_cast<int>(std::lround(ModelSignal(b)));
    // Per column: 0 normal, 1 bright, 2 dead.
    std::vector<std::uint8_t> columnKind(static_cast<std::size_t>(l.width), 0);
    for (const int c : m_bright)
        if (c >= 0 && c < l.width) columnKind[static_cast<std::size_t>(c)] = 1;
    for (const int c : m_dead)
        if (c >= 0 && c < l.width) columnKind[static_cast<std::size_t>(c)] = 2;
    for (int r = 0; r < l.height; ++r) {
        std::uint16_t* row = out + static_cast<std::size_t>(r) * l.width;
        const bool activeRow = r >= l.top && r < l.bottom;
        const double profile = m_rowProfile ? m_rowProfile(r) : 1.0;
        std::array<int, 4> rowSignal = signal;
        if (m_rowProfile)
            for (std::size_t b = 0; b < 4; ++b) rowSignal[b] = static_cast<int>(std::lround(signal[b] * profile));
        const int amplitude = r >= m_rowNoise[0] && r < m_rowNoise[1] ? std::max(0, m_rowNoise[2]) : 2;
        for (int c = 0; c < l.width; ++c) {
            int v = black + SensorNoise(c, r, shotIndex, amplitude);
            if (activeRow && c >= l.left && c < l.right) {
                const std::uint8_t kind = columnKind[static_cast<std::size_t>(c)];
                if (kind == 2)
                    v = black;
                else
                    v += rowSignal[static_cast<std::size_t>(2 * (r & 1) + (c & 1))] + (kind == 1 ? 500 : 0);
            }
            row[c] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
        for (const auto& a : m_litAreas)
            if (r >= a[0] && r < a[2])
                for (int c = std::max(0, a[1]); c < std::min(l.width, a[3]); ++c)
                    row[c] = static_cast<std::uint16_t>(std::clamp(
                        black + SensorNoise(c, r, shotIndex) + rowSignal[static_cast<std::size_t>(2 * (r & 1) + (c & 1))],
                        0, 65535));
        for (auto it = m_hot.lower_bound({-1, -1}); it != m_hot.end(); ++it) {
            const auto [hc, hr] = *it;
            if (hr == r && activeRow && hc >= l.left && hc < l.right && columnKind[static_cast<std::size_t>(hc)] != 2)
                row[hc] = static_cast<std::uint16_t>(std::min(65535, row[hc] + 20000));
        }
        if (l.twoOutputColumns > 1) {
            const int k = std::min(l.twoOutputColumns, l.width);
            const std::vector<std::uint16_t> natural(row, row + k);
            for (int j = 0; j < k / 2; ++j) {
                row[2 * j] = natural[static_cast<std::size_t>(j)];
                row[2 * j + 1] = natural[static_cast<std::size_t>(k - 1 - j)];
            }
        }
        if (l.syncColumn) row[0] = 0xAA55;
    }
    return samples;
}

void CSimulatedBackSensor::Attach(CSimulatedCameraBack& back, int backType) {
    back.SetCommandHook([this, &back, backType](const SSimCommand& command) { OnCommand(back, backType, command.cdb); });
    back.SetBlackBox([this](const std::string& text) {
        int channel = 0, level = 0;
        for (std::size_t at = 0; (at = text.find('t', at)) != std::string::npos; ++at)
            if (std::sscanf(text.c_str() + at, "t%d=%d", &channel, &level) == 2 && channel >= 1 && channel <= 5)
                m_lights[static_cast<std::size_t>(channel)] = level;
        return std::string("OK");
    });
}

void CSimulatedBackSensor::OnCommand(CSimulatedCameraBack& back, int backType, const std::vector<std::uint8_t>& cdb) {
    if (cdb.empty() || cdb[0] != 0xE1) return;
    if (m_lightSource) m_lights = m_lightSource();
    // The shot delay of the capture page is the integration time.
    if (backType == 7) {
        const std::uint32_t delay = back.PageField(0x23, 22, 4);
        if (delay != 0) m_integrationMs = delay;
    }
    std::vector<std::uint16_t> readout = Readout(m_shots++);
    const std::uint32_t bytes = static_cast<std::uint32_t>(readout.size() * 2);
    if (backType == 3) {
        // Type 3 sends its samples high byte first; the synchronisation word reads 0xAA55 as sent.
        for (std::size_t i = 0; i < readout.size(); ++i)
            if (!(m_layout.syncColumn && i % static_cast<std::size_t>(m_layout.width) == 0))
                readout[i] = static_cast<std::uint16_t>((readout[i] >> 8) | (readout[i] << 8));
    }
    std::vector<std::uint8_t> picture(bytes);
    std::memcpy(picture.data(), readout.data(), bytes);
    back.SetPicture(std::move(picture));
    if (backType == 5 || backType == 7) {
        back.SetPageField(0x23, 10, bytes, 4);
        back.SetPageField(0x23, 6, static_cast<std::uint32_t>(m_layout.width), 2);
        back.SetPageField(0x23, 8, static_cast<std::uint32_t>(m_layout.height), 2);
    }
}
