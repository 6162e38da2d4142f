#include "camera/capture/ThumbnailHandler.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40ImageDirectory.h"
#include "color/ColorManager.h"
#include "core/Mutex.h"
#include "imagefiles/K40FileData.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageCache.h"
#include "tasks/TaskManagerPC.h"

namespace {

// Names compare upper-cased over their first 255 characters, as unsigned bytes.
int CompareSortNames(const std::string& a, const std::string& b) {
    const std::size_t n = std::min<std::size_t>(std::max(a.size(), b.size()), 255);
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = i < a.size() ? std::toupper(static_cast<unsigned char>(a[i])) : -1;
        const int cb = i < b.size() ? std::toupper(static_cast<unsigned char>(b[i])) : -1;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

// -1 when a is earlier, 1 when later, 0 for the same second.
int CompareSortDates(const CDateTime& a, const CDateTime& b) {
    const long da = a.GetYear() * 10000L + a.GetMonth() * 100L + a.GetDay();
    const long db = b.GetYear() * 10000L + b.GetMonth() * 100L + b.GetDay();
    if (da != db)
        return da < db ? -1 : 1;
    const long ta = a.GetHour() * 3600L + a.GetMinute() * 60L + a.GetSecond();
    const long tb = b.GetHour() * 3600L + b.GetMinute() * 60L + b.GetSecond();
    return ta == tb ? 0 : ta < tb ? -1 : 1;
}

bool InRange(std::int16_t index, const std::vector<CRawImageFile*>& images) {
    return index >= 0 && static_cast<std::size_t>(index) < images.size();
}

void EraseRecord(std::vector<CRawImageFile*>& images, CRawImageFile* record) {
    images.erase(std::remove(images.begin(), images.end(), record), images.end());
}

// The last component of a name: a name never leads out of the list's folder.
std::string PlainFileName(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    std::string plain = cut == std::string::npos ? name : name.substr(cut + 1);
    if (plain == "." || plain == "..")
        plain.clear();
    return plain;
}

// A name with a ".." component would name a file outside the list's folder.
bool LeavesFolder(const std::string& name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = name.find_first_of("/\\", start);
        if (name.compare(start, cut == std::string::npos ? std::string::npos : cut - start, "..") == 0)
            return true;
        if (cut == std::string::npos)
            return false;
        start = cut + 1;
    }
}

} // namespace

bool SThumbnailSortOrder::operator()(CRawImageFile* a, CRawImageFile* b) const {
    if (m_byApproval) {
        const std::int16_t la = a->GetApprovalLevel();
        const std::int16_t lb = b->GetApprovalLevel();
        if (la != lb)
            return la < lb;
    }
    int order = 0;
    if (m_key == CThumbnailHandler::kSortByName)
        order = CompareSortNames(a->GetBaseName(), b->GetBaseName());
    else if (m_key == CThumbnailHandler::kSortByDate) {
        order = CompareSortDates(a->GetCreationTime(), b->GetCreationTime());
        // Files of the same second (copies made at once) keep one order from read to read:
        // their names'.
        if (order == 0)
            order = CompareSortNames(a->GetBaseName(), b->GetBaseName());
    }
    return m_descending ? order > 0 : order < 0;
}

CThumbnailHandler::CThumbnailHandler() = default;

CThumbnailHandler::~CThumbnailHandler() {
    ClearImages();
    m_ModifyParams.m_setting.reset();
    m_ModifyParams.m_neutralization.reset();
    if (!m_IsCardList) {
        CImageCache* cache = GetThumbnailCache();
        SetThumbnailCache(nullptr);
        delete cache;
    }
}

// ---- Lookups ----

std::int16_t CThumbnailHandler::FindIndexLocked(const std::vector<CRawImageFile*>& images,
                                                const CFileSpec& spec) const {
    for (std::size_t i = 0; i < images.size() && i <= 0x7FFF; ++i)
        if (images[i] != nullptr && images[i]->GetFileSpec() == spec)
            return static_cast<std::int16_t>(i);
    return -1;
}

std::int16_t CThumbnailHandler::FindImageIndex(const CFileSpec& spec, bool all) {
    Lock lock = LockLists();
    return FindIndexLocked(all ? m_AllImages : m_Images, spec);
}

