#include "raw/develop/ShotStream.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotCalibration.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPlacement.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kBlockSamples = kShotStreamBlock / 2;
constexpr int kShots = 16;
constexpr int kQ = 4;
constexpr int kBorder = 12;
constexpr int kOverlap = 34;
constexpr int kBands = 10;
constexpr int kGather = 8;
// Line lengths and counts, and composite offsets of a shot, that the composition accepts.
constexpr std::int32_t kMaxLine = 1 << 16;
constexpr int kMaxOffset = 64;
// Bytes of band rows placed together, every shot in order (a part of a second-level cache).
constexpr int kPlacementGroupBytes = 1 << 16;

void Put32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t Get32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

struct StreamShot {
    std::int32_t offsets[4] = {}, targets[4] = {1, 1, 1, 1}, current[4] = {1, 1, 1, 1};
    std::int32_t lineLength = 0, lines = 0, channel = 0, along = 0, across = 0;
    std::int32_t column = 0, row = 0, repeat = 0, words = 0, first = 0, last = 0, rotation = 0;
};

StreamShot ParseHeader(const std::uint8_t* h) {
    StreamShot s;
    for (int c = 0; c < 4; ++c) {
        s.offsets[c] = Get32(h + 4 * c);
        s.targets[c] = Get32(h + 16 + 4 * c);
        s.current[c] = Get32(h + 32 + 4 * c);
    }
    s.lineLength = Get32(h + 48);
    s.lines = Get32(h + 52);
    s.channel = Get32(h + 56);
    s.along = Get32(h + 60);
    s.across = Get32(h + 64);
    s.column = Get32(h + 68);
    s.row = Get32(h + 72);
    s.repeat = Get32(h + 76);
    s.words = Get32(h + 80);
    s.first = Get32(h + 84);
    s.last = Get32(h + 88);
    s.rotation = Get32(h + 92);
    return s;
}

bool Plausible(const StreamShot& s) {
    // The channel code of the first sample and the two increments are Bayer channels (0 ... 3).
    const auto channel = [](std::int32_t c) { return c >= 0 && c <= 3; };
    return s.lineLength > 0 && s.lineLength <= kMaxLine && s.lines > 0 && s.lines <= kMaxLine && s.words >= 0 &&
           s.words <= (kMaxLine + 31) / 32 + 1 && channel(s.channel) && channel(s.along) && channel(s.across);
}

// Bytes one shot occupies in the stream.
std::int64_t ShotSpan(const StreamShot& s) {
    const std::int64_t bytes = kShotStreamHeader + 4 * static_cast<std::int64_t>(s.words) +
                               2 * static_cast<std::int64_t>(s.lines) * s.lineLength;
    return (bytes + kShotStreamBlock - 1) / kShotStreamBlock * kShotStreamBlock;
}

// The block writer of one shot: fills a 2 MiB block and writes it whenever it is full.
class CBlockWriter {
public:
    CBlockWriter(CStream* stream, std::uint16_t* block, std::size_t start, CProgress* progress, std::int32_t lines)
        : m_stream(stream), m_block(block), m_fill(start), m_progress(progress), m_lines(lines) {}

    // Appends one line; false once cancelled.
    bool Append(const std::uint16_t* line, std::size_t count, std::int32_t lineIndex) {
        while (count > 0) {
            const std::size_t n = std::min<std::size_t>(count, kBlockSamples - m_fill);
            std::memcpy(m_block + m_fill, line, 2 * n);
            m_fill += n;
            line += n;
            count -= n;
            if (m_fill == kBlockSamples && !Flush(lineIndex))
                return false;
        }
        return true;
    }
    // The last, partly filled block: the rest of it carries no data.
    void Finish() {
        if (m_fill > 0) {
            std::fill(m_block + m_fill, m_block + kBlockSamples, std::uint16_t{0});
            WriteBlock();
        }
    }

private:
    bool Flush(std::int32_t lineIndex) {
        if ((m_written & 4) == 0 && m_progress != nullptr) {
            m_progress->SetFraction(static_cast<double>(lineIndex) / std::max(m_lines, 1));
            if (m_progress->IsCancelled())
                return false;
        }
        WriteBlock();
        return true;
    }
    void WriteBlock() {
        // Little-endian samples on every host: the block is built in host order on x86.
        m_stream->Write(m_block, static_cast<int>(kShotStreamBlock));
        ++m_written;
        // Every block but the last is filled whole before it is written.
        m_fill = 0;
    }

    CStream* m_stream;
    std::uint16_t* m_block;
    std::size_t m_fill;
    CProgress* m_progress;
    std::int32_t m_lines;
    std::uint32_t m_written = 0;
};

// The marks of a shot's raw frame: a genuine green 0xFFFE becomes 0xFFFD, then the greens of
// bad columns (from four rows and columns inside the active area) 0xFFFE. They are made row by
// row, so that a row is marked just before it is copied and is read from memory once.
class CShotMarks {
public:
    CShotMarks(const CMultiShotComposite& c, const CRawShotImage& shot)
        : m_top(shot.GetTopMargin()), m_bottom(shot.GetHeight() - shot.GetBottomMargin()),
          m_left(shot.GetLeftMargin()), m_right(shot.GetWidth() - shot.GetRightMargin()) {
        for (int j = m_left + 4; j < m_right - 4; ++j)
            if (c.IsBadColumn(j - m_left))
                m_badColumns.push_back(j);
    }

