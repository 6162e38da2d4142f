// The message-box facade, its process-wide state and the headless presenter.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ios>
#include <new>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

#include "core/AppState.h"
#include "core/ResourceText.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"

#include "core/MessageBox.h"

namespace {

std::atomic<CMessageBoxPresenter*> g_presenter{nullptr};
std::atomic<bool> g_suppressed{false};
// Boxes open at this moment, on any thread; the showing flag is 1 while it is above 0.
std::atomic<int> g_boxesShowing{0};
std::atomic<int> g_customIcon{-1};
std::mutex g_lastMessageLock;
std::u16string g_lastMessage;

constexpr std::size_t kMaxKeptBoxes = 100;

void StoreLastMessage(const std::u16string& text) {
    std::lock_guard<std::mutex> lock(g_lastMessageLock);
    g_lastMessage = text;
}

// Disables the application's windows and marks a box as showing for its lifetime.
class CBoxScope {
public:
    explicit CBoxScope(CMessageBoxPresenter& presenter) : m_presenter(presenter) {
        m_presenter.DisableAppWindows();
        ++g_boxesShowing;
    }
    ~CBoxScope() {
        --g_boxesShowing;
        m_presenter.EnableAppWindows();
    }
    CBoxScope(const CBoxScope&) = delete;
    CBoxScope& operator=(const CBoxScope&) = delete;

private:
    CMessageBoxPresenter& m_presenter;
};

int ShowThroughPresenter(CMessageBoxRequest& request) {
    CMessageBoxPresenter& presenter = GetMessageBoxPresenter();
    presenter.CloseSplashWindow();
    CBoxScope scope(presenter);
    return presenter.ShowBox(request);
}

std::u16string FormatNumber(const char* format, int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return Utf8CharsToWide(buffer);
}

} // namespace

int GetDefaultButton(unsigned type) {
    static constexpr int kButtons[][3] = {
        {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE},       {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    const unsigned buttons = type & 0xF;
    if (buttons >= sizeof(kButtons) / sizeof(kButtons[0]))
        return IDOK;
    const unsigned index = (type & 0xF00) >> 8;
    // A default beyond the box's buttons falls back to the first one.
    if (index < 3 && kButtons[buttons][index] != 0)
        return kButtons[buttons][index];
    return kButtons[buttons][0];
}

// --- Headless presenter ---

int CHeadlessMessageBoxPresenter::ShowBox(const CMessageBoxRequest& request) {
    const std::string caption = request.m_caption.empty() ? "Vantrel" : WideToUtf8String(request.m_caption);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), WideToUtf8String(request.m_text).c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_shown.size() >= kMaxKeptBoxes)
        m_shown.erase(m_shown.begin());
    m_shown.push_back(request);
    return GetDefaultButton(request.m_type);
}

bool CHeadlessMessageBoxPresenter::RunOkCancel(const std::u16string& message, const std::u16string& second,
                                               bool) {
    CMessageBoxRequest request;
    request.m_text = message;
    request.m_caption = second; // the confirmation dialog's caption
    request.m_type = MB_OKCANCEL;
    return ShowBox(request) == IDOK;
}

void CHeadlessMessageBoxPresenter::DisableAppWindows() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_disabledCount;
}

void CHeadlessMessageBoxPresenter::EnableAppWindows() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_disabledCount > 0)
        --m_disabledCount;
}

void CHeadlessMessageBoxPresenter::PostQuit(int) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_quitPosted = true;
}

std::vector<CMessageBoxRequest> CHeadlessMessageBoxPresenter::TakeShown() {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(m_shown, {});
}

int CHeadlessMessageBoxPresenter::GetDisabledCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_disabledCount;
}

bool CHeadlessMessageBoxPresenter::IsQuitPosted() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_quitPosted;
}

CHeadlessMessageBoxPresenter& GetHeadlessMessageBoxPresenter() {
    static CHeadlessMessageBoxPresenter presenter;
    return presenter;
}

void SetMessageBoxPresenter(CMessageBoxPresenter* presenter) {
    g_presenter.store(presenter);
}

CMessageBoxPresenter& GetMessageBoxPresenter() {
    CMessageBoxPresenter* presenter = g_presenter.load();
    return presenter ? *presenter : GetHeadlessMessageBoxPresenter();
}

// --- State ---

void SetMessageBoxesSuppressed(bool suppressed) {
    g_suppressed.store(suppressed);
}

bool AreMessageBoxesSuppressed() {
    return g_suppressed.load();
}

std::u16string GetLastMessage() {
    std::lock_guard<std::mutex> lock(g_lastMessageLock);
    return g_lastMessage;
}

std::u16string TakeLastMessage() {
    std::lock_guard<std::mutex> lock(g_lastMessageLock);
    return std::exchange(g_lastMessage, {});
}

