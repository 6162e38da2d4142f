// The memory and hardware lines of the diagnostic reports, from /proc texts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/ProcessClose.h"
#include "platform/SignalSafeText.h"
#include "platform/SystemStatus.h"

namespace {

constexpr char kMeminfo2GiB[] = "MemTotal:        2097152 kB\n"
                                "MemFree:          100000 kB\n"
                                "MemAvailable:     524288 kB\n"
                                "SwapTotal:       1048576 kB\n"
                                "SwapFree:         262144 kB\n";
constexpr char kStatus[] = "Name:\tvantrel\nVmPeak:\t  300000 kB\nVmSize:\t  262144 kB\n";

std::string Lines(const CMemoryStatus& status, bool extended) {
    char buffer[2048];
    CSignalSafeText text(buffer, sizeof buffer);
    AppendMemoryStatusLines(text, status, extended);
    return text.Text();
}

} // namespace

TEST(SystemStatus, MemoryLinesOfA2GiBMachine) {
    CMemoryStatus status;
    ASSERT_TRUE(
        ParseMemoryStatus(kMeminfo2GiB, std::strlen(kMeminfo2GiB), kStatus, std::strlen(kStatus), &status));
    EXPECT_EQ(status.m_memoryLoad, 75u);
    EXPECT_EQ(Lines(status, true), "75 percent of memory is in use.\n"
                                   "There are 2097152 total Kbytes of physical memory.\n"
                                   "There are  524288 free Kbytes of physical memory.\n"
                                   "There are 3145728 total Kbytes of paging file.\n"
                                   "There are  786432 free Kbytes of paging file.\n"
                                   "There are 137438953468 total Kbytes of virtual memory.\n"
                                   "There are 137438691324 free Kbytes of virtual memory.\n"
                                   "There are       0 free Kbytes of extended memory.\n");
    // The older form: plain numbers, no extended memory line.
    std::string plain = Lines(status, false);
    EXPECT_NE(plain.find("There are 524288 free Kbytes of physical memory.\n"), std::string::npos);
    EXPECT_EQ(plain.find("extended"), std::string::npos);
}

TEST(SystemStatus, DamagedOrMissingProcFilesGiveNoStatus) {
    const char* bad[] = {"", "MemTotal: lots kB\n", "MemTotal:        0 kB\n", "MemTotal 2097152 kB\n",
                         "MemTotal: 99999999999999999999999 kB\n"};
    CMemoryStatus status;
    for (const char* meminfo : bad) {
        EXPECT_FALSE(ParseMemoryStatus(meminfo, std::strlen(meminfo), kStatus, std::strlen(kStatus), &status))
            << meminfo;
        EXPECT_EQ(status.m_totalPhys, 0u);
    }
    EXPECT_FALSE(ParseMemoryStatus(kMeminfo2GiB, std::strlen(kMeminfo2GiB), "Name: x\n", 8, &status));
    EXPECT_FALSE(ReadMemoryStatusFrom("/nonexistent/meminfo", "/proc/self/status", &status));
    EXPECT_TRUE(ReadMemoryStatus(&status));
    EXPECT_GT(status.m_totalPhys, 0u);
}

TEST(SystemStatus, HardwareLines) {
    CHardwareInfo info;
    info.m_oemId = 9;
    info.m_numberOfProcessors = 4;
    info.m_pageSize = 4096;
    info.m_processorType = 8664;
    info.m_minAppAddress = 0x10000;
    info.m_maxAppAddress = 0x7fffffffefff;
    info.m_activeProcessorMask = 15;
    char buffer[512];
    CSignalSafeText text(buffer, sizeof buffer);
    AppendHardwareLines(text, info);
    EXPECT_STREQ(text.Text(), "OEM ID: 9 Number of Processors: 4\n"
                              "Page size: 4096 Processor Type: 8664\n"
                              "Minimum app address: 10000 Maximum app address: 7fffffffefff\n"
                              "Active processor mask: 15\n");
    CHardwareInfo here = ReadHardwareInfo();
    EXPECT_GE(here.m_numberOfProcessors, 1u);
    EXPECT_NE(here.m_activeProcessorMask, 0u);
}

TEST(SignalSafeText, NumbersAndCutting) {
    char buffer[16];
    CSignalSafeText text(buffer, sizeof buffer);
    text.AppendSigned(-42, 5).AppendChar('|').AppendHex(0xAB, 4).AppendChar('|').AppendTwoDigits(7);
    EXPECT_STREQ(text.Text(), "  -42|00ab|07");
    text.Append("0123456789");
    EXPECT_EQ(text.Length(), 15u); // cut to the buffer, still terminated
    EXPECT_STREQ(text.Text(), "  -42|00ab|0701");
}

namespace {

// A child that waits on a pipe; with ignoreTerm it ignores SIGTERM first. Returns its id
// once it is ready.
pid_t StartChild(bool ignoreTerm) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        if (ignoreTerm)
            signal(SIGTERM, SIG_IGN);
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        for (;;)
            pause();
    }
    char c;
    close(ready[1]);
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    return child;
}

} // namespace

TEST(ProcessClose, AsksThenKillsAndRefusesWhatItMustNotTouch) {
    pid_t polite = StartChild(false);
    ASSERT_GT(polite, 0);
    EXPECT_EQ(CloseProcess(polite, 5000), eCloseProcessEnded);
    int status = 0;
    ASSERT_EQ(waitpid(polite, &status, 0), polite);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    pid_t stubborn = StartChild(true);
    ASSERT_GT(stubborn, 0);
    EXPECT_EQ(CloseProcess(stubborn, 100), eCloseProcessTerminated);
    ASSERT_EQ(waitpid(stubborn, &status, 0), stubborn);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Reaped: the id is gone.
    EXPECT_EQ(CloseProcess(stubborn, 100), eCloseProcessFailed);
    for (pid_t refused : {pid_t(-1), pid_t(0), pid_t(1), getpid()})
        EXPECT_EQ(CloseProcess(refused, 100), eCloseProcessFailed) << refused;
}