CRawImageFile* CThumbnailHandler::FindImage(const CFileSpec& spec, bool all) {
    Lock lock = LockLists();
    const std::vector<CRawImageFile*>& images = all ? m_AllImages : m_Images;
    const std::int16_t index = FindIndexLocked(images, spec);
    return index < 0 ? nullptr : images[static_cast<std::size_t>(index)];
}

CRawImageFile* CThumbnailHandler::FindImageByIds(std::uint32_t backId, std::uint32_t shotId, bool alsoAll) {
    if (backId == 0 && shotId == 0)
        return nullptr;
    Lock lock = LockLists();
    auto matches = [&](CRawImageFile* r) {
        return r != nullptr && r->GetBackSerial() == backId && r->GetShotValue() == shotId;
    };
    for (CRawImageFile* record : m_Images)
        if (matches(record))
            return record;
    if (alsoAll)
        for (CRawImageFile* record : m_AllImages)
            if (matches(record))
                return record;
    return nullptr;
}

std::int16_t CThumbnailHandler::FindImageIndexByCardRecord(const CK40_ImageData* cardRecord) {
    if (cardRecord == nullptr)
        return -1;
    Lock lock = LockLists();
    for (std::size_t i = 0; i < m_Images.size() && i <= 0x7FFF; ++i) {
        const CK40_ImageData* own = m_Images[i] != nullptr ? m_Images[i]->GetCardRecord() : nullptr;
        if (own != nullptr && IsSameShot(own, cardRecord))
            return static_cast<std::int16_t>(i);
    }
    return -1;
}

CRawImageFile* CThumbnailHandler::FindImageByCardRecord(const CK40_ImageData* cardRecord) {
    Lock lock = LockLists();
    const std::int16_t index = FindImageIndexByCardRecord(cardRecord);
    return index < 0 ? nullptr : m_Images[static_cast<std::size_t>(index)];
}

bool CThumbnailHandler::GetSourceFlag(const CFileSpec& spec) {
    CRawImageFile* record = FindImage(spec, true);
    return record != nullptr && record->GetApprovalFlag();
}

CFileSpec CThumbnailHandler::GetCurrentImageSpec() {
    CRawImageFile* record = m_CurrentIndex >= 0 ? GetImage(m_CurrentIndex, true) : nullptr;
    return record ? record->GetFileSpec() : CFileSpec();
}

CRawImageFile* CThumbnailHandler::GetImage(std::int16_t index, bool all) {
    Lock lock = LockLists();
    const std::vector<CRawImageFile*>& images = all ? m_AllImages : m_Images;
    return InRange(index, images) ? images[static_cast<std::size_t>(index)] : nullptr;
}

std::int16_t CThumbnailHandler::GetCount(bool all) {
    Lock lock = LockLists();
    return static_cast<std::int16_t>((all ? m_AllImages : m_Images).size());
}

bool CThumbnailHandler::IsSmallRawCapture(CFileSpec spec) {
    CRawImageFile* record = FindImage(spec, true);
    return record != nullptr && record->GetImageKind() == 1 && record->GetWidth() < kSmallRawWidth;
}

std::int16_t CThumbnailHandler::ApprovalOf(CRawImageFile* record) {
    return record->GetApprovalLevel();
}

// ---- Filters and order ----

void CThumbnailHandler::SetNameFilter(const std::string& text) {
    if (text == m_NameFilter)
        return;
    m_NameFilter = text;
    ApplyFilter(true);
}

void CThumbnailHandler::SetApprovalFilter(std::uint32_t mask) {
    if (mask == m_ApprovalFilter)
        return;
    m_ApprovalFilter = mask;
    ApplyFilter(true);
}

bool CThumbnailHandler::PassesFilter(CRawImageFile* record) {
    bool pass = true;
    if (m_IsCardList) {
        if (!m_ShowTransferred)
            pass = !IsImageInCaptureFolder(record, false);
    }
    if (pass && record != nullptr && !m_NameFilter.empty())
        pass = record->MatchesText(m_NameFilter);
    if (pass && m_ApprovalFilter != 0 && record != nullptr) {
        const std::int16_t level = ApprovalOf(record);
        pass = level >= 0 && level < 32 && (m_ApprovalFilter >> level & 1u) != 0;
    }
    return pass;
}

void CThumbnailHandler::ApplyFilter(bool sort) {
    {
        Lock lock = LockLists();
        m_Images.clear();
        for (CRawImageFile* record : m_AllImages)
            if (PassesFilter(record))
                m_Images.push_back(record);
        if (sort)
            SortImages();
    }
    UpdateView();
}

