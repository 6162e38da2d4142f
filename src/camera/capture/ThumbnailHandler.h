// CThumbnailHandler: the list of images one image browser shows, either the image files of a
// folder (the capture folder) or the shots on a camera back's card. It owns one image record
// per image, keeps the filtered and sorted list of shown images, the selection, the approval
// and name filters and the current image, and runs what acts on a set of images: the work list
// of the batch operations, thumbnail requests and approval changes.
//
// Platform-neutral and abstract: the desktop subclass binds it to the browser view and
// supplies the pure operations. The list is used from the user-interface thread; the folder
// reader looks records up and marks them present from its task thread, so the three vectors
// are guarded by one lock that every lookup and every change holds.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camera/capture/ModifySelectedParams.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "imagefiles/K40ImageData.h"
#include "tasks/TaskServerImageFileReader.h"

class CCamera;
class CCaptureFlow;
class CExportJob;
class CImageSetting;
class CK40_ImageData;
class CNeutralization;
class CK40_ImageDirectory;
class CProgress;
class CRawImageFile;
class IK40TransferCamera;
class K40Transfer;

// The order of a sort: the three sort settings travel with the comparison, so two lists can
// sort at the same time with their own orders.
struct SThumbnailSortOrder {
    std::int32_t m_key = 0; // 0 by name, 1 by capture date, others: no order
    bool m_descending = false;
    bool m_byApproval = false;
    // True when a comes before b.
    bool operator()(CRawImageFile* a, CRawImageFile* b) const;
};

class CThumbnailHandler : public CImageFileList {
public:
    // Sort keys.
    static constexpr std::int32_t kSortByName = 0;
    static constexpr std::int32_t kSortByDate = 1;
    // Output kinds of a save.
    enum EOutputKind : std::int32_t { eOutputImage = 0, eOutputPreviewTIFF = 1, eOutputLayered = 2, eOutputDNG = 3 };
    // Work list kinds.
    enum EWorkKind : std::int32_t { eWorkAll = 0, eWorkApproval = 1, eWorkSelected = 2 };
    // A camera capture narrower than this is a small raw capture.
    static constexpr std::uint32_t kSmallRawWidth = 1000;

    CThumbnailHandler();
    CThumbnailHandler(const CThumbnailHandler&) = delete;
    CThumbnailHandler& operator=(const CThumbnailHandler&) = delete;
    // Deletes every record; a folder list also deletes the process-wide thumbnail cache.
    ~CThumbnailHandler() override;

    // ---- Operations of the view (the desktop subclass supplies the pure ones) ----
    // The file changed on disk: the view re-reads its thumbnail and updates its window.
    virtual void RefreshImage(CFileSpec spec) = 0;
    // The file of the list's current image (the view's, in the desktop list); empty when
    // there is none.
    virtual CFileSpec GetCurrentImageSpec();
    virtual void Hook2() = 0;
    // Takes the image out of every list and deletes its record.
    virtual void RemoveImage(CFileSpec spec);
    virtual bool HighlightImage(CFileSpec spec) = 0;
    // The folder the view shows.
    virtual CFileSpec* GetFolderSpec(CFileSpec* out) = 0;
    virtual void Hook6(CFileSpec spec) = 0;
    virtual void UpdateLayout() = 0;
    virtual void DeleteImageFile(CFileSpec spec) = 0;
    // Free space of the folder's volume in KiB.
    virtual std::uint64_t GetFreeSpaceKB() = 0;
    virtual std::int32_t Hook10() = 0;
    // True for a listed camera capture narrower than kSmallRawWidth.
    virtual bool IsSmallRawCapture(CFileSpec spec);
    virtual CDateTime* MakeDateTime(CDateTime* out, std::int64_t seconds) = 0;
    virtual void GetFileDates(CFileSpec spec, CDateTime* created, CDateTime* modified) = 0;
    virtual bool ShowImageWindow(CFileSpec spec) = 0;
    virtual bool CloseImageWindow(CFileSpec spec) = 0;
    virtual void ForgetImageWindow(CFileSpec spec) = 0;
    virtual void UpdateImageWindow(CFileSpec spec) = 0;
    // Length of the file in bytes (4294967295 when longer); 0 when it cannot be read.
    virtual std::uint32_t GetFileLength(CFileSpec spec) = 0;
    virtual void RedrawImageWindow(CFileSpec spec) = 0;
    virtual void RedrawImage(CFileSpec spec) = 0;
    virtual void RenameImageWindow(CFileSpec oldSpec, CFileSpec newSpec) = 0;
    virtual void CloseAllImageWindows() = 0;
    // Redraws the view after the shown list changed.
    virtual void UpdateView() = 0;
    virtual void LoadImagesCommand() {}
    virtual void ModifyImagesCommand() {}
    // The filter of ApplyFilter; a subclass calls this first and may reject further.
    virtual bool PassesFilter(CRawImageFile* record);
    virtual void SaveImagesCommand() = 0;
    // A progress reporter owned by the caller; null when none can be made.
    virtual CProgress* CreateProgress() = 0;
    virtual void RefreshView() = 0;
    // A non-zero profile number formatted "%.8i" names the camera's input profile; 0 (or no
    // camera profile for the number) leaves the output as it is.
    virtual void MakeInputProfileSpec(CFileSpec* out, std::int32_t profileNumber);
    virtual bool Hook31() { return false; }
    virtual void ResumeUpdates() {}
    // True when the view suspended its updates and wants ResumeUpdates afterwards.
    virtual bool SuspendUpdates() { return false; }
    // A name not yet listed in the folder: letters inserted before the extension.
    virtual CFileSpec* MakeUniqueFileSpec(CFileSpec* out, const std::string& name);
    // Renames the file within its folder: 0, or -1.
    virtual std::int16_t RenameFile(CFileSpec spec, const std::string& newName) = 0;

