// The image layer of CImageFileDirectory: deciding whether an image directory read from a
// file is usable, rebuilding the baseline tags and placing the IFD when it is written,
// strips, resolution and line reading.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Stream.h"
#include "platform/ByteOrder.h"
#include "platform/FileMap.h"
#include "settings/ImageDescription.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::uint32_t kCopyChunk = 1048576;
constexpr std::uint64_t kMaxImageFileSize = 0x7FFFFFFF;
// Entries of the raw scan file whose data get a place when the directory is written.
constexpr std::uint16_t kFirstPlacedPrivateTag = kImageSettings;
constexpr std::uint16_t kLastPlacedPrivateTag = kTagBurnout;

struct ColourModeLayout {
    std::uint16_t bitsPerSample;
    std::uint16_t samplesPerPixel;
    std::uint16_t photometric;
};

// By colour mode 0 to 6.
constexpr ColourModeLayout kColourModes[] = {
    {8, 3, 2}, {16, 3, 2}, {8, 1, 1}, {1, 1, 1}, {8, 4, 5}, {16, 1, 1}, {16, 4, 5},
};

int LookUpColourMode(std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits) {
    if (photometric == 1 && samples == 1) {
        if (bits == 1)
            return eColorModeLineArt;
        if (bits == 8)
            return eColorModeGray;
        if (bits == 16)
            return eColorModeGray16;
    } else if (photometric == 2 && samples == 3) {
        if (bits == 8)
            return eColorModeRGB;
        if (bits == 16)
            return eColorModeRGB16;
    } else if (photometric == 5 && samples == 4) {
        if (bits == 8)
            return eColorModeCMYK;
        if (bits == 16)
            return eColorModeCMYK16;
    }
    return eColorModeNone;
}

bool IsShortOrLong(const CTag* tag) {
    return tag->m_type == eTiffShort || tag->m_type == eTiffLong;
}

bool IsSingle(const CTag* tag, std::uint16_t type) {
    return tag->m_count == 1 && tag->m_type == type;
}

std::string TextOf(const std::vector<std::uint8_t>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    return std::string(bytes.begin(), end);
}

} // namespace

CImageFileDirectory::CImageFileDirectory(CStream* stream, std::uint32_t length, std::uint32_t width)
    : m_stream(stream) {
    InitImage(length, width, 1, eColorModeRGB16, 72);
}

CImageFileDirectory::CImageFileDirectory(CStream* stream, CImageFileDirectory* source) : m_stream(stream) {
    CopyImageFrom(source, false);
}

void CImageFileDirectory::ResetImage() {
    m_newSubfileType = 0;
    m_bitsPerSample = 0;
    m_bitsPerSampleValues.clear();
    m_compression = 1;
    m_imageDescription.clear();
    m_make.clear();
    m_model.clear();
    m_length = 0;
    m_colorMode = eColorModeNone;
    m_width = 0;
    m_photometric = 0;
    m_resolutionUnit = 0;
    m_rowsPerStrip = 0;
    m_samplesPerPixel = 0;
    m_stripByteCounts.clear();
    m_stripOffsets.clear();
    m_hasXResolution = m_hasYResolution = false;
    m_xResolution[0] = m_xResolution[1] = 0;
    m_yResolution[0] = m_yResolution[1] = 0;
    m_bytesPerLine = 0;
    m_lineBuffer.clear();
}

std::uint64_t CImageFileDirectory::GetComputedStripSize() const {
    const std::uint64_t row = (std::uint64_t(m_bitsPerSample) * m_width + 7) / 8;
    const std::uint64_t line = row * m_samplesPerPixel;
    if (line != 0 && m_length > (std::uint64_t(1) << 62) / line)
        return std::uint64_t(1) << 62;
    return line * m_length;
}