bool CThumbnailHandler::SortImages() {
    Lock lock = LockLists();
    const std::vector<CRawImageFile*> before = m_Images;
    // Stable: records the order does not tell apart keep their places.
    std::stable_sort(m_Images.begin(), m_Images.end(), GetSortOrder());
    return m_Images != before;
}

void CThumbnailHandler::SetCardDirectory(CK40_ImageDirectory* directory) {
    m_CardDirectory = directory;
    // Only a directory some owner keeps in a shared pointer can be watched; any other stays
    // attached until it is replaced.
    m_CardDirectoryLife = directory != nullptr ? directory->weak_from_this() : std::weak_ptr<CK40_ImageDirectory>();
    m_CardDirectoryWatched = !m_CardDirectoryLife.expired();
}

CK40_ImageDirectory* CThumbnailHandler::CardDirectory() const {
    if (m_CardDirectory != nullptr && m_CardDirectoryWatched && m_CardDirectoryLife.expired()) {
        // The back freed the directory the list was given: the list shows its card again.
        m_CardDirectory = nullptr;
        m_CardDirectoryWatched = false;
        CCameraHW* hw = m_Camera != nullptr ? m_Camera->GetHW() : nullptr;
        if (CK40_ImageDirectory* current = hw != nullptr ? hw->GetImageDirectory() : nullptr) {
            m_CardDirectory = current;
            m_CardDirectoryLife = current->weak_from_this();
            m_CardDirectoryWatched = !m_CardDirectoryLife.expired();
        }
    }
    return m_CardDirectory;
}

void CThumbnailHandler::GetCardName(char* out) const {
    if (out == nullptr)
        return;
    out[0] = '\0';
    if (CK40_ImageDirectory* directory = CardDirectory(); directory != nullptr) {
        std::strncpy(out, directory->GetFamilyName(), CK40_ImageDirectory::kFamilyNameSize);
        out[CK40_ImageDirectory::kFamilyNameSize] = '\0';
    }
}

// ---- Selection ----

void CThumbnailHandler::SetSelected(std::int16_t index, bool selected) {
    Lock lock = LockLists();
    if (index == -1) {
        for (CRawImageFile* record : m_Images)
            if (record != nullptr)
                record->SetSelected(selected);
    } else if (InRange(index, m_Images) && m_Images[static_cast<std::size_t>(index)] != nullptr) {
        m_Images[static_cast<std::size_t>(index)]->SetSelected(selected);
    }
}

bool CThumbnailHandler::IsSelected(std::int16_t index) {
    CRawImageFile* record = GetImage(index, false);
    return record != nullptr && record->IsSelected();
}

std::int16_t CThumbnailHandler::CountSelected() {
    Lock lock = LockLists();
    return static_cast<std::int16_t>(
        std::count_if(m_Images.begin(), m_Images.end(), [](CRawImageFile* r) { return r && r->IsSelected(); }));
}

std::int16_t CThumbnailHandler::GetFirstSelectedIndex() {
    Lock lock = LockLists();
    for (std::size_t i = 0; i < m_Images.size() && i <= 0x7FFF; ++i)
        if (m_Images[i] != nullptr && m_Images[i]->IsSelected())
            return static_cast<std::int16_t>(i);
    return -1;
}

std::int16_t CThumbnailHandler::GetLastSelectedIndex() {
    Lock lock = LockLists();
    for (std::size_t i = std::min<std::size_t>(m_Images.size(), 0x8000); i-- > 0;)
        if (m_Images[i] != nullptr && m_Images[i]->IsSelected())
            return static_cast<std::int16_t>(i);
    return -1;
}

CRawImageFile* CThumbnailHandler::GetFirstSelected() {
    Lock lock = LockLists();
    return GetImage(GetFirstSelectedIndex(), false);
}

CRawImageFile* CThumbnailHandler::GetLastSelected() {
    Lock lock = LockLists();
    return GetImage(GetLastSelectedIndex(), false);
}

void CThumbnailHandler::OpenSelectedImages() {
    std::vector<CFileSpec> files;
    {
        Lock lock = LockLists();
        for (CRawImageFile* record : m_Images)
            if (record != nullptr && record->IsSelected())
                files.push_back(record->GetFileSpec());
    }
    for (const CFileSpec& file : files)
        ShowImageWindow(file);
}

