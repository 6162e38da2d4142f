// Shot records read from the back for the capture folder list: from the folder copy of a
// card, from a type-3 back's image memory in double-buffered runs, from the TIFF structure of
// a type-5 back's DNG or TIF card file and from the DNG header of a type-7 back's card file. An accepted record is registered in the card directory.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawTiffInfo.h"
#include "imagefiles/RawTiffReader.h"

namespace {

constexpr int kRecordBackCalvex = 3;
constexpr int kRecordBackCardFiles = 5;
constexpr int kRecordBackLater = 7;
constexpr std::uint32_t kRecordHeaderPlain = 656;
constexpr std::uint32_t kRecordHeaderThumbnail = 1680;
constexpr std::uint32_t kRecordExportHeader = 64;
constexpr std::uint32_t kRecordDngHeaderLimit = 384000;
constexpr std::uint32_t kRecordDngFirmware = 125;
constexpr std::uint8_t kRecordMemoryBuffer = 0x3E;
constexpr std::uint8_t kRecordCardBuffer = 7;
// A type-5 card file is read up to its header plus this much, in whole 512-byte blocks.
constexpr std::uint32_t kRecordTiffSlack = 1024;
constexpr std::uint32_t kRecordTiffBlock = 512;
// The camera's clock in these units is the length handed to the record.
constexpr std::uint32_t kRecordClockUnit = 200;
// The display thumbnail is an 8-bit RGB picture as it is shown.
constexpr std::uint8_t kRecordDisplayThumbnail = 2;
// A 16-shot series, and the unit its last part's header is read in.
constexpr std::uint32_t kRecordSeriesParts = 16;
constexpr std::uint32_t kRecordSeriesRound = 2048;
// Largest small record read from a folder copy.
constexpr std::uint32_t kRecordFolderLimit = 16u << 20;

std::uint32_t RecordHeaderSize(const CK40_ImageData& record) {
    if (record.m_previewType == 0)
        return kRecordHeaderPlain;
    return kRecordHeaderThumbnail + 3u * record.m_previewWidth * record.m_previewHeight;
}

// The common acceptance of a parsed record: usable, small enough for the camera, registered
// in the directory. `keepEntryData` keeps the data start and end the directory already has
// (the folder copy's entries know where their data lie).
bool AcceptRecord(IK40TransferCamera& camera, CK40_ImageDirectory& directory, CK40_ImageData& record,
                  bool keepEntryData) {
    if ((record.m_errorCode & 7) != 0)
        return false;
    if (camera.GetSensorPixelCount() < record.GetActiveArea())
        return false;
    std::int32_t kind = record.m_sequence;
    if (kind == 3 || kind == 4)
        kind = 1;
    else if (kind != 1 && kind != 2)
        return false;
    const int index = directory.AddEntry(record.m_imageID, record.m_backSN);
    if (index < 0)
        return false;
    record.m_sequence = kind;
    const CK40_ImageDirectoryEntry entry = directory.GetEntry(index);
    if (keepEntryData)
        directory.SetEntryData(index, kind, entry.dataStart, entry.dataEnd - entry.dataStart);
    else
        directory.SetEntryData(index, kind, RecordHeaderSize(record), record.GetImageBytes());
    return true;
}

bool ReadShotRecordFromFolder(K40Transfer& transfer, CK40_ImageDirectory& directory, CK40_ImageData& record,
                              int index) {
    const CK40_ImageDirectoryEntry entry = directory.GetEntry(index);
    if (entry.name.empty() || entry.dataStart == 0 || entry.dataStart > kRecordFolderLimit || gStreamFactory == nullptr)
        return false;
    std::unique_ptr<CStream> file(gStreamFactory->OpenStream(K40FileSpecFromPath(entry.name)));
    if (!file || file->GetLength() < static_cast<int>(kRecordExportHeader + entry.dataStart))
        return false;
    std::vector<std::uint8_t> bytes(entry.dataStart);
    file->Seek(static_cast<int>(kRecordExportHeader));
    file->Read(bytes.data(), static_cast<int>(bytes.size()));
    if (!record.DecodeSmallRecord(bytes.data(), bytes.size(), false, true))
        return false;
    if (!AcceptRecord(*transfer.GetCamera(), directory, record, true))
        return false;
    SetRecordOrigin(transfer.GetTarget(), transfer.GetOwner(), record);
    return true;
}

} // namespace

