// CCaptureFetcher: pulls the shots a camera back holds over to the host, one capture at a time
// and chunk by chunk, on the fetch task's thread, while consumers already read the received
// bytes. Each capture's bytes live in a CCaptureData; one recursive lock from the owner guards
// the captures, their positions and counters. The back's chunk read runs outside the lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "tasks/TaskCaptureFetcher.h"

// Waits between two polls of a shot that is still arriving from the back.
void PauseBetweenPolls(int milliseconds);

class CCameraHW;
class CCaptureData;
class CTask;
class CXMutex;
struct RawTiffInfo;

// What a capture fetcher asks of the camera object that owns it.
class ICaptureFetcherOwner {
public:
    virtual ~ICaptureFetcherOwner() = default;
    // A recursive lock, owned by the fetcher from then on.
    virtual std::unique_ptr<CXMutex> CreateFetcherLock() = 0;
    // Gives the task its request and reply queues and runs it on a thread of its own; false
    // when it cannot be started.
    virtual bool LaunchFetchTask(CTask* task) = 0;
    // Two values the camera keeps in the task.
    virtual std::uintptr_t GetFetchTaskValue(int which) {
        (void)which;
        return 0;
    }
};

class CCaptureFetcher : public ICaptureFetchSource {
public:
    // Chunk results that announce a shot header instead of data (kind 1 and kind 0).
    static constexpr int kHeaderAnnounced = -9;
    static constexpr int kHeaderAnnouncedOther = -15;
    static constexpr std::uint32_t kTransferBufferSize = 2048000;
    // A capture whose chunk reads fail or deliver nothing this many times in a row is given up.
    static constexpr int kMaxFailedReads = 50;
    // How long the destructor waits for the fetch task to stop (milliseconds).
    static constexpr std::uint32_t kTaskStopWait = 10000;

    CCaptureFetcher(ICaptureFetcherOwner* owner, CCameraHW* back);
    CCaptureFetcher(const CCaptureFetcher&) = delete;
    CCaptureFetcher& operator=(const CCaptureFetcher&) = delete;
    ~CCaptureFetcher() override;

    std::uint32_t StartNextCapture() override;
    bool AddCaptureFromHeader(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t kind);
    // Parses a shot header from the back as the beginning of the shot's raw file; false when it
    // does not parse, names no image number or sizes that cannot be held.
    static bool ParseShotHeader(const std::uint8_t* bytes, std::uint32_t size, RawTiffInfo& header);
    bool FetchNext(std::uint32_t id) override;
    virtual CCaptureData* CreateCaptureData(std::uint32_t id, const std::uint8_t* bytes, std::uint32_t size,
                                            const RawTiffInfo& header);
    virtual void OnCaptureComplete(std::uint32_t id, CCaptureData* capture);

    CCaptureData* FindCapture(std::uint32_t id);
    CCaptureData* FindCaptureLocked(std::uint32_t id);
    void RemoveCapture(std::uint32_t id);
    std::uint32_t ReadImageBlock(std::uint32_t id, void* destination, std::uint32_t length);
    // Remaining bytes of the capture under the lock; 0 for an unknown capture.
    std::uint32_t GetRemainingLocked(std::uint32_t id);
    // The first started capture with a header; with newest, the last unprocessed one
    // announced with kind 1, the earlier ones marked processed. -1 when none.
    std::int64_t NextReadyCapture(bool newest);
    int GetCaptureCount(bool includeIncomplete);
    void KickTask();
    bool IsTaskBusy();
    bool HasStoredShots() override;

    // Readers of a capture that is still arriving wait for the next fetch step instead of
    // asking again and again: every fetch step, removal and new capture wakes them.
    std::uint64_t GetDataGeneration();
    // Waits until a fetch step came after `seen` was read, or the time ran out.
    void WaitForData(std::uint64_t seen, std::uint32_t milliseconds);
    void NotifyReaders();

    // The name (plain text) the next fetched capture is stored under, instead of the one the
    // fetcher would make; used once. Empty: the fetcher's own name.
    void SetNextFileName(const std::string& name);
    std::string TakeNextFileName();

    CXMutex* GetLock() const { return m_lock.get(); }
    CCameraHW* GetBack() const { return m_back; }
    CTaskCaptureFetcher* GetTask() const { return m_task; }
    // For tests of the shut-down: how long the destructor waits.
    void SetTaskStopWait(std::uint32_t milliseconds) { m_taskStopWait = milliseconds; }

protected:
    // Counts a read that failed or delivered nothing; true when the capture is given up.
    bool CountFailedRead(std::uint32_t id);
    void ResetFailedReads() { m_failedReads = 0; }
    // The back's largest transfer, or the default chunk size when it does not say.
    std::uint32_t BackChunkSize();

    std::uint8_t m_transferOption = 1;
    std::vector<std::uint8_t> m_transfer;

private:
    CCaptureData* m_cached = nullptr;
    std::uint32_t m_cachedId = 0;
    std::map<std::uint32_t, std::unique_ptr<CCaptureData>> m_captures;
    CCameraHW* m_back;
    ICaptureFetcherOwner* m_owner;
    std::unique_ptr<CXMutex> m_lock;
    CTaskCaptureFetcher* m_task = nullptr;
    bool m_taskRunning = false;
    bool m_pending = false;
    int m_failedReads = 0;
    std::uint32_t m_taskStopWait = kTaskStopWait;
    std::mutex m_dataMutex;
    std::condition_variable m_dataArrived;
    std::uint64_t m_dataGeneration = 0;
    std::string m_nextFileName;
};

// Wakes the readers when a fetch step ends, whichever way it returns.
class CNotifyReadersOnExit {
public:
    explicit CNotifyReadersOnExit(CCaptureFetcher* fetcher) : m_fetcher(fetcher) {}
    CNotifyReadersOnExit(const CNotifyReadersOnExit&) = delete;
    CNotifyReadersOnExit& operator=(const CNotifyReadersOnExit&) = delete;
    ~CNotifyReadersOnExit() { m_fetcher->NotifyReaders(); }

private:
    CCaptureFetcher* m_fetcher;
};
