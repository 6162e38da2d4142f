// CReadBuffer: hands out scan lines one at a time while reading them from the scanner in
// chunks of as many lines as one transfer carries, into two buffers that swap roles. With an
// asynchronous transport the next chunk is transferred while the current one is consumed.
// Used by the scan thread alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

class CLongAlignedBuffer;
class IDeviceScanner;

class CReadBuffer {
public:
    CReadBuffer(IDeviceScanner* scanner, std::uint32_t totalLines, std::uint32_t maxLinesPerRead,
                std::uint32_t pixels, std::uint8_t readFlag, bool asynchronous);
    CReadBuffer(const CReadBuffer&) = delete;
    CReadBuffer& operator=(const CReadBuffer&) = delete;
    virtual ~CReadBuffer();

    // Whether NextLine can hand out a new line; switches buffers when the pending read has
    // finished. The tag names the caller in the "bufswitch" trace.
    bool IsLineReady(const char* tag);
    // The next line (pixels x 3 samples) inside the current buffer, valid until the switch.
    std::uint16_t* NextLine();

    std::uint32_t GetChunk() const { return m_chunk; }
    std::uint32_t GetDelivered() const { return m_delivered; }
    // An asynchronous read is still out: the transport takes no other command until it is
    // collected.
    bool IsReadPending() const { return m_readPending; }

private:
    void StartRead();
    void Trace(const char* format, const char* tag);

    IDeviceScanner* m_scanner;
    std::uint32_t m_totalLines;
    std::uint32_t m_pixels;
    std::unique_ptr<CLongAlignedBuffer> m_bufferA;
    std::unique_ptr<CLongAlignedBuffer> m_bufferB;
    std::uint8_t* m_current = nullptr;
    std::uint8_t* m_filling = nullptr;
    std::uint32_t m_linesInCurrent = 0;
    std::uint32_t m_chunk = 1;
    std::uint32_t m_delivered = 0;
    std::uint32_t m_index = 0;
    bool m_readPending = false;
    // A read was issued into the filling buffer since the last switch.
    bool m_readIssued = false;
    std::uint8_t m_readFlag;
    bool m_asynchronous;
    std::FILE* m_log = nullptr;
};