bool IsSeriesComplete(K40Transfer& transfer, const CK40_ImageData& record) {
    std::uint32_t parts = 0;
    switch (record.m_sequence) {
    case 1:
        parts = 1;
        break;
    case 3:
        parts = 4;
        break;
    case 4:
        parts = kRecordSeriesParts;
        break;
    default:
        return false;
    }
    IK40TransferCamera* camera = transfer.GetCamera();
    CK40_ImageDirectory* directory = camera != nullptr ? camera->GetImageDirectory() : nullptr;
    if (directory == nullptr)
        return false;
    const SK40MemoryGeometry geometry = camera->GetMemoryGeometry();
    const std::uint32_t first = record.m_imageID;
    // Part 0 is the record's own shot; each later part is an entry of the same back.
    std::uint32_t present = 1;
    for (std::uint32_t i = 0; i < directory->GetEntryCount(); ++i) {
        const CK40_ImageDirectoryEntry entry = directory->GetEntry(static_cast<int>(i));
        if (entry.backId == record.m_backSN && entry.fileId > first && entry.fileId - first <= parts - 1)
            present |= 1u << (entry.fileId - first);
    }
    const std::uint32_t all = parts == 32 ? 0xFFFFFFFFu : (1u << parts) - 1;
    if (present != all)
        return false;
    const int last = directory->FindEntry(first + parts - 1, record.m_backSN, nullptr);
    const std::uint64_t length =
        (std::uint64_t{geometry.bytesPerBlock} * geometry.blocksPerSlot + kRecordSeriesRound - 1) / kRecordSeriesRound *
        kRecordSeriesRound;
    if (last < 0 || length == 0 || length > kRecordFolderLimit)
        return false;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(length));
    if (camera->ReadDataBuffer(directory->GetEntry(last).smallLocation, kRecordMemoryBuffer, header.data(),
                               static_cast<std::uint32_t>(length), false) != 0)
        return false;
    CK40_ImageData lastPart;
    if (!lastPart.DecodeSmallRecord(header.data(), header.size(), false, true))
        return false;
    return std::uint32_t{lastPart.m_shotIndex} + 1 == parts;
}

void SetRecordOrigin(const CFileSpec& target, IK40ImageDataOwner* owner, CK40_ImageData& record) {
    if (owner == nullptr)
        return;
    record.m_fileSpec = target;
    record.SetOwner(owner);
}

// One run of neighbouring slots into a half of the ring: the mask (bit 31 the first slot),
// the run's first slot index and start value, and its length in bytes.
bool FindShotRun(K40Transfer& transfer, const SK40MemoryGeometry& geometry, int half) {
    K40Transfer::SRecordRing& ring = transfer.GetRecordRing();
    std::uint32_t mask = 0;
    std::uint32_t firstAddress = 0;
    std::uint32_t firstSlot = 0;
    const std::uint32_t slots = std::min<std::uint32_t>(geometry.slotCount, static_cast<std::uint32_t>(geometry.entries.size()));
    if (geometry.blocksPerSlot == 0)
        return false;
    for (;;) {
        const SK40MemoryGeometry::SEntry* pick = nullptr;
        for (std::uint32_t i = 0; i < slots; ++i) {
            const SK40MemoryGeometry::SEntry& entry = geometry.entries[i];
            if (entry.address > ring.lastAddress && (pick == nullptr || entry.address < pick->address))
                pick = &entry;
        }
        if (pick == nullptr)
            break;
        if (mask == 0) {
            if (pick->address < geometry.slotBase)
                break;
            firstSlot = (pick->address - geometry.slotBase) / geometry.blocksPerSlot;
            if (firstSlot >= geometry.slotCount)
                break;
            mask = 0x80000000u;
            firstAddress = pick->address;
            ring.startBlocks[half] = pick->start;
            ring.firstSlots[half] = firstSlot;
        } else {
            const std::uint32_t distance = pick->address - firstAddress;
            const std::uint32_t slot = distance / geometry.blocksPerSlot;
            if (distance >= geometry.blocksPerSlot * ring.recordsPerHalf || slot >= 32)
                break;
            mask |= 0x80000000u >> slot;
        }
        ring.lastAddress = pick->address;
    }
    ring.masks[half] = mask;
    ring.runBytes[half] = mask != 0 ? geometry.blocksPerSlot * (32u - static_cast<std::uint32_t>(std::countr_zero(mask))) *
                                          geometry.bytesPerBlock
                                    : 0;
    return mask != 0;
}

