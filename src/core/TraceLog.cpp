#include "core/TraceLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "core/UIMessage.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kLogFileName = "DAZez.ida";
constexpr const char* kLogFolderName = "QVLogs";
constexpr const char* kProductName = "Vantrel";
constexpr unsigned kTraceProductNameId = 41525;
constexpr const char* kReportCaption = "Vantrel Message";

std::atomic<std::uint32_t> gTraceMask{0};
std::atomic<bool> gCopyToFile{false};
std::atomic<std::uint32_t> gLineCounter{0};
// Under the trace lock: the tick taken after the last written line, 0 before the first, whose
// delta is then 0.
std::uint32_t gPreviousTick = 0;

// Lock order: the trace lock, then the log-file lock; nothing takes them the other way round.
std::recursive_mutex& TraceLock() {
    static std::recursive_mutex lock;
    return lock;
}
std::mutex& LogFileLock() {
    static std::mutex lock;
    return lock;
}

std::string TimeText() {
    SLocalTime now = GetLocalTimeNow();
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return text;
}

// The "wide" formats take UTF-8 for every text conversion: %S, %ls, %hs, %ws become %s and
// %C, %lc, %hc become %c, so that nothing reads a narrow argument as a wide one.
std::string NarrowFormat(const char* format) {
    std::string out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        std::string spec;
        while (*p && std::string_view("-+ #0123456789.*").find(*p) != std::string_view::npos)
            spec += *p++;
        std::string length;
        while (*p && std::string_view("hlLqjztwI").find(*p) != std::string_view::npos)
            length += *p++;
        char conversion = *p;
        if (conversion == 'S' || conversion == 's') {
            out += spec + "s";
        } else if (conversion == 'C' || conversion == 'c') {
            out += spec + "c";
        } else {
            out += spec + length;
            if (conversion)
                out += conversion;
        }
        if (conversion)
            ++p;
    }
    return out;
}

std::string VFormat(const char* format, va_list args) {
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (needed < 0)
        return {};
    if (static_cast<size_t>(needed) < sizeof(buffer))
        return std::string(buffer, static_cast<size_t>(needed));
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

// Cuts a UTF-16 text to at most `limit` code units without splitting a surrogate pair.
void CutWide(std::u16string& text, std::size_t limit = static_cast<size_t>(kMaxLogMessageLength)) {
    if (text.size() <= limit)
        return;
    size_t end = limit;
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
        --end;
    text.resize(end);
}

// The formatted text of a "wide" writer, at most 999 UTF-16 units.
std::u16string VFormatWide(const char* format, va_list args) {
    std::u16string text = Utf8StringToWide(VFormat(NarrowFormat(format).c_str(), args));
    CutWide(text);
    return text;
}

} // namespace

std::u16string FormatWideLimitedV(std::size_t limit, const char* format, va_list args) {
    if (!format || !*format)
        return {};
    std::u16string text = Utf8StringToWide(VFormat(NarrowFormat(format).c_str(), args));
    CutWide(text, limit);
    return text;
}

namespace {

void AppendUtf16Le(std::string& bytes, const std::u16string& text) {
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
}

// One numbered line, opened, written and closed; the caller holds the writer's lock.
void WriteNumberedLine(const std::string& path, const std::u16string& message) {
    if (path.empty())
        return;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return;
    if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > kLogFileSizeLimit) {
        std::fclose(file);
        std::remove(path.c_str());
        file = std::fopen(path.c_str(), "ab");
        if (!file)
            return;
    }
    std::uint32_t number = gLineCounter.fetch_add(1);
    std::string bytes;
    AppendUtf16Le(bytes, Utf8StringToWide(std::to_string(number) + "." + TimeText() + " "));
    if (!message.empty()) {
        AppendUtf16Le(bytes, message);
        AppendUtf16Le(bytes, u"\r\n");
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

const std::string& CachedLogFilePath() {
    static const std::string path = GetLogFilePath();
    return path;
}

// A finished text to the log file: written as it stands, never read as a format again.
void WriteLogText(const std::u16string& message) {
    const std::string& path = CachedLogFilePath();
    std::lock_guard lock(LogFileLock());
    WriteNumberedLine(path, message);
}

bool LogEventOn() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && settings->m_LogEvent;
}

bool ReportEventOn() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && settings->m_ReportEvent;
}

void LogEventFinishedText(const std::u16string& text) {
    WriteLogText(text);
    TraceToDebugWindow(text);
}

void ShowReportText(const std::u16string& text) {
    ShowMessageBox(kReportCaption, WideToUtf8String(text).c_str());
}

} // namespace

void TraceLog(std::uint32_t mask, const char* format, ...) {
    if (!format)
        return;
    // The cheap tests first: nothing is formatted for a line that is not written.
    if (!LogEventOn())
        return;
    if (mask != kTraceAll && (mask & gTraceMask.load()) == 0)
        return;
    std::lock_guard lock(TraceLock());
    std::uint32_t now = GetTickCount();
    std::uint32_t delta = gPreviousTick == 0 ? 0 : now - gPreviousTick;
    char header[48];
    std::snprintf(header, sizeof(header), "%u (d %u)", now, delta);

    va_list args;
    va_start(args, format);
    std::string message = VFormat(format, args);
    va_end(args);
    message = CutUtf8(message, static_cast<std::size_t>(kMaxLogMessageLength));
    std::u16string wideMessage = Utf8CharsToWide(message.c_str());

    TraceToDebugWindow(Utf8StringToWide(TimeText() + ":" + header + " ") + wideMessage);
    if (gCopyToFile.load())
        WriteLogText(wideMessage);
    gPreviousTick = GetTickCount();
}

