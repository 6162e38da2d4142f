// Vertical stripe detection in CCD calibration lines: per column, runs of consecutive
// lines in which the column is a local maximum or minimum against the same channel of its
// neighbours, and the spread of the profile of column means per channel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CStatVStribes {
public:
    explicit CStatVStribes(std::uint32_t valuesPerLine);
    virtual ~CStatVStribes() = default;

    // Starts a round; the run limit comes from the debug key "CCDSequenceLimit" (1 .. 127),
    // else 19. Run states carry over from earlier rounds.
    void Begin();
    // Returns the number of columns whose run reached the limit.
    std::uint32_t AddLine(const std::uint16_t* line);
    void End();

    bool IsFinished() const { return m_finished; }
    std::uint32_t LinesAdded() const { return m_linesAdded; }
    std::int32_t RunLimit() const { return m_runLimit; }
    std::int16_t RunState(std::uint32_t column) const { return m_states[column]; }
    // The stripe offset of a value after End.
    std::int16_t Offset(std::uint32_t column) const { return m_work[column]; }
    // Per channel 0, 1, 2 of the stripe profile.
    std::int16_t ProfileMaximum(int channel) const { return m_maximum[channel]; }
    std::int16_t ProfileMinimum(int channel) const { return m_minimum[channel]; }
    std::int16_t ProfileDeviation(int channel) const { return m_deviation[channel]; }

    static constexpr std::int32_t kDefaultRunLimit = 19;

private:
    std::uint32_t m_valuesPerLine = 0;
    bool m_active = false;
    bool m_finished = false;
    std::uint32_t m_linesAdded = 0;
    std::int32_t m_runLimit = kDefaultRunLimit;
    std::vector<std::uint32_t> m_sums;
    // Runs go up to twice the limit (254 at most), past a signed byte.
    std::vector<std::int16_t> m_states;
    std::vector<std::int16_t> m_profile;
    std::vector<std::int16_t> m_work;
    std::array<std::int16_t, 3> m_maximum{};
    std::array<std::int16_t, 3> m_minimum{};
    std::array<std::int16_t, 3> m_deviation{};
};
