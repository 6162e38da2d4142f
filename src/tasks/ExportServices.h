// What the export server asks of its neighbours: the capture flow with the capture folder's
// image list, the camera that develops captures, and the image data's file source. Those
// objects implement these interfaces; the server never reaches them otherwise.
#pragma once

#include <cstdint>
#include <string>

class CExportJob;
class CFileSpec;
class CImageCorrection;
class CImageDescription;
class CProgress;
class CRawImageFile;
class CStream;

// The values a capture is developed with.
struct CDevelopRecord {
    // Pixels of the capture; all 0 develops the whole capture.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    float gains[3] = {1.0f, 1.0f, 1.0f};
    // The correction's exposure factor (1.0: none).
    double ev = 1.0;
    std::int32_t colorModel = 0;
    std::int32_t colorNoiseRadius = 0;
    std::int16_t noiseFilterBias = 0;
    std::int32_t lensCorrection = 0;
    std::int32_t vignetteAmount = 0;
};

class CExportCamera {
public:
    virtual ~CExportCamera() = default;
    // Develops the capture into the image data reserved on the output stream; true on success.
    virtual bool DevelopCaptureToStream(CStream* output, CRawImageFile* raw, CProgress* progress,
                                        const CDevelopRecord& record) = 0;
    // White-balance gains of a colour temperature and tint for a capture mode and capture-info
    // revision.
    virtual void GetWhiteBalanceGains(std::int32_t kelvin, double tint, std::int32_t captureMode,
                                      std::int32_t revision, float gains[3]) = 0;
    // The colour model the capture was taken with (used in place of colour model 4).
    virtual std::int32_t GetCaptureColorModel(CRawImageFile* raw) = 0;
};

class CExportCaptureFlow {
public:
    virtual ~CExportCaptureFlow() = default;
    // 0 on success, 1 on failure.
    virtual int ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, std::int16_t quality) = 0;
    virtual void OpenInLinkedApp(const CFileSpec& file, bool force) = 0;
    // The preference for opening results in the linked application.
    virtual bool IsOpenResultOn() = 0;
    // Stores the setting into the raw file (and refreshes its thumbnail).
    virtual void WriteSettingToFile(CImageCorrection* correction, CImageDescription* description,
                                    const CFileSpec& raw, const std::string& name, bool refresh) = 0;
    // The capture folder's image list.
    virtual void UpdateImageEntry(const CFileSpec& file) = 0;
    virtual void ShowDevelopProgress(const CFileSpec& file, int tenths) = 0;
    // Writes the job file, deletes the sources when the job still asks for it, and deletes the
    // job.
    virtual void FinishExportJob(CExportJob* job) = 0;
};

// The image data's file source: reads a TIFF file as if it were a scanner.
class CExportFileSource {
public:
    virtual ~CExportFileSource() = default;
    // Closes the open file and opens the given one; false when it cannot be opened.
    virtual bool SetFile(const CFileSpec& file) = 0;
    // A nonzero resolution replaces the one read from the file.
    virtual void SetScanResolution(std::uint16_t resolution) = 0;
};
