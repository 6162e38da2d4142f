#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devicelink/LinkNames.h"
#include "platform/SessionNames.h"
#include "platform/SharedMemory.h"

extern char** environ;

namespace {

// Set before main, so that every object this program names carries the suffix, and the
// programs it starts inherit it.
const bool gSuffixSet = [] {
    setenv("VANTREL_DEVICELINK_SUFFIX", ("t" + std::to_string(getpid())).c_str(), 1);
    return true;
}();

class CLinkObjectsCleanUp : public ::testing::Environment {
public:
    void SetUp() override { RemoveTestLinkObjects(); }
    void TearDown() override { RemoveTestLinkObjects(); }
};

const auto* gCleanUp = ::testing::AddGlobalTestEnvironment(new CLinkObjectsCleanUp);

} // namespace

std::string TestLinkSuffix() {
    return gSuffixSet ? std::getenv("VANTREL_DEVICELINK_SUFFIX") : "";
}

void RemoveTestLinkObjects() {
    CSharedMemory::Remove(LinkObjectName(kMappingPrefix, kCmdMemMapName));
    CSharedMemory::Remove(LinkObjectName(kSemaphorePrefix, kCommandSyncName));
    CSharedMemory::Remove(LinkObjectName(kSemaphorePrefix, kReplySyncName));
}

CChildProcess::~CChildProcess() {
    if (m_pid > 0) {
        Kill(SIGKILL);
        Wait();
    }
    if (m_fd >= 0)
        close(m_fd);
}

bool CChildProcess::Start(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    m_fd = fds[0];
    if (error != 0)
        m_pid = -1;
    return error == 0;
}

bool CChildProcess::WaitForLine(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            lines.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
            if (lines.back().find(text) != std::string::npos)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_fd < 0)
            return false;
        pollfd entry{m_fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void CChildProcess::Kill(int signal) {
    if (m_pid > 0)
        kill(m_pid, signal);
}

int CChildProcess::Wait() {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> ReadMappingWithPython(std::size_t offset, std::size_t count) {
    if (access("/usr/bin/python3", X_OK) != 0)
        return std::nullopt;
    const std::string path = "/dev/shm" + SessionObjectName(LinkObjectName(kMappingPrefix, kCmdMemMapName));
    const std::string script = "import mmap,sys\nf=open(sys.argv[1],'rb')\nm=mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ)\n"
                               "o=int(sys.argv[2]);n=int(sys.argv[3])\nprint(m[o:o+n].hex())\n";
    CChildProcess python;
    if (!python.Start({"/usr/bin/python3", "-c", script, path, std::to_string(offset), std::to_string(count)}))
        return std::nullopt;
    python.WaitForLine("");
    python.Wait();
    if (python.lines.empty())
        return std::nullopt;
    const std::string& hex = python.lines.front();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
