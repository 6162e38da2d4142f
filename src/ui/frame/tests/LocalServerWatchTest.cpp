// The main frame's local server manager receives the server's notifications with the frame's
// own messages: a notification sent by another process while the program waits in its event
// loop is handled there (show and hide the server window, a server that stopped), with no
// one polling the dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <QTest>

#include "devices/DeviceIoControlClient.h"
#include "devices/LocalServerManager.h"
#include "platform/LocalNotification.h"
#include "ui/frame/MainFrame.h"

namespace local_server_watch_test {

std::vector<std::int64_t> gSeen;
void Record(std::int64_t, std::int64_t code) {
    gSeen.push_back(code);
}

TEST(LocalServerWatch, NotificationsReachTheMainFramesManagerThroughTheEventLoop) {
    const std::string channel = "-w" + std::to_string(getpid());
    auto client = std::make_unique<CDeviceIoControlClient>(channel);
    ASSERT_FALSE(client->GetRuntimeFolder().empty());
    const LocalServerMessageCallback previous = ExchangeLocalServerMessageCallback(&Record);
    const bool autoRestart = GetLocalServerAutoRestart();
    SetLocalServerAutoRestart(false);
    gSeen.clear();
    {
        CMainFrame frame;
        CLocalServerManager* manager = GetLocalServerManager();
        ASSERT_NE(manager, nullptr);
        // The dispatcher as a start makes it, on this test's own channel.
        CLocalServerWindowDispatcher& dispatcher = manager->GetDispatcher();
        ASSERT_TRUE(dispatcher.Create(*client));
        dispatcher.Attach(manager);

        const auto notify = [&](std::int64_t code) {
            const std::size_t before = gSeen.size();
            // From another process's window: wParam is not this process.
            EXPECT_GE(CNotificationSocket::Broadcast(client->GetRuntimeFolder(), getpid() + 1, code), 1);
            return QTest::qWaitFor([&] { return gSeen.size() > before; }, 5000);
        };
        ASSERT_TRUE(notify(eNotifyShowWindow));
        EXPECT_TRUE(manager->IsWindowShown());
        ASSERT_TRUE(notify(eNotifyHideWindow));
        EXPECT_FALSE(manager->IsWindowShown());
        EXPECT_EQ(gSeen, (std::vector<std::int64_t>{eNotifyShowWindow, eNotifyHideWindow}));
        // This process's own notifications are not handled.
        CNotificationSocket::Broadcast(client->GetRuntimeFolder(), getpid(), eNotifyShowWindow);
        ASSERT_TRUE(notify(eNotifyHideWindow));
        EXPECT_EQ(gSeen.size(), 3u);
        EXPECT_FALSE(manager->IsWindowShown());
        client->SetNotificationSocket(nullptr);
    }
    ExchangeLocalServerMessageCallback(previous);
    SetLocalServerAutoRestart(autoRestart);
    const std::string folder = client->GetRuntimeFolder();
    client.reset();
    CDeviceIoControlClient::RemoveChannel(channel);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

} // namespace local_server_watch_test
