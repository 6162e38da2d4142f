#include "imagefiles/LosslessJpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr int kDataArea = 4096;
constexpr int kOutputFlush = 4097;

constexpr int kSOF0 = 0xC0;
constexpr int kSOF1 = 0xC1;
constexpr int kSOF3 = 0xC3;
constexpr int kDHT = 0xC4;
constexpr int kSOI = 0xD8;
constexpr int kEOI = 0xD9;
constexpr int kSOS = 0xDA;
constexpr int kDQT = 0xDB;
constexpr int kDRI = 0xDD;
constexpr int kAPP0 = 0xE0;
constexpr int kRST0 = 0xD0;
constexpr int kTEM = 0x01;

void Message(const char* text) { std::fputs(text, stderr); }

void ReverseGroups(std::uint8_t* data, int count) {
    for (int i = 0; i + 4 <= count; i += 4) {
        std::swap(data[i], data[i + 3]);
        std::swap(data[i + 1], data[i + 2]);
    }
}

JpegHuffmanTable MakeEncoderTable() {
    JpegHuffmanTable table;
    const std::uint8_t bits[16] = {0, 2, 1, 4, 2, 3, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    const std::uint8_t values[17] = {6, 7, 5, 4, 8, 9, 10, 3, 11, 1, 2, 12, 0, 13, 14, 15, 16};
    for (int l = 1; l <= 16; ++l)
        table.bits[l] = bits[l - 1];
    std::copy(std::begin(values), std::end(values), table.huffval.begin());
    table.symbolCount = 17;
    table.Derive();
    return table;
}

}  // namespace

// Annex C of T.81: code lengths in order, codes counting up and doubling at each new length.
bool JpegHuffmanTable::Derive() {
    ehufco.fill(0);
    ehufsi.fill(0);
    lookLength.fill(0);
    lookSymbol.fill(0);
    int code = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
        valptr[l] = index;
        mincode[l] = code;
        for (int i = 0; i < bits[l]; ++i, ++index, ++code) {
            // A code that no longer fits in l bits means BITS promise more codes than exist.
            if (code >= (1 << l))
                return false;
            const int symbol = huffval[index];
            if (symbol <= 16) {
                ehufco[symbol] = static_cast<std::uint16_t>(code);
                ehufsi[symbol] = static_cast<std::uint8_t>(l);
            }
            if (l <= 8) {
                const int first = code << (8 - l);
                for (int k = 0; k < (1 << (8 - l)); ++k) {
                    lookLength[first + k] = static_cast<std::uint8_t>(l);
                    lookSymbol[first + k] = static_cast<std::uint8_t>(symbol);
                }
            }
        }
        maxcode[l] = bits[l] != 0 ? code - 1 : -1;
        code <<= 1;
    }
    maxcode[17] = 0xFFFFF;
    return true;
}

CLosslessJpeg::CLosslessJpeg() = default;
CLosslessJpeg::~CLosslessJpeg() = default;

void CLosslessJpeg::SetCallbacks(JpegReadCallback read, JpegWriteCallback write) {
    m_read = std::move(read);
    m_write = std::move(write);
}

const JpegHuffmanTable& CLosslessJpeg::EncoderTable() {
    static const JpegHuffmanTable table = MakeEncoderTable();
    return table;
}

// ---- Input ----

void CLosslessJpeg::ResetInput() {
    m_inputPos = 2;
    m_inputCount = 2;
    m_readError = false;
    m_wordSwap = false;
    m_badCodeReported = false;
    m_abort = false;
    m_bitBuffer = 0;
    m_bitCount = 0;
}

bool CLosslessJpeg::Refill() {
    int n = m_read ? m_read(m_input.data() + 2, kDataArea) : -1;
    if (n < 0) {
        m_readError = true;
        n = 0;
    }
    n = std::min(n, kDataArea);
    m_inputPos = 2;
    m_inputCount = 2 + n;
    if (m_wordSwap)
        ReverseGroups(m_input.data() + 2, n);
    return n > 0;
}

