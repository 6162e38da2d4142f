// The shot header values of a camera raw file: directory choice, EXIF and maker-note values,
// white balance, date, strings and geometry; and the readers that position the stream at the
// raw data or read the previews.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/Stream.h"
#include "imagefiles/CameraBodyCodeLookup.h"
#include "imagefiles/RawTiffHeaderValues.h"
#include "imagefiles/RawTiffReader.h"
#include "imagefiles/TiffEntryReaders.h"
#include "pipeline/ColorTempConversion.h"
#include "tiff/ImageFileDirectory.h"
#include "tiff/Tag.h"

namespace {

constexpr std::uint16_t kHdrModel = 272;
constexpr std::uint16_t kHdrOrientation = 274;
constexpr std::uint16_t kHdrDateTime = 306;
constexpr std::uint16_t kHdrExifIFD = 34665;
constexpr std::uint16_t kHdrMakerNote = 37500;
constexpr std::uint16_t kHdrUniqueCameraModel = 50708;
constexpr std::uint16_t kHdrWhiteLevel = 50717;
constexpr std::uint16_t kHdrCropOrigin = 50719;
constexpr std::uint16_t kHdrCropSize = 50720;
constexpr std::uint16_t kHdrAsShotNeutral = 50728;
constexpr std::uint32_t kHdrCfa = 32803;
// Values larger than this are not read: the buffer receives their file offset.
constexpr std::uint64_t kHdrLargeValue = 256;
// A tint enters the conversion as tint x -1/3000, a back of camera kind 3.
constexpr int kHdrCameraKind = 3;

unsigned ElementSize(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: return 4;
    case 5: case 10: return 8;
    default: return 0;
    }
}

// One value read by ReadTiffTagValue, with the accessors of its elements.
struct TagValue {
    unsigned size = 0;
    std::uint32_t count = 0;
    TiffTagValueBuffer buffer{};

    std::uint32_t Word(std::size_t i) const {
        std::uint32_t w = 0;
        if ((i + 1) * 4 <= buffer.size())
            std::memcpy(&w, buffer.data() + i * 4, 4);
        return w;
    }
    std::uint16_t Short(std::size_t i) const {
        std::uint16_t v = 0;
        if ((i + 1) * 2 <= buffer.size())
            std::memcpy(&v, buffer.data() + i * 2, 2);
        return v;
    }
    // The first element: a signed byte, a signed 16-bit value, else the first word.
    std::int32_t Scalar() const {
        if (size == 1)
            return static_cast<std::int8_t>(buffer[0]);
        if (size == 2)
            return static_cast<std::int16_t>(Short(0));
        return static_cast<std::int32_t>(Word(0));
    }
    // Element i as an unsigned value (the numerator of a rational).
    std::uint32_t Element(std::size_t i) const {
        switch (size) {
        case 1: return i < buffer.size() ? buffer[i] : 0;
        case 2: return Short(i);
        case 4: return Word(i);
        default: return Word(2 * i);
        }
    }
};

class CShotHeader {
public:
    CShotHeader(RawTiffInfo* info, CImageFileDirectory* ifd0) : m_info(info), m_ifd0(ifd0) {}

    bool Tag(CImageFileDirectory* dir, std::uint16_t tag, TagValue& v) const {
        const CTag* entry = dir ? dir->FindTag(tag) : nullptr;
        return entry && ReadTiffTagValue(entry, m_info, &v.size, &v.count, v.buffer);
    }
    bool Exif(std::uint16_t tag, TagValue& v) const {
        return ReadExifTagValue(m_ifd0, tag, 0, m_info, &v.size, &v.count, v.buffer);
    }
    bool Maker(std::uint16_t tag, TagValue& v) const {
        return ReadExifTagValue(m_ifd0, kHdrMakerNote, tag, m_info, &v.size, &v.count, v.buffer);
    }
    // Settings scale of EXIF 41992..41994: 0 normal, 1 low, 2 high.
    void Setting(std::uint16_t tag, std::int32_t* field) const {
        TagValue v;
        if (!Exif(tag, v))
            return;
        static constexpr std::int32_t kScale[3] = {2, 3, 1};
        const std::int32_t s = v.Scalar();
        if (s >= 0 && s <= 2)
            *field = kScale[s];
    }
    template <typename T>
    void MakerScalar(std::uint16_t tag, T* field) const {
        TagValue v;
        if (Maker(tag, v))
            *field = static_cast<T>(v.Scalar());
    }
    // A string value out of line in IFD0.
    std::optional<std::string> String(std::uint16_t tag) const {
        const CTag* entry = m_ifd0->FindTag(tag);
        if (!entry || !entry->IsOutOfLine())
            return std::nullopt;
        return ReadTiffString(m_info, entry->GetOffset(), entry->m_count);
    }