    void MarkRow(std::uint16_t* row, int r) const {
        if (r < m_top || r >= m_bottom)
            return;
        // Greens are the samples whose column + row is odd: every other one from `j`.
        int j = m_left + ((m_left + r + 1) & 1);
        const __m128i mark = _mm_set1_epi16(static_cast<short>(0xFFFE));
        const __m128i greens = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);
        for (; j + 8 <= m_right; j += 8) {
            auto* at = reinterpret_cast<__m128i*>(row + j);
            const __m128i samples = _mm_loadu_si128(at);
            const __m128i hits = _mm_and_si128(_mm_cmpeq_epi16(samples, mark), greens);
            // Only eight samples that hold a genuine green 0xFFFE (rare) are written back.
            if (_mm_movemask_epi8(hits) != 0)
                _mm_storeu_si128(at, _mm_add_epi16(samples, hits));
        }
        for (; j < m_right; j += 2)
            if (row[j] == 0xFFFE)
                row[j] = 0xFFFD;
        if (r >= m_top + 4 && r < m_bottom - 4)
            for (const int column : m_badColumns)
                if (((r + column) & 1) != 0)
                    row[column] = 0xFFFE;
    }

    void MarkRows(CRawShotImage& shot, int from, int to) const {
        for (int r = std::max(from, m_top); r < std::min(to, m_bottom); ++r)
            MarkRow(shot.GetBuffer(CRawShotImage::eRawFrame, r), r);
    }
    void MarkAll(CRawShotImage& shot) const { MarkRows(shot, m_top, m_bottom); }

private:
    int m_top, m_bottom, m_left, m_right;
    std::vector<int> m_badColumns;
};

// Channel arithmetic of the stream: red 0, greens 1 and 2, blue 3.
int ComponentOf(int channel) {
    return channel == 0 ? 0 : channel == 3 ? 2 : 1;
}

// Every raw sample value maps to one matched level per channel of a shot: (raw + offset) x
// target over the shot's current level, looked up instead of divided for each sample.
constexpr std::size_t kRawValues = 65536;

struct ComposeShot {
    StreamShot header;
    int adjustedColumn = 0, adjustedRow = 0;
    bool pending = false;
    std::uint16_t* saved = nullptr;
    // The shot's four channel tables of kRawValues levels each, made before its first line is placed.
    std::unique_ptr<std::int32_t[]> levels;
    // The same levels limited to 0 ... 0xFFFE, as every sample but a repeat shot's green stores them.
    std::unique_ptr<std::uint16_t[]> clamped;
};

// How an inner sample of a line is stored: red and blue limited to 0 ... 0xFFFE; a green of a
// shot without repeat flag the same, but 0xFFFE kept as the bad-column mark and a level of
// 0xFFFE or more as 0xFFFF; a green of a repeat shot averaged with what the composite holds
// (taken as it is over the mark 0xFFFE), its own mark 0xFFFE leaving the composite alone.
enum { kPlainRule = 0, kGreenRule = 1, kRepeatRule = 2 };

// One parity of a line: its rule, its channel's level tables and its first sample's place.
struct Lane {
    int rule = kPlainRule;
    const std::uint16_t* clamped = nullptr;
    const std::int32_t* level = nullptr;
    std::ptrdiff_t at = 0;
};

template <int Rule>
inline void PlaceInner(std::uint16_t& slot, std::uint16_t raw, const Lane& lane) {
    if constexpr (Rule == kPlainRule) {
        slot = lane.clamped[raw];
    } else if constexpr (Rule == kGreenRule) {
        const std::uint16_t value = lane.clamped[raw];
        slot = raw == 0xFFFE ? std::uint16_t{0xFFFE} : value == 0xFFFE ? std::uint16_t{0xFFFF} : value;
    } else {
        // A level lies within +-2^21 (CStreamLevelScale), so 32 bits hold every sum.
        if (raw == 0xFFFE)
            return;
        const std::int32_t value = lane.level[raw];
        const std::int32_t result = slot == 0xFFFE ? value : (value + slot) / 2;
        slot = static_cast<std::uint16_t>(std::clamp<std::int32_t>(result, 0, 0xFFFE));
    }
}

// Samples [from, to) of a line, even ones by lanes[0] and odd ones by lanes[1], in one pass.
template <int EvenRule, int OddRule>
void PlaceInnerPairs(std::uint16_t* out, const std::uint16_t* line, int from, int to, const Lane (&lanes)[2]) {
    const Lane& even = lanes[0];
    const Lane& odd = lanes[1];
    int k = from;
    if (k < to && (k & 1) != 0) {
        PlaceInner<OddRule>(out[odd.at + 6 * static_cast<std::ptrdiff_t>(k)], line[k], odd);
        ++k;
    }
    for (; k + 1 < to; k += 2) {
        PlaceInner<EvenRule>(out[even.at + 6 * static_cast<std::ptrdiff_t>(k)], line[k], even);
        PlaceInner<OddRule>(out[odd.at + 6 * static_cast<std::ptrdiff_t>(k + 1)], line[k + 1], odd);
    }
    if (k < to)
        PlaceInner<EvenRule>(out[even.at + 6 * static_cast<std::ptrdiff_t>(k)], line[k], even);
}

class CComposer {
public:
    CComposer(std::uint16_t* band, std::uint16_t* lines, CStream* output, CStream* stream, bool swap,
              CProgress* progress, const CalibrationRecord* record)
        : m_band(band), m_lines(lines), m_output(output), m_stream(stream), m_swap(swap), m_progress(progress),
          m_record(record) {}

