// A process-wide crew of worker threads, started once and kept, for row pipelines whose stages
// run at once and wait on each other's progress: starting threads for every chunk of a capture
// costs more than the work of a chunk's stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

// Runs job(1) .. job(n - 1) on threads of the crew and job(0) on the calling thread, all at
// once, and returns when every job has returned. Returns false without running any job when
// the crew serves another caller, n is more than kMaxCrewJobs or the call comes from inside a
// job of the crew (n > 1); the caller then runs its work another way.
inline constexpr int kMaxCrewJobs = 8;
bool RunTogether(int n, const std::function<void(int)>& job);

// Runs job(0) on the calling thread and those of job(1) .. job(n - 1) that crew threads begin
// before job(0) returns; returns when every begun job has returned. The jobs take their work
// from a store they share (job(0) alone must be able to do all of it), so that a thread the
// scheduler wakes late holds nobody up. False, running nothing, when the crew is busy, n is
// more than kMaxSharedJobs or the call comes from inside a job of the crew (n > 1).
// watchForNext false: a run that no other follows closely; its threads sleep as soon as they
// are done, leaving the processors to the threads still working.
inline constexpr int kMaxSharedJobs = 16;
bool RunShared(int n, const std::function<void(int)>& job, bool watchForNext = true);

// Sets count samples to value, the crew sharing a large block: the first write to fresh memory
// takes a page fault per page, which one thread alone pays for at some 3 ms per 10 MB, and the
// camera makes its frames of a large sensor (100 MB and more) on the user-interface thread.
// A small block, a busy crew or a call from a crew job fill on the calling thread.
void FillTogether(std::uint16_t* samples, std::size_t count, std::uint16_t value);

// One part of a row pipeline whose steps t = first .. end - 1 each run every part in order
// (part 0 first). A part on several threads gives thread k the blocks of `block` steps
// (block j: steps j * block ...) with j % threads == k; its steps must then depend on no
// earlier step of the same part but through `needs`. needs: (part q, offset d): before step t
// of this part, part q has done every step up to t + d (d < 0 for earlier steps of this part
// or of later parts, whose results or whose reading it must wait for).
struct StagePart {
    int threads = 1;
    std::initializer_list<std::pair<int, int>> needs;
    std::function<void(int step, int thread)> work;
};

// Runs the steps with every part's threads on the crew, at once; false, running nothing, when
// the crew is busy (see RunTogether).
bool RunStagedSteps(int first, int end, int block, std::initializer_list<StagePart> parts);
