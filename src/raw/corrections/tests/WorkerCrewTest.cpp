#include "raw/corrections/WorkerCrew.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Shared runs whose caller finishes the whole store before any crew thread begins (threads
// then find the run closed), alternating with runs that need every job: each item is done
// once, and every job of a together-run runs once, however the two kinds follow each other.
TEST(WorkerCrewTest, SharedRunsDropLateJobsAndTogetherRunsStillRunEveryJob) {
    for (int round = 0; round < 200; ++round) {
        constexpr int kItems = 64;
        std::array<std::atomic<int>, kItems> done{};
        std::atomic<int> next{0};
        const bool callerAlone = round % 2 == 0;
        // Every third shared run lets its threads sleep when done: the next run wakes them.
        ASSERT_TRUE(RunShared(8, [&](int index) {
            if (callerAlone && index != 0)
                return;  // a late thread: the caller has already taken everything
            for (int i = next.fetch_add(1); i < kItems; i = next.fetch_add(1)) {
                done[std::size_t(i)].fetch_add(1);
                if (round % 4 == 1)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }, round % 3 != 0));
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(done[std::size_t(i)].load(), 1) << "round " << round << ", item " << i;

        // Jobs wait for each other: a missing job would hang, a doubled one counts twice.
        std::array<std::atomic<int>, 8> ran{};
        std::atomic<int> arrived{0};
        ASSERT_TRUE(RunTogether(8, [&](int index) {
            ran[std::size_t(index)].fetch_add(1);
            arrived.fetch_add(1);
            while (arrived.load() < 8)
                std::this_thread::yield();
        }));
        for (int j = 0; j < 8; ++j)
            ASSERT_EQ(ran[std::size_t(j)].load(), 1) << "round " << round << ", job " << j;
    }
}

// A job that asks the crew for a run of its own, on the caller's thread or a crew thread, is
// refused and does its work another way; a one-job run needs no crew and runs at once. The
// caller's next run is served again.
TEST(WorkerCrewTest, RunsAskedForFromInsideAJobAreRefused) {
    for (const bool shared : {false, true}) {
        constexpr int kJobs = 4;
        std::array<std::atomic<int>, kJobs> refused{}, inline_{};
        std::atomic<int> arrived{0};
        const auto outer = [&](int index) {
            const auto nested = [](int) {};
            int refusals = 0;
            refusals += !RunTogether(2, nested);
            refusals += !RunShared(kJobs, nested);
            refusals += !RunStagedSteps(0, 4, 1, {{2, {}, [](int, int) {}}});
            refused[std::size_t(index)] = refusals;
            int ran = 0;
            EXPECT_TRUE(RunTogether(1, [&](int) { ++ran; }));
            inline_[std::size_t(index)] = ran;
            if (!shared) {
                arrived.fetch_add(1);
                while (arrived.load() < kJobs)
                    std::this_thread::yield();
            }
        };
        ASSERT_TRUE(shared ? RunShared(kJobs, outer) : RunTogether(kJobs, outer));
        for (int j = 0; j < kJobs; ++j) {
            // A shared run may drop jobs no thread began; every job that ran was refused thrice.
            if (shared && j != 0 && inline_[std::size_t(j)].load() == 0)
                continue;
            EXPECT_EQ(refused[std::size_t(j)].load(), 3) << shared << " job " << j;
            EXPECT_EQ(inline_[std::size_t(j)].load(), 1) << shared << " job " << j;
        }
        std::atomic<int> after{0};
        ASSERT_TRUE(RunTogether(kJobs, [&](int) { after.fetch_add(1); }));
        EXPECT_EQ(after.load(), kJobs);
    }
}

// A fill sets every sample of the block and not one beyond, for a block of a few pieces with a
// short last piece, for one below a piece, and from inside a crew job (the crew is taken: the
// caller's thread fills it).
TEST(WorkerCrewTest, AFillSetsTheWholeBlockAndNothingBeyondIt) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (const std::size_t count : {3 * kPiece + 12345, kPiece / 3, std::size_t{0}}) {
        for (const bool fromAJob : {false, true}) {
            std::vector<std::uint16_t> block(count + 2, 7);
            const auto fill = [&] { FillTogether(block.data() + 1, count, 0x8000); };
            if (fromAJob)
                ASSERT_TRUE(RunTogether(2, [&](int index) {
                    if (index == 0)
                        fill();
                }));
            else
                fill();
            EXPECT_EQ(block.front(), 7);
            EXPECT_EQ(block.back(), 7);
            std::size_t wrong = 0;
            for (std::size_t i = 1; i <= count; ++i)
                wrong += block[i] != 0x8000;
            EXPECT_EQ(wrong, 0u) << count << (fromAJob ? " from a job" : "");
        }
    }
}

}  // namespace