// ---- Batch operations ----

std::int16_t CThumbnailHandler::BuildWorkList(std::int32_t kind, std::int32_t mask, std::uint16_t* kinds) {
    if (kinds != nullptr)
        *kinds = 0;
    Lock lock = LockLists();
    m_WorkList.clear();
    if (kind == eWorkApproval && mask == -1)
        mask = m_ModifyParams.m_approvalMask;
    for (CRawImageFile* record : m_Images) {
        if (record == nullptr)
            continue;
        bool take = false;
        if (kind == eWorkAll) {
            take = true;
        } else if (kind == eWorkApproval) {
            const std::int16_t level = ApprovalOf(record);
            take = level >= 0 && level < 32 && (static_cast<std::uint32_t>(mask) >> level & 1u) != 0;
        } else if (kind == eWorkSelected) {
            take = record->IsSelected();
        }
        if (!take)
            continue;
        m_WorkList.push_back(record);
        const std::int32_t imageKind = record->GetImageKind();
        if (kinds != nullptr && imageKind >= 0 && imageKind < 16)
            *kinds = static_cast<std::uint16_t>(*kinds | 1u << imageKind);
    }
    return static_cast<std::int16_t>(m_WorkList.size());
}

CRawImageFile* CThumbnailHandler::PopWorkItem() {
    Lock lock = LockLists();
    if (m_WorkList.empty())
        return nullptr;
    CRawImageFile* record = m_WorkList.front();
    m_WorkList.erase(m_WorkList.begin());
    return record;
}

std::int16_t CThumbnailHandler::GetWorkCount() {
    Lock lock = LockLists();
    return static_cast<std::int16_t>(m_WorkList.size());
}

std::vector<CRawImageFile*> CThumbnailHandler::GetWorkItems() {
    Lock lock = LockLists();
    return m_WorkList;
}

std::vector<CRawImageFile*> CThumbnailHandler::ImagesOfApprovalLevel(std::int16_t level) {
    Lock lock = LockLists();
    std::vector<CRawImageFile*> images;
    for (CRawImageFile* record : m_Images)
        if (record != nullptr && ApprovalOf(record) == level)
            images.push_back(record);
    return images;
}

bool CThumbnailHandler::ClassifySelection(std::int32_t kind, bool* smallRaw, bool* largeRaw) {
    if (smallRaw != nullptr)
        *smallRaw = false;
    if (largeRaw != nullptr)
        *largeRaw = false;
    Lock lock = LockLists();
    BuildWorkList(eWorkSelected, 0, nullptr);
    bool found = false;
    for (CRawImageFile* record : m_WorkList) {
        if (record->GetImageKind() == 1) {
            bool* flag = record->GetWidth() < kSmallRawWidth ? smallRaw : largeRaw;
            if (flag != nullptr)
                *flag = true;
        }
        found = found || record->GetImageKind() == kind;
    }
    return found;
}

std::int16_t CThumbnailHandler::SetApprovalOfWorkList(std::int16_t wanted) {
    BuildWorkList(eWorkSelected, 0, nullptr);
    std::int16_t count = 0;
    // Each record is taken from the front of the work list; RemoveImage also takes records
    // out of it, so a record deleted while the flow pumps messages is never reached.
    while (CRawImageFile* record = PopWorkItem()) {
        const std::int16_t level =
            wanted == -1 ? static_cast<std::int16_t>((ApprovalOf(record) + 1) % 3) : wanted;
        const CFileSpec file = record->GetFileSpec();
        if (m_Flow != nullptr)
            m_Flow->FinishIfDeveloping(file);
        if (FindImage(file, true) != record)
            continue; // removed meanwhile
        CXMutex* fileLock = m_Flow != nullptr ? m_Flow->GetFileLock() : nullptr;
        if (fileLock == nullptr || fileLock->Lock(true)) {
            // Sets the source record's level too, and saves it into an own raw file.
            record->SetApprovalLevel(level);
            // A card shot's level is stored for its entry on the back's card.
            if (m_IsCardList && m_Camera != nullptr && record->GetCardRecord() != nullptr)
                m_Camera->SetCardImageValue(*record->GetCardRecord(), static_cast<std::uint8_t>(level));
            if (fileLock != nullptr)
                fileLock->Unlock();
        }
        if (m_Flow != nullptr)
            m_Flow->NotifyFileChanged(file);
        ++count;
    }
    return count;
}

