// CProgressPC: the progress reporter the user sees, a modeless information window (two
// text lines, a percentage, a bar, Cancel) that any operation taking a CProgress can drive
// on the user-interface thread. While it runs the application windows are disabled, and
// IsCancelled lets the event loop run so that painting and the Cancel button work. A run
// that reports more often than it asks about cancel keeps the window live too: during a run
// every position and text lets the loop run once kReportPumpInterval has passed since it
// last ran, so a step that only reports never leaves the window unanswered for longer.
#pragma once

#include <cstdint>

#include <QString>

#include "settings/Progress.h"
#include "ui/kit/DlgInfo.h"

class CMillisecondClock;

class CProgressPC : public CDlgInfo, public CProgress {
public:
    // Milliseconds between two runs of the event loop that reports start during a run.
    static constexpr std::uint32_t kReportPumpInterval = 40;

    using ProgressCallback = void (*)(std::int32_t position, std::int32_t minimum, std::int32_t maximum);

    // String numbers of the window's texts.
    static constexpr unsigned kRunTitleR = 41561;
    static constexpr unsigned kRunTitleP = 41562;
    static constexpr unsigned kRunTitleW = 41563;
    static constexpr unsigned kRunTitleC = 41564;
    static constexpr unsigned kLoopSuffix = 41602;
    static constexpr unsigned kStepFormat = 41447;
    static constexpr unsigned kStepWordSet = 41448;
    static constexpr unsigned kStepWordClear = 41449;
    static constexpr unsigned kMessage0 = 41451;
    static constexpr unsigned kMessage1 = 41472;
    static constexpr unsigned kCaption = 41785;

    // Without a parent (and while the application is not quitting) the main window is the
    // parent; `create` makes the window exist at once, hidden.
    CProgressPC(int templateId, ProgressCallback callback, QWidget* parent, bool create);
    ~CProgressPC() override;

    void SetPosition(std::uint32_t position) override;
    int Begin(std::uint32_t steps, const char* kind, std::int32_t unused1 = 0, std::int32_t unused2 = 0) override;
    void End() override;
    bool IsCancelled() override;
    void SetText(const char* text) override;
    void SetInfoText(const char* text) override;
    void ShowStateText(bool flag, std::int32_t number, std::int16_t count) override;
    void ShowMessage(int index) override;
    bool Confirm(const char* text) override;
    void EnableCancel(bool enable) override;

    using CDlgInfo::SetText;

    const QString& GetLastPercentText() const { return m_lastPercentText; }
    // The clock the reports are timed by (not owned; null: the system clock).
    void SetClock(CMillisecondClock* clock);
    // The percentage text of a position: empty for 0, else "%u%%" of
    // min(100, ceil(position x 100 / maximum + 0.5)).
    static QString PercentText(std::uint32_t position, std::uint32_t maximum);
    // Called by an exit asked for from inside a progress window's run, whose work still uses
    // the windows the exit would delete (the window itself among them): cancels every run
    // whose window is letting the event loop run now, so each stops at its next step, and
    // returns true when there was one. The exit then waits until those runs have ended.
    static bool CancelRunsForExit();

protected:
    // A progress window of its own template (CDlgInfo's TemplateControls): the derived window
    // makes and binds its controls.
    CProgressPC(int templateId, ProgressCallback callback, QWidget* parent, bool create, TemplateControls);

private:
    // Lets the event loop run: always, or during a run once kReportPumpInterval has passed.
    void LetEventsRun(bool always);

    QString m_lastPercentText;
    CMillisecondClock* m_clock;
    std::uint32_t m_lastPump = 0;
    std::int64_t m_lastPosition = -1;
    ProgressCallback m_callback;
};

// Formats a step text from a printf-style template with the conversions it is meant to
// have (a text, then two numbers): the first three conversions take the word and the
// numbers in that order, whatever their letters, so a template from a language pack can
// never read arguments it was not given; "%%" stays a percent sign.
QString FormatStepText(const QString& format, const QString& word, int number, int count);

// The standard progress window the message catalogue hands out (SetProgressWindowMaker): no
// parent of its own, the batch window's progress callback, made at once; null when it fails.
CProgress* MakeStandardProgressWindow();
