// The card export of a type-3 back into a folder, the reader of such a folder copy, and the
// FAT service tools (text dump, rebuild from the card's records, read throughput).
#include "camera/storage/K40CardExport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "camera/storage/K40CardBack.h"
#include "camera/storage/K40CardFileHeader.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40ShotRecord.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "imagefiles/K40FileData.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/K40RecordLayout.h"
#include "platform/ByteOrder.h"
#include "settings/Progress.h"

namespace {

constexpr int kExportBackType = 3;
constexpr int kExportLaterBackType = 7;
constexpr std::uint8_t kExportFatBuffer = 61;
constexpr std::uint8_t kExportFirstDataBuffer = 8;
constexpr std::uint8_t kExportNextDataBuffer = 9;
constexpr std::uint8_t kExportSmallRecordBuffer = 62;
constexpr std::uint8_t kExportThroughputBuffer = 73;
constexpr std::uint32_t kExportCalibrationHead = 2048;
constexpr std::uint32_t kExportBlockSize = 2048;
constexpr std::uint32_t kExportThroughputBytes = 32u << 20;
// An index larger than this is not a folder copy of ours.
constexpr int kExportMaxIndexBytes = 16 << 20;
constexpr const char* kExportPartSuffix = ".part";

bool ExportIsCalibrationId(std::uint32_t fileId) {
    return fileId >= CK40_ImageDirectory::kCalibrationIdMask;
}

// A file beside the index file of a folder copy.
CFileSpec ExportSiblingSpec(const CFileSpec& index, const std::string& name) {
    CFileSpec spec;
    spec.SetPath(std::filesystem::path(index.GetFullPath()).parent_path().string());
    spec.SetName(name);
    return spec;
}

// The streams answer a write with 1 when all bytes went out, 0 when not.
bool ExportWriteAll(CStream* stream, const void* bytes, std::uint32_t count) {
    return count == 0 || stream->Write(bytes, static_cast<int>(count)) != 0;
}

void ExportWriteText(CStream* stream, const std::string& text) {
    if (stream != nullptr)
        stream->Write(text.data(), static_cast<int>(text.size()));
}

// The FAT read as ReadBackFat reads it: data buffer 61 from offset 0, the entries rounded up
// to 2048 bytes.
bool ExportReadFat(IK40CardBack* back, std::vector<std::uint8_t>& fat, std::uint32_t& entrySize) {
    const SK40CardLayout layout = back->GetCardLayout();
    entrySize = layout.fatFormat < 2 ? 16 : 32;
    const std::uint64_t bytes = std::uint64_t{layout.fatEntries} * entrySize;
    fat.assign(static_cast<std::size_t>((bytes + 2047) / 2048 * 2048), 0);
    return fat.empty() ||
           back->ReadDataBuffer(0, kExportFatBuffer, fat.data(), static_cast<std::uint32_t>(fat.size()), false) >= 0;
}

// Marks the camera busy for the scope unless it may not be marked busy now; the mark is
// lowered again in every case.
class CExportBusyScope {
public:
    explicit CExportBusyScope(IK40CardBack* back) : m_back(back) {
        if (!m_back->IsCameraBusyLocked())
            m_back->SetCameraBusy(true);
    }
    ~CExportBusyScope() { m_back->SetCameraBusy(false); }
    CExportBusyScope(const CExportBusyScope&) = delete;
    CExportBusyScope& operator=(const CExportBusyScope&) = delete;

private:
    IK40CardBack* m_back;
};

} // namespace

std::string K40ExportIndexName(std::uint32_t serial) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%08x.%s", "fat", serial, "ibb");
    return name;
}

std::string K40ExportShotName(std::uint32_t backId, std::uint32_t fileId) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%08x%08x.%s", "im", backId, fileId,
                  ExportIsCalibrationId(fileId) ? "ibc" : "ibi");
    return name;
}

void WriteExportHeader(CStream* stream, const SK40ExportItem& item, std::uint32_t smallLength,
                       std::uint32_t largeLength, std::uint32_t serial) {
    for (const std::uint32_t value :
         {item.fileId, item.backId, item.smallLocation, item.largeLocation, smallLength, largeLength, serial})
        WriteLong(stream, static_cast<std::int32_t>(value));
    const std::uint8_t zeros[kK40ExportHeaderSize - 28] = {};
    stream->Write(zeros, sizeof zeros);
}

