// CAboutDlg: the start-up splash and the about box in one window class over CSplashWnd.
// The splash (2000 ms) shows the product picture, the version and the text of the current
// start-up step; the about box (5000 ms ticks) shows the serial numbers of the connected
// device and then one credit line per tick, and closes after the last one. Where the system
// supports it the picture is also shown by a fading splash: a second frameless window,
// masked where the picture is magenta, that fades in over 500 ms and carries the text line.
// One about window is current at a time.
#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include "ui/frame/SplashWnd.h"

class QPainter;
class QPropertyAnimation;
class QTimer;
class CFadingSplash;

class CAboutDlg : public CSplashWnd {
public:
    static constexpr int kSplashDisplayTime = 2000;
    static constexpr int kAboutDisplayTime = 5000;
    static constexpr int kFadeTimeMs = 500;
    // Credit ticks before the window closes: the start, 9, 5 and 3 entries.
    static constexpr int kCreditTicks = 18;

    // The version and (about box) the serial numbers are given by the creator.
    CAboutDlg(int displayTime, bool aboutMode, const QString& version, const QString& serialNumbers);
    ~CAboutDlg() override;

    bool Create() override;
    // Sets the text line: the previous text is kept, and the text is drawn at once.
    void SetStartupText(const QString& text);
    void OnDisplayTimer() override;
    // Stops the timer, releases the window and has it deleted.
    void CloseNow();

    bool IsAboutMode() const { return m_bAboutMode; }
    bool UsesFadingSplash() const { return m_bUseFadingSplash; }
    void SetUseFadingSplash(bool use) { m_bUseFadingSplash = use; }
    const QString& GetStartupText() const { return m_strText; }
    const QString& GetPreviousText() const { return m_strPreviousText; }
    // The text the line shows now: while the about box erases the previous text, what is
    // left of it; else the current text.
    const QString& GetShownText() const { return IsErasing() ? m_strErasing : m_strText; }
    bool IsErasing() const { return m_bAnimateText && !m_strErasing.isEmpty(); }
    // One step of the erasing (every 40 ms): the previous text loses its last and its first
    // character in turn; once it is empty the current text is drawn.
    void OnEraseStep();
    // Command 1112: the first text file of the program folder opens in the desktop's
    // editor; nothing is reported when there is none or it cannot be opened.
    void OnReadMe();
    int GetCreditState() const { return m_nCreditState; }
    QWidget* GetFadingSplash() const;
    // The painting the about window and its fading splash share.
    void PaintContent(QPainter& painter, QWidget* target, const QPixmap& bitmap, bool fading);

    // The current about window (null when there is none).
    static CAboutDlg* GetCurrent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void EndSelf() override;

private:
    void Release();

    short m_nCreditIndex = 0;
    bool m_bUseFadingSplash = false;
    QString m_strVersion;
    QString m_strSerialNumbers;
    QString m_strText;
    QString m_strPreviousText;
    bool m_bAboutMode;
    int m_nCreditState = 0;
    QRect m_rcText;
    bool m_bAnimateText = false;
    QString m_strErasing;
    bool m_bEraseFromEnd = true;
    QTimer* m_pEraseTimer = nullptr;
    QPointer<CFadingSplash> m_pFading;
};

// The text line of a window's client size for a text of the given width: 30 to 14 pixels
// above the bottom, 7 in from both sides, moved down 12 pixels (14 in the fading splash);
// at least 160 pixels wide.
QRect AboutTextLineRect(QSize client, int textWidth, bool fading);
// The erase interval of the about box's previous text and the read-me command.
inline constexpr int kAboutEraseStepMs = 40;
inline constexpr int kAboutReadMeCommand = 1112;
// The first "txt" file of a folder (by name), empty when there is none.
std::string FindReadMeFile(const std::string& folder);
// Opens the read-me file (the desktop's opener unless a test sets its own; 0 when started).
void SetReadMeOpener(int (*opener)(const std::string& path));
// The text of the current about window (the start-up steps); nothing without one.
void SetStartupTextOfAboutWindow(const QString& text);
// A start-up step's name: on the splash only when start-up steps are shown (Ctrl was held at
// start), in the trace log always.
void ShowStartupStep(const QString& text);
// Closes the current about window when it is the about box: true then. The splash stays.
bool CloseAboutBox();
// Hides the current about window (and its fading splash); false without one.
bool HideAboutWindow();
// The credit lines of the three lists, each ending with an empty text.
const std::vector<QString>& GetAboutCredits(int list);
// Whether the system shows the picture through the fading splash too.
bool IsFadingSplashSystem();
