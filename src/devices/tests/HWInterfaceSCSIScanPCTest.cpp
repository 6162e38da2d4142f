#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "devices/DeviceLinkLog.h"
#include "devices/DeviceManagerPC.h"
#include "devices/HWInterfaceSCSIScanPC.h"
#include "devices/SCSIScanInterface.h"
#include "devices/TransportSetup.h"
#include "testing/RecordingSCSIScan.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Installs a direct device object that the test keeps a pointer to (the transport owns it).
class DeviceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDeviceLinkFactory({nullptr, nullptr, [this] { return fake = new CRecordingSCSIScan; }});
        SetDeviceLinkLogSink([this](const std::string& line) { log.push_back(line); });
        hw = std::make_unique<CHWInterfaceSCSIScanPC>(false);
        hw->SetDeviceID(CDeviceID(0, 3));
        ASSERT_TRUE(hw->HasClient());
    }
    void TearDown() override {
        hw.reset();
        SetDeviceLinkFactory({});
        SetDeviceLinkLogSink(nullptr);
    }
    std::int16_t Inquiry(bool async = false) { return hw->SendSimpleCommand(0x12, 96, 0, buffer, async); }

    CRecordingSCSIScan* fake = nullptr;
    std::unique_ptr<CHWInterfaceSCSIScanPC> hw;
    std::vector<std::string> log;
    std::uint8_t buffer[96] = {};
};

TEST(DeviceLinkTransport, CdbLengthByOpcodeGroup) {
    const std::pair<int, int> cases[] = {{0x12, 6}, {0xD2, 6},  {0x28, 10}, {0xE4, 10}, {0xA8, 12},
                                         {0x00, 6}, {0x5F, 10}, {0x60, 6},  {0xBF, 12}, {0xFF, 10}};
    for (const auto& [opcode, length] : cases)
        EXPECT_EQ(CHWInterfaceSCSIScanPC::GetCdbLength(static_cast<std::uint8_t>(opcode)), length) << opcode;
}

TEST_F(DeviceLinkTest, SynchronousResultsBecomeStatuses) {
    struct Case {
        std::uint32_t result;
        std::int16_t status;
    };
    const Case cases[] = {
        {0x00D50092, 2}, {0x00D50005, 8}, {0x00D50004, 255}, {0x00D50001, 0}, {0x00D50012, 0},
        {0x00D500C1, 2}, {0x00D50041, 0}, {0x00D50045, 8},   {0x00000000, 0}, {0x80004005, -1},
        // The whole low half is the request status: bits above the byte are no known status.
        {0x00D50101, 255}, {0x00D50205, 255},
    };
    fake->sense[2] = 5;
    fake->sense[7] = 10;
    fake->sense[12] = 0x24;
    for (const Case& c : cases) {
        hw->ClearSenseCodes();
        fake->sendResults.push_back(static_cast<std::int32_t>(c.result));
        const std::int16_t status = Inquiry();
        EXPECT_EQ(status, c.status) << std::hex << c.result;
        EXPECT_EQ(hw->fLastStatus, c.status) << std::hex << c.result;
        EXPECT_EQ(hw->HasSenseCode(0x0524), c.status == 2) << std::hex << c.result;
    }
    // The first command opened port 3; the CDB went with its length and direction.
    EXPECT_EQ(fake->calls[1], "open 3"); // after the close that every Connect begins with
    EXPECT_EQ(fake->commands.front().cdb, (Bytes{0x12, 0, 0, 0, 96, 0}));
    EXPECT_FALSE(fake->commands.front().dataOut);
    hw->SendSimpleCommand(0xE4, 8, 0, buffer, false);
    EXPECT_EQ(fake->commands.back().cdb.size(), 10u);
    EXPECT_TRUE(fake->commands.back().dataOut);
}