inline int CLosslessJpeg::GetByte() {
    if (m_inputPos >= m_inputCount && !Refill())
        return -1;
    return m_input[m_inputPos++];
}

int CLosslessJpeg::Get2Bytes() {
    const int high = GetByte();
    const int low = GetByte();
    if (high < 0 || low < 0)
        return -1;
    return (high << 8) | low;
}

bool CLosslessJpeg::SkipBytes(int count) {
    for (int i = 0; i < count; ++i)
        if (GetByte() < 0)
            return false;
    return true;
}

int CLosslessJpeg::NextMarker() {
    for (;;) {
        int c = GetByte();
        while (c >= 0 && c != 0xFF)
            c = GetByte();
        while (c == 0xFF)
            c = GetByte();
        if (c < 0)
            return -1;
        if (c != 0)
            return c;
    }
}

void CLosslessJpeg::RealignForCameraMode() {
    const int unread = m_inputCount - m_inputPos;
    std::memmove(m_input.data() + 2, m_input.data() + m_inputPos, static_cast<std::size_t>(unread));
    int fill = unread;
    while (fill < kDataArea && m_read) {
        const int n = m_read(m_input.data() + 2 + fill, kDataArea - fill);
        if (n < 0)
            m_readError = true;
        if (n <= 0)
            break;
        fill += std::min(n, kDataArea - fill);
    }
    ReverseGroups(m_input.data() + 2, fill);
    m_inputPos = 2;
    m_inputCount = 2 + fill;
    m_wordSwap = true;
}

// ---- Headers ----

bool CLosslessJpeg::ReadJpegFileHeader() {
    const int c1 = GetByte();
    const int c2 = GetByte();
    if (c1 != 0xFF || c2 != kSOI) {
        Message("Not a JPEG file\n");
        if (!m_readerRules)
            return false;
        // The reader passes two further bytes over and goes on as if the header were valid.
        GetByte();
        GetByte();
    }
    m_frame.restartInterval = 0;
    const int marker = ProcessJpegTables();
    if (marker < 0)
        return false;
    if (marker == kSOF0 || marker == kSOF1 || marker == kSOF3)
        return ReadSOF();
    std::fprintf(stderr, "Unsupported SOF marker type 0x%02x", marker);
    return true;  // fails at the scan header: the frame has no components
}

int CLosslessJpeg::ProcessJpegTables() {
    for (;;) {
        const int marker = NextMarker();
        if (marker < 0)
            return -1;
        switch (marker) {
        case kDHT:
            if (!ReadDHT())
                return -1;
            break;
        case kDRI: {
            if (Get2Bytes() != 4) {
                Message("Bogus length in DRI");
                return -1;
            }
            const int interval = Get2Bytes();
            if (interval < 0)
                return -1;
            m_frame.restartInterval = interval;
            break;
        }
        case kAPP0: {
            const int length = Get2Bytes();
            if (length < 0)
                return -1;
            if (length >= 3 && !SkipBytes(length - 2))
                return -1;
            break;
        }
        case kDQT:
            Message("Not a lossless JPEG file.\n");
            break;
        case kTEM:
        case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        case 0xD4: case 0xD5: case 0xD6: case 0xD7:
            std::fprintf(stderr, "Warning: unexpected marker 0x%02x", marker);
            break;
        case 0xC0: case 0xC1: case 0xC2: case 0xC3:
        case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9: case 0xCA: case 0xCB:
        case 0xCD: case 0xCE: case 0xCF:
        case kSOI: case kEOI: case kSOS:
            return marker;
        default: {
            const int length = Get2Bytes();
            if (length < 0)
                return -1;
            if (length >= 3 && !SkipBytes(length - 2))
                return -1;
            break;
        }
        }
    }
}

