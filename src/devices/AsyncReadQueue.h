// AsyncReadQueue: reads shot data from a camera back with asynchronous commands while the camera
// layer processes earlier data. A ring of at most 10 buffers; each transfer asks the back for its
// status, then reads the data in chunks between a data start and a data end command. Driven by the
// completion handler it installs in the camera's transport, which fires when the transport's
// DataReady sees a command end; the camera layer polls and takes finished buffers in order.
#pragma once

#include <array>
#include <cstdint>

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
    AsyncReadQueue(const AsyncReadQueue&) = delete;
    AsyncReadQueue& operator=(const AsyncReadQueue&) = delete;

    bool Allocate(std::uint32_t length);
    // Starts a transfer of `length` bytes unless one is pending; false when it cannot.
    bool Start(std::uint32_t length);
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
};
