// Fuzzes the read of an older back's stored slot: the input is what the simulated type-1 back
// keeps in the slot. Bytes 0 to 3 (little-endian) are the byte count the selection asks for,
// byte 4 picks the slot and the chunk size; the rest is the slot's contents. Each chunk goes
// into a buffer of exactly the size asked for, so a chunk written past it is caught.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzBackLink.h"
#include "camera/commands/CameraHW.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint32_t asked = (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                 std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24) &
                                0x00FFFFFF;
    const bool slot1 = (data[4] & 1) != 0;
    const std::uint32_t chunk = 1u + (data[4] >> 1) * 97u;

    CManualClock clock(1000);
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(1, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 6200);
    back->SetLegacySlot(slot1 ? 1 : 0, std::vector<std::uint8_t>(data + 5, data + size));
    fuzz::CBackLink link(back, clock);
    CCameraHW& hw = link.hw;
    hw.Connect(0, 0);
    hw.SetBackType(kBackLegacy);

    if (hw.SelectLegacySlot(asked, slot1) < 0)
        return 0;
    std::uint32_t total = 0;
    for (int i = 0; i < 4096 && total <= asked; ++i) {
        std::vector<std::uint8_t> buffer(chunk);
        std::uint32_t length = chunk;
        bool end = false;
        if (hw.ReadImageChunk(end, buffer.data(), length, i == 0, false, 0, false) < 0 || length == 0 || end)
            break;
        if (length > chunk)
            __builtin_trap();
        total += length;
    }
    return 0;
}