// ---- Adding and removing ----

void CThumbnailHandler::AddImage(CRawImageFile* record) {
    if (record == nullptr)
        return;
    Lock lock = LockLists();
    m_AllImages.push_back(record);
    if (PassesFilter(record))
        m_Images.push_back(record);
}

void CThumbnailHandler::InsertImage(CRawImageFile* record, std::int16_t index) {
    if (record == nullptr)
        return;
    Lock lock = LockLists();
    if (index >= 0 && static_cast<std::size_t>(index) >= m_Images.size()) {
        m_Images.push_back(record);
        m_AllImages.push_back(record);
    } else if (index > 0) {
        CRawImageFile* before = m_Images[static_cast<std::size_t>(index)];
        m_Images.insert(m_Images.begin() + index, record);
        auto at = std::find(m_AllImages.begin(), m_AllImages.end(), before);
        m_AllImages.insert(at, record);
    } else {
        m_Images.insert(m_Images.begin(), record);
        m_AllImages.insert(m_AllImages.begin(), record);
    }
}

void CThumbnailHandler::MoveImages(std::int16_t index, const std::vector<CRawImageFile*>& records) {
    {
        Lock lock = LockLists();
        std::vector<CRawImageFile*> moving;
        for (CRawImageFile* record : records)
            if (record != nullptr && std::find(m_AllImages.begin(), m_AllImages.end(), record) != m_AllImages.end() &&
                std::find(moving.begin(), moving.end(), record) == moving.end())
                moving.push_back(record);
        CRawImageFile* target = InRange(index, m_Images) ? m_Images[static_cast<std::size_t>(index)] : nullptr;
        // A target that is itself moved keeps its place: the others go before it.
        if (target != nullptr && std::find(moving.begin(), moving.end(), target) != moving.end())
            moving.erase(std::find(moving.begin(), moving.end(), target));
        for (CRawImageFile* record : moving)
            EraseRecord(m_AllImages, record);
        auto at = target != nullptr ? std::find(m_AllImages.begin(), m_AllImages.end(), target) : m_AllImages.end();
        m_AllImages.insert(at, moving.begin(), moving.end());
    }
    ApplyFilter(false);
}

void CThumbnailHandler::RemoveImage(CFileSpec spec) {
    CRawImageFile* doomed = nullptr;
    {
        Lock lock = LockLists();
        const std::int16_t shown = FindIndexLocked(m_Images, spec);
        if (shown >= 0)
            m_Images.erase(m_Images.begin() + shown);
        const std::int16_t index = FindIndexLocked(m_AllImages, spec);
        if (index < 0)
            return;
        doomed = m_AllImages[static_cast<std::size_t>(index)];
        EraseRecord(m_Images, doomed);
        EraseRecord(m_WorkList, doomed);
        m_AllImages.erase(m_AllImages.begin() + index);
        if (CImageCache* cache = GetThumbnailCache()) {
            cache->Invalidate(doomed->GetCacheKey());
            doomed->SetThumbnailRequested(false);
        }
        if (m_CurrentIndex >= static_cast<std::int16_t>(m_Images.size()))
            m_CurrentIndex = -1;
    }
    delete doomed;
}

std::int16_t CThumbnailHandler::AddImageFile(const CFileSpec& spec, const CDateTime& modified, const CDateTime& created) {
    if (spec.IsTempFile() || LeavesFolder(spec.GetName()))
        return -1;
    auto record = std::make_unique<CRawImageFile>(spec);
    if (!record->IsRaw())
        return -1;
    record->SetModificationTime(modified);
    record->SetCreationTime(created);
    if (CSourceInfo* source = record->GetSourceInfo())
        if (source->GetTime().GetYear() != 0)
            record->SetCreationTime(source->GetTime());
    AddImage(record.release());
    return 0;
}

void CThumbnailHandler::ClearPresentMarks() {
    Lock lock = LockLists();
    for (CRawImageFile* record : m_AllImages)
        if (record != nullptr)
            record->SetPresent(false);
}

