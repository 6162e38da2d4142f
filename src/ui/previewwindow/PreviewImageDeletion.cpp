// Deleting the shown image from disk (to the Trash or permanently, as the remembered mode of
// the recycle dialog says), stepping to its neighbour in the image list, and the indicator
// that tells whether the corrections still match the chosen setup.
#include <filesystem>
#include <system_error>

#include <QApplication>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/PathHelpers.h"
#include "core/RecycleBin.h"
#include "core/ResourceText.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "platform/StringConversions.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/Doc.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/ChildFrame.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kSetupChangedIndicator = 1378;
constexpr int kPreviousImageButton = 32925;
constexpr unsigned kPermanentDeleteText = 41685;

// Removes one file as the mode says: true when it is gone.
bool RemoveFileByMode(const std::u16string& path, int mode) {
    if (mode == kRecycleModeTrash) {
        std::u16string list = path;
        list.push_back(u'\0');
        list.push_back(u'\0');
        return MoveFilesToRecycleBin(nullptr, list.data(), list.size()) == 0;
    }
    if (mode != kRecycleModePermanent)
        return false;
    std::error_code error;
    return std::filesystem::remove(std::filesystem::path(path), error) && !error;
}

} // namespace

bool CPreviewWindow::IsShiftHeldNow() {
    if (m_isShiftHeld)
        return m_isShiftHeld();
    return (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

void CPreviewWindow::DeleteCurrentImage() {
    if (!m_pCaptureFlow || !m_pPreview || !m_pImageList)
        return;
    const CFileSpec file = m_pCaptureFlow->GetCurrentFileSpec();
    const std::u16string path = GetFileSpecFullPathW(file);
    if (path.empty())
        return;
    const QString failed = QStringLiteral("The file could not be deleted: ") + QString::fromStdU16String(path);
    int index = m_pImageList->FindImageIndex(file);
    if (index < 0) {
        // A file outside the list: asked for like any permanent deletion; its write
        // protection stays, so a protected file is reported rather than forced.
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::path(path), error))
            return;
        const QString question = ResourceQString("Are you sure you want to permanently delete the selected "
                                                 "images?. Press shift key to skip this warning.",
                                                 kPermanentDeleteText);
        if (!IsShiftHeldNow() && !AskOkCancel(question))
            return;
        if (!RemoveFileByMode(path, kRecycleModePermanent)) {
            ShowInfo(failed);
            return;
        }
        ClearShownImage();
        return;
    }
    if (!IsShiftHeldNow()) {
        const bool ok = m_runRecycleDialog ? m_runRecycleDialog(path)
                                           : GetPreviewServiceLinks().ShowRecycleFilesDialog({path}, this);
        if (!ok)
            return;
    }
    const int mode = GetPreviewServiceLinks().GetPreviewRecycleMode();
    if (mode != kRecycleModeTrash && mode != kRecycleModePermanent)
        return;
    if (!RemoveFileByMode(path, mode)) {
        ShowInfo(failed);
        return;
    }
    RemoveImagesFromList(nullptr, &file, false, false);
    if (index >= m_pImageList->GetImageCount())
        --index;
    if (index >= 0)
        StepImageLocked(index);
}

void CPreviewWindow::StepImageLocked(int index) {
    QWidget* previous = GetControl(kPreviousImageButton);
    if (previous)
        previous->setEnabled(false);
    if (m_pImageList)
        m_pImageList->ShowImage(index);
    if (previous)
        previous->setEnabled(true);
}

bool CPreviewWindow::UpdateSetupChangedIndicator() {
    CImageData* data = GetImageData();
    if (!data)
        return true;
    bool unchanged = false;
    try {
        // The volume and folder ids of the profile files never count as a change.
        if (auto* desktop = dynamic_cast<CImageDataPC*>(data))
            desktop->ResetProfileLocations();
        unchanged = !data->IsSetupModified();
    } catch (...) {
        CollectCurrentException(__FILE__, __LINE__);
        ShowCollectedMessages();
        unchanged = false;
    }
    if (QWidget* indicator = GetControl(kSetupChangedIndicator)) {
        SetControlVisible(unchanged ? 0 : 5, indicator);
        SetControlEnabled(indicator, !unchanged);
    }
    // The document is modified while a shown raw file's corrections differ from the setting
    // it was shown with: the exit then asks whether they are stored in the file.
    if (CDoc* document = GetDocument()) {
        ICaptureFlowLink* flow = GetCaptureFlow();
        const CFileSpec file = flow && flow->HasCurrentFile() ? flow->GetCurrentFileSpec() : CFileSpec();
        const bool rawFile = IsShowingFile() && !file.IsTempFile() && IsRuvoFileName(Utf8StringToWide(file.GetName()));
        document->SetModifiedFlag(!unchanged && rawFile);
    }
    return unchanged;
}

CDoc* CPreviewWindow::GetDocument() {
    auto* frame = dynamic_cast<CChildFrame*>(parentWidget());
    return frame ? &frame->GetDocument() : nullptr;
}