bool CImageFileDirectory::ParseImageTags() {
    const CTag* tag = FindTag(kNewSubfile);
    if (tag) {
        m_newSubfileType = tag->GetValue();
        if (!IsSingle(tag, eTiffLong))
            return false;
    }
    for (const std::uint16_t number : {kImageWidth, kImageLength}) {
        tag = FindTag(number);
        if (!tag || tag->m_count != 1 || !IsShortOrLong(tag) || tag->GetValue() == 0)
            return false;
        (number == kImageWidth ? m_width : m_length) = tag->GetValue();
    }
    tag = FindTag(kBitsPerSample);
    if (!tag || tag->m_type != eTiffShort || (tag->m_count != 1 && tag->m_count != 3 && tag->m_count != 4))
        return false;
    std::vector<std::uint32_t> values;
    if (!ReadValues(*tag, values) || values.empty())
        return false;
    m_bitsPerSample = static_cast<std::uint16_t>(values[0]);
    m_bitsPerSampleValues.assign(values.begin(), values.end());
    if (std::any_of(values.begin(), values.end(), [&](std::uint32_t v) { return v != values[0]; }))
        return false;
    if ((tag = FindTag(kCompression))) {
        m_compression = static_cast<std::int16_t>(tag->GetValue());
        if (!IsSingle(tag, eTiffShort) || (m_compression != 1 && m_compression != 7))
            return false;
    }
    tag = FindTag(kPhotometric);
    if (!tag || !IsSingle(tag, eTiffShort))
        return false;
    m_photometric = static_cast<std::uint16_t>(tag->GetValue());
    for (const std::uint16_t number : {kImageDescription, kMake, kModel}) {
        tag = FindTag(number);
        std::vector<std::uint8_t> bytes;
        if (tag && tag->m_type == eTiffAscii && tag->m_count > 0 && ReadBytes(*tag, bytes))
            (number == kImageDescription ? m_imageDescription
             : number == kMake           ? m_make
                                         : m_model) = TextOf(bytes);
    }
    tag = FindTag(kStripOffsets);
    if (!tag || tag->m_count == 0 || !IsShortOrLong(tag) || !ReadValues(*tag, m_stripOffsets))
        return false;
    tag = FindTag(kSamplesPerPixel);
    if (!tag || !IsSingle(tag, eTiffShort))
        return false;
    m_samplesPerPixel = static_cast<std::uint16_t>(tag->GetValue());
    if (m_samplesPerPixel != 1 && m_samplesPerPixel != 3 && m_samplesPerPixel != 4)
        return false;
    if ((tag = FindTag(kRowsPerStrip))) {
        // Rows per strip 0 would leave no row in any strip.
        if (tag->m_count != 1 || !IsShortOrLong(tag) || tag->GetValue() == 0)
            return false;
        m_rowsPerStrip = tag->GetValue();
    } else {
        if (m_stripOffsets.size() != 1)
            return false;
        m_rowsPerStrip = m_length;
    }
    tag = FindTag(kStripByteCounts);
    if (!tag || tag->m_count != m_stripOffsets.size() || !IsShortOrLong(tag) ||
        !ReadValues(*tag, m_stripByteCounts))
        return false;
    if (m_stripOffsets.size() == 1 && m_compression == 1) {
        const std::uint64_t size = GetComputedStripSize();
        if (size > kMaxImageFileSize)
            return false;
        m_stripByteCounts[0] = static_cast<std::uint32_t>(size);
    }
    // Every strip must lie inside the file.
    for (std::size_t i = 0; i < m_stripOffsets.size(); ++i) {
        if (m_stripByteCounts[i] != 0 && !FitsInStream(m_stripOffsets[i], m_stripByteCounts[i]))
            return false;
    }
    for (const std::uint16_t number : {kXResolution, kYResolution}) {
        tag = FindTag(number);
        if (tag && IsSingle(tag, eTiffRational) && ReadValues(*tag, values) && values.size() == 2) {
            std::uint32_t* target = number == kXResolution ? m_xResolution : m_yResolution;
            target[0] = values[0];
            target[1] = values[1];
            (number == kXResolution ? m_hasXResolution : m_hasYResolution) = true;
        }
    }
    if (m_xResolution[0] != 0 || m_yResolution[0] != 0)
        m_resolutionUnit = 2;
    if ((tag = FindTag(kResolutionUnit))) {
        m_resolutionUnit = static_cast<std::uint16_t>(tag->GetValue());
        if (!IsSingle(tag, eTiffShort) || m_resolutionUnit < 1 || m_resolutionUnit > 3)
            return false;
    }
    if ((tag = FindTag(kTESubIFD)) && tag->m_type != eTiffLong)
        return false;
    m_colorMode = LookUpColourMode(m_photometric, m_samplesPerPixel, m_bitsPerSample);
    const std::uint64_t bytesPerLine = std::uint64_t(m_samplesPerPixel) * m_bitsPerSample * m_width / 8;
    if (bytesPerLine > kMaxImageFileSize)
        return false;
    // The line buffer is allocated by the first ReadLine, once the line is known to lie
    // inside the file.
    m_bytesPerLine = static_cast<std::uint32_t>(bytesPerLine);
    return true;
}

