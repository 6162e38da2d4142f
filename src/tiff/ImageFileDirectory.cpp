#include "tiff/ImageFileDirectory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "core/Stream.h"
#include "platform/ByteOrder.h"
#include "tables/TiffTags.h"

namespace {

// Data are moved through a buffer of at most this many bytes.
constexpr std::uint64_t kMoveChunk = 1048576;
// SubIFDs and child directories nested deeper than this are not read.
constexpr int kMaxNesting = 16;
// Offsets and lengths stay below 2 GiB, as the streams' positions do.
constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFF;

std::uint64_t RoundEven(std::uint64_t p) {
    return (p + 1) & ~std::uint64_t(1);
}

std::uint64_t IFDSize(std::uint64_t entries) {
    return 12 * entries + 6;
}

} // namespace

// A stretch of the file that something refers to: an entry's out-of-line data, an IFD or
// a strip.
struct CImageFileDirectory::Region {
    enum class EKind { eEntry, eIFD, eStrip };
    std::uint32_t offset = 0;
    std::uint64_t size = 0;
    CImageFileDirectory* directory = nullptr;
    int depth = 0;
    EKind kind = EKind::eEntry;
    CTag* tag = nullptr;
    std::uint32_t strip = 0;
    std::uint64_t End() const { return offset + size; }
};

struct CImageFileDirectory::ReadContext {
    std::set<std::uint32_t> visited;
    int nesting = 0;
};

CImageFileDirectory::CImageFileDirectory(CStream* stream, bool read) : m_stream(stream) {
    if (read && stream && ReadDirectory(stream) == 0)
        Reset();
}

CImageFileDirectory::~CImageFileDirectory() {
    // The chain is released one directory after the other, not by recursion.
    std::unique_ptr<CImageFileDirectory> next = std::move(m_next);
    while (next) {
        std::unique_ptr<CImageFileDirectory> after = std::move(next->m_next);
        next.reset();
        next = std::move(after);
    }
}

void CImageFileDirectory::Reset() {
    m_tags.clear();
    m_subIFDs.clear();
    m_child.reset();
    m_childTag = 0;
    std::unique_ptr<CImageFileDirectory> next = std::move(m_next);
    while (next) {
        std::unique_ptr<CImageFileDirectory> after = std::move(next->m_next);
        next.reset();
        next = std::move(after);
    }
    m_offset = 0;
    m_nextOffsetRead = 0;
    m_storedEntryCount = 0;
    m_mainChain = true;
    m_imageDirectory = true;
    m_modified = false;
    m_valid = false;
    ResetImage();
}

