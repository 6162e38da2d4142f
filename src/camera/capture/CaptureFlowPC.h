// CCaptureFlowPC: the desktop capture flow. It owns the 16-bit preview buffer that full
// images are read into (3072 x 2048 without a camera, else the camera's image size), runs
// full-image reads and capture development on worker threads, writes JPEG previews and
// conversions, and reaches the application's windows through ICaptureWindowSide: the
// preview's offscreen, the task window, the main window title and the linked applications.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "tasks/ExportServices.h"

class CDeviceManager;
class CFullImageReaderPC;
class CProgressInPreviewPC;
class CRawImageFile;
class ICaptureWindowSide;

// The local time's offset from UTC in seconds (east positive); -1 when it cannot be read.
std::int32_t LocalTimeZoneOffset();

// The flow is also what its export server asks of it (CExportCaptureFlow): JPEG conversion,
// opening results, storing settings into raw files and the capture folder list's entries.
class CCaptureFlowPC : public CCaptureFlow, public CExportCaptureFlow {
public:
    static constexpr std::int32_t kNoCameraPreviewWidth = 3072;
    static constexpr std::int32_t kNoCameraPreviewHeight = 2048;

    // `windows` may be null (no windows); neither it nor the camera is owned.
    CCaptureFlowPC(CImageData* data, CCamera* camera, ICaptureWindowSide* windows);
    ~CCaptureFlowPC() override;

    std::int32_t GetTimeZoneOffset() override;
    std::int64_t GetRGB16BufferCapacity() override { return m_bufferCapacity; }
    std::uint16_t* GetRGB16Buffer() override { return m_previewBuffer.empty() ? nullptr : m_previewBuffer.data(); }
    std::int32_t GetBufferWidth() const { return m_bufferWidth; }
    std::int32_t GetBufferHeight() const { return m_bufferHeight; }

