// Saving what the preview shows to a file: the final scan through the line pipeline into a
// TIFF (turned when rotated, or through a temporary TIFF into a JPEG), or the export of the
// current camera shot through the capture flow. CApp::SaveScanToFile wires it to the preview
// window; the preview window, the capture flow and the dialogs are reached through
// ISaveScanLinks, so that tests drive the whole save with a recording stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CFileSpec;
class CImageData;
class CImageFileDirectory;
class CStream;

// Results of the save besides the image data's scan statuses (0 or -1 saved, 1 cancelled).
inline constexpr int kSaveScanTooLarge = 20;
inline constexpr int kSaveScanTooManySteps = 21;
inline constexpr int kSaveScanNoDiskSpace = 1000;
// The largest output and the most scanner steps a scan may have.
inline constexpr std::uint64_t kSaveScanMaxOutputBytes = 0x80000000u;
inline constexpr std::uint32_t kSaveScanMaxSteps = 65500;
// The free space a scan needs beyond its output.
inline constexpr std::uint64_t kSaveScanDiskReserve = 10000;
// The working buffer that turns a rotated scan.
inline constexpr std::uint32_t kSaveScanRotateBufferBytes = 500000;
// The JPEG quality dialog's answer that ends the save at once.
inline constexpr int kJpegQualityAbort = -2;

// The file types of a save, as the preview window keeps the last one.
enum ESaveFileType { eSaveFileTIFF = 0, eSaveFileJPEG = 1, eSaveFileDNG = 2 };

// The save dialog's request: title, filter ("Tiff Files (*.tif)|*.tif|...||"), default
// extension and default name.
struct SSaveScanDialog {
    std::u16string title;
    std::string filter;
    std::string defaultExtension;
    std::u16string defaultName;
};

class ISaveScanLinks {
public:
    virtual ~ISaveScanLinks() = default;
    // The preview window.
    virtual bool IsCameraMode() = 0;
    virtual bool IsCurrentDeviceCamera() = 0;
    virtual int GetSaveFileType() = 0;
    virtual void SetSaveFileType(int type) = 0;
    virtual int GetJpegQuality() = 0;
    virtual void SetJpegQuality(int quality) = 0;
    // The preview's status text of the string number (0 clears it).
    virtual void ShowSaveStatus(unsigned textId) = 0;
    // The setup changed, its list refreshed and the browser's entry of the current file
    // refreshed and scrolled to, after a shot's file was saved.
    virtual void RefreshAfterFileSave() = 0;
    virtual void RefreshScanStatus() = 0;
    // The raw scan file scan window, when it exists (enable: only when it is visible).
    virtual void EnableScanFileWindow(bool enable) = 0;
    // Dialogs: the JPEG quality dialog's answer (negative when cancelled); the save dialog
    // (false when cancelled); the colour manager's CMYK conversion.
    virtual int AskJpegQuality(int quality) = 0;
    virtual bool RunSaveDialog(const SSaveScanDialog& request, std::u16string& path) = 0;
    virtual bool CanConvertToCMYK() = 0;
    // The capture flow: whether it exists, its source kind (1 camera mode), its current file.
    virtual bool HasCaptureFlow() = 0;
    virtual int GetCaptureSourceKind() = 0;
    virtual std::u16string GetCurrentFilePath() = 0;
    // The export of the current shot as a save task: its result.
    virtual int ExportCurrentShot(const CFileSpec& target, int quality) = 0;
    // The current shot's metadata into a written TIFF's directory.
    virtual void AddShotMetadata(CImageFileDirectory& directory) = 0;
    // The current image setting stored into the current shot's raw file, named after the
    // saved file (the capture flow's WriteSettingToFile).
    virtual void WriteSettingToFile(const std::u16string& target) = 0;
    // The synchronous conversion of a TIFF file into a JPEG file.
    virtual bool ConvertTIFFToJPEG(const CFileSpec& source, const CFileSpec& target, int quality) = 0;
};

// What one save works on besides the links.
struct CSaveScanContext {
    CImageData* imageData = nullptr;
    ISaveScanLinks* links = nullptr;
    // Free bytes on the file system of a folder (0 when unknown).
    std::function<std::uint64_t(const std::u16string& folder)> freeSpace;
    // The output's bytes and the scanner steps the scan needs (the image data's and the
    // film scanner's own when not set).
    std::function<std::uint64_t()> outputBytes;
    std::function<std::uint32_t()> stepsNeeded;
    // Opens a saved file in the linked application (the preferences' option on).
    std::function<void(const std::u16string& path)> openInLinkedApp;
    // The default-name counter and the temporary-file counter: they only grow during a run.
    unsigned* nameCounter = nullptr;
    int* temporaryCounter = nullptr;
    // The final scan into a stream: its result, and whether it was cancelled by a failure.
    std::function<std::int16_t(CStream* stream, const std::string& title, bool& cancelled)> runScan;
};

// The save itself (CApp::SaveScanToFile without the preview window look-up). An empty path
// asks for one.
int SaveScanWith(CSaveScanContext& context, std::u16string path);

// The current shot's metadata added to a written TIFF file: its directory is read again, the
// links add the metadata and the directory is written back. A file that cannot be reopened
// or holds no valid directory stays as it is.
void AddShotMetadataToFile(ISaveScanLinks& links, const std::string& path);

// The file type of a path by its file name's extension, letter case ignored.
ESaveFileType SaveFileTypeOf(const std::u16string& path);

// The final scan into the stream inside the standard exception handlers: each sets the
// result to 1 and the cancelled flag and reports the exception.
std::int16_t RunFinalScanInto(CImageData* imageData, CStream* stream, const std::string& title, bool& cancelled);
