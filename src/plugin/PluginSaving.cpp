// Saving into a raw scan file: the file the document was read from is copied into the
// host's output and its pixel rows are overwritten in place, so that every other byte of
// the file survives. Saving back under the file's own name goes through a temporary copy.
// The copy into the output passes over the pixel rows, which the save then writes once;
// rows a save leaves unwritten are filled in from the scan file when it stops.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "plugin/PluginState.h"

namespace {

constexpr const char* kConversionMessage = "The Torvenmark Ruvo plugin doesn't support file format conversion.";
constexpr const char* kProportionsMessage =
    "Image proportions have changed! - the Torvenmark Ruvo plugin can't save the file.";
constexpr const char* kDepthMessage =
    "Image depth has changed from %d to %d! - the Torvenmark Ruvo plugin can't save the file.";
constexpr const char* kFormatMessage =
    "Image format has changed from %s to %s! - the Torvenmark Ruvo plugin can't save the file.";
constexpr char kTempSuffix[] = ".tmp";
// The temporary copy's path, suffix and terminating zero included, fits the platform's path
// limit.
constexpr std::size_t kMaxSaveBackPath = PATH_MAX - sizeof(kTempSuffix);
constexpr std::int32_t kLargestChunk = 65534;
// The kernel copies and the batched row writes move about a megabyte at a time: pieces of
// 65534 bytes, or of one row, end inside memory pages and cost the page cache about twice
// the time.
constexpr std::uint64_t kKernelPiece = std::uint64_t(1) << 20;
constexpr std::int32_t kRowBatchBytes = 1 << 20;

// Window titles that show a document of another file format.
constexpr std::array<const char*, 30> kOtherExtensions = {
    ".TIF ", ".PSD ", ".PDD ", ".BMP ", ".RLE ", ".GIF ", ".EPS ", ".FLM ", ".JPG ", ".JPE ",
    ".PDF ", ".A1 ",  ".A15 ", ".A14 ", ".A13 ", ".RSR ", ".PS ",  ".PCX ", ".PDC ", ".PCT ",
    ".PIC ", ".PXR ", ".PNG ", ".RAW ", ".SCT ", ".TGA ", ".VDA ", ".ICB ", ".VST ", ".TMP "};

const char* ModeName(std::int16_t mode) {
    switch (mode) {
    case kModeGrayscale: return "RGB Grayscale";
    case kModeIndexed: return "Indexed";
    case kModeCMYK: return "CMYK";
    case kModeLab: return "LAB";
    default: return "RGB";
    }
}

const char* DocumentPath(const FormatRecord* record) {
    return record->documentRecord ? record->documentRecord->fullPath : nullptr;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t FileLength(const char* path) {
    struct stat st {};
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : -1;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RememberMaxData(PluginData& data) {
    if (data.record->maxData != 0)
        data.rememberedMaxData = data.record->maxData;
    data.record->maxData = 0;
}

// The document window among the host's titles. Its scan file is the one last read only
// when the title names that file; a title of another format ends the search.
HostError FindDocumentWindow(PluginData& data) {
    const HostPlatformData* platform = data.record->platformData;
    if (!platform || !platform->windowTitles)
        return kHostWriteError;
    const std::string remembered = UpperCasedText(BaseName(ScanFilePath(data) ? ScanFilePath(data) : ""));
    for (std::int32_t i = 0; i < platform->windowTitleCount; ++i) {
        const char* raw = platform->windowTitles[i];
        if (!raw || !raw[0])
            continue;
        const std::string title = UpperCasedText(std::string(raw, strnlen(raw, 255)));
        if (title.find(".RUV") != std::string::npos) {
            if (!remembered.empty() && title.find(remembered) != std::string::npos)
                return kHostNoError;
            PluginWarning("%s", kConversionMessage);
            return kHostWriteError;
        }
        for (const char* extension : kOtherExtensions) {
            if (title.find(extension) != std::string::npos) {
                PluginWarning("%s", kConversionMessage);
                return kHostWriteError;
            }
        }
    }
    return kHostWriteError;
}

HostError LocateScanFile(PluginData& data) {
    if (HostError err = PrepareNameBuffers(data, false); err != kHostNoError)
        return err;
    HostError result = kHostNoError;
    const char* documentPath = DocumentPath(data.record);
    if (documentPath && documentPath[0])
        SetScanFilePath(data, documentPath);
    else
        result = FindDocumentWindow(data);
    RememberMaxData(data);
    return result;
}

HostError Validate(PluginData& data) {
    const char* path = ScanFilePath(data);
    if (!path || !path[0]) {
        PluginWarning("%s", kConversionMessage);
        return kHostWriteError;
    }
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif)
        return kHostWriteError;
    const bool usable = ReadScanFileTags(tif, std::uint64_t(std::max<std::int64_t>(FileLength(path), 0)), data.tags);
    TIFFClose(tif);
    if (!usable)
        return kHostWriteError;
    const FormatRecord* record = data.record;
    if (record->imageSize.v != std::int16_t(data.tags.imageLength) ||
        record->imageSize.h != std::int16_t(data.tags.imageWidth)) {
        PluginWarning("%s", kProportionsMessage);
        return kHostWriteError;
    }
    const std::int16_t mode = ScanFileImageMode(data.tags);
    if (mode != record->imageMode) {
        PluginWarning(kFormatMessage, ModeName(mode), ModeName(record->imageMode));
        return kHostWriteError;
    }
    const std::int16_t depth = ScanFileDepth(data.tags);
    if (depth != record->depth) {
        PluginWarning(kDepthMessage, int(depth), int(record->depth));
        return kHostWriteError;
    }
    return kHostNoError;
}

// Copies bytes [from, to) of `in` to the same place in `out`: the kernel moves them
// between the files where it can, in pieces of up to kKernelPiece; `buffer` of `size`
// bytes carries them otherwise.
HostError CopyRange(int in, int out, std::uint64_t from, std::uint64_t to, void* buffer, std::size_t size,
                    bool& kernelCopy) {
    while (from < to) {
        if (kernelCopy) {
            off_t inAt = off_t(from);
            off_t outAt = off_t(from);
            const std::size_t want = std::size_t(std::min<std::uint64_t>(to - from, kKernelPiece));
            const ssize_t moved = copy_file_range(in, &inAt, out, &outAt, want, 0);
            if (moved == 0)
                return kHostNoError;
            if (moved > 0) {
                from += std::uint64_t(moved);
                continue;
            }
            kernelCopy = false;
        }
        const std::size_t want = std::size_t(std::min<std::uint64_t>(to - from, size));
        const ssize_t got = pread(in, buffer, want, off_t(from));
        if (got < 0)
            return kHostReadError;
        if (got == 0)
            return kHostNoError;
        if (pwrite(out, buffer, std::size_t(got), off_t(from)) != got)
            return kHostWriteError;
        from += std::uint64_t(got);
    }
    return kHostNoError;
}

// Where the scan file's pixel rows lie in a file of `length` bytes.
std::pair<std::uint64_t, std::uint64_t> RowSpan(const ScanFileTags& tags, std::uint64_t length) {
    const std::uint64_t first = std::min(tags.firstRowOffset, length);
    const std::uint64_t rows = std::uint64_t(tags.imageLength) * std::uint64_t(ScanFileRowBytes(tags));
    return {first, std::min(first + rows, length)};
}

// Copies the file at the scan file path into the host's current output descriptor, chunk
// by chunk. With `leaveOutRows` the pixel rows, which the save writes anew, are passed
// over (the output keeps a hole there until they come) and the copy is short.
HostError CopyScanFile(PluginData& data, bool leaveOutRows) {
    FormatRecord* record = data.record;
    const int in = open(ScanFilePath(data), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return kHostOpenError;
    struct stat st {};
    if (fstat(in, &st) != 0) {
        close(in);
        return kHostOpenError;
    }
    std::int64_t chunk = record->bufferProcs && record->bufferProcs->spaceProc ? record->bufferProcs->spaceProc() : 0;
    if (data.rememberedMaxData > 0 && data.rememberedMaxData < chunk)
        chunk = data.rememberedMaxData;
    if (st.st_size < 65535)
        chunk = std::max<std::int64_t>(st.st_size, 1);
    else if (chunk > 65533)
        chunk = kLargestChunk;
    PluginHostBuffer buffer{};
    if (chunk <= 0 || AllocateHostBuffer(record, std::int32_t(chunk), buffer) != kHostNoError) {
        close(in);
        return kHostOpenError;
    }
    HostError result = kHostNoError;
    std::int32_t chunks = 0;
    const int out = record->dataFork;
    if (lseek(out, 0, SEEK_SET) != 0)
        result = kHostReadError;
    const std::uint64_t length = std::uint64_t(st.st_size);
    const auto [rowsFrom, rowsTo] = leaveOutRows ? RowSpan(data.tags, length) : std::pair{length, length};
    // Chunks go a group at a time, each reported as written.
    const std::uint64_t group = std::uint64_t(chunk) * std::max<std::uint64_t>(1, kKernelPiece / std::uint64_t(chunk));
    bool kernelCopy = true;
    for (std::uint64_t at = 0; result == kHostNoError && at < length; at += group) {
        const std::uint64_t end = std::min(at + group, length);
        result = CopyRange(in, out, at, std::min(end, rowsFrom), buffer.address, std::size_t(chunk), kernelCopy);
        if (result == kHostNoError)
            result = CopyRange(in, out, std::max(at, rowsTo), end, buffer.address, std::size_t(chunk), kernelCopy);
        for (std::uint64_t done = at; result == kHostNoError && done < end; done += std::uint64_t(chunk))
            ReportProgress(record, ++chunks, data.progressTotal);
    }
    if (result == kHostNoError && rowsTo > rowsFrom) {
        struct stat written {};
        if (fstat(out, &written) != 0 || (std::uint64_t(written.st_size) < length && ftruncate(out, off_t(length)) != 0))
            result = kHostWriteError;
        data.rowsLeftOut = 1;
        data.rowsWritten = 0;
    }
    data.progressCount = chunks;
    FreeHostBuffer(record, buffer);
    close(in);
    if (result == kHostNoError && lseek(out, 0, SEEK_SET) != 0)
        result = kHostReadError;
    return result;
}

// Copies the scan file's own rows that the save did not write into the output, so that a
// save that stops early leaves them as a full copy would have.
HostError CopyInUnwrittenRows(PluginData& data) {
    if (!data.rowsLeftOut)
        return kHostNoError;
    data.rowsLeftOut = 0;
    if (data.rowsWritten >= std::int32_t(data.tags.imageLength))
        return kHostNoError;
    const int in = open(ScanFilePath(data), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        if (in >= 0)
            close(in);
        return kHostWriteError;
    }
    const auto [rowsFrom, rowsTo] = RowSpan(data.tags, std::uint64_t(st.st_size));
    const std::uint64_t from =
        std::min(rowsFrom + std::uint64_t(data.rowsWritten) * std::uint64_t(ScanFileRowBytes(data.tags)), rowsTo);
    std::vector<char> buffer(kLargestChunk);
    bool kernelCopy = true;
    const HostError result = CopyRange(in, data.record->dataFork, from, rowsTo, buffer.data(), buffer.size(), kernelCopy);
    close(in);
    return result;
}

HostError MakeTemporaryCopy(PluginData& data) {
    const std::string original = ScanFilePath(data);
    if (original.size() > kMaxSaveBackPath)
        return kHostOpenError;
    const std::string temporary = original + kTempSuffix;
    if (unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return kHostOpenError;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return kHostOpenError;
    FormatRecord* record = data.record;
    const std::int32_t dataFork = record->dataFork;
    const std::int32_t rsrcFork = record->rsrcFork;
    record->dataFork = fd;
    const HostError copied = CopyScanFile(data, false);
    record->dataFork = dataFork;
    record->rsrcFork = rsrcFork;
    close(fd);
    if (copied != kHostNoError) {
        unlink(temporary.c_str());
        return kHostWriteError;
    }
    SetScanFilePath(data, temporary);
    data.tempCopyMade = 1;
    return kHostNoError;
}

void WriteSetup(PluginData& data) {
    FormatRecord* record = data.record;
    if (HostError err = PrepareNameBuffers(data, false); err != kHostNoError) {
        *data.result = err;
        return;
    }
    if (HostError err = Validate(data); err != kHostNoError) {
        *data.result = err;
        return;
    }
    const ScanFileTags& tags = data.tags;
    record->clearedField = 0;
    data.progressCount = 0;
    data.progressTotal = record->imageSize.v;
    record->loPlane = 0;
    record->hiPlane = std::int16_t(tags.samplesPerPixel - 1);
    record->planes = std::int16_t(tags.samplesPerPixel);
    record->depth = ScanFileDepth(tags);
    record->colBytes = std::int16_t(tags.samplesPerPixel * (record->depth / 8));
    data.depth = record->depth;
    data.byteSwap = 0;
    record->rowBytes = std::int32_t(record->colBytes) * record->imageSize.h;
    record->planeBytes = record->depth / 8;
    HostError copied = CopyScanFile(data, true);
    *data.result = copied;
    record->data = nullptr;
}

// Host samples 0..32768 to file samples 0..65535, most significant byte first when the
// file's byte order differs from the machine's; `to` may be `from`.
void WidenSamples(const void* from, void* to, std::int32_t bytes, bool swap) {
    const auto* in = static_cast<const std::uint16_t*>(from);
    auto* out = static_cast<std::uint16_t*>(to);
    const std::int32_t count = bytes / 2;
    if (swap) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint16_t v = in[i];
            const std::uint16_t wide = (v & 0x8000) ? std::uint16_t(0xFFFF) : std::uint16_t(v << 1);
            out[i] = std::uint16_t((wide >> 8) | (wide << 8));
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint16_t v = in[i];
            out[i] = (v & 0x8000) ? std::uint16_t(0xFFFF) : std::uint16_t(v << 1);
        }
    }
}

// The output's layout matches the validated file: its rows lie inside it from the first
// strip offset.
bool OutputMatchesDocument(PluginData& data, TIFF* tif) {
    ScanFileTags tags{};
    struct stat st {};
    if (fstat(data.record->dataFork, &st) != 0 || !ReadScanFileTags(tif, std::uint64_t(st.st_size), tags))
        return false;
    return tags.imageLength == std::uint32_t(data.record->imageSize.v) &&
           tags.imageWidth == std::uint32_t(data.record->imageSize.h) &&
           ScanFileRowBytes(tags) == data.record->rowBytes;
}

} // namespace

void OptionsPrepare(PluginData& data) {
    FormatRecord* record = data.record;
    RememberMaxData(data);
    data.tempCopyMade = 0;
    data.rowsLeftOut = 0;
    const std::string name = FileSpecName(record);
    const char* documentPath = DocumentPath(record);
    if (documentPath)
        data.saveBack = std::strlen(documentPath) == name.size() && strcasecmp(documentPath, name.c_str()) == 0;
    else
        data.saveBack = FileExists(name) && UpperCasedText(name).find(".RUV") != std::string::npos;
    if (!data.saveBack)
        return;
    HostError result = LocateScanFile(data);
    if (result != kHostNoError)
        data.saveBack = 0;
    else if ((result = Validate(data)) == kHostNoError)
        result = MakeTemporaryCopy(data);
    *data.result = result;
}

void OptionsStart(PluginData& data) {
    if (!HostHasBufferProcs(data.record)) {
        *data.result = kHostUserCancelled;
        data.record->data = nullptr;
    }
}

void EstimatePrepare(PluginData& data) {
    RememberMaxData(data);
}

void EstimateStart(PluginData& data) {
    FormatRecord* record = data.record;
    *data.result = kHostWriteError;
    if (!HostHasBufferProcs(record))
        return;
    *data.result = kHostNoError;
    const std::int64_t length = FileLength(ScanFilePath(data));
    const std::int32_t bytes = length <= 0 || length > INT32_MAX ? 0xFFFF : std::int32_t(length);
    record->minDataBytes = bytes;
    record->maxDataBytes = bytes;
    record->data = nullptr;
    record->clearedField = 0;
}

void WritePrepare(PluginData& data) {
    data.rowsLeftOut = 0;
    if (!data.saveBack) {
        if (HostError err = LocateScanFile(data); err != kHostNoError) {
            *data.result = err;
            return;
        }
    }
    WriteSetup(data);
}

namespace {

void AbandonWrite(PluginData& data, HostError error) {
    *data.result = error;
    CopyInUnwrittenRows(data);
    data.record->data = nullptr;
    ClosePluginTiff();
    FreeTransferBuffers(data);
}

} // namespace

void WriteStart(PluginData& data) {
    FormatRecord* record = data.record;
    data.rowSize = record->rowBytes;
    data.rowsPerBuffer = 1;
    record->theRect = HostRect{0, 0, 0, record->imageSize.h};
    if (HostError err = AllocateHostBuffer(record, data.rowSize, data.rowBuffer); err != kHostNoError) {
        record->imageRsrcData = nullptr;
        record->imageRsrcSize = 0;
        *data.result = err;
        CopyInUnwrittenRows(data);
        return;
    }
    record->data = data.rowBuffer.address;
    // The rows are gathered into batches for the file; without the memory each goes alone.
    const std::int32_t batchRows = std::max(1, kRowBatchBytes / std::max(data.rowSize, 1));
    if (batchRows > 1 && AllocateHostBuffer(record, batchRows * data.rowSize, data.extraBuffer) == kHostNoError)
        data.extraSize = batchRows * data.rowSize;
    TIFF*& tif = PluginTiff();
    ClosePluginTiff();
    const int fd = lseek(record->dataFork, 0, SEEK_SET) == 0 ? dup(record->dataFork) : -1;
    tif = fd >= 0 ? TIFFFdOpen(fd, HostFileName(data) ? HostFileName(data) : "", "r+") : nullptr;
    if (!tif) {
        if (fd >= 0)
            close(fd);
        AbandonWrite(data, kHostWriteError);
        return;
    }
    if (TIFFCurrentDirectory(tif) != 0)
        TIFFSetDirectory(tif, 0);
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    if (strips == 0) {
        AbandonWrite(data, kHostFileNotFound);
        return;
    }
    if (!OutputMatchesDocument(data, tif)) {
        AbandonWrite(data, kHostWriteError);
        return;
    }
    std::uint64_t* offsets = nullptr;
    const std::int32_t bytes = std::int32_t(std::min<std::uint64_t>(std::uint64_t(strips) * 8, INT32_MAX));
    if (HostError err = AllocateHostBuffer(record, bytes, data.stripBuffer); err != kHostNoError) {
        AbandonWrite(data, err);
        return;
    }
    std::memset(data.stripBuffer.address, 0, std::size_t(bytes));
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    std::memcpy(data.stripBuffer.address, offsets, std::size_t(bytes));
}

void WriteContinue(PluginData& data) {
    FormatRecord* record = data.record;
    *data.result = kHostWriteError;
    if (!HostHasBufferProcs(record))
        return;
    *data.result = kHostNoError;
    TIFF* tif = PluginTiff();
    if (tif && data.stripBuffer.address && data.rowBuffer.address) {
        const auto first = *static_cast<const std::uint64_t*>(data.stripBuffer.address);
        if (lseek(record->dataFork, off_t(first), SEEK_SET) != off_t(first)) {
            *data.result = kHostWriteError;
        } else {
            data.byteSwap = data.depth == 16 && TIFFIsByteSwapped(tif) ? 1 : 0;
            const std::int32_t rows = record->imageSize.v;
            const std::int32_t batchRows = data.extraBuffer.address ? data.extraSize / data.rowSize : 1;
            auto* batch = static_cast<std::uint8_t*>(data.extraBuffer.address ? data.extraBuffer.address
                                                                               : data.rowBuffer.address);
            std::int32_t held = 0;
            // Writes the held rows; a failed write is the result unless the host already
            // stopped the save.
            const auto writeHeld = [&] {
                const std::size_t bytes = std::size_t(held) * std::size_t(data.rowSize);
                if (held > 0 && write(record->dataFork, batch, bytes) != ssize_t(bytes)) {
                    if (*data.result == kHostNoError)
                        *data.result = kHostWriteError;
                } else {
                    data.rowsWritten += held;
                }
                held = 0;
            };
            for (std::int32_t row = 0; row < rows && *data.result == kHostNoError; ++row) {
                record->theRect.top = std::int16_t(row);
                record->theRect.bottom = std::int16_t(row + 1);
                ReportProgress(record, ++data.progressCount, data.progressTotal);
                *data.result = record->advanceState();
                if (*data.result != kHostNoError)
                    break;
                std::uint8_t* slot = batch + std::size_t(held) * std::size_t(data.rowSize);
                if (data.depth == 16)
                    WidenSamples(data.rowBuffer.address, slot, data.rowSize, data.byteSwap != 0);
                else if (slot != data.rowBuffer.address)
                    std::memcpy(slot, data.rowBuffer.address, std::size_t(data.rowSize));
                if (++held == batchRows)
                    writeHeld();
            }
            writeHeld();
        }
    } else {
        *data.result = kHostWriteError;
    }
    if (HostError err = CopyInUnwrittenRows(data); err != kHostNoError && *data.result == kHostNoError)
        *data.result = err;
    if (data.progressCount < data.progressTotal)
        ReportProgress(record, data.progressTotal, data.progressTotal);
    record->data = nullptr;
    ClosePluginTiff();
    FreeTransferBuffers(data);
}

void WriteFinish(PluginData& data) {
    ClosePluginTiff();
    if (HostError err = CopyInUnwrittenRows(data); err != kHostNoError && data.result && *data.result == kHostNoError)
        *data.result = err;
    data.rememberedMaxData = 0;
    char* path = ScanFilePath(data);
    if (data.saveBack && data.tempCopyMade && path && path[0]) {
        std::string temporary = path;
        unlink(temporary.c_str());
        // The scan file path names the original again for a later save.
        SetScanFilePath(data, temporary.substr(0, temporary.size() - std::strlen(kTempSuffix)));
    }
    data.tempCopyMade = 0;
    data.saveBack = 0;
}
