// The capture flow as the preview window drives it: the open file's kind, the scanner
// preview and the camera shot. The window's default flow runs the capture flow's scanner
// preview and scans into raw files, and hands camera shots to the application's camera
// capture flow; tests give recording flows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "camera/capture/CaptureFlow.h"
#include "core/FileSpec.h"

class CBitMap32Buffer;
class CImageFileDirectory;
class CPreviewWindow;
class CRawImageFile;

// File kinds of the open file.
inline constexpr int kCaptureFileScan = 0;
inline constexpr int kCaptureFileCamera = 1;
inline constexpr int kCaptureFileNone = 2;

// Stages of the capture flow the window follows (OnCaptureFlowStage): a scan begins on a
// frame of its own choosing; a scan ended (told as the next frame of a run starts scanning,
// so that the view is grey and fitted for its lines); a file was written (a frame of a run
// is done); a capture begins.
inline constexpr int kCaptureStageScanBegins = 0;
inline constexpr int kCaptureStageScanEnded = 1;
inline constexpr int kCaptureStageFileWritten = 2;
inline constexpr int kCaptureStageCaptureBegins = 3;

class IPreviewCaptureFlow {
public:
    virtual ~IPreviewCaptureFlow() = default;
    virtual int GetFileKind() = 0;
    virtual void SetFileKind(int kind) = 0;
    // A file is open, and its closing (the kind becomes "none").
    virtual bool HasCurrentFile() { return false; }
    virtual void CloseCurrentFile() {}
    // Runs a scanner preview into the preview: 0 or -1 done, 1 cancelled or refused, else
    // the number of a message of the scanner errors that it has shown.
    virtual int RunScannerPreview(int argument) = 0;
    // Triggers a shot of the current camera: 0 or a capture error code (negative).
    virtual int CaptureShot(bool liveVideo) = 0;

    // --- Scans into raw scan files and the full image ---
    // Scans the frames of the device scanner into new raw scan files of the image list's
    // folder: the last frame's code (0, 8 or a frame code); the run's error log goes to
    // `errors`. The two options pass through to the frames.
    virtual int ScanToRawFile(std::u16string& errors, bool first, bool second) {
        return (void)errors, (void)first, (void)second, 1;
    }
    // The folder the image list shows (and new raw scan files go to); empty for none.
    virtual CFileSpec GetImageListFolder() { return m_imageListFolder; }
    virtual void SetImageListFolder(const CFileSpec& folder) { m_imageListFolder = folder; }
    // Whether the open file exists on disk.
    virtual bool CurrentFileExists() { return false; }
    // Drops the image the preview shows.
    virtual void DropCurrentImage() {}
    // The full-image poll: the code of the work that ended since the last poll (0 for none),
    // and the file whose full image completed (code 2).
    virtual int PollFullImageState() { return 0; }
    virtual CFileSpec GetCompletedFullImageFile() { return {}; }
    // The progress of the development of the capture that is the current file (false when
    // none runs for it).
    virtual bool GetCaptureProgress(float& fraction) { return (void)fraction, false; }
    // Takes note that the preview shows the stored thumbnail of a file.
    virtual void NoteShownThumbnail(const CFileSpec& spec) { (void)spec; }
    // Whether the camera back answers (a camera preview needs it).
    virtual bool IsBackConnected() { return true; }
    // The plane of marked pixels that full-resolution renders paint (null for none).
    virtual const CBitMap32Buffer* GetAuxiliaryPlane() { return nullptr; }

