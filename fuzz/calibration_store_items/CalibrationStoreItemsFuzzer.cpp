// Reads an arbitrary byte block as each item a calibration run keeps in its store or beside
// it: the blemish item, the sensitivity, the dark data, the black frame, the curves, the bad
// pixel list and the gain file. The first byte picks a small frame so that every size rule is
// reached; whatever a reader accepts must lie inside the bytes given and inside the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraCalibration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace storeitems;
    if (size < 2)
        return 0;
    const int rowLength = 1 + data[0] % 64, rowCount = 1 + data[1] % 16, words = (rowLength + 31) / 32;
    data += 2;
    size -= 2;
    const std::size_t samples = static_cast<std::size_t>(rowLength) * rowCount;

    BlemishState state;
    std::vector<std::uint32_t> map(static_cast<std::size_t>(rowCount) * words);
    if (ReadBlemishItem(data, size, rowCount, words, state, map.data()) &&
        size != kBlemishTagSize + kBlemishRecordSize + map.size() * 4)
        std::abort();
    Sensitivity sensitivity;
    if (ReadSensitivityItem(data, size, sensitivity) && size != kSensitivitySize)
        std::abort();
    for (int profile : {0, rowLength}) {
        DarkDataParts parts;
        if (SplitDarkDataItem(data, size, rowLength, rowCount, words, profile, parts) &&
            parts.bitmapB + static_cast<std::size_t>(rowCount) * words * 4 != data + size)
            std::abort();
    }
    if (const std::uint8_t* frame = BlackFrameOf(data, size, samples); frame && frame + 2 * samples != data + size)
        std::abort();
    if (const std::int64_t length = CurvesDataLength(data, size); length >= 0 &&
                                                                  std::size_t(length) + kCurvesHeaderSize != size)
        std::abort();
    std::vector<PixelEntry> entries;
    if (ReadPixelFile(data, size, rowLength, rowCount, entries))
        for (const PixelEntry& e : entries)
            if (e.column < 0 || e.column >= rowLength || e.row < 0 || e.row >= rowCount)
                std::abort();
    if (const std::uint8_t* gains = GainFrameOf(data, size, samples); gains && gains + 2 * samples != data + size)
        std::abort();
    return 0;
}
