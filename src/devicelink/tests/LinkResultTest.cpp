#include <gtest/gtest.h>

#include "devicelink/LinkResult.h"

TEST(LinkResult, Placeholder) {
    EXPECT_EQ(HResultFromWin32(0), 0);
}
