// A 3 MiB data-in command (READ BUFFER) relayed through the device link to the test server
// process, which runs it on its simulated film scanner, beside two memcpy of 3 MiB (the copies
// the link itself adds: into the data area by the device, out of it by the client). The ratio
// of the round trip to the two copies is printed at the end.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkResult.h"
#include "devicelink/SCSIScanClient.h"
#include "devicelink/LinkNames.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"

extern char** environ;

namespace {

constexpr std::uint32_t kBytes = kLinkBufferSize;
const std::uint8_t kReadBuffer[10] = {0x3C, 0x02, 0, 0, 0, 0, 0x30, 0x00, 0x00, 0};

void BM_LinkRoundTrip(benchmark::State& state) {
    SCSIScanClient client(kLinkBufferSize);
    std::vector<std::uint8_t> buffer(kBytes);
    if (client.OpenDevice(2) != 0) {
        state.SkipWithError("the test server has no device");
        return;
    }
    for (auto _ : state) {
        if (client.SendCommand(kReadBuffer, sizeof kReadBuffer, buffer.data(), kBytes, false, false) != 0x00D50001) {
            state.SkipWithError("the command failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    client.CloseDevice();
}

void BM_TwoCopies(benchmark::State& state) {
    std::vector<std::uint8_t> source(kBytes, 1), area(kBytes), target(kBytes);
    for (auto _ : state) {
        std::memcpy(area.data(), source.data(), kBytes);
        std::memcpy(target.data(), area.data(), kBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_LinkRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoCopies)->Unit(benchmark::kMicrosecond);

// Starts the test server and waits for its "ready" line; its process id, or -1.
pid_t StartServer() {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char program[] = VANTREL_DEVICELINK_TEST_SERVER;
    char mode[] = "serve";
    char* argv[] = {program, mode, nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char chunk[256];
    pollfd entry{fds[0], POLLIN, 0};
    while (error == 0 && text.find("ready") == std::string::npos && poll(&entry, 1, 10000) > 0) {
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    return error == 0 && text.find("ready") != std::string::npos ? pid : -1;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("VANTREL_DEVICELINK_SUFFIX", ("bench" + std::to_string(getpid())).c_str(), 1);
    const pid_t server = StartServer();
    if (server < 0) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto link = reporter.m_times.find("BM_LinkRoundTrip");
    const auto copies = reporter.m_times.find("BM_TwoCopies");
    if (link != reporter.m_times.end() && copies != reporter.m_times.end() && copies->second > 0)
        std::printf("BM_LinkRoundTrip: %.2fx two memcpy of 3 MiB (aim: below 3)\n", link->second / copies->second);
    SCSIScanClient::SendCloseServer(*GetSystemMillisecondClock());
    int status = 0;
    waitpid(server, &status, 0);
    for (const auto& [prefix, name] : {std::pair{kMappingPrefix, kCmdMemMapName}, std::pair{kSemaphorePrefix, kCommandSyncName},
                                       std::pair{kSemaphorePrefix, kReplySyncName}})
        CSharedMemory::Remove(LinkObjectName(prefix, name));
    return 0;
}
