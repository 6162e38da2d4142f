// The log progress window: one row per entry that the capture flow reports while it produces
// files (kind icon, optional thumbnail, one or two lines of text, time of day), the newest
// selected. At most one exists; entry operations without a window do nothing, so entries
// reported while it is closed are lost. Entry operations may come from any thread: off the
// user-interface thread they are queued to it, so the list and its entries are only touched
// there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QListWidget>
#include <QPixmap>
#include <QRect>

#include "ui/frame/ToolWindow.h"

class IAppLink;
class CFileSpec;
class CImageDIB;
class CLogList;
class CToolManager;
class QPushButton;

// The icon of an entry kind: 0 595, 1 2059, 2 2060, 3 2061, 4 445, 5 597, any other 442.
int LogKindIconId(int kind);
// The time column's text of an hour, minute and second ("09:05:03").
QString LogTimeText(int hour, int minute, int second);

// Where a row's parts go inside its item rectangle.
struct SLogRowLayout {
    QRect icon;      // 32 x 32 at its top-left corner plus one pixel down
    QRect thumbnail; // the thumbnail's place, fitted to its aspect; empty without one
    QRect text;
    QRect time;
};
SLogRowLayout ComputeLogRowLayout(const QRect& item, int thumbnailWidth, int thumbnailHeight, bool hasThumbnail);

class CLogListView : public QListWidget {
public:
    static constexpr int kRowHeight = 36;
    static constexpr unsigned kFillColor = 0xFEF3ED;

    // The list's entries keep their time from the clock of `entries` (the machine's by default).
    explicit CLogListView(QWidget* parent = nullptr, std::unique_ptr<CLogList> entries = {});
    ~CLogListView() override;

    // The icons loaded at construction, by icon group: 442, 443, 444, 597, 445, 2059, 2060,
    // 2061, 595.
    static constexpr int kIconIds[9] = {442, 443, 444, 597, 445, 2059, 2060, 2061, 595};

    CLogList& GetEntries() { return *m_entries; }
    // The loaded icon of an entry kind (a plain square of the kind's shade where the
    // language pack has no image).
    const QPixmap& GetKindIcon(int kind) const;
    // The picture that thumbnails are drawn through (32 bits per pixel, 300 x 300 at first).
    CImageDIB& GetThumbnailDIB() { return *m_pThumbnail; }
    void AddLogRow();
    // Repaints one row at once (the whole list when the row does not exist).
    void RedrawRow(int row);
    // Makes the row visible, scrolling as little as needed.
    void EnsureRowVisible(int row);
    void ClearAll();

private:
    std::unique_ptr<CLogList> m_entries;
    std::vector<QPixmap> m_icons;
    std::unique_ptr<CImageDIB> m_pThumbnail;
};

class CLogProgressWindow : public CToolWindow {
public:
    static constexpr int kTemplateId = 2171;
    // The window's entry in the application's placement table.
    static constexpr std::int16_t kPlacementEntry = 22;
    static constexpr int kToolIndex = 12;
    static constexpr int kClearButton = 1906;
    static constexpr int kListId = 2187;
    static constexpr int kCloseCommand = 33038;

    CLogProgressWindow(CToolManager* manager, IPreviewViewLink* view, std::unique_ptr<CLogList> entries = {});
    ~CLogProgressWindow() override;

    void InitControls() override;
    // The Clear button at the top left, the list over the rest of the window.
    void DefineLayout() override;
    void OnClear();
    // Command 33038 (the main menu's Close Window key pressed in the window): the window
    // hides and the main window comes to the top.
    void OnCloseCommand();
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    CLogListView* GetList() const { return m_pList; }
    QPushButton* GetClearButton() const { return m_pClear; }

private:
    QPushButton* m_pClear = nullptr;
    CLogListView* m_pList = nullptr;
    std::unique_ptr<CLogList> m_pendingEntries;
};

// The process-wide window (null when none).
CLogProgressWindow* GetLogWindow();
// Makes the window when there is none (hidden, no rows, Clear disabled), owned by the
// application's tool manager and on the main preview window's view unless they are given.
void CreateLogWindow(CToolManager* manager = nullptr, IPreviewViewLink* view = nullptr,
                     std::unique_ptr<CLogList> entries = {});
void ShowLogWindow();
void DestroyLogWindow();

// The entry operations of the capture flow.
void BeginLogEntry(int kind, const std::string& text, const CFileSpec* file, int width, int height,
                   const std::uint8_t* pixels);
void SetLogEntryKind(int kind);
void SetLogEntryText(const std::string& text, int line);
void SetLogEntryFile(const CFileSpec* file);
void SetLogEntryThumbnail(int width, int height, const std::uint8_t* pixels);
void CommitLogEntry();

// Gives the application the window's operations (its command 33065 opens the window; start-up
// and exit destroy it).
void InstallLogProgressWindow(IAppLink& app);