    bool Open() {
        std::uint8_t header[kShotStreamHeader];
        m_streamLength = m_stream->GetLength();
        if (!ReadAt(0, header, kShotStreamHeader))
            return false;
        const StreamShot first = ParseHeader(header);
        if (!Plausible(first))
            return false;
        m_span = ShotSpan(first);
        m_length = first.lineLength;
        m_count = first.lines;
        m_words = first.words;
        m_map.assign(static_cast<std::size_t>(m_words) + 1, 0);
        std::vector<std::uint8_t> map(4 * static_cast<std::size_t>(m_words));
        if (!map.empty() && ReadAt(kShotStreamHeader, map.data(), map.size()))
            for (int i = 0; i < m_words; ++i)
                m_map[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(Get32(map.data() + 4 * i));
        for (int k = 0; k < kShots; ++k) {
            if (!ReadAt(k * m_span, header, kShotStreamHeader))
                return false;
            m_shots[k].header = ParseHeader(header);
        }
        m_shots[0].header.first = std::clamp(first.first, 0, kShots - 1);
        m_shots[0].header.last = std::clamp(first.last, 0, kShots - 1);
        m_rowMin = kMaxOffset;
        m_columnMax = -kMaxOffset;
        int adjustedRowMin = 1 << 30, adjustedColumnMin = 1 << 30;
        for (ComposeShot& s : m_shots) {
            StreamShot& h = s.header;
            h.column = std::clamp(h.column, -kMaxOffset, kMaxOffset);
            h.row = std::clamp(h.row, -kMaxOffset, kMaxOffset);
            for (int c = 0; c < 4; ++c)
                if (h.current[c] == 0)
                    h.current[c] = 1;
            m_rowMin = std::min(m_rowMin, h.row);
            m_columnMax = std::max(m_columnMax, h.column);
            s.adjustedColumn = h.column;
            s.adjustedRow = h.row;
            const int c0 = first.channel, a = first.along, b = first.across;
            if (c0 & 1) {
                s.adjustedColumn += (a & 1) ? 2 : 0;
                s.adjustedRow += (b & 1) ? 2 : 0;
            }
            if (c0 & 2) {
                s.adjustedRow += (b & 2) ? 2 : 0;
                s.adjustedColumn += (a & 2) ? 2 : 0;
            }
            adjustedRowMin = std::min(adjustedRowMin, s.adjustedRow);
            adjustedColumnMin = std::min(adjustedColumnMin, s.adjustedColumn);
        }
        m_rowPhase = adjustedRowMin;
        m_columnPhase = adjustedColumnMin;
        m_bandLines = (m_count + kBands - 1) / kBands;
        m_first = first;
        return true;
    }

    std::size_t BandSamples() const {
        // A band spans 2 x its lines, and the first and the last band the row offsets too.
        return static_cast<std::size_t>(kOverlap + 2 * m_bandLines + 2 * kMaxOffset + 8) * RowSamples();
    }
    std::size_t LineSamples() const {
        return static_cast<std::size_t>(m_bandLines + 1) * kShots * static_cast<std::size_t>(m_length);
    }

    bool Run() {
        const CCameraPreferences* p = GetCameraPreferences();
        const int dark = p ? static_cast<std::uint16_t>(p->fRunTimeLimit) : 1200;
        const bool columnPass = p == nullptr || p->fMultiShotColumnCorrection != 0;
        const bool pixelPass = p == nullptr || p->fMultiShotPixelCorrection != 0;
        std::fill_n(m_band, BandSamples(), std::uint16_t{0xFFFF});
        for (int k = 0; k < kShots; ++k)
            m_shots[k].saved = m_lines + static_cast<std::size_t>(m_bandLines) * kShots * m_length +
                               static_cast<std::size_t>(k) * m_length;
        int bandFirst = 0;
        bool cancelled = false;
        for (int u = 0; u < kBands && !cancelled; ++u) {
            const int m = std::min(u * m_bandLines, m_count);
            const int v = std::max(0, std::min(m_bandLines, m_count - m));
            const bool lastBand = u == kBands - 1;
            const int bandEnd = std::max(bandFirst, lastBand ? 2 * (m + v) : 2 * (m + v) + m_rowMin);
            m_base = bandFirst - kOverlap;
            m_bandEnd = bandEnd;
            int shots = 0;
            for (int k = 0; k < kShots && !cancelled; ++k) {
                if (m_progress != nullptr) {
                    m_progress->SetFraction((20.0 * u + k) / 200.0);
                    cancelled = m_progress->IsCancelled();
                }
                ReadShotLines(k, m, v);
                shots = k + 1;
            }
            PlaceBand(shots, m, v, bandFirst, bandEnd);
            const int height = bandEnd - m_base;
            const int firstRow = (u == 0 ? 2 : bandFirst - 2) - m_base;
            const int relativePhase = (((m_rowPhase - m_base) % kQ) + kQ) % kQ;
            RemoveRedBlocksIn(m_band, RowSamples(), 2 * m_length, height, kQ, relativePhase,
                              ((m_columnPhase % kQ) + kQ) % kQ, dark, dark * 24, firstRow, bandEnd - 2 - m_base,
                              nullptr);
            ReportBandStep(u, 17);
            const int repairFirst = u == 0 ? 16 : bandFirst - 20;
            const int repairEnd = lastBand ? bandEnd - 16 : bandEnd - 20;
            if (columnPass) {
                RepairColumns(repairFirst, repairEnd);
                ReportBandStep(u, 18);
            }
            if (pixelPass) {
                RepairPixels(repairFirst, repairEnd);
                ReportBandStep(u, 19);
            }
            const int outFirst = u == 0 ? 0 : bandFirst - 20;
            const int outEnd = lastBand ? bandEnd : bandEnd - 20;
            WriteRows(outFirst, outEnd);
            if (!lastBand) {
                const std::size_t keep = static_cast<std::size_t>(kOverlap) * RowSamples();
                const std::size_t from = static_cast<std::size_t>(bandEnd - kOverlap - m_base) * RowSamples();
                std::memmove(m_band, m_band + from, keep * 2);
                std::fill(m_band + keep, m_band + BandSamples(), std::uint16_t{0xFFFF});
            }
            bandFirst = bandEnd;
        }
        return !cancelled;
    }

private:
    std::size_t RowSamples() const { return 6 * static_cast<std::size_t>(m_length); }
    // Band u reports twenty steps: its shots 0 to 15, then 17 to 19 for its passes.
    void ReportBandStep(int u, int step) {
        if (m_progress != nullptr)
            m_progress->SetFraction((20.0 * u + step) / 200.0);
    }
    int Width() const { return 2 * m_length; }

    bool ReadAt(std::int64_t position, void* data, std::size_t bytes) {
        if (position < 0 || position + static_cast<std::int64_t>(bytes) > m_streamLength)
            return false;
        m_stream->Seek(static_cast<int>(position));
        m_stream->Read(data, static_cast<int>(bytes));
        return true;
    }

    std::uint16_t* BandRow(int row) { return m_band + static_cast<std::size_t>(row - m_base) * RowSamples(); }
    bool InBand(int row, int end) const { return row >= m_base && row < end; }

    // Reads the band's lines of shot k (m the band's first line, v its line count).
    void ReadShotLines(int k, int m, int v) {
        ComposeShot& s = m_shots[k];
        if (!s.levels)
            MakeLevels(s);
        std::uint16_t* lines = m_lines + static_cast<std::size_t>(k) * m_bandLines * m_length;
        // Lines past the stream's end stay unread and unplaced.
        const std::int64_t start = k * m_span + kShotStreamHeader + 4 * static_cast<std::int64_t>(m_words) +
                                   2 * static_cast<std::int64_t>(m) * m_length;
        const std::int64_t available = std::max<std::int64_t>(0, (m_streamLength - start) / (2 * m_length));
        const int readable = static_cast<int>(std::min<std::int64_t>(v, available));
        if (readable > 0)
            ReadAt(start, lines, 2 * static_cast<std::size_t>(readable) * m_length);
        m_readable[k] = readable;
    }

    // Places the band's lines of the first `shots` shots that were read, in shot order for each
    // sample. A line lands on one row (row + 2j) of the band, so the band is placed a few rows at
    // a time, every shot in order within them: those rows stay in the processor's cache for all
    // sixteen shots instead of the whole band passing through it sixteen times. Only the second
    // and the second last line of a shot also fill a row four rows away (the edge fill), which a
    // later shot may already have written in an earlier group of rows: a band that holds one of
    // them is placed shot by shot. A line below the band is kept for the next one (the last of
    // them when there are several), once the line kept before has been placed.
    void PlaceBand(int shots, int m, int v, int bandFirst, int bandEnd) {
        const int firstLine = m - 1; // a line kept from the band before
        const auto holds = [&](int j) { return j >= firstLine && j < m + v; };
        const bool edgeLines = holds(1) || holds(m_count - 2);
        const int rowBytes = static_cast<int>(2 * RowSamples());
        const int groupRows = edgeLines ? std::max(bandEnd - bandFirst, 1)
                                        : std::max(2, kPlacementGroupBytes / std::max(rowBytes, 1));
        for (int groupFirst = bandFirst; groupFirst < bandEnd; groupFirst += groupRows) {
            const int groupEnd = std::min(bandEnd, groupFirst + groupRows);
            for (int k = 0; k < shots; ++k)
                PlaceShotRows(k, m, bandFirst, bandEnd, groupFirst, groupEnd);
        }
        for (int k = 0; k < shots; ++k) {
            ComposeShot& s = m_shots[k];
            s.pending = false;
            const std::uint16_t* lines = m_lines + static_cast<std::size_t>(k) * m_bandLines * m_length;
            for (int i = 0; i < m_readable[k]; ++i)
                if (s.header.row + 2 * (m + i) >= bandEnd) {
                    std::copy_n(lines + static_cast<std::size_t>(i) * m_length, m_length, s.saved);
                    s.pending = true;
                }
        }
    }

    // The lines of shot k (the band's, from line m on, and a line kept from the band before)
    // that land on rows [groupFirst, groupEnd) of the band [bandFirst, bandEnd).
    void PlaceShotRows(int k, int m, int bandFirst, int bandEnd, int groupFirst, int groupEnd) {
        const ComposeShot& s = m_shots[k];
        const int top = s.header.row;
        if (s.pending) {
            const int row = top + 2 * (m - 1);
            if (row >= groupFirst && row < groupEnd)
                PlaceLine(s, s.saved, m - 1, row, bandEnd);
        }
        const std::uint16_t* lines = m_lines + static_cast<std::size_t>(k) * m_bandLines * m_length;
        // Lines of the band land from bandFirst on (in the first band from row 0 on) and below
        // its end are kept: the rows of the group within those. Line i lands on row
        // top + 2 (m + i).
        const int from = std::max({groupFirst, bandFirst, 0});
        int i = 0;
        while (i < m_readable[k] && top + 2 * (m + i) < from)
            ++i;
        for (; i < m_readable[k]; ++i) {
            const int row = top + 2 * (m + i);
            if (row >= groupEnd)
                break;
            PlaceLine(s, lines + static_cast<std::size_t>(i) * m_length, m + i, row, bandEnd);
        }
    }

    // The level tables of a shot, made before its first line is placed.
    static void MakeLevels(ComposeShot& s) {
        s.levels = std::make_unique<std::int32_t[]>(4 * kRawValues);
        s.clamped = std::make_unique<std::uint16_t[]>(4 * kRawValues);
        for (int channel = 0; channel < 4; ++channel) {
            const std::int64_t offset = s.header.offsets[channel], target = s.header.targets[channel];
            const CStreamLevelScale scale(s.header.current[channel]);
            std::int32_t* level = s.levels.get() + static_cast<std::size_t>(channel) * kRawValues;
            std::uint16_t* clamped = s.clamped.get() + static_cast<std::size_t>(channel) * kRawValues;
            for (std::size_t raw = 0; raw < kRawValues; ++raw) {
                level[raw] = static_cast<std::int32_t>(scale.Of((static_cast<std::int64_t>(raw) + offset) * target));
                clamped[raw] = static_cast<std::uint16_t>(std::clamp<std::int32_t>(level[raw], 0, 0xFFFE));
            }
        }
    }

    void PlaceLine(const ComposeShot& s, const std::uint16_t* line, int j, int row, int bandEnd) {
        if (!InBand(row, bandEnd) || row < 0)
            return;
        const StreamShot& h = s.header;
        const bool repeat = h.repeat != 0;
        std::uint16_t* out = BandRow(row);
        const int width = Width();
        // The inner range of the line, where the sample marks hold.
        int innerFirst = 0;
        while ((innerFirst & 1) || h.column + 2 * innerFirst < 0 || (repeat && h.column + 2 * innerFirst < m_columnMax))
            ++innerFirst;
        const int innerEnd = (m_length - m_columnMax / 2) & ~1;
        const int base = m_first.channel + ((j & 1) ? m_first.across : 0);
        // Samples land on the columns h.column + 2k inside the band: k in [kFirst, kEnd).
        const int kFirst = h.column >= 0 ? 0 : (1 - h.column) / 2;
        const int kEnd = std::min(m_length, width - h.column <= 0 ? 0 : (width - h.column + 1) / 2);
        const int innerStart = std::clamp(innerFirst, kFirst, std::max(kFirst, kEnd));
        const int innerStop = std::clamp(innerEnd, innerStart, std::max(innerStart, kEnd));
        // Even and odd samples of a line each carry one channel: each parity runs with its levels fixed.
        const std::int32_t* levels = s.levels.get();
        Lane lanes[2];
        for (int parity = 0; parity < 2; ++parity) {
            const int channel = (base + (parity ? m_first.along : 0)) & 3;
            const int component = ComponentOf(channel);
            const std::int32_t* level = levels + static_cast<std::size_t>(channel) * kRawValues;
            const std::uint16_t* clamped = s.clamped.get() + static_cast<std::size_t>(channel) * kRawValues;
            const std::ptrdiff_t at = 3 * static_cast<std::ptrdiff_t>(h.column) + component;
            auto valueOf = [level](std::uint16_t raw) { return static_cast<std::int64_t>(level[raw]); };
            const auto first = [parity](int from) { return from + ((from & 1) != parity ? 1 : 0); };
            const bool averaged = component == 1 && repeat;
            // Outside the inner range the sample marks do not hold.
            auto outer = [&](int from, int to) {
                for (int k = first(from); k < to; k += 2) {
                    std::uint16_t& slot = out[at + 6 * static_cast<std::ptrdiff_t>(k)];
                    slot = averaged ? static_cast<std::uint16_t>(
                                          std::clamp<std::int64_t>((valueOf(line[k]) + slot) / 2, 0, 0xFFFE))
                                    : clamped[line[k]];
                }
            };
            outer(kFirst, innerStart);
            outer(innerStop, kEnd);
            lanes[parity] = {component != 1 ? kPlainRule : !repeat ? kGreenRule : kRepeatRule, clamped, level, at};
        }
        // Inside it both parities run in one pass along the line.
        const int innerFrom = innerStart, innerTo = innerStop;
        switch (3 * lanes[0].rule + lanes[1].rule) {
        case 0: PlaceInnerPairs<0, 0>(out, line, innerFrom, innerTo, lanes); break;
        case 1: PlaceInnerPairs<0, 1>(out, line, innerFrom, innerTo, lanes); break;
        case 2: PlaceInnerPairs<0, 2>(out, line, innerFrom, innerTo, lanes); break;
        case 3: PlaceInnerPairs<1, 0>(out, line, innerFrom, innerTo, lanes); break;
        case 4: PlaceInnerPairs<1, 1>(out, line, innerFrom, innerTo, lanes); break;
        case 5: PlaceInnerPairs<1, 2>(out, line, innerFrom, innerTo, lanes); break;
        case 6: PlaceInnerPairs<2, 0>(out, line, innerFrom, innerTo, lanes); break;
        case 7: PlaceInnerPairs<2, 1>(out, line, innerFrom, innerTo, lanes); break;
        default: PlaceInnerPairs<2, 2>(out, line, innerFrom, innerTo, lanes); break;
        }
        // Edge fill.
        auto copyRow = [&](int target) {
            if (!InBand(target, bandEnd) || target < 0)
                return;
            std::uint16_t* to = BandRow(target);
            for (int k = 0; k < m_length; ++k) {
                const int column = h.column + 2 * k;
                if (column < 0 || column >= width)
                    continue;
                const int component = ComponentOf((base + ((k & 1) ? m_first.along : 0)) & 3);
                to[3 * column + component] = out[3 * column + component];
            }
        };
        if (j == 1 && h.row > 1)
            copyRow(row - 4);
        if (j == m_count - 2 && h.row < 0)
            copyRow(row + 4);
        const int lastColumn = h.column + 2 * (m_length - 1);
        if (h.column < 0 && lastColumn - 4 >= 0 && lastColumn < width) {
            const int component = ComponentOf((base + (((m_length - 1) & 1) ? m_first.along : 0)) & 3);
            out[3 * lastColumn + component] = out[3 * (lastColumn - 4) + component];
        }
        if (h.column >= 2 && h.column + 2 < width && m_length > 1) {
            const int component = ComponentOf((base + m_first.along) & 3);
            out[3 * (h.column - 2) + component] = out[3 * (h.column + 2) + component];
        }
    }

    // The band buffer viewed as a composite for the repairs.
    void SetupView(CMultiShotComposite& view) const {
        view.m_samples = m_band;
        view.m_rowStride = static_cast<std::int32_t>(RowSamples());
        view.m_width = Width();
        view.m_height = m_bandEnd - m_base;
    }

    // Left margin parity of the shots, from the first sample's channel and the rotation.
    int LeftParity() const {
        const int c0 = m_first.channel & 1;
        switch (m_first.rotation) {
        case 180:
            return (c0 + m_length - 1) & 1;
        case 270:
            return (c0 + m_count - 1) & 1;
        default:
            return c0;
        }
    }

    // Composite (column, row) of the active sensor sample (column b, row r) for a shot.
    void PositionOf(const StreamShot& h, int b, int r, int& column, int& row) const {
        int sample = b, line = r;
        switch (m_first.rotation) {
        case 90:
            sample = m_length - 1 - r;
            line = b;
            break;
        case 180:
            sample = m_length - 1 - b;
            line = m_count - 1 - r;
            break;
        case 270:
            sample = r;
            line = m_count - 1 - b;
            break;
        default:
            break;
        }
        column = h.column + 2 * sample;
        row = h.row + 2 * line;
    }

    void Steps(int& along, int& across) const {
        const StreamShot& a = m_shots[m_shots[0].header.first].header;
        const StreamShot& b = m_shots[m_shots[0].header.last].header;
        along = a.column < b.column ? 3 : -3;
        across = a.row < b.row ? static_cast<int>(RowSamples()) : -static_cast<int>(RowSamples());
    }

    void RepairColumns(int first, int end) {
        CMultiShotComposite view(2, false, false);
        SetupView(view);
        const StreamShot& corner = m_shots[m_shots[0].header.first].header;
        int along = 3, across = 0;
        Steps(along, across);
        const bool rotated = m_first.rotation == 90 || m_first.rotation == 270;
        const int activeWidth = rotated ? m_count : m_length;
        const int leftParity = LeftParity();
        for (int b = 4; b < activeWidth - 4; ++b) {
            if (b >= m_words * 32 || (m_map[static_cast<std::size_t>(b) >> 5] & (0x80000000u >> (b & 31))) == 0)
                continue;
            const bool flag = ((b + leftParity) & 1) == 0;
            int column = 0, row = 0;
            PositionOf(corner, b, 0, column, row);
            if (!rotated) {
                for (int r = std::max(first, kBorder); r < end; ++r)
                    if (r >= m_base)
                        RepairCompositeBand(view, r - m_base, column, flag, along, across);
            } else if (row >= first && row < end && row >= m_base) {
                for (int x = kBorder; x < Width() - kBorder; ++x)
                    RepairCompositeBand(view, row - m_base, x, flag, across, along);
            }
        }
    }

    void RepairPixels(int first, int end) {
        CPixelDefectTable table(m_record);
        if (!table.Valid())
            return;
        CMultiShotComposite view(2, false, false);
        SetupView(view);
        const StreamShot& corner = m_shots[m_shots[0].header.first].header;
        int along = 3, across = 0;
        Steps(along, across);
        const bool rotated = m_first.rotation == 90 || m_first.rotation == 270;
        const int activeWidth = rotated ? m_count : m_length;
        const int activeHeight = rotated ? m_length : m_count;
        const int leftParity = LeftParity();
        for (int r = 0; table.NextRow(); ++r) {
            const int sensorRow = r - table.RowOrigin();
            if (sensorRow < 0 || sensorRow >= activeHeight)
                continue;
            for (int e = 0; e < table.EntryCount(); ++e) {
                const int b = table.EntryColumn(e) - table.ColumnOrigin();
                if (b < kBorder || b >= activeWidth - kBorder || sensorRow < kBorder ||
                    sensorRow >= activeHeight - kBorder)
                    continue;
                if (b < m_words * 32 && (m_map[static_cast<std::size_t>(b) >> 5] & (0x80000000u >> (b & 31))) != 0)
                    continue;
                int column = 0, row = 0;
                PositionOf(corner, b, sensorRow, column, row);
                if (row < first || row >= end || row < m_base)
                    continue;
                const int c = b + leftParity;
                const int channel = ((c + sensorRow) & 1) ? 1 : ((c & 1) ? 2 : 0);
                RepairCompositeBlock(view, row - m_base, column, channel, along, across);
            }
        }
    }

    void WriteRows(int first, int end) {
        std::vector<std::uint16_t> swapped(m_swap ? RowSamples() : 0);
        for (int r = std::max(first, 0); r < end; ++r) {
            if (r < m_base)
                continue;
            const std::uint16_t* row = BandRow(r);
            if (m_swap) {
                for (std::size_t i = 0; i < RowSamples(); ++i)
                    swapped[i] = static_cast<std::uint16_t>((row[i] << 8) | (row[i] >> 8));
                row = swapped.data();
            }
            m_output->Write(row, static_cast<int>(2 * RowSamples()));
        }
    }

    std::uint16_t* m_band;
    std::uint16_t* m_lines;
    CStream* m_output;
    CStream* m_stream;
    bool m_swap;
    CProgress* m_progress;
    const CalibrationRecord* m_record;
    std::int64_t m_streamLength = 0;
    std::int64_t m_span = 0;
    int m_length = 0;
    int m_count = 0;
    int m_words = 0;
    int m_bandLines = 0;
    int m_rowMin = 0;
    int m_columnMax = 0;
    int m_rowPhase = 0;
    int m_columnPhase = 0;
    int m_base = 0;
    int m_bandEnd = 0;
    StreamShot m_first;
    std::vector<std::uint32_t> m_map;
    ComposeShot m_shots[kShots];
    // Lines of the band read for each shot.
    int m_readable[kShots] = {};
};

} // namespace

