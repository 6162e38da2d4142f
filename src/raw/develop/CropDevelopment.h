// What a crop development of a camera capture hands the raw development: the request, the
// bands and the prepared job of each band, and CCropDevelopment, the raw development side
// that prepares and develops a band (CRawCropDevelopment). The capture folder's crop
// development (camera/capture/CaptureDevelopment.h) drives it.
#pragma once

#include <cstdint>

#include "core/XRect.h"

class CCamera;
class CProgress;
class CRawColorCorrection;
class CRawImageFile;
class CRawStripDeveloper;

// A crop development request, passed by value.
struct SCropDevelopRequest {
    CCamera* camera = nullptr;
    CProgress* progress = nullptr;
    CXRect crop; // image pixels; left equal to right: the whole image
    double colour[3] = {1.0, 1.0, 1.0};
    double factor = 1.0;
    // Set into every band's raw colour correction: A its method override (the colour model),
    // B its film curve type (2, the correction's own, unless a caller has one).
    std::int32_t valueA = 0;
    std::int32_t filterStrength = 0;
    std::int32_t valueB = 2;
    std::int16_t bandValue = 0;
    std::int32_t developValue = 0;
};

// One band of a development: image rows [first, last) developed, of which `skip` leading
// rows are overlap and `keep` rows are written.
struct SCaptureBand {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t skip = 0;
    std::int32_t keep = 0;
};

// The prepared development job of one band.
struct SCropJob {
    CXRect area;                     // image pixels of the band
    std::int32_t filterLevel = 5;
    std::int32_t strength = 20;
    double colour[3] = {1.0, 1.0, 1.0}; // the request's colour vector times its factor
    const SCropDevelopRequest* request = nullptr;
    std::int32_t rotation = 0;          // of the developed image: 0, 90, 180 or 270
    std::uint16_t* ownBuffer = nullptr; // the job's own output (captures of kind 2 and up)
    void* handle = nullptr;             // the development side's job
};

// The raw development side of a crop development.
class CCropDevelopment {
public:
    virtual ~CCropDevelopment() = default;
    // Threads of the camera's task server.
    virtual int GetThreadCount() = 0;
    // Size of the raw image (false when it cannot be read), its capture kind, and the
    // information's flag word and stored strength.
    virtual bool GetImageInfo(CRawImageFile* raw, std::int32_t& width, std::int32_t& height, int& kind,
                              std::uint32_t& flags, std::int32_t& storedStrength) = 0;
    // Prepares the job of a band (its area and values are set); false when the raw image
    // cannot be read.
    virtual bool Prepare(CRawImageFile* raw, SCropJob& job) = 0;
    virtual void Release(SCropJob& job) = 0;
    // The raw colour correction of a prepared job (its colour value already set from the
    // job's colour vector), or null when the job has none.
    virtual CRawColorCorrection* GetColorCorrection(SCropJob&) { return nullptr; }
    // Develops a prepared job: its strip arguments carry the output, the job (as mosaic) and
    // the filter level and strength.
    virtual CRawStripDeveloper& GetStripDeveloper() = 0;
    // Corrects the seam between the sensor halves of a prepared job (column -1: detected); a
    // shot measured here keeps its parameters in its file's capture record (in memory: the
    // caller writes the source record).
    virtual void CorrectStitch(SCropJob& job, std::int32_t column, std::int32_t value) = 0;
    // Fills (width / factor) x (height / factor) RGB16 pixels by sub-sampling the job.
    virtual bool FillReduced(SCropJob& job, int factor, std::uint16_t* output) = 0;
};
