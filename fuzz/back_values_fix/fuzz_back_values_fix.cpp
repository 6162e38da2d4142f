// Fuzzes the back values fix: the input is the values file given to a connected simulated
// type-3 back (which knows no back id, so a valid file ends at the id check or the levelling),
// and, from 656 bytes on, also a table export.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzBackLink.h"
#include "camera/commands/BackRepair.h"
#include "camera/commands/CameraHW.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CManualClock clock(1000);
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(3);
    fuzz::CBackLink link(back, clock);
    CCameraHW& hw = link.hw;
    hw.Connect(0, 0);

    std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size]);
    std::copy(data, data + size, file.get());
    std::string text;
    (void)FixBackValues(text, hw, file.get(), static_cast<std::uint32_t>(size));
    if (size >= kTableExportBytes) {
        SEEPROMTableBlock table;
        ParseTableBlock(file.get(), table);
    }
    return 0;
}
