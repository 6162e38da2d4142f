// The debug switchboard: the debug key store that code everywhere asks for switches, the
// debug log that any thread writes and the console shows, and the interpreter of the
// debug console's typed lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFileSpec;
class CXMutex;
class CCommandoStack;
class CStringListArray;

struct DebugKeyEntry {
    double value = 0.0;
    // Reset whenever the key is set; one more for every successful lookup.
    std::uint32_t useCount = 0;
};

// The handler of the console's "do" command: command name (UTF-8), value, context.
using DebugDeviceCommandHandler = void (*)(const std::string& command, double value, void* context);

class CDebugManager {
public:
    CDebugManager();
    CDebugManager(const CDebugManager&) = delete;
    CDebugManager& operator=(const CDebugManager&) = delete;
    virtual ~CDebugManager();

    // Queues a line for the console; any thread.
    virtual void AddLogLine(const std::u16string& line);
    void AddLogLineUtf8(const std::string& line);
    // Moves the oldest queued line into the stored log and returns its index there; -1
    // when nothing is queued. A full int, so that a log of more than 32767 lines keeps
    // its indices and never answers -1 for a line it moved.
    int PopPendingLine();
    std::u16string GetLogLine(int index);
    int GetLogLineCount();
    void ClearLog();
    // 1 when the stored log held lines, 0 when it was empty, -1 when the file did not open.
    std::int16_t SaveLog(const CFileSpec& spec, bool append);

    // Lookups of a key by name, ignoring case; a found key counts one use. Any thread.
    bool FindKey(const std::u16string& name, double& value);
    bool GetKeyInt(const std::string& name, int& value);
    bool GetKeyDouble(const std::string& name, double& value);

    void SetKey(const std::u16string& name, double value, bool echo);
    void RemoveKey(const std::u16string& name, bool echo);
    // A copy of the key store, for showing and testing.
    std::map<std::u16string, DebugKeyEntry> GetKeys();
    // The listing line of a key: name, value at column 30 and, once used, the use count
    // at column 50.
    static std::u16string FormatKeyLine(const std::u16string& name, const DebugKeyEntry& entry);

    // 1 when at least one key was read (written), else 0.
    std::int16_t LoadKeys(const CFileSpec& spec, bool add);
    std::int16_t SaveKeys(const CFileSpec& spec);
    // Reads debugHelp.xml of the preferences folder into the help store.
    void LoadHelp();

    // Interprets one console line: 1 something was shown or changed, 0 or -1 nothing useful.
    // Lines from several threads run one after the other.
    std::int16_t ExecuteCommand(const std::u16string& line);

    void SetDeviceCommandHandler(DebugDeviceCommandHandler handler, void* context);
    CCommandoStack& GetHistory() { return *m_history; }

private:
    struct CommandLine {
        std::u16string command;
        std::u16string qualifiers;
        std::u16string name;
        std::u16string value;
    };

    std::int16_t ReportCommandError(const CommandLine& line, const std::u16string& message);
    std::int16_t DoSet(const CommandLine& line);
    std::int16_t DoUnset(const CommandLine& line);
    std::int16_t DoList(const CommandLine& line);
    std::int16_t DoHelp(const CommandLine& line);
    std::int16_t DoLoadKeys(const CommandLine& line);
    std::int16_t DoSaveKeys(const CommandLine& line);
    std::int16_t DoSaveLog(const CommandLine& line);
    std::int16_t DoSave(const CommandLine& line);
    std::int16_t DoDevice(const CommandLine& line);
    std::int16_t DoDebugValue(const CommandLine& line);
    void ReportFileNotFound(const CFileSpec& spec);

    DebugDeviceCommandHandler m_deviceHandler = nullptr;
    void* m_deviceContext = nullptr;
    std::unique_ptr<CXMutex> m_pendingLock;
    std::unique_ptr<CXMutex> m_logLock;
    std::unique_ptr<CXMutex> m_keyLock;
    std::unique_ptr<CCommandoStack> m_history;
    std::deque<std::u16string> m_pending;
    std::vector<std::u16string> m_log;
    std::map<std::u16string, DebugKeyEntry> m_keys;
    std::unique_ptr<CStringListArray> m_help;
    // Runs console lines one at a time and guards what only the console touches (history,
    // help store, device handler). Taken before any of the three locks above, never inside.
    std::unique_ptr<CXMutex> m_consoleLock;
};

// The process-wide manager; null before start-up creates it and after shut-down.
CDebugManager* GetDebugManager();
void SetDebugManager(CDebugManager* manager);

// Queries of the global manager; without one every key reads as not set.
bool IsDebugKeySet(const std::string& name);
int GetDebugKeyInt(const std::string& name);
double GetDebugKeyDouble(const std::string& name);

// Adds a printf-style line (at most 999 bytes) to the global manager's log.
void DebugLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A stored log line of the global manager as UTF-8; empty when out of range.
std::string GetDebugLogLine(int index);
// Runs a console line on the global manager; 0 without one.
std::int16_t ExecuteDebugCommand(const std::string& line);

// Numbered switches read across the program and edited by the console's "gdebugvalue";
// all 0 at load except entry 36, which is 1.
inline constexpr int kDebugValueCount = 51;
extern std::atomic<std::int16_t> debugValue[kDebugValueCount];
