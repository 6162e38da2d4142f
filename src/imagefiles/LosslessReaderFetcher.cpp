#include "imagefiles/LosslessReaderFetcher.h"

#include "imagefiles/CaptureFetcher.h"

namespace {

// A reader waits at most this long for one fetch step before it asks again; the fetch steps
// wake it as soon as bytes arrive.
constexpr std::uint32_t kFetchWaitMilliseconds = 50;

}  // namespace

int CLosslessReaderFetcher::ReadData(std::uint8_t* destination, int count) {
    int delivered = 0;
    while (delivered < count) {
        // Read before the attempt, so that bytes arriving between the attempt and the wait
        // are not waited for.
        const std::uint64_t seen = m_fetcher->GetDataGeneration();
        const std::uint32_t n = m_fetcher->ReadImageBlock(m_id, destination + delivered, static_cast<std::uint32_t>(count - delivered));
        delivered += static_cast<int>(n);
        if (n == 0) {
            // Throws the capture data's error when the capture has no header yet.
            if (m_fetcher->GetRemainingLocked(m_id) == 0)
                break;
            m_fetcher->WaitForData(seen, kFetchWaitMilliseconds);
        }
    }
    return delivered;
}