bool WriteShotToStream(CMultiShotComposite& c, CRawShotImage& shot, CProgress* progress, int mode) {
    if (c.m_shotsPlaced == 0) {
        c.m_stream.reset();
        if (gStreamFactory != nullptr)
            c.m_stream.reset(gStreamFactory->OpenStream(CFileSpec("*tempinc*")));
    }
    if (!c.m_stream || shot.GetRawPlane() == nullptr)
        return false;
    auto block = std::make_unique<std::uint16_t[]>(kBlockSamples);
    auto* header = reinterpret_cast<std::uint8_t*>(block.get());
    std::int32_t current[4], offsets[4], targets[4];
    c.MatchShotLevels(shot, mode, current, offsets, targets);
    for (int k = 0; k < 4; ++k) {
        Put32(header + 4 * k, offsets[k]);
        Put32(header + 16 + 4 * k, targets[k]);
        Put32(header + 32 + 4 * k, current[k]);
    }
    const CShotMarks marks(c, shot);

    const int rotation = CMultiShotComposite::NormalizeRotation(shot);
    const int index = c.m_shotsPlaced & 15;
    const int x = c.m_positions[index].column;
    const int y = c.m_positions[index].row;
    const int top = shot.GetTopMargin(), left = shot.GetLeftMargin();
    const int lastRow = shot.GetHeight() - shot.GetBottomMargin() - 1;
    const int lastColumn = shot.GetWidth() - shot.GetRightMargin() - 1;
    const int activeWidth = shot.GetActiveWidth(), activeHeight = shot.GetActiveHeight();
    if (activeWidth <= 0 || activeHeight <= 0)
        return false;
    int lineLength = activeWidth, lines = activeHeight, firstRow = top, firstColumn = left;
    int along = 1, across = 2, columnOffset = x, rowOffset = y;
    switch (rotation) {
    case 90:
        lineLength = activeHeight, lines = activeWidth, firstRow = lastRow;
        along = 2, across = 1, columnOffset = 1 - y, rowOffset = x;
        break;
    case 180:
        firstRow = lastRow, firstColumn = lastColumn;
        along = 3, across = 2, columnOffset = 1 - x, rowOffset = 1 - y;
        break;
    case 270:
        lineLength = activeHeight, lines = activeWidth, firstColumn = lastColumn;
        along = 2, across = 3, columnOffset = y, rowOffset = 1 - x;
        break;
    default:
        break;
    }
    const int words = (shot.GetWidth() + 31) / 32;
    Put32(header + 48, lineLength);
    Put32(header + 52, lines);
    Put32(header + 56, (firstColumn & 1) + 2 * (firstRow & 1));
    Put32(header + 60, along);
    Put32(header + 64, across);
    Put32(header + 68, columnOffset);
    Put32(header + 72, rowOffset);
    Put32(header + 76, c.m_positions[index].repeatGreen ? 1 : 0);
    Put32(header + 80, words);
    Put32(header + 92, rotation);
    if (c.m_shotsPlaced == 0) {
        int first = 0, last = 0;
        c.FindCornerShots(first, last);
        Put32(header + 84, first);
        Put32(header + 88, last);
        for (int w = 0; w < words; ++w)
            Put32(header + kShotStreamHeader + 4 * w,
                  c.m_badColumns && w < c.GetBadColumnWords() ? static_cast<std::int32_t>(c.m_badColumns[static_cast<std::size_t>(w)]) : 0);
    }
    StreamShot shape;
    shape.lineLength = lineLength;
    shape.lines = lines;
    shape.words = words;
    c.m_stream->Seek(static_cast<int>(c.m_shotsPlaced * ShotSpan(shape)));

    CBlockWriter writer(c.m_stream.get(), block.get(), (kShotStreamHeader + 4 * static_cast<std::size_t>(words)) / 2,
                        progress, lines);
    const int width = shot.GetWidth();
    const std::uint16_t* frame = shot.GetRawPlane();
    if (rotation == 0 || rotation == 180) {
        std::vector<std::uint16_t> reversed(rotation == 180 ? static_cast<std::size_t>(lineLength) : 0);
        for (int j = 0; j < lines; ++j) {
            const int r = rotation == 0 ? top + j : lastRow - j;
            std::uint16_t* row = shot.GetBuffer(CRawShotImage::eRawFrame, r);
            marks.MarkRow(row, r);
            const std::uint16_t* line = row + left;
            if (rotation == 180) {
                std::reverse_copy(row + left, row + lastColumn + 1, reversed.begin());
                line = reversed.data();
            }
            if (!writer.Append(line, static_cast<std::size_t>(lineLength), j)) {
                // A cancelled shot's frame carries its marks whole, as a written one does.
                marks.MarkRows(shot, rotation == 0 ? r + 1 : top, rotation == 0 ? lastRow + 1 : r);
                return false;
            }
        }
    } else {
        marks.MarkAll(shot);
        // Columns become lines, gathered eight at a time in one pass over the rows.
        std::vector<std::uint16_t> gathered(static_cast<std::size_t>(kGather) * lineLength);
        for (int j0 = 0; j0 < lines; j0 += kGather) {
            const int n = std::min(kGather, lines - j0);
            for (int k = 0; k < lineLength; ++k) {
                const int r = rotation == 90 ? lastRow - k : top + k;
                const std::uint16_t* row = frame + static_cast<std::size_t>(r) * width;
                for (int g = 0; g < n; ++g) {
                    const int column = rotation == 90 ? left + j0 + g : lastColumn - (j0 + g);
                    gathered[static_cast<std::size_t>(g) * lineLength + k] = row[column];
                }
            }
            for (int g = 0; g < n; ++g)
                if (!writer.Append(gathered.data() + static_cast<std::size_t>(g) * lineLength,
                                   static_cast<std::size_t>(lineLength), j0 + g))
                    return false;
        }
    }
    writer.Finish();
    return true;
}

