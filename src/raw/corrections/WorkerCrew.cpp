#include "raw/corrections/WorkerCrew.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Waits until done() holds, spinning for up to `span` before the caller blocks: a sleeping
// thread takes a scheduler wake-up to answer, often longer than a chunk's share of work, and
// a pipeline's calls come close behind each other.
template <typename Done>
bool SpinUntil(const Done& done, std::chrono::microseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (int round = 0;; ++round) {
        if (done())
            return true;
        std::this_thread::yield();
        if ((round & 15) == 15 && std::chrono::steady_clock::now() >= until)
            return false;
    }
}

// Whether this thread runs a crew job: the crew's own threads always, a caller while its
// job(0) runs. A run asked for from inside a job is refused (the crew is that job's).
thread_local bool tInCrewJob = false;

// How long an idle worker watches for the next job, and the caller for the last job's end,
// before sleeping.
constexpr std::chrono::microseconds kWorkerSpin{2000};
constexpr std::chrono::microseconds kCallerSpin{1000};

class CWorkerCrew {
public:
    ~CWorkerCrew() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_start.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    // shared: jobs that no worker has begun when job(0) returns are dropped (their work is
    // taken from a common store by the jobs that run). watch: the threads watch for the next
    // run when done instead of sleeping at once.
    bool Run(int n, const std::function<void(int)>& job, bool shared, bool watch) {
        std::unique_lock<std::mutex> use(m_use, std::try_to_lock);
        if (!use.owns_lock())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (int(m_threads.size()) < n - 1) {
                const int index = int(m_threads.size()) + 1;
                m_threads.emplace_back([this, index] { Work(index); });
            }
            m_job = &job;
            m_jobs = n;
            m_watch = watch;
            m_begun = 0;
            m_running.store(n - 1, std::memory_order_relaxed);
            m_generation.fetch_add(1, std::memory_order_release);
        }
        m_start.notify_all();
        {
            tInCrewJob = true;
            struct SLeave {
                ~SLeave() { tInCrewJob = false; }
            } leave;
            job(0);
        }
        if (shared) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running.fetch_sub(m_jobs - 1 - m_begun, std::memory_order_relaxed);
            m_jobs = m_begun + 1;
        }
        SpinUntil([this] { return m_running.load(std::memory_order_acquire) == 0; }, kCallerSpin);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_running.load(std::memory_order_relaxed) == 0; });
        m_job = nullptr;
        return true;
    }

private:
    void Work(int index) {
        tInCrewJob = true;
        std::uint64_t seen = 0;
        // A thread that a run of fewer jobs left out, or whose run asks for no watching, sleeps
        // until the next run instead of watching for it.
        bool watch = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            lock.unlock();
            if (watch)
                SpinUntil([&] { return m_generation.load(std::memory_order_acquire) != seen; }, kWorkerSpin);
            lock.lock();
            m_start.wait(lock, [&] { return m_stop || m_generation.load(std::memory_order_relaxed) != seen; });
            if (m_stop)
                return;
            seen = m_generation.load(std::memory_order_relaxed);
            watch = index < m_jobs && m_watch;
            // Jobs are begun in any order; a shared run closed meanwhile has fewer.
            if (m_job == nullptr || m_begun >= m_jobs - 1 || index >= m_jobs)
                continue;
            ++m_begun;
            const std::function<void(int)>* job = m_job;
            lock.unlock();
            (*job)(index);
            lock.lock();
            if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1)
                m_done.notify_all();
        }
    }

    std::mutex m_use;
    std::mutex m_mutex;
    std::condition_variable m_start, m_done;
    std::vector<std::thread> m_threads;
    const std::function<void(int)>* m_job = nullptr;
    int m_jobs = 0;
    bool m_watch = true;
    int m_begun = 0;
    std::atomic<int> m_running{0};
    std::atomic<std::uint64_t> m_generation{0};
    bool m_stop = false;
};

CWorkerCrew& Crew() {
    static CWorkerCrew crew;
    return crew;
}

}  // namespace

// One job runs on the caller; more go to the crew (`shared`: jobs no thread has begun when
// the caller's job returns are dropped).
static bool RunOnCrew(int n, const std::function<void(int)>& job, bool shared, bool watch = true) {
    if (n < 1 || n > (shared ? kMaxSharedJobs : kMaxCrewJobs) || (n > 1 && tInCrewJob))
        return false;
    if (n == 1) {
        job(0);
        return true;
    }
    return Crew().Run(n, job, shared, watch);
}

