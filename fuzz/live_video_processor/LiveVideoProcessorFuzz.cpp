// A live video frame as a back sends it: the first 16 bytes give the frame header's geometry
// (type, sizes, margins, decimation, readout pairs, rotation, dark line, colour and cell mode),
// the rest are the frame's samples, as many as its byte count. Both frame types are rendered,
// measured for focus, drawn into a picture of the header's size and redrawn turned. The
// samples also stand in for a back's calibration data, from which the defective-column map
// is built.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pipeline/LiveVideoOverlays.h"
#include "pipeline/LiveVideoProcessor.h"
#include "pipeline/LiveVideoSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16)
        return 0;
    const std::uint8_t* h = data;
    LiveVideoSettings s;
    s.frameType = (h[0] & 1) != 0 ? 4 : 3;
    s.color = (h[0] & 2) != 0;
    s.cellMode = (h[0] & 4) != 0;
    s.darkLine = (h[0] & 8) != 0;
    s.outputWidth = h[1] % 64 - 2;
    s.outputHeight = h[2] % 64 - 2;
    s.rawLineLength = h[3] % 160 - 4;
    s.decimation = h[4] % 10;
    s.firstImageRow = h[5] % 8 - 1;
    s.imageRows = h[6] % 70;
    s.darkBandHeight = h[7] % 8;
    s.firstColumn = h[8] % 16 - 2;
    s.columnOffset = h[9] % 4;
    s.readoutPairs = h[10] % 80;
    static const std::int16_t kRotations[] = {0, 90, 180, 270, -90, 45};
    s.rotation = kRotations[h[11] % 6];
    s.darkLineRow = h[12] % 70 - 1;
    s.phaseOffset = h[13] % 4;
    s.byteCount = static_cast<std::uint32_t>(size - 16);
    std::vector<std::uint16_t> frame((size - 16) / 2 + 1);
    std::memcpy(frame.data(), data + 16, size - 16);

    CLiveVideoProcessor processor;
    processor.SetupRawReadout(s);
    if (h[14] & 1) {
        std::vector<std::uint8_t> map(h[15] % 32);
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<std::uint8_t>(h[(i % 14) + 1] * 37);
        processor.SetDefectiveColumnMap(map);
        processor.SetMapColumnOffset(h[15] % 7 - 3);
    }
    if (h[14] & 2) {
        // The frame's samples read as a back's calibration data: a gain block of up to 60
        // bytes and the defective column entries after it.
        const std::size_t rest = size - 16;
        LiveVideoCalibration calibration;
        calibration.gainBlock = data + 16;
        calibration.gainBlockSize = std::min<std::size_t>(rest, 60);
        if (rest > 60) {
            calibration.columnEntries = data + 76;
            calibration.columnEntryCount = (rest - 60) / 8;
        }
        SetDefectiveColumnsFromGainBlock(calibration, processor);
    }
    float answer[3] = {};
    processor.RequestWhiteBalance(answer, h[8], h[9]);
    const int width = s.outputWidth > 0 ? s.outputWidth : 1;
    const int height = s.outputHeight > 0 ? s.outputHeight : 1;
    const int stride = std::max(width, height) * 4;
    std::vector<std::uint8_t> picture(std::size_t(stride) * std::max(width, height));
    float factor = 0;
    if (s.frameType == 4)
        processor.RenderType4Frame(picture.data(), stride, frame.data(), s.decimation, factor);
    else
        processor.RenderType3Frame(picture.data(), stride, frame.data(), s.decimation);
    std::uint64_t sums[3] = {};
    std::vector<std::uint8_t> redrawn(picture.size());
    processor.RedrawStoredPicture(picture.data(), stride, redrawn.data(), stride, sums);
    processor.MeasureFocus(frame.data(), -1, -1);
    processor.MeasureFocus(frame.data(), h[8], h[9]);
    return 0;
}
