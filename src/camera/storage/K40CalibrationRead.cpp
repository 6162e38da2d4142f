// Calibration data read from the back: the calibration file a type-7 back keeps on its card
// ("KZ%08d.CCD", starting with "GAIN") and the calibration and colour calibration records of
// a type-3 back, selected through the data selection page (or read from the folder copy of
// its card). Every size the back announces is checked before anything is allocated or read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/storage/K40CalibrationFile.h"
#include "camera/storage/K40ColorCalibration.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40ShotRecord.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "platform/ByteOrder.h"
#include "settings/Progress.h"

namespace {

constexpr int kCalibrationBackCalvex = 3;
constexpr int kCalibrationBackLater = 7;
constexpr int kKindCalibration = 3;
constexpr int kKindColorCalibration = 4;

// The calibration file of a type-7 back.
constexpr std::uint32_t kGainHead = 512;
constexpr std::uint32_t kGainPiece = 1024;
constexpr std::uint32_t kGainMinimumSize = 513;
constexpr std::uint32_t kGainSizeRange = 149999487;
constexpr std::size_t kGainChecksumAt = 0x44;
constexpr std::size_t kGainChecksumEnd = 0x4C;

// The records of a type-3 back.
constexpr std::uint32_t kRecordHead = 2048;
constexpr std::uint32_t kRecordPiece = 1024000;
constexpr int kExportHeaderBytes = 64;

std::uint32_t CalibrationRoundUp(std::uint32_t value, std::uint32_t unit) {
    return static_cast<std::uint32_t>((std::uint64_t{value} + unit - 1) / unit * unit);
}

void CalibrationProgress(CProgress* progress, double fraction) {
    if (progress != nullptr)
        progress->SetFraction(fraction);
}

bool CalibrationCancelled(CProgress* progress) {
    return progress != nullptr && progress->IsCancelled();
}

} // namespace

std::uint32_t GainFileChecksum(const std::uint8_t* data, std::uint32_t size) {
    std::uint32_t sum = 0;
    for (std::uint32_t at = 0; at < size; at += 2) {
        if (at >= kGainChecksumAt && at < kGainChecksumEnd)
            continue;
        const std::uint32_t high = at + 1 < size ? data[at + 1] : 0;
        sum += data[at] | (high << 8);
    }
    return sum;
}

std::uint32_t CheckGainFile(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length < kGainHead || std::memcmp(data, "GAIN", 4) != 0)
        return 0;
    const std::uint32_t size = byteorder::LoadLE32(data + 4);
    if (size < kGainMinimumSize || size - kGainMinimumSize >= kGainSizeRange || size > length)
        return 0;
    const std::uint32_t checksum = byteorder::LoadLE32(data + kGainChecksumAt);
    if (checksum != 0 && GainFileChecksum(data, size) != checksum)
        return 0;
    return size;
}

