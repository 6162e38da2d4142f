// Data moved to and from the back in 32 KiB pieces and the back's store request: the pieces
// a read asks for with their last-piece and start flags, verify, progress and cancel, pieces
// the back answers wrongly; writes and store requests as the simulated back receives them,
// and the store wait on the camera's clock.
#include <functional>
#include <numeric>
#include <vector>

#include "camera/capture/tests/CameraFixture.h"
#include "settings/Progress.h"

namespace {

// A command layer whose picture reads serve bytes from a test vector and record each call.
class CChunkBack : public CCameraHW {
public:
    explicit CChunkBack(ICameraHWOwner* owner) : CCameraHW(owner) {}

    struct SCall {
        std::uint32_t asked = 0;
        bool last = false;
        bool first = false;
    };
    int ReadImageChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async, int index,
                       bool allowQueue) override {
        (void)async, (void)index, (void)allowQueue;
        calls.push_back({length, end, first});
        if (first)
            position = 0;
        const auto call = static_cast<int>(calls.size()) - 1;
        if (call == errorAt)
            return -2;
        std::uint32_t give = std::min<std::uint32_t>(length, shortenTo);
        give = std::min<std::uint32_t>(give, static_cast<std::uint32_t>(source.size() - position));
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(position), give, static_cast<std::uint8_t*>(data));
        position += give;
        length = give;
        if (call == claimAt)
            length = claimedLength;
        return call < pendingCalls ? 1 : 0;
    }

    std::vector<SCall> calls;
    std::vector<std::uint8_t> source;
    std::size_t position = 0;
    std::uint32_t shortenTo = 0xFFFFFFFF;
    int errorAt = -1;
    int pendingCalls = 0;
    // The call at this index reports this many bytes whatever it delivered.
    int claimAt = -1;
    std::uint32_t claimedLength = 0;
};

class CRecordingProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { positions.push_back(position); }
    bool IsCancelled() override { return ++asked > cancelAfter; }
    std::vector<std::uint32_t> positions;
    int asked = 0;
    int cancelAfter = 1 << 30;
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

class TransferTest : public CameraFixture {
protected:
    CChunkBack& ChunkCamera(std::size_t bytes) {
        CFixtureCamera& camera = MakeCamera();
        auto back = std::make_unique<CChunkBack>(&camera);
        m_chunks = back.get();
        camera.ReplaceCommandLayer(std::move(back));
        m_chunks->source = Pattern(bytes);
        return *m_chunks;
    }
    bool Read(std::vector<std::uint8_t>& into, int kind = CCamera::kTransferRead, CProgress* progress = nullptr) {
        CCamera::STransferRequest request;
        request.data = into.data();
        request.start = true;
        request.kind = kind;
        request.range = {progress, 100, 0, 300};
        return m_camera->TransferData(request, static_cast<std::int32_t>(into.size()));
    }
    CChunkBack* m_chunks = nullptr;
};

TEST_F(TransferTest, ReadsIn32KiBPiecesWithTheLastPieceFlagOnTheRest) {
    struct Case {
        std::size_t bytes;
        std::vector<std::uint32_t> pieces;
    };
    for (const Case& c : {Case{70000, {32768, 32768, 4464}}, Case{32768, {32768}}, Case{32769, {32768, 1}}}) {
        SCOPED_TRACE(c.bytes);
        CChunkBack& back = ChunkCamera(c.bytes);
        std::vector<std::uint8_t> data(c.bytes, 0xEE);
        CRecordingProgress progress;
        ASSERT_TRUE(Read(data, CCamera::kTransferRead, &progress));
        EXPECT_EQ(data, back.source);
        ASSERT_EQ(back.calls.size(), c.pieces.size());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(back.calls[i].asked, c.pieces[i]);
            EXPECT_EQ(back.calls[i].last, i + 1 == c.pieces.size());
            EXPECT_EQ(back.calls[i].first, i == 0);
        }
        // Progress from base + from towards base + to, the last piece at base + to.
        EXPECT_EQ(progress.positions.size(), c.pieces.size());
        EXPECT_EQ(progress.positions.back(), 400u);
    }
    EXPECT_EQ(ChunkCamera(70000).calls.size(), 0u);
    std::vector<std::uint8_t> data(70000);
    CRecordingProgress progress;
    ASSERT_TRUE(Read(data, CCamera::kTransferRead, &progress));
    EXPECT_EQ(progress.positions, (std::vector<std::uint32_t>{200, 300, 400}));
}

TEST_F(TransferTest, NothingToMoveSucceedsWithoutAsking) {
    CChunkBack& back = ChunkCamera(10);
    std::vector<std::uint8_t> data(10);
    CCamera::STransferRequest request;
    request.data = data.data();
    EXPECT_TRUE(m_camera->TransferData(request, 0));
    EXPECT_TRUE(m_camera->TransferData(request, -5));
    EXPECT_TRUE(back.calls.empty());
}