CImageFileDirectory* CImageFileDirectory::GetRoot() {
    CImageFileDirectory* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

int CImageFileDirectory::GetDepth() const {
    int depth = 0;
    for (const CImageFileDirectory* d = m_parent; d; d = d->m_parent)
        ++depth;
    return depth;
}

std::int64_t CImageFileDirectory::GetStreamLimit() const {
    const int length = m_stream ? m_stream->GetLength() : -1;
    return length >= 0 ? length : std::int64_t(kMaxFileSize);
}

bool CImageFileDirectory::FitsInStream(std::uint64_t offset, std::uint64_t size) const {
    const std::uint64_t limit = static_cast<std::uint64_t>(GetStreamLimit());
    return offset <= limit && size <= limit - offset;
}

void CImageFileDirectory::SeekForWrite(std::uint32_t position, std::uint64_t end) {
    const int length = m_stream->GetLength();
    if (length >= 0 && end > static_cast<std::uint64_t>(length) && end <= kMaxFileSize)
        m_stream->SetLength(static_cast<int>(end));
    m_stream->Seek(static_cast<int>(position));
}

// --- reading ---

std::uint32_t CImageFileDirectory::ReadDirectory(CStream* stream) {
    m_stream = stream;
    m_parent = nullptr;
    Reset();
    if (!stream)
        return 0;
    const int length = stream->GetLength();
    if (length >= 0 && length <= 20)
        return 0;
    std::uint8_t header[8] = {};
    stream->Seek(0);
    stream->Read(header, 8);
    const bool big = header[0] == 'M' && header[1] == 'M';
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (big || little)
        stream->SetBigEndian(big);
    const std::uint16_t magic = byteorder::Load16(header + 2, stream->IsBigEndian());
    const std::uint32_t first = byteorder::Load32(header + 4, stream->IsBigEndian());
    if ((!big && !little) || magic != 42)
        return 0;
    ReadContext context;
    return ReadTree(first, nullptr, EReachedBy::eMainChain, context) ? first : 0;
}

bool CImageFileDirectory::ReadTree(std::uint32_t offset, CImageFileDirectory* parent, EReachedBy way,
                                   ReadContext& context) {
    const bool valid = ReadIFD(offset, parent, way, context);
    // The chain after this directory, one after the other. An offset that leads back to a
    // directory already read ends the chain.
    CImageFileDirectory* directory = this;
    while (directory->m_valid && directory->m_nextOffsetRead != 0 &&
           context.visited.count(directory->m_nextOffsetRead) == 0) {
        directory->m_next = std::make_unique<CImageFileDirectory>(m_stream);
        CImageFileDirectory* next = directory->m_next.get();
        next->ReadIFD(directory->m_nextOffsetRead, directory, EReachedBy::eMainChain, context);
        directory = next;
    }
    return valid;
}

bool CImageFileDirectory::ReadIFD(std::uint32_t offset, CImageFileDirectory* parent, EReachedBy way,
                                  ReadContext& context) {
    Reset();
    m_offset = offset;
    m_parent = parent;
    if (way != EReachedBy::eMainChain)
        m_mainChain = false;
    if (way == EReachedBy::eChildEntry)
        m_imageDirectory = false;
    if (offset < 8 || context.nesting > kMaxNesting || !context.visited.insert(offset).second)
        return false;
    if (!FitsInStream(offset, 2))
        return false;
    m_stream->Seek(static_cast<int>(offset));
    const auto count = static_cast<std::uint16_t>(ReadShort(m_stream));
    if (count == 0 || count > kMaxEntries || !FitsInStream(offset, 2 + 12ull * count + 4))
        return false;

    // The entries and the next offset in one read.
    std::vector<std::uint8_t> block(12u * count + 4);
    m_stream->Seek(static_cast<int>(offset + 2));
    m_stream->Read(block.data(), static_cast<int>(block.size()));
    const bool big = m_stream->IsBigEndian();
    m_tags.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto tag = std::make_unique<CTag>();
        tag->DecodeEntry(block.data() + 12 * i, big);
        tag->m_filePosition = offset + 2 + 12 * i;
        tag->m_owner = this;
        if (tag->IsOutOfLine() && !FitsInStream(tag->GetOffset(), tag->GetByteSize())) {
            m_tags.clear();
            return false;
        }
        m_tags.push_back(std::move(tag));
    }
    std::stable_sort(m_tags.begin(), m_tags.end(),
                     [](const auto& a, const auto& b) { return a->m_number < b->m_number; });
    // At most one entry per number: the first one read stays.
    m_tags.erase(std::unique(m_tags.begin(), m_tags.end(),
                             [](const auto& a, const auto& b) { return a->m_number == b->m_number; }),
                 m_tags.end());
    m_storedEntryCount = count;
    m_nextOffsetRead = byteorder::Load32(block.data() + 12u * count, big);

    m_valid = m_imageDirectory ? ParseImageTags() : true;
    if (!m_valid) {
        // Strips read before a later check failed are not known to lie inside the file: they
        // must not count as used space.
        m_stripOffsets.clear();
        m_stripByteCounts.clear();
        return false;
    }

    ++context.nesting;
    CTag* childTag = FindTag(kExifIFDOffset);
    if (!childTag) {
        childTag = FindTag(kMakerNote);
        if (childTag && !childTag->IsOutOfLine())
            childTag = nullptr;
    }
    if (childTag && childTag->GetValue() != 0) {
        m_child = std::make_unique<CImageFileDirectory>(m_stream);
        m_childTag = childTag->m_number;
        m_child->ReadTree(childTag->GetValue(), this, EReachedBy::eChildEntry, context);
    }
    if (const CTag* list = FindTag(kTESubIFD)) {
        std::vector<std::uint32_t> offsets;
        ReadValues(*list, offsets);
        bool failed = false;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            auto sub = std::make_unique<CImageFileDirectory>(m_stream);
            sub->m_subIFDIndex = static_cast<std::int16_t>(i);
            if (!failed) {
                failed = !sub->ReadTree(offsets[i], this, EReachedBy::eSubIFDList, context);
            } else {
                sub->m_parent = this;
                sub->m_mainChain = false;
            }
            m_subIFDs.push_back(std::move(sub));
        }
    }
    --context.nesting;
    return true;
}

// --- the tree ---

CImageFileDirectory* CImageFileDirectory::AppendDirectory() {
    CImageFileDirectory* last = this;
    while (last->m_next)
        last = last->m_next.get();
    last->m_next = std::make_unique<CImageFileDirectory>(m_stream);
    last->m_next->m_parent = last;
    return last->m_next.get();
}

CImageFileDirectory* CImageFileDirectory::AddSubIFD() {
    auto sub = std::make_unique<CImageFileDirectory>(m_stream);
    sub->m_parent = this;
    sub->m_mainChain = false;
    sub->m_subIFDIndex = static_cast<std::int16_t>(m_subIFDs.size());
    m_subIFDs.push_back(std::move(sub));
    m_modified = true;
    return m_subIFDs.back().get();
}

CImageFileDirectory* CImageFileDirectory::CreateExifDirectory() {
    m_child = std::make_unique<CImageFileDirectory>(m_stream);
    m_child->m_parent = this;
    m_child->m_mainChain = false;
    m_child->m_imageDirectory = false;
    m_childTag = kExifIFDOffset;
    AddTag(std::make_unique<CTag>(kExifIFDOffset, eTiffLong, 1, 0));
    return m_child.get();
}

