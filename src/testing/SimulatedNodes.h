// A fake of the node layer: SCSI generic nodes by path, each with its host:channel:target:lun
// address and a simulated device. SG_IO hands the request to the device and writes its answer
// back as the kernel would (data, residual, status, sense, host status of a time-out); the
// asynchronous write/poll/read sequence runs the same way, the answer held until it is polled.
// Every request is recorded (unless told not to); the calls may come from several threads. Install it with SetNodeIo for the lifetime of a test.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/NodeIo.h"
#include "testing/SimulatedDevice.h"

// One request as the node received it.
struct SRecordedSgIo {
    std::string path;
    int direction = 0;
    unsigned cmdLen = 0;
    unsigned mxSbLen = 0;
    unsigned dxferLen = 0;
    unsigned timeout = 0;
    std::vector<std::uint8_t> cdb;
    bool async = false;
};

class CSimulatedNodes : public CNodeIo {
public:
    CSimulatedNodes();
    ~CSimulatedNodes() override;

    void AddNode(const std::string& path, std::shared_ptr<CSimulatedDevice> device, int host, int channel,
                 int target, int lun);
    // Opening the node fails with this error number from now on (0 clears it).
    void SetOpenError(const std::string& path, int error);
    // SG_IO (and the asynchronous write) with this opcode fails with EPERM, as the kernel's
    // command filter refuses it; the request is recorded but never reaches the device.
    void RefuseOpcode(const std::string& path, std::uint8_t opcode);
    // The node's BLKSECTGET answer in bytes (0: the ioctl fails).
    void SetTransferLimit(const std::string& path, int bytes);
    // While held, asynchronous requests stay unfinished however often they are polled.
    void SetHoldAsync(bool hold) { fHoldAsync = hold; }
    // A long run (the whole program on simulated devices) keeps no record of the requests
    // and opens.
    void SetRecording(bool record) { fRecording = record; }

    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    ssize_t Write(int fd, const void* bytes, std::size_t size) override;
    ssize_t Read(int fd, void* bytes, std::size_t size) override;
    int PollReadable(int fd, int timeoutMs) override;

    std::vector<SRecordedSgIo> requests;
    std::vector<std::string> opened; // every successful or failed open, in order
    int openDescriptors = 0;
    int busResets = 0;

private:
    struct SNode;
    struct SPending;
    SNode* NodeOf(int fd);
    // Runs one request on the node's device; false with errno set when the node fails.
    bool Run(SNode& node, void* header, bool async);

    std::map<std::string, std::unique_ptr<SNode>> fNodes;
    std::map<int, std::string> fDescriptors;
    std::map<int, std::vector<std::unique_ptr<SPending>>> fPending;
    int fNextFd = 1000;
    bool fHoldAsync = false;
    bool fRecording = true;
    // The program's threads reach the nodes at once; one request at a time, as on one bus.
    std::recursive_mutex fLock;
};
