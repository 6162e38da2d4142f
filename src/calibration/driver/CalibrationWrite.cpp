// Writing a finished calibration into the back: the calibration file and the curves go into
// the back's calibration flash in whole blocks, are read back and compared where the back
// allows it, and a type-7 back confirms after a reboot that it took the new data. Also the
// comparison of a type-7 back's flash with the file and the repair of a damaged flash block.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ShotRecord.h"
#include "core/StreamDirectMemory.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint8_t kCwCalibrationBuffer3 = 10;
constexpr std::uint8_t kCwCurvesBuffer3 = 11;
constexpr std::uint8_t kCwCalibrationBuffer = 138;
constexpr std::uint32_t kCwValidationMs = 30000;
constexpr std::uint32_t kCwQuietMs = 15000;
constexpr std::uint32_t kCwReadStepMs = 17;
constexpr std::uint32_t kCwRecordHeaderBytes = 0x42000;

std::uint32_t CwRoundUp(std::uint32_t value, std::uint32_t block) { return (value + block - 1) / block * block; }

std::uint32_t CwByteSum(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += data[i];
    return sum;
}

// The offset field of a buffer transfer: the byte offset, or on type-3 backs 0 for the first
// chunk and 1 for every later one (the back appends).
std::uint32_t CwOffsetField(int backType, std::uint32_t offset) {
    return backType == kBackCalvex ? (offset == 0 ? 0u : 1u) : offset;
}

void CwSetText(CProgress* progress, const char* text) {
    if (progress != nullptr) progress->SetText(text);
}

bool CwCancelled(CProgress* progress) { return progress != nullptr && progress->IsCancelled(); }

void CwSetPosition(CProgress* progress, long long position) {
    if (progress != nullptr) progress->SetPosition(static_cast<std::uint32_t>(std::max(0LL, position)));
}

// (offset KiB) x span / (size KiB), 0 when the size is below 1 KiB.
long long CwShare(std::uint32_t offset, long long span, std::uint32_t size) {
    const long long kib = size >> 10;
    return kib == 0 ? 0 : (long long)(offset >> 10) * span / kib;
}

} // namespace

std::uint32_t CCameraCalibration::FindCalibrationFile(char* nameOut, bool readBack) {
    std::vector<std::string> candidates;
    const std::string back = backName.data();
    if (readBack) {
        candidates.push_back("ReadBack.ccd");
    } else {
        candidates.push_back("Back_" + back + ".ccd");
        candidates.push_back("Back_0_0.ccd");
        if (BackType() == kBackCalvex) {
            candidates.push_back("Back_0" + back + ".ccd");
            candidates.push_back("Back_KZ" + back + ".ccd");
            candidates.push_back("Back_KZ0" + back + ".ccd");
        } else if (BackType() == kBackLater) {
            candidates.push_back("ReadBack.ccd");
        }
    }
    std::uint32_t size = 0;
    for (const std::string& name : candidates) {
        if (!OpenSection(name.c_str(), 0, 0)) continue;
        size = GetSectionSize(0);
        std::snprintf(nameOut, 64, "%s", name.c_str());
        break;
    }
    CloseSection(0);
    return size;
}

int CCameraCalibration::ReadBackStoredNames() {
    if (BackType() != kBackCalvex) return 0;
    char found[64] = {};
    if (FindCalibrationFile(found, false) <= 25000000) return 0;
    // The names a type-3 back may keep its calibration under, looked up in its flash image.
    const std::string back = backName.data();
    const std::string names[] = {"Back_" + back + ".ccd", "Back_0_0.ccd", "Back_0" + back + ".ccd",
                                 "Back_KZ" + back + ".ccd", "Back_KZ0" + back + ".ccd", "Curves"};
    int count = 0;
    for (const std::string& name : names) {
        if (!OpenSection(name.c_str(), 0, 1)) continue;
        const std::uint32_t size = GetSectionSize(1);
        CloseSection(1);
        Log("Stored in back: %s (%u bytes)", name.c_str(), size);
        ++count;
    }
    return count;
}

