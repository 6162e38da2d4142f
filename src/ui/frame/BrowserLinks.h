// What the application asks of the image browser windows, as small interfaces: a browser
// window (the icon viewer window and the card browser window are tool windows that also
// implement IBrowserWindowLink), its thumbnail view and the view's thumbnail list. The image
// browser implements them; the capture flow hands out its camera-back list the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileSpec.h"

class CCamera;

class CModifySelectedParams;
class CNeutralization;
class CRawImageFile;
class CThumbnailHandler;
class QWidget;

// The thumbnail list of a browser or of the capture flow.
class IThumbnailListLink {
public:
    virtual ~IThumbnailListLink() = default;
    virtual int GetImageCount() = 0;
    virtual int CountSelected() = 0;
    // The selection passes the list's classification (images the raw shot commands take).
    virtual bool ClassifySelection() = 0;
    // The selected images by index, and the approval level (0 to 2) of an image.
    virtual std::vector<int> GetSelectedIndexes() = 0;
    virtual int GetApprovalLevel(int index) = 0;
    virtual void SetApprovalLevel(int index, int level) = 0;
    // The parameters of the Modify Selected Images dialog, and its routine on them, run with
    // the given current viewer (null: the list's own).
    virtual CModifySelectedParams& GetModifyParams() = 0;
    virtual QWidget* GetCurrentViewer() = 0;
    virtual void SetCurrentViewer(QWidget* viewer) = 0;
    virtual void ModifySelected() = 0;
    // Applies a neutralisation preset to the selected images.
    virtual void ApplyNeutralization(const CNeutralization& preset) = 0;
    // Finds the file's record; smallRaw tells whether its raw image is a small raw image.
    virtual bool FindImage(const std::string& path, bool* smallRaw) = 0;
    // Opens (or raises) the information window of the file.
    virtual void OpenInfoWindow(const std::string& path) = 0;
    // Removes the preprocessing of the selected images (progress "Unprocessing images").
    virtual void UnprocessSelection() = 0;
    // Fills the list's work list with its images of the selection kind (2: the selected
    // images) and answers their full paths (UTF-8) in list order; an image without a path
    // gives an empty text.
    virtual std::vector<std::string> BuildWorkList(int kind) { return (void)kind, std::vector<std::string>(); }
    // Checks the listed files again: files gone from the folder leave the list.
    virtual void RecheckFiles() {}
    // The shown image of that index; null when the list has none there.
    virtual CRawImageFile* GetEntry(int index) { return (void)index, nullptr; }
};

// The thumbnail view of a browser window.
class IIconViewerLink {
public:
    virtual ~IIconViewerLink() = default;
    // The view's widget: it has the focus when the focus widget is this one.
    virtual QWidget* GetViewerWidget() = 0;
    virtual IThumbnailListLink* GetThumbnailList() = 0;
    // Some thumbnail lies in the visible area (none while a read runs); the two layout
    // counts (rows and columns).
    virtual bool IsAnyIconVisible() const = 0;
    virtual int GetLayoutRows() = 0;
    virtual int GetLayoutColumns() = 0;
    virtual void SelectAllThumbnails() = 0;
    virtual void DeleteSelectedImages() = 0;
    // The approval level (0, 1, 2) of the selected images, when the list has any.
    virtual void SetMarkIfListed(int level) { (void)level; }
    virtual bool IsBusy() = 0;

    // --- The end of a mouse action and the close at exit ---
    // Finishes the mouse action that waited for the buttons to come up.
    virtual void FinishMouseAction() {}
    // True when the view lets its window close now.
    virtual bool MayClose() { return true; }
    // True when the view's settings changed since they were stored.
    virtual bool HaveSettingsChanged() { return false; }
    // Clears the view's pending-refresh mark.
    virtual void ClearPendingRefresh() {}

    // --- Recent files and the card browser ---
    // The folder the view shows (UTF-8); empty when none.
    virtual std::string GetShownFolder() { return {}; }
    // Clears the selection, highlights the file's image and makes it the current, selected
    // image; false when the view does not hold it.
    virtual bool SelectImageFile(const std::string& path) { return (void)path, false; }
    // Points the view at the folder (made when missing, then watched).
    virtual void ShowFolder(const std::string& folder) { (void)folder; }
    // Reads the shown folder again.
    virtual void RefreshFolder() {}
    // Gives the list its camera (null: none) and reads it again at once.
    virtual void SetBankCamera(CCamera* camera) { (void)camera; }
    virtual void RecalcLayout() {}
    // Applies the thumbnail list's filter again (nothing without a list).
    virtual void ApplyFilter() {}
    // The directory watch of the shown folder.
    virtual void StopWatching() {}
    virtual void StartWatching() {}
    // The list writes files into the shown folder: the folder watch ignores its notices.
    virtual void SetBatchSaving(bool saving) { (void)saving; }

    // --- The deletion dialog ---
    // The index of the file (full path, UTF-8, letter case ignored) in the thumbnail list;
    // -1 when the view does not list it.
    virtual int FindFileIndex(const std::string& path) { return (void)path, -1; }
    // Sets the selection state of the image and answers the former one.
    virtual bool SetIconSelected(int index, bool selected) { return (void)index, (void)selected, false; }
    // Redraws the file's cell.
    virtual void UpdateFileIcon(const std::string& path) { (void)path; }