std::uint32_t GetTraceMask() {
    return gTraceMask.load();
}
void SetTraceMask(std::uint32_t mask) {
    gTraceMask.store(mask);
}
bool IsTraceAll() {
    return gTraceMask.load() == kTraceAll;
}
void SetTraceAll() {
    gTraceMask.store(kTraceAll);
}

std::uint32_t ToggleTraceBits(std::uint32_t bits) {
    std::uint32_t mask = gTraceMask.load();
    while (true) {
        bool clear = (mask & bits) != 0;
        std::uint32_t next = clear ? (mask & ~bits) : (mask | bits);
        if (gTraceMask.compare_exchange_weak(mask, next))
            return clear ? ~bits : bits;
    }
}

bool GetTraceCopyToFile() {
    return gCopyToFile.load();
}
void SetTraceCopyToFile(bool copy) {
    gCopyToFile.store(copy);
}

void LogEventText(const char* format, ...) {
    if (!format || !LogEventOn())
        return;
    va_list args;
    va_start(args, format);
    std::u16string text = VFormatWide(format, args);
    va_end(args);
    LogEventFinishedText(text);
}

void ShowReportEventBox(const char* format, ...) {
    if (!format || !ReportEventOn())
        return;
    va_list args;
    va_start(args, format);
    std::u16string text = VFormatWide(format, args);
    va_end(args);
    ShowReportText(text);
}

void LogErrorWithLocation(const char* text, const char* file, int line) {
    if (!LogEventOn())
        return;
    std::u16string message = FormatWide("%s File:%s LineNo:%d", text ? text : "", file ? file : "", line);
    LogEventFinishedText(message);
}

void ReportErrorWithLocation(const char* text, const char* file, int line) {
    if (!ReportEventOn())
        return;
    ShowReportEventBox("%s File:%s LineNo:%d", text ? text : "", file ? file : "", line);
}

bool SetLogEvent(bool on) {
    CDebugSettings* settings = GetDebugSettings();
    if (!settings)
        return false;
    bool previous = settings->m_LogEvent;
    settings->m_LogEvent = on;
    return previous;
}

void WriteLogFile(const char* format, ...) {
    const std::string& path = CachedLogFilePath();
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    std::u16string message = VFormatWide(format, args);
    va_end(args);
    std::lock_guard lock(LogFileLock());
    WriteNumberedLine(path, message);
}

void AppendLogLine(const char* path, const char* format, ...) {
    if (!path || !*path || !format)
        return;
    va_list args;
    va_start(args, format);
    std::u16string message = VFormatWide(format, args);
    va_end(args);
    std::lock_guard lock(TraceLock());
    WriteNumberedLine(path, message);
}

void WriteTimestampedTextFile(const char* path, const char16_t* text, int length) {
    if (!path || !*path || !text || length <= 0)
        return;
    std::string utf8 = WideToUtf8String(std::u16string(text, static_cast<size_t>(length)));
    std::lock_guard lock(TraceLock());
    std::remove(path);
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return;
    // Text mode of the original system: line breaks as carriage return and line feed.
    std::string body = TimeText() + " \n" + utf8 + "\n";
    std::string bytes;
    for (char c : body) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string GetLogFolder() {
    static const std::string folder = [] {
        std::u16string base = GetAppDataFolder();
        if (base.empty())
            return std::string();
        const std::u16string productFolder = AppendFolder(base, LoadResourceText(kProductName, kTraceProductNameId));
        const std::u16string logFolder = AppendFolder(productFolder, Utf8StringToWide(kLogFolderName));
        // Created with its parents: the product folder may not exist yet. It is also the
        // user's preferences folder, which is private to the user: when the log comes first
        // (the program folder's set-up asks for it before the preferences folder is made), it
        // is made so here as well.
        if (!PathExists(productFolder, true)) {
            CreateFolderPath(base);
            ::mkdir(WideToUtf8String(productFolder).c_str(), 0700);
        }
        if (!PathExists(logFolder, true))
            CreateFolderPath(logFolder);
        return WideToUtf8String(logFolder);
    }();
    return folder;
}

std::string GetLogFilePath() {
    static const std::string path = GetLogFolder() + kLogFileName;
    return path;
}

std::u16string FormatWide(const char* format, ...) {
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    std::u16string text = VFormatWide(format, args);
    va_end(args);
    return text;
}

std::string FormatUtf8(const char* format, ...) {
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    std::u16string text = VFormatWide(format, args);
    va_end(args);
    return WideToUtf8String(text);
}

void FormatToCString(std::u16string& out, const char* format, ...) {
    out.clear();
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    out = VFormatWide(format, args);
    va_end(args);
}

CDebugLogger::CDebugLogger(std::string fileName) : m_fileName(std::move(fileName)) {}

CDebugLogger::~CDebugLogger() {
    if (m_fileName.empty())
        return;
    std::FILE* file = std::fopen(m_fileName.c_str(), "w");
    if (!file)
        return;
    int first = m_entries.empty() ? 0 : m_entries.front().second;
    for (const auto& [label, value] : m_entries)
        std::fprintf(file, "%s: %i\n", label.c_str(), value - first);
    std::fclose(file);
}

void CDebugLogger::Add(int value, const std::string& label) {
    m_entries.emplace_back(label, value);
}
