#include "camera/capture/CaptureFetcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/ThreadMessage.h"
#include "imagefiles/CaptureData.h"
#include "imagefiles/RawTiffReader.h"

namespace {

// A shot header is the beginning of the shot's raw file, read on its own: the raw directory's
// strips lie past it, so that directory reads as one whose data are elsewhere, and its entries
// (size, data offset, compression) are taken all the same. Reads past the header give zeros.
class CShotHeaderStream : public CStream {
public:
    CShotHeaderStream(const std::uint8_t* bytes, std::uint32_t size) : m_bytes(bytes), m_size(size) {}
    void Read(void* destination, int count) override {
        if (count <= 0)
            return;
        auto* out = static_cast<std::uint8_t*>(destination);
        const std::uint32_t n = m_position < m_size ? std::min<std::uint32_t>(static_cast<std::uint32_t>(count), m_size - m_position) : 0;
        std::copy_n(m_bytes + m_position, n, out);
        std::fill(out + n, out + count, std::uint8_t{0});
        m_position += static_cast<std::uint32_t>(count);
    }
    int Write(const void*, int) override { return 0; }
    void Seek(int position) override { m_position = static_cast<std::uint32_t>(std::max(position, 0)); }
    int GetPosition() override { return static_cast<int>(m_position); }
    void Flush() override {}
    int GetLength() override { return static_cast<int>(m_size); }
    void SetLength(int) override {}

private:
    const std::uint8_t* m_bytes;
    std::uint32_t m_size;
    std::uint32_t m_position = 0;
};

}  // namespace

CCaptureFetcher::CCaptureFetcher(ICaptureFetcherOwner* owner, CCameraHW* back)
    : m_transfer(kTransferBufferSize), m_back(back), m_owner(owner) {
    if (m_owner != nullptr)
        m_lock = m_owner->CreateFetcherLock();
    if (!m_lock)
        m_lock = std::make_unique<CMutexPC>();
    m_task = new CTaskCaptureFetcher(this);
    if (m_owner != nullptr) {
        m_task->fOwnerValue1 = m_owner->GetFetchTaskValue(0);
        m_task->fOwnerValue2 = m_owner->GetFetchTaskValue(1);
        m_taskRunning = m_owner->LaunchFetchTask(m_task);
    }
}

CCaptureFetcher::~CCaptureFetcher() {
    if (m_taskRunning) {
        m_task->PostRequest(CThreadMessage(kThreadCommandQuit));
        if (m_task->WaitForThreadEnd(m_taskStopWait)) {
            delete m_task;
        } else {
            // A back call that never returns holds the task: it is left to end on its own
            // and no longer touches this fetcher.
            std::fputs("Error: the capture fetch task did not stop.\n", stderr);
            m_task->Abandon();
        }
    } else {
        delete m_task;
    }
    m_task = nullptr;
    CMutexProtector guard(m_lock.get());
    m_cached = nullptr;
    m_captures.clear();
}

std::uint32_t CCaptureFetcher::BackChunkSize() {
    const std::uint32_t size = m_back != nullptr ? m_back->GetMaxTransferSize() : 0;
    return size != 0 ? size : CCaptureData::kDefaultChunkSize;
}

std::uint32_t CCaptureFetcher::StartNextCapture() {
    CMutexProtector guard(m_lock.get());
    if (m_back == nullptr || m_back->StartCapture(5, 0, 0, 1, -1, false) != 0)
        return 0;
    const std::uint32_t id = m_back->GetCurrentShotId();
    if (id == 0)
        return 0;
    if (FindCapture(id) == nullptr) {
        const std::uint32_t headerSize = std::clamp<std::uint32_t>(m_back->GetShotHeaderSize(), 8, 1u << 24);
        std::vector<std::uint8_t> header(headerSize);
        bool held = false;
        if (m_back->ReadShotHeader(header.data(), headerSize, true, false, true, &held) != 0 ||
            !AddCaptureFromHeader(header.data(), headerSize, held ? 1 : 0)) {
            RemoveCapture(id);
            return 0;
        }
    }
    CCaptureData* capture = FindCapture(id);
    if (capture == nullptr)
        return 0;
    capture->m_started = true;
    auto& state = m_back->State();
    state.bytesToTransfer = capture->GetHeader() && capture->GetHeader()->compressed ? 0 : capture->GetRemaining();
    state.pictureReady = false;
    state.exposureSeen = false;
    m_failedReads = 0;
    return id;
}

