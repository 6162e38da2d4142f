// The debug console: a tool window in which a technician types commands for the debug
// command interpreter, reads the interpreter's log as it arrives, clears it, loads and saves
// debug key files, saves the log and opens the debug value dialog. The command field keeps a
// history of the last ten lines and its prompt ">". One console exists at a time; it is made
// once, on demand, and closing it only hides it. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QListWidget>

#include "settings/CommandoStack.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/DebugWindowLinks.h"
#include "ui/frame/ToolWindow.h"

class CDebugWindow;
class QPushButton;

// The command field: a plain text field after the prompt ">" with its own history.
class CEditCommandoLine : public CAccelAwareNumberEdit {
public:
    static constexpr int kHistoryCapacity = 10;

    explicit CEditCommandoLine(QWidget* parent = nullptr);

    CCommandoStack& GetHistory() { return m_history; }
    // Set while the field changes its own text; the execute handler does nothing then.
    bool IsChangingOwnText() const { return m_bChangingText; }

    // Up and Down: the history; Enter: posts the execute message to the console.
    int OnCtrlUp() override;
    int OnCtrlDown() override;
    int OnCtrlEnter() override;
    int CaretToNextWord() override;
    int CaretToPreviousWord() override;
    // The character hook: every character goes into the field, then the prompt is put back in
    // front when it is gone.
    virtual void OnChar(QKeyEvent* event);
    // Every key counts as if Ctrl were held.
    bool IsCtrlDown(const QKeyEvent* message) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A plain text field: leaving it formats nothing.
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowEntry(const std::u16string& entry);
    // The selection never starts before the prompt.
    void KeepSelectionAfterPrompt();

    CCommandoStack m_history{kHistoryCapacity};
    bool m_bChangingText = false;
};

// The output list: one row of the item height per log line.
class CEditCommandoView : public QListWidget {
public:
    static constexpr unsigned kBaseColor = 0xFEF3ED;
    explicit CEditCommandoView(QWidget* parent = nullptr);
    void SetItemHeight(int height);
    int GetItemHeight() const { return m_nItemHeight; }
    void AddLine(const std::u16string& text);
    void DeleteAll() { clear(); }

private:
    int m_nItemHeight = 16;
};

class CDebugWindow : public CToolWindow, public IDebugWindowLink {
public:
    static constexpr int kTemplateId = 2175;
    static constexpr int kClearButton = 2251;
    static constexpr int kSaveKeysButton = 1909;
    static constexpr int kLoadKeysButton = 1908;
    static constexpr int kSaveLogButton = 1907;
    static constexpr int kDebugValuesButton = 1910;
    static constexpr int kOutputList = 1043;
    static constexpr int kCommandField = 2252;
    static constexpr int kCloseCommand = 33038;
    static constexpr int kMinimumTrackHeight = 187;

    // The file a button's dialog chose; empty when it was cancelled.
    using FileChooser = std::function<QString(int buttonId)>;

    explicit CDebugWindow(IPreviewViewLink* view = nullptr, QWidget* parent = nullptr);
    ~CDebugWindow() override;

    // The console that exists now, or null.
    static CDebugWindow* GetConsole();

    // IDebugWindowLink.
    QWidget* GetWindow() override { return this; }
    bool IsConsoleRefreshOn() override { return true; }
    void RefreshText() override { Drain(); }

    bool OnInitDialog() override;
    void InitControls() override;
    // Moves every pending log line of the debug manager into its log and into the list, then
    // selects the last line and scrolls it into view.
    void Drain();
    // The bound handler of the command field.
    void OnExecute();
    void OnClearLog();
    void OnSaveKeys();
    void OnLoadKeys();
    void OnSaveLog();
    void OnDebugValues();
    // Command 33038 (the main menu's Close Window key pressed in the console): the console
    // hides and the main window comes to the top.
    void OnCloseCommand();
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;

    void RestorePosition();
    void SavePosition();

    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // What runs a lower-cased command line (the debug manager's interpreter by default).
    void SetCommandRunner(std::function<void(const std::string&)> runner) { m_runCommand = std::move(runner); }
    // The application's debug value dialog and preview refresh (button 1910).
    void SetDebugValuesRunner(std::function<void()> runner) { m_runDebugValues = std::move(runner); }

    CEditCommandoLine* GetCommandField() const { return m_pCommandLine; }
    CEditCommandoView* GetOutputList() const { return m_pOutput; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString ChooseFile(int buttonId);

    CEditCommandoView* m_pOutput = nullptr;
    CEditCommandoLine* m_pCommandLine = nullptr;
    bool m_bLaidOut = false;
    bool m_bPositionSaved = false;
    FileChooser m_chooseFile;
    std::function<void(const std::string&)> m_runCommand;
    std::function<void()> m_runDebugValues;
};

class IAppLink;
// Gives the application the console's factory: made once on first use, over the preview view,
// without a parent, and shown.
void InstallDebugConsole(IAppLink& app);

// Lower-cases the ASCII letters of a UTF-8 line; every other byte stays as it is.
std::string LowerAsciiLetters(std::string line);
