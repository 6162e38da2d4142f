// A scanner that delivers numbered scan lines through the scan-data reads of the scanner
// interface: every sample of line n holds n. Synchronous reads finish at once; an
// asynchronous read stays pending until the test calls FinishRead. The transport answers the
// largest transfer the test sets.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/HWInterfaceVirtual.h"
#include "testing/RecordingLayers.h"

class CLimitedTransport : public CHWInterfaceVirtual {
public:
    explicit CLimitedTransport(std::int32_t maxTransfer) : CHWInterfaceVirtual(CDeviceID{}), fMax(maxTransfer) {}
    std::int32_t GetMaxTransferSize() override { return fMax; }

private:
    std::int32_t fMax;
};

class CSimulatedLineScanner : public CRecordingScanner {
public:
    CSimulatedLineScanner(std::int32_t maxTransfer, bool multiLine);

    bool AllowsMultiLineReads() override { return fMultiLine; }
    std::int16_t ReadScanData(void* destination, std::uint32_t sampleCount, bool asynchronous, std::uint8_t readFlag,
                              int unit, std::uint32_t lines) override;
    bool IsReadDone(bool& resent) override;

    // Completes the pending asynchronous read: its lines are written now.
    void FinishRead();

    // Lines asked for by each read, in order.
    std::vector<std::uint32_t> reads;
    std::vector<std::uint8_t> readFlags;

private:
    void Fill();

    CLimitedTransport fTransport;
    bool fMultiLine;
    bool fPending = false;
    std::uint16_t* fDestination = nullptr;
    std::uint32_t fSamples = 0;
    std::uint32_t fLines = 0;
    std::uint32_t fNextLine = 0;
};
