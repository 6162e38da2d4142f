#include <gtest/gtest.h>

#include <memory>

#include "devices/AsyncReadQueue.h"
#include "devices/CameraTransferHW.h"
#include "testing/RecordingTransport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A camera back answering the transfer commands: a status reply with the given bytes 4 and 5,
// and data chunks filled with a counting pattern (byte i of the shot is i * 7 mod 251).
class CSimulatedBack : public CSimulatedDevice {
public:
    CSimulatedBack() : CSimulatedDevice(6, "QLVRNS", "BACK") {}

    SSimReply Execute(const SSimCommand& command) override {
        // Replies a test queued answer the data commands first.
        if (command.cdb[0] != 0x08 || (command.cdb[1] != 0x82 && QueuedReplies() > 0))
            return CSimulatedDevice::Execute(command);
        SSimReply reply;
        if (command.cdb[1] == 0x82) {
            std::uint8_t available = 0;
            std::uint8_t phase = 1;
            if (!statusReplies.empty()) {
                std::tie(available, phase) = statusReplies.front();
                statusReplies.erase(statusReplies.begin());
            }
            reply.dataIn = {0, 0, 0, 0, available, phase};
        } else if (command.cdb[5] == 0x92) {
            for (std::uint32_t i = 0; i < command.dataLength; ++i)
                reply.dataIn.push_back(static_cast<std::uint8_t>(((offset + i) * 7) % 251));
            offset += command.dataLength;
        } else if (command.cdb[5] == 0x93) {
            offset = 0;
        }
        return reply;
    }

    std::vector<std::pair<std::uint8_t, std::uint8_t>> statusReplies;
    std::uint32_t offset = 0;
};

class CRecordingCameraHW : public ICameraTransferHW {
public:
    explicit CRecordingCameraHW(CHWInterface* hw) : hw(hw) {}
    CHWInterface* GetInterface() override { return hw; }
    std::uint32_t GetTransferChunkSize() override { return chunkSize; }
    void SetBusy(bool value) override { busy = value; }
    int RunReleaseCallback(AsyncReadQueue*) override { return stored = ++releases; }
    int GetStatusFlags(std::uint32_t& bits, std::uint32_t& reserved, bool& waiting) override {
        ++statusReads;
        bits = statusBits;
        reserved = 0;
        waiting = waitingShot;
        return statusResult;
    }

    CHWInterface* hw;
    std::uint32_t chunkSize = 2048000;
    bool busy = false;
    int releases = 0;
    int stored = 0;
    std::uint32_t statusBits = 2;
    bool waitingShot = true;
    int statusResult = 0;
    int statusReads = 0;
};

class AsyncReadQueueTest : public ::testing::Test {
protected:
    AsyncReadQueueTest() : bus(std::make_shared<CSimulatedBus>()), back(std::make_shared<CSimulatedBack>()) {
        bus->Attach(CDeviceID(0, 1), back);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 1));
        cameraHW = std::make_unique<CRecordingCameraHW>(transport.get());
    }
    std::vector<Bytes> SentCdbs() const {
        std::vector<Bytes> cdbs;
        for (const SRecordedCommand& entry : bus->log)
            cdbs.push_back(entry.command.cdb);
        return cdbs;
    }
    void PollUntilIdle(AsyncReadQueue& queue) {
        for (int i = 0; i < 100 && queue.IsBusy(); ++i)
            transport->DataReady();
    }

    std::shared_ptr<CSimulatedBus> bus;
    std::shared_ptr<CSimulatedBack> back;
    std::unique_ptr<CRecordingTransport> transport;
    std::unique_ptr<CRecordingCameraHW> cameraHW;
};

