// CScannerTIFF: a TIFF file that looks like a scanner, so that the line-reading code that
// drives a film scanner can re-read a stored image. It reads the file through the TIFF
// directory reader, crops and resamples with CResize, can pass the lines through a lent
// film repair engine and can fill a second, thumbnail-sized output while it reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/FileSpec.h"
#include "scanner/Scanner.h"

class CImageFileDirectory;
class CStream;

class CScannerTIFF : public CScanner {
public:
    // StartScan's answer when the file cannot be opened, parsed or read.
    static constexpr std::uint16_t kFileError = 16;
    // OpenFile's answers.
    static constexpr std::int16_t kNoStream = -2;
    static constexpr std::int16_t kNotParsed = -1;
    // Pixels across a preview.
    static constexpr std::uint16_t kPreviewPixels = 768;
    // The highest resolution of a file without a resolution unit.
    static constexpr int kUnitlessLimit = 10000;

    explicit CScannerTIFF(CImageDescription* description = nullptr);
    ~CScannerTIFF() override;

    // Closes an open file, keeps the file spec and opens it: true when it opened.
    bool SetFile(const CFileSpec& spec);
    // 0 when open (or already open), -2 without a stream, -1 when the file is not a TIFF
    // image this scanner can replay (8 or 16 bits, at least three samples, uncompressed).
    std::int16_t OpenFile();
    void CloseFile();
    bool IsOpen() const { return fDirectory != nullptr; }

    // The speed factor recorded with the scan the file holds (GetSpeedFactor answers it).
    void SetNoiseFactor(float factor) { fNoiseFactor = factor; }
    void SetFileScale(float scale) { fFileScale = scale; }
    void SetResolutionOverride(float resolution) { fResolutionOverride = resolution; }
    // A raw scan file keeps a 16-bit preview of its picture in its third directory: with this
    // set, a preview no larger than that one is resampled from it instead of the whole image.
    void SetUseStoredPreview(bool use) { fUseStoredPreview = use; }
    // The second output of the next scan (3 x the second width samples per line, on the
    // 16-bit scale); StartScan's secondWidth turns it on. The scanner interface carries
    // only 32-bit values, so the buffer comes through here.
    void SetSecondOutput(std::uint16_t* buffer) { fSecondOutput = buffer; }
    std::uint32_t GetImageWidth() const { return fImageWidth; }
    std::uint32_t GetImageHeight();
    std::uint16_t GetBitsPerSample() const { return fBitsPerSample; }
    // The file's resolution in dots per inch (the description's without a unit).
    double GetFileResolution(CImageDescription* description) const;
    const CFileSpec& GetFileSpec() const { return fFileSpec; }
    CImageDescription* GetDescription() const { return fImageDescription; }
    // Binds the source to another image description (not owned).
    void SetDescription(CImageDescription* description) { fImageDescription = description; }

    bool IsNativeResolution(std::uint16_t dpi) override;
    float GetFrameHeight() override;
    float GetFrameWidth(bool exact, CImageDescription* description) override;
    float GetNoiseFactor() override { return fNoiseFactor; }
    int GetScannerType() override { return kTypeTIFF; }
    int GetResolutionLimit(CImageDescription* description) override;
    std::uint16_t ReadLine(std::uint16_t* buffer, std::uint32_t& count) override;
    std::uint16_t GetPreviewWidth() override { return fMinPixels; }
    // The width of the lines the started run delivers: resampled to the output width, or as
    // read (with margins, or at scale 1).
    std::uint32_t GetScanLineWidth() override {
        return fScale != 1.0f && !fWithMargins ? static_cast<std::uint32_t>(std::max(fOutputWidth, 0)) : fInputWidth;
    }
    float GetLowestResolution() override;
    float GetOpticalResolution() override;
    float GetScaleFactor() override;
    // The scale of a scan (not a preview) of the description, whatever the last run was.
    double GetScale() override { return ScanScaleFactor(); }
    // With margins the lines come as read, without them at the output's size.
    std::uint32_t GetScanLineCount() override {
        return static_cast<std::uint32_t>(std::max(fWithMargins ? fInputLines : fOutputLines, 0));
    }
    std::uint16_t GetDeviceName(char name[29]) override;
    std::uint16_t StartScan(CImageDescription* description, bool preview, CProgress* progress,
                            std::int32_t secondOutput, std::int32_t secondWidth, void* previewRequest,
                            bool withMargins, std::uint16_t margin) override;
    void EndScan() override;
    float GetStepResolution(int step, CImageDescription* description) override;

protected:
    // What a copy takes: settings, geometry, file and preview request, no open state.
    void CopySettingsFrom(const CScannerTIFF& other);

private:
    float ScanScaleFactor();
    bool ParseDirectory();
    // The next source line into `into` (the line buffer, or the caller's line when nothing
    // works on it between the file and the caller), through the repair when it is lent;
    // false when a line cannot be read or the repair fails.
    bool ReadSourceLine(std::uint16_t* into);
    bool ReadFileLine(std::uint32_t line, std::uint16_t* into);
    // The file's stored 16-bit preview when a preview of that size can be resampled from it
    // (the whole picture's shape, at least as large, plain 16-bit RGB lines), else null.
    CImageFileDirectory* StoredPreviewFor(std::uint32_t width, std::uint32_t lines) const;

    CFileSpec fFileSpec;
    CStream* fFileStream = nullptr;
    CImageFileDirectory* fDirectory = nullptr;
    // Where the current scan's lines come from: the main image, or its stored preview.
    CImageFileDirectory* fSourceDirectory = nullptr;
    std::uint32_t fSourceWidth = 0;
    std::uint32_t fSourceLines = 0;
    std::uint16_t fSourceSamples = 3;
    bool fUseStoredPreview = false;
    bool fOpenedOnce = false;
    std::uint16_t fBitsPerSample = 8;
    float fFileScale = 1.0f;
    std::uint16_t* fSecondOutput = nullptr;
    std::uint32_t fSecondWidth = 0;
    CResize* fSecondResize = nullptr;
    bool fSecondActive = false;
    std::uint32_t fImageWidth = 3072;
    std::uint32_t fImageHeight = 3072;
    double fFileResolution = 300.0;
    std::uint16_t fResolutionUnit = 1;
    float fNoiseFactor = 0.0f;
    float fResolutionOverride = 0.0f;
    std::uint16_t fSamplesPerPixel = 3;
    // Samples the line buffer holds (the whole file line with every sample of a pixel).
    std::size_t fLineSamples = 0;
    std::unique_ptr<std::uint16_t[]> fSecondLine;
    bool fFailed = false;
};
