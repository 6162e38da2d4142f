// A recording fake of the device link's command interface: it records every call and answers
// with results a test queued (send results, poll results), else with success.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "devices/SCSIScanInterface.h"

struct SRecordedSCSIScanCommand {
    std::vector<std::uint8_t> cdb; // cdbLength bytes
    std::uint32_t dataLength = 0;
    bool dataOut = false;
    bool async = false;
};

class CRecordingSCSIScan : public ISCSIScanInterface {
public:
    std::int32_t OpenDevice(int number) override;
    std::int32_t CloseDevice() override;
    std::int32_t IsDeviceOpen() override { return open ? 0 : -1; }
    std::int32_t TestDevice(int) override { return 0; }
    std::int32_t SendCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                             std::uint32_t dataLength, bool dataOut, bool async) override;
    std::int32_t PollDataReady(std::uint32_t timeoutMs) override;
    std::int32_t GetSense(std::uint32_t* requestStatus, std::uint8_t* sense, std::uint32_t length) override;

    std::deque<std::int32_t> sendResults; // next SendCommand results; 0 when empty
    std::deque<std::int32_t> pollResults; // next PollDataReady results; 0 when empty
    std::int32_t openResult = 0;
    std::vector<std::uint8_t> sense = std::vector<std::uint8_t>(18, 0);
    std::vector<std::uint8_t> replyData; // copied into the buffer of a synchronous data-in command

    bool open = false;
    std::vector<std::string> calls;
    std::vector<SRecordedSCSIScanCommand> commands;
};