namespace {

int ReadGainFile(IK40TransferCamera& camera, CStream* stream, std::int32_t serial) {
    CK40_ImageDirectory* directory = camera.GetImageDirectory();
    if (directory == nullptr)
        return kK40CalibrationMissing;
    char name[32];
    std::snprintf(name, sizeof name, "KZ%08d.CCD", static_cast<int>(serial));
    const int index = directory->FindCardFileByName(name);
    if (index < 0)
        return kK40CalibrationMissing;
    const std::uint32_t address = static_cast<std::uint32_t>(directory->GetCardFileInfo(index).fatIndex);
    std::vector<std::uint8_t> head(kGainHead);
    int result = camera.ReadDataBuffer(address, 8, head.data(), kGainHead, false);
    if (result != 0)
        return result;
    if (std::memcmp(head.data(), "GAIN", 4) != 0)
        return kK40CalibrationMissing;
    const std::uint32_t size = byteorder::LoadLE32(head.data() + 4);
    if (size < kGainMinimumSize || size - kGainMinimumSize >= kGainSizeRange)
        return kK40CalibrationMissing;
    std::vector<std::uint8_t> data(CalibrationRoundUp(size, kGainHead), 0);
    std::copy(head.begin(), head.end(), data.begin());
    for (std::uint32_t at = kGainHead; at < size;) {
        const std::uint32_t piece = std::min(kGainPiece, CalibrationRoundUp(size - at, kGainHead));
        result = camera.ReadDataBuffer(address, 9, data.data() + at, piece, false);
        if (result != 0)
            return result;
        at += piece;
    }
    if (CheckGainFile(data.data(), data.size()) != size)
        return kK40CalibrationMissing;
    if (stream != nullptr)
        stream->Write(data.data(), static_cast<int>(size));
    return kK40CalibrationOK;
}

// Reads a type-3 record into `data`: the 2048-byte head, then the size the head announces
// in pieces of 1024000 bytes (the last rounded up to 2048), the progress at 0.7 x done. A
// cancel ends the read after the piece in progress.
template <typename ReadPiece>
int ReadRecordPieces(std::vector<std::uint8_t>& data, CProgress* progress, ReadPiece readPiece) {
    const std::uint32_t size = CheckShotHeader(data.data(), kRecordHead);
    if (size == 0)
        return kK40CalibrationMissing;
    data.resize(CalibrationRoundUp(size, kRecordHead), 0);
    for (std::uint32_t at = kRecordHead; at < size;) {
        CalibrationProgress(progress, 0.7 * at / size);
        const bool cancelled = CalibrationCancelled(progress);
        const std::uint32_t piece = std::min(kRecordPiece, CalibrationRoundUp(size - at, kRecordHead));
        if (!readPiece(data.data() + at, piece))
            return kK40CalibrationMissing;
        at += piece;
        if (cancelled)
            return kK40CalibrationCancelled;
    }
    data.resize(size);
    return kK40CalibrationOK;
}

int ReadRecordFromFolder(CK40_ImageDirectory& directory, std::uint32_t value, std::uint32_t serial,
                         std::vector<std::uint8_t>& data, CProgress* progress) {
    const int index = directory.FindEntry(value, serial, nullptr);
    if (index < 0 || gStreamFactory == nullptr)
        return kK40CalibrationMissing;
    const CFileSpec spec = K40FileSpecFromPath(directory.GetEntry(index).name);
    std::unique_ptr<CStream> file(gStreamFactory->OpenStream(spec));
    if (!file || !file->IsOpen() || file->GetLength() < kExportHeaderBytes + static_cast<int>(kRecordHead))
        return kK40CalibrationMissing;
    file->Seek(kExportHeaderBytes);
    file->Read(data.data(), static_cast<int>(kRecordHead));
    const int length = file->GetLength() - kExportHeaderBytes;
    return ReadRecordPieces(data, progress, [&file, length](std::uint8_t* into, std::uint32_t piece) {
        const int at = file->GetPosition() - kExportHeaderBytes;
        const int available = std::max(0, std::min(static_cast<int>(piece), length - at));
        file->Read(into, available);
        return true;
    });
}

int DecodeRecord(int kind, const std::vector<std::uint8_t>& data, CStream* stream, CProgress* progress) {
    int result = kK40CalibrationMissing;
    if (kind == kKindCalibration) {
        CK40ShotRecord record;
        InitShotRecord(record);
        std::vector<std::uint16_t> samples;
        if (DecodeShotRecord(record, data.data(), data.size(), false)) {
            samples.resize(std::size_t{record.width} * record.height);
            record.samples = samples.data();
            record.sampleCapacity = samples.size();
            if (DecodeShotRecord(record, data.data(), data.size(), false))
                result = kK40CalibrationOK;
        }
        CalibrationProgress(progress, 0.85);
        if (CalibrationCancelled(progress))
            return kK40CalibrationCancelled;
        if (stream != nullptr && result == kK40CalibrationOK)
            WriteShotRecordToStream(stream, record);
        return result;
    }
    CK40ColorCalibrationRecord record;
    InitColorCalibrationRecord(record);
    if (DecodeColorCalibrationRecord(record, data.data(), data.size())) {
        if (record.entries.empty())
            return kK40CalibrationNoSelection;
        result = kK40CalibrationOK;
    }
    CalibrationProgress(progress, 0.85);
    if (CalibrationCancelled(progress))
        return kK40CalibrationCancelled;
    if (stream != nullptr && result == kK40CalibrationOK)
        WriteColorCalibrationToStream(stream, record);
    return result;
}

int ReadBackRecord(IK40TransferCamera& camera, std::uint8_t* head, CProgress* progress, CStream* stream, int kind,
                   std::int32_t serialIn) {
    const std::uint32_t serial = serialIn < 0 ? camera.GetBackSerial() : static_cast<std::uint32_t>(serialIn);
    std::uint32_t calibrationValue = 0;
    const void* colorValue = nullptr;
    if (!camera.LookupDiskTable(serial, calibrationValue, colorValue))
        return kK40CalibrationMissing;
    std::uint32_t value = 0;
    if (kind == kKindCalibration)
        value = calibrationValue;
    else if (kind == kKindColorCalibration)
        value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(colorValue));
    else
        return kK40CalibrationBadKind;

