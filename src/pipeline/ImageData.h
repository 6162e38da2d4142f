// CImageData: the working image. It binds one correction record, one image description,
// a colour manager, the scan sources (a device scanner and a file source), a progress
// reporter, the preview pixel store and six histograms, and serves the runs that turn
// source lines into an image: the choice of source, the preparation of the correction,
// the reading of source pixels through lens and camera pixel corrections, the preview
// store, the sharpen stage and the set-up of the film repair engine.
// All line data is 16-bit RGB, three interleaved 14-bit samples a pixel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CCameraPixelCorrection;
class CCaptureFlow;
class CColorManager;
class CFilmRepair;
class CHistogram;
class CImageBuffer;
class CImageCorrection;
class CImageDescription;
class CProgress;
class CResize;
class CScanner;
class CScannerTIFF;
class CSharpenAndBlur;
class CStream;

class CImageData {
public:
    static constexpr std::uint32_t kAlternatePixels = 810000;
    static constexpr std::uint32_t kMaxPreviewPixels = 1800000;
    // Pixels of the working line that ReadSourcePixels corrects lenses in.
    static constexpr std::uint32_t kWorkingLinePixels = 900;
    // Source kinds of SetSource.
    static constexpr int kSourceDevice = 1;
    static constexpr int kSourceFile = 2;

    CImageData();
    CImageData(const CImageData&) = delete;
    CImageData& operator=(const CImageData&) = delete;
    virtual ~CImageData();

    // Virtual operations of the platform forms.
    virtual void OnLine(int /*a*/, int /*b*/) {}
    virtual CProgress* GetProgress() { return m_progress; }
    // Byte budget of the line ring of the runs.
    virtual std::int32_t GetMemoryLimit() { return 100000; }
    // Places one corrected line into a 32-bit display bitmap of the unturned size
    // width x height, with the description's mirror and rotation. Answers the pixel
    // count, or y when the line lies below the image.
    virtual std::uint16_t MapLine(const std::uint16_t* line, std::uint8_t* destination,
                                  std::uint32_t rowBytes, std::uint32_t width, std::uint32_t height,
                                  std::int32_t x, std::int32_t y, std::uint32_t pixels);
    // Writes one display pixel and answers the address of the next.
    virtual std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue) = 0;
    virtual bool IsCancelled() { return m_cancelled.load(); }
    // Called every 20 source lines while a preview is rendered.
    virtual void Refresh() = 0;
    // A null correction or colour manager means this image data's own. Null when the
    // stage cannot be made; the run then goes without sharpening.
    virtual CSharpenAndBlur* CreateSharpener(std::uint32_t pixels, float firstFactor, float secondFactor,
                                             CImageCorrection* correction, CColorManager* colorManager);

    // 1 the device scanner, 2 the file source (created over the description when
    // missing); the kind goes into the record's SourceKind. Other kinds change nothing.
    void SetSource(int kind);
    // Readies the record's tables for a run and configures the camera pixel correction.
    void PrepareCorrection();
    // Copies `count` pixels of a source span at (x, y) of a width x height image into
    // `destination`, through the lens corrections (when the record asks for them and
    // the shot has lens data) and the camera pixel correction.
    void ReadSourcePixels(std::uint32_t count, const std::uint16_t* source, std::uint16_t* destination,
                          std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y);
    // Through the linked camera pixel correction, or copied.
    void ApplyPixelCorrection(std::uint32_t count, std::uint16_t* destination, const std::uint16_t* source);
    std::uint16_t* GetPreviewPixels(bool forceNormal);
    // 748 x the largest frame ratio lines of 900 pixels, at most 1,800,000 pixels.
    void AllocatePreviewBuffer();
    // Resolution-dependent capture sharpening (mode 1 only).
    bool GetCaptureSharpenParameters(float& factor, float& threshold);
    // Creates the film repair engine when missing and answers the extra lines its
    // scratch detection reads; a resolution below 1 means the source's.
    std::uint16_t SetupFilmRepair(double resolution);
    void ConfigureFilmRepair(std::uint32_t lineWidth, double sourceResolution, float factor,
                             bool strongAllowed);
    // Sets the colour manager's profiles and convert switch from a record (null: the
    // image data's own).
    static void ApplyProfiles(CImageData* imageData, CImageCorrection* correction);
    // Copies `pixels` preview pixels into the alternate store (at most its 810,000) and
    // answers the number copied.
    std::uint32_t CopyToAlternatePixels(const std::uint16_t* source, std::uint32_t pixels);

    CColorManager* GetColorManager() const { return m_colorManager; }
    void SetColorManager(CColorManager* colorManager) { m_colorManager = colorManager; }
    CImageCorrection* GetCorrection() const { return m_correction; }
    void SetCorrection(CImageCorrection* correction) { m_correction = correction; }
    CImageDescription* GetDescription() const { return m_description; }
    void SetDescription(CImageDescription* description) { m_description = description; }
    CScanner* GetCurrentSource() const { return m_currentSource; }
    CScanner* GetDeviceScanner() const { return m_deviceScanner; }
    CScannerTIFF* GetFileSource() const { return m_fileSource; }
    CImageBuffer* GetPreviewBuffer() const { return m_previewBuffer; }
    std::uint16_t* GetAlternatePixels() const { return m_alternatePixels.get(); }
    bool IsAlternateValid() const { return m_alternateValid; }
    void SetAlternateValid(bool valid) { m_alternateValid = valid; }
    CHistogram* GetHistogram(int index) const { return m_histograms[index]; }
    void SetCancelled(bool cancelled) { m_cancelled.store(cancelled); }
    CCameraPixelCorrection* GetCameraPixelCorrection() const { return m_cameraPixelCorrection; }
    void SetCameraPixelCorrection(CCameraPixelCorrection* correction) {
        m_cameraPixelCorrection = correction;
    }
    void SetCameraPixelCorrectionEnabled(bool enabled) { m_cameraPixelCorrectionEnabled = enabled; }
    CCaptureFlow* GetCaptureLink() const { return m_captureLink; }
    void SetCaptureLink(CCaptureFlow* link) { m_captureLink = link; }
    bool IsRawPreview() const { return m_rawPreview; }
    void SetRawPreview(bool raw) { m_rawPreview = raw; }
    void SetFilmRepairAllowed(bool allowed) { m_filmRepairAllowed = allowed; }
    CFilmRepair* GetFilmRepair() const { return m_filmRepair; }
    void SetCaptureSharpeningMode(std::int32_t mode) { m_captureSharpeningMode = mode; }