    void MakerValues();
    void Exposure();
    void Body();
    void UniqueId();
    void WhiteBalance();
    void Date();
    void Geometry(CImageFileDirectory* raw, CImageFileDirectory* preview);
    void Orientation();
    void Iso() {
        TagValue v;
        if (Exif(34855, v))
            m_info->capture.iso = static_cast<std::uint16_t>(v.Scalar());
    }
    void WhiteLevel(CImageFileDirectory* raw) {
        TagValue v;
        if (Tag(raw, kHdrWhiteLevel, v) && v.Element(0) != 0)
            m_info->capture.whiteScale = 65536u / v.Element(0);
    }

private:
    RawTiffInfo* m_info;
    CImageFileDirectory* m_ifd0;
};

void CShotHeader::MakerValues() {
    RawCaptureValues& c = m_info->capture;
    Setting(41994, &c.sharpness);
    TagValue v;
    if (Maker(16, v))
        c.saturation = v.Scalar();
    else
        Setting(41993, &c.saturation);
    Setting(41992, &c.contrast);
    c.makerTag15Word6 = c.makerTag15Word0 = 0;
    if (Maker(15, v)) {
        c.makerTag15Word6 = static_cast<std::int32_t>(v.Word(6));
        c.makerTag15Word0 = static_cast<std::int32_t>(v.Word(0));
    }
    MakerScalar(17, &c.makerTag17);
    MakerScalar(22, &c.makerTag22);
    if (Maker(18, v))
        c.makerTag18 = v.Scalar() == 11 ? 15 : v.Scalar();
    m_info->makerTag25Value = m_info->makerTag25Count = 0;
    m_info->makerTag26Offset = m_info->makerTag26Length = 0;
    if (Maker(19, v) && v.size == 4)
        c.makerTag19 = v.Scalar();
    if (Maker(25, v)) {
        m_info->makerTag25Value = v.Word(0);
        m_info->makerTag25Count = v.count;
    }
    if (Maker(26, v)) {
        m_info->makerTag26Offset = v.Word(0);
        m_info->makerTag26Length = v.count;
        if (m_info->makerTag26Length > 2000000 && m_info->makerTag26Offset < 2000000)
            std::swap(m_info->makerTag26Offset, m_info->makerTag26Length);
    }
    c.makerTag27High = c.makerTag27Low = 0;
    if (Maker(27, v) && v.size == 2) {
        c.makerTag27High = std::max(v.Short(0), v.Short(1));
        c.makerTag27Low = std::min(v.Short(0), v.Short(1));
    }
    m_info->rgbBlockOffset = m_info->rgbBlockLength = 0;
    if (Maker(28, v)) {
        m_info->rgbBlockOffset = v.Word(0);
        m_info->rgbBlockLength = v.count;
    }
    c.rgbBlockDim1 = c.rgbBlockDim2 = 0;
    if (Maker(29, v)) {
        c.rgbBlockDim1 = v.Short(0);
        c.rgbBlockDim2 = v.Short(1);
    }
    MakerScalar(30, &c.makerTag30);
    MakerScalar(20, &c.makerTag20);
    MakerScalar(1, &c.makerTag1);
    MakerScalar(2, &c.makerTag2);
    Iso();
    if (Maker(3, v))
        c.makerFlag3 = v.Scalar() != 0;
    MakerScalar(5, &c.whiteBalanceCode);
    MakerScalar(6, &c.makerTag6);

    // Lens data: tag 23's bytes, then tag 24's while both fit the 40 bytes.
    TagValue first, second;
    if (Maker(23, first) && first.count < 41) {
        const std::size_t n1 = std::min<std::size_t>(first.count, 40);
        std::copy_n(first.buffer.begin(), n1, c.lensDataBytes.begin());
        if (Maker(24, second) && n1 + second.count < 41) {
            const std::size_t n2 = second.count;
            std::copy_n(second.buffer.begin(), n2, c.lensDataBytes.begin() + static_cast<std::ptrdiff_t>(n1));
            const bool anyOther = std::any_of(first.buffer.begin() + 1, first.buffer.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(n1, 1)),
                                              [](std::uint8_t b) { return b != 0; }) ||
                                  std::any_of(second.buffer.begin() + 1, second.buffer.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(n2, 1)),
                                              [](std::uint8_t b) { return b != 0; });
            c.hasLensData = n1 > 0 && n2 > 0 && first.buffer[0] == 1 && second.buffer[0] == 1 && anyOther;
        }
    }
}

