// IIconViewerList: what the thumbnail grid reads of the image list it shows (the filtered
// list of a thumbnail handler, one cell per entry, in list order). The viewer owns no list;
// the thumbnail handler's desktop side implements this for its filtered list.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class CCamera;
class CCaptureFlow;
class CDateTime;
class IThumbnailListLink;
class CFileSpec;
class CImageDescription;
class QWidget;

class IIconViewerList {
public:
    virtual ~IIconViewerList() = default;

    virtual int GetImageCount() = 0;
    virtual bool IsSelected(int index) = 0;
    virtual void SetSelected(int index, bool selected) = 0;
    virtual int CountSelected() = 0;
    // The entry's file name; false for an index outside the list.
    virtual bool GetFileSpec(int index, CFileSpec& spec) = 0;
    // Kind 1: images that carry a count; the count shown for them.
    virtual int GetImageKind(int index) = 0;
    virtual int GetImageCountValue(int index) = 0;
    // 0, 1 or 2.
    virtual int GetApprovalLevel(int index) = 0;
    // Where a bank image came from (2: the camera back's own preview format).
    virtual int GetOrigin(int index) { return (void)index, 0; }
    // The entry's thumbnail as packed RGB rows into `buffer` (3,000,000 bytes); width and
    // height are the wanted size on entry and the delivered one on return. 0 delivered, -1
    // the image has no thumbnail, -2 the cache cannot serve it yet (asked with `fromCache`).
    virtual int GetThumbnailPixels(int index, std::int32_t* width, std::int32_t* height, std::uint8_t* buffer,
                                   bool fromCache) = 0;
    // Has the thumbnail of the entry made; a later paint shows it. True when a read was
    // started.
    virtual bool RequestThumbnail(int index) = 0;
    // The entry's current setting's description and the image's pixel size, when the list has
    // a capture flow and the crop passes its check; false otherwise.
    virtual bool GetCropSetting(int index, CImageDescription& description, int& imageWidth, int& imageHeight) {
        return (void)index, (void)description, (void)imageWidth, (void)imageHeight, false;
    }
    // The bank mark: the capture flow's own list holds the entry's image (by back and shot id).
    virtual bool IsInCaptureList(int index) { return (void)index, false; }

    // The list's kind: a bank list, with a camera, with a capture flow; its own folder.
    virtual bool IsBankList() = 0;
    // The list shows a camera back's card.
    virtual bool ShowsCameraCard() { return false; }
    virtual bool HasCamera() = 0;
    // Gives the list the camera whose back it shows (null: none).
    virtual void SetListCamera(CCamera* camera) = 0;
    virtual bool HasCaptureFlow() = 0;
    virtual std::string GetOwnFolderPath() = 0;

    // The list as the application sees it (the handler's own link); null when it has none.
    virtual IThumbnailListLink* GetThumbnailListLink() { return nullptr; }

    // --- The handler's settings the viewer writes ---
    // Sort key (by date, else by name), direction and approval level first; not re-sorted.
    virtual void SetSortOrder(bool byDate, bool descending, bool approvalFirst) {
        (void)byDate, (void)descending, (void)approvalFirst;
    }
    // The bank's show-all flag, then the filter applied again with sorting.
    virtual void SetShowAll(bool showAll) { (void)showAll; }
    // The folder the handler lists.
    virtual void SetFolder(const CFileSpec& folder) { (void)folder; }
    // The listed file extensions (lower case, no dot); replaces the set before.
    virtual void SetFileTypes(const std::set<std::string>& extensions) { (void)extensions; }

    // --- Reading a folder ---
    // Closes the list's information windows and empties its image lists.
    virtual void ResetLists() {}
    // The folder becomes that of the all-images list and every entry's seen flag is cleared.
    virtual void BeginRead(const CFileSpec& folder) { (void)folder; }
    // Starts the capture flow's "Read directory" task for the folder (false without a capture
    // flow); the list calls the viewer's OnReadFinished when the task is done.
    virtual bool StartReadDirectory(const CFileSpec& folder) { return (void)folder, false; }
    // The camera back's directory into the list (bank import); without a camera the list is
    // emptied.
    virtual void LoadBankImages() {}
    // Removes the entries the read did not see again and applies the filter; sorts.
    virtual void PurgeRemovedImages() {}
    virtual bool SortImages() { return false; }
    // The list wants the work after a read (posting the purge request, the view update).
    virtual bool HasFollowUp() { return false; }
    // Writes the counts and free space into the parent's controls.
    virtual void UpdateView() {}
    virtual void NotifyReadEnd() {}
    // Tells the user once which camera files the list hid (scanner-only mode).
    virtual void ReportHiddenCameraFiles() {}
    // Works off the queue of pending items; the entries still waiting.
    virtual int ProcessPendingItems() { return 0; }