bool CImageFileDirectory::BuildImageTags() {
    bool failed = false;
    AddInlineTag(kNewSubfile, eTiffLong, m_newSubfileType);
    if (m_width > 0)
        AddInlineTag(kImageWidth, m_width < 16384 ? eTiffShort : eTiffLong, m_width);
    if (m_length > 0)
        AddInlineTag(kImageLength, m_length < 16384 ? eTiffShort : eTiffLong, m_length);
    else
        failed = true;
    if (m_length > 0 && m_colorMode != eColorModeNone) {
        if (m_samplesPerPixel == 1)
            AddInlineTag(kBitsPerSample, eTiffShort, m_bitsPerSample);
        else
            AddEmptyTag(kBitsPerSample, eTiffShort, m_samplesPerPixel);
        if (const CTag* compression = FindTag(kCompression)) {
            m_compression = static_cast<std::int16_t>(compression->GetValue());
        } else {
            AddInlineTag(kCompression, eTiffShort, 1);
            m_compression = 1;
        }
        AddInlineTag(kPhotometric, eTiffShort, m_photometric);
    } else if (m_colorMode == eColorModeNone) {
        failed = true;
    }
    if (m_stripOffsets.empty()) {
        m_stripOffsets.assign(1, 0);
        m_stripByteCounts.assign(1, 0);
    }
    if (failed)
        return false;
    // Lines of the image as written, for ReadLine on a directory that was not read.
    m_bytesPerLine = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t(m_samplesPerPixel) * m_bitsPerSample * m_width / 8, kMaxImageFileSize));
    const auto strips = static_cast<std::uint32_t>(m_stripOffsets.size());
    AddEmptyTag(kStripOffsets, eTiffLong, strips);
    AddInlineTag(kSamplesPerPixel, eTiffShort, m_samplesPerPixel);
    if (strips == 1)
        m_rowsPerStrip = m_length;
    AddInlineTag(kRowsPerStrip, eTiffLong, m_rowsPerStrip);
    if (m_rowsPerStrip == 0)
        return false;
    if (strips == 1 && m_compression == 1) {
        const std::uint64_t size = GetComputedStripSize();
        if (size > kMaxImageFileSize)
            return false;
        if (m_stripByteCounts[0] != size) {
            m_stripOffsets[0] = 0;
            m_stripByteCounts[0] = static_cast<std::uint32_t>(size);
        }
    }
    AddEmptyTag(kStripByteCounts, eTiffLong, strips)->SetInlineValue(strips == 1 ? m_stripByteCounts[0] : 0);
    if (m_stripByteCounts[0] == 0)
        return false;
    const bool withX = m_xResolution[0] != 0;
    const bool withY = m_yResolution[0] != 0;
    if (withX)
        AddEmptyTag(kXResolution, eTiffRational, 1);
    if (withY)
        AddEmptyTag(kYResolution, eTiffRational, 1);
    if (withX || withY) {
        if (m_resolutionUnit == 0)
            m_resolutionUnit = 2;
        AddInlineTag(kResolutionUnit, eTiffShort, m_resolutionUnit);
    }
    const auto subIFDs = static_cast<std::uint32_t>(m_subIFDs.size());
    if (subIFDs > 0)
        AddEmptyTag(kTESubIFD, eTiffLong, subIFDs)->SetInlineValue(subIFDs == 1 ? m_subIFDs[0]->m_offset : 0);

    // The IFD first, then the data the attributes own, each in the first gap that fits.
    m_offset = 0;
    m_offset = AllocateSpace(kSpaceIFD, 12ull * m_tags.size() + 6);
    if (m_offset == 0)
        return false;
    auto place = [&](std::uint16_t number, std::uint64_t size) {
        CTag* tag = FindTag(number);
        if (tag && size > 4)
            tag->SetOffset(AllocateSpace(number, size));
    };
    if (m_samplesPerPixel > 1)
        place(kBitsPerSample, 2ull * m_samplesPerPixel);
    if (withX)
        place(kXResolution, 8);
    if (withY)
        place(kYResolution, 8);
    if (subIFDs > 1)
        place(kTESubIFD, 4ull * subIFDs);
    for (std::uint16_t number = kFirstPlacedPrivateTag; number <= kLastPlacedPrivateTag; ++number) {
        CTag* tag = FindTag(number);
        if (tag && tag->m_count > 0 && tag->IsOutOfLine() && tag->GetOffset() == 0)
            tag->SetOffset(AllocateSpace(number, tag->GetByteSize()));
    }
    if (strips > 1)
        place(kStripByteCounts, 4ull * strips);
    CTag* offsets = FindTag(kStripOffsets);
    if (strips == 1) {
        if (m_compression == 1)
            m_stripOffsets[0] = AllocateSpace(kSpaceStrip, m_stripByteCounts[0]);
        offsets->SetInlineValue(m_stripOffsets[0]);
    } else {
        place(kStripOffsets, 4ull * strips);
    }
    return m_stripOffsets[0] != 0;
}

