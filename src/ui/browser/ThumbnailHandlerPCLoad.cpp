// The image bank's load operation: the load dialog's choices handed to the card list's
// transfer of the back's images into the capture folder.
#include <memory>

#include <QApplication>
#include <QCursor>

#include "camera/capture/CaptureFlow.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "settings/ImageSetting.h"
#include "settings/Progress.h"
#include "ui/browser/LoadCameraImagesDialog.h"
#include "ui/browser/Locations.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"

void CThumbnailHandlerPC::LoadFromCameraBack() {
    CLoadImagesChoices& kept = GetLoadImagesChoices();
    if (CThumbnailHandler::CountSelected() == 0 || kept.nKind == 3)
        kept.nKind = eLoadApproval;
    // The command is the viewer's: a list without a view asks nothing.
    if (m_pView == nullptr)
        return;
    // Ctrl and Shift held at the start copy the selection's card files into a folder after OK.
    const bool fromFolder = IsKeyHeld(eHeldKeyCtrl) && IsKeyHeld(eHeldKeyShift);
    QWidget* parent = m_pDialogParent ? m_pDialogParent : m_pView->GetControlWindow();
    CLoadCalvexImages dialog(parent, this);
    dialog.m_bDaft = kept.bDaft;
    dialog.m_bRenumber = kept.bRenumber;
    dialog.m_strName = QString::fromStdString(kept.strName);
    if (RunLoadImagesDialog(dialog) != IDOK)
        return;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    struct CLoadWaitCursor {
        ~CLoadWaitCursor() { QApplication::restoreOverrideCursor(); }
    } waitCursor;
    // One progress window over the viewer's parent for the whole transfer.
    std::unique_ptr<CProgress> progress(CreateProgress());
    const int kind = fromFolder ? 3 : dialog.m_nKind;
    kept.nKind = dialog.m_nKind;
    kept.nApprovalFlags = dialog.m_nApprovalFlags;
    kept.bDaft = dialog.m_bDaft != 0;
    kept.bRenumber = dialog.m_bRenumber != 0;
    kept.strName = dialog.m_strName.toStdString();
    IPreviewWindowLink* preview = GetPreviewLink();
    if (kind == 3 || kind == 4) {
        // The card's files (kind 3: those of the selection) copied into a chosen folder.
        CFileSpec folder;
        if (ChooseTargetFolder(folder, parent)) {
            if (progress) {
                progress->Begin(1000, nullptr);
                progress->SetText(WideToUtf8String(LoadResourceText("Reading images", 41781)).c_str());
            }
            const std::int32_t previousKind = GetLoadKind();
            SetLoadKind(kind);
            ExportCardImages(progress.get(), &folder);
            SetLoadKind(previousKind);
            if (progress)
                progress->End();
        }
    } else {
        std::unique_ptr<CImageSetting> setting = dialog.BuildImageSetting();
        if (preview)
            preview->SetCardFileFlag(IsCardList());
        LoadImages(setting.get(), kind, kept.bDaft, kept.strName,
                   kept.bRenumber ? static_cast<std::int32_t>(dialog.m_nStartNumber) : -1, progress.get(),
                   static_cast<std::uint32_t>(kept.nApprovalFlags), false);
        setting.reset();
        if (preview)
            preview->SetCardFileFlag(true);
    }
    // The capture folder's view, then this one, laid out again with a repaint.
    if (CCaptureFlow* flow = GetFlow())
        if (auto* folderList = dynamic_cast<CThumbnailHandlerPC*>(flow->GetThumbnailHandler()))
            if (IIconViewerLink* folderView = folderList->GetView())
                folderView->RecalcLayout(true);
    UpdateView();
    m_pView->RecalcLayout(true);
}