bool GetComposeBufferSizes(CStream* stream, std::size_t& bandSamples, std::size_t& lineSamples) {
    bandSamples = lineSamples = 0;
    if (stream == nullptr)
        return false;
    CComposer composer(nullptr, nullptr, nullptr, stream, false, nullptr, nullptr);
    if (!composer.Open())
        return false;
    bandSamples = composer.BandSamples();
    lineSamples = composer.LineSamples();
    return true;
}

bool ComposeFromStreamWith(const CalibrationRecord* record, std::uint16_t* bandBuffer, std::size_t bandSamples,
                           CStream* output, CStream* stream, std::uint16_t* lineBuffer, std::size_t lineSamples,
                           bool swap, CProgress* progress) {
    if (stream == nullptr || output == nullptr || bandBuffer == nullptr || lineBuffer == nullptr)
        return false;
    CComposer composer(bandBuffer, lineBuffer, output, stream, swap, progress, record);
    if (!composer.Open() || bandSamples < composer.BandSamples() || lineSamples < composer.LineSamples())
        return false;
    return composer.Run();
}

bool ComposeFromStream(CCamera* camera, std::uint16_t* bandBuffer, std::size_t bandSamples, CStream* output,
                       CStream* stream, std::uint16_t* lineBuffer, std::size_t lineSamples, bool swap,
                       CProgress* progress) {
    return ComposeFromStreamWith(camera ? GetBackCalibrationRecord(camera) : nullptr, bandBuffer, bandSamples, output,
                                 stream, lineBuffer, lineSamples, swap, progress);
}

