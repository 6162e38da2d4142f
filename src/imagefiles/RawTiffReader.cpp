#include "imagefiles/RawTiffReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "imagefiles/RawTiffHeaderValues.h"
#include "tiff/ImageFileDirectory.h"
#include "tiff/Tag.h"

namespace {

constexpr std::uint16_t kNewSubfileType = 254;
constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kRawTiffBitsPerSample = 258;
constexpr std::uint16_t kRawTiffSamplesPerPixel = 277;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kCompression = 259;
constexpr std::uint16_t kPhotometric = 262;
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kOrientation = 274;
constexpr std::uint16_t kStripByteCounts = 279;
constexpr std::uint16_t kDateTime = 306;
constexpr std::uint16_t kRating = 18246;
constexpr std::uint16_t kExifIFD = 34665;
constexpr std::uint16_t kDateTimeOriginal = 36867;
constexpr std::uint16_t kMakerNote = 37500;
constexpr std::uint16_t kImageUniqueID = 42016;
constexpr std::uint16_t kMakerCalibration = 25;
constexpr std::uint16_t kAsShotNeutral = 50728;
constexpr std::uint32_t kRawTiffPhotometricCFA = 32803;

bool Values(CImageFileDirectory* dir, std::uint16_t tag, std::vector<std::uint32_t>& values) {
    values.clear();
    const CTag* entry = dir ? dir->FindTag(tag) : nullptr;
    return entry && dir->ReadValues(*entry, values) && !values.empty();
}

bool Value(CImageFileDirectory* dir, std::uint16_t tag, std::uint32_t* value) {
    std::vector<std::uint32_t> values;
    if (!Values(dir, tag, values))
        return false;
    *value = values[0];
    return true;
}

bool Text(CImageFileDirectory* dir, std::uint16_t tag, std::string& text) {
    const CTag* entry = dir ? dir->FindTag(tag) : nullptr;
    std::vector<std::uint8_t> bytes;
    if (!entry || !dir->ReadBytes(*entry, bytes))
        return false;
    text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    return true;
}

// The summary takes a date only when it names a real day and time.
void ParseDate(RawTiffInfo* info, const std::string& text) {
    std::uint16_t year = 0;
    std::array<std::uint8_t, 5> f{};
    if (!ParseTiffDateTime(text, &year, &f))
        return;
    if (f[0] < 1 || f[0] > 12 || f[1] < 1 || f[1] > 31 || f[2] > 23 || f[3] > 59 || f[4] > 60)
        return;
    info->year = year;
    info->month = f[0];
    info->day = f[1];
    info->hour = f[2];
    info->minute = f[3];
    info->second = f[4];
}

bool IsRawDirectory(CImageFileDirectory* dir) {
    std::uint32_t photometric = 0, subfile = 0;
    Value(dir, kNewSubfileType, &subfile);
    return Value(dir, kPhotometric, &photometric) && photometric == kRawTiffPhotometricCFA && (subfile & 1) == 0;
}

// The full-size raw image: the first directory or one of its sub-directories.
CImageFileDirectory* FindRawDirectory(CImageFileDirectory* root) {
    if (IsRawDirectory(root))
        return root;
    for (int i = 0; i < root->GetSubIFDCount(); ++i)
        if (IsRawDirectory(root->GetSubIFD(i)))
            return root->GetSubIFD(i);
    return nullptr;
}

std::uint32_t Word(const std::uint8_t* p, int size, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint32_t{p[bigEndian ? i : size - 1 - i]} << (8 * (size - 1 - i));
    return value;
}

// The maker note is a directory of 12-byte entries; entry 25 holds the embedded calibration's
// offset and length (two 32-bit values, out of line at a file offset).
void ParseMakerNote(RawTiffInfo* info, CImageFileDirectory* exif) {
    const CTag* note = exif->FindTag(kMakerNote);
    std::vector<std::uint8_t> bytes;
    if (!note || !exif->ReadBytes(*note, bytes) || bytes.size() < 2)
        return;
    CStream* stream = exif->GetStream();
    const bool big = stream->IsBigEndian();
    const std::size_t count = Word(bytes.data(), 2, big);
    for (std::size_t i = 0; i < count && 2 + 12 * (i + 1) <= bytes.size(); ++i) {
        const std::uint8_t* entry = bytes.data() + 2 + 12 * i;
        if (Word(entry, 2, big) != kMakerCalibration || Word(entry + 2, 2, big) != eTiffLong || Word(entry + 4, 4, big) != 2)
            continue;
        const std::uint32_t offset = Word(entry + 8, 4, big);
        const int length = stream->GetLength();
        if (length < 8 || offset > static_cast<std::uint32_t>(length - 8))
            return;
        std::uint8_t values[8];
        stream->Seek(static_cast<int>(offset));
        stream->Read(values, 8);
        info->calibrationOffset = Word(values, 4, big);
        info->calibrationLength = Word(values + 4, 4, big);
        return;
    }
}

void ParseExif(RawTiffInfo* info, CImageFileDirectory* exif) {
    std::string id;
    // The image number is the unique id's last eight digits, read by the shot header's rule.
    std::uint32_t high = 0;
    if (Text(exif, kImageUniqueID, id))
        ParseImageUniqueId(id, &high, &info->imageNumber);
    ParseMakerNote(info, exif);
    std::string text;
    if (Text(exif, kDateTimeOriginal, text))
        ParseDate(info, text);
}

// The summary of the raw image found anywhere in the tree; false when there is none.
bool Summarise(RawTiffInfo* info, CImageFileDirectory& root) {
    CImageFileDirectory* raw = FindRawDirectory(&root);
    if (!raw)
        return false;
    std::uint32_t width = 0, height = 0;
    if (!Value(raw, kImageWidth, &width) || !Value(raw, kImageLength, &height) || width == 0 || height == 0)
        return false;
    info->width = width;
    info->height = height;
    std::uint32_t subfile = 0, previewWidth = 0, previewHeight = 0;
    if (raw != &root && Value(&root, kNewSubfileType, &subfile) && (subfile & 1) != 0 &&
        Value(&root, kImageWidth, &previewWidth) && Value(&root, kImageLength, &previewHeight)) {
        info->previewWidth = previewWidth;
        info->previewHeight = previewHeight;
        std::vector<std::uint32_t> bits;
        std::uint32_t offset = 0;
        if (Values(&root, kRawTiffBitsPerSample, bits) && !bits.empty() &&
            std::all_of(bits.begin(), bits.end(), [](std::uint32_t b) { return b == 8; }) &&
            Value(&root, kStripOffsets, &offset))
            info->thumbnailOffset = offset;
    }
    info->bufferWidth = static_cast<std::uint16_t>(std::min<std::uint32_t>(width, 0xFFFF));
    info->bufferHeight = static_cast<std::uint16_t>(std::min<std::uint32_t>(height, 0xFFFF));

    std::uint32_t value = 0;
    info->compressed = Value(raw, kCompression, &value) && value == 7;
    std::vector<std::uint32_t> offsets, counts;
    if (Values(raw, kStripOffsets, offsets) && Values(raw, kStripByteCounts, counts) &&
        offsets.size() == counts.size()) {
        // One run of strips that follow each other, as raw files store them.
        std::uint64_t end = offsets[0];
        bool contiguous = true;
        for (std::size_t i = 0; i < offsets.size() && contiguous; ++i) {
            contiguous = offsets[i] == end;
            end += counts[i];
        }
        if (contiguous && end <= 0xFFFFFFFFu) {
            info->dataOffset = offsets[0];
            info->dataLength = static_cast<std::uint32_t>(end - offsets[0]);
        }
    }
    std::vector<std::uint32_t> v;
    if (Values(&root, kAsShotNeutral, v) && v.size() >= 6) {
        double neutral[3];
        double largest = 0;
        for (int i = 0; i < 3; ++i) {
            neutral[i] = v[2 * i + 1] ? double(v[2 * i]) / v[2 * i + 1] : 0.0;
            largest = std::max(largest, neutral[i]);
        }
        for (int i = 0; i < 3; ++i)
            info->gains[i] = neutral[i] > 0 ? largest / neutral[i] : 1.0;
    }
    if (Value(&root, kOrientation, &value))
        info->rotation = value == 3 ? 180 : value == 6 ? 90 : value == 8 ? 270 : 0;
    if (Value(&root, kRating, &value))
        info->rating = static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
    std::string text;
    if (Text(&root, kDateTime, text))
        ParseDate(info, text);
    CImageFileDirectory* exif = root.GetChild();
    if (exif && root.GetChildTag() == kExifIFD)
        ParseExif(info, exif);
    info->settingMask = -1;
    info->valid = true;
    return true;
}

// The first 16-bit, three-sample RGB directory among the first one and its sub-directories.
void FindFullImage(RawTiffInfo* info, CImageFileDirectory& root) {
    auto isFullImage = [](CImageFileDirectory* dir) {
        std::uint32_t photometric = 0, samples = 0;
        std::vector<std::uint32_t> bits;
        return Value(dir, kPhotometric, &photometric) && photometric == 2 && Value(dir, kRawTiffSamplesPerPixel, &samples) &&
               samples == 3 && Values(dir, kRawTiffBitsPerSample, bits) && bits.size() == 3 &&
               std::all_of(bits.begin(), bits.end(), [](std::uint32_t b) { return b == 16; });
    };
    CImageFileDirectory* found = isFullImage(&root) ? &root : nullptr;
    for (int i = 0; !found && i < root.GetSubIFDCount(); ++i)
        if (isFullImage(root.GetSubIFD(i)))
            found = root.GetSubIFD(i);
    std::uint32_t width = 0, height = 0, offset = 0;
    if (found && Value(found, kImageWidth, &width) && Value(found, kImageLength, &height) &&
        Value(found, kStripOffsets, &offset)) {
        info->fullImageOffset = offset;
        info->fullImageWidth = width;
        info->fullImageHeight = height;
    }
}

// One read of the directory tree gives both the shot header values and the summary.
void ReadTree(RawTiffInfo* info, CStream* stream) {
    InitRawTiffInfo(stream, info);
    try {
        CImageFileDirectory root(stream, true);
        if (!root.IsValid())
            return;
        if (!ReadShotHeaderValues(info, &root)) {
            InitRawTiffInfo(stream, info);
            // The summary's exposure, f-number, focal length, ISO and white level are the
            // shot values, read by the header's rules also from a file without a preview.
            if (CImageFileDirectory* raw = FindRawDirectory(&root))
                ReadShotExposureValues(info, &root, raw);
        }
        Summarise(info, root);
        // The file's kind is its maker note's depth value: 13 (the value without a maker
        // note) marks a DNG that carries no sensor layout of the backs.
        info->fileKind = static_cast<std::uint8_t>(info->capture.makerTag18);
        // Only a back's own header names its sensor, body and colour values; a DNG of any
        // other camera keeps sensor type 0 (none of the backs' sensors).
        CImageFileDirectory* exif = root.GetChildTag() == kExifIFD ? root.GetChild() : nullptr;
        if (exif && exif->FindTag(kMakerNote))
            TakeShotHeaderValues(info);
        FindFullImage(info, root);
    } catch (const std::exception&) {
        InitRawTiffInfo(stream, info);
    }
}

} // namespace