TEST_F(TransferTest, VerifyFailsAtTheFirstDifferingPiece) {
    for (std::size_t differing : {std::size_t{5}, std::size_t{40000}, std::size_t{69999}}) {
        SCOPED_TRACE(differing);
        CChunkBack& back = ChunkCamera(70000);
        std::vector<std::uint8_t> data = back.source;
        ASSERT_TRUE(Read(data, CCamera::kTransferVerify));
        EXPECT_EQ(back.calls.size(), 3u);
        data[differing] ^= 0x40;
        const std::vector<std::uint8_t> before = data;
        back.calls.clear();
        EXPECT_FALSE(Read(data, CCamera::kTransferVerify));
        // Verify reads into its own buffer: the caller's data stay as they were.
        EXPECT_EQ(data, before);
        EXPECT_EQ(back.calls.size(), differing / 32768 + 1);
    }
}

TEST_F(TransferTest, WrongPieceAnswersFailTheTransfer) {
    // A piece answered with no bytes used to repeat for ever; one with more bytes than asked
    // ran past the caller's data; an error and a cancel end the transfer too.
    const std::vector<std::function<void(CChunkBack&)>> faults = {
        [](CChunkBack& back) { back.claimAt = 1, back.claimedLength = 0; },
        [](CChunkBack& back) { back.claimAt = 1, back.claimedLength = 32769; },
        [](CChunkBack& back) { back.claimAt = 2, back.claimedLength = 4465; },
        [](CChunkBack& back) { back.errorAt = 1; },
    };
    for (std::size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(i);
        CChunkBack& back = ChunkCamera(70000);
        faults[i](back);
        std::vector<std::uint8_t> data(70000);
        EXPECT_FALSE(Read(data));
        EXPECT_LE(back.calls.size(), 3u);
    }
    CChunkBack& back = ChunkCamera(70000);
    back.pendingCalls = 3;
    std::vector<std::uint8_t> data(70000);
    CRecordingProgress progress;
    progress.cancelAfter = 0;
    EXPECT_FALSE(Read(data, CCamera::kTransferRead, &progress));
    EXPECT_EQ(back.calls.size(), 1u);
}

TEST_F(TransferTest, ShortenedAndPendingPiecesCarryOn) {
    CChunkBack& back = ChunkCamera(70000);
    back.shortenTo = 20000;
    back.pendingCalls = 2;
    std::vector<std::uint8_t> data(70000);
    ASSERT_TRUE(Read(data));
    EXPECT_EQ(data, back.source);
    ASSERT_EQ(back.calls.size(), 4u);
    EXPECT_EQ(back.calls[1].asked, 32768u);
    EXPECT_EQ(back.calls[2].asked, 30000u);
    EXPECT_TRUE(back.calls[2].last);
    EXPECT_EQ(back.calls[3].asked, 10000u);
    EXPECT_TRUE(back.calls[3].last);
    // The pending pieces turned the camera's wait once each.
    EXPECT_EQ(m_camera->idleTurns, 2);
}

std::uint32_t Length6(const SSimCommand& command) {
    return static_cast<std::uint32_t>(command.cdb[2]) << 16 | static_cast<std::uint32_t>(command.cdb[3]) << 8 |
           command.cdb[4];
}

