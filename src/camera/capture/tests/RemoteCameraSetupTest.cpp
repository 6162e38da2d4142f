// The remote clock text and capture-type requests: valid clocks set every field, bad fields
// set nothing and say why, and a capture-type request takes the step its state calls for.
#include <string>

#include <gtest/gtest.h>

#include "camera/capture/RemoteCameraSetup.h"
#include "core/DateTime.h"

namespace remote_camera_setup_test {

TEST(RemoteCameraClock, ValidTextsSetTheClockAndReadBack) {
    struct Case {
        const char* text;
        CDateTime expected;
        const char* formatted;
    };
    const Case cases[] = {
        {"2009:3:14:15:9:26", CDateTime(2009, 3, 14, 15, 9, 26), "2009:3:14:15:9:26"},
        {"2009:3", CDateTime(2009, 3, 0, 0, 0, 0), "2009:3:0:0:0:0"},
        {"2012:02:29:23:59:59", CDateTime(2012, 2, 29, 23, 59, 59), "2012:2:29:23:59:59"},
        // The sixth field is the rest of the text: strtol stops at the second colon.
        {"2009:3:14:15:9:26:77", CDateTime(2009, 3, 14, 15, 9, 26), "2009:3:14:15:9:26"},
    };
    for (const Case& c : cases) {
        CDateTime clock;
        std::string why = "unset";
        ASSERT_TRUE(ParseRemoteCameraClock(c.text, clock, why)) << c.text << ": " << why;
        EXPECT_TRUE(why.empty());
        EXPECT_EQ(FormatRemoteCameraClock(clock), c.formatted);
        EXPECT_EQ(clock.GetYear(), c.expected.GetYear());
        EXPECT_EQ(clock.GetMonth(), c.expected.GetMonth());
        EXPECT_EQ(clock.GetDay(), c.expected.GetDay());
        EXPECT_EQ(clock.GetHour(), c.expected.GetHour());
        EXPECT_EQ(clock.GetMinute(), c.expected.GetMinute());
        EXPECT_EQ(clock.GetSecond(), c.expected.GetSecond());
    }
}

TEST(RemoteCameraClock, OutOfRangeFieldsSetNothingAndSayWhy) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"2009:13:40:25:61:61", "month 13 out of range"},
        {"", "empty clock text"},
        {"garbage", "month 0 out of range"},
        {"2009:2:29:0:0:0", "day 29 not in month 2"}, // not a leap year
        {"2009:4:31", "day 31 not in month 4"},
        {"2009:3:14:24", "hour 24 out of range"},
        {"2009:3:14:1:60", "minute 60 out of range"},
        {"2009:3:14:1:1:-1", "second -1 out of range"},
        {"99999999999999999999:1:1", "year 9223372036854775807 out of range"},
        {"-5:1:1", "year -5 out of range"},
    };
    for (const Case& c : cases) {
        CDateTime clock(2001, 1, 2, 3, 4, 5);
        std::string why;
        EXPECT_FALSE(ParseRemoteCameraClock(c.text, clock, why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_EQ(FormatRemoteCameraClock(clock), "2001:1:2:3:4:5") << c.text;
    }
}

TEST(RemoteCaptureType, EachRequestTakesItsStep) {
    using A = SRemoteCaptureTypeStep;
    struct Case {
        long requested;
        int current;
        bool mark;
        int selection;
        A::EAction action;
        int type;
        bool liveVideo;
    };
    const Case cases[] = {
        {3, 0, true, 0, A::eApply, 0, true},    // live video while it is shown: the same again
        {3, 0, false, 1, A::eApply, 0, true},   // live video from a single shot
        {2, 0, true, 0, A::eApply, 2, false},   // another type clears the mark
        {0, 2, false, 3, A::eApply, 0, false},
        {2, 2, false, 3, A::eNothing, 2, false}, // already current
        {1, 1, true, 2, A::eApply, 1, false},   // current but marked: the mark goes
        {0, 0, false, 0, A::eApply, 0, false},  // the live-video line shown: single shot
        {0, 0, true, 1, A::eApply, 0, false},
        {0, 0, false, 1, A::eNothing, 0, false},
        {0, 0, false, 2, A::eNothing, 0, false},
        {4, 0, false, 1, A::eRefuse, 0, false}, // out of range
        {-1, 0, false, 1, A::eRefuse, 0, false},
    };
    for (const Case& c : cases) {
        const A step = DecideRemoteCaptureType(c.requested, c.current, c.mark, c.selection);
        EXPECT_EQ(step.action, c.action) << c.requested << " from " << c.current;
        if (step.action == A::eApply) {
            EXPECT_EQ(step.type, c.type) << c.requested << " from " << c.current;
            EXPECT_EQ(step.liveVideo, c.liveVideo) << c.requested << " from " << c.current;
        }
    }
}

} // namespace remote_camera_setup_test
