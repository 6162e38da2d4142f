// CRawShotCorrection: the correction state that removes a back's dark offset, black pattern,
// sensitivity differences and defects from a raw shot, with the calibration record it was
// loaded from. A plain object without virtual operations, created by its users with new;
// the camera object owns the one of the connected back and the current one of the loaded
// calibration. Only its life cycle and the gain section of its calibration record exist so
// far; the correction itself is still to come.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CRawShotCorrection {
public:
    // The gain section of a calibration record: tag "GAIN", version, the gain shift s (gains
    // are in units of 2^s), the master gain (0: one unit), the sensor type, the flag byte and
    // the gain of each channel.
    struct SGainSection {
        std::array<char, 4> tag{'G', 'A', 'I', 'N'};
        std::int32_t version = 0;
        std::int32_t gainShift = 0;
        std::int32_t masterGain = 0;
        std::int32_t sensorType = 0;
        std::uint8_t flags = 0;
        std::vector<std::int32_t> channelGains;
    };

    CRawShotCorrection() = default;
    CRawShotCorrection(const CRawShotCorrection&) = delete;
    CRawShotCorrection& operator=(const CRawShotCorrection&) = delete;
    ~CRawShotCorrection() = default;

    // The gain section of the loaded calibration record; none without one.
    const SGainSection* GetGainSection() const { return m_gainSection.get(); }
    void SetGainSection(std::unique_ptr<SGainSection> section) { m_gainSection = std::move(section); }

private:
    std::unique_ptr<SGainSection> m_gainSection;
};