void InitRawCaptureValues(RawCaptureValues* values) { *values = RawCaptureValues{}; }

void TakeShotHeaderValues(RawTiffInfo* info) {
    if (!info || info->parseState != 1)
        return;
    const RawCaptureValues& c = info->capture;
    info->ccdType = static_cast<std::uint8_t>(std::clamp(c.makerTag17, 0, 255));
    if (c.bodyCode >= 0 && c.bodyCode <= 255)
        info->bodyCode = static_cast<std::uint8_t>(c.bodyCode);
    info->backSerial = c.uniqueIdHigh;
    info->whiteBalanceWord = c.whiteBalanceCode;
    for (std::size_t i = 0; i < 3; ++i)
        info->gains[i] = c.whiteBalance[i];
    for (std::size_t i = 0; i < 9; ++i)
        info->matrix[i] = c.colorMatrix[i];
    // The crop the records of sensor types above 7 take: the raw directory's default crop,
    // else the whole raw image.
    info->cropLeft = c.cropLeft;
    info->cropTop = c.cropTop;
    info->cropRight = c.cropRight;
    info->cropBottom = c.cropBottom;
}

RawTiffInfo* InitRawTiffInfo(CStream* stream, RawTiffInfo* info) {
    *info = RawTiffInfo{};
    info->stream = stream;
    return info;
}

