// AsyncReadQueue: reads shot data from a camera back with asynchronous commands while the camera
// layer processes earlier data. A ring of at most 10 buffers; each transfer asks the back for its
// status, then reads the data in chunks between a data start and a data end command. Driven by the
// completion handler it installs in the camera's transport, which fires when the transport's
// DataReady sees a command end; the camera layer polls and takes finished buffers in order.
// The camera control knows the table as CShotBufferSlots; PollForShot starts fetching the next
// shot the back reports.
//
// The entries, the active entry and the command status are shared between the camera
// control's calls and the completion step, which may run on the thread that polls the
// transport: one lock guards them all.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

class ICameraTransferHW;

class AsyncReadQueue {
public:
    static constexpr int kMaxEntries = 10;

    enum EEntryState : std::int32_t {
        eFree = 0,
        eStatusRequested = 1,
        eDataStartSent = 2,
        eReadingChunks = 3,
        eDataEndSent = 4,
        eDone = 5,
        eAbortRequested = 6,
    };

    struct Entry {
        std::uint8_t* buffer = nullptr;
        std::uint32_t requested = 0;
        std::uint32_t done = 0;
        std::uint32_t chunk = 0;
        std::uint32_t spare = 0;
        std::uint32_t sequence = 0;
        std::int32_t state = eFree;
    };

    // Entry i's buffer is base + i * stride; the entry count is cut to 0..10.
    AsyncReadQueue(ICameraTransferHW* cameraHW, std::uint8_t* base, std::uint32_t stride,
                   std::int32_t entryCount);
    // The camera control's form: slot count, base, slot size; the command object is set
    // afterwards. A slot count above 10 becomes 10; a negative one fails with std::bad_alloc.
    AsyncReadQueue(std::int32_t slotCount, std::uint8_t* base, std::uint32_t slotSize);
    // A command still pending then no longer reports to the queue.
    ~AsyncReadQueue();
    AsyncReadQueue(const AsyncReadQueue&) = delete;
    AsyncReadQueue& operator=(const AsyncReadQueue&) = delete;

    void SetCommandObject(ICameraTransferHW* cameraHW);

    // Claims the free entry of the highest index for `length` bytes; it becomes the active one.
    bool ClaimSlot(std::uint32_t length);
    // Starts a transfer of `length` bytes unless one is pending; false when it cannot.
    bool StartTransfer(std::uint32_t length);
    // Starts fetching the next shot when the back reports one waiting, its status has bit 1
    // set and bit 0 clear, and nothing is in flight. Before the first claim nothing is
    // started: no shot size is known yet.
    void PollForShot();
    bool IsBusy() const;
    int CountFilled(std::int32_t& total) const;
    bool FindReady();
    bool IsReadyUsable() const;
    bool IsReadyDone() const;
    std::uint32_t ReadyBytesDone() const;
    std::uint8_t* ReadyBuffer() const;
    // Gives the ready buffer back (aborting its transfer first when it is not done).
    int ReleaseReady();
    // Aborts the active transfer and frees every entry.
    int CancelAll();

    void SetContinuous(bool continuous) { fContinuous = continuous; }
    bool IsFull() const { return fFull; }
    std::int32_t GetStatus() const { return fStatus; }
    std::int32_t GetPendingReported() const { return fPendingReported; }
    const Entry& GetEntry(int index) const { return fEntries[static_cast<std::size_t>(index)]; }
    std::int32_t GetActive() const { return fActive; }
    std::int32_t GetEntryCount() const { return fEntryCount; }
    std::uint32_t GetRequestLength() const { return fRequestLength; }
    std::int32_t GetSequence() const { return fSequence; }

private:
    static void CompletionHandler(void* context, std::int16_t status);
    void OnCompletion(std::int16_t status);
    void Send(std::uint8_t byte1, std::uint32_t length, std::uint8_t control, void* data);
    void SendStatusRead(Entry& entry);
    void SendChunk(Entry& entry);
    void FreeEntry(Entry& entry);
    // Polls the transport until the entry is done or nothing is pending, at most its time-out.
    void WaitForAbort(const Entry& entry);

    std::uint8_t* fBase;
    std::uint32_t fStride;
    std::uint32_t fRequestLength = 0;
    ICameraTransferHW* fCameraHW;
    std::uint32_t fChunkSize = 0;
    std::int32_t fEntryCount;
    std::int32_t fActive = -1;
    std::int32_t fReady = -1;
    std::array<Entry, kMaxEntries> fEntries{};
    std::int32_t fStatus = 0;
    std::int32_t fSequence = 0;
    std::int32_t fPendingReported = 0;
    bool fContinuous = false;
    bool fFull = false;
    // A claim has set the request length.
    bool fClaimed = false;
    mutable std::recursive_mutex fLock;
};

using CShotBufferSlots = AsyncReadQueue;
