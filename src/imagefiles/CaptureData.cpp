#include "imagefiles/CaptureData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/SystemHelpers.h"

namespace {

constexpr const char* kNeedHeader = "CCaptureData: Need header before writing image data!";
// A shot's buffer is taken from memory only while more address space than this is free.
constexpr double kMinFreeAddressSpace = 500000000.0;

}  // namespace

CCaptureData::CCaptureData(std::unique_ptr<CStream> stream, std::uint32_t writePosition)
    : m_writePosition(writePosition), m_readPosition(writePosition), m_hasPositions(true), m_stream(std::move(stream)) {}

CCaptureData::~CCaptureData() = default;

std::uint64_t CCaptureData::RawBytes(const RawTiffInfo& header) {
    const std::uint64_t bytes = (std::uint64_t{header.width} * header.height +
                                 std::uint64_t{header.previewWidth} * header.previewHeight) * 2;
    return bytes <= kMaxCaptureBytes ? bytes : 0;
}

std::uint32_t CCaptureData::GetRemaining() {
    if (m_complete)
        return 0;
    std::uint32_t expected = m_expectedSize != 0 ? m_expectedSize : m_bufferSize;
    if (expected == 0) {
        if (!m_header)
            throw std::runtime_error(kNeedHeader);
        expected = static_cast<std::uint32_t>(RawBytes(*m_header));
    }
    if (expected <= m_received) {
        m_complete = true;
        return 0;
    }
    return expected - m_received;
}

// The first append of an in-memory capture sizes its buffer from the header; a temporary
// stream takes its place when little address space is free or the memory cannot be had.
bool CCaptureData::Allocate() {
    if (!m_header)
        throw std::runtime_error(kNeedHeader);
    const std::uint64_t raw = RawBytes(*m_header);
    if (m_header->compressed) {
        m_bufferSize = static_cast<std::uint32_t>(kCompressedShare * static_cast<double>(raw));
        m_expectedSize = 0;
    } else {
        m_bufferSize = static_cast<std::uint32_t>(raw);
        m_expectedSize = m_bufferSize;
    }
    const bool roomy = GetAvailableVirtualMemory() > kMinFreeAddressSpace;
    m_buffer.reset(roomy && m_bufferSize != 0 ? new (std::nothrow) std::uint8_t[m_bufferSize] : nullptr);
    if (!m_buffer && gStreamFactory != nullptr)
        m_stream.reset(gStreamFactory->OpenStream(CFileSpec(std::string("*tempinc*"))));
    m_writePosition = m_readPosition = 0;
    m_received = 0;
    m_hasPositions = m_buffer || m_stream;
    return m_hasPositions;
}

int CCaptureData::AppendData(const void* bytes, std::uint32_t length) {
    if (!m_hasPositions && !Allocate())
        return -1;
    if (m_buffer) {
        if (std::uint64_t{m_received} + length > m_bufferSize) {
            if (m_expectedSize != 0) {
                length = m_bufferSize - m_received;
            } else {
                if (std::uint64_t{m_bufferSize} + kGrowth > kMaxCaptureBytes)
                    return -1;
                SetRawSize(m_bufferSize + kGrowth);
                m_expectedSize = 0;
                if (std::uint64_t{m_received} + length > m_bufferSize)
                    length = m_bufferSize - m_received;
            }
        }
        std::memcpy(m_buffer.get() + m_writePosition, bytes, length);
        m_writePosition += length;
        m_received += length;
    } else if (m_stream) {
        m_stream->Seek(static_cast<int>(m_writePosition));
        m_stream->Write(bytes, static_cast<int>(length));
        m_writePosition += length;
        m_received += length;
    } else {
        return -1;
    }
    if (m_expectedSize != 0 && m_received >= m_expectedSize)
        m_complete = true;
    return 0;
}

void CCaptureData::SetRawSize(std::uint32_t size) {
    m_expectedSize = size;
    if (m_buffer && m_bufferSize < size) {
        std::fprintf(stderr, "Raw size increased from %i to %i\n", static_cast<int>(m_bufferSize), static_cast<int>(size));
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[size]);
        if (grown) {
            std::memcpy(grown.get(), m_buffer.get(), m_received);
            m_buffer = std::move(grown);
            m_bufferSize = size;
        }
    }
    if (m_received == size)
        m_complete = true;
}

void CCaptureData::AddReceived(std::uint32_t count) {
    m_received += count;
    m_writePosition += count;
    if (m_expectedSize != 0 && m_received >= m_expectedSize)
        m_complete = true;
}

std::uint32_t CCaptureData::ReadBlock(std::uint32_t length, void* destination) {
    if (!m_hasPositions) {
        std::fputs("fBlockout NULL!\n", stderr);
        return 0;
    }
    if (destination == nullptr) {
        std::fputs("buffer NULL!\n", stderr);
        return 0;
    }
    length = std::min(length, m_writePosition - m_readPosition);
    if (m_buffer) {
        if (std::uint64_t{m_readPosition} + length > m_bufferSize) {
            std::fprintf(stderr, "ReadImageBlock exceeding buffer - fBlockOut %i, fRawImageData %i, fRawBufferSize %i, length %i\n",
                         static_cast<int>(m_readPosition), 0, static_cast<int>(m_bufferSize), static_cast<int>(length));
            return 0;
        }
        std::memcpy(destination, m_buffer.get() + m_readPosition, length);
    } else if (m_stream) {
        m_stream->Seek(static_cast<int>(m_readPosition));
        m_stream->Read(destination, static_cast<int>(length));
    } else {
        return 0;
    }
    m_readPosition += length;
    return length;
}

bool CCaptureData::Dump(const std::string& baseName) const {
    if (!m_buffer)
        return false;
    std::FILE* file = std::fopen((baseName + ".dmp").c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(m_buffer.get(), 1, m_received, file) == m_received;
    return std::fclose(file) == 0 && ok;
}