int GetBoxShowingFlag() {
    return g_boxesShowing.load() > 0 ? 1 : 0;
}

CModalShowingScope::CModalShowingScope() {
    ++g_boxesShowing;
}

CModalShowingScope::~CModalShowingScope() {
    --g_boxesShowing;
}

std::atomic<int>& GetCustomIconNumberRef() {
    return g_customIcon;
}

// --- Boxes ---

int AppMessageBox(const std::u16string& text, unsigned type, unsigned helpContext, int customIcon) {
    StoreLastMessage(text);
    if (AreMessageBoxesSuppressed())
        return IDOK;
    CMessageBoxRequest request;
    request.m_text = text;
    request.m_type = type;
    request.m_helpContext = helpContext;
    request.m_customIcon = customIcon;
    request.m_restoreForeground = true;
    return ShowThroughPresenter(request);
}

int AppMessageBoxEx(const std::u16string& text, WindowHandle parent, const char16_t* caption, unsigned type,
                    int customIcon, bool restoreForeground) {
    StoreLastMessage(text);
    if (AreMessageBoxesSuppressed())
        return IDOK;
    CMessageBoxRequest request;
    request.m_text = text;
    request.m_caption = caption ? std::u16string(caption) : LoadResourceText("Vantrel", 41525);
    if (parent && GetMessageBoxPresenter().IsValidWindow(parent))
        request.m_parent = parent;
    else
        request.m_ownerless = true;
    request.m_type = type;
    request.m_customIcon = customIcon;
    request.m_restoreForeground = restoreForeground;
    return ShowThroughPresenter(request);
}

int AppMessageBoxById(unsigned id, unsigned type) {
    const std::u16string text = LoadResourceText("", id);
    StoreLastMessage(text);
    if (AreMessageBoxesSuppressed())
        return IDOK;
    CMessageBoxRequest request;
    request.m_text = text;
    request.m_type = type;
    request.m_helpContext = id;
    request.m_stringId = id;
    request.m_customIcon = -1; // boxes by string number keep the type's standard icon
    request.m_restoreForeground = true;
    return ShowThroughPresenter(request);
}

int ShowMessageBox(const char* caption, const char* text) {
    if (!text || !*text)
        return 0;
    const WindowHandle active = GetMessageBoxPresenter().GetActiveWindow();
    if (!active) {
        AppMessageBox(Utf8CharsToWide(text), MB_ICONINFORMATION, 0, -1);
        return 0;
    }
    const std::u16string wideCaption = Utf8CharsToWide(caption ? caption : "Vantrel Message");
    AppMessageBoxEx(Utf8CharsToWide(text), active, wideCaption.c_str(), MB_ICONINFORMATION, -1);
    return 0;
}

std::u16string FormatSystemError(int code) {
    if (code == -1)
        code = errno;
    if (code == 0)
        return {};
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    // The C library names unknown numbers "Unknown error N": there is no description.
    if (!text || std::strncmp(text, "Unknown error", 13) == 0)
        return {};
    return Utf8CharsToWide(text);
}

std::u16string LastErrorText() {
    const int code = errno;
    if (code == 0)
        return {};
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "LastErr:%u", static_cast<unsigned>(code));
    return Utf8CharsToWide(buffer);
}

void ShowSystemErrorMessage(const char* ownText, const char* context) {
    const int code = errno;
    const std::u16string description = FormatSystemError(code);
    CMessageBoxPresenter& presenter = GetMessageBoxPresenter();
    WindowHandle active = presenter.GetActiveWindow();
    if (active && !presenter.IsWindowVisible(active))
        active = nullptr;
    std::u16string text = ownText && *ownText ? Utf8CharsToWide(ownText) + u"\n" + description : description;
    if (!active) {
        AppMessageBox(text, MB_ICONINFORMATION, 0, -1);
        return;
    }
    std::u16string caption = u"Torvenmark System Error Message";
    if (context && *context) {
        caption.append(u" ").append(Utf8CharsToWide(context)).append(u" ");
        errno = code;
        caption += LastErrorText();
    }
    AppMessageBoxEx(text, active, caption.c_str(), MB_ICONINFORMATION, -1);
}

void ReportFatalErrorAndQuit(int line, const std::u16string& detail) {
    char where[160];
    std::snprintf(where, sizeof(where), "\n\nLine:%d File:%s.\n\n", line, "..\\Source\\CPreviewWindow");
    const std::u16string text =
        CXString(44138u) + CXString(41761u) + u" " + detail + Utf8CharsToWide(where) + CXString(44139u);
    CMessageBoxPresenter& presenter = GetMessageBoxPresenter();
    if (WindowHandle active = presenter.GetActiveWindow())
        AppMessageBoxEx(text, active, u"Error Message", MB_ICONERROR, -1);
    else
        AppMessageBox(text, MB_OK, 0, -1);
    SetAppQuitting(true);
    presenter.PostQuit(0);
}

