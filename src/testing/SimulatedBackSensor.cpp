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

// SensorNoise of columns 0..width-1 of one row at the usual amplitude, plus `base`, into
// `out`: the same hash with nothing else in the loop, so that it runs in vectors (also built
// for AVX2 and chosen when the processor has it). A shot of a back is tens of millions of
// samples, and the calibration runs take hundreds of shots.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif
VECTOR_CLONES void NoiseRow(int row, std::uint32_t shot, int base, int width, int* __restrict out) {
    const std::uint32_t rowKey = static_cast<std::uint32_t>(row) * 19349663u ^ shot * 83492791u;
    for (int c = 0; c < width; ++c) {
        std::uint32_t h = static_cast<std::uint32_t>(c) * 73856093u ^ rowKey;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        out[c] = base + static_cast<int>(h % 5u) - 2;
    }
}

// The lit columns from..to-1 of a row of noisy black levels: each takes the signal of its
// Bayer column (`even`, `odd`) and 500 more in a bright column (kind 1); a dead one (kind 2)
// stays at `black`.
VECTOR_CLONES void LightRow(int from, int to, int even, int odd, int black,
                            const std::uint8_t* __restrict kind, int* __restrict values) {
    for (int c = from; c < to; ++c) {
        const int lit = values[c] + ((c & 1) != 0 ? odd : even) + (kind[c] == 1 ? 500 : 0);
        values[c] = kind[c] == 2 ? black : lit;
    }
}

// `values` within 0..65535 into `row`.
VECTOR_CLONES void ClampRow(const int* __restrict values, int width, std::uint16_t* __restrict row) {
    for (int c = 0; c < width; ++c)
        row[c] = static_cast<std::uint16_t>(std::clamp(values[c], 0, 65535));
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
    const std::vector<std::uint8_t> bytes = PictureBytes(shotIndex, false);
    std::vector<std::uint16_t> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::uint8_t> CSimulatedBackSensor::PictureBytes(std::uint32_t shotIndex, bool highByteFirst) const {
    const SLayout& l = m_layout;
    const std::size_t width = static_cast<std::size_t>(std::max(0, l.width));
    const std::size_t rows = static_cast<std::size_t>(std::max(0, l.headerRows + l.height));
    // Each row is made in `row` and copied into the bytes at once: a shot is tens of MB, made
    // at every exposure start of the calibration runs.
    // Appended row by row into reserved room: zeroing the whole readout first would be
    // another pass over it.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(width * rows * 2);
    std::vector<std::uint16_t> row(width);
    std::vector<std::uint16_t> natural;
    std::vector<int> noisy(width);
    // Rows are stored in readout order, each after the one before.
    const auto store = [&] {
        if (highByteFirst)
            // The synchronisation word reads 0xAA55 as sent.
            for (std::size_t c = l.syncColumn ? 1 : 0; c < width; ++c)
                row[c] = static_cast<std::uint16_t>((row[c] >> 8) | (row[c] << 8));
        const auto* first = reinterpret_cast<const std::uint8_t*>(row.data());
        bytes.insert(bytes.end(), first, first + width * 2);
    };
    for (int r = 0; r < l.headerRows; ++r) {
        for (std::size_t c = 0; c < width; ++c)
            row[c] = static_cast<std::uint16_t>(0x1000 + (static_cast<std::size_t>(r) * width + c) % 16);
        store();
    }
    const int black = Black();
    std::array<int, 4> signal{};
    for (int b = 0; b < 4; ++b) signal[static_cast<std::size_t>(b)] = static_cast<int>(std::lround(ModelSignal(b)));
    // Per column: 0 normal, 1 bright, 2 dead.
    std::vector<std::uint8_t> columnKind(width, 0);
    for (const int c : m_bright)
        if (c >= 0 && c < l.width) columnKind[static_cast<std::size_t>(c)] = 1;
    for (const int c : m_dead)
        if (c >= 0 && c < l.width) columnKind[static_cast<std::size_t>(c)] = 2;
    for (int r = 0; r < l.height; ++r) {
        const bool activeRow = r >= l.top && r < l.bottom;
        const double profile = m_rowProfile ? m_rowProfile(r) : 1.0;
        std::array<int, 4> rowSignal = signal;
        if (m_rowProfile)
            for (std::size_t b = 0; b < 4; ++b) rowSignal[b] = static_cast<int>(std::lround(signal[b] * profile));
        const int amplitude = r >= m_rowNoise[0] && r < m_rowNoise[1] ? std::max(0, m_rowNoise[2]) : 2;
        if (amplitude == 2)
            NoiseRow(r, shotIndex, black, l.width, noisy.data());
        else
            for (int c = 0; c < l.width; ++c)
                noisy[static_cast<std::size_t>(c)] = black + SensorNoise(c, r, shotIndex, amplitude);
        if (activeRow)
            LightRow(std::max(0, l.left), std::min(l.width, l.right),
                     rowSignal[static_cast<std::size_t>(2 * (r & 1))],
                     rowSignal[static_cast<std::size_t>(2 * (r & 1) + 1)], black, columnKind.data(),
                     noisy.data());
        ClampRow(noisy.data(), l.width, row.data());
        for (const auto& a : m_litAreas)
            if (r >= a[0] && r < a[2])
                for (int c = std::max(0, a[1]); c < std::min(l.width, a[3]); ++c)
                    row[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::clamp(
                        black + SensorNoise(c, r, shotIndex) + rowSignal[static_cast<std::size_t>(2 * (r & 1) + (c & 1))],
                        0, 65535));
        for (auto it = m_hot.lower_bound({-1, -1}); it != m_hot.end(); ++it) {
            const auto [hc, hr] = *it;
            if (hr == r && activeRow && hc >= l.left && hc < l.right && columnKind[static_cast<std::size_t>(hc)] != 2)
                row[static_cast<std::size_t>(hc)] =
                    static_cast<std::uint16_t>(std::min(65535, row[static_cast<std::size_t>(hc)] + 20000));
        }
        if (l.twoOutputColumns > 1) {
            const std::size_t k = static_cast<std::size_t>(std::min(l.twoOutputColumns, l.width));
            natural.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(k));
            for (std::size_t j = 0; j < k / 2; ++j) {
                row[2 * j] = natural[j];
                row[2 * j + 1] = natural[k - 1 - j];
            }
        }
        if (l.syncColumn && width != 0) row[0] = 0xAA55;
        store();
    }
    return bytes;
}

void CSimulatedBackSensor::Attach(CSimulatedCameraBack& back, int backType,
                                  std::function<void(const SSimCommand&)> alsoOnCommand) {
    back.SetCommandHook([this, &back, backType, also = std::move(alsoOnCommand)](const SSimCommand& command) {
        if (also) also(command);
        OnCommand(back, backType, command.cdb);
    });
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
    // Type 3 sends its samples high byte first.
    std::vector<std::uint8_t> picture = PictureBytes(m_shots++, backType == 3);
    const std::uint32_t bytes = static_cast<std::uint32_t>(picture.size());
    back.SetPicture(std::move(picture));
    if (backType == 5 || backType == 7) {
        back.SetPageField(0x23, 10, bytes, 4);
        back.SetPageField(0x23, 6, static_cast<std::uint32_t>(m_layout.width), 2);
        back.SetPageField(0x23, 8, static_cast<std::uint32_t>(m_layout.height), 2);
    }
}