bool CLosslessJpeg::ReadDHT() {
    int length = Get2Bytes();
    if (length < 0)
        return false;
    length -= 2;
    while (length > 0) {
        const int index = GetByte();
        if (index < 0)
            return false;
        JpegHuffmanTable table;
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            const int c = GetByte();
            if (c < 0)
                return false;
            table.bits[l] = static_cast<std::uint8_t>(c);
            count += c;
        }
        if (count > 256) {
            Message("Bogus DHT counts");
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const int c = GetByte();
            if (c < 0)
                return false;
            // A lossless difference category is 0..16; a larger symbol cannot be decoded.
            if (c > 16) {
                Message("Bogus Huffman symbol in DHT\n");
                return false;
            }
            table.huffval[i] = static_cast<std::uint8_t>(c);
        }
        table.symbolCount = count;
        length -= 1 + 16 + count;
        if (index & 0x10) {
            Message("Huffman table for lossless JPEG is not defined.\n");
            std::fprintf(stderr, "Bogus DHT index %d", index);
            return false;
        }
        if (index < 0 || index > 3 || (m_readerRules && index != 0)) {
            std::fprintf(stderr, "Bogus DHT index %d", index);
            return false;
        }
        if (!table.Derive()) {
            Message("Bogus Huffman table definition\n");
            return false;
        }
        if (!m_tables[index]) {
            m_tables[index].reset(new (std::nothrow) JpegHuffmanTable);
            if (!m_tables[index]) {
                Message("Can't malloc HuffmanTable\n");
                return false;
            }
        }
        *m_tables[index] = table;
    }
    return true;
}

bool CLosslessJpeg::ReadSOF() {
    const int length = Get2Bytes();
    const int precision = GetByte();
    const int height = Get2Bytes();
    const int width = Get2Bytes();
    const int count = GetByte();
    if (length < 0 || precision < 0 || height < 0 || width < 0 || count < 0)
        return false;
    if (height <= 0 || width <= 0 || count <= 0) {
        Message("Empty JPEG image (DNL not supported)");
        return false;
    }
    if (precision < 2 || precision > 16) {
        Message("Unsupported JPEG data precision");
        return false;
    }
    if (length != count * 3 + 8) {
        Message("Bogus SOF length");
        return false;
    }
    // Only four components can take part in a scan; more are refused with the scan's message.
    if (count > 4) {
        Message("Too many components for interleaved scan");
        return false;
    }
    m_frame.width = width;
    m_frame.height = height;
    m_frame.precision = precision;
    m_frame.componentCount = count;
    for (int i = 0; i < count; ++i) {
        auto& component = m_frame.components[static_cast<std::size_t>(i)];
        component.id = GetByte();
        const int sampling = GetByte();
        if (component.id < 0 || sampling < 0 || GetByte() < 0)
            return false;
        component.hSampling = (sampling >> 4) & 15;
        component.vSampling = sampling & 15;
    }
    return true;
}

bool CLosslessJpeg::ReadSOS() {
    const int length = Get2Bytes();
    const int count = GetByte();
    if (length < 0 || count < 0)
        return false;
    if (length != count * 2 + 6 || count < 1 || count > 4) {
        Message("Bogus SOS length");
        return false;
    }
    m_frame.scanCount = count;
    for (int i = 0; i < count; ++i) {
        const int id = GetByte();
        const int tables = GetByte();
        if (id < 0 || tables < 0)
            return false;
        if (m_readerRules) {
            // Only the first component's table counts; identifiers are not matched.
            m_frame.scanComponent[static_cast<std::size_t>(i)] = 0;
            if (i == 0)
                m_frame.components[0].tableNumber = (tables >> 4) & 15;
            continue;
        }
        int found = -1;
        for (int c = 0; c < m_frame.componentCount; ++c)
            if (m_frame.components[static_cast<std::size_t>(c)].id == id) {
                found = c;
                break;
            }
        if (found < 0) {
            Message("Invalid component number in SOS");
            return false;
        }
        m_frame.scanComponent[static_cast<std::size_t>(i)] = found;
        m_frame.components[static_cast<std::size_t>(found)].tableNumber = (tables >> 4) & 15;
    }
    const int ss = GetByte();
    const int se = GetByte();
    const int ahal = GetByte();
    if (ss < 0 || se < 0 || ahal < 0)
        return false;
    m_frame.selection = ss;
    m_frame.pointTransform = ahal & 15;
    return true;
}