// --- attributes ---

void CImageFileDirectory::SetImageWidth(std::uint32_t width) {
    if (width != m_width) {
        m_width = width;
        m_modified = true;
    }
}

void CImageFileDirectory::SetImageLength(std::uint32_t length) {
    if (length != m_length) {
        m_length = length;
        m_modified = true;
    }
}

void CImageFileDirectory::SetResolutionUnit(std::uint16_t unit) {
    if (unit != m_resolutionUnit) {
        m_resolutionUnit = unit;
        m_modified = true;
    }
}

void CImageFileDirectory::SetReducedResolution() {
    if (m_newSubfileType != 1) {
        m_newSubfileType = 1;
        m_modified = true;
    }
}

void CImageFileDirectory::SetColourMode(int mode, std::uint16_t photometric) {
    if (mode == m_colorMode && photometric == m_photometric)
        return;
    m_colorMode = mode;
    if (mode >= 0 && mode <= 6) {
        const ColourModeLayout& layout = kColourModes[mode];
        m_bitsPerSample = layout.bitsPerSample;
        m_samplesPerPixel = layout.samplesPerPixel;
        m_photometric = layout.photometric;
        m_bitsPerSampleValues.assign(layout.samplesPerPixel, layout.bitsPerSample);
    }
    // Special interpretations (colour filter arrays and the like) are kept.
    if (photometric > 5)
        m_photometric = photometric;
    m_modified = true;
}

void CImageFileDirectory::SetResolution(std::uint16_t resolution) {
    m_xResolution[0] = m_yResolution[0] = std::uint32_t(resolution) * 16384;
    m_xResolution[1] = m_yResolution[1] = 16384;
    m_hasXResolution = m_hasYResolution = true;
    m_modified = true;
}

double CImageFileDirectory::GetXResolution() const {
    return m_hasXResolution && m_xResolution[1] != 0 ? double(m_xResolution[0]) / m_xResolution[1] : 0.0;
}

double CImageFileDirectory::GetYResolution() const {
    return m_hasYResolution && m_yResolution[1] != 0 ? double(m_yResolution[0]) / m_yResolution[1] : 0.0;
}

void CImageFileDirectory::SetStripCount(std::uint32_t count) {
    m_stripOffsets.resize(count, 0);
    m_stripByteCounts.resize(count, 0);
    m_modified = true;
}

void CImageFileDirectory::RemoveStrips() {
    m_stripOffsets.clear();
    m_stripByteCounts.clear();
    RemoveTag(kStripByteCounts);
    RemoveTag(kStripOffsets);
    m_modified = true;
}

std::uint32_t CImageFileDirectory::GetStripOffset(std::uint32_t i) const {
    return i < m_stripOffsets.size() ? m_stripOffsets[i] : 0;
}

std::uint32_t CImageFileDirectory::GetStripByteCount(std::uint32_t i) const {
    return i < m_stripByteCounts.size() ? m_stripByteCounts[i] : 0;
}

bool CImageFileDirectory::InitImage(std::uint32_t length, std::uint32_t width, std::uint16_t resolutionUnit,
                                    int colorMode, std::uint16_t resolution) {
    SetImageLength(length);
    SetImageWidth(width);
    SetColourMode(colorMode, m_photometric);
    SetResolutionUnit(resolutionUnit);
    SetResolution(resolution);
    return Write();
}

