// CThumbnailHandlerPC: the desktop side of an image browser's image list. It binds the
// neutral list (CThumbnailHandler) to its thumbnail view (held as the view's link, null for a
// list without a view, in which case every view-bound operation does nothing and answers
// its empty result) and is the list the grid reads (IIconViewerList). It shows the counts
// and the free space of the folder in the browser window, hides camera captures while the
// program runs in scanner-only mode, keeps one information window per file, and answers the
// file-system services of the list: deletion, sizes and dates, free space, folder renames
// and moves to the Trash.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camera/capture/ThumbnailHandler.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "ui/browser/IconViewerList.h"

class CModifySelectedParams;
class IIconViewerLink;
class IThumbnailListLink;
class IPreviewWindowLink;
class IRuvoInfoWindow;
class QWidget;

class CThumbnailHandlerPC : public CThumbnailHandler, public IIconViewerList {
public:
    // Controls of the browser window.
    static constexpr int kFreeSpaceId = 1677;
    static constexpr int kCountId = 1678;
    static constexpr int kLowSpaceId = 2131;
    // Texts of the low-space control (set, clear).
    static constexpr unsigned kLowSpaceText = 41943;
    static constexpr unsigned kSpaceText = 41944;
    // More hidden camera files than this are reported as "all".
    static constexpr std::size_t kMaxListedHiddenFiles = 40;
    // Free bytes from which the free space is given in GB (a tenth of a GiB, cut).
    static constexpr std::uint64_t kGigabyteTextFrom = 107374182;

    explicit CThumbnailHandlerPC(IIconViewerLink* view);
    ~CThumbnailHandlerPC() override;

    using CThumbnailHandler::AddImage;
    using CThumbnailHandler::BuildWorkList;
    using CThumbnailHandler::FindImage;
    using CThumbnailHandler::FindImageIndex;
    using CThumbnailHandler::OpenSelectedImages;

    IIconViewerLink* GetView() const { return m_pView; }
    // The parent of the class's dialogs; answers the previous one.
    QWidget* SetDialogParent(QWidget* parent);
    QWidget* GetDialogParent() const { return m_pDialogParent; }
    const std::u16string& GetBatchFolder() const { return m_BatchFolder; }

    // The preview window the list asks (scanner-only hiding, the main window title); the
    // application's by default. Tests install their own; null restores the default.
    static void SetPreviewLinkSource(std::function<IPreviewWindowLink*()> source);
    static IPreviewWindowLink* GetPreviewLink();

    // ---- The view ----
    void OnImageFileChanged(const CFileSpec& spec, bool redrawOnly, bool flag);
    void RemoveImage(CFileSpec spec) override;
    bool HighlightImage(CFileSpec spec) override;
    CFileSpec MakeNewShotFileSpec();
    void RelayoutView();
    void InvalidateImage(const CFileSpec& spec);
    // Counts, free space and the low-space text of the browser window.
    void UpdateView() override;
    CProgress* CreateProgress() override;
    void RefreshView() override;
    void ClearAll();
    CFileSpec PopWorkItemSpec();
    CFileSpec PopPendingFileSpec();
    bool IsImageListed(const CFileSpec& spec);
    void ScrollToImage(const CFileSpec& spec);
    int GetCurrentImageIndex();
    CFileSpec GetCurrentImageSpec() override;
    void RefreshViewFolder();
    std::u16string GetFilterText() const;
    bool WorkListContains(const CFileSpec& spec) override;
    bool IsCardCaptureActive() const;

    // ---- Scanner-only mode ----
    bool PassesFilter(CRawImageFile* record) override;
    bool IsScannerOnlyHiding() const;
    // One box naming the hidden camera files (all of them beyond 40).
    void ReportHiddenCameraFiles() override;
    // The text of that box.
    std::u16string MakeHiddenFilesText() const;
    const std::vector<CFileSpec>& GetHiddenCameraFiles() const { return m_HiddenCameraFiles; }
    void ClearHiddenCameraFiles() { m_HiddenCameraFiles.clear(); }

