#include "devices/AsyncReadQueue.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "devices/CameraTransferHW.h"
#include "devices/HWInterface.h"

namespace {

constexpr std::uint8_t kTransferOpcode = 0x08;
constexpr std::uint8_t kStatusRead = 0x82;
constexpr std::uint8_t kDataTransfer = 0xE6;
constexpr std::uint8_t kDataStart = 0x91;
constexpr std::uint8_t kDataChunk = 0x92;
constexpr std::uint8_t kDataEnd = 0x93;
constexpr std::uint32_t kStatusLength = 6;
constexpr std::uint32_t kMaxCdbLength = 0xFFFFFF; // the 24-bit length field

} // namespace

AsyncReadQueue::AsyncReadQueue(ICameraTransferHW* cameraHW, std::uint8_t* base, std::uint32_t stride,
                               std::int32_t entryCount)
    : fBase(base), fStride(stride), fCameraHW(cameraHW), fEntryCount(std::clamp(entryCount, 0, kMaxEntries)) {
    for (int i = 0; i < fEntryCount; ++i)
        fEntries[static_cast<std::size_t>(i)].buffer = fBase + static_cast<std::size_t>(i) * fStride;
}

AsyncReadQueue::AsyncReadQueue(std::int32_t slotCount, std::uint8_t* base, std::uint32_t slotSize)
    : fBase(base), fStride(slotSize), fCameraHW(nullptr) {
    if (slotCount < 0)
        throw std::bad_alloc();
    fEntryCount = std::min(slotCount, kMaxEntries);
    for (int i = 0; i < fEntryCount; ++i)
        fEntries[static_cast<std::size_t>(i)].buffer = fBase + static_cast<std::size_t>(i) * fStride;
}

AsyncReadQueue::~AsyncReadQueue() {
    CHWInterface* hw = fCameraHW != nullptr ? fCameraHW->GetInterface() : nullptr;
    if (hw != nullptr)
        hw->RemoveCompletionHandler(this);
}

void AsyncReadQueue::SetCommandObject(ICameraTransferHW* cameraHW) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fCameraHW = cameraHW;
}

bool AsyncReadQueue::ClaimSlot(std::uint32_t length) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fRequestLength = length;
    fClaimed = true;
    fActive = -1;
    for (int i = fEntryCount - 1; i >= 0; --i) {
        Entry& entry = fEntries[static_cast<std::size_t>(i)];
        if (entry.state != eFree)
            continue;
        entry.state = eStatusRequested;
        entry.requested = length;
        entry.done = 0;
        entry.chunk = 0;
        entry.spare = 0;
        entry.sequence = static_cast<std::uint32_t>(++fSequence);
        fActive = i;
        break;
    }
    fFull = fActive < 0;
    return fActive >= 0;
}

bool AsyncReadQueue::StartTransfer(std::uint32_t length) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    // The status reply goes into the entry buffer too, so a buffer must hold it.
    if (length > fStride || fStride < kStatusLength || fCameraHW == nullptr)
        return false;
    if (fChunkSize == 0) {
        fChunkSize = std::min(fCameraHW->GetTransferChunkSize(), kMaxCdbLength);
        if (fChunkSize == 0)
            return false;
    }
    if (IsBusy())
        return true;
    if (!ClaimSlot(length))
        return false;
    SendStatusRead(fEntries[static_cast<std::size_t>(fActive)]);
    return fStatus >= 0;
}

void AsyncReadQueue::PollForShot() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (IsBusy() || fCameraHW == nullptr)
        return;
    std::uint32_t statusBits = 0;
    std::uint32_t count = 0;
    bool waitingShot = false;
    if (fCameraHW->GetStatusFlags(statusBits, count, waitingShot) != 0)
        return;
    if ((statusBits & 2) != 0 && (statusBits & 1) == 0 && waitingShot && fClaimed)
        StartTransfer(fRequestLength);
}

bool AsyncReadQueue::IsBusy() const {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return fActive >= 0 && fStatus == 1;
}

int AsyncReadQueue::CountFilled(std::int32_t& total) const {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    int count = 0;
    for (int i = 0; i < fEntryCount; ++i) {
        const std::int32_t state = fEntries[static_cast<std::size_t>(i)].state;
        if (state >= eDataStartSent && state <= eDone)
            ++count;
    }
    total = count + fPendingReported;
    return count;
}

bool AsyncReadQueue::FindReady() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (fReady == -1) {
        for (int i = 0; i < fEntryCount; ++i) {
            const Entry& entry = fEntries[static_cast<std::size_t>(i)];
            if (entry.state == eFree)
                continue;
            if (fReady == -1 || entry.sequence < fEntries[static_cast<std::size_t>(fReady)].sequence)
                fReady = i;
        }
    }
    return fReady != -1;
}

bool AsyncReadQueue::IsReadyUsable() const {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (fReady < 0 || fEntries[static_cast<std::size_t>(fReady)].state == eFree)
        return false;
    return !(fReady == fActive && fStatus < 0);
}

bool AsyncReadQueue::IsReadyDone() const {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return fReady >= 0 && fEntries[static_cast<std::size_t>(fReady)].state == eDone;
}

std::uint32_t AsyncReadQueue::ReadyBytesDone() const {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return fReady >= 0 ? fEntries[static_cast<std::size_t>(fReady)].done : 0;
}