std::int16_t CThumbnailHandler::PurgeUnmarkedLocked(std::vector<CRawImageFile*>& doomed) {
    std::int16_t count = 0;
    std::vector<CRawImageFile*> kept;
    kept.reserve(m_AllImages.size());
    for (CRawImageFile* record : m_AllImages) {
        if (record != nullptr && record->IsPresent()) {
            kept.push_back(record);
            continue;
        }
        EraseRecord(m_Images, record);
        EraseRecord(m_WorkList, record);
        if (record != nullptr)
            doomed.push_back(record);
        ++count;
    }
    m_AllImages.swap(kept);
    if (m_CurrentIndex >= static_cast<std::int16_t>(m_Images.size()))
        m_CurrentIndex = -1;
    return count;
}

void CThumbnailHandler::DeletePurgedRecords(std::vector<CRawImageFile*>& doomed) {
    // A re-read replaces the records of files that are still there: their windows move to
    // the new record before the old one goes.
    for (CRawImageFile* record : doomed)
        UpdateImageWindow(record->GetFileSpec());
    for (CRawImageFile* record : doomed)
        delete record;
    doomed.clear();
}

std::int16_t CThumbnailHandler::PurgeRemovedImages() {
    std::int16_t count;
    std::vector<CRawImageFile*> doomed;
    {
        Lock lock = LockLists();
        count = PurgeUnmarkedLocked(doomed);
    }
    DeletePurgedRecords(doomed);
    ApplyFilter(true);
    return count;
}

void CThumbnailHandler::AddReadImages(CTaskContextImageFileReader* readerTask) {
    if (readerTask == nullptr)
        return;
    // Records of a read of another folder are freed here.
    std::vector<std::unique_ptr<CRawImageFile>> records = readerTask->TakeReadImages();
    if (!(readerTask->GetFile() == m_Folder))
        return;
    std::vector<CRawImageFile*> doomed;
    {
        Lock lock = LockLists();
        PurgeUnmarkedLocked(doomed);
        for (auto& record : records) {
            // A fresh record counts as found until the next read clears the marks.
            record->SetPresent(true);
            m_AllImages.push_back(record.release());
        }
    }
    DeletePurgedRecords(doomed);
    ApplyFilter(true);
    RefreshView();
    m_ThumbnailsRequested = false;
    if (!m_IsCardList && m_Flow != nullptr)
        if (CThumbnailHandler* second = m_Flow->GetSecondImageList(); second != nullptr && second != this) {
            second->ApplyFilter(true);
            second->RefreshView();
        }
}

void CThumbnailHandler::ClearImages() {
    std::vector<CRawImageFile*> doomed;
    {
        Lock lock = LockLists();
        m_Images.clear();
        m_WorkList.clear();
        doomed.swap(m_AllImages);
        m_CurrentIndex = -1;
    }
    for (CRawImageFile* record : doomed)
        delete record;
}

// ---- Thumbnails ----

bool CThumbnailHandler::RequestThumbnails(std::int16_t maxCount) {
    if (m_ThumbnailsRequested)
        return false;
    std::vector<CFileSpec> wanted;
    bool more = false;
    {
        Lock lock = LockLists();
        const std::size_t n = m_Images.size();
        if (m_Flow == nullptr || n == 0) {
            m_ThumbnailsRequested = true;
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            CRawImageFile* record = m_Images[i];
            if (record == nullptr || record->IsThumbnailRequested() || record->IsThumbnailCached())
                continue;
            if (maxCount > 0 && static_cast<std::int16_t>(wanted.size()) >= maxCount) {
                more = true;
                break;
            }
            wanted.push_back(record->GetFileSpec());
        }
    }
    for (const CFileSpec& file : wanted)
        m_Flow->QueueThumbnailRead(this, file);
    m_ThumbnailsRequested = !more;
    return more;
}

void CThumbnailHandler::EnsureThumbnailCache() {
    if (GetThumbnailCache() != nullptr || m_IsCardList)
        return;
    CTaskManager* manager = m_Flow != nullptr ? m_Flow->GetTaskManager() : nullptr;
    CXMutex* lock = manager != nullptr ? manager->CreateMutex() : new CMutexPC();
    SetThumbnailCache(new CImageCache(lock));
}

// ---- Pending files ----

void CThumbnailHandler::AddPendingFile(const CFileSpec& spec) {
    Lock lock = LockLists();
    m_PendingFiles.push_back(spec);
}

CFileSpec CThumbnailHandler::PopPendingFile() {
    Lock lock = LockLists();
    if (m_PendingFiles.empty())
        return CFileSpec();
    CFileSpec spec = m_PendingFiles.front();
    m_PendingFiles.pop_front();
    return spec;
}

