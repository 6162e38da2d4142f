// What the device link tests share: a name suffix of their own for every shared object (set
// before any test runs, removed with the objects afterwards), child processes whose standard
// output and error the test reads line by line, and the mapping's bytes as python3 reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

class CChildProcess {
public:
    CChildProcess() = default;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess();

    // Starts the program with its standard output and error into one pipe; false on failure.
    bool Start(const std::vector<std::string>& argv);
    // Reads lines until one contains `text` (true) or the pipe ends or timeoutMs pass (false);
    // every line read is kept in `lines`.
    bool WaitForLine(const std::string& text, int timeoutMs = 10000);
    void Kill(int signal);
    // Waits for the end: the exit status, or -1 when it ended by a signal.
    int Wait();
    pid_t Pid() const { return m_pid; }

    std::vector<std::string> lines;

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_pending;
};

// Waits until the condition holds, looking every few milliseconds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

// The suffix that keeps this test program's objects apart.
std::string TestLinkSuffix();
// `count` bytes at `offset` of the mapping's /dev/shm object, read by python3's mmap; nothing
// when python3 is not there.
std::optional<std::vector<std::uint8_t>> ReadMappingWithPython(std::size_t offset, std::size_t count);
// Removes this program's shared objects (a clean start for a test).
void RemoveTestLinkObjects();
