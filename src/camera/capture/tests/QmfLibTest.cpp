#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/capture/QmfLib.h"

namespace {

// A back that connects at once and records its disconnect and its destruction.
class CRecordingCalvex2 : public CQmfCalvex2 {
public:
    explicit CRecordingCalvex2(std::vector<std::string>& calls)
        : CQmfCalvex2(nullptr, nullptr, nullptr), calls(calls) {}
    ~CRecordingCalvex2() override { calls.push_back("deleted"); }
    std::int32_t Connect() override {
        fConnected = true;
        return kQmfNoError;
    }
    std::int32_t Disconnect() override {
        calls.push_back("disconnect");
        return CQmfCalvex2::Disconnect();
    }
    std::vector<std::string>& calls;
};

TEST(QmfLib, TeardownDisconnectsOnlyAConnectionItOpened) {
    struct Case {
        bool disconnectOnDestroy;
        bool connect;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true, true, {"disconnect", "deleted"}},
        {false, true, {"deleted"}},
        {true, false, {"deleted"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        {
            CQmfLib lib(nullptr, nullptr, nullptr);
            auto* device = new CRecordingCalvex2(calls);
            if (c.connect)
                device->Connect();
            lib.SetDevice(device);
            lib.SetDisconnectOnDestroy(c.disconnectOnDestroy);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(QmfLib, FixedAnswersWithAndWithoutADevice) {
    std::uint8_t state = 7;
    std::uint8_t progress = 9;
    CQmfLib empty(nullptr, nullptr, nullptr);
    EXPECT_EQ(empty.GetHostAddress(), 0);
    EXPECT_FALSE(empty.CanBulkDownload());
    EXPECT_EQ(empty.BulkDownload(nullptr, 0), 2);
    EXPECT_EQ(empty.GetBulkStatus(&state, &progress), 2);

    CQmfLib lib(nullptr, nullptr, nullptr);
    lib.SetDevice(new CQmfCalvex(nullptr, nullptr, nullptr));
    EXPECT_EQ(lib.GetHostAddress(), 80);
    EXPECT_FALSE(lib.CanBulkDownload());
    const std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(lib.BulkDownload(data, sizeof data), 1);
    EXPECT_EQ(lib.GetBulkStatus(&state, &progress), 1);
    EXPECT_EQ(state, 7);
    EXPECT_EQ(progress, 9);
    EXPECT_EQ(lib.GetDevice()->Connect(), 1);
    EXPECT_FALSE(lib.GetDevice()->IsConnected());
}

} // namespace
