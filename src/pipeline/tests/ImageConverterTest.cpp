// The offscreen image converter driven through its two queues: renders of small and wide
// rectangles, cancels in the middle of a render, and requests it cannot serve.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "pipeline/ImageConverter.h"
#include "pipeline/tests/PipelineFakes.h"
#include "settings/DebugManager.h"

namespace {

// A queue for one thread: a read without a message answers false at once, and a waiting
// read of an empty queue answers a quit, as the queue does while the program ends.
class CListQueue : public CThreadMessageQueue {
public:
    bool GetMessage(CThreadMessage* message, bool wait) override {
        message->SetCommand(kThreadCommandNone);
        if (m_messages.empty()) {
            if (!wait)
                return false;
            message->SetCommand(kThreadCommandQuit);
            return false;
        }
        *message = m_messages.front();
        m_messages.pop_front();
        return true;
    }
    int PutMessage(const CThreadMessage* message) override {
        m_messages.push_back(*message);
        return 0;
    }
    void Put(int command, const CXRect& r = CXRect()) {
        CThreadMessage message(command);
        message.SetRect(0, r.m_left, r.m_top, r.m_right, r.m_bottom);
        PutMessage(&message);
    }

    std::deque<CThreadMessage> m_messages;
};

// Image data that runs a hook whenever a display line is placed.
class CHookedImageData : public CTestImageData {
public:
    CHookedImageData() : CTestImageData(-1) {}
    std::uint16_t MapLine(const std::uint16_t* line, std::uint8_t* destination, std::uint32_t rowBytes,
                          std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                          std::uint32_t pixels) override {
        ++m_placed;
        if (m_hook)
            m_hook();
        return CTestImageData::MapLine(line, destination, rowBytes, width, height, x, y, pixels);
    }
    std::function<void()> m_hook;
    int m_placed = 0;
};

constexpr std::uint8_t kUntouched = 0xEE;

struct ConverterRig {
    ConverterRig(int viewWidth, int viewHeight, int imageWidth, int imageHeight)
        : source(static_cast<std::size_t>(viewWidth) * viewHeight * 3),
          bitmap(static_cast<std::size_t>(imageWidth) * imageHeight * 4, kUntouched), converter(&data),
          rowBytes(imageWidth * 4) {
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<std::uint16_t>((i * 2654435761u) & 0xFFFF);
        data.PrepareCorrection();
        converter.SetQueues(&requests, &replies);
        converter.SetSource(CXRect(0, 0, viewWidth, viewHeight), source.data());
        converter.SetDestination(CXRect(0, 0, imageWidth, imageHeight), static_cast<std::uint16_t>(rowBytes),
                                 bitmap.data(), nullptr);
    }
    // A pixel was written when its fourth byte holds the 0 that packing writes.
    bool Drawn(int x, int y) const { return bitmap[static_cast<std::size_t>(y) * rowBytes + x * 4 + 3] == 0; }
    void RunUntilQuit() { converter.Run(); }

    CHookedImageData data;
    std::vector<std::uint16_t> source;
    std::vector<std::uint8_t> bitmap;
    CListQueue requests;
    CListQueue replies;
    CImageConverterOffscreen converter;
    int rowBytes;
};

} // namespace

TEST(ImageConverterTest, SmallRequestIsRenderedAtLeast16WideAndAnsweredAsAsked) {
    ConverterRig rig(200, 200, 100, 100);
    rig.requests.Put(kThreadCommandUpdateRect, CXRect(40, 40, 43, 43));
    rig.RunUntilQuit();
    ASSERT_EQ(rig.replies.m_messages.size(), 2u);
    EXPECT_EQ(rig.replies.m_messages[0].GetCommand(), kThreadCommandUpdateRect);
    EXPECT_EQ(rig.replies.m_messages[0].GetRect(), CXRect(40, 40, 43, 43));
    EXPECT_EQ(rig.replies.m_messages[1].GetCommand(), kThreadCommandQuit);
    // The area rendered is (33, 33) to (50, 50): 17 pixels each way around the request.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(rig.Drawn(x, y), x >= 33 && x < 50 && y >= 33 && y < 50) << x << ", " << y;
}

TEST(ImageConverterTest, TurnedRenderFillsTheWholeDestination) {
    ConverterRig rig(200, 100, 50, 100);
    rig.data.m_imageDescription.m_rotation = 90;
    rig.requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, 50, 100));
    rig.RunUntilQuit();
    ASSERT_EQ(rig.replies.m_messages.size(), 2u);
    EXPECT_EQ(rig.replies.m_messages[0].GetRect(), CXRect(0, 0, 50, 100));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_TRUE(rig.Drawn(x, y)) << x << ", " << y;
}