void CShotHeader::Exposure() {
    RawCaptureValues& c = m_info->capture;
    TagValue v;
    if (Exif(33434, v) && v.size == 8) {
        c.exposureNumerator = static_cast<std::uint16_t>(v.Word(0));
        c.exposureDenominator = static_cast<std::uint16_t>(v.Word(1));
    } else if (Exif(37377, v) && v.size == 8 && v.Word(1) != 0) {
        // ShutterSpeedValue: an APEX value, signed; the time is limited to what 16 bits hold.
        const double apex = static_cast<double>(static_cast<std::int32_t>(v.Word(0))) /
                            static_cast<double>(static_cast<std::int32_t>(v.Word(1)));
        const double milliseconds = std::floor(std::exp2(-apex) * 1000.0 + 0.5);
        c.exposureDenominator = 1000;
        c.exposureNumerator = static_cast<std::uint16_t>(std::clamp(milliseconds, 0.0, 65535.0));
    } else {
        c.exposureNumerator = c.exposureDenominator = 0;
    }
    if (Exif(33437, v) && v.size == 8) {
        const std::uint32_t n = v.Word(0), d = v.Word(1);
        c.fNumber = n * 65536u + d;
        c.apertureTimes10 = static_cast<std::uint16_t>(d < 1 ? 0 : std::uint64_t{n} * 10 / d);
    } else {
        c.fNumber = 0;
        c.apertureTimes10 = 0;
    }
    if (Exif(37386, v) && v.size == 8) {
        const std::uint32_t n = v.Word(0), d = v.Word(1);
        c.focalLength = n < 1 || d < 1 ? 0 : n * 65536u + d;
    }
    MakerScalar(7, &c.makerTag7);
    if (Exif(37383, v))
        c.meteringMode = static_cast<std::uint8_t>(v.Scalar());
    if (Exif(37385, v))
        c.flash = static_cast<std::uint16_t>(v.Scalar());
    MakerScalar(8, &c.makerTag8);
    MakerScalar(10, &c.makerTag10);
}

void CShotHeader::Body() {
    RawCaptureValues& c = m_info->capture;
    const CTag* model = m_ifd0->FindTag(kHdrModel);
    if (model && model->IsOutOfLine()) {
        m_info->model = ReadTiffString(m_info, model->GetOffset(), model->m_count);
        if (m_info->model)
            c.bodyCode = GetCameraBodyCode(m_info->model->c_str());
    }
    TagValue v;
    const bool makerBody = Maker(12, v);
    if (makerBody)
        c.bodyCode = v.Scalar();
    else if (c.makerTag18 == 15)
        c.bodyCode = 128;
    if (c.bodyCode == 99 && !makerBody) {
        const CTag* unique = m_ifd0->FindTag(kHdrUniqueCameraModel);
        if (unique && unique->IsOutOfLine() && unique->m_count < 100) {
            if (const std::optional<std::string> text = ReadTiffString(m_info, unique->GetOffset(), unique->m_count))
                c.bodyCode = GetCameraBodyCode(text->c_str());
        }
    }
}

