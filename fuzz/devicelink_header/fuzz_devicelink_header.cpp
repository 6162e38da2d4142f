// The device link server's request dispatch over a peer's command header: the input is the
// header (its first 88 bytes, zero-filled when shorter) followed by the data area's first bytes.
// The device is a recording fake whose replies fill the buffer it is given, so a request that
// reached it with a length beyond the data area is caught by the sanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkResult.h"
#include "devicelink/SCSIScanServer.h"
#include "testing/RecordingSCSIScan.h"

namespace {

constexpr std::uint32_t kAreaSize = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> header(kLinkHeaderRoom, 0);
    std::copy_n(data, std::min<std::size_t>(size, kCommandRequestSize), header.begin());
    std::vector<std::uint8_t> area(kAreaSize, 0);
    if (size > kCommandRequestSize)
        std::copy_n(data + kCommandRequestSize, std::min<std::size_t>(size - kCommandRequestSize, kAreaSize), area.begin());

    SetLinkLogSink([](const std::string&) {});
    CRecordingSCSIScan device;
    device.replyData.assign(kAreaSize + 64, 0xA5);
    const std::int32_t result = SCSIScanServer::Dispatch(device, header.data(), area.data(), kAreaSize);
    const SCommandHeader answer = ReadCommandHeader(header.data());
    if (answer.result != result)
        __builtin_trap();
    // Whatever reached the device kept to the header's limits.
    for (const SRecordedSCSIScanCommand& command : device.commands) {
        if (command.cdb.size() > kMaxCdbLength || command.dataLength > kAreaSize)
            __builtin_trap();
    }
    return 0;
}