bool CopyShotData(CK40_ImageDirectory& directory, std::uint32_t length, CStream* stream, const SK40ExportItem& item) {
    IK40CardBack* back = directory.GetBack();
    if (back == nullptr || stream == nullptr || back->WriteDataSelection(item.fileId, item.backId) != 0)
        return false;
    // The first read always asks for a whole piece, so the buffer holds at least one.
    const std::uint32_t capacity = std::max(kK40ExportPiece, std::min(kK40ExportBuffer, length));
    std::vector<std::uint8_t> buffer(capacity);
    bool first = true;
    std::uint32_t written = 0;
    do {
        std::uint32_t filled = 0;
        while (filled < capacity && (first || written + filled < length)) {
            std::uint32_t piece = kK40ExportPiece;
            std::uint8_t id = kExportFirstDataBuffer;
            if (first) {
                if (back->GetBackType() == kExportLaterBackType)
                    back->SetTransferPosition(kK40ExportPiece);
            } else {
                piece = std::min({kK40ExportPiece, length - written - filled, capacity - filled});
                id = kExportNextDataBuffer;
            }
            if (back->ReadDataBuffer(0, id, buffer.data() + filled, piece, false) < 0)
                return false;
            first = false;
            filled += piece;
        }
        const std::uint32_t take = std::min(filled, length - written);
        if (!ExportWriteAll(stream, buffer.data(), take))
            return false;
        written += take;
    } while (written < length);
    return true;
}

// ---- the directory's side ----

bool CK40_ImageDirectory::CollectFatEntries(std::vector<SK40ExportItem>& list, const std::uint32_t* pairs,
                                            int pairCount, bool validOnly) {
    list.clear();
    IK40CardBack* back = GetBack();
    if (back == nullptr || back->GetBackType() != kExportBackType)
        return false;
    std::vector<std::uint8_t> fat;
    std::uint32_t entrySize = 0;
    if (!ExportReadFat(back, fat, entrySize))
        return false;
    const SK40CardLayout layout = back->GetCardLayout();
    auto inData = [&layout](std::uint32_t sector) {
        return sector >= layout.firstDataSector && sector < layout.endSector;
    };
    for (std::uint32_t i = 0; i < layout.fatEntries; ++i) {
        const std::uint8_t* raw = fat.data() + std::size_t{i} * entrySize;
        SK40ExportItem item;
        item.smallLocation = byteorder::LoadLE32(raw);
        item.largeLocation = byteorder::LoadLE32(raw + 4);
        item.backId = byteorder::LoadLE32(raw + 8);
        item.fileId = byteorder::LoadLE32(raw + 12);
        item.fatIndex = i;
        const bool valid = item.smallLocation != 0 && item.smallLocation <= 0x7FFFFFFFu;
        if ((!valid && validOnly) || !inData(item.smallLocation) || !inData(item.largeLocation))
            continue;
        if (pairs != nullptr && pairCount > 0) {
            bool selected = false;
            for (int k = 0; k < pairCount && !selected; ++k)
                selected = pairs[2 * k] == item.fileId && pairs[2 * k + 1] == item.backId;
            if (!selected)
                continue;
        }
        list.push_back(item);
    }
    return true;
}

bool CK40_ImageDirectory::ExportToFolder(CProgress* progress, const CFileSpec& folder, const std::uint32_t* pairs,
                                         int pairCount, bool validOnly) {
    IK40CardBack* back = GetBack();
    if (back == nullptr || back->GetBackType() != kExportBackType)
        return false;
    std::vector<SK40ExportItem> list;
    if (!CollectFatEntries(list, pairs, pairCount, validOnly))
        return false;
    m_fileSpec = CFileSpec();
    m_fileSpec.SetPath(folder.GetFullPath());
    m_fileSpec.SetName(K40ExportIndexName(m_serial));
    std::unique_ptr<CStream> index(gStreamFactory != nullptr ? gStreamFactory->OpenStream(m_fileSpec) : nullptr);
    if (index) {
        index->SetLength(0);
        ExportWriteText(index.get(), "DEVICE=" + std::to_string(static_cast<std::int32_t>(m_serial)) + "\r\n");
        ExportWriteText(index.get(), "PATH=" + m_fileSpec.GetFullPath() + "\r\n");
    }
    {
        CExportBusyScope busy(back);
        ExportFiles(list, progress, index.get());
    }
    if (index) {
        ExportWriteText(index.get(), "\r\n");
        index->Flush();
    }
    return true;
}

