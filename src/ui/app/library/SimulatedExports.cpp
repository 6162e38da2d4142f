// libVantrelSimulated.so: the program's library with the simulated film scanner and camera
// back attached behind the real transports, for trying the program without hardware and for
// the end-to-end test. The host loads it in place of libVantrel.so only when asked
// (VANTREL_SIMULATED_DEVICES) and calls this sixth entry point before the other five.
#include <cstdio>
#include <memory>
#include <string>

#include "host/HostLoader.h"
#include "ui/app/library/SimulatedAttached.h"
#include "testing/FilmPicture.h"
#include "testing/SimulatedHardware.h"

namespace {

// Kept from attachment on: made after what Install set up, it is destroyed before it when the
// library is unloaded.
std::unique_ptr<CSimulatedHardware>& Attached() {
    static std::unique_ptr<CSimulatedHardware> attached;
    return attached;
}

} // namespace

CSimulatedHardware* GetAttachedSimulatedHardware() {
    return Attached().get();
}

extern "C" int AttachSimulatedDevices(const char* devices, const char* film) {
    CSimulatedHardware::SChoice choice;
    if (!CSimulatedHardware::ParseChoice(devices ? devices : "", choice)) {
        std::fprintf(stderr, "vantrel: simulated devices \"%s\" unknown (1, all, scanner, camera, feeder, focustarget, card, card5, qcamera, darklow or darkhigh)\n", devices);
        return 1;
    }
    CFilmPicture picture;
    std::string error;
    const std::string made = GetHostFolder() + "/Simulated/Film.tif";
    const std::string path = film && *film ? std::string(film) : made;
    if (!CFilmPicture::Read(path, picture, error)) {
        if (film && *film) {
            std::fprintf(stderr, "vantrel: %s\n", error.c_str());
            return 1;
        }
        picture = CFilmPicture::MakeTestPicture();
    }
    auto hardware = std::make_unique<CSimulatedHardware>(picture, choice);
    hardware->Install();
    Attached() = std::move(hardware);
    std::fprintf(stderr, "vantrel: simulated devices attached:%s%s; film %s (%d x %d)\n",
                 choice.scanner ? " film scanner (/dev/sg2)" : "", choice.back ? " camera back (/dev/sg0)" : "",
                 film && *film ? film : "the test picture", picture.Width(), picture.Height());
    return 0;
}
