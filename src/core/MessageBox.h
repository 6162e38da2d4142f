// Every message box of the program goes through this facade. It remembers the text as the
// last message, answers IDOK at once while boxes are suppressed (the remote-control server
// asks for that), and otherwise hands the box to the installed presenter: the user
// interface installs one that shows it on the user-interface thread (closing the splash
// window and disabling the application's windows while it is open); without one, the
// headless presenter writes the text to the standard error and answers the default button.
// Any thread may ask for a box.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "core/WindowMessagePoster.h"

// Box types: buttons, icon and default button (combined with |).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON1 = 0x0;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFBUTTON4 = 0x300;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_SETFOREGROUND = 0x10000;
constexpr unsigned MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// The button that a box of this type answers when the user just presses Enter.
int GetDefaultButton(unsigned type);

// One box as the presenter receives it.
struct CMessageBoxRequest {
    std::u16string m_text;
    // Empty: the application's name.
    std::u16string m_caption;
    // The owner; null: the application's main window, unless m_ownerless.
    WindowHandle m_parent = nullptr;
    bool m_ownerless = false;
    unsigned m_type = MB_OK;
    unsigned m_helpContext = 0;
    // Icon number shown in place of the type's standard icon; -1 for none.
    int m_customIcon = -1;
    // The string number the text came from (AppMessageBoxById), else 0.
    unsigned m_stringId = 0;
    // Bring the window that was in front before the box back to the top afterwards.
    bool m_restoreForeground = false;
};

// A file dialog as the presenter receives it: filter in the "Name|*.ext|...||" form, the
// dialog's flags, and the slot of the remembered folder it opens in. The chosen path comes back
// in m_path.
struct CFileDialogRequest {
    bool m_open = true;
    std::u16string m_title;
    std::u16string m_defaultExtension;
    std::u16string m_fileName;
    std::u16string m_filter;
    unsigned m_flags = 0;
    int m_folderSlot = -1;
    WindowHandle m_parent = nullptr;
    std::u16string m_path;
};

// What the facade needs of the user interface. Every call may come from any thread; a
// presenter of the user interface runs it on the user-interface thread and waits.
class CMessageBoxPresenter {
public:
    virtual ~CMessageBoxPresenter() = default;
    // Shows the box modally and answers the button pressed (0 when it could not be shown).
    virtual int ShowBox(const CMessageBoxRequest& request) = 0;
    // Runs the OK/Cancel confirmation dialog with the message and, when not empty, the
    // second text; with `flush`, afterwards dispatches what is still queued for the
    // dialog's window. True for OK.
    virtual bool RunOkCancel(const std::u16string& message, const std::u16string& second, bool flush) = 0;
    // Closes the start-up splash window; true when it was open.
    virtual bool CloseSplashWindow() = 0;
    // Disables every application window (nested calls count); EnableAppWindows undoes
    // one call, and the windows come back when the count returns to 0.
    virtual void DisableAppWindows() = 0;
    virtual void EnableAppWindows() = 0;
    // The active window of the application, or null.
    virtual WindowHandle GetActiveWindow() = 0;
    virtual bool IsWindowVisible(WindowHandle window) = 0;
    virtual bool IsValidWindow(WindowHandle window) = 0;
    // True when the foreground window runs its own modal loop.
    virtual bool IsForegroundWindowModal() = 0;
    // Ends the application's message loop with the exit code.
    virtual void PostQuit(int exitCode) = 0;
    // Runs a file dialog modally: IDOK with the path filled in, or IDCANCEL. Without a user
    // interface the dialog is cancelled.
    virtual int RunFileDialog(CFileDialogRequest&) { return IDCANCEL; }
};

// Without a user interface: writes each box to the standard error, answers the default
// button (OK for the confirmation dialog) and keeps the most recent boxes for tools and
// tests to look at. There are no windows and no splash window.
class CHeadlessMessageBoxPresenter : public CMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override;
    bool RunOkCancel(const std::u16string& message, const std::u16string& second, bool flush) override;
    bool CloseSplashWindow() override { return false; }
    void DisableAppWindows() override;
    void EnableAppWindows() override;
    WindowHandle GetActiveWindow() override { return nullptr; }
    bool IsWindowVisible(WindowHandle) override { return false; }
    bool IsValidWindow(WindowHandle) override { return false; }
    bool IsForegroundWindowModal() override { return false; }
    void PostQuit(int exitCode) override;

    // Hands over the boxes shown so far (at most the last 100) and forgets them.
    std::vector<CMessageBoxRequest> TakeShown();
    int GetDisabledCount();
    bool IsQuitPosted();