bool RunShared(int n, const std::function<void(int)>& job, bool watchForNext) {
    return RunOnCrew(n, job, true, watchForNext);
}

bool RunTogether(int n, const std::function<void(int)>& job) { return RunOnCrew(n, job, false); }

void FillTogether(std::uint16_t* samples, std::size_t count, std::uint16_t value) {
    // Two megabytes a piece: enough to pay for the hand-over, small enough to share out evenly.
    constexpr std::size_t kPieceSamples = std::size_t{1} << 20;
    const std::size_t pieces = (count + kPieceSamples - 1) / kPieceSamples;
    const auto threads = static_cast<std::size_t>(std::max(std::thread::hardware_concurrency(), 1u));
    const int jobs = static_cast<int>(std::min({pieces, threads, static_cast<std::size_t>(kMaxSharedJobs)}));
    if (jobs > 1) {
        std::atomic<std::size_t> next{0};
        const auto fill = [&](int) {
            for (std::size_t piece = next.fetch_add(1, std::memory_order_relaxed); piece < pieces;
                 piece = next.fetch_add(1, std::memory_order_relaxed)) {
                const std::size_t from = piece * kPieceSamples;
                std::fill(samples + from, samples + std::min(count, from + kPieceSamples), value);
            }
        };
        if (RunShared(jobs, fill, false))
            return;
    }
    std::fill(samples, samples + count, value);
}

namespace {

struct alignas(64) CrewCounter {
    std::atomic<int> value;
};

void CrewWait(const std::atomic<int>& counter, int value) {
    int seen = counter.load(std::memory_order_acquire);
    while (seen < value) {
        counter.wait(seen, std::memory_order_acquire);
        seen = counter.load(std::memory_order_acquire);
    }
}

void CrewPublish(std::atomic<int>& counter, int value) {
    counter.store(value, std::memory_order_release);
    counter.notify_all();
}

}  // namespace

bool RunStagedSteps(int first, int end, int block, std::initializer_list<StagePart> parts) {
    const int partCount = int(parts.size());
    const StagePart* part = parts.begin();
    int jobs = 0;
    for (const StagePart& p : parts)
        jobs += p.threads;
    if (end <= first || block < 1 || jobs > kMaxCrewJobs)
        return false;
    // counters[offset[p] + k]: thread k of part p has done every step of its blocks below it.
    std::vector<int> offset(std::size_t(partCount) + 1, 0);
    for (int p = 0; p < partCount; ++p)
        offset[std::size_t(p) + 1] = offset[std::size_t(p)] + part[p].threads;
    std::vector<CrewCounter> counters(static_cast<std::size_t>(jobs));
    for (CrewCounter& c : counters)
        c.value.store(first, std::memory_order_relaxed);
    const int firstBlock = first / block, endBlock = (end + block - 1) / block;
    const auto blockEnd = [&](int j) { return std::min(end, (j + 1) * block); };
    // Waits until part p has done every step up to and including step t.
    const auto waitDone = [&](int p, int t) {
        if (t < first)
            return;
        t = std::min(t, end - 1);
        const int j = t / block, threads = part[p].threads;
        for (int d = 0; d < threads && j - d >= firstBlock; ++d)
            CrewWait(counters[std::size_t(offset[std::size_t(p)] + (j - d) % threads)].value, blockEnd(j - d));
    };
    // Job n runs thread k of part p; the last part's first thread runs on the caller.
    std::vector<std::pair<int, int>> job;
    for (int p = partCount - 1; p >= 0; --p)
        for (int k = 0; k < part[p].threads; ++k)
            job.emplace_back(p, k);
    return RunTogether(jobs, [&](int n) {
        const auto [p, k] = job[std::size_t(n)];
        const StagePart& me = part[p];
        std::atomic<int>& mine = counters[std::size_t(offset[std::size_t(p)] + k)].value;
        for (int j = firstBlock; j < endBlock; ++j) {
            if (j % me.threads != k)
                continue;
            const int from = std::max(first, j * block), to = blockEnd(j);
            for (const auto& [q, d] : me.needs) {
                // Steps of this block that this part itself still has to do are done in order.
                const int through = q == p && to - 1 + d >= from ? from - 1 : to - 1 + d;
                waitDone(q, through);
            }
            for (int t = from; t < to; ++t)
                me.work(t, k);
            CrewPublish(mine, to);
        }
        CrewPublish(mine, end);
    });
}
