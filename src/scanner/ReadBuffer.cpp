#include "scanner/ReadBuffer.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "devices/DeviceLayers.h"
#include "devices/HWInterface.h"
#include "devices/LongAlignedBuffer.h"
#include "platform/XdgFolders.h"
#include "settings/DebugManager.h"

namespace {

constexpr std::uint32_t kBytesPerPixel = 6;

// The trace file "BufSwitch" in the per-user "Firmware" folder, opened for appending.
std::FILE* OpenTrace() {
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return nullptr;
    const std::string folder = data + "/Vantrel/Firmware";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::fopen((folder + "/BufSwitch").c_str(), "a");
}

} // namespace

CReadBuffer::CReadBuffer(IDeviceScanner* scanner, std::uint32_t totalLines, std::uint32_t maxLinesPerRead,
                         std::uint32_t pixels, std::uint8_t readFlag, bool asynchronous)
    : m_scanner(scanner), m_totalLines(totalLines), m_pixels(pixels), m_readFlag(readFlag),
      m_asynchronous(asynchronous) {
    const std::uint64_t lineBytes = std::uint64_t(pixels) * kBytesPerPixel;
    std::uint64_t chunk = 1;
    CHWInterface* transport = scanner != nullptr ? scanner->GetInterface() : nullptr;
    if (transport != nullptr && scanner->AllowsMultiLineReads() && lineBytes > 0) {
        const std::int32_t limit = transport->GetMaxTransferSize();
        chunk = limit > 0 ? std::min<std::uint64_t>(std::uint64_t(limit) / lineBytes, maxLinesPerRead) : 0;
    }
    m_chunk = chunk == 0 ? 1 : static_cast<std::uint32_t>(chunk);
    const std::size_t bytes = static_cast<std::size_t>(m_chunk * lineBytes);
    m_bufferA = std::make_unique<CLongAlignedBuffer>(bytes);
    m_bufferB = std::make_unique<CLongAlignedBuffer>(bytes);
    m_current = m_bufferA->Get();
    m_filling = m_bufferB->Get();
    // The first NextLine finds the current buffer used up and switches.
    m_linesInCurrent = m_chunk;
    m_index = m_chunk;
    if (IsDebugKeySet("bufswitch")) {
        m_log = OpenTrace();
        if (m_log != nullptr)
            std::fprintf(m_log, "\nNew ReadBuffer; lines:\t%i\n", static_cast<int>(totalLines));
    }
    StartRead();
    if (!m_asynchronous)
        IsLineReady(nullptr);
}

CReadBuffer::~CReadBuffer() {
    if (m_log != nullptr)
        std::fclose(m_log);
}

void CReadBuffer::StartRead() {
    // The lines still to be read: those not yet delivered and not in the current buffer.
    const std::int64_t remaining =
        std::int64_t(m_index) + m_totalLines - m_delivered - std::int64_t(m_linesInCurrent);
    m_chunk = static_cast<std::uint32_t>(std::clamp<std::int64_t>(remaining, 0, m_chunk));
    if (m_chunk == 0 || m_scanner == nullptr)
        return;
    m_scanner->ReadScanData(m_filling, m_chunk * m_pixels * 3, m_asynchronous, m_readFlag, 1, m_chunk);
    m_readIssued = true;
    if (m_asynchronous)
        m_readPending = true;
}

void CReadBuffer::Trace(const char* format, const char* tag) {
    if (tag != nullptr && m_log != nullptr)
        std::fprintf(m_log, format, tag, static_cast<int>(m_delivered));
}

bool CReadBuffer::IsLineReady(const char* tag) {
    if (m_linesInCurrent == 0)
        return m_delivered >= m_totalLines;
    Trace("%s\tIs Line ready?\t%i\n", tag);
    if (m_index != m_linesInCurrent)
        return true;
    // The current buffer is used up; with nothing left to read (chunk 0) the index stays at
    // the buffer's end, so later polls stay not ready and a late NextLine repeats the last
    // line instead of handing out the buffer's first line again. A synchronous reader has
    // not read the other buffer yet: read it now, or the switch would hand out a buffer that
    // was never filled.
    if (!m_asynchronous && !m_readIssued)
        StartRead();
    bool ready = false;
    if (m_chunk != 0 && m_readIssued) {
        bool resent = false;
        ready = m_scanner->IsReadDone(resent) && !gScanAbort.load();
    }
    if (!ready) {
        Trace("%s\tLine NOT ready\t%i\n", tag);
        return false;
    }
    Trace("%s\tBufswitch line\t%i\n", tag);
    std::swap(m_current, m_filling);
    m_linesInCurrent = m_chunk;
    m_index = 0;
    m_readPending = false;
    m_readIssued = false;
    if (m_asynchronous && m_delivered + m_linesInCurrent - m_index < m_totalLines)
        StartRead();
    return true;
}

std::uint16_t* CReadBuffer::NextLine() {
    if (m_index == m_linesInCurrent) {
        if (!m_asynchronous && !m_readIssued)
            StartRead();
        if (!IsLineReady(nullptr)) {
            // Called too early: hand out the previous line again.
            if (m_index > 0)
                --m_index;
            if (m_delivered > 0)
                --m_delivered;
        }
    }
    auto* line = reinterpret_cast<std::uint16_t*>(m_current + std::size_t(m_index) * m_pixels * kBytesPerPixel);
    ++m_delivered;
    ++m_index;
    return line;
}
