// The correction tables of a calibration section: the first two bytes give the section's
// version and block count, the rest are its 16-bit values. Whatever loads is then applied
// to a small frame, so that a table that loads is also one the row corrections can use.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raw/develop/ChargeTransfer.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/SensorCorrectionTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::vector<std::int16_t> values((size - 2) / 2);
    if (!values.empty())
        std::memcpy(values.data(), data + 2, values.size() * 2);
    CorrectionSection section;
    section.version = data[0] % 9;
    section.blockCount = data[1] % 5;
    section.data = values.data();
    section.valueCount = values.size();

    constexpr int kWidth = 48, kHeight = 40;
    std::vector<std::uint16_t> frame(kWidth * kHeight);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>(i * 977);
    RawCorrectionContext context;
    InitRawCorrection(&context);
    SetRawCorrectionGeometry(&context, kHeight, kWidth, 0, 0, 0, 0);
    SetCorrectionImage(&context, frame.data());
    if (LoadCorrectionTables(&context, section, (data[0] & 0x80) != 0)) {
        for (int row = 0; row < kHeight; ++row) {
            CorrectChargeTransferRow(&context, row, 0, kWidth, nullptr);
            ApplyLevelGainRow(&context, row, 0, kWidth);
        }
    }
    FreeRawCorrection(&context);
    return 0;
}
