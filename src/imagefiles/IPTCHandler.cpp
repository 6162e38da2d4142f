#include "imagefiles/IPTCHandler.h"

#include <algorithm>
#include <cstring>

#include "core/Stream.h"
#include "core/StreamNull.h"
#include "platform/StringConversions.h"
#include "platform/ByteOrder.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

std::u16string DecodeIPTCText(const std::string& stored) {
    const bool wide = std::any_of(stored.begin(), stored.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (wide) {
        std::u16string utf8 = Utf8ToWString(stored);
        if (!utf8.empty())
            return utf8;
    }
    return AnsiStringToWide(stored);
}

std::string EncodeIPTCText(const std::u16string& text) {
    return WideToAnsiString(text);
}

std::string Utf8ToIPTCText(const std::string& utf8) {
    return WideToAnsiString(Utf8StringToWide(utf8));
}

namespace {

constexpr std::size_t kMaxDatasetLength = 65535;
constexpr std::uint8_t kResourceSignature[4] = {'8', 'B', 'I', 'M'};

// One image resource of the resource block, kept as its bytes.
struct ImageResource {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> bytes;
};

// Splits a resource block into its resources; stops at the first one that is malformed,
// keeping those before it.
std::vector<ImageResource> SplitResources(const std::vector<std::uint8_t>& block) {
    std::vector<ImageResource> resources;
    std::size_t at = 0;
    while (at + 12 <= block.size() && std::memcmp(block.data() + at, kResourceSignature, 4) == 0) {
        const std::uint16_t id = byteorder::LoadBE16(block.data() + at + 4);
        // The name: a length byte and the text, padded to an even size.
        const std::size_t nameSize = (std::size_t(block[at + 6]) + 2) & ~std::size_t(1);
        const std::size_t sizeAt = at + 6 + nameSize;
        if (sizeAt + 4 > block.size())
            break;
        const std::uint32_t size = byteorder::LoadBE32(block.data() + sizeAt);
        const std::size_t end = sizeAt + 4 + ((std::size_t(size) + 1) & ~std::size_t(1));
        if (size > block.size() || end > block.size() + 1)
            break;
        ImageResource resource;
        resource.id = id;
        resource.bytes.assign(block.begin() + static_cast<std::ptrdiff_t>(at),
                              block.begin() + static_cast<std::ptrdiff_t>(std::min(end, block.size())));
        resource.bytes.resize(end - at, 0);
        resources.push_back(std::move(resource));
        at = end;
    }
    return resources;
}

} // namespace

CTagIPTC::CTagIPTC(std::uint8_t dataset, std::string text, std::uint8_t record)
    : m_record(record), m_dataset(dataset), m_text(std::move(text)) {}

void CTagIPTC::WriteDataset(CStream* stream) const {
    const std::size_t length = std::min(m_text.size(), kMaxDatasetLength);
    std::uint8_t header[5] = {kTagMarker, m_record, m_dataset, 0, 0};
    byteorder::Store16(header + 3, static_cast<std::uint16_t>(length), stream->IsBigEndian());
    stream->Write(header, 5);
    if (length > 0)
        stream->Write(m_text.data(), static_cast<int>(length));
}

bool CTagIPTC::ReadDataset(CStream* stream, std::int64_t end) {
    const std::int64_t start = stream->GetPosition();
    if (start < 0 || start + 5 > end)
        return false;
    std::uint8_t header[5] = {};
    stream->Read(header, 5);
    if (header[0] != kTagMarker)
        return false;
    const std::uint16_t length = byteorder::Load16(header + 3, stream->IsBigEndian());
    if (start + 5 + length > end)
        return false;
    m_record = header[1];
    m_dataset = header[2];
    m_text.assign(length, '\0');
    if (length > 0)
        stream->Read(m_text.data(), length);
    return true;
}

void CIPTCHandler::AddDataset(const CTagIPTC& dataset) {
    if (dataset.IsKeyword()) {
        // Keywords are compared as the texts they show: an older modify run stored UTF-8,
        // so the same word may be held in either code page.
        const std::u16string shown = DecodeIPTCText(dataset.GetText());
        const bool present = std::any_of(m_datasets.begin(), m_datasets.end(), [&](const CTagIPTC& d) {
            return d.GetRecordNumber() == dataset.GetRecordNumber() && d.IsKeyword() &&
                   (d.GetText() == dataset.GetText() || DecodeIPTCText(d.GetText()) == shown);
        });
        if (!present)
            m_datasets.push_back(dataset);
        return;
    }
    RemoveDataset(dataset.GetDatasetNumber());
    m_datasets.push_back(dataset);
}

bool CIPTCHandler::RemoveDataset(std::uint8_t dataset) {
    const auto it = std::find_if(m_datasets.begin(), m_datasets.end(),
                                 [&](const CTagIPTC& d) { return d.GetDatasetNumber() == dataset; });
    if (it == m_datasets.end())
        return false;
    m_datasets.erase(it);
    return true;
}

CTagIPTC CIPTCHandler::GetDataset(std::uint8_t dataset, int index) const {
    for (const CTagIPTC& d : m_datasets) {
        if (d.GetDatasetNumber() == dataset && index-- == 0)
            return d;
    }
    return CTagIPTC(dataset, std::string());
}

void CIPTCHandler::ReadFromDirectory(CImageFileDirectory* directory) {
    if (!directory)
        return;
    std::uint64_t size = 0;
    CStream* stream = directory->GetTagData(kTagIPTC, &size);
    if (!stream)
        stream = directory->GetTagData(kTagIPTCKodak, &size);
    if (!stream)
        return;
    m_datasets.clear();
    const std::int64_t start = stream->GetPosition();
    std::int64_t end = start + static_cast<std::int64_t>(size);
    const int length = stream->GetLength();
    if (length >= 0)
        end = std::min<std::int64_t>(end, length);
    while (stream->GetPosition() < end) {
        CTagIPTC dataset;
        if (!dataset.ReadDataset(stream, end))
            break;
        m_datasets.push_back(std::move(dataset));
    }
}

void CIPTCHandler::WriteToDirectory(CImageFileDirectory* directory) {
    if (!directory)
        return;
    if (GetDataset(kIPTCRecordVersion, 0).GetText().empty())
        AddDataset(CTagIPTC(kIPTCRecordVersion, std::string("\x00\x04", 2)));
    CStream* stream = directory->GetStream();
    CStreamNull counter;
    counter.SetBigEndian(stream->IsBigEndian());
    for (const CTagIPTC& d : m_datasets)
        d.WriteDataset(&counter);
    const auto blockSize = static_cast<std::uint32_t>(counter.GetPosition());
    if (blockSize <= 4)
        return;

    // The resources the image host keeps besides the IPTC block, read before anything moves.
    std::vector<ImageResource> kept;
    if (const CTag* resources = directory->FindTag(kTagAdobeStuff)) {
        std::vector<std::uint8_t> block;
        if ((resources->m_type == eTiffByte || resources->m_type == eTiffUndefined) &&
            directory->ReadBytes(*resources, block))
            kept = SplitResources(block);
    }

    const std::uint32_t longs = (blockSize + 3) / 4;
    const std::vector<std::uint8_t> padding(4 * longs - blockSize, 0);
    for (const std::uint16_t number : {kTagIPTC, kTagIPTCKodak}) {
        CStream* out = directory->CreateTag(number, longs, eTiffLong);
        if (!out)
            return;
        for (const CTagIPTC& d : m_datasets)
            d.WriteDataset(out);
        if (!padding.empty())
            out->Write(padding.data(), static_cast<int>(padding.size()));
    }

    const std::uint32_t evenSize = (blockSize + 1) & ~1u;
    std::uint8_t header[12] = {'8', 'B', 'I', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    byteorder::StoreBE16(header + 4, kIPTCResourceId);
    byteorder::StoreBE32(header + 8, evenSize);
    std::uint64_t total = 12 + evenSize;
    bool placed = false;
    std::vector<const ImageResource*> before;
    std::vector<const ImageResource*> after;
    for (const ImageResource& r : kept) {
        if (r.id == kIPTCResourceId) {
            placed = true; // the new block takes the place of the first old one
            continue;
        }
        (placed ? after : before).push_back(&r);
        total += r.bytes.size();
    }
    CStream* out = directory->CreateTag(kTagAdobeStuff, static_cast<std::uint32_t>(total), eTiffByte);
    if (!out)
        return;
    for (const ImageResource* r : before)
        out->Write(r->bytes.data(), static_cast<int>(r->bytes.size()));
    out->Write(header, 12);
    for (const CTagIPTC& d : m_datasets)
        d.WriteDataset(out);
    if (blockSize & 1) {
        const std::uint8_t zero = 0;
        out->Write(&zero, 1);
    }
    for (const ImageResource* r : after)
        out->Write(r->bytes.data(), static_cast<int>(r->bytes.size()));
}
