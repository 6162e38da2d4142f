// What the batch list needs of the rest of the program: the current image data, its scanner,
// the preview window and view, the batch scan window and the save dialog. The application
// installs its own object; without one the defaults answer as if none of them existed.
#pragma once

#include <cstdint>
#include <string>

class CImageData;
class CImageDescription;
class QWidget;

class IBatchLinks {
public:
    virtual ~IBatchLinks() = default;

    // --- The application ---
    virtual CImageData* GetImageData() { return nullptr; }
    virtual QWidget* GetMainWindow() { return nullptr; }

    // --- The scanner of an image data ---
    // The feeder type of the image data's scanner; 0 without a scanner or an open device.
    virtual int GetFeederType(CImageData* source);
    // The scanner's time estimate for a scan; 0 without a scanner.
    virtual std::int32_t EstimateScanSeconds(CImageData* source, CImageDescription* description,
                                             std::uint32_t bytes);
    // Prepares the image data's correction and applies its profiles (without redrawing).
    virtual void PrepareSource(CImageData* source);

    // --- The preview window ---
    virtual bool HasPreviewWindow() { return false; }
    // Its no-update flag (bit 0x1000000 of the window's flag word).
    virtual bool GetNoUpdate() { return false; }
    virtual void SetNoUpdate(bool on) { (void)on; }
    // Turns the preview by -90 and +90 degrees.
    virtual void RotateLeft() {}
    virtual void RotateRight() {}
    virtual bool NeedsPrescan() { return false; }
    // -1 when no new preview was needed, 0 when one was started or none could be.
    virtual int StartPrescanIfNeeded(bool feederChanged) { return (void)feederChanged, -1; }
    virtual void UpdateSetupControls() {}
    // Stops the preview's running render and waits for it to end, without running the event
    // loop: the setup it reads is about to change.
    virtual void StopPreviewRender() {}

    // --- The preview view ---
    virtual bool ViewHasImage() { return false; }
    virtual void SetViewHasImage(bool on) { (void)on; }
    virtual void RequestUpdate(int argument, int mode) { (void)argument, (void)mode; }
    virtual void FitToPage() {}
    // Repaints the view at once with its do-not-draw flag set, then restores the flag.
    virtual void RepaintViewWithoutImage() {}
    virtual void WaitForUpdateThread() {}
    virtual void UpdateTrackerRect() {}
    virtual void InvalidateView() {}

    // --- The batch scan window ---
    virtual bool HasBatchWindow() { return false; }
    virtual int GetBatchFeederPosition() { return 0; }
    virtual void SetBatchFeederPosition(int position) { (void)position; }
    virtual void RepaintBatchWindow() {}

    // --- The save dialog ---
    // Runs the save dialog for a batch destination (remembered-folder slot `location`,
    // starting with `initial`) through the modal runner: IDOK with the path in `chosen`, else
    // what the run answered (IDCANCEL, -1 for a failed run).
    virtual int RunSaveDialog(QWidget* parent, int location, const std::u16string& initial,
                              std::u16string& chosen);
};

// The installed links; the defaults when none is installed. Setting null restores them.
IBatchLinks& GetBatchLinks();
void SetBatchLinks(IBatchLinks* links);
