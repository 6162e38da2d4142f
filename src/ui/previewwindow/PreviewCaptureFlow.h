// The capture flow as the preview window drives it: the open file's kind, the scanner
// preview and the camera shot. The window's default flow scans the device scanner's preview
// into the view and has no camera road yet; tests give recording flows.
#pragma once

#include <string>

#include "core/FileSpec.h"

class CBitMap32Buffer;
class CPreviewWindow;

// File kinds of the open file.
inline constexpr int kCaptureFileScan = 0;
inline constexpr int kCaptureFileCamera = 1;
inline constexpr int kCaptureFileNone = 2;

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

    // --- Scans into raw scan files, the open file and the full image ---
    // Scans the prepared frame of the device scanner into a new raw scan file of the image
    // list's folder: 0, or an error of the scanner's; the run's error log goes to `errors`.
    virtual int ScanToRawFile(std::u16string& errors, bool first, bool second) {
        return (void)errors, (void)first, (void)second, 1;
    }
    // The folder the image list shows (and new raw scan files go to); empty for none.
    virtual CFileSpec GetImageListFolder() { return m_imageListFolder; }
    virtual void SetImageListFolder(const CFileSpec& folder) { m_imageListFolder = folder; }
    // The open file (an empty specification for none), and whether it exists on disk.
    virtual CFileSpec GetCurrentFileSpec() { return {}; }
    virtual bool CurrentFileExists() { return false; }
    // The open file's setting index (-2: none chosen).
    virtual void SetCurrentSettingIndex(int index) { (void)index; }
    // Drops the image the preview shows.
    virtual void DropCurrentImage() {}
    // The full-image poll: the code of the work that ended since the last poll (0 for none),
    // and the file whose full image completed (code 2).
    virtual int PollFullImageState() { return 0; }
    virtual CFileSpec GetCompletedFullImageFile() { return {}; }
    // Takes note that the preview shows the stored thumbnail of a file.
    virtual void NoteShownThumbnail(const CFileSpec& spec) { (void)spec; }
    // Whether the camera back answers (a camera preview needs it).
    virtual bool IsBackConnected() { return true; }
    // The plane of marked pixels that full-resolution renders paint (null for none).
    virtual const CBitMap32Buffer* GetAuxiliaryPlane() { return nullptr; }

protected:
    CFileSpec m_imageListFolder;
};

// The window's own flow over its image data.
class CPreviewScanFlow : public IPreviewCaptureFlow {
public:
    explicit CPreviewScanFlow(CPreviewWindow& window) : m_window(window) {}
    int GetFileKind() override { return m_kind; }
    void SetFileKind(int kind) override { m_kind = kind; }
    int RunScannerPreview(int argument) override;
    // No camera road exists yet: "not supported".
    int CaptureShot(bool liveVideo) override;
    // The device scanner's lines, unchanged, into "<file name> NNN.ruv" of the image list's
    // folder (PreviewRawScanFile.cpp).
    int ScanToRawFile(std::u16string& errors, bool first, bool second) override;
    CFileSpec GetCurrentFileSpec() override { return m_currentFile; }
    bool CurrentFileExists() override;
    void SetCurrentSettingIndex(int index) override { m_settingIndex = index; }
    int GetCurrentSettingIndex() const { return m_settingIndex; }

private:
    CPreviewWindow& m_window;
    int m_kind = kCaptureFileNone;
    CFileSpec m_currentFile;
    int m_settingIndex = -2;
};
