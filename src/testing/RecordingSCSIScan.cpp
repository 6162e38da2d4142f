#include "testing/RecordingSCSIScan.h"

#include <algorithm>
#include <cstring>

namespace {

std::int32_t Next(std::deque<std::int32_t>& results) {
    if (results.empty())
        return 0;
    const std::int32_t result = results.front();
    results.pop_front();
    return result;
}

} // namespace

std::int32_t CRecordingSCSIScan::OpenDevice(int number) {
    calls.push_back("open " + std::to_string(number));
    open = openResult >= 0;
    return openResult;
}

std::int32_t CRecordingSCSIScan::CloseDevice() {
    calls.push_back("close");
    open = false;
    return 0;
}

std::int32_t CRecordingSCSIScan::SendCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                                             std::uint32_t dataLength, bool dataOut, bool async) {
    calls.push_back("send");
    commands.push_back({std::vector<std::uint8_t>(cdb, cdb + cdbLength), dataLength, dataOut, async});
    const std::int32_t result = Next(sendResults);
    if (result >= 0 && !async && !dataOut && buffer != nullptr && !replyData.empty())
        std::memcpy(buffer, replyData.data(), std::min<std::size_t>(dataLength, replyData.size()));
    return result;
}

std::int32_t CRecordingSCSIScan::PollDataReady(std::uint32_t) {
    calls.push_back("poll");
    return Next(pollResults);
}

std::int32_t CRecordingSCSIScan::GetSense(std::uint32_t* requestStatus, std::uint8_t* out,
                                          std::uint32_t length) {
    calls.push_back("sense");
    *requestStatus = 0;
    std::memcpy(out, sense.data(), std::min<std::size_t>(length, sense.size()));
    return 0;
}