CImageFileDirectory* CImageFileDirectory::GetSubIFD(int index) const {
    if (index < 0 || index >= static_cast<int>(m_subIFDs.size()))
        return nullptr;
    return m_subIFDs[static_cast<size_t>(index)].get();
}

// --- entries ---

CTag* CImageFileDirectory::FindTag(std::uint16_t number) const {
    for (const auto& tag : m_tags) {
        if (tag->m_number == number)
            return tag.get();
    }
    return nullptr;
}

std::uint32_t CImageFileDirectory::GetTagCount(std::uint16_t number) const {
    const CTag* tag = FindTag(number);
    return tag ? tag->m_count : 0;
}

std::uint16_t CImageFileDirectory::GetTagType(std::uint16_t number) const {
    const CTag* tag = FindTag(number);
    return tag ? tag->m_type : 0;
}

std::uint64_t CImageFileDirectory::GetTagByteSize(std::uint16_t number) const {
    const CTag* tag = FindTag(number);
    return tag ? tag->GetByteSize() : 0;
}

int CImageFileDirectory::GetTagIndex(std::uint16_t number) const {
    for (std::size_t i = 0; i < m_tags.size(); ++i) {
        if (m_tags[i]->m_number == number)
            return static_cast<int>(i);
    }
    return -1;
}

std::uint32_t CImageFileDirectory::GetValuePosition(const CTag& tag) const {
    if (tag.m_filePosition != 0)
        return tag.m_filePosition + 8;
    return m_offset + 12 * static_cast<std::uint32_t>(GetTagIndex(tag.m_number)) + 10;
}

CStream* CImageFileDirectory::GetTagData(std::uint16_t number, std::uint64_t* byteSize) {
    const CTag* tag = FindTag(number);
    if (!tag)
        return nullptr;
    if (byteSize)
        *byteSize = tag->GetByteSize();
    if (!tag->IsOutOfLine() || tag->GetOffset() == 0)
        return nullptr;
    m_stream->Seek(static_cast<int>(tag->GetOffset()));
    return m_stream;
}

void CImageFileDirectory::AddTag(std::unique_ptr<CTag> tag) {
    tag->m_owner = this;
    auto at = std::lower_bound(m_tags.begin(), m_tags.end(), tag->m_number,
                               [](const auto& t, std::uint16_t n) { return t->m_number < n; });
    if (at != m_tags.end() && (*at)->m_number == tag->m_number)
        *at = std::move(tag);
    else
        m_tags.insert(at, std::move(tag));
    m_modified = true;
}

CTag* CImageFileDirectory::AddEmptyTag(std::uint16_t number, std::uint16_t type, std::uint32_t count) {
    auto tag = std::make_unique<CTag>(number, type, count, 0);
    CTag* raw = tag.get();
    AddTag(std::move(tag));
    return raw;
}

CTag* CImageFileDirectory::AddInlineTag(std::uint16_t number, std::uint16_t type, std::uint32_t value) {
    CTag* tag = AddEmptyTag(number, type, 1);
    tag->SetInlineValue(value);
    return tag;
}

void CImageFileDirectory::RemoveTag(std::uint16_t number) {
    const int index = GetTagIndex(number);
    if (index >= 0) {
        m_tags.erase(m_tags.begin() + index);
        m_modified = true;
    }
}

CStream* CImageFileDirectory::CreateTag(std::uint16_t number, std::uint32_t count, std::uint16_t type) {
    const std::uint64_t size = std::uint64_t(GetTiffTypeSize(type)) * count;
    if (size <= 4)
        return nullptr;
    const std::uint32_t offset = AllocateSpace(number, size);
    if (offset == 0)
        return nullptr;
    AddTag(std::make_unique<CTag>(number, type, count, offset));
    // The file covers the whole reserved stretch at once: a caller that writes less than it
    // reserved (a settings block with room to grow) must not leave an entry whose data end
    // past the end of the file, which readers refuse.
    SeekForWrite(offset, std::uint64_t(offset) + size);
    return m_stream;
}

int CImageFileDirectory::SetInlineTag(std::uint16_t number, std::uint16_t type, std::uint32_t count,
                                      std::uint32_t value) {
    if (std::uint64_t(GetTiffTypeSize(type)) * count > 4)
        return -1;
    auto tag = std::make_unique<CTag>(number, type, count, 0);
    switch (type) {
    case eTiffByte:
    case eTiffAscii:
    case eTiffSByte:
    case eTiffUndefined:
    case eTiffShort:
    case eTiffSShort:
    case eTiffLong:
    case eTiffSLong:
        tag->SetInlineValue(value);
        break;
    default:
        break;
    }
    AddTag(std::move(tag));
    return 0;
}