    // Stops a running reader and starts a new one on the file into the preview buffer; 0.
    int StartFullImageRead(const CFileSpec& raw) override;
    CFullImageReaderPC* GetFullImageReader() const { return m_reader.get(); }
    // The JPEG preview of a listed raw file into the target folder (the TIFF preview is the
    // base flow's); -1 when the file is not listed or has no usable preview.
    std::int16_t WriteJpegPreviewFile(const CFileSpec& raw, const CFileSpec& targetFolder, int qualityCode);
    // With the JPEG flag (`jpeg` non-zero) the JPEG preview at the quality code, else the
    // base flow's TIFF preview.
    int WritePreviewFile(const CFileSpec& raw, const CFileSpec& target, int jpeg, int qualityCode) override;
    std::int16_t ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, int qualityCode, int unused);

    // ---- What the export server asks (its thread for the conversion, else the UI's) ----
    // 0 when the JPEG file was written, else 1.
    int ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, std::int16_t quality) override;
    // Opens the file in the linked application when forced or when the preference is on.
    void OpenInLinkedApp(const CFileSpec& file, bool force) override;
    bool IsOpenResultOn() override;
    using CCaptureFlow::WriteSettingToFile;
    void WriteSettingToFile(CImageCorrection* correction, CImageDescription* description, const CFileSpec& raw,
                            const std::string& name, bool refresh) override;
    void UpdateImageEntry(const CFileSpec& file) override;
    void StopPreviewRender() override;
    // The desktop list shows no development progress on its entries.
    void ShowDevelopProgress(const CFileSpec& file, int tenths) override;
    // The capture folder's list finishes the job; without a list its job file is written and
    // the job deleted, its sources kept.
    void FinishExportJob(CExportJob* job) override;

    void ShowTaskWindow(bool show) override;
    // The application's task window shows the flow's polled tasks (nothing while quitting).
    void UpdateTaskWindow() override;
    // True (nothing started) for a CFileSpec without a path; else hands it to the linked
    // application and answers false.
    bool LaunchExternalEditor(const CFileSpec& spec, std::uint8_t option);
    void SetWindowTitle(const std::string& title) override;
    // The preset name in the text dialog: "Neutralization Preset based on " and the base
    // name, the title "Create", the initial text "Untitled"; empty when cancelled.
    std::string AskPresetName(const std::string& baseName) override;
    CActiveCapture* CreateActiveCapture(CCamera* camera, const CFileSpec& file, int developmentMode,
                                        bool keepFile) override;
    // Bytes of an offscreen line (width x 4) and the offscreen's line count.
    std::int32_t GetLineBytes();
    std::int32_t GetLineCount();

    // The preview window's callbacks, installed by the window that makes the flow (null: no
    // preview window). The line callback takes the rows of a shot as they arrive: `lineCount`
    // rows from `firstLine` on, `width` 16-bit RGB pixels each; null rows end the picture. It
    // runs on the thread that drives the shot. The file callback is handed the file that the
    // flow is about to make its picture.
    using LineCallback = void (*)(int firstLine, int lineCount, int width, const std::uint16_t* lines, void* user);
    using FileCallback = void (*)(const CFileSpec& file, void* user);
    void SetPreviewWindowCallbacks(LineCallback lines, FileCallback file, void* user) {
        m_lineCallback = lines;
        m_fileCallback = file;
        m_previewWindow = user;
    }
    // The camera's preview rows of a shot run through the flow's own preview chain and go on
    // to the preview window's line callback as they arrive.
    void OnPreviewRows(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                       const std::uint16_t* pixels) override;
    // The preview window refills its setups and refreshes its output controls, when there
    // is one.
    void InvalidatePreview() override;
    // Hands the file to the preview window, when there is one.
    void ShowFileInPreview(CFileSpec file) override;
    // Unless the application quits: the current file is looked up in the flow's image list
    // (when it has one) and every detail view updates its feedback from it directly, its
    // feedback threads suspended meanwhile (the window side's detail feedback).
    void AddCurrentFileToList() override;
    // Renames the current file: 0 (also for an empty path or the same path in other letter
    // case), else the system's error number; the current file names the new path after a
    // rename.
    int RenameCurrentFile(const std::string& newPath);

    // Whether the flow works for a camera (the preview window tells it at its start and when
    // the device changes between camera and scanner), and the device manager it works with
    // (not owned; null: none).
    void SetCameraFlag(bool camera) { m_cameraFlag = camera; }
    bool GetCameraFlag() const { return m_cameraFlag; }
    void SetDeviceManager(CDeviceManager* manager) { m_deviceManager = manager; }
    CDeviceManager* GetDeviceManager() const { return m_deviceManager; }
    void SelectCurrentDeviceAgain() override;
    // The application's version text.
    std::string GetSoftwareName() override;

    // Asks a running full-image reader to stop after its current line (the application's
    // exit, before the thread registry stops the workers); false when there is none.
    bool RequestCaptureWorkerStop();

    // The flow's progress reporter: a shot's progress in the preview window's progress area.
    CProgressInPreviewPC* GetPreviewProgress() const { return m_progress.get(); }

protected:
    void StopFullImageReader() override;
    bool DeleteEndedFullImageReader() override;
    // The preview progress for a shot into a temporary file or in capture mode 0, else the
    // image data's progress.
    CProgress* GetShotProgress(bool previewProgress) override;
    ICaptureWindowSide* GetWindowSide() const { return m_windows; }

private:
    ICaptureWindowSide* m_windows;
    std::vector<std::uint16_t> m_previewBuffer;
    std::int64_t m_bufferCapacity = 0;
    std::int32_t m_bufferWidth = 0;
    std::int32_t m_bufferHeight = 0;
    std::unique_ptr<CFullImageReaderPC> m_reader;
    std::unique_ptr<CProgressInPreviewPC> m_progress;
    bool m_cameraFlag = false;
    CDeviceManager* m_deviceManager = nullptr;
    LineCallback m_lineCallback = nullptr;
    FileCallback m_fileCallback = nullptr;
    void* m_previewWindow = nullptr;
};