TEST_F(AsyncReadQueueTest, FiveMebibytesTravelInThreeChunksBetweenStartAndEnd) {
    constexpr std::uint32_t kLength = 5 * 1024 * 1024;
    std::vector<std::uint8_t> area(2 * static_cast<std::size_t>(kLength));
    AsyncReadQueue queue(cameraHW.get(), area.data(), kLength, 2);
    back->statusReplies = {{1, 3}};

    ASSERT_TRUE(queue.StartTransfer(kLength));
    EXPECT_TRUE(cameraHW->busy);
    EXPECT_TRUE(queue.IsBusy());
    PollUntilIdle(queue);

    const std::vector<Bytes> expected = {
        {0x08, 0x82, 0x00, 0x00, 0x06, 0x00}, {0x08, 0xE6, 0x00, 0x00, 0x00, 0x91},
        {0x08, 0xE6, 0x1F, 0x40, 0x00, 0x92}, {0x08, 0xE6, 0x1F, 0x40, 0x00, 0x92},
        {0x08, 0xE6, 0x11, 0x80, 0x00, 0x92}, {0x08, 0xE6, 0x00, 0x00, 0x00, 0x93},
    };
    EXPECT_EQ(SentCdbs(), expected);
    for (const SRecordedCommand& entry : bus->log)
        EXPECT_TRUE(entry.command.async);
    EXPECT_FALSE(cameraHW->busy);

    ASSERT_TRUE(queue.FindReady());
    EXPECT_TRUE(queue.IsReadyUsable());
    EXPECT_TRUE(queue.IsReadyDone());
    ASSERT_EQ(queue.ReadyBytesDone(), kLength);
    // The last entry is used first; the chunks landed back to back.
    EXPECT_EQ(queue.ReadyBuffer(), area.data() + kLength);
    const std::uint8_t* data = queue.ReadyBuffer();
    for (std::uint32_t i : {0u, 2047999u, 2048000u, 4096000u, kLength - 1})
        EXPECT_EQ(data[i], (i * 7) % 251) << i;
    std::int32_t total = 0;
    EXPECT_EQ(queue.CountFilled(total), 1);
    EXPECT_EQ(total, 2); // one filled plus the one the back reported

    EXPECT_EQ(queue.ReleaseReady(), 1);
    EXPECT_EQ(cameraHW->stored, 1);
    EXPECT_FALSE(queue.FindReady());
}

TEST_F(AsyncReadQueueTest, RefusalsAndAnEmptyBack) {
    std::vector<std::uint8_t> area(64);
    AsyncReadQueue queue(cameraHW.get(), area.data(), 32, 2);
    EXPECT_FALSE(queue.StartTransfer(33));
    EXPECT_TRUE(bus->log.empty());
    cameraHW->chunkSize = 0;
    EXPECT_FALSE(queue.StartTransfer(16));
    AsyncReadQueue tiny(cameraHW.get(), area.data(), 4, 2);
    cameraHW->chunkSize = 8;
    EXPECT_FALSE(tiny.StartTransfer(4)); // the 6-byte status reply would not fit
    EXPECT_TRUE(bus->log.empty());

    // Byte 4 = 0: nothing to send; the entry is freed and the queue idle.
    back->statusReplies = {{0, 3}};
    ASSERT_TRUE(queue.StartTransfer(16));
    PollUntilIdle(queue);
    EXPECT_EQ(bus->log.size(), 1u);
    EXPECT_FALSE(queue.FindReady());
    EXPECT_EQ(queue.GetActive(), -1);
    EXPECT_FALSE(cameraHW->busy);

    // Byte 5 = 2 asks again; a failing command ends the transfer with -2.
    back->statusReplies = {{1, 2}, {1, 4}};
    back->QueueReply({2, {}, CSimulatedDevice::SenseData(4, 0x44)});
    bus->log.clear();
    ASSERT_TRUE(queue.StartTransfer(16));
    PollUntilIdle(queue);
    // Status, status again, data start (answered with the queued failure).
    EXPECT_EQ(bus->log.size(), 3u);
    EXPECT_EQ(queue.GetStatus(), -2);
    EXPECT_FALSE(cameraHW->busy);
    EXPECT_EQ(queue.GetPendingReported(), 0);
    ASSERT_TRUE(queue.FindReady());
    EXPECT_FALSE(queue.IsReadyUsable());
}

TEST_F(AsyncReadQueueTest, ContinuousTransfersFillEveryEntryThenStop) {
    std::vector<std::uint8_t> area(10 * 64);
    cameraHW->chunkSize = 64;
    AsyncReadQueue queue(cameraHW.get(), area.data(), 64, 12);
    back->statusReplies.assign(20, {5, 3});
    queue.SetContinuous(true);
    ASSERT_TRUE(queue.StartTransfer(40));
    PollUntilIdle(queue);
    EXPECT_TRUE(queue.IsFull());
    EXPECT_FALSE(queue.IsBusy());
    EXPECT_FALSE(cameraHW->busy);
    std::int32_t total = 0;
    EXPECT_EQ(queue.CountFilled(total), 10);

    // Entries come out in the order they were filled.
    std::vector<const std::uint8_t*> order;
    while (queue.FindReady()) {
        ASSERT_TRUE(queue.IsReadyDone());
        order.push_back(queue.ReadyBuffer());
        queue.ReleaseReady();
    }
    ASSERT_EQ(order.size(), 10u);
    EXPECT_EQ(order.front(), area.data() + 9 * 64);
    EXPECT_EQ(order.back(), area.data());
}