    // ---- Loading card shots into the capture folder (CardShotLoading.cpp) ----
    // Selection kinds of a load: every shown shot, those whose approval level is in the mask,
    // the selected ones (3 and 4 stand for "selected" and "all").
    enum ELoadKind : std::int32_t { eLoadAll = 0, eLoadApproval = 1, eLoadSelected = 2 };
    // Copies the matching shots of this card list into the capture folder as numbered raw
    // files (or, with exportDNG, into DNG files of the output folder): 0, or 1 when the disk
    // check failed or a shot failed. A null setting gives each file the current setup; an
    // empty base name keeps each shot's own base, a first number of -1 its own number.
    std::int16_t LoadImages(CImageSetting* setting, std::int32_t kind, bool deleteAfterLoading,
                            const std::string& baseName, std::int32_t firstNumber, CProgress* progress,
                            std::uint32_t approvalMask, bool exportDNG);
    // Whether the record takes part in a load of that kind; a shot whose copy the capture
    // folder's list shows already never does.
    bool MatchesLoadKind(std::int32_t kind, CRawImageFile* record, std::uint32_t approvalMask);

    // ---- Modifying selected images (SelectedImagesModify.cpp) ----
    // Applies the modify parameters to the images of their image choice: neutral, setting
    // (with crop and parts), IPTC, rename and after action. 0, or -400 when the neutral was to
    // come from the current file and it has none (nothing is changed then).
    std::int16_t ModifyImages(CProgress* progress);
    // Renames the record's file within the folder (made unique there) and follows it in the
    // record, the image windows, the flow and the caption: 0, or -1 (nothing changed) when the
    // name holds a path separator, a control character or "..", or the rename failed.
    std::int16_t RenameImage(CRawImageFile* record, const std::string& name);
    // Writes the parameters' copyright, by-line and keywords into the file.
    void WriteIPTC(CRawImageFile* record);

    // ---- Saving selected images (SelectedImagesSave.cpp) ----
    // The output file of an image for m_OutputKind: the output folder with the image's name
    // without extension, "_prv" for preview TIFFs, and ".dng", ".jpg" or ".tif"; kind 2 the
    // output folder itself.
    CFileSpec* MakeOutputSpec(CFileSpec* out, const CFileSpec& image);
    // Saves the work list as m_OutputKind says: queued saves from the raw files, preview TIFFs
    // written at once, one layered document, or one DNG task per image; with
    // m_CreateExportJob the targets are collected in a new export job. 0.
    std::int16_t SaveImages();
    // The output specs of the work list's images whose output exists already; true when any.
    bool CollectExistingOutputs(std::vector<CFileSpec>& existing);
    // Every target of the job was handled: writes its job file; when it removes its images
    // and every target was saved, takes them out of the list and deletes their files (a
    // failed save keeps them and says so); then deletes the job.
    void FinishExportJob(CExportJob* job);
    // Develops the selected camera captures again with the neutral's gains.
    void NeutralizeImages(const CNeutralization* neutralization);
    // Restores the unprocessed state of the selected camera captures 1000 pixels wide or more.
    void UnprocessImages();
    // Asks the flow to preprocess the selected small camera captures (it refuses).
    void PreprocessImages();
    void OpenFirstSelected();
    // The shown image after (or before) the flow's current file, the first one when the
    // flow has none listed; -1 past either end.
    std::int16_t FindNeighbourIndex(bool forward);
    void OpenNeighbour(bool forward, bool apply);