    // ---- Information windows ----
    bool OpenInfoWindow(CFileSpec spec);
    bool CloseInfoWindow(CFileSpec spec);
    void ForgetInfoWindow(CFileSpec spec);
    void UpdateInfoWindow(CFileSpec spec);
    void RefreshInfoWindow(CFileSpec spec);
    void RenameInfoWindow(CFileSpec oldSpec, CFileSpec newSpec);
    void CloseAllInfoWindows();
    // The preview window's name for the same walk.
    void CloseAllViewWindows() { CloseAllInfoWindows(); }
    IRuvoInfoWindow* FindInfoWindow(const CFileSpec& spec) const;
    IRuvoInfoWindow* FindVisibleViewWindow() const;
    IRuvoInfoWindow* FindInfoWindowById(int commandNumber) const;
    void EnableInfoWindows(bool enable);
    void ClearInfoWindowMap() { m_InfoWindows.clear(); }
    // Bit 0 selects the last settings entry, bit 1 loads and redraws the thumbnail.
    virtual void RefreshInfoWindowPages(unsigned flags, CFileSpec spec);
    void RefreshSelectedInfoWindow();
    const std::map<CFileSpec, IRuvoInfoWindow*>& GetInfoWindows() const { return m_InfoWindows; }
    void SetInfoWindowsFollow(bool follow) { m_bInfoWindowsFollow = follow; }
    bool GetInfoWindowsFollow() const { return m_bInfoWindowsFollow; }

    // ---- Files ----
    void DeleteImageFile(CFileSpec spec) override;
    // The file's length, 4294967295 when longer; 0 for anything but a regular file (not
    // opened) and when it cannot be read.
    std::uint32_t GetImageFileSize(CFileSpec spec);
    // Birth time (else modification time) and modification time in local time; nothing for a
    // folder, a missing file or without a view.
    void GetFileTimes(CFileSpec spec, CDateTime* created, CDateTime* modified);
    std::uint64_t GetFreeDiskSpaceKB();
    // A camera time stamp counting local time, as the same moment in UTC (calendar year,
    // months from 1).
    static CDateTime MakeDateTime(std::int64_t seconds);
    // Renames the folder of the file's full path within its parent: 0, or -1 on failure or
    // for a name holding '/' or NUL, ".", ".." or a leading full stop; 0 and nothing done for
    // an empty name or path.
    std::int16_t RenameFolder(CFileSpec spec, const std::string& newName);
    bool RecycleWorkList();
    bool RecyclePaths(const std::vector<std::u16string>& paths);
    // Moves the files to the Trash (progress "Moving files to recycle bin"); every file that
    // went leaves the list. False when the list is empty or any file stayed.
    bool MoveToRecycleBin(const std::vector<std::u16string>& paths, std::size_t totalLength);

    // ---- The neutral list's slots ----
    void RefreshImage(CFileSpec spec) override { OnImageFileChanged(spec, false, false); }
    void Hook2() override {}
    CFileSpec* GetFolderSpec(CFileSpec* out) override;
    // The number is not used: the input profile of the camera's current mode, the one its
    // colour manager gives for the back's colour device text under the camera's colour device
    // name. The list's camera, else the application's capture flow's; without a camera, its
    // colour manager or a back serial the output stays as it is.
    void MakeInputProfileSpec(CFileSpec* out, std::int32_t profileNumber) override;
    void Hook6(CFileSpec) override {}
    void UpdateLayout() override { RelayoutView(); }
    std::uint64_t GetFreeSpaceKB() override { return GetFreeDiskSpaceKB(); }
    std::int32_t Hook10() override { return 0; }
    CDateTime* MakeDateTime(CDateTime* out, std::int64_t seconds) override;
    void GetFileDates(CFileSpec spec, CDateTime* created, CDateTime* modified) override {
        GetFileTimes(spec, created, modified);
    }
    bool ShowImageWindow(CFileSpec spec) override { return OpenInfoWindow(spec); }
    bool CloseImageWindow(CFileSpec spec) override { return CloseInfoWindow(spec); }
    void ForgetImageWindow(CFileSpec spec) override { ForgetInfoWindow(spec); }
    void UpdateImageWindow(CFileSpec spec) override { UpdateInfoWindow(spec); }
    std::uint32_t GetFileLength(CFileSpec spec) override { return GetImageFileSize(spec); }
    void RedrawImageWindow(CFileSpec spec) override { RefreshInfoWindow(spec); }
    void RedrawImage(CFileSpec spec) override { InvalidateImage(spec); }
    void RenameImageWindow(CFileSpec oldSpec, CFileSpec newSpec) override { RenameInfoWindow(oldSpec, newSpec); }
    void CloseAllImageWindows() override { CloseAllInfoWindows(); }
    void SaveImagesCommand() override { SaveSelected(); }
    std::int16_t RenameFile(CFileSpec spec, const std::string& newName) override {
        return RenameFolder(spec, newName);
    }