namespace {

// A double as a numerator and a power-of-two denominator, as precise as 29 bits allow.
void ToRational(double value, bool isSigned, std::uint32_t& numerator, std::uint32_t& denominator) {
    constexpr double kLimit = 536870911.0;
    double m = value < 0 ? -value : value;
    if (!(m == m))
        m = 0; // not a number
    double g = m < 4294967295.0 ? static_cast<double>(static_cast<std::uint64_t>(m)) : 4294967295.0;
    double h = 1;
    if (g < kLimit) {
        while (h < kLimit) {
            m *= 2;
            g = static_cast<double>(static_cast<std::uint64_t>(m));
            h *= 2;
            if (g >= kLimit)
                break;
        }
    }
    numerator = static_cast<std::uint32_t>(g);
    if (isSigned && value < 0)
        numerator = static_cast<std::uint32_t>(-static_cast<std::int64_t>(numerator));
    denominator = static_cast<std::uint32_t>(h);
}

} // namespace

bool CImageFileDirectory::SetTagValues(std::uint16_t number, std::uint32_t count, std::uint16_t type,
                                       const void* values) {
    const std::uint64_t size = std::uint64_t(GetTiffTypeSize(type)) * count;
    if (size > kMaxFileSize || (size > 0 && !values))
        return false;
    const bool big = m_stream ? m_stream->IsBigEndian() : true;
    auto tag = std::make_unique<CTag>(number, type, count, 0);
    std::vector<std::uint8_t> data(static_cast<size_t>(size));
    switch (type) {
    case eTiffShort:
    case eTiffSShort: {
        const auto* v = static_cast<const std::uint16_t*>(values);
        for (std::uint32_t i = 0; i < count; ++i)
            byteorder::Store16(data.data() + 2 * i, v[i], big);
        if (size <= 4)
            tag->SetInlineShorts(v, static_cast<int>(count));
        break;
    }
    case eTiffLong:
    case eTiffSLong:
    case eTiffFloat: {
        const auto* v = static_cast<const std::uint32_t*>(values);
        for (std::uint32_t i = 0; i < count; ++i)
            byteorder::Store32(data.data() + 4 * i, v[i], big);
        if (size <= 4 && count == 1)
            tag->m_value.word = v[0];
        break;
    }
    case eTiffRational:
    case eTiffSRational: {
        const auto* v = static_cast<const double*>(values);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t numerator = 0;
            std::uint32_t denominator = 1;
            ToRational(v[i], type == eTiffSRational, numerator, denominator);
            byteorder::Store32(data.data() + 8 * i, numerator, big);
            byteorder::Store32(data.data() + 8 * i + 4, denominator, big);
        }
        break;
    }
    case eTiffDouble: {
        // A plain 8-byte IEEE value in the file's byte order, as other readers expect (not
        // the stream's two-word form, which only the program's own records use).
        const auto* v = static_cast<const double*>(values);
        for (std::uint32_t i = 0; i < count; ++i)
            byteorder::Store64(data.data() + 8 * i, byteorder::DoubleBits(v[i]), big);
        break;
    }
    default:
        if (size > 0)
            std::memcpy(data.data(), values, static_cast<size_t>(size));
        if (size <= 4)
            tag->SetInlineBytes(data.data(), static_cast<int>(size));
        break;
    }
    if (size <= 4) {
        AddTag(std::move(tag));
        return true;
    }
    const std::uint32_t offset = AllocateSpace(number, size);
    if (offset == 0)
        return false;
    tag->SetOffset(offset);
    AddTag(std::move(tag));
    SeekForWrite(offset, offset);
    m_stream->Write(data.data(), static_cast<int>(size));
    return true;
}

bool CImageFileDirectory::SetStringTag(std::uint16_t number, const std::string& text) {
    const std::uint64_t size = text.size() + 1;
    if (size > kMaxFileSize)
        return false;
    auto tag = std::make_unique<CTag>(number, eTiffAscii, static_cast<std::uint32_t>(size), 0);
    if (size <= 4) {
        tag->SetInlineBytes(reinterpret_cast<const std::uint8_t*>(text.c_str()), static_cast<int>(size));
        AddTag(std::move(tag));
        return true;
    }
    const std::uint32_t offset = AllocateSpace(number, size);
    if (offset == 0)
        return false;
    tag->SetOffset(offset);
    AddTag(std::move(tag));
    SeekForWrite(offset, offset);
    m_stream->Write(text.c_str(), static_cast<int>(size));
    return true;
}

bool CImageFileDirectory::ReadValues(const CTag& tag, std::vector<std::uint32_t>& values) {
    values.clear();
    const bool rational = tag.m_type == eTiffRational || tag.m_type == eTiffSRational;
    const std::uint64_t size = tag.GetByteSize();
    if (size == 0)
        return true;
    if (size <= 4) {
        if (tag.m_type == eTiffShort || tag.m_type == eTiffSShort) {
            for (std::uint32_t i = 0; i < tag.m_count; ++i)
                values.push_back(tag.GetInlineShort(static_cast<int>(i)));
        } else if (GetTiffTypeSize(tag.m_type) == 1) {
            for (std::uint32_t i = 0; i < tag.m_count; ++i)
                values.push_back(tag.GetInlineByte(static_cast<int>(i)));
        } else {
            values.push_back(tag.m_value.word);
        }
        return true;
    }
    if (!FitsInStream(tag.GetOffset(), size))
        return false;
    std::vector<std::uint8_t> data(static_cast<size_t>(size));
    m_stream->Seek(static_cast<int>(tag.GetOffset()));
    m_stream->Read(data.data(), static_cast<int>(size));
    const bool big = m_stream->IsBigEndian();
    const unsigned elementSize = rational ? 4 : GetTiffTypeSize(tag.m_type);
    const std::uint64_t elements = rational ? 2ull * tag.m_count : tag.m_count;
    values.resize(static_cast<size_t>(elements));
    for (std::uint64_t i = 0; i < elements; ++i) {
        const std::uint8_t* p = data.data() + i * elementSize;
        switch (elementSize) {
        case 1:
            values[i] = *p;
            break;
        case 2:
            values[i] = byteorder::Load16(p, big);
            break;
        default:
            values[i] = byteorder::Load32(p, big);
            break;
        }
    }
    return true;
}

