#include "imagefiles/PsdLayerWriter.h"

#include <algorithm>
#include <cstring>

#include "color/ColorManager.h"
#include "core/Stream.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

constexpr int kMaxEntries = 4096;

void Put16(CStream* out, std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out->Write(bytes, 2);
}

void Put32(CStream* out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out->Write(bytes, 4);
}

void PutAt32(CStream* out, int position, std::uint32_t value) {
    const int end = out->GetPosition();
    out->Seek(position);
    Put32(out, value);
    out->Seek(end);
}

void PutByte(CStream* out, std::uint8_t value) { out->Write(&value, 1); }

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint8_t value[4];
};

class CTiffReader {
public:
    CTiffReader(CStream* stream, bool bigEndian) : m_stream(stream), m_bigEndian(bigEndian) {}
    std::uint16_t Get16(const std::uint8_t* b) const {
        return m_bigEndian ? static_cast<std::uint16_t>((b[0] << 8) | b[1]) : static_cast<std::uint16_t>((b[1] << 8) | b[0]);
    }
    std::uint32_t Get32(const std::uint8_t* b) const {
        return m_bigEndian ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3]
                           : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
    }
    // The first value of an entry (BYTE, SHORT or LONG); false for other types.
    bool Value(const Entry& entry, std::uint32_t& value) const {
        switch (entry.type) {
        case 1:
            value = entry.value[0];
            return true;
        case 3:
            value = Get16(entry.value);
            return true;
        case 4:
            value = Get32(entry.value);
            return true;
        default:
            return false;
        }
    }

private:
    CStream* m_stream;
    bool m_bigEndian;
};

const Entry* FindEntry(const std::vector<Entry>& entries, std::uint16_t tag) {
    for (const Entry& entry : entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

}  // namespace

std::unique_ptr<TiffStripInfo> CPsdLayerWriter::OpenTiffStrip(CStream* stream) {
    if (stream == nullptr)
        return nullptr;
    const std::int64_t start = stream->GetPosition();
    const std::int64_t streamLength = stream->GetLength();
    if (start < 0 || streamLength - start < 8)
        return nullptr;
    std::uint8_t header[8];
    stream->Read(header, 8);
    bool bigEndian;
    if (header[0] == 'M' && header[1] == 'M' && header[2] == 0 && header[3] == 42)
        bigEndian = true;
    else if (header[0] == 'I' && header[1] == 'I' && header[2] == 42 && header[3] == 0)
        bigEndian = false;
    else
        return nullptr;
    const CTiffReader reader(stream, bigEndian);
    const std::int64_t directory = start + reader.Get32(header + 4);
    if (directory + 2 > streamLength)
        return nullptr;
    stream->Seek(static_cast<int>(directory));
    std::uint8_t countBytes[2];
    stream->Read(countBytes, 2);
    const int count = reader.Get16(countBytes);
    if (count < 1 || count > kMaxEntries || directory + 2 + std::int64_t{count} * 12 > streamLength)
        return nullptr;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * 12);
    stream->Read(raw.data(), static_cast<int>(raw.size()));
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = &raw[static_cast<std::size_t>(i) * 12];
        entries[static_cast<std::size_t>(i)] = {reader.Get16(e), reader.Get16(e + 2), reader.Get32(e + 4),
                                                {e[8], e[9], e[10], e[11]}};
    }

    auto single = [&](std::uint16_t tag, std::uint32_t& value) {
        const Entry* entry = FindEntry(entries, tag);
        return entry != nullptr && entry->count == 1 && reader.Value(*entry, value);
    };
    auto info = std::make_unique<TiffStripInfo>();
    info->stream = stream;
    info->bigEndian = bigEndian;
    std::uint32_t width = 0, length = 0, bits = 0, samples = 0, compression = 0, photometric = 0, offset = 0;
    if (!single(256, width) || !single(257, length))
        return nullptr;
    const Entry* bitsEntry = FindEntry(entries, 258);
    if (bitsEntry == nullptr || bitsEntry->count < 1)
        return nullptr;
    if (bitsEntry->type == 3 && bitsEntry->count > 2) {
        // More than two values lie out of line; the first is used.
        const std::int64_t at = reader.Get32(bitsEntry->value);
        if (at < 0 || at + 2 > streamLength)
            return nullptr;
        std::uint8_t first[2];
        stream->Seek(static_cast<int>(at));
        stream->Read(first, 2);
        bits = reader.Get16(first);
    } else if (!reader.Value(*bitsEntry, bits)) {
        return nullptr;
    }
    if (!single(277, samples) || !single(259, compression) || compression != 1 || !single(262, photometric) ||
        !single(273, offset))
        return nullptr;
    switch (photometric) {
    case 1:
        info->mode = 1;
        break;
    case 2:
        info->mode = 3;
        break;
    case 5:
        info->mode = 4;
        break;
    default:
        return nullptr;
    }
    const std::uint32_t minimumSamples = info->mode == 1 ? 1 : info->mode == 3 ? 3 : 4;
    if (width < 1 || width > 30000 || length < 1 || length > 30000 || (bits != 8 && bits != 16) ||
        samples < minimumSamples || samples > 56)
        return nullptr;
    info->width = width;
    info->length = length;
    info->bitsPerSample = static_cast<std::uint16_t>(bits);
    info->samplesPerPixel = static_cast<std::uint16_t>(samples);
    info->stripOffset = start + offset > 0x7FFFFFFF ? 0 : static_cast<std::uint32_t>(start + offset);
    const std::uint64_t stripSize = info->ChannelBytes() * samples;
    if (info->stripOffset == 0 || info->stripOffset + stripSize > static_cast<std::uint64_t>(streamLength))
        return nullptr;
    stream->Seek(static_cast<int>(info->stripOffset));
    return info;
}

