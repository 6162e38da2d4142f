// Fuzzes what the camera command layer makes of a back's body and black box replies: the
// body table of a later back (buffer 82) with the body page's indexes and counts, the body,
// display setup, capture and relay pages, and the black box text replies of a type-3
// calibration back, then the page dumps of the back diagnostics. Byte 0 picks the family (3
// or 7) and byte 1 a firmware step; then the body page, the display setup page and the capture
// page (each preceded by its length byte), the black box reply (length byte) and the body
// table, whose first 60 bytes are also the relay page of a later back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzBackLink.h"
#include "camera/commands/BackDiagnostics.h"
#include "camera/commands/CameraHW.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int family = data[0] & 1 ? 7 : 3;
    const auto firmware = static_cast<std::uint16_t>(120 + data[1]);
    std::size_t at = 2;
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
    back->LoadFamily(family, CSimulatedCameraBack::EEEPROMImage::kProgrammed, firmware);
    back->SetStatusTimeline({{0, 1, 2, 0x0002}});
    for (std::uint8_t code : {std::uint8_t{0x25}, std::uint8_t{0x2C}, std::uint8_t{0x23}}) {
        std::vector<std::uint8_t> image = take(2);
        if (!image.empty()) {
            image[0] = code;
            back->SetPage(code, std::move(image));
        }
    }
    const std::vector<std::uint8_t> reply = take(1);
    back->SetBlackBox([&reply](const std::string&) { return std::string(reply.begin(), reply.end()); });
    back->Buffer(82).assign(data + at, data + size);

    fuzz::CBackLink link(back, clock);
    CCameraHW& hw = link.hw;
    hw.Connect(family == 7 ? 1 : 0, 0);
    hw.State().settingsDirty = false;
    CCameraHW::SFactoryCalibrationSerials serials;
    serials.calvex[0] = static_cast<std::int32_t>(back->Facts().serial);
    hw.SetFactoryCalibrationSerials(serials);

    if (family == 7) {
        // The relay page, where a Q-series body names its member, from the table's first bytes.
        std::vector<std::uint8_t> relay(data + at, data + at + std::min<std::size_t>(size - at, 60));
        if (!relay.empty()) {
            relay[0] = 0x2D;
            back->SetPage(0x2D, std::move(relay));
        }
        const std::uint32_t records = std::min<std::size_t>(size - at, 4096) / 88;
        hw.ReadBodyTable(records / 2, records - records / 2);
        for (int i = -1; i <= static_cast<int>(records); ++i) {
            hw.AdapterOfRecord(i);
            hw.CodeOfRecord(i);
        }
        hw.ReadCameraBody();
        std::int32_t code = 135;
        hw.ResolveBodyCode(code, true);
        hw.SetCameraBody(143, false);
        hw.WriteCaptureSettings();
        hw.ReadBackSettings();
        hw.SetExposureTime((1u << 16) | 60);
    } else {
        hw.SetCameraBody(250, false);
        const float factors[6] = {1, 250, 70000, -5, 3, 9};
        hw.SetBlackBoxTimes(factors);
        int version = 0;
        hw.GetBlackBoxVersion(&version);
        hw.SetCameraBody(120, false);
        hw.ReadBackSettings();
        hw.SetApertureIndex(5, false);
        hw.SetShutterIndex(20);
        std::FILE* sink = std::fopen("/dev/null", "w");
        if (sink != nullptr) {
            CBackDiagnostics diagnostics(&hw, &clock, sink);
            diagnostics.ListModePages();
            diagnostics.HexDump(data, static_cast<std::uint32_t>(size), true);
            std::fclose(sink);
        }
    }
    return 0;
}
