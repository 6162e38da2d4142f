// CLosslessReader: the lossless JPEG decoder as an object that decodes one image piece by
// piece, into a series of output buffers of the caller's size, while its compressed bytes are
// still arriving through the virtual ReadData. It decodes one component with table 0, the
// standard predictors and the camera backs' camera mode, with the codec's own input, table and
// bit-reader code (CLosslessJpeg under the reader's rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CLosslessJpeg;
class CStream;

class CLosslessReader {
public:
    CLosslessReader();
    CLosslessReader(const CLosslessReader&) = delete;
    CLosslessReader& operator=(const CLosslessReader&) = delete;
    virtual ~CLosslessReader();

    // Fills destination with at most count compressed bytes; how many it delivered, 0 when no
    // more will come.
    virtual int ReadData(std::uint8_t* destination, int count) = 0;

    // Decodes the next piece of the image into output. capacity (in samples) is how much this
    // call delivers: the rows up to it, the part of a row that does not fit being carried over
    // into the next call; 0 decodes the whole image in one call. bufferSamples is the size of
    // output: a capacity above it is cut to it, and with capacity 0 an image larger than it
    // is refused before anything is written. The headers are read on the first call; a failure
    // there fails every later call too. 0 when the buffer was filled or the image ended.
    int Decode(std::uint16_t* output, std::size_t capacity, std::size_t bufferSamples);

    // Valid after the first Decode.
    int GetWidth() const;
    int GetHeight() const;
    int GetRowsDecoded() const { return m_rowsDecoded; }
    std::size_t GetSamplesWritten() const { return m_written; }

private:
    int DecodePiece(std::uint16_t* output, std::size_t capacity, std::size_t bufferSamples);
    void Store(const std::uint16_t* row, std::size_t count);

    std::unique_ptr<CLosslessJpeg> m_codec;
    bool m_initialised = false;
    bool m_failed = false;
    std::uint16_t* m_output = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_written = 0;
    int m_rowsDecoded = 0;
    std::vector<std::uint16_t> m_carried;
};

// Reads the compressed bytes from a stream (none: no bytes).
class CLosslessReaderStream : public CLosslessReader {
public:
    explicit CLosslessReaderStream(CStream* stream) : m_stream(stream) {}
    int ReadData(std::uint8_t* destination, int count) override;

private:
    CStream* m_stream;
};