bool CImageFileDirectory::ReadBytes(const CTag& tag, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const std::uint64_t size = GetTiffTypeSize(tag.m_type) == 1 ? tag.m_count : tag.GetByteSize();
    if (size <= 4) {
        bytes.assign(tag.m_value.bytes, tag.m_value.bytes + size);
        return true;
    }
    if (!FitsInStream(tag.GetOffset(), size))
        return false;
    bytes.resize(static_cast<size_t>(size));
    m_stream->Seek(static_cast<int>(tag.GetOffset()));
    m_stream->Read(bytes.data(), static_cast<int>(size));
    return true;
}

// --- space ---

void CImageFileDirectory::CollectRegions(std::vector<Region>& regions, int depth) {
    for (CImageFileDirectory* d = this; d; d = d->m_next.get(), ++depth) {
        for (const auto& tag : d->m_tags) {
            if (!tag->IsOutOfLine() || tag->GetOffset() == 0)
                continue;
            // A child read or written as a directory stands for the entry pointing to it;
            // a child that could not be read leaves the entry's data protected.
            if (d->m_child && d->m_child->m_valid && tag->m_number == d->m_childTag)
                continue;
            Region r;
            r.offset = tag->GetOffset();
            r.size = tag->GetByteSize();
            r.directory = d;
            r.depth = depth;
            r.tag = tag.get();
            regions.push_back(r);
        }
        const std::uint64_t entries = d->m_writing ? d->m_tags.size() : d->m_storedEntryCount;
        if (d->m_offset != 0 && entries != 0) {
            Region r;
            r.offset = d->m_offset;
            r.size = IFDSize(entries);
            r.directory = d;
            r.depth = depth;
            r.kind = Region::EKind::eIFD;
            regions.push_back(r);
        }
        for (std::size_t i = 0; i < d->m_stripOffsets.size() && i < d->m_stripByteCounts.size(); ++i) {
            if (d->m_stripOffsets[i] == 0 || d->m_stripByteCounts[i] == 0)
                continue;
            Region r;
            r.offset = d->m_stripOffsets[i];
            r.size = d->m_stripByteCounts[i];
            r.directory = d;
            r.depth = depth;
            r.kind = Region::EKind::eStrip;
            r.strip = static_cast<std::uint32_t>(i);
            regions.push_back(r);
        }
        for (const auto& sub : d->m_subIFDs)
            sub->CollectRegions(regions, depth + 1);
        if (d->m_child)
            d->m_child->CollectRegions(regions, depth + 1);
    }
}

std::vector<CImageFileDirectory::Region> CImageFileDirectory::GetSortedRegions() {
    std::vector<Region> regions;
    GetRoot()->CollectRegions(regions, 0);
    std::stable_sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.depth < b.depth;
    });
    return regions;
}

std::vector<CImageFileDirectory::SUsedRegion> CImageFileDirectory::GetUsedRegions() {
    std::vector<SUsedRegion> used;
    for (const Region& r : GetSortedRegions()) {
        SUsedRegion u;
        u.offset = r.offset;
        u.size = r.size;
        u.directory = r.directory;
        u.strip = r.kind == Region::EKind::eStrip;
        u.directoryItself = r.kind == Region::EKind::eIFD;
        u.tag = r.tag ? r.tag->m_number : 0;
        used.push_back(u);
    }
    return used;
}

std::uint32_t CImageFileDirectory::AllocateSpace(std::uint16_t number, std::uint64_t size) {
    // Entry data of up to 4 bytes live in the entry; a strip always needs a place, however
    // small the image.
    if (size == 0 || (size < 5 && number != kSpaceStrip))
        return 0;
    std::uint32_t current = 0;
    if (number == kSpaceStrip) {
        if (!m_stripOffsets.empty() && !m_stripByteCounts.empty()) {
            current = m_stripOffsets[0];
            if (current != 0 && size == m_stripByteCounts[0])
                return current;
        }
    } else if (number == kSpaceIFD) {
        // The directory's own place; callers clear it before placing the IFD. (An entry
        // numbered 1, as maker notes have, is not the IFD.)
        current = m_offset;
    } else if (const CTag* tag = FindTag(number); tag && tag->IsOutOfLine()) {
        current = tag->GetOffset();
        if (current != 0 && size == tag->GetByteSize())
            return current;
    }
    std::uint64_t p = 8;
    for (const Region& r : GetSortedRegions()) {
        if (r.offset > p && r.offset - p >= size)
            break;
        if (current != 0 && r.offset == current)
            p = std::max<std::uint64_t>(p, r.offset);
        else
            p = std::max(p, r.End());
        p = RoundEven(p);
    }
    if (p + size > kMaxFileSize)
        return 0;
    return static_cast<std::uint32_t>(p);
}

