// The lossless JPEG codec (Huffman-coded, sequential, SOF3) on 16-bit samples: the decoder
// turns the compressed shots of camera backs into raw sample buffers, including the backs'
// own camera mode (selection value 8: byte-reversed 32-bit words, no stuffing, two
// alternating predictors per row); the encoder writes predictor 6 with one fixed table.
// All state lives in a CLosslessJpeg object; the global functions wrap one per thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// (destination, maximum count) -> bytes delivered, 0 at the end of the data, negative on failure.
using JpegReadCallback = std::function<int(std::uint8_t*, int)>;
// (source, count).
using JpegWriteCallback = std::function<void(const std::uint8_t*, int)>;

// One Huffman table (BITS and HUFFVAL) with the codes derived from it.
struct JpegHuffmanTable {
    std::array<std::uint8_t, 17> bits{};  // bits[l]: number of codes of length l (1..16)
    std::array<std::uint8_t, 256> huffval{};
    int symbolCount = 0;
    bool sentTable = false;

    // Encoder: code and length per symbol (0..16).
    std::array<std::uint16_t, 17> ehufco{};
    std::array<std::uint8_t, 17> ehufsi{};
    // Decoder: per length the smallest and largest code and the index of its first symbol;
    // maxcode[17] is a stop value.
    std::array<std::int32_t, 18> mincode{};
    std::array<std::int32_t, 18> maxcode{};
    std::array<std::int32_t, 18> valptr{};
    // Per 8-bit prefix: the length (0 = none) and symbol of a code of at most 8 bits.
    std::array<std::uint8_t, 256> lookLength{};
    std::array<std::uint8_t, 256> lookSymbol{};

    // Derives the codes; false when BITS hold more codes of a length than fit in it.
    bool Derive();
};

// The frame and scan description of one stream.
struct JpegFrameInfo {
    int width = 0;
    int height = 0;
    int precision = 0;
    int componentCount = 0;
    struct Component {
        int id = 0;
        int hSampling = 0;
        int vSampling = 0;
        int tableNumber = 0;
    };
    std::array<Component, 4> components{};
    int scanCount = 0;
    std::array<int, 4> scanComponent{};  // index into components per scan component
    int selection = 0;
    int pointTransform = 0;
    int restartInterval = 0;
    int restartRows = 0;
    int rowsLeft = 0;
    int nextRestart = 0;
};

class CLosslessJpeg {
public:
    CLosslessJpeg();
    ~CLosslessJpeg();
    CLosslessJpeg(const CLosslessJpeg&) = delete;
    CLosslessJpeg& operator=(const CLosslessJpeg&) = delete;

    void SetCallbacks(JpegReadCallback read, JpegWriteCallback write);

    // Decodes one stream into output, which holds capacityBytes; a frame larger than that is
    // refused before anything is written. 0 on success.
    int Decode(std::uint16_t* output, std::size_t capacityBytes);

    // The decoder row by row (Decode and the lossless reader class are built on it).
    // BeginDecode reads the headers through the read callback and prepares the tables and row
    // buffers; 0 on success. Each DecodeNextRow then decodes one row into Row() (RowSamples()
    // samples); false when a restart marker is wrong or, in the camera mode, the input failed.
    int BeginDecode();
    bool DecodeNextRow();
    const std::uint16_t* Row() const { return m_currentRow.data(); }
    std::size_t RowSamples() const { return m_currentRow.size(); }
    const JpegFrameInfo& Frame() const { return m_frame; }
    bool ReadFailed() const { return m_readError; }
    // Frees the row buffers and clears the camera mode's word swap.
    void EndDecode();
    // The rules of the lossless reader class: a missing SOI is passed over, only table 0 and
    // one component are accepted, component identifiers are not matched, bytes missing inside
    // the entropy-coded data read as 0xFF, and a bad code in the camera mode stops all further
    // decoding (the remaining rows keep the row buffer's content).
    void SetReaderRules(bool on) { m_readerRules = on; }
    // Writes one complete stream of width x height samples; 0, or non-zero when the frame is
    // refused (a dimension above 65535) or no write callback is set (a full output buffer
    // is never thrown away).
    int Encode(const std::uint16_t* samples, int width, int height, int components);

