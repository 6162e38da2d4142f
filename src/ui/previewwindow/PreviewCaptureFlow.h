// The capture flow as the preview window drives it: the open file's kind, the scanner
// preview and the camera shot. The window's default flow scans the device scanner's preview
// into the view and has no camera road yet; tests give recording flows.
#pragma once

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

private:
    CPreviewWindow& m_window;
    int m_kind = kCaptureFileNone;
};