// ---- Entropy-coded data ----

void CLosslessJpeg::FillBits() {
    while (m_bitCount <= 56) {
        int c;
        if (m_inputPos < m_inputCount) {
            c = m_input[static_cast<std::size_t>(m_inputPos++)];
        } else {
            c = GetByte();
            if (c < 0) {
                // Past the end of the data: zero bits (the reader: 0xFF bytes).
                m_bitBuffer = (m_bitBuffer << 8) | (m_readerRules ? 0xFFu : 0u);
                m_bitCount += 8;
                continue;
            }
        }
        if (c == 0xFF && !m_wordSwap) {
            const int next = GetByte();
            if (next > 0) {
                // A marker: leave it for the restart or the end; zero bits stand in.
                m_inputPos -= 2;
                m_input[static_cast<std::size_t>(m_inputPos)] = 0xFF;
                m_input[static_cast<std::size_t>(m_inputPos) + 1] = static_cast<std::uint8_t>(next);
                if (m_bitCount > 0)
                    return;
                c = 0;
            }
        }
        m_bitBuffer = (m_bitBuffer << 8) | static_cast<std::uint32_t>(c);
        m_bitCount += 8;
    }
}

inline int CLosslessJpeg::GetBits(int count) {
    if (m_bitCount < count)
        FillBits();
    if (m_bitCount < count) {
        // Stopped at a marker with too few bits; the rest reads as zero bits.
        m_bitBuffer <<= (count - m_bitCount);
        m_bitCount = count;
    }
    m_bitCount -= count;
    return static_cast<int>((m_bitBuffer >> m_bitCount) & ((1u << count) - 1));
}

inline int CLosslessJpeg::DecodeSymbol(const JpegHuffmanTable& table) {
    if (m_bitCount < 16)
        FillBits();
    if (m_bitCount >= 8) {
        const auto look = static_cast<std::size_t>((m_bitBuffer >> (m_bitCount - 8)) & 0xFF);
        const int length = table.lookLength[look];
        if (length != 0) {
            m_bitCount -= length;
            return table.lookSymbol[look];
        }
    }
    int code = GetBits(8);
    int l = 8;
    while (l <= 16 && code > table.maxcode[static_cast<std::size_t>(l)]) {
        code = (code << 1) | GetBits(1);
        ++l;
    }
    if (l > 16) {
        if (m_readerRules && m_wordSwap) {
            // The reader's camera mode decodes nothing further after a bad code.
            if (!m_abort)
                Message("Corrupt JPEG data: bad Huffman code\n");
            m_abort = true;
        } else if (!m_badCodeReported) {
            Message("Corrupt JPEG data: bad Huffman code");
        }
        m_badCodeReported = true;
        return 0;
    }
    const int index = table.valptr[static_cast<std::size_t>(l)] + code - table.mincode[static_cast<std::size_t>(l)];
    return table.huffval[static_cast<std::size_t>(index & 0xFF)];
}

inline int CLosslessJpeg::DecodeDifference(const JpegHuffmanTable& table) {
    const int s = DecodeSymbol(table);
    if (s == 0)
        return 0;
    if (s >= 16)
        return 32768;
    const int v = GetBits(s);
    return v >= (1 << (s - 1)) ? v : v - (1 << s) + 1;
}

bool CLosslessJpeg::ProcessRestart() {
    m_bitBuffer = 0;
    m_bitCount = 0;
    const int marker = NextMarker();
    if (marker != kRST0 + m_frame.nextRestart) {
        Message("Error: Corrupt JPEG data.  Exiting...\n");
        return false;
    }
    m_frame.rowsLeft = m_frame.restartRows;
    m_frame.nextRestart = (m_frame.nextRestart + 1) & 7;
    return true;
}