    // The fixed table of the encoder.
    static const JpegHuffmanTable& EncoderTable();

    // Marker writers; they share the encoder's output buffer.
    void WriteJpegWord(int value);
    void WriteJpegMarker(int code);
    void WriteJpegEOI();
    bool WriteJpegSOF3(const JpegFrameInfo& frame);
    bool WriteJpegFileHeader(const JpegFrameInfo& frame);
    void WriteJpegDHT(JpegHuffmanTable& table, int number);
    bool WriteJpegDRI(const JpegFrameInfo& frame);
    void WriteJpegSOS(const JpegFrameInfo& frame);
    bool WriteJpegScanHeaders(const JpegFrameInfo& frame);
    // Hands the held bytes to the write callback. Bytes are held until more than 4097 are
    // waiting: the 4099th byte sends the first 4098.
    void FlushOutput();
    JpegHuffmanTable* GetTable(int number) { return m_tables[static_cast<std::size_t>(number & 3)].get(); }
    void SetTable(int number, const JpegHuffmanTable& table) {
        m_tables[static_cast<std::size_t>(number & 3)] = std::make_unique<JpegHuffmanTable>(table);
    }

private:
    // Input.
    void ResetInput();
    bool Refill();
    int GetByte();  // -1 at the end of the data
    int Get2Bytes();
    bool SkipBytes(int count);
    int NextMarker();  // -1 at the end of the data
    void RealignForCameraMode();

    // Headers.
    bool ReadJpegFileHeader();
    int ProcessJpegTables();  // the marker that ended the loop, or -1 on failure
    bool ReadDHT();
    bool ReadSOF();
    bool ReadSOS();

    // Entropy-coded data.
    void FillBits();
    int GetBits(int count);
    int DecodeSymbol(const JpegHuffmanTable& table);
    int DecodeDifference(const JpegHuffmanTable& table);
    bool ProcessRestart();
    bool DecodeStandardRow();
    bool DecodeCameraRow();
    template <class Predict>
    void DecodeSpan(std::size_t begin, Predict predict);

    // Encoder output.
    void EmitByte(int value);
    void EmitBits(std::uint32_t code, int size);
    void DrainBits();

    JpegReadCallback m_read;
    JpegWriteCallback m_write;

    std::array<std::uint8_t, 2 + 4096> m_input{};
    int m_inputPos = 2;
    int m_inputCount = 2;
    bool m_readError = false;
    bool m_wordSwap = false;
    bool m_badCodeReported = false;
    bool m_readerRules = false;
    bool m_abort = false;

    // Up to 64 bits ahead of the decoder.
    std::uint64_t m_bitBuffer = 0;
    int m_bitCount = 0;

    JpegFrameInfo m_frame;
    std::array<std::unique_ptr<JpegHuffmanTable>, 4> m_tables;
    std::array<const JpegHuffmanTable*, 4> m_scanTables{};
    std::vector<std::uint16_t> m_previousRow;
    std::vector<std::uint16_t> m_currentRow;
    int m_rowIndex = 0;
    bool m_warnedPsv = false;

    // Flushed when it holds more than 4097 bytes, so it never holds more than 4098.
    std::array<std::uint8_t, 4098> m_output{};
    int m_outputFill = 0;
    std::uint64_t m_outBits = 0;
    int m_outBitCount = 0;
};

void SetJpegCallbacks(JpegReadCallback read, JpegWriteCallback write);
// Decodes through the callbacks into output (capacityBytes long). 0 on success.
int DecodeLosslessJpeg(std::uint16_t* output, std::size_t capacityBytes);
int EncodeLosslessJpeg(const std::uint16_t* samples, int width, int height, int components);
