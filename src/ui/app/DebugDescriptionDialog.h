// CDebugDescriptionDialog: the program's live trace console. A modeless window that shows
// every trace line the trace channel hands it, switches the categories of the trace mask one
// by one, switches event logging and the log file, writes what it shows into the log file
// and opens it, with a hardware, memory and device report, in the desktop's text editor.
// One per process, made on first use (CApp::ShowDebugDescriptionWindow) and destroyed at
// exit. User-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "ui/frame/TraceChannel.h"

class CThemeComboBox;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class CDebugDescriptionDialog : public QDialog, public CDebugTextTarget {
public:
    // Control numbers.
    static constexpr int kLogEdit = 1875;
    static constexpr int kLogEventBox = 1480;
    static constexpr int kLogFileBox = 2135;
    static constexpr int kWriteLogButton = 1874;
    static constexpr int kClearButton = 1906;
    static constexpr int kOpenInEditorButton = 2091;
    static constexpr int kLevelBox = 2092;
    static constexpr int kLevelLabel = 2093;
    // The first of the two language strings of the level box's first entries.
    static constexpr int kFirstLevelString = 47091;
    // A text of at most this many characters (its newline included) goes to the log file as
    // one line; a longer one replaces the file.
    static constexpr std::size_t kLogLineLimit = 1000;

    explicit CDebugDescriptionDialog(QWidget* parent = nullptr);
    ~CDebugDescriptionDialog() override;

    // CDebugTextTarget.
    QWidget* GetDebugWindow() override { return this; }
    void AppendDebugText(const std::u16string& line) override;

    // The check marks of the level box follow the trace mask.
    void RefreshTraceLevelMarks();
    // The event-logging box follows LogEvent.
    void RefreshLogEventBox();
    // The level box's selection changed (-1: none).
    void OnLevelSelected(int position);
    // Writes the shown text into the log file and empties the window (1874).
    void WriteTextToLogFile();
    // Empties the window (1906).
    void ClearText();
    // Writes the report and the shown text into a file of the process's temporary folder and
    // opens it in the editor (2091); the file's path, empty when none could be made.
    std::string OpenInEditor();
    // Position in UserLinks.ini.
    void SaveDebugDescriptionPosition();
    void RestoreDebugDescriptionPosition();
    void LayoutControls();
    // The files made for the editor; they stay until the window is destroyed at exit.
    const std::vector<std::string>& GetEditorFiles() const { return m_editorFiles; }
    // How the editor is started (xdg-open by default); 0 when it started.
    void SetEditorStarter(std::function<int(const std::string&)> starter) { m_startEditor = std::move(starter); }
    // The device text of the report (the application's serial text with its suffix).
    void SetDeviceTextSource(std::function<std::u16string()> source) { m_deviceText = std::move(source); }
    // The edit's text limit in characters; reaching it empties the edit first.
    void SetTextLimit(int limit) { m_textLimit = limit; }

    CThemeComboBox* GetLevelBox() const { return m_levelBox; }
    QPlainTextEdit* GetEdit() const { return m_edit; }
    QCheckBox* GetLogEventBox() const { return m_logEvent; }
    QCheckBox* GetLogFileBox() const { return m_logFile; }
    const std::u16string& GetText() const { return m_strText; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::u16string m_strText;
    CThemeComboBox* m_levelBox = nullptr;
    QPlainTextEdit* m_edit = nullptr;
    QCheckBox* m_logEvent = nullptr;
    QCheckBox* m_logFile = nullptr;
    QPushButton* m_writeLog = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_openInEditor = nullptr;
    QWidget* m_levelLabel = nullptr;
    int m_lastLevel = 0;
    int m_textLimit = 0x7FFFFFFE;
    std::vector<std::string> m_editorFiles;
    std::function<int(const std::string&)> m_startEditor;
    std::function<std::u16string()> m_deviceText;
};
