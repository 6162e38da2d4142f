// Fuzzes what the back diagnostics make of a type-3 back's replies: the twelve page dumps over
// pages of any content, the debug and log texts, the EEPROM bytes of the relay reads, the two
// flash copies of the calibration check and the file tables with their dump lengths from the
// file table page. The input is cut into the status, device id, memory, capture, EEPROM, body,
// live video, disk, file table, data selection, LCD and display setup pages (each preceded by
// its length byte, in 16-bit units), the debug text, the log text and the relay reply (length
// bytes), and the flash copy and disk contents (the rest). A manual clock keeps every wait
// instant; the output goes nowhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "FuzzBackLink.h"
#include "camera/commands/BackDiagnostics.h"
#include "camera/commands/CameraHW.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

namespace {

constexpr std::uint8_t kDumpedPages[] = {0x21, 0x20, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x28, 0x2C};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const auto take = [&](std::size_t scale) {
        if (at >= size)
            return std::vector<std::uint8_t>{};
        const std::size_t count = data[at++];
        const std::size_t length = std::min<std::size_t>(count * scale, size - at);
        std::vector<std::uint8_t> bytes(data + at, data + at + length);
        at += length;
        return bytes;
    };

    CManualClock clock(1000);
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 140);
    for (std::uint8_t code : kDumpedPages) {
        std::vector<std::uint8_t> image = take(2);
        if (!image.empty()) {
            image[0] = code;
            back->SetPage(code, std::move(image));
        }
    }
    back->Buffer(60) = take(4);
    back->Buffer(65) = take(4);
    back->SetRelayReply(take(1));
    const std::vector<std::uint8_t> rest(data + std::min(at, size), data + size);
    back->Buffer(10) = rest;
    back->Buffer(11) = rest;
    back->Buffer(73) = rest;
    back->Buffer(8) = rest;

    fuzz::CBackLink link(back, clock);
    CCameraHW& hw = link.hw;
    hw.Connect(0, 0);

    std::FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr)
        return 0;
    CBackDiagnostics diagnostics(&hw, &clock, sink);
    diagnostics.ListModePages();
    diagnostics.WriteDebugInfo();
    std::vector<std::uint8_t> work(4 * CBackDiagnostics::kNandCopySize);
    diagnostics.ReadSDRAMEEPROM(work.data());
    diagnostics.ReadBankEEPROM(work.data());
    diagnostics.ReadBackEEPROM(work.data());
    diagnostics.CheckCalibrationData(nullptr, work.data());
    for (int table = 0; table < 3; ++table)
        if (diagnostics.ReadFAT(table, work.data()))
            diagnostics.HexDump(work.data(), static_cast<std::uint32_t>(work.size()), true);
    std::fclose(sink);
    return 0;
}