    // --- Filters and the selection's work list ---
    // Approval-filter mask (bit i: level i shown; 0 shows all); setting it applies the filter.
    virtual int GetApprovalFilterMask() { return 0; }
    virtual void SetApprovalFilterMask(int mask) { (void)mask; }
    virtual std::string GetNameFilter() { return {}; }
    virtual void SetNameFilter(const std::string& text) { (void)text; }
    // Rebuilds the shown list through the filters again (sorted).
    virtual void ReapplyFilter() {}
    // Fills the work list with the images of the kind (2: the selected ones); their count.
    virtual int BuildWorkList(int kind) { return (void)kind, 0; }
    // An image of the work list has exactly this file spec.
    virtual bool WorkListContains(const CFileSpec& spec) { return (void)spec, false; }
    // Opens each image of the work list in a window of its own.
    virtual void OpenWorkListImages() {}

    // --- One file ---
    // The index of the file in the filtered list, -1 when absent.
    virtual int FindImageIndex(const CFileSpec& spec);
    // Whether the file has an entry (filtered or full list), its modification time and
    // selection.
    virtual bool FindImage(const CFileSpec& spec, CDateTime* modified, bool* selected) {
        return (void)spec, (void)modified, (void)selected, false;
    }
    // The per-file work before an entry is refreshed.
    virtual void RefreshImage(const CFileSpec& spec) { (void)spec; }
    // Adds or refreshes the file's entry; 0 on success.
    virtual int AddImage(const CFileSpec& spec, const CDateTime& created, const CDateTime& lastWrite) {
        return (void)spec, (void)created, (void)lastWrite, -1;
    }
    // Loads the entry's metadata and sets its selection.
    virtual void LoadImageMetadata(const CFileSpec& spec, bool selected) { (void)spec, (void)selected; }
    // Replaces the entry's file name.
    virtual void SetFileSpec(int index, const CFileSpec& spec) { (void)index, (void)spec; }

    // --- What the folder watch asks of the list ---
    // The list's capture flow; null without one.
    virtual CCaptureFlow* GetCaptureFlow() { return nullptr; }
    // The list is sorted by date (else by name).
    virtual bool IsSortedByDate() { return false; }
    // The listed file's record takes the new name, and its information window follows; false
    // when the old name is not listed.
    virtual bool RenameListedImage(const CFileSpec& oldSpec, const CFileSpec& newSpec) {
        return (void)oldSpec, (void)newSpec, false;
    }
    // Closes the information window opened for the file.
    virtual void CloseImageViewWindow(const CFileSpec& spec) { (void)spec; }
    // Redraws the file's cell.
    virtual void RedrawListedImage(const CFileSpec& spec) { (void)spec; }
    // Queues the reading of the file's thumbnail.
    virtual void RequestImageThumbnail(const CFileSpec& spec) { (void)spec; }
    // Takes a file that vanished out of the lists.
    virtual void DropListedImage(const CFileSpec& spec) { (void)spec; }

    // --- Operations on the selection ---
    // The entry's approval level read again from its file (images read from disk).
    virtual int RefreshApprovalLevel(int index) { return GetApprovalLevel(index); }
    // Stores the entry's approval level (0 to 2) through the capture flow and in the entry.
    virtual void SetApprovalLevel(int index, int level) { (void)index, (void)level; }
    // Gives each selected entry the level (0 to 2; -1 its own next level), one by one;
    // answers how many were handled.
    virtual int SetApprovalOfWorkList(int level) { return (void)level, 0; }
    // After the approval level of the capture flow's current file (the entry) changed: the
    // flow reloads the file, and the preview's setting replaces the file's current one.
    virtual void ApplyMarkToCurrentFile(int index) { (void)index; }
    // Deletes the selected images on the camera back; how many went.
    virtual int DeleteSelectedOnBack() { return 0; }
    // The camera back's card directory deletes all its files; false without a camera.
    virtual bool DeleteAllOnBack() { return false; }
    // Empties the bank list and reads the back again.
    virtual void RestartBank() {}
    // The list's own opening of its selected images (a bank's: through the capture flow, with
    // `owner` over the progress window); its result, 0 when nothing was opened.
    virtual int OpenSelectedImages(int mode, QWidget* owner) { return (void)mode, (void)owner, 0; }
    // Loads the selected images from the camera back with `owner` over the progress window.
    virtual void LoadSelectedFromBank(QWidget* owner) { (void)owner; }
    // Given the folder, loads the selected images with `owner` over the progress window.
    virtual void LoadFolderImages(const CFileSpec& folder, QWidget* owner) { (void)folder, (void)owner; }
    // The modify-selected operation on the selected images; the view's update result.
    virtual int ModifySelected() { return 0; }
};
