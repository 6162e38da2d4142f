#include "imagefiles/GifFrames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::size_t kMaxGifFileBytes = std::size_t(64) << 20;
constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeWidth = 12;
constexpr int kMaxMinimumCodeSize = 11;
constexpr std::uint32_t kMinimumDelayMs = 120;
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::int32_t kPixelsPerMetre = 11811;

// Reads from the bytes of the file; every read is checked against the end.
struct SGifReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;

    bool Take(std::size_t count, const std::uint8_t** out) {
        if (count > size - position)
            return false;
        *out = data + position;
        position += count;
        return true;
    }
    bool Byte(std::uint8_t& value) {
        const std::uint8_t* p = nullptr;
        if (!Take(1, &p))
            return false;
        value = *p;
        return true;
    }
    bool AtEnd() const { return position >= size; }
};

std::uint16_t Little16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void StoreLittle32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// `entries` RGB triples as blue, green, red, zero entries.
bool ReadColourTable(SGifReader& reader, int entries, std::vector<std::uint8_t>& table) {
    const std::uint8_t* rgb = nullptr;
    if (!reader.Take(std::size_t(entries) * 3, &rgb))
        return false;
    table.assign(std::size_t(entries) * 4, 0);
    for (int i = 0; i < entries; ++i) {
        table[4 * i] = rgb[3 * i + 2];
        table[4 * i + 1] = rgb[3 * i + 1];
        table[4 * i + 2] = rgb[3 * i];
    }
    return true;
}

// Collects the data sub-blocks up to the zero-length block; false when the bytes end first.
bool ReadSubBlocks(SGifReader& reader, std::vector<std::uint8_t>* collected) {
    for (;;) {
        std::uint8_t length = 0;
        if (!reader.Byte(length))
            return false;
        if (length == 0)
            return true;
        const std::uint8_t* block = nullptr;
        if (!reader.Take(length, &block))
            return false;
        if (collected)
            collected->insert(collected->end(), block, block + length);
    }
}

// Where the decoded pixels go: rows in the order of the image (interlaced or not), only the
// part inside the frame's clipped size is kept.
class CPixelSink {
public:
    CPixelSink(CGifFrame& frame, std::uint32_t sourceWidth, std::uint32_t sourceHeight, bool interlaced)
        : m_frame(frame), m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight), m_interlaced(interlaced),
          m_tableSize(1u << frame.m_bitsPerPixel) {}

    // False when the index lies outside the colour table.
    bool Put(std::uint8_t index) {
        if (index >= m_tableSize)
            return false;
        if (m_row < m_frame.m_height && m_column < m_frame.m_width)
            m_frame.m_raster[std::size_t(m_row) * m_frame.m_bytesPerRow + m_column] = index;
        if (++m_column == m_sourceWidth) {
            m_column = 0;
            ++m_rowsDone;
            NextRow();
        }
        return true;
    }
    bool IsFull() const { return m_rowsDone >= m_sourceHeight; }

private:
    void NextRow() {
        if (!m_interlaced) {
            ++m_row;
            return;
        }
        static constexpr std::array<std::uint32_t, 4> kStart = {0, 4, 2, 1};
        static constexpr std::array<std::uint32_t, 4> kStep = {8, 8, 4, 2};
        m_row += kStep[m_pass];
        while (m_row >= m_sourceHeight && m_pass + 1 < kStart.size()) {
            ++m_pass;
            m_row = kStart[m_pass];
        }
    }

    CGifFrame& m_frame;
    std::uint32_t m_sourceWidth;
    std::uint32_t m_sourceHeight;
    bool m_interlaced;
    std::uint32_t m_tableSize;
    std::uint32_t m_row = 0;
    std::uint32_t m_column = 0;
    std::uint32_t m_rowsDone = 0;
    std::size_t m_pass = 0;
};

// The LZW string table of the decoder.
struct SCodeTable {
    std::array<std::uint16_t, kMaxCodes> prefix;
    std::array<std::uint8_t, kMaxCodes> suffix;
    std::array<std::uint8_t, kMaxCodes> first;
    std::array<std::uint16_t, kMaxCodes> length;
};

