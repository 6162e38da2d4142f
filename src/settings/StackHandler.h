// CStackHandler: the crash handler. A crash on any thread appends a report to the crash log
// "qvbomblog.txt" in the per-user data folder: a header with the time, the system and the
// program, the hardware and memory state, the fault reason, the registers and the stack
// trace. The next start finds the log and offers it to the user.
//
// The report is written inside the signal handler: everything it needs besides the crash
// itself (paths, the header's fixed lines, the hardware description) is prepared outside
// it, and the writer allocates nothing and takes no lock.
#pragma once

#include <cstdint>
#include <string>

struct CCrashInfo;

// The crash log's file name.
constexpr const char* kCrashLogName = "qvbomblog.txt";

class CStackHandler {
public:
    // The existing instance; with a path and none existing, a new one for that path.
    static CStackHandler* GetInstance(const char* crashLogPath = nullptr);
    // The crash log's file name, which the program-folder step places in the log folder
    // (kCrashLogName until the application sets it when it is constructed).
    static void SetCrashLogName(const std::string& name);
    static std::string GetCrashLogName();

    explicit CStackHandler(const char* crashLogPath);
    CStackHandler(const CStackHandler&) = delete;
    CStackHandler& operator=(const CStackHandler&) = delete;
    virtual ~CStackHandler();

    // Called once by every report after the memory section (inside the signal handler).
    virtual void OnWriteReport() {}

    // The crash helper functions are built into the program: always true.
    bool InitLibrary(const char* folder);
    bool ValidLibrary() const;

    // With a non-empty path, true when that file can be opened for reading; otherwise (or
    // when it cannot) the same test on the crash log.
    bool FileExist(const char* path = nullptr) const;
    // Appends the text and a line end to the crash log (opened for the call unless open).
    void WriteLine(const std::u16string& text);
    void WriteLine(const char* text);
    // "\nReport Information:\n", then the text and "\n" when it is not empty.
    void WriteReportInfo(const std::u16string& text);
    // Stack option 15, every section on; the file is forgotten without being closed.
    void ResetOptions();
    void CloseLog();

    // The current device's serial-number text (UTF-8), which the device search hands over.
    void SetDeviceInfo(const std::string& info) { m_deviceInfo = info; }
    const std::string& GetDeviceInfo() const { return m_deviceInfo; }

    void SetAppVersion(const std::string& version);
    const std::string& GetAppVersion() const { return m_appVersion; }
    const std::string& GetCrashLogPath() const { return m_crashLogPath; }
    // The system's name as the header gives it, and whether it is a native 64-bit system.
    const std::string& GetOSName() const { return m_osName; }
    bool IsNative64BitWindows() const { return m_is64BitWindows; }

    // The whole report for a crash (signal handler); the writers below are its steps.
    void WriteReport(const CCrashInfo* crash);
    bool WriteHeader();
    void WriteHardwareInfo();
    void WriteMemoryInfo();

    std::uint32_t m_stackOptions = 15;
    std::uint32_t m_faultReasonSection = 1;
    std::uint32_t m_stackSection = 1;
    std::uint32_t m_registerSection = 1;

private:
    // Opens the crash log for appending; -1 when it cannot.
    int OpenLog() const;
    void WriteToLog(const char* text, std::size_t length);
    // Rebuilds the header's fixed lines (after the time) and the hardware lines.
    void PrepareTexts();

    std::string m_crashLogPath;
    std::string m_appVersion;
    std::string m_deviceInfo;
    int m_file = -1;
    bool m_is64BitWindows = false;
    bool m_extendedMemory = true;
    std::string m_osName;
    char m_headerTail[1536] = {};
    char m_hardwareText[512] = {};
    long m_utcOffset = 0; // seconds east of Greenwich when the texts were prepared
};

// The crash log path: kCrashLogName in the program's per-user data folder (created when
// missing); the bare name when that folder is unknown.
std::string GetDefaultCrashLogPath();

// Creates the handler for the crash log and registers the crash filter; false when the
// filter could not be registered.
bool InitCrashHandler(const char* crashLogPath);
bool InstallCrashFilter();
void RemoveCrashFilter();
// Removes the filter and deletes the handler.
void ShutdownCrashHandler();
// The signal-handler entry: writes the report; answers 0, so the crash proceeds.
int CrashReportFilter(const CCrashInfo* crash);
// "m_hmodule:%x m_hmodule_instances:%d" for the start-up trace.
std::string GetStackHandlerInfo();
// The program's folder with a trailing separator; empty when unknown.
std::u16string GetAppFolder();
