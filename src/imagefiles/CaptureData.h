// CCaptureData: the bytes of one shot while it travels from a camera back to the host. The
// fetch task appends chunks; consumers read the received bytes at the same time (both under
// the capture fetcher's lock). The bytes live in memory, or in a temporary or target stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "imagefiles/RawTiffInfo.h"



class CCaptureData {
public:
    static constexpr std::uint32_t kDefaultChunkSize = 2048000;
    // A compressed shot gets a buffer of this share of its raw size first...
    static constexpr double kCompressedShare = 0.77;
    // ...and grows by this many bytes at a time when the data exceed it.
    static constexpr std::uint32_t kGrowth = 20000000;
    // The largest capture accepted, whatever its header claims.
    static constexpr std::uint64_t kMaxCaptureBytes = 0x7FFFFFFF;

    // In memory until the first append decides; over a stream (owned) with its write position.
    CCaptureData() = default;
    CCaptureData(std::unique_ptr<CStream> stream, std::uint32_t writePosition);
    CCaptureData(const CCaptureData&) = delete;
    CCaptureData& operator=(const CCaptureData&) = delete;
    virtual ~CCaptureData();

    // Copies up to length received bytes that were not read yet; the count copied.
    std::uint32_t ReadBlock(std::uint32_t length, void* destination);
    // Stores received bytes; 0, or -1 when there is no storage. Throws std::runtime_error
    // without a header.
    int AppendData(const void* bytes, std::uint32_t length);
    // The expected size, growing an in-memory buffer that is smaller.
    void SetRawSize(std::uint32_t size);
    // Bytes still to come (0 when complete). Throws std::runtime_error without a header.
    std::uint32_t GetRemaining();
    // Counts bytes written to the stream by the caller.
    void AddReceived(std::uint32_t count);
    // Writes the received bytes of an in-memory capture to base name + ".dmp".
    bool Dump(const std::string& baseName) const;

    void SetHeader(const RawTiffInfo& header) { m_header = std::make_unique<RawTiffInfo>(header); }
    const RawTiffInfo* GetHeader() const { return m_header.get(); }
    // (raw width x height + preview width x height) x 2, or 0 when a size is out of bounds.
    static std::uint64_t RawBytes(const RawTiffInfo& header);

    std::uint32_t m_chunkSize = kDefaultChunkSize;
    std::uint32_t m_expectedSize = 0;
    std::uint32_t m_bufferSize = 0;
    std::uint32_t m_received = 0;
    bool m_started = false;
    bool m_processed = false;
    std::uint8_t m_kind = 0;
    bool m_complete = false;
    // The camera applies a capture's white balance only the first time it reads its header.
    bool m_whiteBalanceApplied = false;
    // The first bytes of the shot header as the back sent it (at most kHeaderStartBytes).
    static constexpr std::uint32_t kHeaderStartBytes = 1024;
    std::vector<std::uint8_t> m_headerStart;

    bool IsInMemory() const { return m_buffer != nullptr; }
    CStream* GetStream() const { return m_stream.get(); }
    std::uint32_t GetWritePosition() const { return m_writePosition; }
    std::uint32_t GetReadPosition() const { return m_readPosition; }

private:
    bool Allocate();

    std::unique_ptr<std::uint8_t[]> m_buffer;
    // Byte offsets into the buffer or the stream.
    std::uint32_t m_writePosition = 0;
    std::uint32_t m_readPosition = 0;
    bool m_hasPositions = false;
    std::unique_ptr<RawTiffInfo> m_header;
    std::unique_ptr<CStream> m_stream;
};
