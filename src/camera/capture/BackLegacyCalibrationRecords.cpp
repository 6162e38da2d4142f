// The older backs (types 1 and 2) keep their calibration in two memory slots; after a
// connection the host files of the back's serial take over what the back holds, when their
// header says they hold something else.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/Stream.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::int16_t kLcCameraProgress = 1;
constexpr std::uint32_t kLcHeaderBytes = 32;
constexpr std::uint32_t kLcBlock = 32 * 1024;
constexpr std::uint32_t kLcBlockPause = 500;
// Records larger than this are not taken for calibration data (the limit is ours: a damaged
// record must not make the host allocate without bound).
constexpr std::uint32_t kLcLargestRecord = 0x4000000;

std::string LcText(int number, const char* fallback) {
    CMessageFactory* factory = GetMessageFactory();
    std::string text = factory != nullptr ? factory->GetMessage(kLcCameraProgress, number) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

// The record came from the header of the data stored in the slot: its type (header byte 7)
// and its date (year byte 9 + 1900, bytes 10 to 14).
bool LcHeaderMatches(const std::array<std::uint8_t, kLcHeaderBytes>& header, const CCameraHW::LegacySlotRecord& record) {
    const unsigned year = record[6] | static_cast<unsigned>(record[7]) << 8;
    return header[7] == record[0] && header[9] + 1900u == year && std::equal(header.begin() + 10, header.begin() + 15, record.begin() + 1);
}

bool LcFileIsCurrent(CCamera& camera, int kind, const CCameraHW::LegacySlotRecord& record) {
    bool created = false;
    CStream* stream = camera.OpenBackFile(kind, created, false);
    if (stream == nullptr)
        return false;
    std::array<std::uint8_t, kLcHeaderBytes> header{};
    bool current = false;
    if (stream->GetLength() >= static_cast<int>(kLcHeaderBytes)) {
        stream->Seek(0);
        stream->Read(header.data(), static_cast<int>(header.size()));
        current = LcHeaderMatches(header, record);
    }
    camera.ReleaseStream(stream);
    return current;
}

// Waits for the back to finish its last command; false on a cancel.
bool LcWaitWhileBusy(CCameraHW& hw, CProgress* progress) {
    while (hw.PollStatus())
        if (progress != nullptr && progress->IsCancelled())
            return false;
    return true;
}

} // namespace

int TakeOverLegacyCalibrationRecords(CCamera& camera, CProgress* progress, bool& began) {
    CCameraHW* hw = camera.GetHW();
    if (hw == nullptr || (hw->GetBackType() != kBackLegacy && hw->GetBackType() != kBackLegacy2))
        return 0;
    const std::uint32_t serial = hw->GetSerialNumber();
    const int kinds[2] = {backfiles::kCalibration, backfiles::kBlack};
    for (int slot = 0; slot < 2; ++slot) {
        CCameraHW::LegacySlotRecord record{};
        if (!hw->GetLegacySlotRecord(record, slot == 1) || LcFileIsCurrent(camera, kinds[slot], record))
            continue;
        // The record's data length (bytes 12 to 15, low byte first) behind the 32-byte header.
        const std::uint32_t length = record[12] | record[13] << 8 | record[14] << 16 |
                                     static_cast<std::uint32_t>(record[15]) << 24;
        if (length > kLcLargestRecord)
            return -1;
        const std::uint32_t size = kLcHeaderBytes + length;
        if (progress != nullptr && !began) {
            progress->Begin(1000, LcText(12, "Updating calibration data").c_str());
            began = true;
        }
        int answer = hw->SelectLegacySlot(size, slot == 1);
        if (answer == 1)
            answer = LcWaitWhileBusy(*hw, progress) ? 0 : -6;
        if (answer != 0)
            return answer == -6 ? -6 : -1;
        std::vector<std::uint8_t> bytes(size);
        for (std::uint32_t offset = 0; offset < size;) {
            if (offset != 0) {
                const std::uint32_t start = camera.GetTickCount();
                while (camera.GetTickCount() - start < kLcBlockPause)
                    camera.OnIdle();
            }
            if (progress != nullptr) {
                progress->SetText(offset == 0 ? LcText(11, "Reading calibration header").c_str()
                                              : LcText(10, "Reading calibration data").c_str());
                if (progress->IsCancelled())
                    return -6;
            }
            const std::uint32_t asked = std::min(offset == 0 ? kLcHeaderBytes : kLcBlock, size - offset);
            std::uint32_t piece = asked;
            bool end = false;
            answer = hw->ReadImageChunk(end, bytes.data() + offset, piece, offset == 0, false, 0, false);
            if (answer == 1)
                answer = LcWaitWhileBusy(*hw, progress) ? 0 : -6;
            if (answer == -6)
                return -6;
            if (answer != 0 || piece == 0 || piece > asked)
                return -1;
            offset += piece;
            if (progress != nullptr)
                progress->SetFraction(0.7 + 0.3 * (slot + static_cast<double>(offset) / size) / 2);
        }
        CStream* file = camera.CreateBackFile(kinds[slot], serial);
        if (file == nullptr)
            return -1;
        // A file stream reports a failed write by throwing.
        bool written = true;
        try {
            file->Write(bytes.data(), static_cast<int>(bytes.size()));
            file->Flush();
        } catch (const std::runtime_error&) {
            written = false;
        }
        camera.ReleaseStream(file);
        if (!written)
            return -1;
    }
    return 0;
}
