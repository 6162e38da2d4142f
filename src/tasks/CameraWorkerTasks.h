// Worker tasks of the camera code that run without a task server, each on a registered thread
// of its own: the calibration-shot taker (a long-lived worker waiting for requests) and the
// two one-shot slices of a parallel computation, a strip of a raw development and a half of a
// Bayer noise reduction. The camera fetch worker is CTaskCaptureFetcher. The owner creates
// their queues, launches them and deletes each after its thread has ended; the one-shot
// workers' Run answer is in the data of the quit reply (a strip's low result byte, 0 for a
// noise-reduction half); the whole result stays in fWorkResult.
#pragma once

#include <cstdint>

#include "tasks/Task.h"

class CRawImageFile;
class CTaskQueues;

// The calibration-shot driver of the camera calibration.
class CCalibrationShotDriver {
public:
    virtual ~CCalibrationShotDriver() = default;
    // Takes one calibration shot; 0 on success.
    virtual int TakeCalibrationShot() = 0;
};

// The twelve arguments of one development strip, in the order of the development call.
struct CDevelopStripArgs {
    void* destination = nullptr;
    const void* mosaic = nullptr;
    const void* lensInfo = nullptr;
    std::int16_t value16 = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    CTaskQueues* progress = nullptr; // the strip's progress and cancel channel
    std::int32_t third = 0;
    std::int32_t fourth = 0;
    std::int32_t fifth = 0;
    CRawImageFile* raw = nullptr;
    std::int32_t sixth = 0;
};

// The raw development pipeline's strip development.
class CRawStripDeveloper {
public:
    virtual ~CRawStripDeveloper() = default;
    virtual int DevelopRawImage(const CDevelopStripArgs& args) = 0;
};

// The noise reduction's Bayer filter: runs with a fresh engine state, which it frees again.
// 0, 1 when a work buffer cannot be had, or 2 when it refuses the arguments (odd sizes,
// strength outside 0 to 100, an unknown mode, an image too small to filter). The quad
// engine's form is CBayerNoiseEngineFilter (noise/BayerNoiseEngineFilter.h).
class CBayerNoiseFilter {
public:
    virtual ~CBayerNoiseFilter() = default;
    virtual int RunBayerNoiseReduction(std::int32_t width, std::int32_t height, std::uint16_t* image,
                                       std::int32_t line, std::int32_t mode, double strength, double iso) = 0;
};

// Takes one calibration shot per run request whose data is 0 and answers each with a run
// reply whose data is 0, whatever the shot's result; a quit or empty request ends it.
class CTaskCalibrationShooter : public CTask {
public:
    explicit CTaskCalibrationShooter(CCalibrationShotDriver* driver) : fDriver(driver) {}
    int Run() override;

    CCalibrationShotDriver* fDriver;
    bool fStop = false;
};

// One strip of a raw development.
class CTaskProcessCrop : public CTask {
public:
    CTaskProcessCrop(CRawStripDeveloper* developer, const CDevelopStripArgs& args)
        : fDeveloper(developer), fArgs(args) {}
    // The low byte of the development's result (the whole result is in fWorkResult).
    int Run() override;

    CRawStripDeveloper* fDeveloper;
    CDevelopStripArgs fArgs;
    int fWorkResult = 0;
};

// One half of a Bayer noise reduction: `height` rows of `width` samples from `image`, filtered
// with the owner's mode, strength and ISO value, so that both halves filter alike.
class CTaskNoiseReduction : public CTask {
public:
    CTaskNoiseReduction(CBayerNoiseFilter* filter, std::uint16_t* image, std::int32_t width, std::int32_t height,
                        std::int32_t mode, double strength, double iso)
        : fFilter(filter), fImage(image), fWidth(width), fHeight(height), fMode(mode), fStrength(strength),
          fIso(iso) {}
    // 0; the filter's result is kept in fWorkResult only.
    int Run() override;

    CBayerNoiseFilter* fFilter;
    std::uint16_t* fImage;
    std::int32_t fWidth;
    std::int32_t fHeight;
    std::int32_t fMode;
    double fStrength;
    double fIso;
    int fWorkResult = 0;
};