// Decodes the image data; false when they are damaged. Data that end before the end code
// leave the rest of the frame at index 0.
bool DecodeLzw(int minimumCodeSize, const std::vector<std::uint8_t>& data, CPixelSink& sink) {
    if (minimumCodeSize > kMaxMinimumCodeSize)
        return false;
    const int clearCode = 1 << minimumCodeSize;
    const int endCode = clearCode + 1;
    auto table = std::make_unique<SCodeTable>();
    for (int i = 0; i < clearCode; ++i) {
        table->prefix[i] = 0;
        table->suffix[i] = static_cast<std::uint8_t>(i);
        table->first[i] = static_cast<std::uint8_t>(i);
        table->length[i] = 1;
    }
    std::array<std::uint8_t, kMaxCodes> stack{};
    int width = minimumCodeSize + 1;
    int nextFree = clearCode + 2;
    int previous = -1;
    const std::uint64_t totalBits = std::uint64_t(data.size()) * 8;
    std::uint64_t bit = 0;
    while (!sink.IsFull()) {
        if (bit + width > totalBits)
            return true;
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code |= ((data[bit >> 3] >> (bit & 7)) & 1) << i;
        if (code == clearCode) {
            width = minimumCodeSize + 1;
            nextFree = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode)
            return true;
        if (code > nextFree || (previous < 0 && code >= clearCode))
            return false;
        if (previous >= 0) {
            if (nextFree >= kMaxCodes || table->length[previous] + 1 > kMaxCodes)
                return false;
            const std::uint8_t appended = code == nextFree ? table->first[previous] : table->first[code];
            table->prefix[nextFree] = static_cast<std::uint16_t>(previous);
            table->suffix[nextFree] = appended;
            table->first[nextFree] = table->first[previous];
            table->length[nextFree] = static_cast<std::uint16_t>(table->length[previous] + 1);
            ++nextFree;
            if (nextFree == (1 << width) && width < kMaxCodeWidth)
                ++width;
        }
        // Walk the string back to front, then hand it out front to back.
        int length = table->length[code];
        for (int c = code, i = length - 1; i >= 0; --i) {
            stack[i] = table->suffix[c];
            c = table->prefix[c];
        }
        for (int i = 0; i < length && !sink.IsFull(); ++i) {
            if (!sink.Put(stack[i]))
                return false;
        }
        previous = code;
    }
    return true;
}

struct SControlExtension {
    bool pending = false;
    std::uint8_t flags = 0;
    std::uint16_t delay = 0;
    std::uint8_t transparentIndex = 0;
};

// Reads one image (descriptor, table and data) into a new frame; none when the frame is
// lost. False when the bytes end inside the image.
bool ReadImage(SGifReader& reader, CGifFrameSet& set, const std::vector<std::uint8_t>& globalTable, int globalBits,
               const SControlExtension& control, std::unique_ptr<CGifFrame>& result) {
    const std::uint8_t* d = nullptr;
    if (!reader.Take(9, &d))
        return false;
    const std::uint32_t left = Little16(d);
    const std::uint32_t top = Little16(d + 2);
    const std::uint32_t sourceWidth = Little16(d + 4);
    const std::uint32_t sourceHeight = Little16(d + 6);
    const std::uint8_t packed = d[8];
    const bool localTable = (packed & 0x80) != 0;
    const int bits = localTable ? (packed & 7) + 1 : globalBits;
    std::vector<std::uint8_t> table;
    if (localTable ? !ReadColourTable(reader, 1 << bits, table) : false)
        return false;
    if (!localTable)
        table.assign(globalTable.begin(), globalTable.begin() + (std::size_t(4) << bits));
    std::uint8_t minimumCodeSize = 0;
    if (!reader.Byte(minimumCodeSize))
        return false;
    std::vector<std::uint8_t> data;
    if (!ReadSubBlocks(reader, &data))
        return false;

    // Clip to the logical screen.
    const std::uint32_t width = left < set.m_width ? std::min(sourceWidth, set.m_width - left) : 0;
    const std::uint32_t height = top < set.m_height ? std::min(sourceHeight, set.m_height - top) : 0;
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxGifFramePixels)
        return true;
    auto frame = std::make_unique<CGifFrame>();
    frame->Init(bits, width, height);
    frame->m_x = left;
    frame->m_y = top;
    if (control.pending) {
        frame->m_transparentIndex = (control.flags & 1) ? control.transparentIndex : -1;
        frame->m_transparency = (control.flags & 0x1C) != 0;
        frame->m_delayMs = std::max<std::uint32_t>(std::uint32_t(control.delay) * 10, kMinimumDelayMs);
    }
    frame->SetColourTable(table);
    CPixelSink sink(*frame, sourceWidth, sourceHeight, (packed & 0x40) != 0);
    if (!DecodeLzw(minimumCodeSize, data, sink))
        return true;
    if (frame->m_transparency && frame->m_transparentIndex >= 0 && !set.m_frames.empty()) {
        const CGifFrame& base = *set.m_frames.front();
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint32_t baseY = top + y;
            std::uint8_t* row = frame->m_raster.data() + std::size_t(y) * frame->m_bytesPerRow;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t baseX = left + x;
                if (row[x] == frame->m_transparentIndex && baseY < base.m_height && baseX < base.m_width)
                    row[x] = base.GetPixel(baseX, baseY);
            }
        }
    }
    result = std::move(frame);
    return true;
}

} // namespace

