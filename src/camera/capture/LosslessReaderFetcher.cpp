#include "camera/capture/LosslessReaderFetcher.h"

#include "camera/capture/CaptureFetcher.h"

namespace {

// A reader waits at most this long for one fetch step before it asks again; the fetch steps
// wake it as soon as bytes arrive.
constexpr std::uint32_t kFetchWaitMilliseconds = 50;

}  // namespace

int CLosslessReaderFetcher::ReadData(std::uint8_t* destination, int count) {
    int delivered = 0;
    while (delivered < count) {
        // Both are read before the attempt: bytes arriving between the attempt and the wait are
        // not waited for, and an empty attempt ends the capture only when nothing was still to
        // come before it. (Asked after the attempt, the rest of the capture could arrive in
        // between, and its unread bytes would be taken for the end.) Throws the capture data's
        // error when the capture has no header yet.
        const std::uint64_t seen = m_fetcher->GetDataGeneration();
        const bool allArrived = m_fetcher->GetRemainingLocked(m_id) == 0;
        const std::uint32_t n = m_fetcher->ReadImageBlock(m_id, destination + delivered, static_cast<std::uint32_t>(count - delivered));
        delivered += static_cast<int>(n);
        if (n == 0) {
            if (allArrived)
                break;
            m_fetcher->WaitForData(seen, kFetchWaitMilliseconds);
        }
    }
    return delivered;
}