void CK40_ImageDirectory::ExportFiles(const std::vector<SK40ExportItem>& list, CProgress* progress, CStream* index) {
    IK40CardBack* back = GetBack();
    if (back == nullptr || gStreamFactory == nullptr)
        return;
    const SK40CardLayout layout = back->GetCardLayout();
    const std::uint64_t smallBytes = std::uint64_t{layout.sectorSize} * layout.smallLength;
    for (std::size_t done = 0; done < list.size(); ++done) {
        if (progress != nullptr) {
            if (progress->IsCancelled())
                return;
            progress->SetFraction(static_cast<double>(done) / static_cast<double>(list.size()));
        }
        const SK40ExportItem& item = list[done];
        std::uint32_t smallLength = 0;
        std::uint32_t largeLength = 0;
        std::vector<std::uint8_t> small;
        if (ExportIsCalibrationId(item.fileId)) {
            std::uint8_t head[kExportCalibrationHead] = {};
            if (back->WriteDataSelection(item.fileId, item.backId) != 0 ||
                back->ReadDataBuffer(0, kExportFirstDataBuffer, head, sizeof head, false) < 0)
                continue;
            largeLength = CheckShotHeader(head, sizeof head);
            if (largeLength == 0)
                continue;
        } else {
            if (smallBytes == 0 || smallBytes > 0x7FFFFFFFu)
                continue;
            small.assign(static_cast<std::size_t>(smallBytes), 0);
            if (back->ReadDataBuffer(item.fatIndex, kExportSmallRecordBuffer, small.data(),
                                     static_cast<std::uint32_t>(small.size()), false) < 0)
                continue;
            CK40_ImageData record;
            if (!record.DecodeSmallRecord(small.data(), small.size(), false, true))
                continue;
            smallLength = record.GetSmallRecordSize();
            largeLength = record.GetImageBytes();
            if (smallLength > small.size())
                continue;
        }
        const std::uint64_t total = kK40ExportHeaderSize + std::uint64_t{smallLength} + largeLength;
        if (total > 0x7FFFFFFFu)
            continue;

        // The file appears under its name only once it is complete.
        const std::string name = K40ExportShotName(item.backId, item.fileId);
        const CFileSpec finished = ExportSiblingSpec(m_fileSpec, name);
        const CFileSpec part = ExportSiblingSpec(m_fileSpec, name + kExportPartSuffix);
        bool complete = false;
        if (std::unique_ptr<CStream> shot{gStreamFactory->OpenStream(part)}) {
            shot->SetLength(static_cast<int>(total));
            shot->Seek(0);
            WriteExportHeader(shot.get(), item, smallLength, largeLength, m_serial);
            complete = ExportWriteAll(shot.get(), small.data(), smallLength) &&
                       CopyShotData(*this, largeLength, shot.get(), item);
            shot->Flush();
        }
        std::error_code error;
        if (complete) {
            std::filesystem::rename(part.GetFullPath(), finished.GetFullPath(), error);
            complete = !error;
        }
        if (!complete) {
            gStreamFactory->DeleteFile(part);
            continue;
        }
        ExportWriteText(index, "NAME=" + name + "\r\n");
        ExportWriteText(index, "FULLPATH=" + finished.GetFullPath() + "\r\n");
    }
}