CPsdLayerWriter::CPsdLayerWriter(CStream* output, CImageData* context, std::vector<CFileSpec> sources)
    : m_output(output), m_context(context), m_layerCount(static_cast<int>(sources.size())),
      m_sources(std::move(sources)) {}

CPsdLayerWriter::~CPsdLayerWriter() = default;

int CPsdLayerWriter::AddLayer(CStream* tiff, CProgress* progress) {
    double start = 0.0;
    double d = 0.0;
    if (progress != nullptr && progress->GetSubRangeEnd() > progress->GetSubRangeStart()) {
        start = progress->GetSubRangeStart();
        d = progress->GetSubRangeEnd() - start;
    } else {
        progress = nullptr;
    }
    const bool first = m_firstLayer == nullptr;
    const bool last = m_layerCount == (first ? m_layersDone + 1 : m_layersDone + 2);
    double layerShare = last ? d / 2 : d;
    double mergedShare = last ? d / 2 : 0.0;
    double startShare = 0.0;
    if (first) {
        // The document start takes a quarter; the layer and the composite keep three quarters
        // of their shares, so that a one-layer document ends at the range's end.
        startShare = d / 4;
        layerShare *= 0.75;
        mergedShare *= 0.75;
    }

    std::unique_ptr<TiffStripInfo> layer = OpenTiffStrip(tiff);
    if (!layer)
        return eNotReadable;
    if (!first) {
        if (layer->width != m_firstLayer->width || layer->length != m_firstLayer->length ||
            layer->bitsPerSample != m_firstLayer->bitsPerSample)
            return eSizeDiffers;
        ++m_layersDone;
    }
    if (m_layersDone >= kMaxLayers)
        return eTooManyLayers;
    if (first) {
        m_firstLayer = std::move(layer);
        const int result = WriteDocumentStart(progress, start, startShare);
        if (result == 0 && progress != nullptr && progress->IsCancelled()) {
            m_firstLayer.reset();
            return eCancelled;
        }
        if (result != 0) {
            m_firstLayer.reset();
            return result;
        }
        m_firstLayer->stream->Seek(static_cast<int>(m_firstLayer->stripOffset));
    }
    const TiffStripInfo& current = first ? *m_firstLayer : *layer;
    const int result = WriteLayerChannels(current, m_layersDone, progress, start + startShare, layerShare);
    if (result != 0) {
        if (first)
            m_firstLayer.reset();
        return result;
    }
    if (m_layersDone + 1 == m_layerCount)
        WriteMergedImage(progress, start + startShare + layerShare, mergedShare);
    return eOK;
}

