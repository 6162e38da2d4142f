// CTaskQueues: the progress and cancel channel between one worker routine that does not
// run as a task and its owner: a progress count packed into 32 bits (total in the high
// half, done units in the low half) and a cancel query; and its desktop form CTaskQueuesPC,
// whose values the owner reads from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class CProgress;

class CTaskQueues {
public:
    explicit CTaskQueues(CProgress* reporter = nullptr) : fReporter(reporter) {}
    CTaskQueues(const CTaskQueues&) = delete;
    CTaskQueues& operator=(const CTaskQueues&) = delete;
    virtual ~CTaskQueues() = default;

    virtual void RequestCancel();
    // Asks the reporter; false without one.
    virtual bool IsCancelled();
    // Sets the reporter's fraction to done / total, then asks its cancel query.
    virtual void ReportProgress(std::uint32_t packed);
    virtual std::uint32_t GetProgress();
    // Called by a worker while it waits for data.
    virtual void Idle();

    // The whole job is count units; starts a fresh phase.
    void SetRange(std::uint16_t count);
    // Units done in this phase; reports only a changed packed value.
    void AddProgress(std::uint16_t count);
    // Ends a stage: the reporter's current packed progress becomes the last value read and
    // its done count the offset that the next stage's AddProgress counts from.
    void HandOverProgress();
    // The first 50 units are the preamble; the phase after it may use count - 50.
    void BeginAfterPreamble(std::uint16_t count);
    std::uint16_t GetBudget() const { return fBudget; }
    // The owner's read: done and total of the last progress.
    void ReadProgress(std::uint16_t* done, std::uint16_t* total);

    static std::uint32_t Pack(std::uint16_t total, std::uint16_t done) {
        return (static_cast<std::uint32_t>(total) << 16) | done;
    }

protected:
    std::uint16_t fTotal = 0;
    std::uint16_t fOffset = 0;
    std::uint16_t fBudget = 0;
    CProgress* fReporter = nullptr;
    std::uint32_t fLastReported = 0;
    std::uint32_t fLastRead = 0;

private:
    void ReportDone(std::uint32_t done);
};

// The task queue state shared by a worker (which reports progress) and its owner (which
// reads it and may ask to cancel), each access under the state's own lock.
class CTaskQueuesPC : public CTaskQueues {
public:
    explicit CTaskQueuesPC(CProgress* reporter = nullptr) : CTaskQueues(reporter) {}

    void RequestCancel() override;
    // Latches a true answer; once latched it answers without taking the lock.
    bool IsCancelled() override;
    // Stores the value for the owner (worker thread).
    void ReportProgress(std::uint32_t packed) override;
    // The stored value (owner thread).
    std::uint32_t GetProgress() override;
    void Idle() override;

private:
    std::mutex m_section;
    int m_cancelState = 0;
    std::uint32_t m_progress = 0;
    std::atomic<bool> m_cancelled{false};
};