    // ---- Card list operations (CardListOperations.cpp) ----
    // The selection kind last chosen in the load dialog, for the whole process (initially 2).
    static std::int32_t GetLoadKind();
    static void SetLoadKind(std::int32_t kind);
    // Rebuilds the list from the back's card: present shots keep their records, new ones are
    // added, vanished ones go. A progress text shows for more than ten entries.
    void RefreshFromCard(CProgress* progress);
    // The same walk without clearing the present marks first: only new shots are added.
    void UpdateFromCard(CProgress* progress, const char* unused);
    // Lists a record of the shot record (taken over): 0, or -1 (deleted) for no raw image.
    std::int16_t AddCardImage(CK40_ImageData* shotRecord);
    // Points the card directory at the given folder, or back at the camera back (null).
    void SetCardFolder(const CFileSpec* spec);
    // Exports the card's shots (with load kind 3 only the selected ones not yet in the
    // capture folder) into the folder, which comes back as the directory's folder spec.
    bool ExportCardImages(CProgress* progress, CFileSpec* folder);
    // Deletes the selected shots from the card (a folder copy's files from disk): the number
    // deleted, 0 on a list that is no card list.
    std::int16_t DeleteSelectedCardImages();

    // ---- Lookups (all = every record, otherwise the shown ones) ----
    std::int16_t FindImageIndex(const CFileSpec& spec, bool all);
    CRawImageFile* FindImage(const CFileSpec& spec, bool all);
    CRawImageFile* FindImageByIds(std::uint32_t backId, std::uint32_t shotId, bool alsoAll);
    std::int16_t FindImageIndexByCardRecord(const CK40_ImageData* cardRecord);
    CRawImageFile* FindImageByCardRecord(const CK40_ImageData* cardRecord);
    bool GetSourceFlag(const CFileSpec& spec);
    CRawImageFile* GetImage(std::int16_t index, bool all);
    std::int16_t GetCount(bool all);
    std::int16_t GetCurrentIndex() const { return m_CurrentIndex; }
    void SetCurrentIndex(std::int16_t index) { m_CurrentIndex = index; }

    // ---- Filters and order ----
    void SetSortKey(std::int32_t key) { m_SortKey = key; }
    void SetSortDescending(bool descending) { m_SortDescending = descending; }
    void SetSortByApproval(bool byApproval) { m_SortByApproval = byApproval; }
    SThumbnailSortOrder GetSortOrder() const { return {m_SortKey, m_SortDescending, m_SortByApproval}; }
    void SetNameFilter(const std::string& text);
    const std::string& GetNameFilter() const { return m_NameFilter; }
    void SetApprovalFilter(std::uint32_t mask);
    std::uint32_t GetApprovalFilter() const { return m_ApprovalFilter; }
    void SetShowTransferred(bool show) { m_ShowTransferred = show; }
    // Rebuilds the shown list from every record through PassesFilter, sorts when asked, and
    // updates the view.
    void ApplyFilter(bool sort);
    // True when the order changed.
    bool SortImages();

    // ---- Card lists ----
    // The directory is not owned. A back's own card directory is watched: when the back frees
    // it (a rebuild of its card directory, a reconnect), the list takes the directory the
    // list's camera has now, so it never reads a freed one.
    void SetCardDirectory(CK40_ImageDirectory* directory);
    bool HasCardDirectory() const { return CardDirectory() != nullptr; }
    // The card's display name, or "" without a card (out holds at least 33 bytes).
    void GetCardName(char* out) const;
    void SetCardList(bool isCard) { m_IsCardList = isCard; }
    bool IsCardList() const { return m_IsCardList; }