    // --- The open file as the window switches to it and shows it ---
    virtual CFileSpec GetCurrentFileSpec() { return {}; }
    // The open file was renamed on the disk: it goes on under its new name and folder.
    virtual void RenameOpenFile(const CFileSpec& file) { (void)file; }
    // Opens the file as the flow's current file (openArg and openFlags are the flow's own);
    // false when it cannot. `rawFrameData`: the file delivers raw frame data.
    virtual bool SwitchToFile(const CFileSpec& file, int openArg, int openFlags, bool& rawFrameData) {
        return (void)file, (void)openArg, (void)openFlags, (void)rawFrameData, false;
    }
    // The flow transfers directly into the preview (whether the open file delivers raw frame
    // data is SwitchToFile's answer).
    virtual bool IsDirectTransfer() { return false; }
    // Stops and deletes a running background reader.
    virtual void StopBackgroundReader() {}
    // The stored setting index in use (-1 none, -2 after a scan to raw files), and whether
    // the open file has a stored setting of an index (-1: a current one).
    virtual int GetCurrentSettingIndex() { return -1; }
    virtual void SetCurrentSettingIndex(int index) { (void)index; }
    virtual bool HasSetting(int index) { return (void)index, false; }
    // The capture flow's approval handler: whether an approval level change is allowed, and
    // the news of one.
    virtual bool AcceptsApprovalChange() { return true; }
    virtual void ApprovalLevelChanged(int level) { (void)level; }
    // The shot's capture size mode. (The open capture's preview size is the application's
    // camera capture flow's, which the window reads through its capture-flow link.)
    virtual int GetCaptureSizeMode() { return 0; }
    virtual void SetCaptureSizeMode(int mode) { (void)mode; }
    // The file is marked as reduced (no high-resolution display).
    virtual bool IsReduced() { return false; }
    // The permanent removal of the file, or without one of the capture folder list's selected
    // images (deleted from disk, out of the list); whether the open file was among them.
    virtual bool FileRemoved(const CFileSpec* file) { return (void)file, false; }
    // The pending temporary shot files of the capture folder (message 30303).
    virtual void ProcessTempFiles() {}
    // Progressive lines of a shot: the preview size recomputed on the first chunk (true when
    // it changed), one line converted into the preview buffer, the preview updated from the
    // converted lines, and the end of a chunk sequence.
    virtual bool RecomputePreviewSize() { return false; }
    virtual void ConvertLine(const std::uint16_t* source, std::uint16_t* target, int width) {
        for (int i = 0; i < width * 3; ++i)
            target[i] = source[i];
    }
    virtual void UpdatePreviewLines(int firstLine, int lineCount) { (void)firstLine, (void)lineCount; }
    virtual void EndOfChunks() {}
    // Writes the open file's final image to the target (the save of a shown file): 0 when
    // written, else an error (1: nothing to export).
    virtual int ExportCurrentFile(const CFileSpec& target, int quality) { return (void)target, (void)quality, 1; }
    // Stores the working image's current setting in the open raw file under the name (its
    // extension dropped, made unique in the file) as the file's current setting, and reads
    // the file's settings again: 0 when stored, -1 when not.
    virtual int StoreSettingInCurrentFile(const std::string& name) { return (void)name, -1; }
    // The working image's corrections replace the open file's current setting (its name
    // kept) and the file is saved: 0, or -1 when nothing was stored.
    virtual int StoreCurrentSettingInCurrentFile() { return -1; }
    // The open file's IPTC block into a TIFF directory (nothing when the file holds none).
    virtual void WriteIPTCToDirectory(CImageFileDirectory* directory) { (void)directory; }

protected:
    CFileSpec m_imageListFolder;
};

// The window's own flow over its image data.
class CPreviewScanFlow : public IPreviewCaptureFlow, public CCaptureFlow {
public:
    explicit CPreviewScanFlow(CPreviewWindow& window);
    int GetFileKind() override { return m_kind; }
    void SetFileKind(int kind) override { m_kind = kind; }
    // The capture flow's scanner preview (holder check, lamp, colour device) drawing into the
    // window's view.
    int RunScannerPreview(int argument) override;
    // The application's camera capture flow takes the shot; without one: "not supported".
    int CaptureShot(bool liveVideo) override;
    // The capture size mode is the application's camera capture flow's (0 without one).
    int GetCaptureSizeMode() override;
    void SetCaptureSizeMode(int mode) override;
    // Scans the frames of the device scanner into raw scan files of the image list's folder
    // through the capture flow's frame run (PreviewScanFlowScans.cpp): the last frame's code.
    // The file written last becomes the open one and the main window's title shows its name.
    int ScanToRawFile(std::u16string& errors, bool first, bool second) override;
    bool CurrentFileExists() override;
    // The full-image step of the application's camera capture flow (this flow's own without
    // one), which the window polls while it waits for a full image, and the file it delivered.
    int PollFullImageState() override;
    CFileSpec GetCompletedFullImageFile() override;
    bool GetCaptureProgress(float& fraction) override;
    // The application's camera capture flow adopts the temporary shot files its capture
    // folder lists into its shots waiting for development.
    void ProcessTempFiles() override;
    // The capture flow's removal over the image browser's capture folder list.
    bool FileRemoved(const CFileSpec* file) override;
    // A removed file is forgotten by the camera flow as well: its current picture and full
    // image reader when it was that file, and a capture of it still waiting for development.
    bool ForgetFile(const CFileSpec& file) override;
    bool IsOpenFile(const CFileSpec& file) override { return !m_file.GetName().empty() && file == m_file; }
    // The reader filling a full image: this flow's own and the application's camera capture
    // flow's (which reads the files it opens itself) are ended and deleted.
    void StopBackgroundReader() override;
    // The back of the application's camera capture flow's camera reports itself connected;
    // false without that flow or its camera.
    bool IsBackConnected() override;
    // The burn-out mask of the open camera file, which the camera capture flow read from the
    // file when it made it its picture; none for other files.
    const CBitMap32Buffer* GetAuxiliaryPlane() override;
    // The camera capture flow made a camera file its current picture by itself (a file opened
    // from its lists): this flow takes it as its open file of the camera kind without opening
    // it again. False when the camera flow has no such file.
    bool AdoptCameraFile();
    // The raw scan file the last run wrote last (it stays known after the window closes it).
    const CFileSpec& GetLastRawScanFile() const { return GetLastScanFile(); }

