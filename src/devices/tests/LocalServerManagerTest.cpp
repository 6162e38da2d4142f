// The local server manager against the real channel: the server runs in a child copy of this
// test program (started by the manager itself), notifications arrive on the dispatcher's socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "devices/DeviceIoControlClient.h"
#include "devices/LocalServerManager.h"
#include "devices/LocalServerMessages.h"
#include "platform/SharedMemory.h"
#include "platform/LocalNotification.h"

namespace {

// The variable that makes a child copy of this program run the server (see LocalServerTest.cpp).
constexpr const char* kChildServerVariable = "VANTREL_TEST_LOCAL_SERVER_CHANNEL";

std::vector<std::int64_t> gSeenCodes;
void RecordCode(std::int64_t, std::int64_t code) {
    gSeenCodes.push_back(code);
}

class FileDialogPresenter : public CHeadlessMessageBoxPresenter {
public:
    int RunFileDialog(CFileDialogRequest& request) override {
        seen = request;
        request.m_path = answer;
        return answer.empty() ? IDCANCEL : IDOK;
    }
    CFileDialogRequest seen;
    std::u16string answer;
};

class LocalServerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        channel = "-m" + std::to_string(++counter) + "-" + std::to_string(getpid());
        client = std::make_unique<CDeviceIoControlClient>(channel);
        setenv(kChildServerVariable, channel.c_str(), 1);
        gSeenCodes.clear();
        ExchangeLocalServerMessageCallback(&RecordCode);
        SetLocalServerAutoRestart(true);
    }
    void TearDown() override {
        ExchangeLocalServerMessageCallback(nullptr);
        SetLocalServerAutoRestart(true);
        unsetenv(kChildServerVariable);
        SetMessageBoxPresenter(nullptr);
        const std::string folder = client->GetRuntimeFolder();
        client.reset();
        CDeviceIoControlClient::RemoveChannel(channel);
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Dispatches notifications until one with `code` was handled (at most ten seconds).
    bool DispatchUntil(CLocalServerManager& manager, std::int64_t code) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::find(gSeenCodes.begin(), gSeenCodes.end(), code) != gSeenCodes.end())
                return true;
            manager.GetDispatcher().DispatchOne(100);
        }
        return false;
    }
    bool WaitForNoServer() {
        for (int i = 0; i < 1000 && client->CountServerConsoleWindows() != 0; ++i)
            usleep(10000);
        return client->CountServerConsoleWindows() == 0;
    }

    std::string channel;
    std::unique_ptr<CDeviceIoControlClient> client;
};

TEST_F(LocalServerManagerTest, StopWithoutAServerReturnsAtOnce) {
    CLocalServerManager withoutClient(nullptr);
    EXPECT_FALSE(withoutClient.StopLocalServer());

    CLocalServerManager manager(client.get());
    EXPECT_FALSE(manager.IsLoggedOn());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(manager.StopLocalServer());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(GetLocalServerManager(), &manager);
}

TEST_F(LocalServerManagerTest, ChooserTitleAndCancelledSelection) {
    CLocalServerManager manager(client.get());
    EXPECT_FALSE(manager.StartLocalServer()); // headless: the dialog is cancelled
    EXPECT_EQ(manager.GetLastError(), "Error: User cancelled local server selection!");

    FileDialogPresenter presenter;
    presenter.answer = u"/opt/server/Hostbridge32.exe";
    SetMessageBoxPresenter(&presenter);
    std::string path;
    ASSERT_TRUE(manager.ChooseLocalServer(path, nullptr));
    EXPECT_EQ(path, "/opt/server/Hostbridge32.exe");
    EXPECT_EQ(WideToUtf8String(presenter.seen.m_title), "Please select a local server (Hostbridge32.exe)");
    EXPECT_EQ(presenter.seen.m_flags, 0x881800u);
    EXPECT_EQ(presenter.seen.m_folderSlot, 30);
    EXPECT_EQ(WideToUtf8String(presenter.seen.m_filter), "Application (*.exe)|*.exe|All Files (*.*)|*.*||");
    EXPECT_EQ(presenter.GetDisabledCount(), 0) << "the windows are enabled again";
    EXPECT_EQ(RunModalFileDialog(nullptr), -1);
}

