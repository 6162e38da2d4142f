#include "settings/StackHandler.h"

#include <mutex>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "core/WindowsVersion.h"
#include "platform/CrashSignals.h"
#include "platform/SignalSafeText.h"
#include "platform/SystemStatus.h"

namespace {

std::atomic<CStackHandler*> gInstance{nullptr};

constexpr const char* kProductName = "Vantrel";
constexpr unsigned kProductNameId = 41525;

// Kinds whose memory report has the extended form.
bool HasExtendedMemoryStatus(int kind) {
    return kind == eWindows2000 || kind == eWindowsXP || kind == eServer2003 || kind == eWindowsVista ||
           kind == eWindowsXPx64;
}

long LocalUtcOffset() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_gmtoff;
}

} // namespace

CStackHandler* CStackHandler::GetInstance(const char* crashLogPath) {
    CStackHandler* instance = gInstance.load();
    if (!instance && crashLogPath) {
        instance = new CStackHandler(crashLogPath);
        gInstance = instance;
    }
    return instance;
}

CStackHandler::CStackHandler(const char* crashLogPath) : m_crashLogPath(crashLogPath ? crashLogPath : "") {
    InitLibrary(nullptr);
    PrepareTexts();
}

CStackHandler::~CStackHandler() {
    CloseLog();
    CStackHandler* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
}

bool CStackHandler::InitLibrary(const char*) {
    return true;
}

bool CStackHandler::ValidLibrary() const {
    return true;
}

void CStackHandler::PrepareTexts() {
    std::string name;
    int kind = 0;
    GetWindowsVersion(name, kind);
    CSystemInfo system;
    GetSystemInfoNative(system);
    std::uint16_t architecture = system.m_processorArchitecture;
    m_is64BitWindows =
        HasExtendedMemoryStatus(kind) && (architecture == 6 || architecture == 7 || architecture == 9);
    m_osName = GetWindowsVersionName(kind);
    unsigned major = 0, minor = 0, build = 0;
    utsname uts{};
    if (uname(&uts) == 0)
        std::sscanf(uts.release, "%u.%u.%u", &major, &minor, &build);
    std::string folder = WideToUtf8String(GetAppFolder());

    CSignalSafeText tail(m_headerTail, sizeof m_headerTail);
    tail.Append("OS Platform: ").Append(m_osName.c_str());
    tail.Append(" Version: MajorVersion:").AppendUnsigned(major);
    tail.Append(" MinorVersion:").AppendUnsigned(minor);
    tail.Append(" dwBuild:").AppendUnsigned(build).AppendChar('\n');
    tail.Append("Application version: ").Append(m_appVersion.c_str()).AppendChar('\n');
    if (!folder.empty())
        tail.Append("Application Path: ").Append(folder.c_str()).AppendChar('\n');

    CSignalSafeText hardware(m_hardwareText, sizeof m_hardwareText);
    hardware.Append("Hardware information:\n");
    AppendHardwareLines(hardware, ReadHardwareInfo());
    m_utcOffset = LocalUtcOffset();
    // Memory lines take the extended form on the systems that have it.
    m_extendedMemory = HasExtendedMemoryStatus(kind);
}

void CStackHandler::SetAppVersion(const std::string& version) {
    m_appVersion = version;
    PrepareTexts();
}