void CPsdLayerWriter::WriteResources() {
    const int sectionStart = m_output->GetPosition();
    Put32(m_output, 0);
    // ResolutionInfo: horizontal and vertical resolution as 16.16 fixed point, pixels per
    // inch, sizes shown in centimetres.
    const CImageDescription* description = m_context != nullptr ? m_context->GetDescription() : nullptr;
    const double resolution = description != nullptr ? description->m_resolution : 72.0;
    const auto fixed = static_cast<std::uint32_t>(resolution * 65536.0 + 0.5);
    m_output->Write("8BIM", 4);
    Put16(m_output, 1005);
    Put16(m_output, 0);  // empty name and its pad byte
    Put32(m_output, 16);
    for (int i = 0; i < 2; ++i) {
        Put32(m_output, fixed);
        Put16(m_output, 1);
        Put16(m_output, 2);
    }
    // The ICC profile of the output colour mode.
    const CImageCorrection* correction = m_context != nullptr ? m_context->GetCorrection() : nullptr;
    CColorManager* colorManager = m_context != nullptr ? m_context->GetColorManager() : nullptr;
    if (correction != nullptr && colorManager != nullptr && correction->m_embedProfile != 0) {
        CFileSpec spec;
        int kind = 0;
        if (colorManager->GetInputProfileForMode(correction->m_mode, spec, kind) >= 0 &&
            colorManager->SelectInputProfile(spec, kind) > 0) {
            m_output->Write("8BIM", 4);
            Put16(m_output, 1039);
            Put16(m_output, 0);
            const int sizeAt = m_output->GetPosition();
            Put32(m_output, 0);
            const int size = colorManager->SelectInputProfileFor(m_output, spec, kind);
            const int written = m_output->GetPosition() - sizeAt - 4;
            if (written % 2 != 0)
                PutByte(m_output, 0);
            PutAt32(m_output, sizeAt, static_cast<std::uint32_t>(std::max(size, written) + (written % 2)));
        }
    }
    if ((m_output->GetPosition() - sectionStart) % 2 != 0)
        PutByte(m_output, 0);
    PutAt32(m_output, sectionStart, static_cast<std::uint32_t>(m_output->GetPosition() - sectionStart - 4));
}

int CPsdLayerWriter::WriteDocumentStart(CProgress* progress, double start, double share) {
    if (m_output == nullptr)
        return eNoOutput;
    if (m_layerCount < 1)
        return eNoLayers;
    if (!m_buffer)
        m_buffer = std::make_unique<std::uint8_t[]>(kBufferSize);
    const TiffStripInfo& first = *m_firstLayer;
    m_output->Write("8BPS", 4);
    Put16(m_output, 1);
    const std::uint8_t reserved[6] = {};
    m_output->Write(reserved, 6);
    Put16(m_output, first.samplesPerPixel);
    Put32(m_output, first.length);
    Put32(m_output, first.width);
    Put16(m_output, first.bitsPerSample);
    Put16(m_output, first.mode);
    Put32(m_output, 0);  // colour mode data

    WriteResources();
    const double step = share / (m_layerCount + 1);
    double position = start;
    if (progress != nullptr)
        progress->SetFraction(position += step);

    m_layerSection = m_output->GetPosition();
    Put32(m_output, 0);
    Put32(m_output, 0);
    Put16(m_output, static_cast<std::uint16_t>(m_layerCount));
    const std::uint32_t channelLength = 2 + static_cast<std::uint32_t>(first.ChannelBytes());
    for (int i = 0; i < m_layerCount; ++i) {
        if (progress != nullptr && progress->IsCancelled())
            break;
        Put32(m_output, 0);
        Put32(m_output, 0);
        Put32(m_output, first.length);
        Put32(m_output, first.width);
        const int channels = first.samplesPerPixel + (i > 0 ? 1 : 0);
        Put16(m_output, static_cast<std::uint16_t>(channels));
        if (i > 0) {
            Put16(m_output, 0xFFFF);
            Put32(m_output, channelLength);
        }
        for (int c = 0; c < first.samplesPerPixel; ++c) {
            Put16(m_output, static_cast<std::uint16_t>(c));
            Put32(m_output, channelLength);
        }
        m_output->Write("8BIMnorm", 8);
        const std::uint8_t blend[4] = {255, 0, 0, 0};  // opacity, clipping, flags, filler
        m_output->Write(blend, 4);
        std::string name = m_sources[static_cast<std::size_t>(i)].GetName();
        if (name.size() > 255)
            name.resize(255);
        const std::size_t nameBytes = (name.size() + 4) / 4 * 4;
        Put32(m_output, static_cast<std::uint32_t>(4 + 4 + 40 + nameBytes));
        Put32(m_output, 0);  // layer mask data
        Put32(m_output, 40);
        for (int r = 0; r < 10; ++r) {
            const std::uint8_t range[4] = {0, 0, 255, 255};
            m_output->Write(range, 4);
        }
        std::vector<std::uint8_t> pascal(nameBytes, 0);
        pascal[0] = static_cast<std::uint8_t>(name.size());
        std::memcpy(pascal.data() + 1, name.data(), name.size());
        m_output->Write(pascal.data(), static_cast<int>(pascal.size()));
        if (progress != nullptr)
            progress->SetFraction(position += step);
    }
    return eOK;
}

