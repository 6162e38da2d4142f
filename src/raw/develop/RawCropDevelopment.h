// The raw development behind a crop development of a camera capture: the capture's mosaic is
// read from its raw file once and shared by the jobs of all bands; each job copies the rows it
// develops (with the demosaic's context) and has its own colour correction, so bands develop
// at once on several threads. One-shot captures develop their mosaic; four- and sixteen-shot
// captures their stored composite (RGB, already turned, a sixteen-shot one at twice the
// size). The crop is in developed (turned) image pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "raw/develop/CropDevelopment.h"
#include "tasks/CameraWorkerTasks.h"

class CRawImageFile;

// The prepared development of one crop: its record over a private copy of the samples.
struct SCropDevelopmentJob;

// Prepares the job of a crop (`job.area`, developed image pixels) of a capture: the
// shared mosaic (read when `mosaic` is empty), the record and its colour correction with the
// job's colour vector. False when the raw image cannot be read, is no capture of one, four or
// sixteen shots whose samples fill its layout, or the area lies outside the developed image;
// `job.handle` is set only on success.
bool PrepareCropDevelopment(CRawImageFile* raw, SCropJob& job, std::shared_ptr<const std::vector<std::uint16_t>>& mosaic);
// Releases what PrepareCropDevelopment made (nothing when the job holds nothing).
void ReleaseCropDevelopment(SCropJob& job);

class CRawCropDevelopment : public CCropDevelopment {
public:
    // `threads` 0: the processors of the machine (at most 32).
    explicit CRawCropDevelopment(int threads = 0);
    int GetThreadCount() override;
    // The developed size (turned, without margins), the shot count as capture kind, the
    // capture record's setting mask as flags and the buffer's stored strength (auxValueA).
    bool GetImageInfo(CRawImageFile* raw, std::int32_t& width, std::int32_t& height, int& kind,
                      std::uint32_t& flags, std::int32_t& storedStrength) override;
    bool Prepare(CRawImageFile* raw, SCropJob& job) override;
    void Release(SCropJob& job) override;
    CRawColorCorrection* GetColorCorrection(SCropJob& job) override;
    CRawStripDeveloper& GetStripDeveloper() override { return m_developer; }
    void CorrectStitch(SCropJob& job, std::int32_t column, std::int32_t value) override;
    bool FillReduced(SCropJob& job, int factor, std::uint16_t* output) override;

private:
    // Develops a prepared job into the strip's destination: the job's strength as noise level
    // (0: the noise reduction's own), its filter level as margin, the capture's lens, the
    // request's band value as lens correction flags and its development value as
    // illumination strength (percent); 1 developed, 0 not (cancelled, refused or no job).
    class CJobDeveloper : public CRawStripDeveloper {
    public:
        int DevelopRawImage(const CDevelopStripArgs& args) override;
    };
    int m_threads;
    CJobDeveloper m_developer;
    // The mosaic of the raw file last read, kept while a job uses it.
    std::mutex m_mutex;
    const CRawImageFile* m_mosaicFile = nullptr;
    std::weak_ptr<const std::vector<std::uint16_t>> m_mosaic;
};
