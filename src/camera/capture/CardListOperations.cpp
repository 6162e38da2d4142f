// The card list's own operations: filling it from the back's card, pointing its directory at
// a folder copy, exporting the card into a folder and deleting selected shots from the card.
#include <atomic>
#include <memory>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

std::atomic<std::int32_t> gLoadKind{2};
constexpr std::int16_t kSectionCameraProgress = 1;
constexpr int kReadingCardMessage = 40;
// More entries than this show the progress text.
constexpr std::uint32_t kQuietEntryCount = 10;

} // namespace

std::int32_t CThumbnailHandler::GetLoadKind() {
    return gLoadKind.load();
}

void CThumbnailHandler::SetLoadKind(std::int32_t kind) {
    gLoadKind.store(kind);
}

void CThumbnailHandler::RefreshFromCard(CProgress* progress) {
    CK40_ImageDirectory* directory = CardDirectory();
    if (directory == nullptr)
        return;
    ClearPresentMarks();
    std::unique_ptr<IK40TransferCamera> camera = MakeTransferCamera();
    K40Transfer transfer(camera.get());
    transfer.SetOwner(GetRecordOwner());
    if (m_Camera != nullptr && m_Camera->GetHW() != nullptr)
        transfer.SetProfileSpec(CFileSpec(m_Camera->GetColorDeviceName(0)));
    directory->Refresh(false, false);
    const std::uint32_t count = directory->GetEntryCount();
    if (progress != nullptr && count > kQuietEntryCount && !progress->IsActive()) {
        const CMessageFactory* factory = GetMessageFactory();
        const std::string text =
            factory != nullptr ? GetMessageFactory()->GetMessage(kSectionCameraProgress, kReadingCardMessage) : "";
        progress->Begin(1000, text.c_str());
    }
    WalkCardEntries(transfer, progress, count);
}

void CThumbnailHandler::UpdateFromCard(CProgress* progress, const char* unused) {
    (void)unused;
    CK40_ImageDirectory* directory = CardDirectory();
    if (directory == nullptr)
        return;
    std::unique_ptr<IK40TransferCamera> camera = MakeTransferCamera();
    K40Transfer transfer(camera.get());
    transfer.SetOwner(GetRecordOwner());
    directory->Refresh(false, false);
    WalkCardEntries(transfer, progress, directory->GetEntryCount());
}

void CThumbnailHandler::WalkCardEntries(K40Transfer& transfer, CProgress* progress, std::uint32_t count) {
    // Read once: a shot record read may not free the directory (the walk holds it throughout).
    CK40_ImageDirectory* directory = CardDirectory();
    if (directory == nullptr)
        return;
    const bool cardFiles = directory->GetCardFiles() != nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (progress != nullptr) {
            if (progress->IsCancelled())
                break;
            progress->SetFraction(static_cast<double>(i + 1) / count);
        }
        if (!cardFiles && directory->IsNonImageEntry(static_cast<int>(i)))
            continue;
        auto record = std::make_unique<CK40_ImageData>();
        if (!ReadCardShotRecord(transfer, record.get(), static_cast<int>(i)))
            continue;
        if (CRawImageFile* listed = FindImageByCardRecord(record.get())) {
            listed->SetPresent(true);
            continue;
        }
        AddCardImage(record.release());
    }
    PurgeRemovedImages();
}

std::int16_t CThumbnailHandler::AddCardImage(CK40_ImageData* shotRecord) {
    if (shotRecord == nullptr)
        return -1;
    // A shot record holds raw data when it describes an image; the file test of IsRaw
    // answers false for every record of a card.
    const bool holdsRaw = shotRecord->m_width != 0 && shotRecord->m_height != 0;
    auto record = std::make_unique<CRawImageFile>(shotRecord);
    if (!holdsRaw && !record->IsRaw())
        return -1;
    record->SetPresent(true);
    AddImage(record.release());
    return 0;
}

void CThumbnailHandler::SetCardFolder(const CFileSpec* spec) {
    if (CK40_ImageDirectory* directory = CardDirectory(); directory != nullptr)
        directory->SetFolder(spec != nullptr ? *spec : CFileSpec());
}

bool CThumbnailHandler::ExportCardImages(CProgress* progress, CFileSpec* folder) {
    if (folder == nullptr || CardDirectory() == nullptr)
        return false;
    std::unique_ptr<IK40TransferCamera> camera = MakeTransferCamera();
    const bool markBusy = camera != nullptr && (camera->GetStateWord() & kCameraNoBusyBit) == 0;
    if (markBusy)
        camera->SetCameraBusy(true);
    std::vector<std::uint32_t> pairs;
    if (GetLoadKind() == 3) {
        std::vector<CRawImageFile*> shown;
        {
            Lock lock = LockLists();
            shown = m_Images;
        }
        for (CRawImageFile* record : shown)
            if (MatchesLoadKind(3, record, 0)) {
                pairs.push_back(record->GetShotValue());
                pairs.push_back(record->GetBackSerial());
            }
    }
    const bool result = ExportCardDirectory(progress, *folder, pairs);
    CK40_ImageDirectory* directory = CardDirectory();
    if (directory != nullptr) {
        *folder = directory->GetFileSpec();
        directory->SetFolder(CFileSpec());
    }
    if (markBusy)
        camera->SetCameraBusy(false);
    if (directory != nullptr)
        directory->Refresh(false, false);
    return result;
}

std::int16_t CThumbnailHandler::DeleteSelectedCardImages() {
    if (!m_IsCardList)
        return 0;
    BuildWorkList(eWorkSelected, 0, nullptr);
    std::vector<CRawImageFile*> work;
    {
        Lock lock = LockLists();
        work = m_WorkList;
    }
    std::int16_t deleted = 0;
    bool batched = false;
    CK40_ImageDirectory* directory = CardDirectory();
    for (CRawImageFile* record : work) {
        if (record == nullptr || !record->IsSelected())
            continue;
        const CFileSpec spec = record->GetFileSpec();
        const bool fromFolder = record->GetFileKind() == CRawImageFile::eDngFile ||
                                (directory != nullptr && directory->IsFromFolder());
        if (fromFolder) {
            // A folder copy's file: the back is never asked to delete a shot of the same ids.
            DeleteImageFile(spec);
        } else if (directory != nullptr) {
            batched = true;
            DeleteCardShot(record, true);
        } else {
            DeleteCardShot(record, false);
        }
        RemoveImage(spec);
        ++deleted;
    }
    if (batched && (directory = CardDirectory()) != nullptr)
        directory->ApplyPendingDeletes();
    UpdateView();
    return deleted;
}

// ---- Hooks ----

void CThumbnailHandler::CRecordOwner::MakeInputProfileSpec(CFileSpec& spec, std::uint32_t backId) {
    m_list.MakeInputProfileSpec(&spec, static_cast<std::int32_t>(backId));
}

CColorManager* CThumbnailHandler::CRecordOwner::GetColorManager() {
    return m_list.m_Camera != nullptr ? m_list.m_Camera->GetColorManager() : nullptr;
}

bool CThumbnailHandler::ReadCardShotRecord(K40Transfer& transfer, CK40_ImageData* record, int index) {
    return transfer.ReadShotRecord(record, index);
}

bool CThumbnailHandler::ExportCardDirectory(CProgress* progress, const CFileSpec& folder,
                                            const std::vector<std::uint32_t>& pairs) {
    CK40_ImageDirectory* directory = CardDirectory();
    return directory != nullptr && directory->ExportToFolder(progress, folder, pairs.empty() ? nullptr : pairs.data(),
                                                             static_cast<int>(pairs.size() / 2), true);
}