TEST_F(AsyncReadQueueTest, ReleasingAnUnfinishedEntryAbortsItThroughTheCompletion) {
    std::vector<std::uint8_t> area(2 * 4096);
    cameraHW->chunkSize = 1024;
    AsyncReadQueue queue(cameraHW.get(), area.data(), 4096, 2);
    back->statusReplies = {{1, 3}};
    ASSERT_TRUE(queue.StartTransfer(4096));
    transport->DataReady(); // status done, data start pending
    ASSERT_TRUE(queue.FindReady());
    EXPECT_FALSE(queue.IsReadyDone());
    EXPECT_EQ(queue.ReleaseReady(), 1);
    EXPECT_FALSE(queue.IsBusy());
    EXPECT_FALSE(cameraHW->busy);
    EXPECT_FALSE(queue.FindReady());
    // Status read and data start; the abort sent nothing further.
    EXPECT_EQ(bus->log.size(), 2u);

    // A completion that never comes is waited for at most the transport's time-out.
    back->statusReplies = {{1, 3}};
    ASSERT_TRUE(queue.StartTransfer(4096));
    transport->SetHoldCompletions(true);
    transport->SetTimeout(20);
    EXPECT_EQ(queue.CancelAll(), 2);
    EXPECT_FALSE(queue.FindReady());
    EXPECT_EQ(queue.GetActive(), -1);
}

} // namespace

// ---- the table as the camera control sees it (CShotBufferSlots) ----

TEST_F(AsyncReadQueueTest, SlotTableSizeAndClaimOrder) {
    std::vector<std::uint8_t> area(12 * 64);
    EXPECT_EQ(CShotBufferSlots(12, area.data(), 64).GetEntryCount(), 10);
    EXPECT_THROW(CShotBufferSlots(-1, area.data(), 64), std::bad_alloc);
    CShotBufferSlots empty(0, area.data(), 64);
    EXPECT_FALSE(empty.ClaimSlot(10));
    EXPECT_TRUE(empty.IsFull());

    CShotBufferSlots slots(4, area.data(), 64);
    EXPECT_EQ(slots.GetRequestLength(), 0u);
    ASSERT_TRUE(slots.ClaimSlot(40));
    EXPECT_EQ(slots.GetActive(), 3);
    ASSERT_TRUE(slots.ClaimSlot(50));
    EXPECT_EQ(slots.GetActive(), 2);
    EXPECT_EQ(slots.GetEntry(3).sequence, 1u);
    EXPECT_EQ(slots.GetEntry(2).sequence, 2u);
    EXPECT_EQ(slots.GetEntry(2).state, AsyncReadQueue::eStatusRequested);
    EXPECT_EQ(slots.GetEntry(2).requested, 50u);
    EXPECT_EQ(slots.GetEntry(1).buffer, area.data() + 64);
    ASSERT_TRUE(slots.ClaimSlot(1));
    ASSERT_TRUE(slots.ClaimSlot(1));
    // A full table: no slot changes, the counter stays, the size is remembered.
    EXPECT_FALSE(slots.ClaimSlot(60));
    EXPECT_TRUE(slots.IsFull());
    EXPECT_EQ(slots.GetActive(), -1);
    EXPECT_EQ(slots.GetSequence(), 4);
    EXPECT_EQ(slots.GetRequestLength(), 60u);
}

TEST_F(AsyncReadQueueTest, PollStartsATransferOnlyWhenTheBackAllowsIt) {
    struct Case {
        const char* name;
        std::uint32_t bits;
        bool waiting;
        int result;
        bool claimedBefore;
        bool starts;
    } const cases[] = {
        {"ready", 2, true, 0, true, true},
        {"bit 0 set", 3, true, 0, true, false},
        {"bit 1 clear", 0, true, 0, true, false},
        {"no shot waiting", 2, false, 0, true, false},
        {"status read fails", 2, true, -4, true, false},
        {"no claim yet: size unknown", 2, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus->log.clear();
        std::vector<std::uint8_t> area(4 * 64);
        CShotBufferSlots slots(4, area.data(), 64);
        slots.SetCommandObject(cameraHW.get());
        if (c.claimedBefore) {
            ASSERT_TRUE(slots.ClaimSlot(48));
            // The shot was taken: the slot is free again, the size stays.
            ASSERT_EQ(slots.CancelAll(), cameraHW->stored);
        }
        cameraHW->statusBits = c.bits;
        cameraHW->waitingShot = c.waiting;
        cameraHW->statusResult = c.result;
        slots.PollForShot();
        EXPECT_EQ(slots.IsBusy(), c.starts);
        EXPECT_EQ(bus->log.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_EQ(bus->log[0].command.cdb, (Bytes{0x08, 0x82, 0x00, 0x00, 0x06, 0x00}));
            EXPECT_EQ(slots.GetEntry(slots.GetActive()).requested, 48u);
            // In flight: the next poll does not even read the status.
            const int reads = cameraHW->statusReads;
            slots.PollForShot();
            EXPECT_EQ(cameraHW->statusReads, reads);
            EXPECT_EQ(bus->log.size(), 1u);
        }
    }
}