TEST_F(LocalServerManagerTest, StartsRestartsStopsAndFollowsNotifications) {
    CLocalServerManager manager(client.get());
    manager.SetServerPath(std::filesystem::canonical("/proc/self/exe").string());
    ASSERT_TRUE(manager.StartLocalServer()) << manager.GetLastError();
    EXPECT_TRUE(manager.IsLoggedOn());
    EXPECT_EQ(client->CountServerConsoleWindows(), 1);
    EXPECT_TRUE(manager.PingLocalServer(5000));

    // This process's own notifications are not handled; 5 clears the flag and never restarts.
    manager.GetDispatcher().OnRegisteredMessage(getpid(), eNotifyServerSinksMissing);
    EXPECT_TRUE(manager.IsLoggedOn());
    manager.OnMessageCallBack(1, eNotifyShowWindow);
    EXPECT_TRUE(manager.IsWindowShown());
    manager.OnMessageCallBack(1, eNotifyServerSinksMissing);
    EXPECT_FALSE(manager.IsLoggedOn());
    EXPECT_FALSE(manager.IsWindowShown());
    EXPECT_EQ(client->CountServerConsoleWindows(), 1);

    // 2 without auto-restart: nothing is restarted.
    ASSERT_TRUE(manager.StartLocalServer()); // the running server: log on only
    SetLocalServerAutoRestart(false);
    manager.OnMessageCallBack(1, eNotifyServerStopped);
    EXPECT_FALSE(manager.IsLoggedOn());

    // A restart stops the server, starts a new one and swallows the old one's notification.
    ASSERT_TRUE(manager.StartLocalServer());
    ASSERT_TRUE(manager.RestartLocalServer()) << manager.GetLastError();
    EXPECT_TRUE(manager.IsLoggedOn());
    EXPECT_TRUE(manager.PingLocalServer(5000));

    // A server that stops on its own is restarted with auto-restart on...
    SetLocalServerAutoRestart(true);
    gSeenCodes.clear();
    client->PostLocalServerNotification(eNotifyStopRequest);
    ASSERT_TRUE(DispatchUntil(manager, eNotifyServerStopped));
    EXPECT_TRUE(manager.IsLoggedOn());
    EXPECT_TRUE(manager.PingLocalServer(5000));

    // ...and stays stopped without it.
    SetLocalServerAutoRestart(false);
    gSeenCodes.clear();
    client->PostLocalServerNotification(eNotifyStopRequest);
    ASSERT_TRUE(DispatchUntil(manager, eNotifyServerStopped));
    EXPECT_FALSE(manager.IsLoggedOn());
    EXPECT_TRUE(WaitForNoServer());
    EXPECT_TRUE(manager.StopLocalServer());
}

// The reply read for a notification 0 is the server logging the client off: the manager is then
// neither logged on nor showing the server's window; any other reply leaves both alone.
TEST_F(LocalServerManagerTest, ALogOffReadForAReplyNotificationClearsLoggedOnAndShown) {
    CLocalServerManager manager(client.get());
    manager.SetServerPath(std::filesystem::canonical("/proc/self/exe").string());
    ASSERT_TRUE(manager.StartLocalServer()) << manager.GetLastError();
    manager.OnMessageCallBack(1, eNotifyShowWindow);
    ASSERT_TRUE(manager.IsWindowShown());

    CSharedMemory out;
    ASSERT_EQ(out.Map("VANTRELLOCALSERVEROUTSINK-" + std::to_string(geteuid()) + channel, kSinkSize), 0);
    const auto place = [&](std::uint8_t kind) {
        ASSERT_TRUE(out.Lock());
        ASSERT_NE(CPeerStatusMessage(kind, false).Write(out.Data(), out.Size()), 0u);
        out.Unlock();
    };
    place(ePingServer);
    manager.OnMessageCallBack(1, eNotifyAsyncReply);
    EXPECT_TRUE(manager.IsLoggedOn());
    EXPECT_TRUE(manager.IsWindowShown());

    place(eLogOff);
    manager.OnMessageCallBack(1, eNotifyAsyncReply);
    EXPECT_FALSE(manager.IsLoggedOn());
    EXPECT_FALSE(manager.IsWindowShown());
    EXPECT_EQ(gSeenCodes, (std::vector<std::int64_t>{eNotifyShowWindow, eNotifyAsyncReply, eNotifyAsyncReply}));

    client->PostLocalServerNotification(eNotifyStopRequest);
    EXPECT_TRUE(WaitForNoServer());
}

TEST_F(LocalServerManagerTest, SettingsLiveInTheKeyStore) {
    CLocalServerManager manager(client.get());
    EXPECT_EQ(manager.GetStartupTrayed(), 1);
    manager.SetStartupTrayed(0);
    manager.SetLogState(3);
    manager.SetLogPath("/var/log/server.log");
    CLocalServerManager other(client.get());
    EXPECT_EQ(other.GetStartupTrayed(), 0);
    EXPECT_EQ(other.GetLogState(), 3);
    EXPECT_EQ(other.GetLogPath(), "/var/log/server.log");
    EXPECT_STREQ(GetLocalServerKeyName(4), "ServerLogPath");
    EXPECT_STREQ(GetLocalServerKeyName(10), "");
    manager.SetStartupTrayed(1);
    manager.SetLogState(0);
}

} // namespace
