// CPsdLayerWriter: writes several scans as one layered document in the PSD format (version
// 1). Each scan arrives as an uncompressed single-strip TIFF stream and becomes the next
// layer, named after its source file; the first fixes the document's size, depth and colour
// mode and is also written as the composite image. OpenTiffStrip is the small TIFF reader
// the writer uses for its sources.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileSpec.h"

class CImageData;
class CProgress;
class CStream;

struct TiffStripInfo {
    CStream* stream = nullptr;
    bool bigEndian = true;
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t mode = 0;  // PSD colour mode: 1 grey, 3 RGB, 4 CMYK
    std::uint32_t stripOffset = 0;

    int BytesPerSample() const { return bitsPerSample / 8; }
    std::uint64_t ChannelBytes() const { return std::uint64_t{width} * length * static_cast<unsigned>(BytesPerSample()); }
};

class CPsdLayerWriter {
public:
    enum EResult : int {
        eOK = 0,
        eNotReadable = -1,
        eSizeDiffers = -2,
        eNoOutput = -3,
        eNoLayers = -4,
        eTooManyLayers = -5,
        eCancelled = -6,
    };
    static constexpr int kMaxLayers = 25;
    static constexpr std::size_t kBufferSize = 524288;

    CPsdLayerWriter(CStream* output, CImageData* context, std::vector<CFileSpec> sources);
    CPsdLayerWriter(const CPsdLayerWriter&) = delete;
    CPsdLayerWriter& operator=(const CPsdLayerWriter&) = delete;
    ~CPsdLayerWriter();

    // Adds the TIFF at the stream's position as the next layer; 0 or an EResult code. The
    // first TIFF's stream must stay alive until the last layer was added.
    int AddLayer(CStream* tiff, CProgress* progress);

    // Reads the TIFF header and directory at the stream's position and seeks to the strip;
    // null unless it is an uncompressed single-strip grey, RGB or CMYK image of 8 or 16
    // bits whose strip lies inside the stream.
    static std::unique_ptr<TiffStripInfo> OpenTiffStrip(CStream* stream);

private:
    int WriteDocumentStart(CProgress* progress, double start, double share);
    int WriteLayerChannels(const TiffStripInfo& layer, int index, CProgress* progress, double start, double share);
    void CopyChannel(const TiffStripInfo& layer, int channel, CProgress* progress, double start, double share);
    void WriteMergedImage(CProgress* progress, double start, double share);
    void WriteResources();

    CStream* m_output;
    std::unique_ptr<TiffStripInfo> m_firstLayer;
    CImageData* m_context;
    int m_layerCount;
    int m_layersDone = 0;
    int m_layerSection = 0;
    std::vector<CFileSpec> m_sources;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};
