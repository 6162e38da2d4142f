#include "raw/corrections/WorkerCrew.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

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

    bool Run(int n, const std::function<void(int)>& job) {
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
            m_running = n - 1;
            ++m_generation;
        }
        m_start.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_running == 0; });
        m_job = nullptr;
        return true;
    }

private:
    void Work(int index) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_start.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            if (index >= m_jobs)
                continue;
            const std::function<void(int)>* job = m_job;
            lock.unlock();
            (*job)(index);
            lock.lock();
            if (--m_running == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_use;
    std::mutex m_mutex;
    std::condition_variable m_start, m_done;
    std::vector<std::thread> m_threads;
    const std::function<void(int)>* m_job = nullptr;
    int m_jobs = 0;
    int m_running = 0;
    std::uint64_t m_generation = 0;
    bool m_stop = false;
};

}  // namespace

bool RunTogether(int n, const std::function<void(int)>& job) {
    if (n < 1 || n > kMaxCrewJobs)
        return false;
    if (n == 1) {
        job(0);
        return true;
    }
    static CWorkerCrew crew;
    return crew.Run(n, job);
}
