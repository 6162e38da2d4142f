// The command download of a store item into the back: the older backs (types 1 and 2) take
// their calibration file this way, and every back but type 3 its curves. The item goes to the
// back in pieces, the back flashes it on the commit, and the older backs can hand it back for
// a comparison with the local copy kept while sending.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/SamplePacking.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kDlChunk = 0x70000;
constexpr std::uint32_t kDlReadChunk = 0x38000;
constexpr std::uint32_t kDlHeaderBytes = 32;
constexpr std::uint32_t kDlFlashPollMs = 200;
// The status flag of a back busy flashing (the one the camera's store request follows).
constexpr std::uint32_t kDlFlashing = 0x8;

bool DlCancelled(CProgress* progress) { return progress != nullptr && progress->IsCancelled(); }

void DlSetPosition(CProgress* progress, long long position) {
    if (progress != nullptr) progress->SetPosition(static_cast<std::uint32_t>(std::max(0LL, position)));
}

long long DlShare(std::uint32_t offset, long long span, std::uint32_t size) {
    const long long kib = size >> 10;
    return kib == 0 ? 0 : (long long)(offset >> 10) * span / kib;
}

} // namespace

std::uint32_t PackedDownloadSize(std::uint32_t size) {
    if (size <= kDlHeaderBytes) return size;
    const std::uint64_t data = (std::uint64_t{size} - kDlHeaderBytes) * 14 / 16;
    return static_cast<std::uint32_t>(kDlHeaderBytes + ((data + 1) & ~std::uint64_t{1}));
}

std::uint32_t PackDownloadChunk(std::uint8_t* chunk, std::uint32_t length, bool header, std::uint32_t packedSize) {
    if (header) {
        if (length > 24) {
            chunk[24] |= 2;
            const std::uint32_t data = packedSize - kDlHeaderBytes;
            for (int i = 0; i < 4; ++i) chunk[19 + i] = static_cast<std::uint8_t>(data >> (8 * i));
        }
        return length;
    }
    PackSamplesTo14Bit(reinterpret_cast<std::uint16_t*>(chunk), length / 2);
    return length * 7 / 8;
}

int CCameraCalibration::WaitWhileBackBusy(CProgress* progress) {
    while (backHW->PollStatus())
        if (DlCancelled(progress)) return -6;
    return 0;
}

void CCameraCalibration::FollowBackFlashing(CProgress* progress, long long from, long long span) {
    for (;;) {
        const std::uint32_t started = Now();
        while (Now() - started < kDlFlashPollMs) {
            DlCancelled(progress);
            WaitMs(10);
        }
        std::uint32_t flags = 0, percentage = 0;
        bool ready = false;
        if (backHW->GetStatusFlags(flags, percentage, ready) != kCamOK) return;
        DlSetPosition(progress, static_cast<long long>(percentage) * span / 100 + from);
        if ((flags & kDlFlashing) == 0) return;
    }
}

int CCameraCalibration::DownloadItem(CProgress* progress, const char* item, std::uint32_t size, int kind,
                                     bool calibrationFile, bool keepCopy, long long from, long long span,
                                     std::uint32_t* copied) {
    // A calibration file goes as its 32-byte header and then whole pieces; on a CCD of type 3
    // its samples are packed to 14 bits and the header names the packed length. Its sending
    // takes the first fifth of the progress span, the flashing the rest; the curves' flashing
    // takes the whole span.
    const bool pack = calibrationFile && backHW->GetCCDType() == 3;
    const std::uint32_t packedSize = PackedDownloadSize(size);
    const long long sendSpan = calibrationFile ? span / 5 : span;
    const long long flashFrom = calibrationFile ? from + span / 5 : from;
    const long long flashSpan = calibrationFile ? span - span / 5 : span;
    std::vector<std::uint8_t> buffer(kDlChunk);
    int result = OpenSection(item, 0, 0) ? 0 : -2;
    for (std::uint32_t offset = 0; result == 0 && offset < size;) {
        const std::uint32_t length =
            calibrationFile && offset == 0 ? std::min(kDlHeaderBytes, size) : std::min(kDlChunk, size - offset);
        if (!ReadSection(buffer.data(), length, 0)) {
            result = -2;
            break;
        }
        std::uint32_t sendLength = pack ? PackDownloadChunk(buffer.data(), length, offset == 0, packedSize) : length;
        if (keepCopy) {
            WriteSection(buffer.data(), sendLength, 1);
            *copied += sendLength;
        }
        result = backHW->WriteLegacyBlock(buffer.data(), sendLength, offset == 0);
        if (result == 1) result = WaitWhileBackBusy(progress);
        DlSetPosition(progress, from + DlShare(offset, sendSpan, size));
        offset += length;
    }
    CloseSection(0);
    if (result != 0) return result;
    result = backHW->StoreLegacySlot(pack ? packedSize : size, kind == 1);
    if (result == 1) result = 0;
    if (result == 0) result = WaitWhileBackBusy(progress);
    if (result == 0) FollowBackFlashing(progress, flashFrom, flashSpan);
    return result;
}

int CCameraCalibration::CompareDownloadedItem(CProgress* progress, int kind, std::uint32_t length, long long from,
                                              long long span) {
    // The back prepares the stored item for reading (command 25 with the download's length and
    // kind), then hands it over piece by piece.
    int result = backHW->SelectLegacySlot(length, kind == 1);
    if (result == 1) result = 0;
    if (result == 0) result = WaitWhileBackBusy(progress);
    if (result != 0) return result;
    FollowBackFlashing(progress, from, span * 9 / 10);
    std::vector<std::uint8_t> fromBack(kDlReadChunk), local(kDlReadChunk);
    for (std::uint32_t offset = 0; result == 0 && offset < length;) {
        bool end = false;
        std::uint32_t got = std::min(kDlReadChunk, length - offset);
        result = backHW->ReadImageChunk(end, fromBack.data(), got, offset == 0, false, 0, false);
        if (result == 1) result = WaitWhileBackBusy(progress);
        if (result != 0) return -2;
        got = std::min(got, length - offset);
        if (got == 0) return -2;
        if (!ReadSection(local.data(), got, 1) || std::memcmp(local.data(), fromBack.data(), got) != 0) return -2;
        offset += got;
    }
    return result;
}
