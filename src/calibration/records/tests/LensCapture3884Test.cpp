#include <gtest/gtest.h>

#include <utility>

#include "calibration/records/LensCapture3884.h"

namespace {

TEST(LensCapture3884, ApertureCodeToTenths) {
    const std::pair<int, int> cases[] = {{-1, 12}, {7, 12}, {8, 14}, {12, 14}, {13, 17}, {57, 68}, {58, 80},
                                         {127, 770}, {132, 900}, {133, 1070}, {200, 1070}};
    for (const auto& [code, tenths] : cases)
        EXPECT_EQ(ApertureCodeToTenths(code), tenths) << code;
}

} // namespace
