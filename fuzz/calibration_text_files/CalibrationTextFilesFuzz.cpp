// The small texts that steer a calibration run: "DebugFile.txt", "PositiveColumnList.txt" and
// the digits of the "WIZARD" and "BLACKBOXID" key values, each parsed within its bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "calibration/driver/CalibrationTextParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 3)
        return 0;
    // The first two bytes choose the column asked for; the rest is the text.
    const int column = data[0] | (data[1] << 8);
    const char* text = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;
    std::int32_t x = 99999999, y = 99999999;
    ParseDebugSpotText(text, length, &x, &y);
    PositiveColumnListMatches(text, length, column, true);
    PositiveColumnListMatches(text, length, column - 10000, false);
    const std::string_view value(text, length);
    AccumulateDecimalDigits(value, true, 0x7FFF);
    AccumulateDecimalDigits(value, false, 0xFFFF);
    return 0;
}
