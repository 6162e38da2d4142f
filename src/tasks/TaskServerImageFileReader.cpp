#include "tasks/TaskServerImageFileReader.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "core/DateTime.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/TraceLog.h"
#include "imagefiles/RawImageFile.h"
#include "tasks/ImageCacheSimple.h"
#include "tasks/ProgressBackground.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::uint32_t kTaskTraceMask = 0x40;

std::uint32_t PackDate(const CDateTime& t) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(t.GetYear())) |
           static_cast<std::uint32_t>(t.GetMonth()) << 16 | static_cast<std::uint32_t>(t.GetDay()) << 24;
}

std::uint32_t PackTime(const CDateTime& t) {
    return static_cast<std::uint32_t>(t.GetHour()) | static_cast<std::uint32_t>(t.GetMinute()) << 8 |
           static_cast<std::uint32_t>(t.GetSecond()) << 16;
}

CTaskContextImageFileReader* ContextOf(CTask* task) {
    return task != nullptr ? dynamic_cast<CTaskContextImageFileReader*>(task->fContext) : nullptr;
}

} // namespace

bool CImageFileList::MarkPresentIfUnchanged(const CFileSpec& file, const CDateTime& modified) {
    CRawImageFile* known = FindImage(file);
    if (known == nullptr || !(known->GetModificationTime() == modified))
        return false;
    MarkPresent(known);
    return true;
}

void CImageFileList::AddReadImages(CTaskContextImageFileReader* readerTask) {
    if (readerTask != nullptr)
        MergeReadImages(readerTask->TakeReadImages());
}

CTaskContextImageFileReader::CTaskContextImageFileReader(CImageFileList* imageList, CColorManager* colorManager,
                                                         std::int32_t request, const CFileSpec& file)
    : CTaskContext(kTaskContextImageFileReader), fImageList(imageList), fColorManager(colorManager),
      fRequest(request), fFile(file) {
    if (imageList != nullptr)
        fFilterSet = imageList->GetFilterSet();
}

CTaskContextImageFileReader::~CTaskContextImageFileReader() = default;

void CTaskContextImageFileReader::AddReadImage(CRawImageFile* record) {
    if (record != nullptr)
        fReadImages.emplace_back(record);
}

std::vector<std::unique_ptr<CRawImageFile>> CTaskContextImageFileReader::TakeReadImages() {
    return std::move(fReadImages);
}

CTaskServerImageFileReader::CTaskServerImageFileReader()
    : CTaskServer("ImageFile Reader", kTaskContextImageFileReader), fProgress(new CProgressBackground(this)) {}

CTaskServerImageFileReader::~CTaskServerImageFileReader() { delete fProgress; }

void CTaskServerImageFileReader::Trace(const char* operation, const char* stage) {
    TraceLog(kTaskTraceMask, "CTaskServerImageFileReader::%s:%s pTask:0x%x  taskID:%u name:%s", operation, stage,
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), fTaskID,
             typeid(CTaskServerImageFileReader*).name());
}

void CTaskServerImageFileReader::RunTask() {
    Trace("RunTask", "ENTRY");
    fProgress->Begin(1000, nullptr);
    CTaskContextImageFileReader* context = ContextOf(fCurrentTask);
    std::uint16_t result = 0;
    if (context != nullptr) {
        try {
            switch (context->fRequest) {
            case kReadFolder:
                result = ReadDirectory(context);
                break;
            case kReadThumbnail:
                result = ReadThumbnail(context);
                break;
            case kCachePreview:
                result = CachePreview(context);
                break;
            default:
                break;
            }
        } catch (const std::bad_alloc&) {
            result = static_cast<std::uint16_t>(-1);
        }
    }
    Trace("SignalTaskDone", "");
    SignalTaskDone(result);
    Trace("RunTask", "DONE");
}