void CGifFrame::Init(int bitsPerPixel, std::uint32_t width, std::uint32_t height) {
    m_bitsPerPixel = bitsPerPixel;
    m_width = width;
    m_height = height;
    m_transparentIndex = -1;
    m_delayMs = 0;
    m_x = 0;
    m_bytesPerRow = (width + 3) & ~3u;
    m_raster.assign(std::size_t(m_bytesPerRow) * height, 0);
    const std::uint32_t entries = 1u << bitsPerPixel;
    m_colourTable.assign(std::size_t(entries) * 4, 0);
    m_bitmapInfo.assign(kBitmapHeaderBytes + m_colourTable.size(), 0);
    std::uint8_t* h = m_bitmapInfo.data();
    StoreLittle32(h, kBitmapHeaderBytes);
    StoreLittle32(h + 4, width);
    StoreLittle32(h + 8, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
    h[12] = 1;                                                     // planes
    h[14] = static_cast<std::uint8_t>(std::max(bitsPerPixel, 8)); // bit count
    StoreLittle32(h + 24, kPixelsPerMetre);
    StoreLittle32(h + 28, kPixelsPerMetre);
    StoreLittle32(h + 32, entries);
}

void CGifFrame::SetColourTable(const std::vector<std::uint8_t>& table) {
    const std::size_t bytes = std::min(table.size(), m_colourTable.size());
    std::memcpy(m_colourTable.data(), table.data(), bytes);
    std::memcpy(m_bitmapInfo.data() + kBitmapHeaderBytes, table.data(), bytes);
}

int LoadGif(const std::uint8_t* data, std::size_t size, CGifFrameSet& set) {
    set.Clear();
    SGifReader reader{data, data ? size : 0};
    const std::uint8_t* p = nullptr;
    if (!reader.Take(6, &p) || p[0] != 'G' || p[1] != 'I')
        return 0;
    if (!reader.Take(7, &p))
        return 0;
    set.m_width = Little16(p);
    set.m_height = Little16(p + 2);
    const std::uint8_t flags = p[4];
    const int globalBits = (flags & 7) + 1;
    std::vector<std::uint8_t> globalTable;
    if (flags & 0x80) {
        if (!ReadColourTable(reader, 1 << globalBits, globalTable))
            return 0;
    }
    if (globalTable.empty()) {
        globalTable.assign(256 * 4, 0);
        for (int i = 0; i < 256; ++i)
            std::memset(&globalTable[4 * i], i, 3);
    }
    SControlExtension control;
    std::uint8_t block = 0;
    while (reader.Byte(block) && block != kTrailer) {
        if (block == kExtensionIntroducer) {
            std::uint8_t label = 0;
            if (!reader.Byte(label))
                break;
            if (label == kGraphicControlLabel) {
                const std::uint8_t* e = nullptr;
                std::uint8_t terminator = 0;
                if (!reader.Take(5, &e) || !reader.Byte(terminator))
                    break;
                control = {true, e[1], Little16(e + 2), e[4]};
            } else if (!ReadSubBlocks(reader, nullptr)) {
                break;
            }
        } else if (block == kImageSeparator) {
            std::unique_ptr<CGifFrame> frame;
            if (!ReadImage(reader, set, globalTable, globalBits, control, frame))
                break;
            if (frame)
                set.m_frames.push_back(std::move(frame));
            control = SControlExtension();
        }
    }
    return set.GetFrameCount();
}

int LoadGif(const std::u16string& path, CGifFrameSet& set) {
    set.Clear();
    try {
        std::ifstream file(std::filesystem::path(path), std::ios::binary);
        if (!file)
            return 0;
        file.seekg(0, std::ios::end);
        const std::streamoff length = file.tellg();
        if (length <= 0 || std::uint64_t(length) > kMaxGifFileBytes)
            return 0;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        file.seekg(0);
        if (!file.read(reinterpret_cast<char*>(bytes.data()), length))
            return 0;
        return LoadGif(bytes.data(), bytes.size(), set);
    } catch (...) {
        set.Clear();
        return 0;
    }
}
