// Fuzzes the bad column repair of a type-3 back: the input is what the simulated back serves.
// Its first two bytes split the rest: the low 15 bits of the little-endian word give the
// length of the calibration data in the back's flash (a shot record heading it), the next
// 4096 bytes at most are the shot header, and what remains is the dark shot's picture. The
// camera's image buffer holds 256 x 256 pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzBackLink.h"
#include "camera/commands/BackRepair.h"
#include "camera/commands/CameraHW.h"
#include "imagefiles/K40Date.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

namespace {

class CFuzzRepairCamera : public IBadColumnCamera {
public:
    std::uint16_t* GetRepairImage(std::size_t& pixels) override {
        pixels = 256 * 256;
        return image.data();
    }
    void GetRepairDate(CK40_Date& date) override { date.Set(2012, 1, 2, 3, 4, 5); }
    bool ReloadRepairedCalibration(CProgress*) override { return true; }
    std::vector<std::uint16_t> image = std::vector<std::uint16_t>(256 * 256 * 3);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t flashBytes = std::min<std::size_t>((data[0] | (data[1] << 8)) & 0x7FFF, size - 2);
    const std::uint8_t* rest = data + 2;
    std::size_t left = size - 2;
    std::vector<std::uint8_t> flash(rest, rest + flashBytes);
    rest += flashBytes;
    left -= flashBytes;
    const std::size_t headerBytes = std::min<std::size_t>(left, 4096);
    std::vector<std::uint8_t> header(rest, rest + headerBytes);
    std::vector<std::uint8_t> picture(rest + headerBytes, rest + left);

    CManualClock clock(1000);
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(3);
    back->SetStatusTimeline({{0, 1, 3, 0}});
    back->SetMemory3(4096, 0, static_cast<std::uint32_t>(picture.size()), {});
    back->Buffer(10) = flash;
    back->Buffer(0) = header;
    back->SetPicture(picture);
    fuzz::CBackLink link(back, clock);
    CCameraHW& hw = link.hw;
    hw.Connect(0, 0);

    CFuzzRepairCamera camera;
    (void)RepairBadColumns(3, nullptr, hw, camera, 2.5);
    return 0;
}