bool CCaptureFetcher::ParseShotHeader(const std::uint8_t* bytes, std::uint32_t size, RawTiffInfo& header) {
    InitRawTiffInfo(&header);
    if (bytes == nullptr || size == 0)
        return false;
    CShotHeaderStream stream(bytes, size);
    // A header whose sizes cannot be held is refused before any buffer is made.
    return ParseRawTiffInfo(&header, &stream) && header.imageNumber != 0 && CCaptureData::RawBytes(header) != 0;
}

bool CCaptureFetcher::AddCaptureFromHeader(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t kind) {
    CMutexProtector guard(m_lock.get());
    RawTiffInfo header;
    if (!ParseShotHeader(bytes, size, header))
        return false;
    const std::uint32_t id = header.imageNumber;
    CCaptureData* capture = FindCapture(id);
    if (capture == nullptr) {
        std::unique_ptr<CCaptureData> created(CreateCaptureData(id, bytes, size, header));
        if (!created)
            return false;
        capture = created.get();
        m_captures[id] = std::move(created);
    }
    capture->SetHeader(header);
    capture->m_headerStart.assign(bytes, bytes + std::min(size, CCaptureData::kHeaderStartBytes));
    capture->m_kind = kind;
    return true;
}

CCaptureData* CCaptureFetcher::CreateCaptureData(std::uint32_t, const std::uint8_t*, std::uint32_t, const RawTiffInfo&) {
    auto capture = std::make_unique<CCaptureData>();
    capture->m_chunkSize = BackChunkSize();
    return capture.release();
}

void CCaptureFetcher::OnCaptureComplete(std::uint32_t, CCaptureData*) {}

void CCaptureFetcher::SetNextFileName(const std::string& name) {
    CMutexProtector guard(m_lock.get());
    m_nextFileName = name;
}

std::string CCaptureFetcher::TakeNextFileName() {
    CMutexProtector guard(m_lock.get());
    return std::exchange(m_nextFileName, std::string());
}

bool CCaptureFetcher::CountFailedRead(std::uint32_t id) {
    if (++m_failedReads < kMaxFailedReads)
        return false;
    std::fprintf(stderr, "Error: fetching capture %u failed %i times; it is given up.\n", id, m_failedReads);
    m_failedReads = 0;
    return true;
}

bool CCaptureFetcher::FetchNext(std::uint32_t id) {
    const CNotifyReadersOnExit notify(this);
    std::uint32_t n = 0;
    bool first = false;
    {
        CMutexProtector guard(m_lock.get());
        CCaptureData* capture = FindCapture(id);
        if (capture == nullptr)
            return true;
        if (m_transfer.size() < capture->m_chunkSize)
            m_transfer.resize(capture->m_chunkSize);
        std::uint32_t remaining = 0;
        try {
            remaining = capture->GetRemaining();
        } catch (const std::exception&) {
            return true;
        }
        n = std::min(capture->m_chunkSize, remaining);
        n = std::min<std::uint32_t>((n + 511) / 512 * 512, static_cast<std::uint32_t>(m_transfer.size()));
        first = capture->m_received == 0;
    }
    bool end = false;
    std::uint32_t length = n;
    int result;
    for (;;) {
        length = n;
        end = false;
        result = m_back->ReadImageChunk(end, m_transfer.data(), length, first, false, 0, m_transferOption != 0);
        if (result != kHeaderAnnounced && result != kHeaderAnnouncedOther)
            break;
        const std::uint32_t headerSize = std::min<std::uint32_t>(m_back->GetShotHeaderSize(), static_cast<std::uint32_t>(m_transfer.size()));
        if (!AddCaptureFromHeader(m_transfer.data(), headerSize, result == kHeaderAnnounced ? 1 : 0))
            return CountFailedRead(id);
    }
    if (result != 0)
        return CountFailedRead(id);
    length = std::min(length, n);

    CMutexProtector guard(m_lock.get());
    CCaptureData* capture = FindCapture(id);
    if (capture == nullptr)
        return true;
    bool done = end;
    if (capture->AppendData(m_transfer.data(), length) != 0)
        done = true;
    if (!done && capture->GetRemaining() == 0)
        done = true;
    if (!done && length == 0) {
        if (CountFailedRead(id))
            return true;
        PauseBetweenPolls(100);
    } else if (length != 0) {
        m_failedReads = 0;
    }
    if (capture->m_expectedSize == 0) {
        const std::uint32_t pictureSize = m_back->GetPictureSize();
        if (pictureSize != 0)
            capture->SetRawSize(pictureSize);
    }
    if (done) {
        // Whatever arrived is the whole capture now, so that readers see its end.
        capture->SetRawSize(capture->m_received);
        OnCaptureComplete(id, capture);
        m_back->RemoveQueuedShots(-1);
    }
    return done;
}

