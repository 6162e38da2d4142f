// The image list's side of the viewer's operations on the selection: approval levels, the
// camera back's card, opening and loading the selected images, and the listed file types.
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ModifySelectedParams.h"
#include "camera/storage/K40ImageDirectory.h"
#include "core/Mutex.h"
#include "imagefiles/RawImageFile.h"
#include "settings/ImageSetting.h"
#include "settings/Progress.h"
#include "ui/browser/ThumbnailHandlerPC.h"

void CThumbnailHandlerPC::SetFileTypes(const std::set<std::string>& extensions) {
    std::lock_guard<std::mutex> lock(m_FileTypesLock);
    m_FileTypes = extensions;
}

std::set<std::string> CThumbnailHandlerPC::GetFilterSet() {
    std::lock_guard<std::mutex> lock(m_FileTypesLock);
    return m_FileTypes;
}

bool CThumbnailHandlerPC::WantsForeignRaw() {
    std::lock_guard<std::mutex> lock(m_FileTypesLock);
    return m_FileTypes.count("dng") != 0;
}

int CThumbnailHandlerPC::RefreshApprovalLevel(int index) {
    CRawImageFile* record = At(index);
    if (!record)
        return 0;
    if (record->GetFileKind() == CRawImageFile::eRawFile)
        record->ReadSourceInfo();
    return record->GetApprovalLevel();
}

void CThumbnailHandlerPC::SetApprovalLevel(int index, int level) {
    CRawImageFile* record = At(index);
    if (!record || level < 0 || level > 2)
        return;
    const CFileSpec file = record->GetFileSpec();
    CCaptureFlow* flow = GetFlow();
    if (flow)
        flow->FinishIfDeveloping(file);
    // Finishing a development pumps messages: the record may have gone meanwhile.
    if (CThumbnailHandler::FindImage(file, true) != record)
        return;
    CXMutex* fileLock = flow ? flow->GetFileLock() : nullptr;
    if (!fileLock || fileLock->Lock(true)) {
        record->SetApprovalLevel(static_cast<std::int16_t>(level));
        if (fileLock)
            fileLock->Unlock();
    }
    if (flow)
        flow->NotifyFileChanged(file);
}

void CThumbnailHandlerPC::ApplyMarkToCurrentFile(int index) {
    CRawImageFile* record = At(index);
    CCaptureFlow* flow = GetFlow();
    if (!record || !flow)
        return;
    {
        // The flow's copy of the file's records takes the new level.
        CMutexProtector lock(flow->GetFileLock());
        try {
            flow->ReloadCurrentFile(true, true);
        } catch (const std::exception&) {
            // A file that cannot be read again stays as the flow had it.
        }
    }
    // Still listed after the reload (which pumps messages)?
    if (CThumbnailHandler::FindImage(record->GetFileSpec(), true) != record)
        return;
    // The setting the preview shows replaces the file's current one (name kept).
    CModifySelectedParams params;
    params.Reset();
    params.m_addSetting = 1;
    params.m_settingMode = 2;
    params.m_partFlags = -1;
    if (CImageSetting* current = record->GetCurrentSetting())
        params.m_settingName = current->GetName();
    ModifyImages(params, record);
}

bool CThumbnailHandlerPC::DeleteAllOnBack() {
    CK40_ImageDirectory* directory = CardDirectory();
    if (!GetCamera() || directory == nullptr)
        return false;
    directory->DeleteAll();
    return true;
}

int CThumbnailHandlerPC::DeleteSelectedOnBack() {
    // A list that is no card list deletes nothing (and never asks the back).
    return IsCardList() ? DeleteSelectedCardImages() : 0;
}

void CThumbnailHandlerPC::RestartBank() {
    ClearAll();
    // The card's shots are read again into the emptied list (the walk re-reads the card
    // directory first).
    if (HasCardDirectory())
        RefreshFromCard(nullptr);
    ApplyFilter(true);
    RefreshView();
}

void CThumbnailHandlerPC::LoadBankImages() {
    if (!HasCardDirectory()) {
        // Without the back's card the bank shows nothing.
        ClearAll();
        ApplyFilter(true);
        return;
    }
    std::unique_ptr<CProgress> progress(CreateProgress());
    RefreshFromCard(progress.get());
    if (progress)
        progress->End();
}

int CThumbnailHandlerPC::OpenSelectedImages(int mode, QWidget* owner) {
    return OpenSelection(mode != 0, owner);
}

void CThumbnailHandlerPC::LoadFolderImages(const CFileSpec& folder, QWidget* owner) {
    SetFolder(folder);
    std::unique_ptr<CProgress> progress(MakeProgressWindow(owner));
    LoadImages(nullptr, eLoadSelected, false, std::string(), -1, progress.get(), 0, false);
}

void CThumbnailHandlerPC::LoadSelectedFromBank(QWidget* owner) {
    QWidget* previous = SetDialogParent(owner);
    try {
        LoadImagesCommand();
    } catch (...) {
        SetDialogParent(previous);
        throw;
    }
    SetDialogParent(previous);
}
