// The raw development's strip developer: what a CTaskProcessCrop runs for one band of a shot,
// and the banded development that cuts a record into bands and develops them at once, one on
// the caller's thread and the others as crop-processing tasks on threads of their own.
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

// The record of band `index` of `count` (output rows split evenly): its own copy of the data
// rows (or columns, for a turned image) it needs, with a context of 8 pixels where the
// shot has them; `samples` receives the copy's storage, which the caller frees with free().
// False when the copy cannot be allocated.
bool MakeBandRecord(const CRawDevelopRecord& whole, int index, int count, CRawDevelopRecord& band,
                    std::uint16_t** samples, int* firstOutputRow);

// Develops a one-shot record in `count` bands at once (at most the output height), reading
// the settings once, without lens corrections; every band reports to and asks `progress`
// (through one lock). True when every band developed.
bool DevelopRawImageInBands(int count, std::uint16_t* output, const CRawDevelopRecord& record,
                            std::uint16_t noiseLevel, std::int32_t lineOption, CTaskQueues* progress,
                            CRawImageFile* raw);