TEST(ImageConverterTest, CancelMidRenderAnswersTheFinishedPartAndNoCompletion) {
    ConverterRig rig(40, 200, 20, 100);
    rig.data.m_hook = [&rig] {
        if (rig.data.m_placed == 1)
            rig.requests.Put(kThreadCommandCancel, CXRect(1, 2, 3, 4));
    };
    rig.requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, 20, 100));
    rig.RunUntilQuit();
    // Checked after 20 lines: the rows done so far less the last five.
    ASSERT_EQ(rig.replies.m_messages.size(), 2u);
    EXPECT_EQ(rig.replies.m_messages[0].GetCommand(), kThreadCommandCancel);
    EXPECT_EQ(rig.replies.m_messages[0].GetRect(), CXRect(0, 0, 20, 15));
    EXPECT_EQ(rig.replies.m_messages[1].GetCommand(), kThreadCommandQuit);
    EXPECT_FALSE(rig.Drawn(0, 99));

    // A cancel while idle is echoed unchanged.
    rig.data.m_hook = nullptr;
    rig.replies.m_messages.clear();
    rig.requests.Put(kThreadCommandCancel, CXRect(1, 2, 3, 4));
    rig.RunUntilQuit();
    ASSERT_EQ(rig.replies.m_messages.size(), 2u);
    EXPECT_EQ(rig.replies.m_messages[0].GetRect(), CXRect(1, 2, 3, 4));
}

TEST(ImageConverterTest, RequestsItCannotServeAreConsumedSilently) {
    // No source.
    ConverterRig rig(40, 40, 20, 20);
    rig.converter.SetSource(CXRect(0, 0, 40, 40), nullptr);
    rig.requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, 20, 20));
    rig.RunUntilQuit();
    ASSERT_EQ(rig.replies.m_messages.size(), 1u);
    EXPECT_EQ(rig.replies.m_messages[0].GetCommand(), kThreadCommandQuit);

    // A destination larger than its source would never get a line from the box average.
    ConverterRig larger(20, 20, 40, 40);
    larger.requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, 40, 40));
    larger.RunUntilQuit();
    ASSERT_EQ(larger.replies.m_messages.size(), 1u);
    EXPECT_FALSE(larger.Drawn(0, 0));
}

TEST(ImageConverterTest, RowsWiderThanTheLineBuffersAreClipped) {
    ConverterRig rig(12000, 3, 6500, 2);
    rig.requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, 6500, 2));
    rig.RunUntilQuit();
    ASSERT_EQ(rig.replies.m_messages.size(), 2u);
    EXPECT_EQ(rig.replies.m_messages[0].GetRect(), CXRect(0, 0, 6500, 2));
    // The source rows (12000 pixels for 6500) allow 3250 output pixels from 6000 source pixels.
    EXPECT_TRUE(rig.Drawn(0, 0));
    EXPECT_TRUE(rig.Drawn(3249, 1));
    EXPECT_FALSE(rig.Drawn(3250, 0));
}

TEST(ImageConverterTest, ProgressAnswersOfATurnedRenderAreInImageCoordinates) {
    // Unturned 400 x 80 source shown turned by 90 at half size: 40 wide and 200 high.
    ConverterRig rig(400, 80, 40, 200);
    rig.data.m_imageDescription.m_rotation = 90;
    rig.data.m_hook = [&rig] {
        if (rig.data.m_placed == 1)
            rig.requests.Put(kThreadCommandCancel);
    };
    rig.requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, 40, 200));
    rig.RunUntilQuit();
    // 40 output lines of 200 pixels: the one check comes after the last line, and the part
    // done (lines 0 to 34 of the unturned image) is the image's columns 5 to 40.
    ASSERT_EQ(rig.replies.m_messages.size(), 2u);
    EXPECT_EQ(rig.replies.m_messages[0].GetCommand(), kThreadCommandCancel);
    EXPECT_EQ(rig.replies.m_messages[0].GetRect(), CXRect(5, 0, 40, 200));
}

