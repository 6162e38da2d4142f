// A little-endian TIFF shot header as a back sends it, for tests: a reduced RGB preview and a
// raw (colour filter array) directory, each as IFD0, IFD1 or SubIFD, with EXIF and maker-note
// directories of the test's fields. The fields are written children first, so that every
// offset is known when an entry needs it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// One directory entry: its value as little-endian bytes, placed inline or after the IFD.
struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes data;
    // A value that lies elsewhere: its offset is given, no data is written.
    std::uint32_t fixedOffset = 0;
};

inline void Put(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Field Shorts(std::uint16_t tag, std::vector<std::uint16_t> values) {
    Field f{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
    for (auto v : values)
        Put(f.data, v, 2);
    return f;
}
inline Field SShorts(std::uint16_t tag, std::vector<std::int16_t> values) {
    Field f = Shorts(tag, {});
    f.type = 8;
    f.count = static_cast<std::uint32_t>(values.size());
    for (auto v : values)
        Put(f.data, static_cast<std::uint16_t>(v), 2);
    return f;
}
inline Field Longs(std::uint16_t tag, std::vector<std::uint32_t> values) {
    Field f{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
    for (auto v : values)
        Put(f.data, v, 4);
    return f;
}
inline Field Rationals(std::uint16_t tag, std::vector<std::uint32_t> parts, std::uint16_t type = 5) {
    Field f{tag, type, static_cast<std::uint32_t>(parts.size() / 2), {}};
    for (auto v : parts)
        Put(f.data, v, 4);
    return f;
}
inline Field Ascii(std::uint16_t tag, const std::string& text) {
    Field f{tag, 2, static_cast<std::uint32_t>(text.size() + 1), Bytes(text.begin(), text.end())};
    f.data.push_back(0);
    return f;
}
inline Field Bytes7(std::uint16_t tag, Bytes bytes) {
    return Field{tag, 7, static_cast<std::uint32_t>(bytes.size()), std::move(bytes)};
}

// A little-endian TIFF written children first, so that every offset is known when an entry
// needs it.
class CTiffWriter {
public:
    CTiffWriter() : m_b{'I', 'I', 42, 0, 0, 0, 0, 0} {}
    std::uint32_t Data(const Bytes& data) {
        Align();
        const auto at = static_cast<std::uint32_t>(m_b.size());
        m_b.insert(m_b.end(), data.begin(), data.end());
        return at;
    }
    std::uint32_t Ifd(std::vector<Field> fields, std::uint32_t next = 0) {
        std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& c) { return a.tag < c.tag; });
        Align();
        const auto at = static_cast<std::uint32_t>(m_b.size());
        const std::size_t dataStart = at + 2 + 12 * fields.size() + 4;
        Bytes table, data;
        Put(table, fields.size(), 2);
        for (const Field& f : fields) {
            Put(table, f.tag, 2);
            Put(table, f.type, 2);
            Put(table, f.count, 4);
            if (f.fixedOffset) {
                Put(table, f.fixedOffset, 4);
            } else if (f.data.size() <= 4) {
                Bytes v = f.data;
                v.resize(4, 0);
                table.insert(table.end(), v.begin(), v.end());
            } else {
                Put(table, dataStart + data.size(), 4);
                data.insert(data.end(), f.data.begin(), f.data.end());
                if (data.size() % 2)
                    data.push_back(0);
            }
        }
        Put(table, next, 4);
        m_b.insert(m_b.end(), table.begin(), table.end());
        m_b.insert(m_b.end(), data.begin(), data.end());
        return at;
    }
    // The directory's size as a maker-note value.
    static std::uint32_t IfdSize(std::size_t fields) { return static_cast<std::uint32_t>(2 + 12 * fields + 4); }
    Bytes Finish(std::uint32_t ifd0) {
        for (int i = 0; i < 4; ++i)
            m_b[4 + i] = static_cast<std::uint8_t>(ifd0 >> (8 * i));
        return m_b;
    }
    std::size_t Size() const { return m_b.size(); }

private:
    void Align() {
        if (m_b.size() % 2)
            m_b.push_back(0);
    }
    Bytes m_b;
};

// What a shot header holds; each test changes what it checks.
struct Shot {
    std::uint32_t rawWidth = 64, rawHeight = 32;
    std::uint16_t previewBits = 8;
    bool rawAsIfd0 = false;       // IFD0 raw, IFD1 preview (else preview IFD0, raw SubIFD)
    std::uint32_t previewSubfile = 1;
    std::size_t padTo = 0;  // the file is padded with zero bytes to this length
    std::uint16_t rawCompression = 0;  // 0: by size (7 above 4096 bytes, else 1), else this value
    // The preview's size and pixels (8-bit RGB); 0 and empty: 4 x 2 pixels of a counting pattern.
    std::uint32_t previewWidth = 0, previewHeight = 0;
    Bytes previewPixels;
    std::vector<Field> ifd0, exif, maker, raw;
};

constexpr std::uint32_t kPreviewWidth = 4, kPreviewHeight = 2;

inline Bytes Build(const Shot& s) {
    CTiffWriter w;
    const std::uint32_t previewWidth = s.previewWidth != 0 ? s.previewWidth : kPreviewWidth;
    const std::uint32_t previewHeight = s.previewHeight != 0 ? s.previewHeight : kPreviewHeight;
    Bytes previewPixels = s.previewPixels;
    if (previewPixels.empty()) {
        previewPixels.resize(previewWidth * previewHeight * 3 * (s.previewBits / 8));
        for (std::size_t i = 0; i < previewPixels.size(); ++i)
            previewPixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const std::uint32_t previewData = w.Data(previewPixels);
    // Small raw images are stored whole; larger ones as a short compressed strip.
    const std::uint64_t rawBytes = std::uint64_t{s.rawWidth} * s.rawHeight * 2;
    const bool compressed = s.rawCompression != 0 ? s.rawCompression != 1 : rawBytes > 4096;
    const std::uint32_t rawLength = compressed ? 64 : static_cast<std::uint32_t>(rawBytes);
    const std::uint32_t rawData = w.Data(Bytes(rawLength, 0x55));
    std::uint32_t exifOffset = 0;
    if (!s.exif.empty() || !s.maker.empty()) {
        std::vector<Field> exif = s.exif;
        if (!s.maker.empty()) {
            const std::uint32_t note = w.Ifd(s.maker);
            Field f{37500, 7, CTiffWriter::IfdSize(s.maker.size()), {}};
            f.fixedOffset = note;
            exif.push_back(f);
        }
        exifOffset = w.Ifd(exif);
    }
    std::vector<Field> raw = {Longs(254, {0}), Longs(256, {s.rawWidth}), Longs(257, {s.rawHeight}),
                              Shorts(258, {16}), Shorts(259, {static_cast<std::uint16_t>(compressed ? 7 : 1)}),
                              Shorts(262, {32803}), Longs(273, {rawData}), Shorts(277, {1}),
                              Longs(278, {s.rawHeight}), Longs(279, {rawLength})};
    raw.insert(raw.end(), s.raw.begin(), s.raw.end());
    const std::uint16_t bits = s.previewBits;
    std::vector<Field> preview = {Longs(254, {s.previewSubfile}), Longs(256, {previewWidth}),
                                  Longs(257, {previewHeight}), Shorts(258, {bits, bits, bits}), Shorts(259, {1}),
                                  Shorts(262, {2}), Longs(273, {previewData}), Shorts(277, {3}),
                                  Longs(278, {previewHeight}),
                                  Longs(279, {static_cast<std::uint32_t>(previewPixels.size())})};
    std::vector<Field>& first = s.rawAsIfd0 ? raw : preview;
    first.insert(first.end(), s.ifd0.begin(), s.ifd0.end());
    if (exifOffset)
        first.push_back(Longs(34665, {exifOffset}));
    std::uint32_t ifd0 = 0;
    if (s.rawAsIfd0) {
        const std::uint32_t ifd1 = w.Ifd(preview);
        ifd0 = w.Ifd(raw, ifd1);
    } else {
        const std::uint32_t sub = w.Ifd(raw);
        preview.push_back(Longs(330, {sub}));
        ifd0 = w.Ifd(preview);
    }
    Bytes bytes = w.Finish(ifd0);
    if (bytes.size() < s.padTo)
        bytes.resize(s.padTo, 0);
    return bytes;
}


}  // namespace testing_support