int CCameraCalibration::WriteToBack(CProgress* progress, bool verify, bool forMerrowin, bool withCalibration,
                                    bool withCurves) {
    LogText(" - - - - - - Write to back - - - - - - ", 1);
    currentAction = kLogActionWrite;
    actionStartMs = Now();
    const int type = BackType();
    char name[64] = {};
    std::uint32_t calibrationSize = withCalibration ? FindCalibrationFile(name, false) : 0;
    const bool writeCurves = withCurves && type != kBackLeica;
    std::uint32_t curvesSize = 0;
    if (writeCurves && OpenSection("Curves", 0, 0)) {
        curvesSize = GetSectionSize(0);
        CloseSection(0);
    }
    // Nothing to send: the back is left alone (no write, no reboot to validate nothing) and the
    // write ends as done, closing its action in the calibration log.
    if (calibrationSize == 0 && curvesSize == 0) {
        Log("Write to back: no calibration file and no curves");
        LogAction(kLogActionEnd, "");
        return 0;
    }
    if (backHW == nullptr) return -2;
    // Types 3, 5 and 7 take the data into buffers; the older backs through the command download.
    const bool blockBack = type == kBackCalvex || type == kBackLeica || type == kBackLater;
    const long long end = verify ? 700 : 1000;
    const std::uint32_t totalKib = (calibrationSize + curvesSize) >> 10;
    const long long share = totalKib == 0 ? (calibrationSize != 0 ? end : 0)
                                          : (long long)(calibrationSize >> 10) * end / totalKib;
    const std::uint32_t block = blockBack ? backHW->GetDiskBlockSize() : 1;
    const std::uint32_t chunk = !blockBack ? 0 : block == 0 ? 0 : backHW->GetTransferChunkSize() / block * block;
    if (blockBack && chunk == 0) return -2;
    std::vector<std::uint8_t> buffer(chunk);
    // The local copy of what an older type-1 back is sent, for the read-back comparison.
    const bool keepCopy = verify && type == kBackLegacy && OpenSection("Flash", 1, 1);
    std::uint32_t calibrationCopied = 0, curvesCopied = 0;
    std::uint32_t calibrationWritten = 0, curvesWritten = 0, calibrationRead = 0, curvesRead = 0;
    std::uint32_t timeout = 5000;
    if (type == kBackLeica || type == kBackLater) timeout = 10000, verify = false;
    int result = 0;
    std::string checksumText;
    bool skipValidation = false;
    if (type == kBackLater &&
        std::uint64_t{calibrationSize} > std::uint64_t{backHW->GetDiskBlockLimit()} * block) {
        Log("Write to back: %s (%u bytes) does not fit into the back's flash", name, calibrationSize);
        calibrationSize = 0;
        result = -2;
        skipValidation = true;
    }

    const std::uint8_t calibrationBuffer = type == kBackCalvex ? kCwCalibrationBuffer3 : kCwCalibrationBuffer;
    if (calibrationSize != 0 && !blockBack) {
        CwSetText(progress, forMerrowin ? "Writing CCD gain to MERROWIN" : "Writing CCD gain to back");
        result = DownloadItem(progress, name, calibrationSize, 0, true, keepCopy, 0, share, &calibrationCopied);
    } else if (calibrationSize != 0) {
        CwSetText(progress, type == kBackLeica || type == kBackLater ? "Writing calibration data to back"
                            : forMerrowin                           ? "Writing CCD gain to MERROWIN"
                                                                    : "Writing CCD gain to back");
        if (!OpenSection(name, 0, 0)) result = -2;
        for (std::uint32_t offset = 0; result == 0 && offset < calibrationSize; offset += chunk) {
            const std::uint32_t length = std::min(chunk, calibrationSize - offset);
            std::fill(buffer.begin(), buffer.end(), 0);
            if (!ReadSection(buffer.data(), length, 0)) {
                result = -2;
                break;
            }
            if (type == kBackLater && offset == 0 && length >= 512) {
                CStreamDirectMemory stream(buffer.data(), 512);
                stream.SetBigEndian(false);
                CalibrationHeader header;
                if (ReadCalibrationHeader(&stream, &header)) {
                    char text[40];
                    std::snprintf(text, sizeof text, "checksum=%d", int(header.storedChecksum));
                    checksumText = text;
                }
            }
            if (forMerrowin) FixShotByteOrder(offset, buffer.data(), length);
            const std::uint32_t writeLength = CwRoundUp(length, block);
            CwSetPosition(progress, CwShare(offset, share, calibrationSize));
            CwCancelled(progress);
            calibrationWritten += CwByteSum(buffer.data(), length);
            const std::uint32_t started = Now();
            if (backHW->WriteBufferAndWait(buffer.data(), CwOffsetField(type, offset), calibrationBuffer,
                                           writeLength) != kCamOK) {
                result = -2;
            } else if (Now() - started > timeout) {
                char text[48];
                std::snprintf(text, sizeof text, "CCD Gain timeout %u", offset);
                CwSetText(progress, text);
                result = -5;
            } else if (CwCancelled(progress)) {
                result = -6;
            }
        }
        CloseSection(0);
    }

    if (type == kBackLater && !skipValidation) {
        CwSetText(progress, "Awaiting validation from back");
        CwCancelled(progress);
        CwCancelled(progress);
        const std::uint32_t t0 = Now();
        backHW->RebootBack(0);
        if (result == 0) {
            bool confirmed = false, resent = false;
            std::uint32_t lastSecond = 0;
            while (!confirmed) {
                const std::uint32_t elapsed = Now() - t0;
                if (elapsed > kCwValidationMs) {
                    result = -2;
                    checksumText += " Failed";
                    break;
                }
                char text[64];
                std::snprintf(text, sizeof text, "Awaiting validation from back %u", (elapsed + 800) / 1000);
                CwSetText(progress, text);
                if (CwCancelled(progress)) {
                    result = -6;
                    break;
                }
                const std::uint32_t second = elapsed / 1000;
                if (elapsed >= kCwQuietMs && second != lastSecond) {
                    lastSecond = second;
                    if (!resent) {
                        resent = true;
                        backHW->SetShootingTarget(backHW->GetShootingTarget(), false);
                        const std::int32_t body = backHW->GetBodyCode();
                        backHW->SetBodyCode(99);
                        backHW->SetCameraBody(body, false);
                    } else {
                        CCameraHW::SBackState status;
                        backHW->GetStatusRecord(status);
                        confirmed = status.calibrationValidated;
                    }
                }
                if (!confirmed) WaitMs(100);
            }
        }
    }

    // The curves sent, kept for the comparison with what the back gives back.
    std::vector<std::uint8_t> curvesCopy;
    // A calibration file too large for the flash is not sent, but the curves still are; the
    // write keeps its failure.
    const int beforeCurves = result;
    if ((result == 0 || skipValidation) && curvesSize != 0 && writeCurves) {
        result = 0;
        if (type == kBackCalvex) {
            CwSetText(progress, "Writing Curves to back");
            curvesCopy.assign(curvesSize, 0);
            if (!OpenSection("Curves", 0, 0)) result = -2;
            for (std::uint32_t offset = 0; result == 0 && offset < curvesSize; offset += chunk) {
                const std::uint32_t length = std::min(chunk, curvesSize - offset);
                std::fill(buffer.begin(), buffer.end(), 0);
                if (!ReadSection(buffer.data(), length, 0)) {
                    result = -2;
                    break;
                }
                std::memcpy(curvesCopy.data() + offset, buffer.data(), length);
                curvesWritten += CwByteSum(buffer.data(), length);
                CwSetPosition(progress, CwShare(offset, end - share, curvesSize) + share);
                const std::uint32_t started = Now();
                if (backHW->WriteBufferAndWait(buffer.data(), CwOffsetField(type, offset), kCwCurvesBuffer3,
                                               CwRoundUp(length, block)) != kCamOK) {
                    result = -2;
                } else if (Now() - started > timeout) {
                    char text[48];
                    std::snprintf(text, sizeof text, "Curves timeout %u", offset);
                    CwSetText(progress, text);
                    result = -5;
                } else if (CwCancelled(progress)) {
                    result = -6;
                }
            }
            CloseSection(0);
        } else {
            CwSetText(progress, "Writing Curves data to back");
            result = DownloadItem(progress, "Curves", curvesSize, 1, false, keepCopy, share, end - share, &curvesCopied);
        }
        if (result == 0) result = beforeCurves;
    }

    if (keepCopy) {
        CloseSection(1);
        if (OpenSection("Flash", 0, 1)) {
            if (result == 0 && calibrationCopied != 0)
                result = CompareDownloadedItem(progress, 0, calibrationCopied, end, (1000 - end) / 2);
            if (result == 0 && curvesCopied != 0)
                result = CompareDownloadedItem(progress, 1, curvesCopied, end + (1000 - end) / 2, (1000 - end) / 2);
            DeleteSection(1);
        }
    }

    if (verify && result == 0 && type == kBackCalvex) {
        // The curves read back go to "curveVerify" beside the store's items (store 1 is free on
        // these backs).
        const bool verifyFile = OpenSection("curveVerify", 1, 1);
        const long long end2 = curvesSize != 0 ? 850 : 1000;
        auto readBack = [&](std::uint8_t bufferId, std::uint32_t size, std::uint32_t& sum, const std::uint8_t* compare,
                            long long from, long long span) {
            for (std::uint32_t offset = 0; result == 0 && offset < size; offset += chunk) {
                const std::uint32_t length = std::min(chunk, size - offset);
                const std::uint32_t started = Now();
                CwSetPosition(progress, CwShare(offset, span, size) + from);
                if (backHW->Read10(bufferId, CwOffsetField(type, offset), CwRoundUp(length, block), buffer.data(),
                                   false) != 0) {
                    result = -2;
                    break;
                }
                sum += CwByteSum(buffer.data(), length);
                if (compare != nullptr) {
                    if (std::memcmp(buffer.data(), compare + offset, length) != 0) result = -2;
                    if (verifyFile) WriteSection(buffer.data(), length, 1);
                }
                while (Now() - started < kCwReadStepMs) {
                    if (CwCancelled(progress) && result == 0) result = -6;
                    WaitMs(1);
                }
            }
        };
        if (calibrationSize != 0) {
            CwSetText(progress, "Verify CCD Gain");
            readBack(kCwCalibrationBuffer3, calibrationSize, calibrationRead, nullptr, end, end2 - end);
            if (result == 0 && calibrationRead != calibrationWritten) result = -2;
        }
        if (result == 0 && curvesSize != 0) {
            CwSetText(progress, "Verify CCD Curves");
            readBack(kCwCurvesBuffer3, curvesSize, curvesRead, curvesCopy.data(), end2, 1000 - end2);
            if (result == 0 && curvesRead != curvesWritten) result = -2;
        }
        if (verifyFile) CloseSection(1);
    }
    if (result == 0) LogAction(kLogActionEnd, checksumText.c_str());
    else if (!checksumText.empty()) Log("Write to back: %s result=%d", checksumText.c_str(), result);
    return result;
}

