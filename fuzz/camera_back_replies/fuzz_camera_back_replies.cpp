// Fuzzes what the camera command layer makes of a back's replies: connecting (identity and
// EEPROM records), the status refresh and flag word, finding stored shots and the type-7
// queue, the capture-done check, reading header, queued shots and picture chunks, and the
// data the back stores: the card directory from its FAT and logical disk pages, the card
// figures, the log text and the calibration file in its flash (the picture bytes written there
// first), read back whole and by its own header's total.
// Byte 0 picks the back family and byte 1 a firmware step; the rest is cut into page images
// for the identity, status, memory, capture, EEPROM, logical disk, card and FAT pages (each
// preceded by its length byte) and a picture. A manual clock keeps every wait instant.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzBackLink.h"
#include "camera/commands/CameraHW.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

namespace {

constexpr int kReplyFamilies[] = {3, 4, 5, 7, 8};
constexpr std::uint8_t kPages[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x2B, 0x27, 0x2A};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int family = kReplyFamilies[data[0] % 5];
    const std::uint16_t firmware = static_cast<std::uint16_t>(100 + data[1]);
    std::size_t at = 2;

    CManualClock clock(1000);
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(family, CSimulatedCameraBack::EEEPROMImage::kProgrammed, firmware);
    for (std::uint8_t code : kPages) {
        if (at >= size)
            break;
        const std::size_t count = data[at++];
        const std::size_t length = std::min<std::size_t>(count * 2u, size - at);
        std::vector<std::uint8_t> image(data + at, data + at + length);
        if (!image.empty())
            image[0] = code;
        back->SetPage(code, std::move(image));
        at += length;
    }
    std::vector<std::uint8_t> picture(data + at, data + size);
    back->SetPicture(picture);
    back->SetSlotPicture(0, picture);
    back->SetSlotPicture(1, picture);

    fuzz::CBackLink link(back, clock);
    CCameraHW& hw = link.hw;

    hw.Connect(family == 7 ? 1 : 0, 0);
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    bool ready = false;
    hw.GetStatusFlags(flags, reserved, ready);
    std::string text;
    hw.GetSerialText(text);
    hw.GetRevisionText(text);
    std::array<std::int8_t, 16> first{};
    std::array<std::int8_t, 16> second{};
    hw.GetSixteenShotPattern(first, second);
    std::uint32_t count = 0;
    hw.FindStoredShots(true, &count);
    hw.FindStoredShots(false, &count);
    hw.CountStoredShots(false);

    std::vector<std::uint8_t> buffer(8192);
    bool held = false;
    hw.ReadShotHeader(buffer.data(), static_cast<std::uint32_t>(buffer.size()), false, false, true, &held);
    hw.ReadQueuedShot(buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0);

    if (hw.StartCapture(0, 0, 0, 1, 0, false) >= 0) {
        int percent = 0;
        int pending = 0;
        for (int i = 0; i < 50 && !hw.CheckCaptureDone(percent, pending); ++i)
            clock.Advance(100);
    }
    // The picture, then a live frame and a mode-4 picture.
    for (std::int32_t mode : {1, 2, 4}) {
        if (mode != 1)
            hw.State().captureState = mode;
        bool end = false;
        bool firstChunk = true;
        for (int i = 0; i < 16 && !end; ++i) {
            std::uint32_t length = 2048;
            if (hw.ReadImageChunk(end, buffer.data(), length, firstChunk, false, 0, true) < 0)
                break;
            if (length > 2048)
                __builtin_trap(); // a chunk never passes what was asked
            firstChunk = false;
        }
    }

    // What the back keeps: its card, its log and its calibration file.
    hw.RefreshCardDirectory(nullptr);
    hw.GetFileCount();
    hw.GetImageDirectory();
    std::array<std::uint8_t, 72> card{};
    hw.GetCardInfo(card);
    std::uint32_t textSize = 0;
    if (hw.ReadBackText(textSize) == nullptr && textSize != 0)
        __builtin_trap(); // no text, no size
    if (!picture.empty())
        hw.WriteStoredCalibration(picture.data(), static_cast<std::uint32_t>(picture.size()), nullptr);
    for (int kind : {0, 1, 3}) {
        std::uint32_t stored = static_cast<std::uint32_t>(buffer.size());
        if (hw.ReadStoredCalibration(buffer.data(), stored, kind, nullptr) == 0 && stored > buffer.size())
            __builtin_trap(); // never more than the buffer holds
    }
    CK40_ImageCaptureData captureData;
    std::uint32_t shotSize = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t fileId = 0;
    hw.ReadStoredShot(captureData, shotSize, buffer.data(), true, 0, fileId);
    return 0;
}
