// Opening the selection of a list: each image of the work list in an information window of
// its own; or a camera card image first loaded into the capture folder's list (unless that
// list holds it already, found by its back and shot ids), then, for a single image, selected
// and opened from the capture folder's view.
#include <cstdint>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "core/AppState.h"
#include "imagefiles/RawImageFile.h"
#include "settings/Progress.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"

namespace {

constexpr int kOpenFilterTextId = 1014;

// The wait cursor for the life of the scope.
struct COpenWaitCursor {
    COpenWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~COpenWaitCursor() { QApplication::restoreOverrideCursor(); }
    COpenWaitCursor(const COpenWaitCursor&) = delete;
    COpenWaitCursor& operator=(const COpenWaitCursor&) = delete;
};

// Sets the preview window's state bit for the life of the scope; cleared however it ends.
struct COpenBusyBit {
    explicit COpenBusyBit(IPreviewWindowLink* p) : preview(p) {
        if (preview)
            preview->SetStateWord(preview->GetStateWord() | CThumbnailHandlerPC::kOpenSelectionBusyBit);
    }
    ~COpenBusyBit() {
        if (preview)
            preview->SetStateWord(preview->GetStateWord() & ~CThumbnailHandlerPC::kOpenSelectionBusyBit);
    }
    COpenBusyBit(const COpenBusyBit&) = delete;
    COpenBusyBit& operator=(const COpenBusyBit&) = delete;
    IPreviewWindowLink* preview;
};

} // namespace

void CThumbnailHandlerPC::OpenWorkListImages() {
    std::vector<CFileSpec> files;
    for (CRawImageFile* record : GetWorkItems())
        files.push_back(record->GetFileSpec());
    for (const CFileSpec& file : files)
        OpenInfoWindow(file);
}

std::int16_t CThumbnailHandlerPC::LoadSelectionIntoFolder(CProgress* progress) {
    return LoadImages(nullptr, eLoadSelected, false, std::string(), -1, progress, 0, false);
}

std::int16_t CThumbnailHandlerPC::OpenSelection(bool open, QWidget* progressParent) {
    const std::int16_t count = CThumbnailHandler::CountSelected();
    if (count == 0 || m_pView == nullptr)
        return count;
    IPreviewWindowLink* preview = GetPreviewLink();
    COpenBusyBit busy(preview);
    COpenWaitCursor wait;
    std::unique_ptr<CProgress> progress(MakeProgressWindow(progressParent));
    CRawImageFile* first = GetFirstSelected();
    // The ids and the file are taken now: loading the list again may replace the record.
    const std::uint32_t backId = first ? first->GetBackSerial() : 0;
    const std::uint32_t shotId = first ? first->GetShotValue() : 0;
    const CFileSpec firstFile = first ? first->GetFileSpec() : CFileSpec();

    CCaptureFlow* flow = GetFlow();
    auto* folderList = flow ? dynamic_cast<CThumbnailHandlerPC*>(flow->GetThumbnailHandler()) : nullptr;
    IIconViewerLink* folderView = folderList ? folderList->GetView() : nullptr;
    if (folderView) {
        folderList->SetNameFilter(std::string());
        if (QWidget* window = folderView->GetControlWindow())
            if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(window, kOpenFilterTextId)))
                edit->clear();
        if (folderList->FindImageByIds(backId, shotId, true) == nullptr) {
            if (open && preview) {
                preview->SetCardFileFlag(IsCardList());
                preview->OpenFileWithSetting(firstFile, -1);
            }
            const std::int16_t before = folderList->GetCount(true);
            LoadSelectionIntoFolder(progress.get());
            if (preview)
                preview->SetCardFileFlag(true);
            // The load lists what it copied in the capture folder's list (a failed load may
            // still have listed some images).
            const bool changed = folderList->GetCount(true) != before;
            if (changed) {
                if (preview) {
                    if (!flow->GetCurrentFile().GetName().empty())
                        preview->OpenFileWithSetting(flow->GetCurrentFile(), flow->GetCurrentSettingIndex());
                    else
                        preview->ClearShownImage();
                }
                return 0;
            }
            if (!IsAppQuitting()) {
                folderList->SortImages();
                folderView->RecalcLayout(true);
                UpdateView();
                m_pView->RecalcLayout(true);
            }
        }
    }

    if (!IsAppQuitting() && count == 1 && open && folderView) {
        CRawImageFile* found = folderList->FindImageByIds(backId, shotId, false);
        if (found != nullptr) {
            const int shown = folderList->GetImageCount();
            for (int i = 0; i < shown; ++i)
                if (folderList->IsSelected(i)) {
                    folderList->SetSelected(i, false);
                    folderView->InvalidateIcon(i, false);
                }
            const int index = folderList->CThumbnailHandler::FindImageIndex(found->GetFileSpec(), false);
            if (index >= 0) {
                folderList->SetSelected(index, true);
                folderView->InvalidateIcon(index, false);
                folderView->OpenSelectedImage(false);
            }
        }
    }
    return 0;
}