CCaptureData* CCaptureFetcher::FindCapture(std::uint32_t id) {
    const auto it = m_captures.find(id);
    return it != m_captures.end() ? it->second.get() : nullptr;
}

CCaptureData* CCaptureFetcher::FindCaptureLocked(std::uint32_t id) {
    CMutexProtector guard(m_lock.get());
    return FindCapture(id);
}

void CCaptureFetcher::RemoveCapture(std::uint32_t id) {
    const CNotifyReadersOnExit notify(this);
    CMutexProtector guard(m_lock.get());
    m_cached = nullptr;
    m_cachedId = 0;
    if (m_captures.erase(id) == 0)
        std::fprintf(stderr, "Could not delete cd for id %i\n", static_cast<int>(id));
}

std::uint32_t CCaptureFetcher::ReadImageBlock(std::uint32_t id, void* destination, std::uint32_t length) {
    CMutexProtector guard(m_lock.get());
    if (m_cached == nullptr || m_cachedId != id) {
        m_cached = FindCapture(id);
        m_cachedId = id;
    }
    return m_cached != nullptr ? m_cached->ReadBlock(length, destination) : 0;
}

std::uint32_t CCaptureFetcher::GetRemainingLocked(std::uint32_t id) {
    CMutexProtector guard(m_lock.get());
    CCaptureData* capture = FindCapture(id);
    return capture != nullptr ? capture->GetRemaining() : 0;
}

std::int64_t CCaptureFetcher::NextReadyCapture(bool newest) {
    CMutexProtector guard(m_lock.get());
    CCaptureData* previous = nullptr;
    std::int64_t found = -1;
    for (auto& [id, capture] : m_captures) {
        if (capture->GetHeader() == nullptr || !capture->m_started)
            continue;
        if (!newest)
            return id;
        if (capture->m_processed || capture->m_kind != 1)
            continue;
        if (previous != nullptr)
            previous->m_processed = true;
        previous = capture.get();
        found = id;
    }
    return found;
}

int CCaptureFetcher::GetCaptureCount(bool includeIncomplete) {
    CMutexProtector guard(m_lock.get());
    int count = static_cast<int>(m_captures.size());
    if (!includeIncomplete && !m_captures.empty() && !m_captures.rbegin()->second->m_complete)
        --count;
    return count;
}

void CCaptureFetcher::KickTask() {
    if (m_pending && IsTaskBusy())
        return;
    m_task->PostRequest(CThreadMessage(kThreadCommandRunTask));
    m_pending = true;
}

bool CCaptureFetcher::IsTaskBusy() {
    CThreadMessage reply;
    while (m_pending && m_task->GetReply(&reply, false))
        if (reply.GetCommand() == kThreadCommandRunTask)
            m_pending = false;
    return m_pending;
}

bool CCaptureFetcher::HasStoredShots() { return m_back != nullptr && m_back->CountStoredShots(false) != 0; }

std::uint64_t CCaptureFetcher::GetDataGeneration() {
    std::lock_guard guard(m_dataMutex);
    return m_dataGeneration;
}

void CCaptureFetcher::WaitForData(std::uint64_t seen, std::uint32_t milliseconds) {
    std::unique_lock guard(m_dataMutex);
    m_dataArrived.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return m_dataGeneration != seen; });
}

void CCaptureFetcher::NotifyReaders() {
    {
        std::lock_guard guard(m_dataMutex);
        ++m_dataGeneration;
    }
    m_dataArrived.notify_all();
}

void PauseBetweenPolls(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