int CCameraCalibration::VerifyCalFileAndRepairNand(bool* wasValid, bool* wasRepaired, CProgress* progress) {
    *wasValid = false;
    *wasRepaired = false;
    int status = -8;
    char name[64] = {};
    const std::uint32_t size = FindCalibrationFile(name, false);
    const std::uint32_t blk = backHW != nullptr ? backHW->GetTransferChunkSize() : 0;
    const std::uint32_t pg = backHW != nullptr ? backHW->GetDiskBlockSize() : 0;
    char text[160];
    std::snprintf(text, sizeof text, "VerifyCalFileAndRepairNand(sz=%u blk=%u pg=%u)", size, blk, pg);
    std::string line = text;
    bool differs = false;
    std::uint32_t position = 0;
    if (size != 0 && BackType() == kBackLater && blk >= 512 &&
        std::uint64_t{size} <= std::uint64_t{backHW->GetDiskBlockLimit()} * pg && OpenSection(name, 0, 0)) {
        std::vector<std::uint8_t> flash(blk), file(blk);
        status = 0;
        for (std::uint32_t offset = 0; status == 0 && !differs && offset < size; offset += blk) {
            const std::uint32_t real = std::min(blk, size - offset);
            const std::uint32_t readLength = real == blk ? blk : ((real + 511) & 0x0FFFFE00u);
            CwSetPosition(progress, CwShare(offset, 1000, size));
            if (backHW->Read10(kCwCalibrationBuffer, offset, readLength, flash.data(), false) != 0) {
                status = -2;
                break;
            }
            if (!ReadSection(file.data(), real, 0)) {
                status = -2;
                break;
            }
            for (std::uint32_t i = 0; i < real; ++i) {
                if (file[i] != flash[i]) {
                    differs = true;
                    position = offset + i;
                    std::snprintf(text, sizeof text, " Error 0x%8x: 0x%2x -> 0x%2x", position, file[i], flash[i]);
                    line += text;
                    break;
                }
            }
        }
        CloseSection(0);
    }
    if (!differs && status == 0) {
        *wasValid = true;
    } else if (differs && position >= 8) {
        *wasRepaired = backHW->SetDebugFeature(position) == 0;
    }
    if (*wasValid) line += " wasValid";
    if (*wasRepaired) line += " wasRepaired";
    if (status != 0) {
        std::snprintf(text, sizeof text, " status=%d", status);
        line += text;
    }
    LogText(line.c_str(), 1);
    return status;
}