    // ---- What the grid reads ----
    int GetImageCount() override;
    bool IsSelected(int index) override;
    void SetSelected(int index, bool selected) override;
    int CountSelected() override;
    bool GetFileSpec(int index, CFileSpec& spec) override;
    // The entry's record names the file from now on (nothing for an index outside the list).
    void SetFileSpec(int index, const CFileSpec& spec) override;
    int GetImageKind(int index) override;
    int GetImageCountValue(int index) override;
    int GetApprovalLevel(int index) override;
    int GetThumbnailPixels(int index, std::int32_t* width, std::int32_t* height, std::uint8_t* buffer,
                           bool fromCache) override;
    // Starts a background read of one entry's thumbnail when the list has a capture flow and
    // the image is neither requested nor cached yet.
    bool RequestThumbnail(int index) override;
    // The capture flow's own list holds the entry's image by back and shot id; the search
    // covers its whole list while the folder browser filters by approval level.
    bool IsInCaptureList(int index) override;
    int SetApprovalOfWorkList(int level) override {
        return CThumbnailHandler::SetApprovalOfWorkList(static_cast<std::int16_t>(level));
    }
    bool GetCropSetting(int index, CImageDescription& description, int& imageWidth, int& imageHeight) override;
    bool IsBankList() override { return IsCardList(); }
    bool ShowsCameraCard() override { return HasCardDirectory(); }
    bool HasCamera() override { return GetCamera() != nullptr; }
    void SetListCamera(CCamera* camera) override { SetCamera(camera); }
    bool HasCaptureFlow() override { return GetFlow() != nullptr; }
    std::string GetOwnFolderPath() override { return GetFolder().GetPath(); }
    void SetFolder(const CFileSpec& folder) override { CThumbnailHandler::SetFolder(folder); }
    void ResetLists() override;
    void BeginRead(const CFileSpec& folder) override;
    bool StartReadDirectory(const CFileSpec& folder) override;
    // Drops the images the last read did not see; the browser window then hears of it.
    void PurgeRemovedImages() override;
    bool SortImages() override { return CThumbnailHandler::SortImages(); }
    int GetApprovalFilterMask() override { return static_cast<int>(GetApprovalFilter()); }
    void SetApprovalFilterMask(int mask) override { SetApprovalFilter(static_cast<std::uint32_t>(mask)); }
    std::string GetNameFilter() override { return CThumbnailHandler::GetNameFilter(); }
    void SetNameFilter(const std::string& text) override { CThumbnailHandler::SetNameFilter(text); }
    int FindImageIndex(const CFileSpec& spec) override { return CThumbnailHandler::FindImageIndex(spec, false); }
    void RefreshImage(const CFileSpec& spec) override { OnImageFileChanged(spec, false, false); }
    void SetSortOrder(bool byDate, bool descending, bool approvalFirst) override {
        SetSortKey(byDate ? kSortByDate : kSortByName);
        SetSortDescending(descending);
        SetSortByApproval(approvalFirst);
    }
    void SetShowAll(bool showAll) override {
        SetShowTransferred(showAll);
        ApplyFilter(true);
    }
    void ReapplyFilter() override { ApplyFilter(true); }
    // The listed extensions the folder read keeps (lower case, no dot).
    void SetFileTypes(const std::set<std::string>& extensions) override;
    std::set<std::string> GetFilterSet() override;
    // The folder read's kind selection follows the listed types: a list of DNG files (an
    // image bank's) keeps foreign raw files and passes over the program's own raw scans.
    bool WantsForeignRaw() override;

