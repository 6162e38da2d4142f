// Process-wide objects and texts of the application windows that exist from the moment the
// library is loaded, with the rules their owners (debug windows, detail views, image browser,
// information windows, live video window) rely on. User-interface thread only, except the two
// detail-view mutexes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// --- Debug windows ---
// The text as the debug description window appends it: unchanged when it ends with the line
// end (kTraceLineEnd), else followed by it.
std::u16string WithTraceLineEnd(const std::u16string& text);
// The prompt at the start of the debug command line.
inline const QString kDebugCommandPrompt = QStringLiteral(">");
// The command line with the prompt in front again when it is empty or lacks it.
QString WithCommandPrompt(const QString& line);
// The command handed on: the line with every ">" removed.
QString CommandOfLine(const QString& line);

// --- Detail views ---
// Held while one detail view copies another's settings or updates its preview (outermost call
// only), and by a detail view's feedback thread for one feedback update. Never with a time-out.
std::recursive_mutex& GetDetailViewMutex();
std::recursive_mutex& GetDetailFeedbackMutex();

// --- Information windows ---
// The command ids of the main menu's entries for open information windows.
const std::vector<int>& GetWindowMenuIds();
void AddWindowMenuId(int id);
// Removes the first occurrence; nothing for -1 or an empty list.
void RemoveWindowMenuId(int id);

// --- Image browser ---
inline const QString kDisabledItemMarker = QStringLiteral("<D!>");
inline const QString kShortcutTab = QStringLiteral("\t");
inline const QString kImageBankBackupExtension = QStringLiteral("ibb");
// The favourites heading's caption (empty until localised) and the key names and shortcut
// texts ("Ctrl", "Alt", "Shift", "+"; tab, Ctrl+Shift+L and tab, Ctrl+Shift+O).
const QString& GetFavoritesCaption();
const QString& GetCtrlKeyName();
const QString& GetAltKeyName();
const QString& GetShiftKeyName();
const QString& GetPlusKeyName();
const QString& GetChooseLocationShortcut();
const QString& GetExploreLocationShortcut();
// Replaces the texts with the localised ones, once per process (the first image browser
// window does it).
void LocalizeImageBrowserTexts();

// --- Drag item of the image browser ---
// Adds the path to the list unless an equal path is in it (exact comparison); the path is
// kept as the last one searched for. True when it was added.
bool AddUniqueDragPath(QStringList& paths, const QString& path);
const QString& GetDragItemSearchPath();

// --- Overlay images (the preview window and the live video window) ---
// The file type the overlay image dialogs offer first: "jpg" at load, then the type of the
// last overlay image loaded in either window.
const QString& GetOverlayImageExtension();
void SetOverlayImageExtension(const QString& extension);

// --- Histogram window ---
// Minus infinity among the levels in stops (a level of 0).
inline const QString kMinusInfinityText = QStringLiteral("-oo");
// True when a level field's text means minus infinity: "-oo", or "oo" typed without the minus
// (the field adds it), in any case. Such a field reads as level 0.
bool IsMinusInfinityText(const QString& text);
// True when a value in stops shows as minus infinity: within 0.1 / scale of the floor
// -16.1 x scale (scale: the field's display scale).
bool IsAtMinusInfinity(double stops, double scale);

// --- Batch scan window ---
// The file name proposed for the next batch item: the base (string 41565 from the first use
// on) followed by the counter in decimal, at least three digits.
QString ProposeBatchScanName();
// The user chose a file: a name (without extension) other than the proposal becomes the base
// and the counter restarts at 0.
void ChooseBatchScanName(const QString& fileName);
// One more item was added.
void CountBatchScanItem();

// --- Main frame status bar ---
// Times each preview update that the status bar shows as a progress: named "Updating
// preview", start and stop tick 0 at load. The ticks are milliseconds of a monotonic clock;
// the elapsed time is their unsigned 32-bit difference, right across a wrap of the clock.
struct CUpdateStopWatch {
    QString m_name;
    std::uint32_t m_startTick = 0;
    std::uint32_t m_stopTick = 0;

    void Start();
    void Start(std::uint32_t tick) { m_startTick = tick; }
    // Stops the watch; the milliseconds since the start.
    std::uint32_t Stop();
    std::uint32_t Stop(std::uint32_t tick) {
        m_stopTick = tick;
        return m_stopTick - m_startTick;
    }
};
extern CUpdateStopWatch gPreviewUpdateStopWatch;
// The trace line (mask 0x10) that ends a timed preview update.
QString PreviewUpdateTraceLine(bool applyCN, unsigned cnRadius, std::uint32_t milliseconds);

// --- Tool windows ---
// The visible top-level windows of the user-interface thread, rebuilt whenever a tool
// window closes (empty at load; kept as it is while the program shuts down).
extern QList<QPointer<QWidget>> gVisibleThreadWindows;
