// CStepStitch: the stitch state of the shot a camera back is capturing, made ready before each
// picture of a shot step: the shot's stitch record starts as not measured, and a sensor read
// out through two outputs gets the working copy of width x height samples that the stitch
// correction of the shot corrects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefiles/StitchParams.h"

class CStepStitch {
public:
    CStepStitch() = default;
    CStepStitch(const CStepStitch&) = delete;
    CStepStitch& operator=(const CStepStitch&) = delete;
    ~CStepStitch();

    // Sensor types 8 and 9 get a working copy of width x height samples (the record starts as
    // kind 25) and the not-carried-out flag cleared; other types, a geometry that is not
    // positive or a failed allocation leave no copy and the flag set.
    void Prepare(int sensorType, std::int32_t width, std::int32_t height);
    void Release();
    // The stitch correction of the picture in the working copy (width x height samples that
    // the caller has filled, rows packed): the seam at width / 2 is measured (or a stored
    // record used) and corrected in the copy, the result kept in the state's record. False
    // without a copy of that size, or when nothing was corrected.
    bool CorrectCopy(int sensorType, std::uint16_t noiseLevel, double gain, std::int32_t width, std::int32_t height);
    // A correction pass ran on the picture since the last Prepare.
    bool IsMeasured() const { return m_measured; }

    const StitchState& GetState() const { return m_state; }
    std::uint16_t* GetCopy() const { return m_copy; }
    std::size_t GetCopySamples() const { return m_samples; }

private:
    StitchState m_state;
    std::uint16_t* m_copy = nullptr;
    std::size_t m_samples = 0;
    bool m_measured = false;
};