    // ---- The viewer's operations on the selection ----
    // An image read from disk reads its source record again first.
    int RefreshApprovalLevel(int index) override;
    // Levels 0 to 2; the file is stored under the capture flow's file lock after any
    // development of it ended, and the flow is told of the change.
    void SetApprovalLevel(int index, int level) override;
    // Reloads the flow's current file (the entry) under the file lock, then replaces the
    // file's current setting with the preview's (a modify run of setting mode 2).
    void ApplyMarkToCurrentFile(int index) override;
    // The card directory deletes every file; false without a camera or a card directory.
    bool DeleteAllOnBack() override;
    // The selected shots deleted from the back's card (a folder copy's files from disk); the
    // number deleted, 0 on a list that is no card list.
    int DeleteSelectedOnBack() override;
    // Empties the list and reads the card's shots again.
    void RestartBank() override;
    // The shots of the back's card directory into the list (new ones added, vanished ones
    // dropped); without a card directory the list is emptied.
    void LoadBankImages() override;
    // The work list of the images of the kind (2: the selected ones, 1: those of the default
    // approval levels, 0: all); its length.
    int BuildWorkList(int kind) override { return CThumbnailHandler::BuildWorkList(kind, -1, nullptr); }
    // Each image of the work list in an information window of its own.
    void OpenWorkListImages() override;
    // The bank viewer's opening: `OpenSelection` with opening asked for unless `mode` is 0,
    // the progress window over `owner`.
    int OpenSelectedImages(int mode, QWidget* owner) override;
    // The load command with `owner` as the parent of its dialogs for its duration.
    void LoadSelectedFromBank(QWidget* owner) override;
    void LoadFolderImages(const CFileSpec& folder, QWidget* owner) override;
    // The Modify Selected Images dialog, then its choices applied as one job with a progress
    // window; any failure is reported once and the viewer is left usable. Nothing without a
    // capture flow or a view.
    void ModifyImagesCommand() override;
    // The viewer's and the application's modify command: the list's own command above.
    int ModifySelected() override {
        ModifyImagesCommand();
        return 0;
    }
    // One modification with the given parameters on the image alone, or on the work list as
    // it stands when none is given; the list's own parameters are kept.
    void ModifyImages(const CModifySelectedParams& params, CRawImageFile* image);
    using CThumbnailHandler::ModifyImages;
    // The neutral list's modification job with the viewer's folder watch paused.
    std::int16_t RunModifyJob(CProgress* progress);
    // The application's view of this list.
    IThumbnailListLink* GetThumbnailListLink() override;

    // ---- What the folder watch asks (ThumbnailHandlerPCWatch.cpp) ----
    // A scan file that appeared: its record (creation time from the file when the record has
    // none) joins the lists; -1 when it is no raw image of the program.
    int AddImage(const CFileSpec& spec, const CDateTime& created, const CDateTime& lastWrite) override;
    // The refreshed entry of a changed file: its records read from the file, and the selection
    // its old entry had.
    void LoadImageMetadata(const CFileSpec& spec, bool selected) override;
    bool FindImage(const CFileSpec& spec, CDateTime* modified, bool* selected) override;
    CCaptureFlow* GetCaptureFlow() override { return GetFlow(); }
    bool IsSortedByDate() override { return GetSortOrder().m_key == kSortByDate; }
    bool RenameListedImage(const CFileSpec& oldSpec, const CFileSpec& newSpec) override;
    void CloseImageViewWindow(const CFileSpec& spec) override { CloseInfoWindow(spec); }
    void RedrawListedImage(const CFileSpec& spec) override { InvalidateImage(spec); }
    void RequestImageThumbnail(const CFileSpec& spec) override;
    void DropListedImage(const CFileSpec& spec) override { RemoveImage(spec); }

