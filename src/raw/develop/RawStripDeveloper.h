// The raw development's strip developer: what a CTaskProcessCrop runs for one strip of a shot
// developed with the settings read at the start. Captures are cut into bands by the capture's
// crop development (DevelopCaptureCrop), whose bands the crop development's own job developer
// runs.
#pragma once

#include <cstdint>

#include "raw/develop/DevelopRawImage.h"
#include "tasks/CameraWorkerTasks.h"

class CLensInfo;

class CRawImageStripDeveloper : public CRawStripDeveloper {
public:
    // Every strip develops with the settings the development read at its start.
    explicit CRawImageStripDeveloper(const RawDevelopSettings& settings) : m_settings(settings) {}
    // 1 when the strip was developed, 0 when not: cancelled, refused, or ended by the integer 1
    // a green-mismatch stage throws (its temporaries are released by then).
    int DevelopRawImage(const CDevelopStripArgs& args) override;

private:
    RawDevelopSettings m_settings;
};

// The strip arguments of one development in the order of DevelopRawImage.
CDevelopStripArgs MakeDevelopStripArgs(std::uint16_t* output, CRawDevelopRecord& record, const CLensInfo* lens,
                                       std::uint16_t noiseLevel, std::int32_t lineOption, std::int32_t margin,
                                       CTaskQueues* progress, std::uint32_t aberrationFlags, std::int32_t fullWidth,
                                       std::int32_t fullHeight, CRawImageFile* raw, std::int32_t illumination);
