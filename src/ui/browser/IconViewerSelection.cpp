// The operations on the viewer's selection: deleting (or emptying a camera back), approval
// levels, loading into the preview or from the camera back, modify-selected, re-sorting by
// approval, and a few queries.
#include <sys/statvfs.h>

#include <limits>

#include <QApplication>
#include <QCursor>
#include <QPointer>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/WindowsVersion.h"
#include "imagefiles/RawImageFile.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/OKCancel.h"
#include "ui/kit/QtPlatform.h"

namespace {
constexpr unsigned kSelectionDeleteMessage = 30302;
constexpr unsigned kSelectionRecycleMessage = 30321;
constexpr unsigned kSelectionOpenMessage = 30304;
constexpr std::uint32_t kSelectionBusyBit = 0x10000;
// The preview's status after the selection was loaded from the camera back.
constexpr unsigned kBankLoadedStatusText = 41940;

QString SelectionText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

// Shows the wait cursor while it lives.
struct CSelectionWaitCursor {
    CSelectionWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CSelectionWaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

bool CIconViewer::DeleteSelected() {
    if (!m_pThumbnailHandler)
        return false;
    CBrowserContext& context = GetBrowserContext();
    const bool shift = IsShiftKeyDown();
    if (IsBackImport() && IsAltKeyDown() && shift) {
        const QString caption = SelectionText("Delete All images in bank", 41875);
        const QString text = SelectionText("This will delete ALL images in the bank! The operation cannot be "
                                           "undone! Do you really want to proceed?",
                                           41874);
        const QString okText = SelectionText("Delete All", 41873);
        int answer = 0;
        if (context.runOkCancel) {
            answer = context.runOkCancel(this, caption, text, okText);
        } else {
            COKCancel dialog(this);
            dialog.m_sCaption = caption;
            dialog.m_sMessage = text;
            dialog.m_sOkText = okText;
            answer = RunModalDialog(&dialog) == 1 ? 1 : 0;
        }
        if (answer != 1 || !m_pThumbnailHandler->HasCamera())
            return false;
        m_pThumbnailHandler->DeleteAllOnBack();
        if (IsBankMode() && m_pThumbnailHandler->IsBankList())
            m_pThumbnailHandler->RestartBank();
        RecalcLayout(true);
        return true;
    }
    int mode = context.nDeleteMode;
    if (!shift && (IsWindows9x() || IsWindowsMe())) {
        // Without the recycle-files dialog of the NT family: a plain question, then a
        // permanent delete.
        const std::u16string caption = LoadResourceText("Delete", 41686);
        const int answer = AppMessageBoxEx(
            LoadResourceText("Are you sure you want to permanently delete the selected images?. Press shift key to "
                             "skip this warning.",
                             41685),
            ToWindowHandle(this), caption.c_str(), MB_OKCANCEL);
        if (answer == IDCANCEL)
            return false;
        mode = kBrowserDeletePermanently;
        context.nDeleteMode = mode;
    } else if (!shift) {
        int chosen = IsBackImport() ? kBrowserDeletePermanently : context.nDeleteMode;
        if (!context.runRecycleDialog ||
            !context.runRecycleDialog(this, parentWidget(), !IsBackImport(), chosen))
            return false;
        mode = chosen;
        context.nDeleteMode = chosen;
    }
    if (IsBackImport()) {
        if (m_pThumbnailHandler->DeleteSelectedOnBack() > 0) {
            RecalcLayout(true);
            return true;
        }
        return false;
    }
    if (mode != kBrowserDeletePermanently && mode != kBrowserDeleteToTrash)
        return false;
    CountSelectedWork();
    // The anchor goes with its icon; an anchor on the first icon stays (it then marks the icon
    // that takes the first place).
    if (m_nAnchorIndex > 0 && m_pThumbnailHandler->IsSelected(m_nAnchorIndex))
        m_nAnchorIndex = -1;
    if (IPreviewWindowLink* preview = GetPreviewWindowLink())
        preview->SendMessage(mode == kBrowserDeletePermanently ? kSelectionDeleteMessage
                                                               : kSelectionRecycleMessage,
                             reinterpret_cast<std::uintptr_t>(this), 0);
    return true;
}

void CIconViewer::SetSelectedMark(int level) {
    if (!m_pThumbnailHandler)
        return;
    {
        CSelectionWaitCursor wait;
        CountSelectedWork();
        m_pThumbnailHandler->SetApprovalOfWorkList(level);
    }
    InvalidateSelectedCells();
    ApplyMarkToCurrentFile(level);
    if (!IsBankMode())
        OnPurgeRequest();
    if (ApplyApproveAndSort())
        RecalcLayout(true);
    if (IPreviewWindowLink* preview = GetPreviewWindowLink())
        preview->UpdateStatusFromRawFile();
}

void CIconViewer::ApplyMarkToCurrentFile(int level) {
    CCaptureFlow* flow = m_pThumbnailHandler ? m_pThumbnailHandler->GetCaptureFlow() : nullptr;
    if (!flow)
        return;
    const CFileSpec current = flow->GetCurrentFile();
    if (current.GetName().empty() || !(current == m_ContextFile))
        return;
    const int index = m_pThumbnailHandler->FindImageIndex(current);
    if (index < 0)
        return;
    // 1 for an image at level 0, else 0, against the level asked for.
    const int unapproved = m_pThumbnailHandler->GetApprovalLevel(index) == 0 ? 1 : 0;
    if (unapproved == level)
        return;
    InvalidateIcon(index, false);
    m_pThumbnailHandler->ApplyMarkToCurrentFile(index);
    InvalidateIcon(index, false);
}

void CIconViewer::SetMarkIfListed(int level) {
    if (m_pThumbnailHandler && m_pThumbnailHandler->GetImageCount() > 0)
        SetSelectedMark(level);
}

void CIconViewer::LoadSelectedImages() {
    if (IsAppQuitting() || !m_pThumbnailHandler)
        return;
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (!IsBankMode()) {
        CountSelectedWork();
        if (preview)
            preview->SendMessage(kSelectionOpenMessage, reinterpret_cast<std::uintptr_t>(parentWidget()), 0);
        return;
    }
    if (auto* tool = dynamic_cast<CToolWindow*>(parentWidget()))
        if (IPreviewViewLink* view = tool->GetView())
            view->CancelDetailPick();
    if (preview) {
        preview->SetStateWord(preview->GetStateWord() | kSelectionBusyBit);
    }
    m_pThumbnailHandler->LoadSelectedFromBank(parentWidget());
    if (preview) {
        preview->SetStateWord(preview->GetStateWord() & ~kSelectionBusyBit);
        preview->ShowStatusText(kBankLoadedStatusText);
    }
}

void CIconViewer::ModifySelectedImages() {
    if (!m_pThumbnailHandler)
        return;
    CBrowserContext& context = GetBrowserContext();
    CIconViewer* previous = context.pActiveViewer;
    context.pActiveViewer = this;
    m_pThumbnailHandler->ModifySelected();
    GetBrowserContext().pActiveViewer = previous;
}

bool CIconViewer::IsApproveChecked() const {
    QWidget* parent = parentWidget();
    return parent && IsDlgItemChecked(parent, kApproveCheckId);
}

void CIconViewer::SetApproveCheck(bool checked) {
    if (QWidget* parent = parentWidget())
        SetDlgItemCheck(parent, kApproveCheckId, checked);
}

bool CIconViewer::ApplyApproveAndSort() {
    if (!m_pThumbnailHandler)
        return false;
    const int mode = m_nSortMode;
    m_pThumbnailHandler->SetSortOrder(mode != 2 && mode != 3, mode == 1 || mode == 3, IsApproveChecked());
    return m_pThumbnailHandler->SortImages();
}

void CIconViewer::ApplyStoredSortMode(bool apply) {
    if (apply)
        SetSortMode(m_nSortMode);
}

int CIconViewer::CountSelectedWork() {
    return m_pThumbnailHandler ? m_pThumbnailHandler->BuildWorkList(2) : 0;
}

void CIconViewer::InvalidateSelectedCells() {
    if (!m_pThumbnailHandler)
        return;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i)
        if (m_pThumbnailHandler->IsSelected(i))
            InvalidateIcon(i, false);
}

bool CIconViewer::IsCurrentImageSelected() {
    const int index = FindIconIndex(m_CurrentImage);
    return index >= 0 && m_pThumbnailHandler->IsSelected(index);
}

CFileSpec CIconViewer::GetFirstSelectedFileSpec() {
    if (!m_pThumbnailHandler || m_pThumbnailHandler->CountSelected() == 0)
        return CFileSpec();
    return GetIconFileSpec(GetFirstSelectedIndex());
}

bool CIconViewer::IsListedImageOfKindOne(const CFileSpec& spec) {
    if (!m_pThumbnailHandler)
        return false;
    // The full list counts too: a camera shot that scanner-only operation hides is still
    // listed there.
    if (CThumbnailHandler* list = GetCaptureFolderList()) {
        const CRawImageFile* record = list->FindImage(spec, true);
        return record && record->GetImageKind() == 1;
    }
    const int index = m_pThumbnailHandler->FindImageIndex(spec);
    return index >= 0 && m_pThumbnailHandler->GetImageKind(index) == 1;
}

std::int64_t CIconViewer::FolderFreeBytes() const {
    const CBrowserContext& context = GetBrowserContext();
    const std::string folder = m_Folder.GetPath();
    std::int64_t bytes = 0;
    if (context.folderFreeBytes) {
        bytes = context.folderFreeBytes(folder.c_str());
    } else {
        struct statvfs info {};
        if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0)
            return 0;
        const unsigned long long free = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
        bytes = free > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())
                    ? std::numeric_limits<std::int64_t>::max()
                    : static_cast<std::int64_t>(free);
    }
    if (bytes < 0)
        return std::numeric_limits<std::int64_t>::max();
    if (bytes < 1024)
        return 0;
    return bytes / 1024 * 1024;
}

std::int64_t CIconViewer::GetFolderFreeSpaceKB() {
    // Nothing for the second browser window, a camera card or the card's list; the folder
    // browser reports its folder's free space also while it lists a camera's captures.
    if (m_nWindowIndex == 1 ||
        (m_pThumbnailHandler && (m_pThumbnailHandler->IsBankList() || m_pThumbnailHandler->ShowsCameraCard())))
        return 0;
    return FolderFreeBytes();
}
