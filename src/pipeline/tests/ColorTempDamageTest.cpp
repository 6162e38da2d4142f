// Gains from damaged files that have no colour temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "pipeline/ColorTempConversion.h"

TEST(ColorTempDamage, GainsWithoutATemperatureGiveNoTintRatherThanNaN) {
    EXPECT_EQ(ConvertDuvToTint(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(ConvertDuvToTint(std::numeric_limits<double>::infinity()), -150);

    // Zero gains make every intermediate value NaN; the tint of the result is still a number.
    CColorTempConversion conversion;
    const double gains[3] = {0.0, 0.0, 0.0};
    std::int32_t kelvin = 0;
    double duv = 1.0;
    conversion.GainsToColorTemp(gains, true, &kelvin, &duv);
    EXPECT_FALSE(std::isnan(duv));
    EXPECT_EQ(ConvertDuvToTint(duv), 0);
}