int CStackHandler::OpenLog() const {
    if (m_crashLogPath.empty())
        return -1;
    return open(m_crashLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void CStackHandler::WriteToLog(const char* text, std::size_t length) {
    bool opened = false;
    if (m_file < 0) {
        m_file = OpenLog();
        if (m_file < 0)
            return;
        opened = true;
    }
    WriteCrLfToFd(m_file, text, length);
    WriteCrLfToFd(m_file, "\n", 1);
    if (opened)
        CloseLog();
}

bool CStackHandler::FileExist(const char* path) const {
    for (const char* candidate : {path, m_crashLogPath.c_str()}) {
        if (!candidate || !candidate[0])
            continue;
        int fd = open(candidate, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

void CStackHandler::WriteLine(const std::u16string& text) {
    std::string narrow = WideToUtf8String(text);
    WriteToLog(narrow.data(), narrow.size());
}

void CStackHandler::WriteLine(const char* text) {
    if (!text)
        text = "";
    std::size_t length = 0;
    while (text[length])
        ++length;
    WriteToLog(text, length);
}

void CStackHandler::WriteReportInfo(const std::u16string& text) {
    bool opened = false;
    if (m_file < 0) {
        m_file = OpenLog();
        if (m_file < 0)
            return;
        opened = true;
    }
    WriteLine("\nReport Information:\n");
    if (!text.empty()) {
        WriteLine(text);
        WriteLine("\n");
    }
    if (opened)
        CloseLog();
}

void CStackHandler::ResetOptions() {
    m_stackOptions = 15;
    m_faultReasonSection = 1;
    m_stackSection = 1;
    m_registerSection = 1;
    m_file = -1;
}

void CStackHandler::CloseLog() {
    if (m_file >= 0) {
        close(m_file);
        m_file = -1;
    }
}

bool CStackHandler::WriteHeader() {
    CloseLog();
    if (m_crashLogPath.empty())
        return false;
    char buffer[2048];
    CSignalSafeText text(buffer, sizeof buffer);
    text.Append("\n**************************************************\n");
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long local = static_cast<long long>(now.tv_sec) + m_utcOffset;
    long long secondOfDay = ((local % 86400) + 86400) % 86400;
    text.Append("Time: ").AppendTwoDigits(static_cast<unsigned>(secondOfDay / 3600)).AppendChar(':');
    text.AppendTwoDigits(static_cast<unsigned>(secondOfDay / 60 % 60)).AppendChar(':');
    text.AppendTwoDigits(static_cast<unsigned>(secondOfDay % 60)).AppendChar('\n');
    text.Append(m_headerTail);
    m_file = OpenLog();
    if (m_file < 0)
        return false;
    WriteToLog(text.Text(), text.Length());
    return true;
}

void CStackHandler::WriteHardwareInfo() {
    WriteToLog(m_hardwareText, std::char_traits<char>::length(m_hardwareText));
}

void CStackHandler::WriteMemoryInfo() {
    CMemoryStatus status;
    if (!ReadMemoryStatus(&status))
        return;
    char buffer[2048];
    CSignalSafeText text(buffer, sizeof buffer);
    text.Append("Memory footprint info:\n\n");
    AppendMemoryStatusLines(text, status, m_extendedMemory);
    WriteToLog(text.Text(), text.Length());
}

void CStackHandler::WriteReport(const CCrashInfo* crash) {
    if (!WriteHeader())
        return;
    WriteHardwareInfo();
    WriteMemoryInfo();
    OnWriteReport();
    if (m_faultReasonSection == 1) {
        WriteLine("\nFault reason:\n");
        const char* reason = GetFaultReason(crash);
        if (reason && reason[0])
            WriteLine(reason);
    }
    if (m_registerSection == 1) {
        WriteLine("\nRegister Infomation:\n");
        const char* registers = GetRegisterString(crash);
        if (registers && registers[0])
            WriteLine(registers);
    }
    if (m_stackSection == 1) {
        WriteLine("\nStack trace:\n");
        const char* line = GetFirstStackTraceString(m_stackOptions, crash);
        if (line && line[0]) {
            WriteLine(line);
            while ((line = GetNextStackTraceString(m_stackOptions, crash)) != nullptr)
                WriteLine(line);
        }
    }
    CloseLog();
}

namespace {
std::mutex gCrashLogNameLock;
std::string gCrashLogName = kCrashLogName;
} // namespace

void CStackHandler::SetCrashLogName(const std::string& name) {
    std::lock_guard lock(gCrashLogNameLock);
    gCrashLogName = name;
}

std::string CStackHandler::GetCrashLogName() {
    std::lock_guard lock(gCrashLogNameLock);
    return gCrashLogName;
}

std::string GetDefaultCrashLogPath() {
    const std::string name = CStackHandler::GetCrashLogName();
    std::u16string base = GetAppDataFolder();
    if (base.empty())
        return name;
    std::u16string folder = AppendFolder(base, LoadResourceText(kProductName, kProductNameId));
    if (!PathExists(folder, true))
        CreateFolderPath(folder);
    if (!PathExists(folder, true))
        return name;
    return WideToUtf8String(AppendFolder(folder, u"")) + name;
}

int CrashReportFilter(const CCrashInfo* crash) {
    if (CStackHandler* handler = gInstance.load())
        handler->WriteReport(crash);
    return 0;
}

bool InstallCrashFilter() {
    CStackHandler* handler = CStackHandler::GetInstance();
    if (!handler || !handler->ValidLibrary())
        return false;
    if (!SetCrashHandlerFilter(CrashReportFilter))
        return false;
    handler->ResetOptions();
    return true;
}

bool InitCrashHandler(const char* crashLogPath) {
    CStackHandler* handler = CStackHandler::GetInstance(crashLogPath);
    if (!handler)
        return false;
    if (handler->FileExist())
        std::printf("Crash log found: %s\n", handler->GetCrashLogPath().c_str());
    return InstallCrashFilter();
}

void RemoveCrashFilter() {
    SetCrashHandlerFilter(nullptr);
}

void ShutdownCrashHandler() {
    CStackHandler* handler = gInstance.exchange(nullptr);
    if (!handler)
        return;
    RemoveCrashFilter();
    delete handler;
}

std::string GetStackHandlerInfo() {
    char text[64];
    bool installed = IsCrashFilterInstalled();
    std::snprintf(text, sizeof text, "m_hmodule:%x m_hmodule_instances:%d", installed ? 1u : 0u,
                  installed ? 1 : 0);
    return text;
}

std::u16string GetAppFolder() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty())
        return {};
    return Utf8StringToWide(exe.parent_path().string() + "/");
}
