// The filter and the read steps: a raw scan file opened by the host is read through
// libtiff on the host's descriptor and handed to the host one row at a time.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "plugin/PluginState.h"

namespace {

constexpr std::size_t kFilterHeaderBytes = 24;

std::string UpperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::uint64_t DescriptorSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

std::int32_t Fixed16(float value) {
    if (!(value > 0) || value >= 32768.0f)
        return 0;
    return std::int32_t(std::trunc(value)) << 16;
}

// The host's 16-bit range is 0..32768: file samples 0..65535 are halved, rounding up.
void HalveSamples(void* row, std::int32_t bytes) {
    auto* samples = static_cast<std::uint16_t*>(row);
    const std::int32_t count = bytes / 2;
    for (std::int32_t i = 0; i < count; ++i)
        samples[i] = std::uint16_t((std::uint32_t(samples[i]) + 1) >> 1);
}

void ClearImageResources(FormatRecord* record) {
    record->imageRsrcData = nullptr;
    record->imageRsrcSize = 0;
}

} // namespace

std::string UpperCasedText(const std::string& text) {
    return UpperCased(text);
}

void FilterFile(PluginData& data) {
    if (*data.result != kHostNoError)
        return;
    FormatRecord* record = data.record;
    if (UpperCased(FileSpecName(record)).find(".RUV") == std::string::npos) {
        *data.result = kHostCannotReadFormat;
        return;
    }
    if (lseek(record->dataFork, 0, SEEK_SET) != 0) {
        *data.result = kHostWriteError;
        return;
    }
    unsigned char header[kFilterHeaderBytes];
    if (read(record->dataFork, header, sizeof header) != ssize_t(sizeof header)) {
        *data.result = kHostReadError;
        return;
    }
    if (header[0] != 'M' || header[1] != 'M')
        *data.result = kHostCannotReadFormat;
}

HostError PrepareNameBuffers(PluginData& data, bool clearScanPath) {
    for (PluginHostBuffer* buffer : {&data.hostFileName, &data.scanFilePath}) {
        if (buffer->address)
            continue;
        if (HostError err = AllocateHostBuffer(data.record, kPluginPathBufferSize, *buffer); err != kHostNoError)
            return err;
        static_cast<char*>(buffer->address)[0] = 0;
    }
    HostFileName(data)[0] = 0;
    if (clearScanPath)
        ScanFilePath(data)[0] = 0;
    const std::string name = FileSpecName(data.record);
    std::memcpy(HostFileName(data), name.c_str(), name.size() + 1);
    return kHostNoError;
}

void ReadSetup(PluginData& data, bool writing) {
    FormatRecord* record = data.record;
    *data.result = kHostReadError;
    try {
        if (record->fileSpec[0] != 0) {
            if (HostError err = PrepareNameBuffers(data, !writing); err != kHostNoError) {
                *data.result = err;
                record->data = nullptr;
                return;
            }
        }
        TIFF*& tif = PluginTiff();
        if (!tif && HostFileName(data) && HostFileName(data)[0]) {
            // libtiff reads the header from the current position.
            const int fd = lseek(record->dataFork, 0, SEEK_SET) == 0 ? dup(record->dataFork) : -1;
            if (fd >= 0) {
                tif = TIFFFdOpen(fd, HostFileName(data), "r");
                if (!tif)
                    close(fd);
            }
            if (tif)
                std::strcpy(ScanFilePath(data), HostFileName(data));
        }
        if (!tif) {
            record->data = nullptr;
            return;
        }
        if (!ReadScanFileTags(tif, DescriptorSize(record->dataFork), data.tags)) {
            *data.result = kHostCannotReadFormat;
            record->data = nullptr;
            return;
        }
        const ScanFileTags& tags = data.tags;
        data.imageMode = ScanFileImageMode(tags);
        record->imageMode = data.imageMode;
        record->imageSize = HostPoint{std::int16_t(tags.imageLength), std::int16_t(tags.imageWidth)};
        record->depth = ScanFileDepth(tags);
        record->planes = std::int16_t(tags.samplesPerPixel);
        record->imageHRes = Fixed16(tags.xResolution);
        record->imageVRes = Fixed16(tags.yResolution);
        record->loPlane = 0;
        record->hiPlane = std::int16_t(tags.samplesPerPixel - 1);
        record->colBytes = std::int16_t(tags.samplesPerPixel * (record->depth / 8));
        record->rowBytes = ScanFileRowBytes(tags);
        record->planeBytes = record->depth / 8;
        record->clearedField = 0;
        data.depth = record->depth;
        data.byteSwap = record->depth == 16 ? std::int16_t(TIFFIsByteSwapped(tif) ? 1 : 0) : 0;
        *data.result = kHostNoError;
    } catch (...) {
        *data.result = kHostReadError;
    }
    record->data = nullptr;
}

void ReadStart(PluginData& data) {
    if (*data.result != kHostNoError)
        ClearImageResources(data.record);
}

void ReadContinue(PluginData& data) {
    FormatRecord* record = data.record;
    ClearImageResources(record);
    TIFF* tif = PluginTiff();
    if (!tif)
        return;
    data.rowSize = record->rowBytes;
    data.rowsPerBuffer = 1;
    record->theRect.left = 0;
    record->theRect.right = std::int16_t(data.tags.imageWidth);
    // The setup checked that a row of the file is exactly rowBytes long.
    if (record->rowBytes != ScanFileRowBytes(data.tags) || record->depth != data.depth) {
        *data.result = kHostReadError;
        return;
    }
    if (HostError err = AllocateHostBuffer(record, data.rowSize, data.rowBuffer); err != kHostNoError) {
        FreeTransferBuffers(data);
        *data.result = err;
        return;
    }
    record->data = data.rowBuffer.address;
    const std::int32_t rows = std::int32_t(data.tags.imageLength);
    std::int32_t row = 0;
    for (; row < rows && *data.result == kHostNoError; ++row) {
        record->theRect.top = std::int16_t(row);
        record->theRect.bottom = std::int16_t(row + 1);
        if (TIFFReadScanline(tif, data.rowBuffer.address, std::uint32_t(row), 0) < 0) {
            *data.result = kHostReadError;
            break;
        }
        if (data.depth == 16)
            HalveSamples(data.rowBuffer.address, data.rowSize);
        ReportProgress(record, row + 1, rows);
        if (*data.result == kHostNoError && record->advanceState)
            *data.result = record->advanceState();
    }
    if (row < rows)
        ReportProgress(record, rows, rows);
    record->data = nullptr;
    FreeTransferBuffers(data);
}

void ReadFinish(PluginData& data) {
    ClearImageResources(data.record);
    ClosePluginTiff();
    data.record->dataFork = 0;
    data.rememberedMaxData = 0;
}
