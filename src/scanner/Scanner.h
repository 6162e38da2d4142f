// CScanner: a source of scan lines, the film scanner or a file read as if it were one.
// This base answers as an unknown scanner with no data: the device scanners and the file
// source derive from it. CScannerTIFF is the file source.
#pragma once

#include <atomic>
#include <cstdint>

#include "film/FrameScanner.h"
#include "scanner/ScanSpec.h"

class CFilmRepair;
class CImageDescription;
class CProgress;

// Set when the scanner's front button asks a running scan to stop; the image data clears
// it around each run. Read and written from different threads.
extern std::atomic<bool> gScannerStopRequest;

class CScanner : public CFrameScanner {
public:
    // Results of ReadLine.
    static constexpr std::uint16_t kEndOfData = 0xFFFF;

    CScanner() = default;
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;
    ~CScanner() override = default;

    // Source size in centimetres.
    virtual float GetMaxWidth() { return 0.0f; }
    virtual float GetMaxLength(int /*a*/, int /*b*/) { return 0.0f; }
    // The sharpen stage's first factor and the enhanced-shadow factor.
    virtual float GetSpeedFactor() { return 0.0f; }
    // 0 when a line was delivered (count = 16-bit samples), kEndOfData at the end.
    virtual std::uint16_t ReadLine(std::uint16_t* /*buffer*/, std::uint32_t& count) {
        count = 0;
        return kEndOfData;
    }
    // Size and resolution of the source's preview data.
    virtual std::uint32_t GetLineCount() { return 0; }
    virtual std::uint32_t GetLineWidth() { return 0; }
    virtual double GetPreviewResolution() { return 0.0; }
    virtual double GetResolution() { return 0.0; }
    // Output resolution over source resolution.
    virtual double GetScale() { return 1.0; }
    virtual std::uint16_t StartScan(CImageDescription* /*description*/, bool /*preview*/,
                                    CProgress* /*progress*/, std::int32_t /*a*/, std::int32_t /*b*/,
                                    void* /*request*/, bool /*flag*/, std::uint16_t /*extraLines*/) {
        return 0;
    }
    virtual void EndScan() {}
    virtual std::uint32_t GetScanLineCount() { return 0; }
    virtual int GetBufferFreePercent() { return 100; }
    virtual bool IsDataReady(int /*unused*/) { return true; }
    // Pixels a line of the started scan holds.
    virtual std::uint32_t GetScanLineWidth() { return 0; }
    // Maps the samples of a delivered line through the scanner's line tables; nothing
    // for a source without tables.
    virtual void ApplyLineTable(std::uint16_t* /*line*/, std::uint32_t /*pixels*/) {}
    // Calibrates the source for a scan of the description: 0, or the source's error code.
    virtual std::uint16_t CalibrateForScan(CImageDescription* /*description*/, CProgress* /*progress*/,
                                           int /*flags*/) {
        return 0;
    }
    // The preview request that fits a buffer of `maxPixels` pixels; this base has no
    // frame geometry and asks for nothing.
    virtual CScanSpec MakePreviewSpec(std::uint32_t /*maxPixels*/) { return {}; }

    // Device services of film scanners; the base is a scanner without front button,
    // motor or lamp.
    // Whether the model has a front scan button that the configuration leaves on.
    virtual bool HasFrontButton() { return false; }
    virtual void SetControlBit(int /*value*/, int /*line*/) {}
    // Reads and clears a pending press of the front button.
    virtual bool IsScanButtonPressed() { return false; }
    virtual void SetScanMode(int /*mode*/, int /*position*/, int /*move*/) {}

    // The film repair engine the scanned lines pass through during a run (not owned).
    void SetDamageRepair(CFilmRepair* repair) { m_damageRepair = repair; }
    CFilmRepair* GetDamageRepair() const { return m_damageRepair; }

    // An unknown scanner for the frame tables.
    int GetModelIndex() const override { return 0; }
    std::uint32_t GetModelMask() const override { return 0; }
    int GetCCDSetting() const override { return 0; }
    int GetWidthVariant() const override { return 0; }
    int GetGeneration() const override { return 0; }
    std::uint32_t GetCapabilityBits() const override { return 0; }
    int GetFeederType() const override { return 0; }
    int GetStatusFeederType() const override { return 0; }
    int GetFeederVariant() const override { return 0; }

private:
    CFilmRepair* m_damageRepair = nullptr;
};

// The file source: reads a TIFF file as if it were a scanner, for the given description.
class CScannerTIFF : public CScanner {
public:
    explicit CScannerTIFF(CImageDescription* description) : m_description(description) {}
    CImageDescription* GetDescription() const { return m_description; }

private:
    CImageDescription* m_description;
};
