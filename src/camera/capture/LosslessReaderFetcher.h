// CLosslessReaderFetcher: a lossless reader whose compressed bytes come from a capture of the
// capture fetcher while the transfer from the back still runs.
#pragma once

#include <cstdint>

#include "imagefiles/LosslessReader.h"

class CCaptureFetcher;

class CLosslessReaderFetcher : public CLosslessReader {
public:
    CLosslessReaderFetcher(CCaptureFetcher* fetcher, std::uint32_t captureId) : m_fetcher(fetcher), m_id(captureId) {}
    // Takes bytes until count were delivered or the capture has no more to come (complete or
    // gone); while the transfer runs it sleeps until the next fetch step. A capture without a
    // header throws the capture data's error (the reader's Decode turns it into a failure).
    int ReadData(std::uint8_t* destination, int count) override;

private:
    CCaptureFetcher* m_fetcher;
    std::uint32_t m_id;
};
