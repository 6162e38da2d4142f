#include "plugin/ScanFileLayout.h"

#include <tiffio.h>

#include "plugin/HostInterface.h"

namespace {

constexpr std::uint32_t kMaxHostSide = 32767;

// The strips follow each other without gaps and hold at least `needed` bytes from the
// first offset, all inside the file; `first` is that offset.
bool StripsContiguous(TIFF* tif, std::uint64_t needed, std::uint64_t fileSize, std::uint64_t& first) {
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (strips == 0 || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return false;
    first = offsets[0];
    std::uint64_t end = offsets[0];
    for (std::uint32_t i = 0; i < strips; ++i) {
        if (offsets[i] != end || counts[i] > fileSize)
            return false;
        end += counts[i];
    }
    return end - offsets[0] >= needed && offsets[0] <= fileSize && fileSize - offsets[0] >= needed;
}

} // namespace

bool ReadScanFileTags(TIFF* tif, std::uint64_t fileSize, ScanFileTags& tags) {
    tags = ScanFileTags{};
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tags.imageWidth);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &tags.imageLength);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &tags.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &tags.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &tags.photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &tags.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &tags.yResolution);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &tags.planarConfig);

    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsBigEndian(tif) || TIFFIsTiled(tif) || compression != COMPRESSION_NONE ||
        tags.planarConfig != PLANARCONFIG_CONTIG)
        return false;
    if (tags.samplesPerPixel != 1 && tags.samplesPerPixel != 3 && tags.samplesPerPixel != 4)
        return false;
    if (tags.bitsPerSample != 8 && tags.bitsPerSample != 16)
        return false;
    if (tags.imageWidth == 0 || tags.imageLength == 0 || tags.imageWidth > kMaxHostSide ||
        tags.imageLength > kMaxHostSide)
        return false;
    const std::uint64_t needed = std::uint64_t(tags.imageLength) * std::uint64_t(ScanFileRowBytes(tags));
    return StripsContiguous(tif, needed, fileSize, tags.firstRowOffset);
}

std::int16_t ScanFileImageMode(const ScanFileTags& tags) {
    switch (tags.samplesPerPixel) {
    case 1:
        return tags.photometric == PHOTOMETRIC_PALETTE ? kModeIndexed : kModeGrayscale;
    case 4:
        return kModeCMYK;
    default:
        return tags.photometric == PHOTOMETRIC_CIELAB ? kModeLab : kModeRGB;
    }
}

std::int16_t ScanFileDepth(const ScanFileTags& tags) {
    return tags.bitsPerSample == 16 ? 16 : 8;
}

std::int32_t ScanFileRowBytes(const ScanFileTags& tags) {
    return std::int32_t(tags.samplesPerPixel) * (ScanFileDepth(tags) / 8) * std::int32_t(tags.imageWidth);
}