std::uint16_t CTaskServerImageFileReader::ReadDirectory(CTaskContextImageFileReader* context) {
    Trace("ReadDirectory", "ENTRY");
    fFileList.clear();
    if (gStreamFactory != nullptr)
        fFileList = gStreamFactory->ListFiles(context->fFile, context->GetFilterSet(), true);
    CImageFileList* list = context->fImageList;
    const bool foreign = list != nullptr && list->WantsForeignRaw();
    const std::size_t n = fFileList.size();
    std::size_t done = 0;
    bool cancelled = fProgress->IsCancelled();
    for (const CFileSpec& file : fFileList) {
        if (cancelled)
            break;
        CDateTime modified, created;
        if (gStreamFactory != nullptr)
            gStreamFactory->GetFileTimes(file, &modified, &created);
        if (list == nullptr || !list->MarkPresentIfUnchanged(file, modified)) {
            // One opening serves the record's header and the raw test; the record is handed
            // over closed.
            auto record = std::make_unique<CRawImageFile>(file, true);
            const std::int16_t kind = record->GetFileKind();
            const bool wanted = record->IsRaw() && (foreign ? kind != CRawImageFile::eRawFile : kind == CRawImageFile::eRawFile);
            record->Close();
            if (wanted) {
                if (record->GetCreationTime().GetYear() == 0)
                    record->SetCreationTime(0, PackDate(created), PackTime(created));
                record->SetModificationTime(0, PackDate(modified), PackTime(modified));
                context->AddReadImage(record.release());
            }
        }
        ++done;
        fProgress->SetFraction(static_cast<double>(done) / static_cast<double>(n));
        if (done % kCancelCheckFiles == 0 && fProgress->IsCancelled()) {
            TraceLog(kTaskTraceMask,
                     "CTaskServerImageFileReader::ReadDirectory: halted was cancelled pTask:0x%x  taskID:%u fState:%i",
                     static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), fTaskID, fState);
            cancelled = true;
        }
    }
    Trace("ReadDirectory", "DONE");
    // A folder read answers 0 even when cancelled: its only canceller, DeleteTasks, waits for
    // the done reply, and that wait leaves the task aborted, so FinishTask merges nothing.
    return 0;
}

std::uint16_t CTaskServerImageFileReader::ReadThumbnail(CTaskContextImageFileReader* context) {
    Trace("ReadThumbnail", "ENTRY");
    // Left open by its header read: the thumbnail and settings reads that follow use the
    // same opening.
    CRawImageFile record(context->fFile, true);
    std::vector<std::uint8_t> pixels(kThumbnailBufferBytes);
    std::int32_t width = kThumbnailSide, height = kThumbnailSide;
    bool fromCache = false;
    const std::int16_t result = record.GetThumbnailPixels(&width, &height, pixels.data(), &fromCache, context->fColorManager);
    Trace("ReadThumbnail", "DONE");
    return static_cast<std::uint16_t>(result);
}

std::uint16_t CTaskServerImageFileReader::CachePreview(CTaskContextImageFileReader* context) {
    return static_cast<std::uint16_t>(CachePreviewOf(context->fFile, context->fPreviewCache));
}

std::int16_t CTaskServerImageFileReader::CachePreviewOf(const CFileSpec& file, CImageCacheSimple* cache) {
    if (cache == nullptr)
        return 0;
    CRawImageFile record(file);
    const std::string key = record.GetCacheKey();
    if (cache->Contains(key))
        return 0;
    const bool opened = !record.IsOpen() && record.Open(true) == 0;
    std::int16_t result = 0;
    CImageFileDirectory* directory = record.GetDirectory();
    CImageFileDirectory* preview = directory != nullptr ? directory->GetNext() : nullptr;
    CStream* stream = record.GetStream();
    if (preview != nullptr && stream != nullptr && preview->GetStripCount() > 0) {
        const std::uint64_t w = preview->GetImageWidth();
        const std::uint64_t h = preview->GetImageLength();
        const std::uint64_t bytesPerSample = preview->GetBitsPerSample() == 8 ? 1 : 2;
        const std::uint64_t size = w * h * 3 * bytesPerSample;
        const std::uint64_t offset = preview->GetStripOffset(0);
        // A preview that claims more bytes than the file holds is not read.
        if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF ||
            offset + size > static_cast<std::uint64_t>(std::max(stream->GetLength(), 0))) {
            result = -1;
        } else {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            stream->Seek(static_cast<int>(offset));
            stream->Read(bytes.data(), static_cast<int>(size));
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 3));
            if (bytesPerSample == 1) {
                pixels.swap(bytes);
            } else {
                // The high byte of each 16-bit sample, in the stream's byte order.
                const std::size_t high = stream->IsBigEndian() ? 0 : 1;
                for (std::size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = bytes[2 * i + high];
            }
            cache->Put(static_cast<int>(w), pixels.data(), key, static_cast<int>(h));
        }
    }
    if (opened)
        record.Close();
    return result;
}

void CTaskServerImageFileReader::FinishTask(CTask* client) {
    Trace("FinishTask", "ENTRY");
    CTaskContextImageFileReader* context = ContextOf(client);
    if (client != nullptr && client->fState == kTaskDone) {
        if (context != nullptr && context->fImageList != nullptr) {
            CImageFileList* list = context->fImageList;
            if (context->fRequest == kReadFolder) {
                list->AddReadImages(context);
            } else if (context->fRequest == kReadThumbnail || context->fRequest == kCachePreview) {
                if (CRawImageFile* record = list->FindImage(context->fFile))
                    list->ClearThumbnailPending(record);
                list->UpdateImageEntry(context->fFile, true, true);
            }
        }
    } else {
        TraceLog(kTaskTraceMask, "CTaskServerImageFileReader::FinishTask: SKIPPED was cancelled pTask:0x%x taskID:%u fState:%i",
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), fTaskID, fState);
    }
    Trace("FinishTask", "DONE");
}
