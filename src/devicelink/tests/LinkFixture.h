// A fixture with a clean link of this test program, the link's log lines, and a raw peer that
// writes request headers and signals them as any client process could.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "devicelink/CommandHeader.h"
#include "devicelink/LinkNames.h"
#include "devicelink/LinkResult.h"
#include "devicelink/MemMap.h"
#include "devicelink/ProcessSync.h"

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveTestLinkObjects();
        SetLinkLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override { SetLinkLogSink(nullptr); }

    struct SPeer {
        MemMap map{kLinkBufferSize + kLinkHeaderRoom, kCmdMemMapName};
        ProcessSync command{kCommandSyncName};
        ProcessSync reply{kReplySyncName};

        // Writes the header bytes (and runs `fill` on the data area) under the lock and signals.
        template <typename Fill>
        void Post(const std::vector<std::uint8_t>& header, Fill fill) {
            std::uint8_t* view = nullptr;
            ASSERT_EQ(map.Lock(kLinkWaitForever, &view), 0);
            std::copy(header.begin(), header.end(), view + kLinkBufferSize);
            fill(view);
            map.Unlock();
            ASSERT_EQ(command.Signal(), 0);
        }
        void Post(const std::vector<std::uint8_t>& header) {
            Post(header, [](std::uint8_t*) {});
        }
        // A copy of the header and the first `dataBytes` of the data area.
        std::vector<std::uint8_t> Read(std::size_t headerBytes = kCommandRequestSize, std::size_t dataBytes = 0) {
            std::uint8_t* view = nullptr;
            EXPECT_EQ(map.Lock(kLinkWaitForever, &view), 0);
            std::vector<std::uint8_t> bytes(view + kLinkBufferSize, view + kLinkBufferSize + headerBytes);
            bytes.insert(bytes.end(), view, view + dataBytes);
            map.Unlock();
            return bytes;
        }
    };

    // A simple request header (24 bytes) with its size field as given.
    static std::vector<std::uint8_t> Simple(std::uint32_t type, std::uint32_t size, std::uint32_t index = 0) {
        std::vector<std::uint8_t> bytes(kCommandRequestSize, 0);
        WriteSimpleRequest(bytes.data(), type, index, 1);
        bytes[4] = static_cast<std::uint8_t>(size);
        return bytes;
    }
    static std::vector<std::uint8_t> Command(std::vector<std::uint8_t> cdb, std::uint32_t dataLength, bool dataOut,
                                             std::uint32_t size = kCommandRequestSize, std::uint32_t cdbLength = 0) {
        SCommandHeader header;
        std::copy(cdb.begin(), cdb.end(), header.cdb.begin());
        header.cdbLength = cdbLength != 0 ? cdbLength : static_cast<std::uint32_t>(cdb.size());
        header.dataLength = dataLength;
        header.dataOut = dataOut ? 1 : 0;
        header.requestId = 1;
        std::vector<std::uint8_t> bytes(kCommandRequestSize, 0);
        WriteCommandRequest(bytes.data(), header);
        bytes[4] = static_cast<std::uint8_t>(size);
        return bytes;
    }
    // Log lines that contain `text`.
    int LinesWith(const std::string& text) const {
        int count = 0;
        for (const std::string& line : log)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::vector<std::string> log;
};