// Decodes the current row from sample begin on; predict(ra, rb, rc) gives the prediction.
template <class Predict>
inline void CLosslessJpeg::DecodeSpan(std::size_t begin, Predict predict) {
    std::uint16_t* cur = m_currentRow.data();
    const std::uint16_t* up = m_previousRow.data();
    const std::size_t n = m_currentRow.size();
    const auto nc = static_cast<std::size_t>(m_frame.scanCount);
    if (nc == 1) {
        const JpegHuffmanTable& table = *m_scanTables[0];
        for (std::size_t i = begin; i < n; ++i)
            cur[i] = static_cast<std::uint16_t>(predict(cur[i - 1], up[i], up[i - 1]) + DecodeDifference(table));
        return;
    }
    std::size_t c = begin % nc;
    for (std::size_t i = begin; i < n; ++i) {
        const int diff = DecodeDifference(*m_scanTables[c]);
        if (++c == nc)
            c = 0;
        cur[i] = static_cast<std::uint16_t>(predict(cur[i - nc], up[i], up[i - nc]) + diff);
    }
}

bool CLosslessJpeg::DecodeStandardRow() {
    const bool restarts = m_frame.restartInterval != 0;
    bool firstRow = m_rowIndex == 0;
    if (m_rowIndex > 0 && restarts && m_frame.rowsLeft == 0) {
        if (!ProcessRestart())
            return false;
        firstRow = true;
    }
    if (restarts)
        --m_frame.rowsLeft;
    const auto nc = static_cast<std::size_t>(m_frame.scanCount);
    std::uint16_t* cur = m_currentRow.data();
    const std::uint16_t* up = m_previousRow.data();
    const int shift = m_frame.precision - m_frame.pointTransform - 1;
    const int firstPrediction = shift >= 0 ? (1 << shift) : 0;
    for (std::size_t c = 0; c < nc; ++c)
        cur[c] = static_cast<std::uint16_t>((firstRow ? firstPrediction : up[c]) + DecodeDifference(*m_scanTables[c]));
    if (firstRow) {
        DecodeSpan(nc, [](int ra, int, int) { return ra; });
        return true;
    }
    switch (m_frame.selection) {
    case 0: DecodeSpan(nc, [](int, int, int) { return 0; }); break;
    case 1: DecodeSpan(nc, [](int ra, int, int) { return ra; }); break;
    case 2: DecodeSpan(nc, [](int, int rb, int) { return rb; }); break;
    case 3: DecodeSpan(nc, [](int, int, int rc) { return rc; }); break;
    case 4: DecodeSpan(nc, [](int ra, int rb, int rc) { return ra + rb - rc; }); break;
    case 5: DecodeSpan(nc, [](int ra, int rb, int rc) { return ra + ((rb - rc) >> 1); }); break;
    case 6: DecodeSpan(nc, [](int ra, int rb, int rc) { return rb + ((ra - rc) >> 1); }); break;
    case 7: DecodeSpan(nc, [](int ra, int rb, int) { return (ra + rb) >> 1; }); break;
    default:
        if (!m_warnedPsv && m_currentRow.size() > nc)
            Message("Warning: Undefined PSV\n");
        m_warnedPsv = true;
        DecodeSpan(nc, [](int, int, int) { return 0; });
        break;
    }
    return true;
}

bool CLosslessJpeg::DecodeCameraRow() {
    const JpegHuffmanTable& table = *m_scanTables[0];
    std::uint16_t* cur = m_currentRow.data();
    const std::size_t width = m_currentRow.size();
    int predictor[2] = {32768, 32768};
    for (std::size_t x = 0; x < width && !m_abort; ++x) {
        int& p = predictor[x & 1];
        const int diff = DecodeDifference(table);
        if (m_abort)
            break;
        p = (p + diff) & 0xFFFF;
        cur[x] = static_cast<std::uint16_t>(p);
    }
    return !m_readError;
}