void InitRawTiffInfo(RawTiffInfo* info) {
    if (info)
        InitRawTiffInfo(nullptr, info);
}

void FreeRawTiffInfo(RawTiffInfo* info) {
    if (!info)
        return;
    info->software.reset();
    info->model.reset();
    info->make.reset();
    info->description.reset();
    info->preview16 = {};
    info->rgbBlock = {};
}

bool ParseRawTiffInfo(RawTiffInfo* info) {
    if (!info || !info->stream)
        return false;
    ReadTree(info, info->stream);
    if (info->parseState == 1)
        return true;
    InitRawTiffInfo(info->stream, info);
    return false;
}

bool ParseRawTiffInfo(RawTiffInfo* info, CStream* stream) {
    if (!info || !stream)
        return false;
    ReadTree(info, stream);
    return info->valid;
}

bool SeekRawTiffData(const RawTiffInfo* info, CStream* stream) {
    if (!IsRawTiffInfoValid(info) || !stream || info->dataOffset == 0 || info->dataLength == 0)
        return false;
    const int length = stream->GetLength();
    if (length < 0 || info->dataOffset > static_cast<std::uint32_t>(length) ||
        info->dataLength > static_cast<std::uint32_t>(length) - info->dataOffset)
        return false;
    // Uncompressed samples must fill the image.
    if (!info->compressed && std::uint64_t{info->dataLength} < std::uint64_t{2} * info->width * info->height)
        return false;
    stream->Seek(static_cast<int>(info->dataOffset));
    return true;
}