bool CImageFileDirectory::CopyImageFrom(CImageFileDirectory* source, bool shareStrips) {
    if (!source)
        return false;
    SetImageWidth(source->m_width);
    SetImageLength(source->m_length);
    SetColourMode(source->m_colorMode, m_photometric);
    SetResolutionUnit(source->m_resolutionUnit);
    const double resolution = source->GetXResolution();
    SetResolution(resolution >= 1 && resolution < 65536 ? static_cast<std::uint16_t>(resolution) : 0);
    if (shareStrips) {
        m_rowsPerStrip = source->m_rowsPerStrip;
        m_stripOffsets = source->m_stripOffsets;
        m_stripByteCounts = source->m_stripByteCounts;
        m_modified = true;
    } else if (!source->m_stripOffsets.empty() && source->m_stripByteCounts[0] != 0) {
        const std::uint32_t size = source->m_stripByteCounts[0];
        const std::uint32_t from = source->m_stripOffsets[0];
        if (!source->FitsInStream(from, size) || !PrepareImageData(size))
            return false;
        const std::uint32_t to = m_stripOffsets[0];
        std::vector<std::uint8_t> buffer(std::min(size, kCopyChunk));
        for (std::uint32_t done = 0; done < size;) {
            const std::uint32_t n = std::min(size - done, kCopyChunk);
            source->m_stream->Seek(static_cast<int>(from + done));
            source->m_stream->Read(buffer.data(), static_cast<int>(n));
            m_stream->Seek(static_cast<int>(to + done));
            m_stream->Write(buffer.data(), static_cast<int>(n));
            done += n;
        }
    }
    return Write();
}

CStream* CImageFileDirectory::PrepareImageData(std::uint32_t byteSize) {
    if (m_stripOffsets.empty()) {
        m_rowsPerStrip = 0;
        m_stripOffsets.assign(1, 0);
        m_stripByteCounts.assign(1, 0);
    }
    if (byteSize == 0)
        return nullptr;
    if (byteSize != m_stripByteCounts[0] || m_stripOffsets[0] == 0) {
        if (m_stripByteCounts[0] < byteSize || m_stripOffsets[0] == 0) {
            const std::uint32_t offset = AllocateSpace(kSpaceStrip, byteSize);
            if (offset == 0)
                return nullptr;
            m_stripOffsets[0] = offset;
        }
        m_stripByteCounts[0] = byteSize;
        m_modified = true;
    }
    SeekForWrite(m_stripOffsets[0], std::uint64_t(m_stripOffsets[0]) + byteSize);
    return m_stream;
}

CStream* CImageFileDirectory::GetFirstStrip(std::uint32_t* byteCount) {
    if (byteCount)
        *byteCount = m_stripByteCounts.empty() ? 0 : m_stripByteCounts[0];
    if (m_stripOffsets.empty())
        return nullptr;
    m_stream->Seek(static_cast<int>(m_stripOffsets[0]));
    return m_stream;
}

namespace {

// 16-bit samples to the 14-bit scale, swapping the bytes when the file's order is not the
// machine's (little-endian).
void Convert16(const std::uint8_t* source, std::uint16_t* output, std::size_t count, bool swap) {
    std::size_t i = 0;
    if (swap) {
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
            const __m128i swapped = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_srli_epi16(swapped, 2));
        }
        for (; i < count; ++i)
            output[i] = static_cast<std::uint16_t>(byteorder::LoadBE16(source + 2 * i) >> 2);
    } else {
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_srli_epi16(v, 2));
        }
        for (; i < count; ++i)
            output[i] = static_cast<std::uint16_t>(byteorder::LoadLE16(source + 2 * i) >> 2);
    }
}

void Convert8(const std::uint8_t* source, std::uint16_t* output, std::size_t count) {
    std::size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i),
                         _mm_slli_epi16(_mm_unpacklo_epi8(v, zero), 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i + 8),
                         _mm_slli_epi16(_mm_unpackhi_epi8(v, zero), 6));
    }
    for (; i < count; ++i)
        output[i] = static_cast<std::uint16_t>(source[i] << 6);
}

} // namespace