int CLosslessJpeg::BeginDecode() {
    ResetInput();
    m_frame = JpegFrameInfo{};
    for (auto& table : m_tables)
        table.reset();
    m_scanTables.fill(nullptr);
    m_rowIndex = 0;
    m_warnedPsv = false;
    EndDecode();

    if (!ReadJpegFileHeader())
        return -1;
    const int marker = ProcessJpegTables();
    if (marker < 0)
        return -1;
    if (marker == kEOI)
        return -1;
    if (marker != kSOS) {
        std::fprintf(stderr, "Unexpected marker 0x%02x", marker);
        return -1;
    }
    if (!ReadSOS())
        return -1;

    if (m_readerRules && (m_frame.componentCount > 1 || m_frame.scanCount > 1)) {
        Message("Too many components for interleaved scan");
        return -1;
    }
    for (int c = 0; c < m_frame.componentCount; ++c) {
        const auto& component = m_frame.components[static_cast<std::size_t>(c)];
        if (component.hSampling != 1 || component.vSampling != 1) {
            Message("Error: Downsampling is not supported.\n");
            return -1;
        }
    }
    if (m_frame.width <= 0 || m_frame.height <= 0 || m_frame.componentCount <= 0) {
        Message("Empty JPEG image (DNL not supported)");
        return -1;
    }
    for (int c = 0; c < m_frame.scanCount; ++c) {
        const auto& component = m_frame.components[static_cast<std::size_t>(m_frame.scanComponent[static_cast<std::size_t>(c)])];
        if (component.tableNumber > 3 || !m_tables[static_cast<std::size_t>(component.tableNumber)]) {
            Message("Error: Use of undefined Huffman table\n");
            return -1;
        }
        m_scanTables[static_cast<std::size_t>(c)] = m_tables[static_cast<std::size_t>(component.tableNumber)].get();
    }
    const bool cameraMode = m_frame.selection == 8;
    const std::size_t rowSamples = static_cast<std::size_t>(m_frame.width) *
                                   static_cast<std::size_t>(cameraMode ? 1 : m_frame.scanCount);
    try {
        m_previousRow.assign(rowSamples, 0);
    } catch (const std::bad_alloc&) {
        Message("Not enough memory for mcuROW1\n");
        EndDecode();
        return -1;
    }
    try {
        m_currentRow.assign(rowSamples, 0);
    } catch (const std::bad_alloc&) {
        Message("Not enough memory for mcuROW2\n");
        EndDecode();
        return -1;
    }
    m_frame.restartRows = m_frame.restartInterval / m_frame.width;
    m_frame.rowsLeft = m_frame.restartRows;
    m_frame.nextRestart = 0;
    m_bitBuffer = 0;
    m_bitCount = 0;
    if (cameraMode)
        RealignForCameraMode();
    return 0;
}

bool CLosslessJpeg::DecodeNextRow() {
    if (m_rowIndex >= m_frame.height)
        return false;
    bool ok;
    if (m_frame.selection == 8) {
        ok = DecodeCameraRow();
    } else {
        if (m_rowIndex > 0)
            std::swap(m_previousRow, m_currentRow);
        ok = DecodeStandardRow();
    }
    ++m_rowIndex;
    return ok;
}

void CLosslessJpeg::EndDecode() {
    m_previousRow = {};
    m_currentRow = {};
    m_wordSwap = false;
}

int CLosslessJpeg::Decode(std::uint16_t* output, std::size_t capacityBytes) {
    if (BeginDecode() != 0) {
        EndDecode();
        return -1;
    }
    const std::size_t rowSamples = RowSamples();
    const std::size_t needed = rowSamples * static_cast<std::size_t>(m_frame.height) * sizeof(std::uint16_t);
    if (output == nullptr || needed > capacityBytes) {
        Message("Error: Image is larger than the output buffer.\n");
        EndDecode();
        return -1;
    }
    const bool cameraMode = m_frame.selection == 8;
    bool ok = true;
    for (int row = 0; row < m_frame.height; ++row) {
        // The standard process goes on to the last row after a failed read; the camera mode
        // stops at the end of the row.
        const bool rowOk = DecodeNextRow();
        if (!rowOk && !m_readError) {
            ok = false;  // a wrong restart marker
            break;
        }
        std::memcpy(output, Row(), rowSamples * sizeof(std::uint16_t));
        output += rowSamples;
        if (cameraMode && m_readError)
            break;
    }
    EndDecode();
    return ok && !m_readError ? 0 : -1;
}

// ---- Encoder ----