TEST_F(DeviceLinkTest, SenseWithoutAdditionalLengthHasNoAdditionalCode) {
    fake->sense[2] = 9;
    fake->sense[12] = 0xF0;
    fake->sendResults.push_back(0x00D50092);
    EXPECT_EQ(Inquiry(), 2);
    EXPECT_EQ(hw->PopSenseCode(), 0x0900u);
}

TEST_F(DeviceLinkTest, AsynchronousCommandCompletesThroughDataReady) {
    std::vector<int> completions;
    hw->SetCompletionHandler([](void* c, std::int16_t s) { static_cast<std::vector<int>*>(c)->push_back(s); },
                             &completions);
    EXPECT_EQ(Inquiry(true), 1);
    EXPECT_TRUE(fake->commands.back().async);
    // A second command while one is pending is refused without sending.
    EXPECT_EQ(Inquiry(false), 1);
    EXPECT_EQ(fake->commands.size(), 1u);

    fake->pollResults = {-2147024875 /* not ready */, 0x00D50092};
    fake->sense[2] = 3;
    fake->sense[7] = 10;
    fake->sense[12] = 0x11;
    EXPECT_FALSE(hw->DataReady());
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(hw->DataReady());
    EXPECT_EQ(hw->fLastStatus, 2);
    EXPECT_TRUE(hw->HasSenseCode(0x0311));
    EXPECT_EQ(completions, std::vector<int>{2});
    EXPECT_TRUE(hw->DataReady());
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(DeviceLinkTest, GoneDeviceFailsEveryCommandUntilReconnected) {
    fake->sendResults.push_back(kDeviceLinkDeviceGone);
    EXPECT_EQ(Inquiry(), -1);
    EXPECT_TRUE(hw->IsDeviceGone());
    EXPECT_FALSE(hw->IsConnected());
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("(0x80070037). CHWInterfaceSCSIScanPC::SendCommand async false - "),
              std::string::npos);
    const std::size_t sent = fake->commands.size();
    EXPECT_EQ(Inquiry(), -1);
    EXPECT_EQ(Inquiry(true), -1);
    EXPECT_EQ(fake->commands.size(), sent);

    ASSERT_TRUE(hw->Connect());
    EXPECT_FALSE(hw->IsDeviceGone());
    EXPECT_EQ(Inquiry(), 0);
    EXPECT_EQ(fake->commands.size(), sent + 1);
}

TEST_F(DeviceLinkTest, DeviceVanishingUnderAnAsynchronousCommandEndsItWithNoConnection) {
    std::vector<int> completions;
    hw->SetCompletionHandler([](void* c, std::int16_t s) { static_cast<std::vector<int>*>(c)->push_back(s); },
                             &completions);
    EXPECT_EQ(Inquiry(true), 1);
    fake->pollResults = {kDeviceLinkDeviceGone};
    EXPECT_TRUE(hw->DataReady());
    EXPECT_EQ(hw->fLastStatus, -1);
    EXPECT_TRUE(hw->IsDeviceGone());
    EXPECT_EQ(completions, std::vector<int>{-1});

    // A failed asynchronous send shows at the first poll.
    ASSERT_TRUE(hw->Connect());
    fake->sendResults.push_back(static_cast<std::int32_t>(0x80004005));
    EXPECT_EQ(Inquiry(true), 1);
    EXPECT_TRUE(hw->DataReady());
    EXPECT_EQ(hw->fLastStatus, -1);
}

TEST(DeviceLinkTransport, WithoutAFactoryThereIsNoClientAndNoCommand) {
    SetDeviceLinkFactory({});
    CHWInterfaceSCSIScanPC hw(false);
    std::uint8_t inquiry[96];
    EXPECT_FALSE(hw.HasClient());
    EXPECT_FALSE(hw.CheckDevice(inquiry, sizeof inquiry));
    EXPECT_FALSE(hw.Connect());
    EXPECT_EQ(hw.GetMaxTransferSize(), 2048000);
}