void CShotHeader::UniqueId() {
    TagValue v;
    if (!Exif(42016, v))
        return;
    const std::string_view text(reinterpret_cast<const char*>(v.buffer.data()), v.buffer.size());
    ParseImageUniqueId(text, &m_info->capture.uniqueIdHigh, &m_info->capture.uniqueIdLow);
}

void CShotHeader::WhiteBalance() {
    RawCaptureValues& c = m_info->capture;
    TagValue v;
    if (Maker(13, v) && v.size == 2 && v.count == 3) {
        for (std::size_t i = 0; i < 3; ++i)
            c.whiteBalance[i] = static_cast<std::int16_t>(v.Short(i)) * std::ldexp(1.0, -13);
    } else if (Tag(m_ifd0, kHdrAsShotNeutral, v) && v.size == 8 && v.count == 3 && v.Word(0) != 0 &&
               v.Word(2) != 0 && v.Word(4) != 0) {
        // A neutral of zero would give infinite gains: such a file keeps the default gains.
        bool neutral = true;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t n = v.Word(2 * i), d = v.Word(2 * i + 1);
            c.whiteBalance[i] = static_cast<double>(d) / static_cast<double>(n);
            neutral = neutral && n == d;
        }
        if (neutral) {
            // No neutral in the file: the gains of the back's white-balance setting.
            if (c.whiteBalanceCode < 6)
                c.whiteBalanceCode = static_cast<std::uint16_t>(0xA000 + c.whiteBalanceCode);
            std::int32_t kelvin = c.whiteBalanceCode, tint = 0;
            if (c.whiteBalanceCode & 0x8000)
                GetBackWhiteBalancePreset(c.whiteBalanceCode, &kelvin, &tint);
            ColorTempToGainsForBack(kelvin, tint, kHdrCameraKind, c.makerTag17, c.whiteBalance.data());
        }
    }
    if (Maker(14, v) && v.size == 2 && v.count == 9)
        for (std::size_t i = 0; i < 9; ++i)
            c.colorMatrix[i] = static_cast<std::int16_t>(v.Short(i)) * std::ldexp(1.0, -13);
}

void CShotHeader::Date() {
    const CTag* entry = m_ifd0->FindTag(kHdrDateTime);
    if (!entry || !entry->IsOutOfLine())
        return;
    const std::optional<std::string> text = ReadTiffString(m_info, entry->GetOffset(), 19);
    RawCaptureValues& c = m_info->capture;
    std::array<std::uint8_t, 5> fields{};
    if (!text || !ParseTiffDateTime(*text, &c.year, &fields))
        return;
    c.month = fields[0];
    c.day = fields[1];
    c.hour = fields[2];
    c.minute = fields[3];
    c.second = fields[4];
}