std::uint32_t CImageFileDirectory::GetPackedLength() {
    std::uint64_t p = 8;
    for (const Region& r : GetSortedRegions()) {
        if (r.offset >= p + kCompactGap)
            break;
        p = RoundEven(std::max(p, r.End()));
    }
    return static_cast<std::uint32_t>(std::min(p, kMaxFileSize));
}

std::uint32_t CImageFileDirectory::Compact() {
    std::vector<Region> regions = GetSortedRegions();
    std::uint64_t p = 8;
    std::size_t i = 0;
    for (; i < regions.size(); ++i) {
        if (regions[i].offset >= p + kCompactGap)
            break;
        p = RoundEven(std::max(p, regions[i].End()));
    }
    bool moved = false;
    std::vector<std::uint8_t> buffer;
    const std::uint64_t limit = static_cast<std::uint64_t>(GetStreamLimit());
    while (i < regions.size()) {
        // Regions that overlap (a maker note read as a directory, shared strips) move as one
        // block, so no byte of any of them is lost.
        const std::uint64_t start = regions[i].offset;
        std::uint64_t end = regions[i].End();
        std::size_t j = i + 1;
        while (j < regions.size() && regions[j].offset < end) {
            end = std::max(end, regions[j].End());
            ++j;
        }
        // Never move data up: rounding to even offsets must not overrun a region not yet moved.
        const std::uint64_t target = std::min(p, start);
        if (target != start) {
            const std::uint64_t copyEnd = std::min(end, limit);
            for (std::uint64_t k = 0; start + k < copyEnd; k += kMoveChunk) {
                const std::uint64_t n = std::min(kMoveChunk, copyEnd - start - k);
                buffer.resize(static_cast<size_t>(n));
                m_stream->Seek(static_cast<int>(start + k));
                m_stream->Read(buffer.data(), static_cast<int>(n));
                m_stream->Seek(static_cast<int>(target + k));
                m_stream->Write(buffer.data(), static_cast<int>(n));
            }
            // All offsets first, then the pointers, so that a pointer lying in a moved
            // directory is written at that directory's new place.
            std::vector<std::uint32_t> newOffsets;
            for (std::size_t m = i; m < j; ++m) {
                newOffsets.push_back(static_cast<std::uint32_t>(target + (regions[m].offset - start)));
                MoveRegion(regions[m], newOffsets.back());
            }
            for (std::size_t m = i; m < j; ++m) {
                const std::uint32_t location = MoveRegion(regions[m], 0);
                if (location != 0) {
                    m_stream->Seek(static_cast<int>(location));
                    WriteLong(m_stream, static_cast<std::int32_t>(newOffsets[m - i]));
                }
            }
            moved = true;
        }
        p = RoundEven(target + (end - start));
        i = j;
    }
    const auto length = static_cast<std::uint32_t>(std::min(p, kMaxFileSize));
    m_stream->SetLength(static_cast<int>(length));
    return moved ? length : 0;
}

// With a new offset, moves the region in memory; with 0, only tells where the pointer to it
// lies in the file.
std::uint32_t CImageFileDirectory::MoveRegion(const Region& region, std::uint32_t newOffset) {
    CImageFileDirectory* d = region.directory;
    switch (region.kind) {
    case Region::EKind::eIFD: {
        CImageFileDirectory* parent = d->m_parent;
        if (newOffset != 0) {
            const std::uint32_t delta = newOffset - d->m_offset;
            d->m_offset = newOffset;
            for (auto& tag : d->m_tags) {
                if (tag->m_filePosition != 0)
                    tag->m_filePosition += delta;
            }
            if (parent && parent->m_child.get() == d) {
                if (CTag* tag = parent->FindTag(parent->m_childTag))
                    tag->m_value.word = newOffset;
            } else if (parent && parent->m_next.get() != d && parent->m_subIFDs.size() < 2) {
                if (CTag* tag = parent->FindTag(kTESubIFD))
                    tag->m_value.word = newOffset;
            }
            return 0;
        }
        if (!parent)
            return 4;
        if (parent->m_next.get() == d)
            return parent->m_offset + 2 + 12 * std::uint32_t(parent->m_storedEntryCount);
        if (parent->m_child.get() == d) {
            const CTag* tag = parent->FindTag(parent->m_childTag);
            return tag ? parent->GetValuePosition(*tag) : 0;
        }
        const CTag* list = parent->FindTag(kTESubIFD);
        if (!list)
            return 0;
        if (parent->m_subIFDs.size() < 2)
            return parent->GetValuePosition(*list);
        return list->GetOffset() + 4 * std::uint32_t(d->m_subIFDIndex);
    }
    case Region::EKind::eStrip: {
        CTag* list = d->FindTag(kStripOffsets);
        if (d->m_stripOffsets.size() == 1) {
            if (newOffset != 0) {
                d->m_stripOffsets[0] = newOffset;
                if (list && !list->IsOutOfLine())
                    list->m_value.word = newOffset;
                return 0;
            }
            return list ? d->GetValuePosition(*list) : 0;
        }
        if (newOffset != 0) {
            d->m_stripOffsets[region.strip] = newOffset;
            return 0;
        }
        return list ? list->GetOffset() + 4 * region.strip : 0;
    }
    case Region::EKind::eEntry:
    default:
        if (newOffset != 0) {
            region.tag->SetOffset(newOffset);
            return 0;
        }
        return d->GetValuePosition(*region.tag);
    }
}