    // --- What the desktop image list asks of its view ---
    // The browser window that holds the view's controls (counts 1678, free space 1677, the
    // low-space text 2131); null when none.
    virtual QWidget* GetControlWindow() { return nullptr; }
    // Makes the file the highlighted image; false when the view does not hold it.
    virtual bool HighlightImage(const CFileSpec& spec) { return (void)spec, false; }
    // The file changed on disk: its cell (only redrawn with redrawOnly) and its thumbnail.
    virtual void UpdateFileIcon(const CFileSpec& spec, bool redrawOnly, bool knownOnly) {
        (void)spec, (void)redrawOnly, (void)knownOnly;
    }
    // Recomputes the layout (with a repaint when asked); true when the grid changed.
    virtual bool RecalcLayout(bool repaint) { return (void)repaint, false; }
    // Brings the parent window's command buttons in line with the selection.
    virtual void UpdateButtons() {}
    // Invalidates the cell of the index, painted at once when asked.
    virtual void InvalidateIcon(int index, bool paintNow) { (void)index, (void)paintNow; }
    virtual CFileSpec GetIconFileSpec(int index) const { return (void)index, CFileSpec(); }
    virtual void ScrollToFile(const CFileSpec& spec) { (void)spec; }
    // Re-sorts, lays out again, updates the list's view and posts the follow-up messages.
    virtual void FullRefresh() {}
    // The next free shot file name in the view's folder (name field and " %03d").
    virtual CFileSpec MakeNextShotFileSpec() { return CFileSpec(); }
    // Free bytes of the view's folder, rounded down to whole KiB; 0 for the second browser
    // window, a camera card or a list with the camera-window flag.
    virtual std::int64_t GetFolderFreeSpaceKB() { return 0; }
    // Takes the first file of the pending-file queue; false when it is empty.
    virtual bool PopPendingFileSpec(CFileSpec& spec) { return (void)spec, false; }
    // The busy flag (set while a modification runs).
    virtual void SetBusy(bool busy) { (void)busy; }
    virtual void SetLowDiskSpace(bool low) { (void)low; }
    virtual bool IsLowDiskSpace() const { return false; }
    // The flag that the browser's command 32965 sets.
    virtual bool IsCommand32965Set() const { return false; }
    // 0 for the first browser window, 1 for the second.
    virtual int GetWindowIndex() const { return 0; }
    // The view's current image file and its folder.
    virtual CFileSpec GetCurrentImageFile() const { return CFileSpec(); }
    virtual CFileSpec GetViewFolder() const { return CFileSpec(); }
    // The folder list the view shows (the capture flow lists its shots there); null when the
    // view shows none or another kind of list.
    virtual CThumbnailHandler* GetCaptureFolderList() { return nullptr; }
    // Re-sorts the list with the order of the window's controls (the approve box 1020 and the
    // sort direction); true when the order changed.
    virtual bool ResortImages() { return false; }
    // Opens the selected image (in the preview window; a bank list opens its information
    // windows); 0 when nothing was opened.
    virtual int OpenSelectedImage(bool fromIconWindow) { return (void)fromIconWindow, 0; }
};

// The scan file information windows of the browser carry this property (true): closing the
// other windows on Alt+close leaves them open.
inline constexpr const char* kScanFileInfoWindowProperty = "vantrelScanFileInfoWindow";

// A browser window.
class IBrowserWindowLink {
public:
    virtual ~IBrowserWindowLink() = default;
    virtual IIconViewerLink* GetIconViewer() = 0;
    // Prints the thumbnails; false when printing failed (a cancelled print dialog is no failure).
    virtual bool PrintThumbnails() = 0;
    // Files were dropped on the icon viewer.
    virtual void NotifyDrop() = 0;
    // Opens an information window for each selected image (asks above 15).
    virtual void OpenSelected() = 0;
    // The window's periodic work while the user interface is idle.
    virtual void OnIdleUpdate() {}
    // The shown folder may have gone with a removed device or medium: the window moves to a
    // reachable one.
    virtual void CheckFolderReachable() {}
    // Fills the location combo box again (rebuild) and selects its entry: with chooseDefault
    // the image bank selects its camera entry, unless preferFolder asks for the shown folder's.
    virtual void UpdateLocationCombo(bool rebuild, bool chooseDefault, bool preferFolder) {
        (void)rebuild, (void)chooseDefault, (void)preferFolder;
    }
    // Brings the window's buttons in line with the view's selection.
    virtual void UpdateButtons() {}
    // Sets up the window's own menu once its dialog exists.
    virtual void AttachMenu() {}
    // The first visible image information window of the window's list (none when none is
    // shown): what the main window's Close Window closes and what enables it.
    virtual QWidget* FindVisibleImageWindow() { return nullptr; }
    // The image information window of the window's list that the main window's window menu
    // lists under the command (11024 to 13524), or null.
    virtual QWidget* FindImageWindowOfCommand(int command) { return (void)command, nullptr; }
    // The list dropped images: the preview window hears of it and the viewer serves the
    // handler's pending work.
    virtual void OnThumbnailsPurged() {}
    // The main menu's presets menu changed: the window's copy follows.
    virtual void SyncSubmenuFromMainMenu() {}
    // Enables the window, shows it (restored when minimised) and brings it to the top.
    virtual void ShowRestored() = 0;
    // One of the approval-level filter buttons is checked.
    virtual bool IsApprovalFilterActive() const { return false; }
};