TEST(DeviceLinkTransport, ServerIsStartedFromTheProgramFolder) {
    CFileSpec::SetWindowsSeparator();
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::TempDir()) / "devicelink-program";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path marker = folder / "started";
    const fs::path program = folder / kDeviceLinkTrayProgram;
    std::ofstream(program) << "#!/bin/sh\necho \"$0\" > \"" << marker.string() << ".tmp\"\nmv \""
                           << marker.string() << ".tmp\" \"" << marker.string() << "\"\n";
    fs::permissions(program, fs::perms::owner_all);
    CFileSpec appFolder;
    appFolder.SetPath(folder.string());
    SetAppFolderSpec(appFolder);

    std::vector<std::string> log;
    SetDeviceLinkLogSink([&log](const std::string& line) { log.push_back(line); });
    int clients = 0;
    SetDeviceLinkFactory({[&] { return fs::exists(marker); },
                          [&] {
                              ++clients;
                              return new CRecordingSCSIScan;
                          },
                          nullptr});
    {
        CHWInterfaceSCSIScanPC hw(true);
        EXPECT_TRUE(hw.HasClient());
        EXPECT_EQ(hw.GetMaxTransferSize(), 1024000);
    }
    EXPECT_EQ(clients, 1);
    std::string started;
    std::getline(std::ifstream(marker), started);
    EXPECT_EQ(started, program.string());

    // No program there: no client, and the failure is logged.
    fs::remove(program);
    fs::remove(marker);
    {
        CHWInterfaceSCSIScanPC hw(true);
        EXPECT_FALSE(hw.HasClient());
    }
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("LaunchAspiServer( TorDeviceLinkTray64 )"), std::string::npos);
    EXPECT_NE(log[1].find("CHWInterfaceSCSIScanPC::CreateInterface - Launch TorDevice"), std::string::npos);
    SetDeviceLinkFactory({});
    SetDeviceLinkLogSink(nullptr);
    SetAppFolderSpec(CFileSpec());
}

TEST(DeviceLinkTransport, TheDeviceManagerMakesItWhereCommandsGoThroughTheDeviceLink) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::TempDir()) / "devicelink-manager";
    fs::remove_all(folder);
    fs::create_directories(folder);
    CRecordingSCSIScan* client = nullptr;
    SetDeviceLinkFactory({[] { return true; }, [&client] { return client = new CRecordingSCSIScan; }, nullptr});
    CDeviceManagerPC manager(nullptr, nullptr, (folder / "Devices").string(), (folder / "UserLinks.ini").string());
    manager.SetTransportFactory(&CreateScsiTransport);

    SetDeviceLinkSystemQuery([] { return true; });
    std::unique_ptr<CHWInterface> hw(manager.CreateInterface(CDeviceID(0, 2)));
    auto* link = dynamic_cast<CHWInterfaceSCSIScanPC*>(hw.get());
    ASSERT_NE(link, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(link->GetMaxTransferSize(), 1024000);
    std::uint8_t inquiry[96] = {};
    EXPECT_EQ(link->SendSimpleCommand(0x12, 96, 0, inquiry, false), 0);
    // The unit is the number of the driver port that the device link opens.
    EXPECT_NE(std::find(client->calls.begin(), client->calls.end(), "open 2"), client->calls.end());
    ASSERT_EQ(client->commands.size(), 1u);
    EXPECT_EQ(client->commands[0].cdb, (Bytes{0x12, 0, 0, 0, 96, 0}));
    hw.reset();

    // Elsewhere the device link is not used.
    SetDeviceLinkSystemQuery([] { return false; });
    client = nullptr;
    hw.reset(manager.CreateInterface(CDeviceID(0, 2)));
    EXPECT_EQ(dynamic_cast<CHWInterfaceSCSIScanPC*>(hw.get()), nullptr);
    EXPECT_EQ(client, nullptr);
    hw.reset();
    SetDeviceLinkSystemQuery(nullptr);
    SetDeviceLinkFactory({});
}

} // namespace