void CLosslessJpeg::FlushOutput() {
    if (m_outputFill > 0 && m_write)
        m_write(m_output.data(), m_outputFill);
    m_outputFill = 0;
}

inline void CLosslessJpeg::EmitByte(int value) {
    if (m_outputFill > kOutputFlush)
        FlushOutput();
    m_output[static_cast<std::size_t>(m_outputFill++)] = static_cast<std::uint8_t>(value);
}

// Writes the whole bytes held, each 0xFF followed by a stuffed 0x00.
inline void CLosslessJpeg::DrainBits() {
    while (m_outBitCount >= 8) {
        m_outBitCount -= 8;
        const int byte = static_cast<int>((m_outBits >> m_outBitCount) & 0xFF);
        EmitByte(byte);
        if (byte == 0xFF)
            EmitByte(0);
    }
}

// Codes of up to 25 bits collect until 32 bits are held.
inline void CLosslessJpeg::EmitBits(std::uint32_t code, int size) {
    m_outBits = (m_outBits << size) | (code & ((1u << size) - 1));
    m_outBitCount += size;
    if (m_outBitCount >= 32)
        DrainBits();
}

void CLosslessJpeg::WriteJpegWord(int value) {
    EmitByte((value >> 8) & 0xFF);
    EmitByte(value & 0xFF);
}

void CLosslessJpeg::WriteJpegMarker(int code) {
    EmitByte(0xFF);
    EmitByte(code);
}

void CLosslessJpeg::WriteJpegEOI() { WriteJpegMarker(kEOI); }

bool CLosslessJpeg::WriteJpegSOF3(const JpegFrameInfo& frame) {
    if (frame.width > 65535 || frame.height > 65535) {
        Message("Maximum image dimension for JFIF is 65535 pixels\n");
        return false;
    }
    WriteJpegMarker(kSOF3);
    WriteJpegWord(3 * frame.componentCount + 8);
    EmitByte(frame.precision);
    WriteJpegWord(frame.height);
    WriteJpegWord(frame.width);
    EmitByte(frame.componentCount);
    for (int i = 0; i < frame.componentCount; ++i) {
        const auto& component = frame.components[static_cast<std::size_t>(i)];
        EmitByte(component.id);
        EmitByte(component.hSampling * 16 + component.vSampling);
        EmitByte(0);
    }
    return true;
}

bool CLosslessJpeg::WriteJpegFileHeader(const JpegFrameInfo& frame) {
    WriteJpegMarker(kSOI);
    return WriteJpegSOF3(frame);
}

void CLosslessJpeg::WriteJpegDHT(JpegHuffmanTable& table, int number) {
    WriteJpegMarker(kDHT);
    WriteJpegWord(19 + table.symbolCount);
    EmitByte(number);
    for (int l = 1; l <= 16; ++l)
        EmitByte(table.bits[static_cast<std::size_t>(l)]);
    for (int i = 0; i < table.symbolCount; ++i)
        EmitByte(table.huffval[static_cast<std::size_t>(i)]);
    table.sentTable = true;
}

bool CLosslessJpeg::WriteJpegDRI(const JpegFrameInfo& frame) {
    const long interval = static_cast<long>(frame.restartRows) * frame.width;
    if (interval >= 65536) {
        Message("Error: Restart interval is too big.\n");
        std::fprintf(stderr, "It should be less than %d rows.\n", frame.width > 0 ? 65535 / frame.width : 0);
        return false;
    }
    WriteJpegMarker(kDRI);
    WriteJpegWord(4);
    WriteJpegWord(static_cast<int>(interval));
    return true;
}

void CLosslessJpeg::WriteJpegSOS(const JpegFrameInfo& frame) {
    WriteJpegMarker(kSOS);
    WriteJpegWord(2 * frame.scanCount + 6);
    EmitByte(frame.scanCount);
    for (int i = 0; i < frame.scanCount; ++i) {
        const auto& component = frame.components[static_cast<std::size_t>(frame.scanComponent[static_cast<std::size_t>(i)])];
        EmitByte(component.id);
        EmitByte(component.tableNumber * 16);
    }
    EmitByte(frame.selection);
    EmitByte(0);
    EmitByte(frame.pointTransform & 0x0F);
}

