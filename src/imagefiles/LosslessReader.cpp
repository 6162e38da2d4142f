#include "imagefiles/LosslessReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/Stream.h"
#include "imagefiles/LosslessJpeg.h"

CLosslessReader::CLosslessReader() : m_codec(std::make_unique<CLosslessJpeg>()) {
    m_codec->SetReaderRules(true);
    m_codec->SetCallbacks([this](std::uint8_t* destination, int count) { return std::max(0, ReadData(destination, count)); },
                          nullptr);
}

CLosslessReader::~CLosslessReader() = default;

int CLosslessReader::GetWidth() const { return m_codec->Frame().width; }
int CLosslessReader::GetHeight() const { return m_codec->Frame().height; }

// Writes what fits into the current buffer and keeps the rest for the next call.
void CLosslessReader::Store(const std::uint16_t* row, std::size_t count) {
    const std::size_t room = m_capacity == 0 ? count : std::min(count, m_capacity - m_written);
    std::memcpy(m_output + m_written, row, room * sizeof(std::uint16_t));
    m_written += room;
    if (room < count)
        m_carried.assign(row + room, row + count);
}

int CLosslessReader::Decode(std::uint16_t* output, std::size_t capacity, std::size_t bufferSamples) {
    // A data source that cannot deliver (a capture without its header) throws: the image is
    // then failed for this and every later call.
    try {
        return DecodePiece(output, capacity, bufferSamples);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        m_failed = true;
        return -1;
    }
}

int CLosslessReader::DecodePiece(std::uint16_t* output, std::size_t capacity, std::size_t bufferSamples) {
    if (!m_initialised) {
        m_initialised = true;
        m_failed = m_codec->BeginDecode() != 0;
    }
    if (m_failed || output == nullptr)
        return -1;
    const JpegFrameInfo& frame = m_codec->Frame();
    const auto width = static_cast<std::size_t>(frame.width);
    const auto height = static_cast<std::size_t>(frame.height);
    if (capacity == 0 && width * height > bufferSamples) {
        std::fputs("Error: Image is larger than the output buffer.\n", stderr);
        return -1;
    }
    m_output = output;
    m_capacity = std::min(capacity, bufferSamples);
    m_written = 0;
    if (!m_carried.empty()) {
        // The rest of a row already counted.
        std::vector<std::uint16_t> carried;
        carried.swap(m_carried);
        Store(carried.data(), carried.size());
    }
    std::size_t target = height;
    if (m_capacity != 0) {
        const std::size_t more = (m_capacity - m_written + width - 1) / width;
        target = std::min(height, static_cast<std::size_t>(m_rowsDecoded) + more);
    }
    while (static_cast<std::size_t>(m_rowsDecoded) < target) {
        const bool ok = m_codec->DecodeNextRow();
        if (!ok && !m_codec->ReadFailed()) {
            m_failed = true;  // a wrong restart marker
            return -1;
        }
        Store(m_codec->Row(), m_codec->RowSamples());
        ++m_rowsDecoded;
    }
    if (static_cast<std::size_t>(m_rowsDecoded) >= height && m_carried.empty())
        m_codec->EndDecode();
    return 0;
}

int CLosslessReaderStream::ReadData(std::uint8_t* destination, int count) {
    if (m_stream == nullptr || count <= 0)
        return 0;
    const int before = m_stream->GetPosition();
    // Some streams read nothing when asked for more than they hold: ask for what is left.
    const int length = m_stream->GetLength();
    if (length >= 0)
        count = std::min(count, std::max(0, length - before));
    if (count == 0)
        return 0;
    m_stream->Read(destination, count);
    return std::max(0, m_stream->GetPosition() - before);
}
