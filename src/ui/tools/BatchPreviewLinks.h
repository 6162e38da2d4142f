// The preview side of the batch links: a batch entry applied to the preview reaches the
// preview window (its no-update bit, rotation commands, prescan and setup controls), its
// view (image flag, redraws, update thread, crop tracker) and the batch scan window's feeder
// position. Which windows those are is left to the derived links: the application's, or a
// test's.
#pragma once

#include "ui/frame/BatchLinks.h"

class CDlgToolBatchScan;
class CPreview;
class IPreviewWindowLink;

class CPreviewBatchLinks : public IBatchLinks {
public:
    // The preview window's flag word bit that holds off the preview's updates while an entry
    // is applied.
    static constexpr unsigned kNoUpdateBit = 0x1000000;
    // The preview window's rotation commands.
    static constexpr int kRotateLeftCommand = 1067;
    static constexpr int kRotateRightCommand = 32921;
    // The window mark handed to the setup controls' refresh.
    static constexpr unsigned kSetupControlsMark = '/';

    virtual IPreviewWindowLink* GetPreviewWindowLink() { return nullptr; }
    virtual CPreview* GetPreviewView() { return nullptr; }
    virtual CDlgToolBatchScan* GetBatchScanWindow() { return nullptr; }

    bool HasPreviewWindow() override;
    bool GetNoUpdate() override;
    void SetNoUpdate(bool on) override;
    void RotateLeft() override;
    void RotateRight() override;
    bool NeedsPrescan() override;
    int StartPrescanIfNeeded(bool feederChanged) override;
    void UpdateSetupControls() override;
    void StopPreviewRender() override;

    bool ViewHasImage() override;
    void SetViewHasImage(bool on) override;
    void RequestUpdate(int argument, int mode) override;
    void FitToPage() override;
    void RepaintViewWithoutImage() override;
    void WaitForUpdateThread() override;
    void UpdateTrackerRect() override;
    void InvalidateView() override;

    bool HasBatchWindow() override;
    int GetBatchFeederPosition() override;
    void SetBatchFeederPosition(int position) override;
    void RepaintBatchWindow() override;
};