std::int32_t CThumbnailHandler::ClearPendingFiles() {
    Lock lock = LockLists();
    m_PendingFiles.clear();
    return 0;
}

// ---- Owner ----

bool CThumbnailHandler::IsImageInCaptureFolder(CRawImageFile* record, bool alsoAll) {
    if (record == nullptr || m_Flow == nullptr)
        return false;
    CThumbnailHandler* list = m_Flow->GetThumbnailHandler();
    return list != nullptr && list->FindImageByIds(record->GetBackSerial(), record->GetShotValue(), alsoAll) != nullptr;
}

std::int32_t CThumbnailHandler::DeleteTasks() {
    CTaskManager* manager = m_Flow != nullptr ? m_Flow->GetTaskManager() : nullptr;
    auto* desktop = dynamic_cast<CTaskManagerPC*>(manager);
    return desktop != nullptr ? desktop->DeleteTasks() : 0;
}

void CThumbnailHandler::ReadFolder() {
    if (m_Flow != nullptr)
        m_Flow->QueueDirectoryRead(m_Folder, this);
}

void CThumbnailHandler::MakeInputProfileSpec(CFileSpec* out, std::int32_t profileNumber) {
    // Number 0 names no profile; without a camera or its colour manager nothing is known.
    if (out == nullptr || profileNumber == 0 || m_Camera == nullptr)
        return;
    CColorManager* manager = m_Camera->GetColorManager();
    if (manager == nullptr)
        return;
    char numberText[16];
    std::snprintf(numberText, sizeof numberText, "%.8i", static_cast<int>(profileNumber));
    std::string identity;
    std::string modelName;
    m_Camera->GetBackIdentity(identity, modelName);
    // The camera's profile text for the back and the number; an empty one names no profile.
    const std::string profileText = m_Camera->GetModeText(1, identity, numberText);
    if (profileText.empty())
        return;
    manager->GetDeviceProfileFor(*out, m_Camera->GetColorDeviceName(0), profileText.c_str());
}

CFileSpec* CThumbnailHandler::MakeUniqueFileSpec(CFileSpec* out, const std::string& name) {
    GetFolderSpec(out);
    std::string candidate = PlainFileName(name);
    out->SetName(candidate);
    // Each round changes the name; the records bound how many names can be taken.
    for (std::size_t round = 0; FindImage(*out, true) != nullptr && round <= 0x10000; ++round) {
        const std::size_t cut = candidate.size() >= 4 ? candidate.size() - 4 : 0;
        if (round == 0 || candidate.size() < 5 || candidate[candidate.size() - 5] == 'z')
            candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(cut), 'a');
        else
            ++candidate[candidate.size() - 5];
        if (candidate.size() > 32)
            candidate.erase(1, 1);
        out->SetName(candidate);
    }
    return out;
}

// ---- What the folder reader asks ----

void CThumbnailHandler::MarkPresent(CRawImageFile* record) {
    Lock lock = LockLists();
    if (record != nullptr && std::find(m_AllImages.begin(), m_AllImages.end(), record) != m_AllImages.end())
        record->SetPresent(true);
}

bool CThumbnailHandler::MarkPresentIfUnchanged(const CFileSpec& file, const CDateTime& modified) {
    Lock lock = LockLists();
    const std::int16_t index = FindIndexLocked(m_AllImages, file);
    if (index < 0)
        return false;
    CRawImageFile* record = m_AllImages[static_cast<std::size_t>(index)];
    if (!(record->GetModificationTime() == modified))
        return false;
    record->SetPresent(true);
    return true;
}

void CThumbnailHandler::ClearThumbnailPending(CRawImageFile* record) {
    Lock lock = LockLists();
    if (record != nullptr && std::find(m_AllImages.begin(), m_AllImages.end(), record) != m_AllImages.end())
        record->SetThumbnailRequested(false);
}

void CThumbnailHandler::MergeReadImages(std::vector<std::unique_ptr<CRawImageFile>> records) {
    {
        Lock lock = LockLists();
        for (auto& record : records) {
            record->SetPresent(true);
            m_AllImages.push_back(record.release());
        }
    }
    ApplyFilter(true);
}

void CThumbnailHandler::UpdateImageEntry(const CFileSpec& file, bool first, bool second) {
    (void)first;
    (void)second;
    RedrawImage(file);
}