bool CLosslessJpeg::WriteJpegScanHeaders(const JpegFrameInfo& frame) {
    for (int i = 0; i < frame.scanCount; ++i) {
        const int number = frame.components[static_cast<std::size_t>(frame.scanComponent[static_cast<std::size_t>(i)])].tableNumber;
        auto& table = m_tables[static_cast<std::size_t>(number & 3)];
        if (table && !table->sentTable)
            WriteJpegDHT(*table, number);
    }
    if (frame.restartRows != 0 && !WriteJpegDRI(frame))
        return false;
    WriteJpegSOS(frame);
    return true;
}

int CLosslessJpeg::Encode(const std::uint16_t* samples, int width, int height, int components) {
    m_outputFill = 0;
    // Without a receiver a full buffer would have nowhere to go: nothing is encoded.
    if (!m_write)
        return -1;
    m_outBits = 0;
    m_outBitCount = 0;
    m_frame = JpegFrameInfo{};
    for (auto& table : m_tables)
        table.reset();
    components = std::clamp(components, 1, 4);
    m_frame.width = width;
    m_frame.height = height;
    m_frame.precision = 16;
    m_frame.componentCount = components;
    m_frame.scanCount = components;
    for (int i = 0; i < components; ++i) {
        m_frame.components[static_cast<std::size_t>(i)] = {i, 1, 1, 0};
        m_frame.scanComponent[static_cast<std::size_t>(i)] = i;
    }
    m_frame.selection = 6;
    m_tables[0] = std::make_unique<JpegHuffmanTable>(EncoderTable());

    if (!WriteJpegFileHeader(m_frame) || !WriteJpegScanHeaders(m_frame)) {
        m_outputFill = 0;
        return -1;
    }

    const JpegHuffmanTable& table = *m_tables[0];
    auto code = [&](int difference) {
        const int d = static_cast<std::int16_t>(static_cast<std::uint16_t>(difference));
        const int magnitude = d < 0 ? -d : d;
        const int category = magnitude == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(magnitude));
        const auto c = static_cast<std::size_t>(category);
        if (category != 0 && category < 16) {
            // The code and its additional bits in one go (at most 10 + 15 bits).
            const std::uint32_t extra = static_cast<std::uint32_t>(d < 0 ? d - 1 : d) & ((1u << category) - 1);
            EmitBits((static_cast<std::uint32_t>(table.ehufco[c]) << category) | extra, table.ehufsi[c] + category);
        } else {
            EmitBits(table.ehufco[c], table.ehufsi[c]);
        }
    };
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = samples + static_cast<std::size_t>(y) * w;
        if (width <= 0)
            break;
        if (y == 0) {
            code(row[0] - 32768);
            for (std::size_t x = 1; x < w; ++x)
                code(row[x] - row[x - 1]);
        } else {
            const std::uint16_t* up = row - w;
            code(row[0] - up[0]);
            for (std::size_t x = 1; x < w; ++x) {
                const int prediction = up[x] + ((row[x - 1] - up[x - 1]) >> 1);
                code(row[x] - prediction);
            }
        }
    }
    EmitBits(0x7F, 7);
    DrainBits();
    m_outBitCount = 0;
    FlushOutput();
    WriteJpegEOI();
    FlushOutput();
    return 0;
}

// ---- The process-wide form ----

namespace {

CLosslessJpeg& ThreadCodec() {
    thread_local CLosslessJpeg codec;
    return codec;
}

}  // namespace

void SetJpegCallbacks(JpegReadCallback read, JpegWriteCallback write) {
    ThreadCodec().SetCallbacks(std::move(read), std::move(write));
}

int DecodeLosslessJpeg(std::uint16_t* output, std::size_t capacityBytes) {
    return ThreadCodec().Decode(output, capacityBytes);
}

int EncodeLosslessJpeg(const std::uint16_t* samples, int width, int height, int components) {
    return ThreadCodec().Encode(samples, width, height, components);
}