int CCameraCalibration::WriteCalibrationBlocks(CProgress* progress, std::uint8_t* data, std::uint32_t length) {
    const int type = BackType();
    if (backHW == nullptr || (type != kBackCalvex && type != kBackLeica && type != kBackLater)) return -2;
    const std::uint32_t block = backHW->GetDiskBlockSize();
    const std::uint32_t chunk = block == 0 ? 0 : backHW->GetTransferChunkSize() / block * block;
    if (chunk == 0) return -2;
    const std::uint8_t bufferId = type == kBackCalvex ? kCwCalibrationBuffer3 : kCwCalibrationBuffer;
    for (std::uint32_t offset = 0; offset < length; offset += chunk) {
        std::uint32_t piece = std::min(chunk, length - offset);
        if (piece < chunk) {
            const std::uint32_t whole = CwRoundUp(piece, block);
            std::memset(data + offset + piece, 0, whole - piece);
            piece = whole;
        }
        if (progress != nullptr) {
            progress->SetFraction(double(offset) / length);
            progress->IsCancelled();
        }
        if (backHW->WriteBufferAndWait(data + offset, CwOffsetField(type, offset), bufferId, piece) != kCamOK)
            return -2;
    }
    return 0;
}

int CCameraCalibration::ReadBackRecordHeader(int backType, CK40ShotRecord* out) {
    std::uint8_t bufferId = 0;
    if (backType == kBackCalvex) bufferId = kCwCalibrationBuffer3;
    else if (backType == kBackCalvexOld) bufferId = kCwCurvesBuffer3;
    else return -4;
    if (backHW == nullptr) return -2;
    std::vector<std::uint8_t> bytes(kCwRecordHeaderBytes);
    const int read = backHW->ReadDataBuffer(0, bufferId, bytes.data(), kCwRecordHeaderBytes, false);
    if (read != kCamOK) return read;
    return DecodeShotHeader(*out, bytes.data(), bytes.size()) ? 0 : -2;
}