void CShotHeader::Geometry(CImageFileDirectory* raw, CImageFileDirectory* preview) {
    RawCaptureValues& c = m_info->capture;
    m_info->rawBitsPerSample = raw->GetBitsPerSample();
    m_info->rawDataOffset = raw->GetStripCount() > 0 ? raw->GetStripOffset(0) : 0;
    m_info->previewDataOffset = preview->GetStripCount() > 0 ? preview->GetStripOffset(0) : 0;
    c.rawWidth = static_cast<std::uint16_t>(raw->GetImageWidth());
    c.rawHeight = static_cast<std::uint16_t>(raw->GetImageLength());
    c.previewWidth = static_cast<std::uint16_t>(preview->GetImageWidth());
    c.previewHeight = static_cast<std::uint16_t>(preview->GetImageLength());
    m_info->isMosaic = raw->GetPhotometric() != 2;
    c.rawCompressed = raw->GetCompression() == 7;
    c.rawByteCount = raw->GetStripCount() > 0 ? raw->GetStripByteCount(0) : 0;
    c.cropLeft = c.cropTop = 0;
    c.cropRight = c.rawWidth;
    c.cropBottom = c.rawHeight;
    TagValue v;
    if (Tag(raw, kHdrCropOrigin, v)) {
        c.cropLeft = static_cast<std::uint16_t>(v.Element(0));
        c.cropTop = static_cast<std::uint16_t>(v.Element(1));
    }
    if (Tag(raw, kHdrCropSize, v)) {
        c.cropRight = static_cast<std::uint16_t>(c.cropLeft + v.Element(0));
        c.cropBottom = static_cast<std::uint16_t>(c.cropTop + v.Element(1));
    }
    WhiteLevel(raw);
}

void CShotHeader::Orientation() {
    RawCaptureValues& c = m_info->capture;
    c.orientationDegrees = 0;
    TagValue v;
    if (c.makerTag18 >= 15 && Tag(m_ifd0, kHdrOrientation, v) && (v.size == 2 || v.size == 4)) {
        const std::int32_t o = v.Scalar();
        c.orientationDegrees = o == 3 ? 180 : o == 6 ? 90 : o == 8 ? 270 : 0;
    }
    m_info->orientation = c.orientationDegrees;
}

// The stream's length, 0 when it has none.
std::uint64_t StreamLength(CStream* stream) { return static_cast<std::uint64_t>(std::max(0, stream->GetLength())); }

bool InsideStream(CStream* stream, std::uint64_t offset, std::uint64_t length) {
    return offset + length <= StreamLength(stream);
}

void ReadInto(CStream* stream, std::uint32_t offset, void* out, std::uint64_t length) {
    stream->Seek(static_cast<int>(offset));
    if (length > 0)
        stream->Read(out, static_cast<int>(length));
}

}  // namespace

bool ParseTiffDateTime(std::string_view text, std::uint16_t* year, std::array<std::uint8_t, 5>* fields) {
    if (text.size() < 19)
        return false;
    for (std::size_t i = 0; i < 19; ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit && !(separator && (text[i] == ' ' || text[i] == ':')))
            return false;
    }
    const auto number = [text](std::size_t at, std::size_t digits) {
        unsigned v = 0;
        for (std::size_t i = 0; i < digits; ++i)
            v = v * 10 + static_cast<unsigned>(text[at + i] - '0');
        return v;
    };
    *year = static_cast<std::uint16_t>(number(0, 4));
    for (std::size_t i = 0; i < 5; ++i)
        (*fields)[i] = static_cast<std::uint8_t>(number(5 + 3 * i, 2));
    return true;
}