std::vector<std::uint8_t> ReadRawTiffThumbnail(const RawTiffInfo* info, CStream* stream) {
    if (!info || !stream || info->thumbnailOffset == 0 || info->previewWidth == 0 || info->previewHeight == 0 ||
        info->previewWidth >= 1000 || info->previewHeight >= 1000)
        return {};
    const std::uint32_t bytes = info->previewWidth * info->previewHeight * 3;
    const int length = stream->GetLength();
    if (length < 0 || info->thumbnailOffset > static_cast<std::uint32_t>(length) ||
        bytes > static_cast<std::uint32_t>(length) - info->thumbnailOffset)
        return {};
    std::vector<std::uint8_t> pixels(bytes);
    stream->Seek(static_cast<int>(info->thumbnailOffset));
    stream->Read(pixels.data(), static_cast<int>(bytes));
    return pixels;
}

bool SeekRawTiffFullImage(const RawTiffInfo* info, CStream* stream) {
    if (!info || !stream || info->fullImageOffset == 0 || info->fullImageWidth <= 4000 ||
        info->fullImageHeight <= 2600 || info->fullImageWidth >= 15000 || info->fullImageHeight >= 15000)
        return false;
    const int length = stream->GetLength();
    if (length < 0 || info->fullImageOffset >= static_cast<std::uint32_t>(length))
        return false;
    stream->Seek(static_cast<int>(info->fullImageOffset));
    return true;
}
