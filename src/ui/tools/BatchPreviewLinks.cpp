#include "ui/tools/BatchPreviewLinks.h"

#include <QCoreApplication>
#include <QThread>

#include "ui/frame/PreviewLinks.h"
#include "ui/preview/Preview.h"
#include "ui/tools/BatchScanWindow.h"

namespace {
// The pause between two looks at the preview's update thread while waiting for its end.
constexpr unsigned long kUpdateThreadPollMs = 100;
} // namespace

bool CPreviewBatchLinks::HasPreviewWindow() {
    return GetPreviewWindowLink() != nullptr;
}

bool CPreviewBatchLinks::GetNoUpdate() {
    IPreviewWindowLink* window = GetPreviewWindowLink();
    return window && (window->GetStateWord() & kNoUpdateBit) != 0;
}

void CPreviewBatchLinks::SetNoUpdate(bool on) {
    if (IPreviewWindowLink* window = GetPreviewWindowLink()) {
        const std::uint32_t word = window->GetStateWord();
        window->SetStateWord(on ? word | kNoUpdateBit : word & ~kNoUpdateBit);
    }
}

void CPreviewBatchLinks::RotateLeft() {
    if (IPreviewWindowLink* window = GetPreviewWindowLink())
        window->RunCommand(kRotateLeftCommand);
}

void CPreviewBatchLinks::RotateRight() {
    if (IPreviewWindowLink* window = GetPreviewWindowLink())
        window->RunCommand(kRotateRightCommand);
}

bool CPreviewBatchLinks::NeedsPrescan() {
    IPreviewWindowLink* window = GetPreviewWindowLink();
    return window && window->NeedsPrescan();
}

int CPreviewBatchLinks::StartPrescanIfNeeded(bool feederChanged) {
    IPreviewWindowLink* window = GetPreviewWindowLink();
    return window ? window->StartPrescanIfNeeded(feederChanged) : 0;
}

void CPreviewBatchLinks::UpdateSetupControls() {
    if (IPreviewWindowLink* window = GetPreviewWindowLink())
        window->UpdateSetupControls(kSetupControlsMark);
}

void CPreviewBatchLinks::StopPreviewRender() {
    if (IPreviewWindowLink* window = GetPreviewWindowLink())
        window->StopPreviewRender();
}

bool CPreviewBatchLinks::ViewHasImage() {
    CPreview* view = GetPreviewView();
    return view && view->ShowsImage();
}

void CPreviewBatchLinks::SetViewHasImage(bool on) {
    if (CPreview* view = GetPreviewView())
        view->SetHasImage(on);
}

void CPreviewBatchLinks::RequestUpdate(int argument, int mode) {
    if (CPreview* view = GetPreviewView())
        view->RequestUpdate(argument, mode);
}

void CPreviewBatchLinks::FitToPage() {
    if (CPreview* view = GetPreviewView())
        view->FitToPage();
}

void CPreviewBatchLinks::RepaintViewWithoutImage() {
    CPreview* view = GetPreviewView();
    if (!view)
        return;
    const bool doNotDraw = view->SetDoNotDraw(true);
    view->RepaintNow(true, false);
    view->SetDoNotDraw(doNotDraw);
}

void CPreviewBatchLinks::WaitForUpdateThread() {
    CPreview* view = GetPreviewView();
    while (view && view->IsUpdateThreadAlive()) {
        QCoreApplication::processEvents();
        if (!view->IsUpdateThreadAlive())
            break;
        QThread::msleep(kUpdateThreadPollMs);
    }
}

void CPreviewBatchLinks::UpdateTrackerRect() {
    if (CPreview* view = GetPreviewView())
        view->UpdateCropTracker();
}

void CPreviewBatchLinks::InvalidateView() {
    if (CPreview* view = GetPreviewView())
        view->viewport()->update();
}

bool CPreviewBatchLinks::HasBatchWindow() {
    return GetBatchScanWindow() != nullptr;
}

int CPreviewBatchLinks::GetBatchFeederPosition() {
    CDlgToolBatchScan* window = GetBatchScanWindow();
    return window ? window->GetFeederPosition() : 0;
}

void CPreviewBatchLinks::SetBatchFeederPosition(int position) {
    if (CDlgToolBatchScan* window = GetBatchScanWindow())
        window->SetFeederPosition(position);
}

void CPreviewBatchLinks::RepaintBatchWindow() {
    if (CDlgToolBatchScan* window = GetBatchScanWindow())
        window->repaint();
}