    // --- The file it opened: a raw scan file or a TIFF file, read by the file scanner, with
    // the image settings stored in it (PreviewScanFlowFiles.cpp) ---
    ~CPreviewScanFlow() override;
    bool HasCurrentFile() override { return !m_file.GetName().empty(); }
    CFileSpec GetCurrentFileSpec() override { return m_file; }
    void RenameOpenFile(const CFileSpec& file) override;
    void CloseCurrentFile() override;
    bool SwitchToFile(const CFileSpec& file, int openArg, int openFlags, bool& rawFrameData) override;
    int GetCurrentSettingIndex() override { return m_settingIndex; }
    void SetCurrentSettingIndex(int index) override { m_settingIndex = index; }
    bool HasSetting(int index) override;
    CImageSetting* GetCurrentImageSetting(int index) override;
    // The file scanner's final scan of the open file into a TIFF file; a camera file is
    // queued as a save task of the capture flow's export (0 when queued).
    int ExportCurrentFile(const CFileSpec& target, int quality) override;
    // The capture flow's store of a setting into a raw file, on the open file.
    int StoreSettingInCurrentFile(const std::string& name) override;
    // A camera file through the application's camera capture flow, a raw scan file here.
    int StoreCurrentSettingInCurrentFile() override;
    // The IPTC block of the open file: a camera file's from the application's camera capture
    // flow, which read it when it switched to the file; a raw scan file's from this flow's
    // own handler, which takes the file's block when it opens it.
    void WriteIPTCToDirectory(CImageFileDirectory* directory) override;

protected:
    // The run's status lines become rows of the log progress window: a line stays open (a
    // scanned file's, with its thumbnail, until the frame's status ends) and is changed while
    // it is; a line begun while another is open ends that one first.
    void SetStatusText(int kind, const std::string& text, std::int32_t thumbnailWidth,
                       std::int32_t thumbnailHeight, const std::uint8_t* thumbnail) override;
    void EndStatus() override;
    void SetStatusValue(int value) override;
    // A frame scanning (state 1) and done (state 2) reach the window as the stages of the
    // same numbers; a frame done is the flow's current file, which the window then names.
    void SetFrameState(int frameIndex, int state) override;
    void SetPreviewCaption(const std::string& text, int index) override;
    void SetStatusFile(const CFileSpec* file) override;
    void SetPreviewPixels(std::int32_t width, std::int32_t height, const std::uint8_t* rgb) override;
    // The step runs on a thread of its own while the windows go on answering.
    void RunFileStep(const std::function<void()>& step) override;
    // The window's one task list: the application capture flow's, so that a scan's final TIFF
    // is saved in the background as in camera mode, shown in the task window and asked about
    // at Exit.
    CTaskManager* GetTaskManager() override;
    // The task window of that task list: a queued save brings it up as in camera mode.
    void ShowTaskWindow(bool show) override;
    // The current device's name, for the scanner's colour device.
    std::string GetScanDeviceName() override;
    // The application's version text, for the source records of the scanned files.
    std::string GetSoftwareName() override;
    // The local time's offset from UTC, which the scanned files' IPTC time keeps.
    std::int32_t GetTimeZoneOffset() override;
    // The main window's title (from the scan's thread too).
    void SetWindowTitle(const std::string& title) override;
    // The preview scan draws into the window's view.
    int ScanPreviewImage() override;
    // A raw scan's corrected preview is drawn into the window's view as it comes, which
    // repaints its lines as a preview scan's.
    SPreviewDisplay GetPreviewDisplay() override;
    CPreviewLineHandler* InstallCallback(CPreviewLineHandler* handler) override;
    // A scan that begins on another frame than the one asked for (or after the scanner
    // changed its mode on its own) is followed by the window: the stage of a begun scan.
    void AnnounceFrame(std::int32_t frame) override;

private:
    // The capture flow works with the window's image data, the application's preferences, the
    // image list's folder as its capture folder and the clones folder, when one exists.
    void BindToWindow();
    // The image browser's capture folder list, when it shows the image list's folder, lists
    // and selects the new files of a run.
    void BorrowBrowserList();
    // A raw scan file the run wrote becomes the open one; false when it is not on disk.
    bool OpenWrittenFile(const CFileSpec& written);
    // A camera's raw file goes through the application's camera capture flow; false without
    // one (or when that flow refuses the file).
    bool SwitchToCameraFile(const CFileSpec& file, int openArg);
    void ReleaseCameraFile(bool always);

    CPreviewWindow& m_window;
    int m_kind = kCaptureFileNone;
    CFileSpec m_file;
    std::unique_ptr<CRawImageFile> m_rawFile;
    int m_settingIndex = -1;
    bool m_statusOpen = false;
};