    // ---- Selection ----
    // Index -1: every shown image; an index outside the shown list changes nothing.
    void SetSelected(std::int16_t index, bool selected);
    bool IsSelected(std::int16_t index);
    std::int16_t CountSelected();
    CRawImageFile* GetFirstSelected();
    CRawImageFile* GetLastSelected();
    std::int16_t GetFirstSelectedIndex();
    std::int16_t GetLastSelectedIndex();
    void OpenSelectedImages();

    // ---- Batch operations ----
    // Kind 0 every shown image, 1 those whose approval level's bit is in the mask (-1: the
    // modify parameters' mask), 2 the selected ones. `kinds` gets the bit of each taken
    // record's image kind.
    std::int16_t BuildWorkList(std::int32_t kind, std::int32_t mask, std::uint16_t* kinds);
    CRawImageFile* PopWorkItem();
    std::int16_t GetWorkCount();
    // The work list as it stands, in list order; it is left as it is.
    std::vector<CRawImageFile*> GetWorkItems();
    std::vector<CRawImageFile*> ImagesOfApprovalLevel(std::int16_t level);
    bool ClassifySelection(std::int32_t kind, bool* smallRaw, bool* largeRaw);
    // Gives each selected image (the work list) the level 0 to 2, or with -1 its own next
    // level ((level + 1) mod 3); stored in the source record, the file and, for a card shot,
    // on the back. Answers the number of images handled.
    std::int16_t SetApprovalOfWorkList(std::int16_t level);

    // ---- Adding and removing ----
    void AddImage(CRawImageFile* record);
    void InsertImage(CRawImageFile* record, std::int16_t index);
    void MoveImages(std::int16_t index, const std::vector<CRawImageFile*>& records);
    // 0, or -1 for a temporary file name and a file that is no raw image.
    std::int16_t AddImageFile(const CFileSpec& spec, const CDateTime& modified, const CDateTime& created);
    void ClearPresentMarks();
    std::int16_t PurgeRemovedImages();
    // Takes a finished folder read over when it read this list's folder; otherwise its
    // records are freed and the list stays as it was.
    void AddReadImages(CTaskContextImageFileReader* readerTask) override;
    // Deletes every record and empties the three vectors.
    void ClearImages();

    // ---- Thumbnails ----
    // Queues thumbnail reads for at most maxCount shown images that need one (0: no limit);
    // true when more may need them.
    bool RequestThumbnails(std::int16_t maxCount);
    bool GetThumbnailsRequested() const { return m_ThumbnailsRequested; }
    void EnsureThumbnailCache();

    // ---- Pending files ----
    void AddPendingFile(const CFileSpec& spec);
    CFileSpec PopPendingFile();
    std::int32_t ClearPendingFiles();

    // ---- Owner ----
    bool IsImageInCaptureFolder(CRawImageFile* record, bool alsoAll);
    std::int32_t DeleteTasks();
    void ReadFolder();
    void SetFlow(CCaptureFlow* flow) { m_Flow = flow; }
    CCaptureFlow* GetFlow() const { return m_Flow; }
    void SetCamera(CCamera* camera) { m_Camera = camera; }
    CCamera* GetCamera() const { return m_Camera; }
    void SetFolder(const CFileSpec& folder) { m_Folder = folder; }
    const CFileSpec& GetFolder() const { return m_Folder; }
    CModifySelectedParams& GetModifyParams() { return m_ModifyParams; }

    // Batch settings of the save operation.
    CFileSpec m_OutputFolder;
    bool m_UseOwnSettings = true;
    std::int32_t m_OutputKind = eOutputImage;
    bool m_OutputJPEG = false;
    std::int16_t m_OutputOption = -1;
    std::string m_JobName;
    bool m_CreateExportJob = false;
    std::vector<CExportJob*> m_ExportJobs;
    bool m_RemoveAfterExport = false;

