// What the thumbnail viewers share across the process: the open requests still waiting for
// the preview window, the viewer a drag started in, the viewer a modify operation runs for,
// the remembered delete mode, and the places where the program's dialogs, windows and the
// drag loop are reached (each replaceable, so tests script them and the program library
// installs the real ones). Everything here lives on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <vector>

#include <QRect>
#include <Qt>

class CIconViewer;
class CSaveThumbnails;
class CVorlaneCodesDialog;
class CModifySelectedParams;
class CThumbnailHandler;
class QDrag;
class QPrinter;
class QString;
class QWidget;

// Deletion modes of the selection: to the desktop's Trash (through the preview window) and
// permanently.
inline constexpr int kBrowserDeleteToTrash = 2;
inline constexpr int kBrowserDeletePermanently = 8;

struct CBrowserContext {
    // Open requests posted to the preview window that it has not handled yet.
    int nPendingOpens = 0;
    // The viewer whose drag is running; null otherwise.
    CIconViewer* pDragSourceViewer = nullptr;
    // The viewer a modify-selected operation runs for; null otherwise.
    CIconViewer* pActiveViewer = nullptr;
    // The delete mode chosen last; Shift repeats it. Starts with the Trash.
    int nDeleteMode = kBrowserDeleteToTrash;
    // The parent of the Modify Selected Images dialog while the application's command runs
    // (null: the viewer's window).
    QWidget* pModifyDialogParent = nullptr;
    // Where the save dialog and the lab codes dialog were when they last closed (empty: not
    // yet shown).
    QRect saveDialogRect;
    QRect codesDialogRect;

    // --- Where the viewers reach the rest of the program ---
    // The recycle-files dialog for the viewer's selection: true for OK, with the chosen mode
    // (the dialog leaves the images to delete selected). Without it the deletion is cancelled.
    std::function<bool(CIconViewer* viewer, QWidget* parent, bool allowRecycle, int& mode)> runRecycleDialog;
    // An OK/Cancel question with caption, text and OK button text; 1 for OK.
    std::function<int(QWidget* parent, const QString& caption, const QString& text, const QString& okText)>
        runOkCancel;
    // The print dialog before a sheet prints; true to print. Without it the printer's own
    // settings are used.
    std::function<bool(QPrinter& printer, QWidget* parent)> runPrintDialog;
    // The image browser window (bank false) or the image bank window (bank true), null when
    // missing. Without it the application's windows are asked.
    std::function<QWidget*(bool bank)> findBrowserWindow;
    // Runs the drag with copy as the only effect; the effect of the drop. Without it QDrag's
    // own loop runs.
    std::function<Qt::DropAction(QDrag& drag)> runDrag;
    // The free bytes at a folder (negative for a failure). Without it the file system is asked.
    std::function<std::int64_t(const char* folder)> folderFreeBytes;
    // The preview window's check of a file it is asked to open (scanner-only operation
    // refuses some kinds); without it every file is accepted.
    // The application's print setup (context menu command 57606).
    std::function<void()> runPrintSetup;
    // The mouse action ended (the application refreshes its browser windows and the preview).
    std::function<void()> mouseReleased;
    // The bank viewer's painting switches the colour manager to capture rendering before and
    // after its cells; without it the application does.
    std::function<void()> resetColorManagerForCapture;
    // The first browser re-read its folder (the application reapplies the card browser's
    // filter), and bank images were dropped on the first browser's view (the application
    // tells a visible card browser). Without them the application is told.
    std::function<void()> folderReread;
    std::function<void()> browserDrop;
    // The Modify Selected Images dialog over the list's parameters; true for OK. Without it
    // the real dialog runs.
    std::function<bool(CModifySelectedParams* params, CThumbnailHandler* handler, QWidget* parent)> runModifyDialog;
    // The save dialog, filled in, run modally: its result (1001 save, 2097 export job). Without
    // it the dialog itself runs.
    std::function<int(CSaveThumbnails& dialog)> runSaveDialog;
    // The lab codes dialog, filled in, run modally: 1 for OK. Without it the dialog runs.
    std::function<int(CVorlaneCodesDialog& dialog)> runCodesDialog;
    // The duplicate-files question over the targets that exist: false for Cancel; after OK the
    // list holds the files not to overwrite. Without it every existing file is overwritten.
    std::function<bool(std::vector<std::u16string>& existing, QWidget* parent)> runDuplicatesDialog;
};

CBrowserContext& GetBrowserContext();
// Back to the state of a fresh start: counters and pointers cleared, the delete mode 2; the
// installed hooks stay.
void ResetBrowserContext();

// The preview window handled one open request of a browser window: the counter goes down and,
// when no request is left, the window's open button 1005 is enabled again.
void OnBrowserOpenHandled(QWidget* browserWindow);
