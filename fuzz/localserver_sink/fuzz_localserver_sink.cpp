// Feeds arbitrary bytes to the readers of the local server sinks: the job descriptor parser, the
// peer status message reader, and the client's reading of a reply in its out sink into the
// buffers of the request it is waiting for (a SCSI command block with its status and sense
// buffers, and a plain request). A parsed job must lie wholly within the input; the reply
// reader writes nothing outside the caller's buffers (they are exactly their size, so a
// sanitizer sees any overrun) and keeps the command block's own addresses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "devices/DeviceIoControlClient.h"
#include "devices/LocalServerMessages.h"
#include "platform/DevicePort.h"
#include "platform/SharedMemory.h"

namespace {

// A client of a channel of this process alone, and the out sink as the server writes it.
struct SReplyChannel {
    SReplyChannel() : channel("-fz" + std::to_string(getpid())), client(channel) {
        if (client.GetSetUpResult() != 0 ||
            out.Map("VANTRELLOCALSERVEROUTSINK-" + std::to_string(geteuid()) + channel, kSinkSize) != 0)
            std::abort();
    }
    // At the process's exit, with the static it is. (A clean-up registered with atexit from the
    // constructor runs after this destructor, on the members it has already destroyed.)
    ~SReplyChannel() {
        const std::string folder = client.GetRuntimeFolder();
        out.Unmap();
        CDeviceIoControlClient::RemoveChannel(channel);
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    SReplyChannel(const SReplyChannel&) = delete;
    SReplyChannel& operator=(const SReplyChannel&) = delete;
    static SReplyChannel& Get() {
        static SReplyChannel channel;
        return channel;
    }
    std::string channel;
    CDeviceIoControlClient client;
    CSharedMemory out;
};

void ReadReplies(const std::uint8_t* data, std::size_t size) {
    SReplyChannel& channel = SReplyChannel::Get();
    std::memset(channel.out.Data(), 0, kSinkSize);
    std::memcpy(channel.out.Data(), data, std::min(size, kSinkSize));

    // A SCSI command waiting for its reply.
    auto status = std::make_unique<std::uint8_t[]>(1);
    auto sense = std::make_unique<std::uint8_t[]>(14);
    auto outData = std::make_unique<std::uint8_t[]>(96);
    std::memset(outData.get(), 0xEE, 96);
    SScsiScanCmd command;
    command.cdbLength = 6;
    command.cdb[0] = 0x12;
    command.cdb[4] = 96;
    command.senseLength = 14;
    command.transferLength = 96;
    command.srbStatus = status.get();
    command.senseBuffer = sense.get();
    std::uint32_t count = 0;
    if (channel.client.DeviceIoControl(5, "/dev/sg0", kIoctlScsiScanCmd, &command, 44, outData.get(), 96, &count,
                                       true)) {
        std::memcpy(channel.out.Data(), data, std::min(size, kSinkSize));
        (void)channel.client.ReadServerResponse();
        // The caller's addresses stay the caller's, whatever the reply says.
        if (command.srbStatus != status.get() || command.senseBuffer != sense.get() || count > 96)
            std::abort();
    }

    // A plain request: 4 bytes in, 8 out.
    std::vector<std::uint8_t> in(4, 1);
    auto plainOut = std::make_unique<std::uint8_t[]>(8);
    count = 0;
    if (channel.client.DeviceIoControl(5, "/dev/sg0", 0x222064, in.data(), 4, plainOut.get(), 8, &count, true)) {
        std::memcpy(channel.out.Data(), data, std::min(size, kSinkSize));
        (void)channel.client.ReadServerResponse();
        if (count > 8)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SJobView job;
    if (ParseJob(data, size, job)) {
        const std::size_t total = job.header.dwTotalLength;
        if (total > size || job.inOffset + job.inLength > total || job.outOffset + job.outLength > total ||
            job.senseOffset + job.senseLength > total)
            std::abort();
        volatile std::uint8_t sink = 0;
        for (std::size_t i = 0; i < job.outLength; ++i)
            sink = sink ^ data[job.outOffset + i];
        (void)DumpJobDescriptor(job.header);
    }
    CPeerStatusMessage peer;
    if (peer.Read(data, size)) {
        if (peer.TotalLength() > size)
            std::abort();
        (void)DumpPeerStatusMessage(peer, true);
    }
    ReadReplies(data, size);
    return 0;
}