bool CImageFileDirectory::ReadLine(std::uint32_t row, std::uint16_t* output, std::uint32_t firstColumn) {
    if (row >= m_length || m_rowsPerStrip == 0)
        return false;
    const std::uint32_t strip = row / m_rowsPerStrip;
    if (strip >= m_stripOffsets.size())
        return false;
    const std::uint64_t position =
        std::uint64_t(m_stripOffsets[strip]) + std::uint64_t(row % m_rowsPerStrip) * m_bytesPerLine;
    if (!FitsInStream(position, m_bytesPerLine))
        return false;
    const std::uint64_t skip = std::min<std::uint64_t>(
        std::uint64_t(m_samplesPerPixel) * m_bitsPerSample * firstColumn / 8, m_bytesPerLine);
    const auto count = static_cast<std::uint32_t>(m_bytesPerLine - skip);
    const std::uint8_t* bytes = nullptr;
    // The row lies within the file as it is now (tested above), and the mapping reaches it.
    if (m_lineMap != nullptr && position + m_bytesPerLine <= m_lineMap->GetSize()) {
        bytes = m_lineMap->GetData() + position + skip;
    } else {
        if (m_lineBuffer.size() < m_bytesPerLine)
            m_lineBuffer.resize(m_bytesPerLine);
        m_stream->Seek(static_cast<int>(position + skip));
        m_stream->Read(m_lineBuffer.data(), static_cast<int>(count));
        bytes = m_lineBuffer.data();
    }
    if (m_bitsPerSample == 16)
        Convert16(bytes, output, count / 2, m_stream->IsBigEndian());
    else if (m_bitsPerSample == 8)
        Convert8(bytes, output, count);
    return true;
}

bool CImageFileDirectory::MapLinesForReading() {
    if (m_lineMap == nullptr && m_stream != nullptr)
        m_lineMap = m_stream->MapForReading();
    return m_lineMap != nullptr;
}

int CImageFileDirectory::GetMake(std::uint32_t* count, std::uint16_t* type, void* buffer) {
    const CTag* tag = FindTag(kMake);
    if (!tag)
        return -1;
    if (count)
        *count = tag->m_count;
    if (type)
        *type = tag->m_type;
    if (!buffer)
        return 0;
    if (!tag->IsOutOfLine()) {
        std::memcpy(buffer, tag->m_value.bytes, 4);
        return static_cast<int>(tag->m_count);
    }
    constexpr std::uint32_t kBufferBytes = 256;
    const unsigned size = GetTiffTypeSize(tag->m_type);
    const std::uint32_t fit = kBufferBytes / size;
    CTag part = *tag;
    part.m_count = std::min(tag->m_count, fit);
    std::vector<std::uint32_t> values;
    if (!ReadValues(part, values))
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const bool rational = tag->m_type == eTiffRational || tag->m_type == eTiffSRational;
    if (tag->m_type == eTiffDouble) {
        std::vector<std::uint8_t> bytes(std::size_t(part.m_count) * 8);
        m_stream->Seek(static_cast<int>(tag->GetOffset()));
        m_stream->Read(bytes.data(), static_cast<int>(bytes.size()));
        for (std::uint32_t i = 0; i < part.m_count; ++i) {
            const std::uint64_t bits = byteorder::Load64(bytes.data() + 8 * i, m_stream->IsBigEndian());
            const double d = byteorder::BitsToDouble(bits);
            std::memcpy(out + 8 * i, &d, 8);
        }
    } else if (rational) {
        for (std::uint32_t i = 0; i < part.m_count; ++i) {
            const double d =
                values[2 * i + 1] == 0 ? 0.0
                : tag->m_type == eTiffSRational
                    ? double(std::int32_t(values[2 * i])) / double(std::int32_t(values[2 * i + 1]))
                    : double(values[2 * i]) / double(values[2 * i + 1]);
            std::memcpy(out + 8 * i, &d, 8);
        }
    } else {
        for (std::uint32_t i = 0; i < part.m_count; ++i) {
            if (size == 1)
                out[i] = static_cast<std::uint8_t>(values[i]);
            else if (size == 2) {
                const auto v = static_cast<std::uint16_t>(values[i]);
                std::memcpy(out + 2 * i, &v, 2);
            } else {
                std::memcpy(out + 4 * i, &values[i], 4);
            }
        }
    }
    return static_cast<int>(part.m_count);
}

int CImageFileDirectory::GetOrientation(std::uint32_t* count, std::uint16_t* type, std::uint8_t* value) {
    const CTag* tag = FindTag(kOrientation);
    if (!tag || tag->IsOutOfLine())
        return -1;
    if (count)
        *count = tag->m_count;
    if (type)
        *type = tag->m_type;
    if (value)
        std::memcpy(value, tag->m_value.bytes, 4);
    return 0;
}