TEST(ImageConverterTest, AHalfSizeRenderIsTheBoxAverageOfTheSourceWithEitherScaler) {
    // Every 2 x 2 block of the source holds 4a, 4b, 4c, 4d with a + b + c + d a multiple of
    // 4, so that the average of the 14-bit values is exact: a render at half size must equal
    // a full-size render of a source holding a + b + c + d in each pixel.
    constexpr int kW = 30, kH = 24;
    struct Restore {
        ~Restore() { debugValue[39] = 0; }
    } restore;
    for (const int scaler : {0, 15}) {
        for (const int rotation : {0, 90}) {
            SCOPED_TRACE(scaler * 1000 + rotation);
            debugValue[39] = static_cast<std::int16_t>(scaler);
            const bool quarter = rotation == 90;
            const int iw = quarter ? kH : kW, ih = quarter ? kW : kH;
            ConverterRig half(2 * kW, 2 * kH, iw, ih);
            ConverterRig full(kW, kH, iw, ih);
            half.data.m_imageDescription.m_rotation = static_cast<std::int16_t>(rotation);
            full.data.m_imageDescription.m_rotation = static_cast<std::int16_t>(rotation);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    for (int c = 0; c < 3; ++c) {
                        int sum = 0;
                        for (int k = 0; k < 4; ++k) {
                            int v = (x * 37 + y * 101 + c * 53 + k * 1999) % 16000;
                            if (k == 3)
                                v += (4 - sum % 4 - v % 4 + 8) % 4;
                            sum += v;
                            const int sx = 2 * x + (k & 1), sy = 2 * y + (k >> 1);
                            half.source[(static_cast<std::size_t>(sy) * 2 * kW + sx) * 3 + c] =
                                static_cast<std::uint16_t>(4 * v);
                        }
                        ASSERT_EQ(sum % 4, 0);
                        full.source[(static_cast<std::size_t>(y) * kW + x) * 3 + c] = static_cast<std::uint16_t>(sum);
                    }
            for (ConverterRig* rig : {&half, &full}) {
                rig->requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, iw, ih));
                rig->RunUntilQuit();
                ASSERT_EQ(rig->replies.m_messages.size(), 2u);
                EXPECT_EQ(rig->replies.m_messages[0].GetRect(), CXRect(0, 0, iw, ih));
            }
            EXPECT_TRUE(half.Drawn(iw - 1, ih - 1));
            EXPECT_GT(std::set<std::uint8_t>(full.bitmap.begin(), full.bitmap.end()).size(), 40u);
            EXPECT_EQ(half.bitmap, full.bitmap);
        }
    }
}

TEST(ImageConverterTest, AQuitOrAnUpdateMidRenderAnswersTheFinishedPart) {
    struct Case {
        int command;
        std::vector<int> replies;
    };
    const CXRect finished(0, 0, 20, 15);
    for (const Case& c : {Case{kThreadCommandQuit, {kThreadCommandQuit}},
                          Case{kThreadCommandUpdateRect,
                               {kThreadCommandUpdateRect, kThreadCommandUpdateRect, kThreadCommandQuit}}}) {
        SCOPED_TRACE(c.command);
        ConverterRig rig(40, 200, 20, 100);
        rig.data.m_hook = [&rig, &c] {
            if (rig.data.m_placed == 1)
                rig.requests.Put(c.command, CXRect(1, 2, 3, 4));
        };
        rig.requests.Put(kThreadCommandUpdateRect, CXRect(0, 0, 20, 100));
        rig.RunUntilQuit();
        ASSERT_EQ(rig.replies.m_messages.size(), c.replies.size());
        for (std::size_t i = 0; i < c.replies.size(); ++i)
            EXPECT_EQ(rig.replies.m_messages[i].GetCommand(), c.replies[i]) << i;
        // The first answer carries the part done; an update renders that part again and
        // answers it as asked.
        EXPECT_EQ(rig.replies.m_messages[0].GetRect(), finished);
        if (c.command == kThreadCommandUpdateRect) {
            EXPECT_EQ(rig.replies.m_messages[1].GetRect(), finished);
        }
        EXPECT_TRUE(rig.Drawn(0, 19));
        EXPECT_FALSE(rig.Drawn(0, 20)) << "the interrupted render is abandoned";
        EXPECT_TRUE(c.command != kThreadCommandQuit || rig.converter.IsQuitRequested());
    }
}

// While the program ends the program's queue answers every read of an empty queue with a quit
// at once (the read finds no message): the converter takes it as one and ends, answering
// quit, instead of reading again without end.
TEST(ImageConverterTest, AnEmptyReadWhileTheProgramEndsEndsTheConverter) {
    ConverterRig rig(20, 20, 10, 10);
    CThreadMessageQueuePC requests;
    CThreadMessageQueuePC replies;
    requests.Create();
    replies.Create();
    rig.converter.SetQueues(&requests, &replies);
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    SetAppQuitting(true);
    std::thread worker([&] {
        rig.converter.Run();
        std::lock_guard guard(lock);
        ended = true;
        changed.notify_all();
    });
    bool endedInTime;
    {
        std::unique_lock guard(lock);
        endedInTime = changed.wait_for(guard, std::chrono::seconds(20), [&] { return ended; });
    }
    SetAppQuitting(false);
    if (!endedInTime) {
        // Let it end to fail cleanly.
        CThreadMessage quit(kThreadCommandQuit);
        requests.PutMessage(&quit);
    }
    worker.join();
    EXPECT_TRUE(endedInTime) << "the converter kept reading";
    CThreadMessage reply;
    EXPECT_TRUE(replies.GetMessage(&reply, false));
    EXPECT_EQ(reply.GetCommand(), kThreadCommandQuit);
}
