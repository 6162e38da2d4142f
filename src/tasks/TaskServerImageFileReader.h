// CTaskServerImageFileReader: reads for the capture folder's image list without blocking the
// user interface: the image files of a folder (a record for each new or changed file), the
// thumbnail of one file, or the preview of one file for the preview cache.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "tasks/TaskServer.h"

class CColorManager;
class CImageCacheSimple;
class CProgressBackground;
class CRawImageFile;
class CTaskContextImageFileReader;

// What the reader asks of the capture folder's image list. FindImage and MarkPresent are
// called from the reader's thread; the rest on the user-interface thread.
class CImageFileList {
public:
    virtual ~CImageFileList() = default;
    virtual std::set<std::string> GetFilterSet() = 0;
    // The kind selection: foreign raw files (DNG and the like) rather than the program's own.
    virtual bool WantsForeignRaw() = 0;
    // The list's record of the file, or null.
    virtual CRawImageFile* FindImage(const CFileSpec& file) = 0;
    virtual void MarkPresent(CRawImageFile* record) = 0;
    // Marks the list's record of the file present when its modification time is the given
    // one, as one step: true when it did. A list whose records may change while the reader
    // runs does the lookup and the mark under its own lock.
    virtual bool MarkPresentIfUnchanged(const CFileSpec& file, const CDateTime& modified);
    virtual void ClearThumbnailPending(CRawImageFile* record) = 0;
    // Takes the records of a folder read over.
    virtual void MergeReadImages(std::vector<std::unique_ptr<CRawImageFile>> records) = 0;
    // A finished folder read: by default its records are merged.
    virtual void AddReadImages(CTaskContextImageFileReader* readerTask);
    virtual void UpdateImageEntry(const CFileSpec& file, bool first, bool second) = 0;
};

// Requests of a reading task.
enum EImageFileRequest : std::int32_t {
    kReadFolder = 0,
    kReadThumbnail = 1,
    kCachePreview = 2,
};

class CTaskContextImageFileReader : public CTaskContext {
public:
    CTaskContextImageFileReader(CImageFileList* imageList, CColorManager* colorManager, std::int32_t request,
                                const CFileSpec& file);
    // Records still held (a folder read that did not finish) are freed here.
    ~CTaskContextImageFileReader() override;

    void AddReadImage(CRawImageFile* record);
    // Hands the records over; the context holds none afterwards.
    std::vector<std::unique_ptr<CRawImageFile>> TakeReadImages();
    std::size_t GetReadImageCount() const { return fReadImages.size(); }

    CFileSpec GetFile() const { return fFile; }
    std::set<std::string> GetFilterSet() const { return fFilterSet; }

    std::set<std::string> fFilterSet;
    CImageFileList* fImageList;
    CColorManager* fColorManager;
    std::int32_t fRequest;
    CFileSpec fFile;
    CImageCacheSimple* fPreviewCache = nullptr; // set by the requester for kCachePreview

private:
    std::vector<std::unique_ptr<CRawImageFile>> fReadImages;
};

class CTaskServerImageFileReader : public CTaskServer {
public:
    // The largest thumbnail asked for, and the buffer it goes into.
    static constexpr std::int32_t kThumbnailSide = 300;
    static constexpr std::size_t kThumbnailBufferBytes = 270000;
    // Cancellation is asked again after this many files of a folder.
    static constexpr std::uint32_t kCancelCheckFiles = 5;

    CTaskServerImageFileReader();
    ~CTaskServerImageFileReader() override;

    void RunTask() override;
    void FinishTask(CTask* client) override;

    // Puts the preview of the raw file into the cache under the file's cache key, unless the
    // key is cached already: 0; -1 when the preview claims more bytes than the file holds.
    static std::int16_t CachePreviewOf(const CFileSpec& file, CImageCacheSimple* cache);

private:
    // 0; 1 when the read was cancelled (the task then does not end done).
    std::uint16_t ReadDirectory(CTaskContextImageFileReader* context);
    std::uint16_t ReadThumbnail(CTaskContextImageFileReader* context);
    // 0; -1 when the file's preview cannot be read as it claims.
    std::uint16_t CachePreview(CTaskContextImageFileReader* context);
    void Trace(const char* operation, const char* stage);

    std::vector<CFileSpec> fFileList;
    CProgressBackground* fProgress;
};
