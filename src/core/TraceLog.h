// The trace logger and the event log. TraceLog writes category-filtered, time-stamped lines to
// the debug description window (and, while its copy-to-file box is ticked, to the log file);
// LogEventText writes unfiltered event lines; the log file DAZez.ida holds numbered UTF-16LE
// lines and starts again when it grows above 4 MiB. Any thread may trace.
//
// Formats follow the C library's printf rules with one difference for the "wide" writers: every
// text argument is UTF-8 (const char*), so %s and %S both take one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Category bits of the trace mask.
enum ETraceCategory : std::uint32_t {
    eTraceScsi = 1u << 0, // SCSI and FireWire commands
    eTraceThreads = 1u << 1,
    eTraceApp = 1u << 2,
    eTraceMainFrame = 1u << 3,
    eTracePreview = 1u << 4,
    eTracePreviewWindow = 1u << 5,
    eTraceIconViewer = 1u << 6,
    eTraceIconWindow = 1u << 7,
    eTraceMonitorWindow = 1u << 8,
    eTraceMessageFactory = 1u << 9,
    eTraceDeviceStatus = 1u << 10,
    eTraceColorManager = 1u << 11,
    eTraceMessageQueues = 1u << 12,
    eTraceThreadManager = 1u << 13,
    eTraceDetailViews = 1u << 14,
    eTraceHistogram = 1u << 15,
    eTraceDllLoad = 1u << 16,
    eTraceLocalServer = 1u << 17,
    eTraceLensData = 1u << 18,
    eTraceFirmwareUpgrade = 1u << 19,
};
// A TraceLog mask that passes whatever the trace mask is.
inline constexpr std::uint32_t kTraceAll = 0xFFFFFFFFu;
// The log file restarts when it is larger than this.
inline constexpr long kLogFileSizeLimit = 4194304;
// Longest formatted message, in characters.
inline constexpr int kMaxLogMessageLength = 999;

void TraceLog(std::uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));

std::uint32_t GetTraceMask();
void SetTraceMask(std::uint32_t mask);
bool IsTraceAll();
void SetTraceAll();
// Clears the bits when any of them is set (returns ~bits), else sets them (returns bits).
std::uint32_t ToggleTraceBits(std::uint32_t bits);
// While set, trace lines also go to the log file.
bool GetTraceCopyToFile();
void SetTraceCopyToFile(bool copy);

void LogEventText(const char* format, ...);
void ShowReportEventBox(const char* format, ...);
void LogErrorWithLocation(const char* text, const char* file, int line);
void ReportErrorWithLocation(const char* text, const char* file, int line);
// Sets LogEvent of the diagnostic settings; the previous value (false without settings).
bool SetLogEvent(bool on);

// Appends a numbered line to DAZez.ida; a null format only computes and caches the path.
void WriteLogFile(const char* format, ...);
// The same line format, to the given file (UTF-8 path).
void AppendLogLine(const char* path, const char* format, ...);
// Replaces the file with the time, a blank, a line break, the text (as UTF-8) and a line break.
void WriteTimestampedTextFile(const char* path, const char16_t* text, int length);

// The log folder (with a trailing separator, created when missing), empty when the per-user data
// folder is unknown; and the log file path in it. Both are computed once.
std::string GetLogFolder();
std::string GetLogFilePath();

std::u16string FormatWide(const char* format, ...);
// The same rules with the result cut to at most `limit` UTF-16 units; a null or empty format,
// or a format the C library refuses, gives an empty text.
std::u16string FormatWideLimitedV(std::size_t limit, const char* format, va_list args);
std::string FormatUtf8(const char* format, ...);
void FormatToCString(std::u16string& out, const char* format, ...);

// Collects labelled counter values and writes them, relative to the first, when destroyed.
class CDebugLogger {
public:
    explicit CDebugLogger(std::string fileName);
    CDebugLogger(const CDebugLogger&) = delete;
    CDebugLogger& operator=(const CDebugLogger&) = delete;
    ~CDebugLogger();
    void Add(int value, const std::string& label);

private:
    std::string m_fileName;
    std::vector<std::pair<std::string, int>> m_entries;
};
