// The export server's camera and file source as the capture flow gives them: the camera
// develops a capture through the raw development's crop development (none installed: the
// capture cannot be developed), and the file source is a desktop file scanner that reads
// the rendered TIFF files.
#pragma once

#include <cstdint>

#include "scanner/ScannerTIFFPC.h"
#include "tasks/ExportServices.h"

class CCaptureFlow;
class CCropDevelopment;

class CCaptureExportCamera : public CExportCamera {
public:
    // The flow's camera at the time of each call (neither is owned); `development` may be null.
    CCaptureExportCamera(CCaptureFlow* flow, CCropDevelopment* development) : m_flow(flow), m_development(development) {}

    void SetDevelopment(CCropDevelopment* development) { m_development = development; }
    CCropDevelopment* GetDevelopment() const { return m_development; }

    // False without a camera, a crop development or a raw capture; else the crop (all 0: the
    // whole capture) developed with the gains and the EV (an exposure factor) as factor.
    bool DevelopCaptureToStream(CStream* output, CRawImageFile* raw, CProgress* progress,
                                const CDevelopRecord& record) override;
    // The camera's colour temperature conversion for its sensor; the capture mode is the
    // conversion's variant. Neutral gains (1, 1, 1) without a camera or for 0 Kelvin.
    void GetWhiteBalanceGains(std::int32_t kelvin, double tint, std::int32_t captureMode, std::int32_t revision,
                              float gains[3]) override;
    // The colour model recorded in the capture's source information: its capture identity
    // (5 without a capture record).
    std::int32_t GetCaptureColorModel(CRawImageFile* raw) override;

private:
    CCaptureFlow* m_flow;
    CCropDevelopment* m_development;
};

// The export server's reading source: the desktop file scanner over the rendered TIFF.
class CCaptureExportFileSource : public CScannerTIFFPC, public CExportFileSource {
public:
    bool SetFile(const CFileSpec& file) override { return CScannerTIFF::SetFile(file); }
    // The whole file in centimetres (across, then down), so that a request without a crop
    // exports all of it.
    float GetMaxLength(int, int) override { return GetFrameWidth(true, GetDescription()); }
    float GetMaxWidth() override { return GetFrameHeight(); }
    // A nonzero resolution is used in place of the file's own.
    void SetScanResolution(std::uint16_t resolution) override {
        SetResolutionOverride(static_cast<float>(resolution));
    }
};
