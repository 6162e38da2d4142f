// CDeviceIoControlServer: the server role of the local server channel. A reader thread waits for
// the in-sink data event, answers peer status messages that ask for a reply, and runs each job on
// the device it names (opened once and kept by name) through the platform's port call, writing the
// reply to the out sink. A running server holds the channel's lock file and stops on a shutdown
// message or a stop notification.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/DeviceIoControlClient.h"
#include "platform/LocalNotification.h"

class CDeviceIoControlServer : public CDeviceIoControlClient {
public:
    explicit CDeviceIoControlServer(std::string channel = {});
    ~CDeviceIoControlServer() override;

    // False when the sinks are missing or another server of the channel runs.
    bool Start();
    void Stop();
    // Blocks until a shutdown message or a stop notification arrived (or Stop ran).
    void WaitForShutdown();

    std::string GetClientName();
    std::string GetInquiryText();
    std::uint32_t GetClientWaitPeriod();

private:
    void ReaderLoop();
    void NotificationLoop();
    void HandleMessage(const std::vector<std::uint8_t>& bytes);
    void HandlePeer(const CPeerStatusMessage& message);
    void RunJob(const std::vector<std::uint8_t>& bytes);
    void WriteReply(CDeviceIoControlMessage& reply, const std::uint8_t* in, const std::uint8_t* out);
    int DeviceFor(const std::string& name);
    void RequestShutdown();

    CServerLockFile fLock;
    CNotificationSocket fSocket;
    std::thread fReader;
    std::thread fNotifier;
    std::atomic<bool> fStop{false};
    bool fRunning = false;
    std::mutex fStateLock;
    std::condition_variable fShutdownSignal;
    bool fShutdown = false;
    std::string fClientName;
    std::string fInquiryText;
    std::uint32_t fClientWaitPeriod = kWaitForever;
    std::map<std::string, int> fDevices;
};