int CPsdLayerWriter::WriteLayerChannels(const TiffStripInfo& layer, int index, CProgress* progress, double start,
                                        double share) {
    const int steps = layer.samplesPerPixel + (index > 0 ? 1 : 0);
    const double step = share / steps;
    double position = start;
    if (index > 0) {
        if (progress != nullptr && progress->IsCancelled())
            return eCancelled;
        Put16(m_output, 0);
        std::memset(m_buffer.get(), 255, kBufferSize);
        for (std::uint64_t left = layer.ChannelBytes(); left > 0;) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferSize));
            m_output->Write(m_buffer.get(), static_cast<int>(chunk));
            left -= chunk;
        }
        if (progress != nullptr)
            progress->SetFraction(position += step);
    }
    for (int c = 0; c < layer.samplesPerPixel; ++c) {
        if (progress != nullptr && progress->IsCancelled())
            return eCancelled;
        Put16(m_output, 0);
        CopyChannel(layer, c, progress, position, step);
        position += step;
    }
    return eOK;
}

void CPsdLayerWriter::CopyChannel(const TiffStripInfo& layer, int channel, CProgress* progress, double start,
                                  double share) {
    const std::size_t bytes = static_cast<std::size_t>(layer.BytesPerSample());
    const std::size_t pixelBytes = bytes * layer.samplesPerPixel;
    const std::size_t pixelsPerChunk = kBufferSize / pixelBytes;
    const std::uint64_t pixels = std::uint64_t{layer.width} * layer.length;
    const std::uint64_t chunks = (pixels + pixelsPerChunk - 1) / pixelsPerChunk;
    const bool invert = layer.mode == 4;
    const bool swap = bytes == 2 && !layer.bigEndian;
    layer.stream->Seek(static_cast<int>(layer.stripOffset));
    std::uint8_t* buffer = m_buffer.get();
    double position = start;
    for (std::uint64_t done = 0; done < pixels;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(pixels - done, pixelsPerChunk));
        layer.stream->Read(buffer, static_cast<int>(count * pixelBytes));
        // The samples of the channel move to the front of the buffer, big-endian.
        const std::uint8_t* source = buffer + channel * bytes;
        if (bytes == 1) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t v = source[i * pixelBytes];
                buffer[i] = invert ? static_cast<std::uint8_t>(255 - v) : v;
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* s = source + i * pixelBytes;
                std::uint16_t v = swap ? static_cast<std::uint16_t>(s[0] | (s[1] << 8))
                                       : static_cast<std::uint16_t>((s[0] << 8) | s[1]);
                if (invert)
                    v = static_cast<std::uint16_t>(65535 - v);
                buffer[2 * i] = static_cast<std::uint8_t>(v >> 8);
                buffer[2 * i + 1] = static_cast<std::uint8_t>(v);
            }
        }
        m_output->Write(buffer, static_cast<int>(count * bytes));
        done += count;
        if (progress != nullptr)
            progress->SetFraction(position += share / static_cast<double>(chunks));
    }
}

void CPsdLayerWriter::WriteMergedImage(CProgress* progress, double start, double share) {
    // The layer info is padded to an even length, as readers of the format expect.
    if ((m_output->GetPosition() - m_layerSection - 8) % 2 != 0)
        PutByte(m_output, 0);
    PutAt32(m_output, m_layerSection + 4, static_cast<std::uint32_t>(m_output->GetPosition() - m_layerSection - 8));
    Put32(m_output, 0);  // global layer mask info
    PutAt32(m_output, m_layerSection, static_cast<std::uint32_t>(m_output->GetPosition() - m_layerSection - 4));
    Put16(m_output, 0);
    const TiffStripInfo& first = *m_firstLayer;
    const double step = share / first.samplesPerPixel;
    for (int c = 0; c < first.samplesPerPixel; ++c)
        CopyChannel(first, c, progress, start + c * step, step);
}
