// The stored blemish state a camera back hands back: the first two bytes choose the sensor's
// width and height (1..128 each), the rest is the stored form, sized and loaded as the
// calibration engine does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/tests/DefectFrames.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 2)
        return 0;
    static defect_frames::DefectRig rig(64, 48, 2, 4, 2, 4);
    const int width = 1 + data[0] % 128, height = 1 + data[1] % 128;
    SensorGeometry& g = rig.calibration->sensorGeometry;
    g.width = width;
    g.height = height;
    g.top = g.bottom = g.left = g.right = 0;
    g.areaFlags = 0;
    rig.calibration->bitmapWords = (width + 31) / 32;
    rig.calibration->badPixelMap =
        std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(height) * rig.calibration->bitmapWords);
    const std::uint8_t* stored = data + 2;
    const std::size_t length = size - 2;

    CBlemish blemish(rig.calibration.get());
    std::size_t asked = length;
    if (length >= 4)
        blemish.GetSerializedSize(&asked, stored);
    std::vector<std::uint8_t> defects(static_cast<std::size_t>(width));
    std::vector<std::int16_t> levels(static_cast<std::size_t>(width));
    if (blemish.LoadSerialized(rig.calibration->badPixelMap.get(), rig.calibration->bitmapWords,
                               defects.data(), levels.data(), stored, length)) {
        std::string report;
        blemish.EvaluateBlemishes(&report);
        std::size_t again = 0;
        blemish.Serialize(&again);
    }
    return 0;
}