    // ---- What the folder reader asks of the list ----
    std::set<std::string> GetFilterSet() override { return {}; }
    bool WantsForeignRaw() override { return false; }
    CRawImageFile* FindImage(const CFileSpec& file) override { return FindImage(file, true); }
    void MarkPresent(CRawImageFile* record) override;
    bool MarkPresentIfUnchanged(const CFileSpec& file, const CDateTime& modified) override;
    void ClearThumbnailPending(CRawImageFile* record) override;
    void MergeReadImages(std::vector<std::unique_ptr<CRawImageFile>> records) override;
    void UpdateImageEntry(const CFileSpec& file, bool first, bool second) override;

protected:
    // ---- What a load asks of the view and the camera ----
    // Shows message `number` of a catalogue section with a suffix; asks one as a yes/no
    // question; shows a text in the catalogue's error box.
    virtual void ShowCatalogueMessage(std::int16_t section, int number, const std::string& suffix);
    virtual bool AskCatalogueQuestion(std::int16_t section, int number);
    virtual void ShowErrorText(const std::string& text);
    // The shot transfers' view of the list's camera (null without a camera).
    virtual std::unique_ptr<IK40TransferCamera> MakeTransferCamera();
    // Moves one card shot into the new raw file: shot files and exported shots are developed,
    // the back's own shots transferred. 0 or a capture error code.
    virtual int TransferCardShot(K40Transfer& transfer, CRawImageFile* shot, CRawImageFile* target,
                                 CProgress* progress);
    // Deletes the shot from the back's card (deferred: sent by ApplyPendingDeletes).
    virtual void DeleteCardShot(CRawImageFile* shot, bool deferred);
    // Reads entry `index` of the card directory into a shot record.
    virtual bool ReadCardShotRecord(K40Transfer& transfer, CK40_ImageData* record, int index);
    // The directory's export of the card into a folder; pairs of (shot id, back id).
    virtual bool ExportCardDirectory(CProgress* progress, const CFileSpec& folder,
                                     const std::vector<std::uint32_t>& pairs);

    // What the card shot records this list reads ask of it for the colour step of their
    // display thumbnails (the owner of the records a refresh or an update reads).
    IK40ImageDataOwner* GetRecordOwner() { return &m_RecordOwner; }

    // Reads `count` entries of the card directory into the list, then purges the records
    // whose present mark is clear.
    void WalkCardEntries(K40Transfer& transfer, CProgress* progress, std::uint32_t count);

    using Lock = std::unique_lock<std::recursive_mutex>;
    Lock LockLists() const { return Lock(m_ListLock); }
    // Lookups with the lock held.
    std::int16_t FindIndexLocked(const std::vector<CRawImageFile*>& images, const CFileSpec& spec) const;
    // Takes the records whose present mark is clear out of the lists into `doomed`.
    std::int16_t PurgeUnmarkedLocked(std::vector<CRawImageFile*>& doomed);
    // Deletes records already out of the lists (the lock not held). An information window
    // still showing one first takes the listed record of its file, or none.
    void DeletePurgedRecords(std::vector<CRawImageFile*>& doomed);
    // The record's approval level, taken fresh from its source record for an own raw file.
    static std::int16_t ApprovalOf(CRawImageFile* record);

    std::vector<CRawImageFile*> m_Images;
    std::vector<CRawImageFile*> m_AllImages;
    std::vector<CRawImageFile*> m_WorkList;
    std::deque<CFileSpec> m_PendingFiles;
    std::int16_t m_CurrentIndex = -1;
    std::int32_t m_SortKey = kSortByName;
    bool m_SortDescending = false;
    bool m_SortByApproval = false;
    bool m_ShowTransferred = false;
    CCaptureFlow* m_Flow = nullptr;
    // The attached card directory, re-pointed first when the back freed the one attached.
    CK40_ImageDirectory* CardDirectory() const;
    mutable CK40_ImageDirectory* m_CardDirectory = nullptr;
    mutable std::weak_ptr<CK40_ImageDirectory> m_CardDirectoryLife;
    mutable bool m_CardDirectoryWatched = false;
    CCamera* m_Camera = nullptr;
    std::string m_NameFilter;
    CModifySelectedParams m_ModifyParams;
    CFileSpec m_Folder;
    bool m_ThumbnailsRequested = true;
    bool m_IsCardList = false;
    std::uint32_t m_ApprovalFilter = 0;

private:
    // The list's input profile of a back and its camera's colour manager, for its records.
    class CRecordOwner : public IK40ImageDataOwner {
    public:
        explicit CRecordOwner(CThumbnailHandler& list) : m_list(list) {}
        void MakeInputProfileSpec(CFileSpec& spec, std::uint32_t backId) override;
        CColorManager* GetColorManager() override;

    private:
        CThumbnailHandler& m_list;
    };

    mutable std::recursive_mutex m_ListLock;
    CRecordOwner m_RecordOwner{*this};
};
