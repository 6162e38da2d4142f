// A process-wide crew of worker threads, started once and kept, for row pipelines whose stages
// run at once and wait on each other's progress: starting threads for every chunk of a capture
// costs more than the work of a chunk's stages.
#pragma once

#include <functional>

// Runs job(1) .. job(n - 1) on threads of the crew and job(0) on the calling thread, all at
// once, and returns when every job has returned. Returns false without running any job when
// the crew serves another caller or n is more than kMaxCrewJobs; the caller then runs its work
// another way.
inline constexpr int kMaxCrewJobs = 8;
bool RunTogether(int n, const std::function<void(int)>& job);