    // ---- Saving the selection (ThumbnailHandlerPCSave.cpp) ----
    // The save dialog, then the destination (a folder, a layered file or a new lab export job
    // folder), the overwrite question and the neutral list's save loop.
    void SaveSelected();
    // The last destination folder from UserLinks.ini ([BatchSaveThumbnails] Dir), else the
    // viewer's folder; a stored value that is no UTF-8, too long or no folder is ignored.
    void LoadBatchSaveFolder();
    void StoreBatchSaveFolder();
    // With the export-job flag set: the lab codes, then the next free "Job%06d" folder under
    // the export root claimed by making it. False when cancelled or no folder could be made.
    bool MakeVorlaneJobFolder(CFileSpec& spec);
    // The destination folder + the image's name without its extension + the suffix.
    std::u16string MakeTargetPath(const std::u16string& suffix, CRawImageFile* image);
    // Leaves out the work-list images whose existing targets the user keeps; the number of
    // images left, 0 when the user cancelled.
    int ConfirmOverwrites(const std::u16string& suffix);
    void SetBatchFolder(const std::u16string& folder) { m_BatchFolder = folder; }
    // The target suffix of the last save that reached the overwrite question.
    const std::u16string& GetSaveSuffix() const { return m_SaveSuffix; }

    // ---- Opening the selection (ThumbnailHandlerPCOpen.cpp) ----
    // The preview window's state bit while a selection is opened.
    static constexpr std::uint32_t kOpenSelectionBusyBit = 0x4000000;
    // Opens the selection: a card image the capture folder's list does not hold yet is loaded
    // into it first; with `open` and one image selected, that image is selected and opened in
    // the capture folder's view. The number of selected images when nothing was done, else 0.
    std::int16_t OpenSelection(bool open, QWidget* progressParent);

    // ---- Loading the camera back's images (ThumbnailHandlerPCLoad.cpp) ----
    // The load dialog, then the transfer of its choice from the back into the capture folder
    // (or, with Ctrl and Shift held, a copy of the card's files into a chosen folder). Nothing
    // is asked without a view.
    void LoadFromCameraBack();
    // The neutral list's load command: the one above.
    void LoadImagesCommand() override { LoadFromCameraBack(); }

protected:
    // The neutral list's modification job (tests stand in their own).
    virtual std::int16_t RunBaseModifyJob(CProgress* progress);
    // A progress window over the parent; null when none can be made.
    virtual CProgress* MakeProgressWindow(QWidget* parent);
    // Loads the selected card images into the capture folder (the neutral load of the
    // selection, mode 2); tests stand in their own.
    virtual std::int16_t LoadSelectionIntoFolder(CProgress* progress);
    // The neutral list's save loop over the work list; tests stand in their own.
    virtual std::int16_t RunSaveLoop();

private:
    CRawImageFile* At(int index);
    // The window of the file when one is registered (a null entry counts as none).
    IRuvoInfoWindow* RegisteredWindow(const CFileSpec& spec) const;
    // The listed record of the file, else null.
    CRawImageFile* ListedRecord(const CFileSpec& spec);

    std::map<CFileSpec, IRuvoInfoWindow*> m_InfoWindows;
    std::vector<CFileSpec> m_HiddenCameraFiles;
    std::set<std::string> m_FileTypes;
    mutable std::mutex m_FileTypesLock;
    bool m_bInfoWindowsFollow = true;
    std::u16string m_BatchFolder;
    std::u16string m_SaveSuffix;
    IIconViewerLink* m_pView = nullptr;
    QWidget* m_pDialogParent = nullptr;
    std::unique_ptr<IThumbnailListLink> m_pListLink;
};