bool ParseImageUniqueId(std::string_view text, std::uint32_t* high, std::uint32_t* low) {
    if (text.size() < 32)
        return false;
    std::uint32_t parts[2] = {0, 0};
    for (std::size_t i = 0; i < 32; ++i) {
        const char ch = text[i];
        unsigned digit = 0;
        if (ch >= '0' && ch <= '9')
            digit = static_cast<unsigned>(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            digit = static_cast<unsigned>(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f')
            digit = static_cast<unsigned>(ch - 'a' + 10);
        else
            return false;
        if (i >= 16)
            parts[(i - 16) / 8] = parts[(i - 16) / 8] * 16 + digit;
    }
    *high = parts[0];
    *low = parts[1];
    return true;
}

bool ReadShotHeaderValues(RawTiffInfo* info, CImageFileDirectory* ifd0) {
    CImageFileDirectory* raw = nullptr;
    CImageFileDirectory* preview = nullptr;
    if (ifd0->GetSubIFDCount() > 0) {
        raw = ifd0->GetSubIFD(0);
        preview = ifd0;
    } else {
        raw = ifd0;
        preview = ifd0->GetNext();
    }
    if (!raw || !preview)
        return false;
    const std::uint32_t rawPhotometric = raw->GetPhotometric();
    if (!(preview->GetNewSubfileType() & 1) || (raw->GetNewSubfileType() & 1) ||
        !(rawPhotometric == kHdrCfa || rawPhotometric < 3) || preview->GetPhotometric() != 2 ||
        (preview->GetBitsPerSample() != 8 && preview->GetBitsPerSample() != 16))
        return false;
    info->parseState = 1;
    CShotHeader header(info, ifd0);
    header.MakerValues();
    header.Exposure();
    header.Body();
    header.UniqueId();
    header.WhiteBalance();
    header.Date();
    info->description = header.String(270);
    info->make = header.String(271);
    info->software = header.String(305);
    header.Geometry(raw, preview);
    RawCaptureValues& c = info->capture;
    if (c.makerTag18 == 15 && c.rawWidth == 4096 && c.makerTag19 == 0)
        c.makerTag19 = 1;
    if (c.makerTag17 == 9 && c.makerTag19 == 0)
        c.makerTag19 = 510;
    header.Orientation();
    return true;
}

void ReadShotExposureValues(RawTiffInfo* info, CImageFileDirectory* ifd0, CImageFileDirectory* raw) {
    CShotHeader header(info, ifd0);
    header.Exposure();
    header.Iso();
    header.WhiteLevel(raw);
}

bool ReadTiffTagValue(const CTag* entry, RawTiffInfo* info, unsigned* elementSize, std::uint32_t* count,
                      TiffTagValueBuffer& buffer) {
    buffer.fill(0);
    const unsigned size = ElementSize(entry->m_type);
    if (size == 0 || !info || !info->stream)
        return false;
    *elementSize = size;
    const std::uint64_t bytes = std::uint64_t{size} * entry->m_count;
    if (bytes <= 4) {
        *count = entry->m_count;
        if (size == 1) {
            buffer[0] = entry->GetInlineByte(0);
        } else if (size == 2) {
            const std::uint16_t values[2] = {entry->GetInlineShort(0), entry->GetInlineShort(1)};
            std::memcpy(buffer.data(), values, entry->m_count == 1 ? 2 : 4);
        } else {
            const std::uint32_t word = entry->GetOffset();
            std::memcpy(buffer.data(), &word, 4);
        }
        return true;
    }
    const std::uint32_t offset = entry->GetOffset();
    if (bytes > kHdrLargeValue) {
        // Too large to read here: its file offset and its size in bytes.
        *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
        std::memcpy(buffer.data(), &offset, 4);
        return true;
    }
    // Elements one by one in the stream's byte order, as far as the value, the buffer and the
    // stream go.
    CStream* stream = info->stream;
    const std::uint64_t available = StreamLength(stream) > offset ? StreamLength(stream) - offset : 0;
    const std::uint64_t readable = std::min({bytes, std::uint64_t{kTiffTagValueBytes}, available});
    const std::uint32_t elements = static_cast<std::uint32_t>(readable / size);
    if (elements > 0)
        stream->Seek(static_cast<int>(offset));
    for (std::uint32_t i = 0; i < elements; ++i) {
        std::uint8_t* at = buffer.data() + std::size_t{i} * size;
        if (size == 1) {
            *at = ReadByte(stream);
        } else if (size == 2) {
            const auto v = static_cast<std::uint16_t>(ReadShort(stream));
            std::memcpy(at, &v, 2);
        } else {
            for (unsigned w = 0; w < size / 4; ++w) {
                const auto v = static_cast<std::uint32_t>(ReadLong(stream));
                std::memcpy(at + 4 * w, &v, 4);
            }
        }
    }
    *count = elements;
    return true;
}

bool ReadExifTagValue(CImageFileDirectory* ifd0, std::uint16_t tag, std::uint16_t subTag, RawTiffInfo* info,
                      unsigned* elementSize, std::uint32_t* count, TiffTagValueBuffer& buffer) {
    CImageFileDirectory* exif = ifd0 && ifd0->GetChildTag() == kHdrExifIFD ? ifd0->GetChild() : nullptr;
    if (!exif)
        return false;
    const CTag* entry = nullptr;
    if (tag == kHdrMakerNote) {
        CImageFileDirectory* maker = exif->GetChildTag() == kHdrMakerNote ? exif->GetChild() : nullptr;
        entry = maker ? maker->FindTag(subTag) : nullptr;
    } else {
        entry = exif->FindTag(tag);
    }
    return entry && ReadTiffTagValue(entry, info, elementSize, count, buffer);
}

std::optional<std::string> ReadTiffString(RawTiffInfo* info, std::uint32_t offset, std::uint32_t length) {
    std::string text;
    if (!info || !info->stream || !ReadTiffString(info->stream, offset, length, &text))
        return std::nullopt;
    return text;
}

bool SeekRawTiffData(RawTiffInfo* info) {
    const RawCaptureValues& c = info->capture;
    if (!info->stream || !info->isMosaic || info->rawDataOffset == 0 || info->rawBitsPerSample != 16 ||
        c.makerTag1 != 1 || c.rawWidth < 1 || c.rawWidth > 14999 || c.rawHeight < 1 || c.rawHeight > 14999)
        return false;
    const std::uint32_t target = info->makerTag26Offset != 0 ? info->makerTag26Offset : info->rawDataOffset;
    if (!InsideStream(info->stream, target, 1))
        return false;
    info->stream->Seek(static_cast<int>(target));
    return true;
}

bool SeekRawSensorData(RawTiffInfo* info) {
    const RawCaptureValues& c = info->capture;
    if (!info->stream || !info->isMosaic || info->rawDataOffset == 0 || info->rawBitsPerSample != 16 ||
        c.makerTag1 != 0 || c.rawWidth <= 4000 || c.rawHeight <= 2600 || c.rawWidth >= 15000 || c.rawHeight >= 15000)
        return false;
    if (!InsideStream(info->stream, info->rawDataOffset, 1))
        return false;
    info->stream->Seek(static_cast<int>(info->rawDataOffset));
    return true;
}

std::vector<std::uint8_t> ReadRgbPreview(RawTiffInfo* info) {
    const RawCaptureValues& c = info->capture;
    std::vector<std::uint8_t> pixels;
    if (!info->stream || c.previewWidth < 1 || c.previewWidth > 999 || c.previewHeight < 1 ||
        c.previewHeight > 999 || info->previewDataOffset == 0)
        return pixels;
    const std::uint64_t bytes = std::uint64_t{c.previewWidth} * c.previewHeight * 3;
    if (!InsideStream(info->stream, info->previewDataOffset, bytes))
        return pixels;
    pixels.resize(bytes);
    ReadInto(info->stream, info->previewDataOffset, pixels.data(), bytes);
    return pixels;
}

void ReadRawPreview16(RawTiffInfo* info) {
    const RawCaptureValues& c = info->capture;
    if (!info->stream || c.previewWidth < 1 || c.previewWidth > 999 || c.previewHeight < 1 ||
        c.previewHeight > 999 || info->previewDataOffset == 0)
        return;
    const std::uint64_t samples = std::uint64_t{c.previewWidth} * c.previewHeight * 3;
    if (!InsideStream(info->stream, info->previewDataOffset, samples * 2))
        return;
    info->preview16.assign(samples, 0);
    ReadInto(info->stream, info->previewDataOffset, info->preview16.data(), samples * 2);
    if (info->rgbBlockOffset == 0 || info->rgbBlockLength == 0 ||
        info->rgbBlockLength < std::uint64_t{c.rgbBlockDim1} * c.rgbBlockDim2 * 6 ||
        !InsideStream(info->stream, info->rgbBlockOffset, info->rgbBlockLength))
        return;
    info->rgbBlock.assign(info->rgbBlockLength / 2 + 1, 0);
    ReadInto(info->stream, info->rgbBlockOffset, info->rgbBlock.data(), info->rgbBlockLength);
}