void LogBadBlocks(K40Transfer& transfer, const SK40MemoryGeometry& geometry, std::uint32_t bytes, std::uint32_t block) {
    CK40_ImageDirectory* directory = transfer.GetCamera()->GetImageDirectory();
    if (directory != nullptr)
        directory->AddBadSectors(geometry.blockBase + block * geometry.bytesPerBlock / 512, bytes / 512);
}

namespace {

// Starts the asynchronous read of a half's run.
bool StartRunRead(K40Transfer& transfer, const SK40MemoryGeometry& geometry, int half) {
    K40Transfer::SRecordRing& ring = transfer.GetRecordRing();
    if (!FindShotRun(transfer, geometry, half)) {
        ring.filling = -1;
        return false;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(half) * ring.recordsPerHalf * geometry.bytesPerBlock *
                                 geometry.blocksPerSlot;
    const std::uint32_t length = std::min(ring.runBytes[half], ring.ringBytes - offset);
    ring.filling = static_cast<std::int16_t>(half);
    ring.pendingBytes = static_cast<std::int32_t>(length);
    transfer.GetCamera()->ReadDataBuffer(ring.firstSlots[half], kRecordMemoryBuffer, ring.ring.data() + offset, length,
                                         true);
    return true;
}

bool ReadShotRecordFromMemory(K40Transfer& transfer, CK40_ImageDirectory& directory, CK40_ImageData& record,
                              int index) {
    IK40TransferCamera& camera = *transfer.GetCamera();
    K40Transfer::SRecordRing& ring = transfer.GetRecordRing();
    const std::uint32_t serial = camera.GetBackSerial();
    if (ring.timedOutSerial == static_cast<std::int64_t>(serial))
        return false;
    const SK40MemoryGeometry geometry = camera.GetMemoryGeometry();
    const std::uint32_t slotBytes = geometry.bytesPerBlock * geometry.blocksPerSlot;
    if (slotBytes == 0 || slotBytes > (16u << 20))
        return false;
    if (ring.ring.empty() && index == 0) {
        ring.recordsPerHalf = std::clamp<std::uint32_t>(camera.GetMaxTransferSize() / slotBytes, 1, 32);
        ring.ringBytes = 2 * ring.recordsPerHalf * slotBytes;
        ring.ring.assign(ring.ringBytes, 0);
        ring.firstIndex = -1;
        ring.filling = ring.consuming = -1;
        ring.masks[0] = ring.masks[1] = 0;
        ring.lastAddress = 0;
    }
    if (ring.ring.empty())
        return false;
    if (index == 0)
        StartRunRead(transfer, geometry, 0);
    if ((ring.consuming < 0 || ring.masks[ring.consuming] == 0) && ring.filling >= 0) {
        if (!transfer.WaitWhileBackBusy(K40Transfer::kRecordRunWait, nullptr)) {
            LogBadBlocks(transfer, geometry, static_cast<std::uint32_t>(ring.pendingBytes),
                         ring.startBlocks[ring.filling]);
            ring.timedOutSerial = serial;
            return false;
        }
        ring.consuming = ring.filling;
        StartRunRead(transfer, geometry, ring.consuming ^ 1);
    }
    if (ring.consuming < 0 || ring.masks[ring.consuming] == 0)
        return false;
    std::uint32_t& mask = ring.masks[ring.consuming];
    const int bit = 31 - std::countl_zero(mask);
    const auto slot = static_cast<std::uint32_t>(31 - bit);
    mask &= ~(1u << bit);
    if (slot >= ring.recordsPerHalf)
        return false;
    const std::size_t offset = (std::size_t(ring.consuming) * ring.recordsPerHalf + slot) * slotBytes;
    if (!record.DecodeSmallRecord(ring.ring.data() + offset, slotBytes, false, true))
        return false;
    if (!AcceptRecord(camera, directory, record, false))
        return false;
    record.m_dataLoc = ring.startBlocks[ring.consuming] - geometry.addressStep * slot;
    SetRecordOrigin(transfer.GetTarget(), transfer.GetOwner(), record);
    return true;
}

// The card file's header as read, whose length is the whole card file's: the raw data and a
// full image lie behind the part that was read, and are located, not read, here (reads
// beyond the header deliver nothing).
class CCardFileHeaderStream : public CStreamDirectMemory {
public:
    CCardFileHeaderStream(std::vector<std::uint8_t>& header, std::uint32_t fileSize)
        : CStreamDirectMemory(header.data(), static_cast<int>(header.size())),
          m_length(static_cast<int>(std::min<std::uint32_t>(std::max<std::uint32_t>(fileSize, header.size()),
                                                              0x7FFFFFFF))) {}
    int GetLength() override { return m_length; }

private:
    int m_length;
};

// A file without an image number takes its id from the camera's clock, which does not move
// between two files read at once: the card list would take the second file for the first shot
// and never show it. The id goes on to the next one no other card file of the back holds.
void MakeClockIdUnique(const CK40_ImageDirectory& directory, int index, CK40_ImageData& record) {
    const CK40_CardFile* files = directory.GetCardFiles();
    if (files == nullptr)
        return;
    const std::uint32_t count = directory.GetEntryCount();
    for (std::uint32_t tries = 0; tries <= count; ++tries) {
        bool taken = false;
        for (std::uint32_t i = 0; i < count && !taken; ++i)
            taken = static_cast<int>(i) != index && files[i].fileId == record.m_imageID &&
                    files[i].backId == record.m_backSN;
        if (!taken)
            return;
        ++record.m_imageID;
    }
}

bool ReadShotRecordFromFile(CK40_ImageData& record, K40Transfer& transfer, CK40_ImageDirectory& directory,
                            int index) {
    IK40TransferCamera& camera = *transfer.GetCamera();
    if (index < 0 || static_cast<std::uint32_t>(index) >= directory.GetEntryCount())
        return false;
    const SK40CardFileInfo info = directory.GetCardFileInfo(index);
    std::string name(info.name.data(), strnlen(info.name.data(), info.name.size()));
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (extension != ".TIF" && extension != ".DNG")
        return false;
    const std::uint64_t wanted = std::uint64_t{camera.GetMemoryGeometry().maxHeaderBytes} + kRecordTiffSlack;
    const std::uint64_t length = (wanted + kRecordTiffBlock - 1) / kRecordTiffBlock * kRecordTiffBlock;
    if (length > kRecordFolderLimit)
        return false;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(length));
    if (camera.ReadDataBuffer(static_cast<std::uint32_t>(info.fatIndex), kRecordCardBuffer, header.data(),
                              static_cast<std::uint32_t>(length), false) != 0)
        return false;
    // The structure is parsed as the card file's (its image data lie behind what was read);
    // the thumbnail must lie inside what was read.
    CCardFileHeaderStream cardFile(header, info.value2);
    CStreamDirectMemory stream(header.data(), static_cast<int>(header.size()));
    RawTiffInfo tiff;
    InitRawTiffInfo(&tiff);
    ParseRawTiffInfo(&tiff, &cardFile);
    // A back's card file: its header's shot values stand also where it carries no maker note
    // (the defaults of the backs' reading).
    TakeShotHeaderValues(&tiff);
    name.erase(dot);
    const std::uint32_t clock = camera.GetTickCount() / kRecordClockUnit;
    if (SeekRawTiffData(&tiff, &cardFile)) {
        std::vector<std::uint8_t> thumbnail = ReadRawTiffThumbnail(&tiff, &stream);
        if (thumbnail.empty() || !record.FillFromRawTiffInfo(tiff, name.c_str(), clock))
            return false;
        record.m_preview = std::move(thumbnail);
        record.m_previewType = kRecordDisplayThumbnail;
    } else if (SeekRawTiffFullImage(&tiff, &cardFile)) {
        if (!record.FillFromRawTiffInfo(tiff, name.c_str(), clock))
            return false;
        record.m_preview.clear();
    } else {
        return false;
    }
    if (tiff.imageNumber == 0)
        MakeClockIdUnique(directory, index, record);
    directory.SetCardFileIds(index, record.m_imageID, record.m_backSN);
    SetRecordOrigin(transfer.GetTarget(), transfer.GetOwner(), record);
    return true;
}

bool TransferPreviewFromDNG(K40Transfer& transfer, CK40_ImageDirectory& directory, CK40_ImageData& record,
                            int index) {
    IK40TransferCamera& camera = *transfer.GetCamera();
    const std::uint32_t items = directory.GetEntryCount();
    if (index < 0 || static_cast<std::uint32_t>(index) >= items || !camera.IsBackConnected() ||
        camera.GetFirmwareVersion() <= kRecordDngFirmware) {
        std::fprintf(stderr, "TransferPreviewFromDNG(%d) only %d items\n", index, static_cast<int>(items));
        return false;
    }
    const SK40CardFileInfo info = directory.GetCardFileInfo(index);
    const std::string name(info.name.data(), strnlen(info.name.data(), info.name.size()));
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const SK40MemoryGeometry geometry = camera.GetMemoryGeometry();
    // A block larger than the header limit itself belongs to a damaged description.
    const std::uint32_t block = std::clamp<std::uint32_t>(geometry.bytesPerBlock, 1, kRecordDngHeaderLimit);
    const std::uint32_t limit = std::min(geometry.maxHeaderBytes, kRecordDngHeaderLimit);
    const std::uint32_t header = static_cast<std::uint32_t>((std::uint64_t{limit} + block - 1) / block * block);
    if ((extension != ".DNG" && extension != ".RUVR") || header == 0) {
        std::fprintf(stderr, "TransferPreviewFromDNG(%d) hdrSize %d\n", index, static_cast<int>(header));
        return false;
    }
    const std::uint32_t start = camera.GetTickCount();
    std::vector<std::uint8_t> bytes(header);
    if (camera.ReadDataBuffer(static_cast<std::uint32_t>(info.fatIndex), kRecordCardBuffer, bytes.data(), header,
                              false) != 0) {
        std::fprintf(stderr, "TransferPreviewFromDNG(%d) ReadFile failed\n", index);
        return false;
    }
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    if (!record.ReadFromTiff(&stream, name.c_str())) {
        std::fprintf(stderr, "TransferPreviewFromDNG(%d) bad header %d ms\n", index,
                     static_cast<int>(camera.GetTickCount() - start));
        return false;
    }
    directory.SetCardFileIds(index, record.m_imageID, record.m_backSN);
    record.SetCardFileRef(info.fatIndex, static_cast<std::int32_t>(info.value2));
    record.m_dataLength = info.value2;
    return true;
}

} // namespace

bool K40Transfer::ReadShotRecord(CK40_ImageData* record, int index) {
    if (record == nullptr || m_camera == nullptr || !m_camera->HasCommandLayer())
        return false;
    CK40_ImageDirectory* directory = m_camera->GetImageDirectory();
    if (directory == nullptr)
        return false;
    if ((m_camera->GetStateWord() & kCameraNoBusyBit) == 0 && m_busy == 0)
        MarkCameraBusy();
    if (directory->IsFromFolder())
        return ReadShotRecordFromFolder(*this, *directory, *record, index);
    switch (m_camera->GetBackType()) {
    case kRecordBackCalvex:
        return ReadShotRecordFromMemory(*this, *directory, *record, index);
    case kRecordBackCardFiles:
        return ReadShotRecordFromFile(*record, *this, *directory, index);
    case kRecordBackLater:
        return TransferPreviewFromDNG(*this, *directory, *record, index);
    default:
        return false;
    }
}