// --- writing ---

bool CImageFileDirectory::PlaceDirectory() {
    if (m_tags.empty())
        return false;
    m_offset = 0;
    const std::uint64_t ifdSize = IFDSize(m_tags.size());
    if (m_parent && m_parent->m_child.get() == this && m_parent->m_childTag == kMakerNote) {
        std::uint64_t sum = 0;
        std::uint64_t largest = 0;
        for (const auto& tag : m_tags) {
            if (tag->IsOutOfLine() && tag->GetOffset() != 0) {
                sum += tag->GetByteSize();
                largest = std::max(largest, tag->GetByteSize());
            }
        }
        if (sum + ifdSize > kMaxFileSize)
            return false;
        if (CTag* note = m_parent->FindTag(kMakerNote))
            note->m_count = static_cast<std::uint32_t>(sum + ifdSize);
        const CImageFileDirectory* owner = m_parent->m_parent;
        const CTag* safety = owner ? owner->FindTag(kDNGMakerNoteSafety) : nullptr;
        if (sum > 0 && safety && safety->GetValue() != 0) {
            // Self-contained: the IFD, then its values in tag order without gaps.
            const std::uint32_t block = AllocateSpace(kSpaceIFD, sum + ifdSize);
            if (block == 0)
                return false;
            m_offset = block;
            auto position = static_cast<std::uint32_t>(block + ifdSize);
            std::vector<std::uint8_t> buffer(static_cast<size_t>(largest));
            for (auto& tag : m_tags) {
                if (!tag->IsOutOfLine() || tag->GetOffset() == 0)
                    continue;
                const auto size = static_cast<int>(tag->GetByteSize());
                if (tag->GetOffset() != position) {
                    m_stream->Seek(static_cast<int>(tag->GetOffset()));
                    m_stream->Read(buffer.data(), size);
                    SeekForWrite(position, position);
                    m_stream->Write(buffer.data(), size);
                    tag->SetOffset(position);
                }
                position += static_cast<std::uint32_t>(size);
            }
            return true;
        }
    }
    m_offset = AllocateSpace(kSpaceIFD, ifdSize);
    return m_offset != 0;
}

void CImageFileDirectory::LinkFromParent() {
    if (!m_parent) {
        std::uint8_t header[8];
        const bool big = m_stream->IsBigEndian();
        header[0] = header[1] = big ? 'M' : 'I';
        byteorder::Store16(header + 2, 42, big);
        byteorder::Store32(header + 4, m_offset, big);
        SeekForWrite(0, 0);
        m_stream->Write(header, 8);
    } else if (m_parent->m_next.get() == this) {
        if (m_parent->m_modified || m_parent->m_offset == 0)
            return;
        const std::uint32_t position =
            m_parent->m_offset + 2 + 12 * std::uint32_t(m_parent->m_storedEntryCount);
        m_stream->Seek(static_cast<int>(position));
        WriteLong(m_stream, static_cast<std::int32_t>(m_offset));
    } else if (m_parent->m_child.get() == this) {
        m_parent->UpdateChildPointer();
    } else {
        m_parent->UpdateSubIFDList();
    }
}

void CImageFileDirectory::UpdateSubIFDList() {
    CTag* list = FindTag(kTESubIFD);
    if (m_modified || !list || list->m_filePosition == 0)
        return;
    const auto count = static_cast<std::uint32_t>(m_subIFDs.size());
    if (count == 1) {
        list->m_value.word = m_subIFDs[0]->m_offset;
        m_stream->Seek(static_cast<int>(list->m_filePosition));
        list->WriteEntry(m_stream);
        return;
    }
    std::uint32_t at = list->GetOffset();
    if (count != list->m_count || !list->IsOutOfLine() || at == 0) {
        at = AllocateSpace(kTESubIFD, 4ull * count);
        if (at == 0)
            return;
        list->m_type = eTiffLong;
        list->m_count = count;
        list->SetOffset(at);
        m_stream->Seek(static_cast<int>(list->m_filePosition));
        list->WriteEntry(m_stream);
    }
    std::vector<std::uint8_t> data(4 * count);
    for (std::uint32_t i = 0; i < count; ++i)
        byteorder::Store32(data.data() + 4 * i, m_subIFDs[i]->m_offset, m_stream->IsBigEndian());
    SeekForWrite(at, at);
    m_stream->Write(data.data(), static_cast<int>(data.size()));
}