void ExtractMosaic(const CMultiShotComposite& c, CRawShotImage& mosaic) {
    std::uint16_t* frame = mosaic.GetBuffer(CRawShotImage::eRawFrame, 0);
    if (frame == nullptr || c.m_samples == nullptr)
        return;
    const int rotation = CMultiShotComposite::NormalizeRotation(mosaic);
    const int s = c.m_step;
    const int x0 = c.m_positions[0].column, y0 = c.m_positions[0].row;
    const int top = mosaic.GetTopMargin(), left = mosaic.GetLeftMargin();
    const int endRow = mosaic.GetHeight() - mosaic.GetBottomMargin();
    const int endColumn = mosaic.GetWidth() - mosaic.GetRightMargin();
    const std::int64_t pixels = static_cast<std::int64_t>(c.m_width) * c.m_height;
    for (int u = top; u < endRow; ++u) {
        const int v = u - top;
        int row = y0 + s * v, column = x0, dRow = 0, dColumn = s;
        switch (rotation) {
        case 90:
            row = x0, column = c.m_width - (y0 + s * v) - 1, dRow = s, dColumn = 0;
            break;
        case 180:
            row = c.m_height - (y0 + s * v) - 1, column = c.m_width - x0 - 1, dRow = 0, dColumn = -s;
            break;
        case 270:
            row = c.m_height - x0 - 1, column = y0 + s * v, dRow = -s, dColumn = 0;
            break;
        default:
            break;
        }
        std::uint16_t* out = frame + static_cast<std::size_t>(u) * mosaic.GetWidth();
        for (int i = left; i < endColumn; ++i, row += dRow, column += dColumn) {
            const int component = ((i + u) & 1) ? 1 : ((u & 1) ? 2 : 0);
            const std::int64_t pixel = static_cast<std::int64_t>(row) * c.m_width + column;
            const bool inside = row >= 0 && column >= 0 && column < c.m_width && pixel < pixels;
            out[i] = inside ? c.m_samples[static_cast<std::size_t>(row) * c.m_rowStride + 3 * column + component] : 0;
        }
    }
}