void ShowNotImplemented(const char* text) {
    const std::u16string sorry = LoadResourceText("Sorry - To be implemented!.", 41672);
    AppMessageBox(text ? Utf8CharsToWide(text) + u" " + sorry : sorry, MB_ICONERROR, 0, -1);
}

namespace {

bool RunOkCancel(const std::u16string& message, const std::u16string& second, bool flush) {
    CMessageBoxPresenter& presenter = GetMessageBoxPresenter();
    CBoxScope scope(presenter);
    return presenter.RunOkCancel(message, second, flush);
}

} // namespace

bool AskOkCancel(const std::u16string& second, const std::u16string& message) {
    return RunOkCancel(message, second, false);
}

bool AskOkCancelAndFlush(const std::u16string& message, const std::u16string& second) {
    return RunOkCancel(message, second, true);
}

bool AskOkCancelEmpty(const std::u16string& message) {
    return AskOkCancel(u"", message);
}

bool AskOkCancelById(const std::u16string& second, const char* defaultMessage, unsigned id) {
    return AskOkCancel(second, LoadResourceText(defaultMessage, id));
}

bool ConfirmLossyConversion(const std::u16string& context, const std::u16string& source,
                            const std::u16string& converted) {
    std::u16string message =
        LoadResourceText("WARNING! Data will be lost when converting the string", 41946) + u" \"" + source +
        u"\"\n" + LoadResourceText("The string will been converted to", 41947) + u" \"" + converted + u"\"";
    if (!context.empty())
        message += u"\n\n" + context;
    message += u"\n\n" + LoadResourceText("Use the converted string anyway ?.", 41948);

    CMessageBoxPresenter& presenter = GetMessageBoxPresenter();
    CBoxScope scope(presenter);
    CMessageBoxRequest request;
    request.m_text = message;
    request.m_type = MB_ICONWARNING | MB_YESNO;
    request.m_restoreForeground = true;
    return presenter.ShowBox(request) == IDYES;
}

bool ConfirmUtf8Conversion(const std::u16string& context, std::u16string& text, bool ask) {
    bool lost = false;
    const std::u16string readBack = Utf8StringToWide(Utf16ToUtf8String(text.c_str(), &lost));
    bool answer = true;
    if (lost && ask)
        answer = ConfirmLossyConversion(context, text, readBack);
    text = readBack;
    return answer;
}

bool IsModalStateActive() {
    return GetBoxShowingFlag() == 1 || GetMessageBoxPresenter().IsForegroundWindowModal();
}

bool IsOnMainThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

bool IsValidWindow(WindowHandle window) {
    return window && GetMessageBoxPresenter().IsValidWindow(window);
}

// --- Exception reports ---

void ReportOutOfMemory() {
    AppMessageBox(LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", 41787), MB_OK,
                  0, -1);
}

void ReportFileFailure() {
    AppMessageBox(LoadResourceText("A file read/write operation failed!.", 41789), MB_OK, 0, -1);
}

void ReportCurrentException(const char* sourceFile, int line) {
    const auto ownReport = [](const CFrameworkException& exception) {
        if (exception.GetDescription().empty())
            return false;
        AppMessageBox(Utf8StringToWide(exception.GetDescription()), MB_OK, 0, -1);
        return true;
    };
    try {
        throw;
    } catch (const CFileException& exception) {
        // Also a standard exception: told apart first.
        if (!ownReport(exception))
            ReportFileFailure();
    } catch (const CFrameworkException& exception) {
        if (!ownReport(exception))
            ReportOutOfMemory();
    } catch (const std::ios_base::failure&) {
        ReportFileFailure();
    } catch (const std::filesystem::filesystem_error&) {
        ReportFileFailure();
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::exception& exception) {
        ReportException(exception, sourceFile, line);
    } catch (...) {
        ReportUnknownException(sourceFile, line);
    }
}

void ReportException(const std::exception& exception, const char* sourceFile, int line) {
    const char* what = exception.what();
    AppMessageBox(u"Exception thrown:" + Utf8CharsToWide(what ? what : "") + u" in File:" +
                      Utf8CharsToWide(sourceFile) + u" at Line:" + FormatNumber("%d", line),
                  MB_OK, 0, -1);
}

void ReportUnknownException(const char* sourceFile, int line) {
    AppMessageBox(LoadResourceText("Failure: caught an unknown exception.", 41788) + u" in File:" +
                      Utf8CharsToWide(sourceFile) + u" at Line:" + FormatNumber("%d", line) + u"\n",
                  MB_OK, 0, -1);
}