void CImageFileDirectory::UpdateChildPointer() {
    CTag* tag = m_child ? FindTag(m_childTag) : nullptr;
    if (!tag)
        return;
    tag->m_value.word = m_child->m_offset;
    if (m_modified || tag->m_filePosition == 0)
        return;
    // The whole entry where it lies: a maker note's count changes with its directory.
    m_stream->Seek(static_cast<int>(tag->m_filePosition));
    tag->WriteEntry(m_stream);
}

bool CImageFileDirectory::Write() {
    if (!m_modified)
        return true;
    m_writing = true;
    // The entry count is a 16-bit field.
    bool placed = m_tags.size() <= 0xFFFF;
    placed = placed && (m_imageDirectory ? BuildImageTags() : PlaceDirectory());
    if (placed) {
        LinkFromParent();
        const bool big = m_stream->IsBigEndian();
        const std::size_t n = m_tags.size();
        std::vector<std::uint8_t> ifd(2 + 12 * n + 4);
        byteorder::Store16(ifd.data(), static_cast<std::uint16_t>(n), big);
        for (std::size_t i = 0; i < n; ++i) {
            m_tags[i]->EncodeEntry(ifd.data() + 2 + 12 * i, big);
            m_tags[i]->m_filePosition = m_offset + 2 + 12 * static_cast<std::uint32_t>(i);
        }
        byteorder::Store32(ifd.data() + 2 + 12 * n, m_next ? m_next->m_offset : 0, big);
        SeekForWrite(m_offset, m_offset);
        m_stream->Write(ifd.data(), static_cast<int>(ifd.size()));
        m_storedEntryCount = static_cast<std::uint16_t>(n);
        WriteOwnedData();
        if (!m_stripOffsets.empty() && m_stripOffsets[0] != 0) {
            const std::uint64_t count = m_stripByteCounts.empty() ? 0 : m_stripByteCounts[0];
            SeekForWrite(m_stripOffsets[0], m_stripOffsets[0] + count);
        }
        m_valid = true;
        m_modified = false;
    }
    m_writing = false;
    m_lastWriteResult = placed;
    return placed;
}

void CImageFileDirectory::WriteOwnedData() {
    const bool big = m_stream->IsBigEndian();
    auto writeLongs = [&](const CTag* tag, const std::uint32_t* values, std::size_t count) {
        if (!tag || !tag->IsOutOfLine() || tag->GetOffset() == 0)
            return;
        std::vector<std::uint8_t> data(4 * count);
        for (std::size_t i = 0; i < count; ++i)
            byteorder::Store32(data.data() + 4 * i, values[i], big);
        SeekForWrite(tag->GetOffset(), tag->GetOffset());
        m_stream->Write(data.data(), static_cast<int>(data.size()));
    };
    if (m_subIFDs.size() > 1) {
        std::vector<std::uint32_t> offsets;
        for (const auto& sub : m_subIFDs)
            offsets.push_back(sub->m_offset);
        writeLongs(FindTag(kTESubIFD), offsets.data(), offsets.size());
    }
    const CTag* bits = FindTag(kBitsPerSample);
    if (m_imageDirectory && m_samplesPerPixel > 1 && bits && bits->IsOutOfLine() && bits->GetOffset() != 0) {
        std::vector<std::uint8_t> data(2u * m_samplesPerPixel);
        for (unsigned i = 0; i < m_samplesPerPixel; ++i)
            byteorder::Store16(data.data() + 2 * i, m_bitsPerSample, big);
        SeekForWrite(bits->GetOffset(), bits->GetOffset());
        m_stream->Write(data.data(), static_cast<int>(data.size()));
    }
    if (m_imageDirectory && m_hasXResolution && m_xResolution[0] != 0)
        writeLongs(FindTag(kXResolution), m_xResolution, 2);
    if (m_imageDirectory && m_hasYResolution && m_yResolution[0] != 0)
        writeLongs(FindTag(kYResolution), m_yResolution, 2);
    if (m_imageDirectory && m_stripOffsets.size() > 1) {
        writeLongs(FindTag(kStripOffsets), m_stripOffsets.data(), m_stripOffsets.size());
        writeLongs(FindTag(kStripByteCounts), m_stripByteCounts.data(), m_stripByteCounts.size());
    }
}

bool CImageFileDirectory::WriteTree() {
    bool result = true;
    for (CImageFileDirectory* d = this; d; d = d->m_next.get()) {
        bool ok = d->Write();
        for (const auto& sub : d->m_subIFDs) {
            if (!sub->WriteTree()) {
                ok = false;
                break;
            }
        }
        if (d->m_child)
            d->m_child->WriteTree();
        result = result && ok;
    }
    return result;
}

bool CImageFileDirectory::WriteAll() {
    return GetRoot()->WriteTree();
}
