#include "imagefiles/LosslessReaderFetcher.h"

#include <thread>

#include "imagefiles/CaptureFetcher.h"

int CLosslessReaderFetcher::ReadData(std::uint8_t* destination, int count) {
    int delivered = 0;
    while (delivered < count) {
        const std::uint32_t n = m_fetcher->ReadImageBlock(m_id, destination + delivered, static_cast<std::uint32_t>(count - delivered));
        delivered += static_cast<int>(n);
        if (n == 0) {
            if (m_fetcher->GetRemainingLocked(m_id) == 0)
                break;
            std::this_thread::yield();
        }
    }
    return delivered;
}