int CK40_ImageDirectory::ReadFolderIndex() {
    m_entries.reset();
    m_cardFiles.reset();
    m_entryCount = 0;
    m_slotCount = 0;
    if (gStreamFactory == nullptr)
        return -1;
    CFileSpec indexSpec = m_fileSpec;
    indexSpec.SetReadOnly(true);
    std::string text;
    {
        std::unique_ptr<CStream> index(gStreamFactory->OpenStream(indexSpec));
        if (!index)
            return -1;
        const int length = std::clamp(index->GetLength(), 0, kExportMaxIndexBytes);
        text.resize(static_cast<std::size_t>(length));
        index->Seek(0);
        index->Read(text.data(), length);
    }
    m_serial = 0;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\t\n\r", at), text.size());
        const std::string_view token(text.data() + at, end - at);
        if (token.starts_with("DEVICE=")) {
            m_serial = static_cast<std::uint32_t>(std::strtol(std::string(token.substr(7)).c_str(), nullptr, 10));
        } else if (token.starts_with("NAME=")) {
            const std::string_view name = token.substr(5);
            // A name from a copy made elsewhere must stay inside this folder.
            if (!name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos)
                names.emplace_back(name);
        }
        at = end + 1;
    }

    CreateEntries(static_cast<std::uint32_t>(names.size()));
    m_slotCount = static_cast<std::uint32_t>(names.size());
    for (const std::string& name : names) {
        CFileSpec spec = ExportSiblingSpec(m_fileSpec, name);
        spec.SetReadOnly(true);
        std::unique_ptr<CStream> shot(gStreamFactory->OpenStream(spec));
        if (!shot)
            continue;
        const std::int64_t length = shot->GetLength();
        if (length < static_cast<std::int64_t>(kK40ExportHeaderSize))
            continue;
        shot->Seek(0);
        CK40_CardFileHeader header;
        if (!header.Read(shot.get()))
            continue;
        // A header that promises more than the file holds belongs to a damaged copy.
        if (std::uint64_t{kK40ExportHeaderSize} + header.dataOffset + header.dataLength >
            static_cast<std::uint64_t>(length))
            continue;
        if (header.smallLocation == 0 || header.smallLocation > 0x7FFFFFFFu)
            continue;
        CK40_ImageDirectoryEntry& entry = m_entries[m_entryCount++];
        entry = CK40_ImageDirectoryEntry();
        entry.fileId = header.fileId;
        entry.backId = header.backId;
        entry.smallLocation = header.smallLocation;
        entry.largeLocation = header.largeLocation;
        entry.dataStart = header.dataOffset;
        entry.dataEnd = header.dataOffset + header.dataLength;
        entry.inUse = 1;
        entry.marked = false;
        entry.name = spec.GetFullPath();
    }
    return 0;
}

// ---- FAT service tools ----

void DumpFatToText(IK40CardBack* back, const std::uint8_t* fat, std::uint32_t entryCount) {
    if (gStreamFactory == nullptr || fat == nullptr)
        return;
    std::FILE* file = std::fopen(gStreamFactory->GetFirmwarePath("DebugFAT.xls"), "wb");
    if (file == nullptr)
        return;
    std::uint32_t serial = 0;
    if (back != nullptr && !back->GetConnectedSerial(serial))
        serial = 0;
    std::fprintf(file, "Fat from bank KZ%09d\n", static_cast<int>(serial));
    std::fprintf(file, "Index\tSmall Loc.\tLarge Loc.\tBackID\tFileID\tBatch\tPicture\tYear\tMonth\tDay\n");
    int used = 0;
    int unused = 0;
    int deleted = 0;
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        const std::uint8_t* raw = fat + std::size_t{i} * 32;
        const std::uint32_t small = byteorder::LoadLE32(raw);
        if (small == 0) {
            ++unused;
            continue;
        }
        if (small > 0x7FFFFFFFu) {
            std::fprintf(file, "%ld\tD_%ld\t", static_cast<long>(i), static_cast<long>(small & 0x7FFFFFFFu));
            ++deleted;
        } else {
            std::fprintf(file, "%ld\t%ld\t", static_cast<long>(i), static_cast<long>(small));
            ++used;
        }
        const std::uint32_t fileId = byteorder::LoadLE32(raw + 12);
        std::fprintf(file, "%ld\t%ld\t", static_cast<long>(byteorder::LoadLE32(raw + 4)),
                     static_cast<long>(byteorder::LoadLE32(raw + 8)));
        if (ExportIsCalibrationId(fileId))
            std::fprintf(file, "0x%08lx\t", static_cast<unsigned long>(fileId));
        else
            std::fprintf(file, "%ld\t", static_cast<long>(fileId));
        const std::uint32_t numbers = byteorder::LoadLE32(raw + 16);
        const std::uint32_t date = byteorder::LoadLE32(raw + 20);
        std::fprintf(file, "%d\t%d\t%d\t%d\t%d\n", static_cast<int>(numbers & 0xFFFF), static_cast<int>(numbers >> 16),
                     static_cast<int>(date & 0xFFFF), static_cast<int>((date >> 16) & 0xFF),
                     static_cast<int>(date >> 24));
    }
    std::fprintf(file, "used\t%d\n", used);
    std::fprintf(file, "unused\t%d\n", unused);
    std::fprintf(file, "deleted\t%d\n", deleted);
    std::fclose(file);
}