TEST_F(TransferTest, WritesReachTheBackAsUploadCommands) {
    CFixtureCamera& camera = ConnectedCamera(3);
    const std::vector<std::uint8_t> source = Pattern(70000);
    std::vector<std::uint8_t> data = source;
    CCamera::STransferRequest request;
    request.data = data.data();
    request.start = true;
    request.kind = CCamera::kTransferWrite;
    ASSERT_TRUE(camera.TransferData(request, 70000));

    const std::vector<SSimCommand> writes = m_back->CommandsWithOpcode(0x0A);
    ASSERT_EQ(writes.size(), 4u);
    // The start command without data, then the three blocks.
    EXPECT_EQ(std::vector<std::uint8_t>(writes[0].cdb.begin(), writes[0].cdb.begin() + 6),
              (std::vector<std::uint8_t>{0x0A, 0x82, 0, 0, 0, 26}));
    std::vector<std::uint8_t> received;
    const std::uint32_t lengths[] = {32768, 32768, 4464};
    for (int i = 0; i < 3; ++i) {
        const SSimCommand& block = writes[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(block.cdb[1], 0x82);
        EXPECT_EQ(block.cdb[5], 27);
        EXPECT_EQ(Length6(block), lengths[i]);
        received.insert(received.end(), block.dataOutBytes.begin(), block.dataOutBytes.end());
    }
    EXPECT_EQ(received, source);
}

TEST_F(TransferTest, StoreRequestIsFollowedOnTheCameraClock) {
    for (bool secondForm : {false, true}) {
        SCOPED_TRACE(secondForm);
        CFixtureCamera& camera = ConnectedCamera(3);
        m_clock.Advance(1000); // the status of the connect is old
        // Storing (back state 6) for 1200 ms, then ready again.
        const std::uint32_t start = m_clock.Now();
        m_back->SetStatusTimeline({{0, 1, 6, 0}, {start + 1200, 1, 2, 0}});
        CRecordingProgress progress;
        ASSERT_TRUE(camera.CommitToFlash(0x12345678, secondForm, {&progress, 0, 0, 100}));
        const std::uint32_t waited = m_clock.Now() - start;
        EXPECT_GE(waited, 1200u);
        EXPECT_LT(waited, 2000u);
        EXPECT_FALSE(progress.positions.empty());

        const std::vector<SSimCommand> writes = m_back->CommandsWithOpcode(0x0A);
        ASSERT_FALSE(writes.empty());
        const SSimCommand& store = writes.back();
        EXPECT_EQ(std::vector<std::uint8_t>(store.cdb.begin(), store.cdb.begin() + 6),
                  (std::vector<std::uint8_t>{0x0A, 0xE6, 0, 0, 4, static_cast<std::uint8_t>(secondForm ? 161 : 162)}));
        EXPECT_EQ(store.dataOutBytes, (std::vector<std::uint8_t>{0x20, 0x34, 0x56, 0x78}));
    }
}

TEST_F(TransferTest, StoreWaitEndsOnAFailedReadACancelOrAfter15Seconds) {
    {
        CFixtureCamera& camera = ConnectedCamera(3);
        m_clock.Advance(1000);
        m_back->SetStatusTimeline({{0, 1, 6, 0}});
        const std::uint32_t start = m_clock.Now();
        EXPECT_FALSE(camera.CommitToFlash(1, false, {}));
        const std::uint32_t waited = m_clock.Now() - start;
        EXPECT_GE(waited, 15000u);
        EXPECT_LT(waited, 16000u);
    }
    {
        CFixtureCamera& camera = ConnectedCamera(3);
        m_clock.Advance(1000);
        m_back->SetStatusTimeline({{0, 1, 6, 0}});
        CRecordingProgress progress;
        progress.cancelAfter = 2;
        const std::uint32_t start = m_clock.Now();
        EXPECT_FALSE(camera.CommitToFlash(1, false, {&progress, 0, 0, 100}));
        EXPECT_LT(m_clock.Now() - start, 2000u);
    }
    {
        CFixtureCamera& camera = ConnectedCamera(3);
        m_clock.Advance(1000);
        m_back->FailNext(0x5A);
        EXPECT_FALSE(camera.CommitToFlash(1, false, {}));
    }
    {
        // The back refuses the store command.
        CFixtureCamera& camera = ConnectedCamera(3);
        m_back->FailNext(0x0A);
        EXPECT_FALSE(camera.CommitToFlash(1, true, {}));
    }
    {
        // The back is gone: the store command is not sent and the request fails.
        CFixtureCamera& camera = MakeCamera();
        EXPECT_FALSE(camera.CommitToFlash(1, false, {}));
    }
}

} // namespace

namespace {

TEST_F(TransferTest, NumberedCommandsRefusedBeforeAnythingIsSent) {
    CFixtureCamera& camera = ConnectedCamera(3);
    CCameraHW& hw = *camera.GetHW();
    const std::size_t sent = m_bus->log.size();
    EXPECT_EQ(hw.SendLegacyCommand(0, 66, nullptr, false), 253);
    EXPECT_EQ(hw.SendLegacyCommand(0, -1, nullptr, false), 253);
    // Command 33 belongs to type-2 backs.
    EXPECT_EQ(hw.SendLegacyCommand(1, 33, nullptr, false), 252);
    EXPECT_EQ(m_bus->log.size(), sent);
    EXPECT_EQ(hw.TakeLastCommandStatus(), 0xFFFF);
    // Command 0 reads the six-byte status reply: 08 82 00 00 06 00.
    std::uint8_t reply[6] = {};
    EXPECT_EQ(hw.SendLegacyCommand(6, 0, reply, false), 0);
    const SSimCommand& status = m_bus->log.back().command;
    EXPECT_EQ(status.cdb, (std::vector<std::uint8_t>{0x08, 0x82, 0, 0, 6, 0}));
    // Command 37's block carries the full length; the transport moves its low byte only.
    std::uint8_t longReply[0x0104] = {};
    EXPECT_EQ(hw.SendLegacyCommand(0x0104, 37, longReply, false), 0);
    const SSimCommand& shortRead = m_bus->log.back().command;
    EXPECT_EQ(shortRead.cdb, (std::vector<std::uint8_t>{0x08, 0xE6, 0, 0x01, 0x04, 166}));
    EXPECT_EQ(shortRead.dataLength, 4u);
    // A start that fails writes nothing and reports no bytes taken.
    m_back->FailNext(0x0A);
    std::uint8_t block[8] = {};
    std::uint32_t length = sizeof block;
    EXPECT_EQ(hw.WriteLegacyBlock(block, length, true), 254);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(m_back->CommandsWithOpcode(0x0A).size(), 1u);

    CFixtureCamera& unconnected = MakeCamera();
    EXPECT_EQ(unconnected.GetHW()->SelectLegacySlot(1, false), 255);
}

} // namespace
