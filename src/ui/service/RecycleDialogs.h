// The three ways the program asks before files go: the image browser's deletion of its
// selected images, the preview window's deletion of the file it shows, and the batch save's
// list of files that already exist. Each entry point keeps its own deletion mode and window
// place for the life of the process and copies them into its dialog before the run and back
// after it, whatever the answer. All run through the program's modal runner; a run that
// fails counts as Cancel.
#pragma once

#include <string>
#include <vector>

class IIconViewerLink;
class QWidget;

// The browser's dialog for the images selected in its view: false at once without a view.
// The mode offered is the browser's remembered one (2 at start), or 8 when recycling is not
// allowed. True for OK; the images still selected in the view are the ones to delete.
bool ShowRecycleSelectionDialog(IIconViewerLink* view, QWidget* parent, bool allowRecycle);
// The dialog for a plain list of paths (the preview window's one file); the mode offered is
// the preview window's remembered one (8 at start). True for OK.
bool ShowRecycleFilesDialog(const std::vector<std::u16string>& paths, QWidget* parent);
// The existing output files of a batch save (the non-empty names are listed). True for
// "Save", after which the checked names are gone from the list.
bool ShowDuplicateFilesDialog(std::vector<std::u16string>& names, QWidget* parent);

// The remembered deletion modes (2 to the Trash, 8 permanently), which the callers delete by.
int GetBrowserRecycleMode();
int GetPreviewRecycleMode();
// The preview window's remembered mode, as its dialog's OK leaves it.
void SetPreviewRecycleMode(int mode);
// Back to the modes and places of a fresh start.
void ResetRecycleDialogMemory();