void RebuildFatFromRecords(IK40CardBack* back, std::uint8_t* fat, const SK40CardLayout& layout) {
    if (back == nullptr || fat == nullptr)
        return;
    const std::uint32_t count = layout.fatEntries;
    std::vector<bool> taken(count, false);
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t small = byteorder::LoadLE32(fat + std::size_t{j} * 32);
        taken[j] = small != 0 && small <= 0x7FFFFFFFu;
    }
    // The whole small record is read: its header alone needs 66 bytes.
    std::vector<std::uint8_t> record(std::max<std::size_t>(std::size_t{layout.sectorSize} * layout.smallLength,
                                                           kK40RecordHeaderSize));
    std::uint32_t nextSlot = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* entry = fat + std::size_t{i} * 32;
        const std::uint32_t small = byteorder::LoadLE32(entry);
        if (small != 0 && small <= 0x7FFFFFFFu)
            continue;
        std::memset(entry, 0, 32);
        while (nextSlot < count && taken[nextSlot])
            ++nextSlot;
        if (nextSlot >= count)
            return;
        const std::uint32_t j = nextSlot;
        taken[j] = true;
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        if (back->ReadDataBuffer(j, kExportSmallRecordBuffer, record.data(), static_cast<std::uint32_t>(record.size()),
                                 false) < 0)
            continue;
        CK40_FileData header;
        if (!DecodeRecordHeader(header, CK40RecordReader(record.data(), record.size(), true)))
            continue;
        const CK40_Date& date = header.m_date;
        if (header.m_sequence != 1 || date.m_year < 2001 || date.m_year > 2010 || date.m_month < 1 ||
            date.m_month > 12 || date.m_day < 1 || date.m_day > 31 || date.m_hour >= 24 || date.m_minute >= 60 ||
            date.m_second >= 60)
            continue;
        byteorder::StoreLE32(entry, layout.firstDataSector + j * layout.smallLength);
        byteorder::StoreLE32(entry + 4, layout.endSector - (j + 1) * layout.largeLength);
        byteorder::StoreLE32(entry + 8, header.GetBackSN());
        byteorder::StoreLE32(entry + 12, header.GetImageID());
    }
}

std::uint32_t ReadThroughputTest(IK40CardBack* back, std::uint32_t startBlock) {
    if (back == nullptr)
        return 0;
    struct SAlignedFree {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    const std::size_t bufferBytes = (kK40ExportPiece + 4095) / 4096 * 4096;
    std::unique_ptr<std::uint8_t, SAlignedFree> buffer(static_cast<std::uint8_t*>(std::aligned_alloc(4096, bufferBytes)));
    if (!buffer)
        return 0;
    const std::uint32_t start = back->GetTickCount();
    std::uint32_t done = 0;
    while (done < kExportThroughputBytes) {
        const std::uint32_t piece = std::min(kK40ExportPiece, kExportThroughputBytes - done);
        if (back->ReadDataBuffer(startBlock + done / kExportBlockSize, kExportThroughputBuffer, buffer.get(), piece,
                                 false) < 0)
            break;
        done += piece;
    }
    return back->GetTickCount() - start;
}