    CK40_ImageDirectory* directory = camera.GetImageDirectory();
    // Without a directory no data can be selected: nothing is read.
    if (directory == nullptr)
        return kK40CalibrationMissing;
    const bool folder = directory->IsFromFolder();
    if (!folder) {
        if (!camera.HasCardDirectory())
            return kK40CalibrationNoSelection;
        const int selected = camera.WriteDataSelection(value, serial);
        if (selected != 0)
            return selected;
    }
    std::vector<std::uint8_t> data(kRecordHead, 0);
    int result = kK40CalibrationOK;
    if (folder) {
        result = ReadRecordFromFolder(*directory, value, serial, data, progress);
    } else if (camera.ReadDataBuffer(0, 8, data.data(), kRecordHead, false) != 0) {
        result = kK40CalibrationMissing;
    } else {
        result = ReadRecordPieces(data, progress, [&camera](std::uint8_t* into, std::uint32_t piece) {
            return camera.ReadDataBuffer(0, 9, into, piece, false) == 0;
        });
    }
    if (result == kK40CalibrationOK) {
        if (head != nullptr)
            std::memcpy(head, data.data(), std::min<std::size_t>(kRecordHead, data.size()));
        result = DecodeRecord(kind, data, stream, progress);
    }
    if (progress != nullptr)
        progress->SetFraction(1.0);
    return result;
}

} // namespace

int K40Transfer::ReadCalibrationData(std::uint8_t* head, CProgress* progress, CStream* stream, int kind,
                                     std::int32_t serial) {
    if (m_camera == nullptr || !m_camera->HasCommandLayer())
        return kK40CalibrationOK;
    switch (m_camera->GetBackType()) {
    case kCalibrationBackLater:
        if (kind != kKindCalibration)
            return kK40CalibrationMissing;
        return ReadGainFile(*m_camera, stream, serial < 0 ? static_cast<std::int32_t>(m_camera->GetBackSerial()) : serial);
    case kCalibrationBackCalvex:
        return ReadBackRecord(*m_camera, head, progress, stream, kind, serial);
    default:
        return kK40CalibrationOK;
    }
}

bool K40Transfer::IsCalibrationStreamCurrent(CStream* stream, std::int32_t serialIn, int kind) {
    if (stream == nullptr || stream->GetLength() <= kMinimumCalibrationStream || m_camera == nullptr)
        return false;
    if (m_camera->GetBackType() == kCalibrationBackCalvex) {
        const std::uint32_t serial = serialIn < 0 ? m_camera->GetBackSerial() : static_cast<std::uint32_t>(serialIn);
        std::uint32_t calibrationValue = 0;
        const void* colorValue = nullptr;
        if (!m_camera->LookupDiskTable(serial, calibrationValue, colorValue))
            return true;
        std::uint32_t value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(colorValue));
        if (kind == kKindCalibration)
            value = calibrationValue;
        // The two bytes of each 16-bit half exchanged: b0 b1 b2 b3 become b1 b0 b3 b2.
        value = ((value & 0x00FF00FFu) << 8) | ((value >> 8) & 0x00FF00FFu);
        stream->Seek(4);
        const auto word = static_cast<std::uint32_t>(ReadLong(stream));
        stream->Seek(0);
        return word == value;
    }
    char head[4] = {};
    stream->Seek(0);
    stream->Read(head, 4);
    return std::memcmp(head, "GAIN", 4) == 0;
}