private:
    std::mutex m_lock;
    std::vector<CMessageBoxRequest> m_shown;
    int m_disabledCount = 0;
    bool m_quitPosted = false;
};

// Installs the presenter (not owned; it must outlive its use). Null restores the headless one.
void SetMessageBoxPresenter(CMessageBoxPresenter* presenter);
CMessageBoxPresenter& GetMessageBoxPresenter();
CHeadlessMessageBoxPresenter& GetHeadlessMessageBoxPresenter();

// --- Process-wide state ---
// While set, every box of the facade stores its text and answers IDOK at once.
void SetMessageBoxesSuppressed(bool suppressed);
bool AreMessageBoxesSuppressed();
// The text of the most recent box request (also a suppressed one).
std::u16string GetLastMessage();
// The last message, which is emptied in the same step.
std::u16string TakeLastMessage();
// 1 while one of the facade's boxes (or the confirmation dialog) is open, else 0.
int GetBoxShowingFlag();
// Raises the box-showing flag for its lifetime: the modal dialog runner marks a running
// dialog with the same flag as the boxes, and lowers it on every way out.
class CModalShowingScope {
public:
    CModalShowingScope();
    ~CModalShowingScope();
    CModalShowingScope(const CModalShowingScope&) = delete;
    CModalShowingScope& operator=(const CModalShowingScope&) = delete;
};
// The process-wide custom icon number (-1 for none), for callers that set it directly.
std::atomic<int>& GetCustomIconNumberRef();

// --- Boxes ---
int AppMessageBox(const std::u16string& text, unsigned type = MB_OK, unsigned helpContext = 0,
                  int customIcon = -1);
// With a parent (the box is ownerless when it is not an existing window) and a caption
// (null: the application's name). With `restoreForeground`, the window that was in front
// before the box is brought back to the top afterwards.
int AppMessageBoxEx(const std::u16string& text, WindowHandle parent, const char16_t* caption, unsigned type,
                    int customIcon = -1, bool restoreForeground = false);
// The text of string `id`, which is also the help context; no custom icon.
int AppMessageBoxById(unsigned id, unsigned type = MB_OK);
// An information box with a UTF-8 caption (null: "Vantrel Message") and text; nothing for
// a null or empty text. Returns 0.
int ShowMessageBox(const char* caption, const char* text);
// The description of the thread's last error (errno), after the own text when given.
void ShowSystemErrorMessage(const char* ownText, const char* context);
// The system's description of the error number (-1: errno); empty when there is none.
std::u16string FormatSystemError(int code = -1);
// "LastErr:<errno>", or empty when errno is 0.
std::u16string LastErrorText();
// The preview window's report of an unrecoverable state; then the application quits.
void ReportFatalErrorAndQuit(int line, const std::u16string& detail);
void ShowNotImplemented(const char* text);
bool AskOkCancel(const std::u16string& second, const std::u16string& message);
bool AskOkCancelAndFlush(const std::u16string& message, const std::u16string& second);
bool AskOkCancelEmpty(const std::u16string& message);
// The message is string `id`, else the default message (UTF-8).
bool AskOkCancelById(const std::u16string& second, const char* defaultMessage, unsigned id);
// Asks whether a text that lost characters in a conversion may be used; true for Yes.
// Not suppressed and not remembered as the last message.
bool ConfirmLossyConversion(const std::u16string& context, const std::u16string& source,
                            const std::u16string& converted);
// Replaces the text with its UTF-8 round trip; when characters were lost and `ask` is set,
// asks first. False only when the user was asked and answered No.
bool ConfirmUtf8Conversion(const std::u16string& context, std::u16string& text, bool ask);

// True while a box is showing or the foreground window runs a modal loop.
bool IsModalStateActive();
// True on the process's main thread, which runs the user interface.
bool IsOnMainThread();
bool IsValidWindow(WindowHandle window);

// --- Reports of caught exceptions (one box of type MB_OK each) ---
void ReportOutOfMemory();
void ReportFileFailure();
void ReportException(const std::exception& exception, const char* sourceFile, int line);
void ReportUnknownException(const char* sourceFile, int line);
// The program's one pattern for the exception being handled (call only inside a catch block):
// memory exhaustion and the framework's memory or other exceptions the out-of-memory text, a
// file exception (the framework's, a stream's or a file system one) the file text (a framework
// exception with a report of its own shows that instead), a standard exception its text with the source file and line, anything else the
// unknown-exception text.
void ReportCurrentException(const char* sourceFile, int line);
