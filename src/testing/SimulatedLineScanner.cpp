#include "testing/SimulatedLineScanner.h"

CSimulatedLineScanner::CSimulatedLineScanner(std::int32_t maxTransfer, bool multiLine)
    : fTransport(maxTransfer), fMultiLine(multiLine) {
    SetInterface(&fTransport);
}

std::int16_t CSimulatedLineScanner::ReadScanData(void* destination, std::uint32_t sampleCount, bool asynchronous,
                                                 std::uint8_t readFlag, int, std::uint32_t lines) {
    reads.push_back(lines);
    readFlags.push_back(readFlag);
    fDestination = static_cast<std::uint16_t*>(destination);
    fSamples = sampleCount;
    fLines = lines;
    if (asynchronous)
        fPending = true;
    else
        Fill();
    return 0;
}

bool CSimulatedLineScanner::IsReadDone(bool& resent) {
    resent = false;
    return !fPending;
}

void CSimulatedLineScanner::FinishRead() {
    if (!fPending)
        return;
    fPending = false;
    Fill();
}

void CSimulatedLineScanner::Fill() {
    const std::uint32_t perLine = fLines != 0 ? fSamples / fLines : 0;
    for (std::uint32_t line = 0; line < fLines; ++line, ++fNextLine)
        for (std::uint32_t i = 0; i < perLine; ++i)
            fDestination[line * perLine + i] = static_cast<std::uint16_t>(fNextLine);
}