std::uint8_t* AsyncReadQueue::ReadyBuffer() const {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return fReady >= 0 ? fEntries[static_cast<std::size_t>(fReady)].buffer : nullptr;
}

void AsyncReadQueue::WaitForAbort(const Entry& entry) {
    CHWInterface* hw = fCameraHW != nullptr ? fCameraHW->GetInterface() : nullptr;
    if (hw == nullptr)
        return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, hw->GetTimeout()));
    auto finished = [&] {
        std::lock_guard<std::recursive_mutex> lock(fLock);
        return entry.state == eDone || !IsBusy();
    };
    while (!finished()) {
        // Polling delivers the completion, which finishes the aborted entry.
        if (hw->DataReady() && finished())
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int AsyncReadQueue::ReleaseReady() {
    {
        std::unique_lock<std::recursive_mutex> lock(fLock);
        if (fReady >= 0) {
            Entry& entry = fEntries[static_cast<std::size_t>(fReady)];
            if (entry.state != eDone) {
                entry.state = eAbortRequested;
                // The completion that finishes the abort takes the lock.
                lock.unlock();
                WaitForAbort(entry);
                lock.lock();
            }
            FreeEntry(entry);
            fReady = -1;
        }
    }
    return fCameraHW != nullptr ? fCameraHW->RunReleaseCallback(this) : 0;
}

int AsyncReadQueue::CancelAll() {
    {
        std::unique_lock<std::recursive_mutex> lock(fLock);
        fContinuous = false;
        if (fActive >= 0) {
            Entry& entry = fEntries[static_cast<std::size_t>(fActive)];
            entry.state = eAbortRequested;
            lock.unlock();
            WaitForAbort(entry);
            lock.lock();
            fActive = -1;
        }
        for (int i = 0; i < fEntryCount; ++i)
            FreeEntry(fEntries[static_cast<std::size_t>(i)]);
        fReady = -1;
    }
    return fCameraHW != nullptr ? fCameraHW->RunReleaseCallback(this) : 0;
}

void AsyncReadQueue::FreeEntry(Entry& entry) {
    entry.state = eFree;
    entry.requested = 0;
    entry.done = 0;
    entry.chunk = 0;
}

void AsyncReadQueue::Send(std::uint8_t byte1, std::uint32_t length, std::uint8_t control, void* data) {
    CHWInterface* hw = fCameraHW->GetInterface();
    if (hw == nullptr) {
        fStatus = kHwiStatusNoConnection;
        return;
    }
    const std::uint8_t cdb[6] = {kTransferOpcode,
                                 byte1,
                                 static_cast<std::uint8_t>(length >> 16),
                                 static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length),
                                 control};
    hw->SetCompletionHandler(&AsyncReadQueue::CompletionHandler, this);
    fCameraHW->SetBusy(true);
    const std::int16_t status = hw->SendCommand(cdb, length, data, true);
    if (status < 0)
        fCameraHW->SetBusy(false);
    fStatus = status;
}

void AsyncReadQueue::SendStatusRead(Entry& entry) {
    Send(kStatusRead, kStatusLength, 0, entry.buffer);
}

void AsyncReadQueue::SendChunk(Entry& entry) {
    Send(kDataTransfer, entry.chunk, kDataChunk, entry.buffer + entry.done);
}

void AsyncReadQueue::CompletionHandler(void* context, std::int16_t status) {
    static_cast<AsyncReadQueue*>(context)->OnCompletion(status);
}

void AsyncReadQueue::OnCompletion(std::int16_t status) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (status != 0) {
        fStatus = -2;
    } else if (fActive >= 0) {
        fStatus = 0;
        Entry& entry = fEntries[static_cast<std::size_t>(fActive)];
        switch (entry.state) {
        case eStatusRequested: {
            const std::uint8_t available = entry.buffer[4];
            const std::uint8_t phase = entry.buffer[5];
            if (available == 0 || phase == 1) {
                // The back has nothing to send.
                fPendingReported = 0;
                fActive = -1;
                FreeEntry(entry);
                fContinuous = false;
                fCameraHW->SetBusy(false);
            } else if (phase == 2) {
                SendStatusRead(entry);
            } else if (phase == 3 || phase == 4) {
                fPendingReported = available;
                entry.state = eDataStartSent;
                Send(kDataTransfer, 0, kDataStart, nullptr);
            }
            break;
        }
        case eDataStartSent:
            entry.state = eReadingChunks;
            entry.chunk = 0;
            [[fallthrough]];
        case eReadingChunks:
            entry.done += entry.chunk;
            if (entry.done < entry.requested) {
                entry.chunk = std::min(fChunkSize, entry.requested - entry.done);
                SendChunk(entry);
            } else {
                entry.state = eDataEndSent;
                entry.chunk = 0;
                Send(kDataTransfer, 0, kDataEnd, nullptr);
            }
            break;
        case eDataEndSent:
            entry.state = eDone;
            if (fContinuous && ClaimSlot(entry.requested)) {
                SendStatusRead(fEntries[static_cast<std::size_t>(fActive)]);
            } else {
                fActive = -1;
                fCameraHW->SetBusy(false);
            }
            break;
        case eAbortRequested:
            fContinuous = false;
            fPendingReported = 0;
            fActive = -1;
            entry.state = eDone;
            fCameraHW->SetBusy(false);
            break;
        default:
            break;
        }
    }
    if (fStatus < 0) {
        fContinuous = false;
        fPendingReported = 0;
        fCameraHW->SetBusy(false);
    }
}
