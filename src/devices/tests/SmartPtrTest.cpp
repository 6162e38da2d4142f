#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devices/LocalServerMessages.h"
#include "devices/SmartPtr.h"

namespace {

TEST(SmartPtr, ShrinkingKeepsTheBufferAndGrowingUpToTheCapacityKeepsTheBytes) {
    CSmartPtr<unsigned char> buffer;
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    unsigned char* data = buffer.Assign(bytes, 10);
    ASSERT_NE(data, nullptr);
    buffer.SetSize(4);
    EXPECT_EQ(buffer.GetLength(), 4u);
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    EXPECT_EQ(buffer.GetBuffer(), data);
    buffer.SetSize(8);
    EXPECT_EQ(buffer.GetBuffer(), data);
    EXPECT_EQ(std::memcmp(buffer.GetBuffer(), bytes, 8), 0);
    // Copy out: the length's bytes, and the position behind them.
    unsigned char out[16] = {};
    EXPECT_EQ(buffer.CopyOut(out), out + 8);
    EXPECT_EQ(std::memcmp(out, bytes, 8), 0);
    // A missing source or a length of 0 changes nothing.
    EXPECT_EQ(buffer.Assign(nullptr, 5), data);
    EXPECT_EQ(buffer.Assign(bytes, 0), data);
    EXPECT_EQ(buffer.GetLength(), 8u);
    // Beyond the capacity: a new buffer.
    buffer.SetSize(20);
    EXPECT_EQ(buffer.GetCapacity(), 20u);
    buffer.Release();
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.CopyOut(out), out);

    CSmartPtr<char> text;
    EXPECT_STREQ(std::string(text.Assign("abc", 4)).c_str(), "abc");
}

TEST(SmartPtr, APeerStatusMessageWithoutTextEndsItsDumpWithTheEmptyField) {
    CPeerStatusMessage message(ePingServer, true);
    message.dwReturnCode = 7;
    EXPECT_EQ(DumpPeerStatusMessage(message, true),
              "dwCheckBytes      :" + std::to_string(kPeerMarker) +
                  "\r\ndwTotalLength     :18\r\nnPeerStatusOpcode :11\r\nnResponseNeeded   :1\r\n"
                  "dwReturnCode      :7\r\ndwStrMessageLength:0\r\nm_strMessage      :");
}

} // namespace