protected:
    CColorManager* m_colorManager = nullptr;
    std::uint16_t* m_previewPixels = nullptr;
    CImageBuffer* m_previewBuffer = nullptr;
    std::unique_ptr<std::uint16_t[]> m_alternatePixels;
    bool m_alternateValid = false;
    CImageCorrection* m_correction = nullptr;
    CImageDescription* m_description = nullptr;
    std::uint32_t m_previewPixelCount = 0;
    CProgress* m_progress = nullptr;
    CScanner* m_currentSource = nullptr;
    CScanner* m_deviceScanner = nullptr;
    CScannerTIFF* m_fileSource = nullptr;
    // Set by another thread to stop a rendering.
    std::atomic<bool> m_cancelled{false};
    float m_topBinShare = 0.0f;
    std::uint16_t m_peakLevel = 0;
    CHistogram* m_histograms[6] = {};
    CCameraPixelCorrection* m_cameraPixelCorrection = nullptr;
    bool m_rawPreview = false;
    bool m_filmRepairAllowed = true;
    CFilmRepair* m_filmRepair = nullptr;
    CResize* m_streamResizer = nullptr;
    std::int32_t m_captureSharpeningMode = 0;
    std::int32_t m_currentSetupIndex = -1;
    std::string m_currentSetupName;
    CStream* m_setupSnapshot = nullptr;
    bool m_setupIgnoresWhiteBalance = false;
    bool m_cameraPixelCorrectionEnabled = false;
    CCaptureFlow* m_captureLink = nullptr;

private:
    // The lens-correction working line; spans longer than it are corrected in pieces.
    std::unique_ptr<std::uint16_t[]> m_workingLine;
};
