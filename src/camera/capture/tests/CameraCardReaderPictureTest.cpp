// A stored picture taken out of the card reader of an older back: the reader's ring, fed by the
// simulated type-1 back through its asynchronous transfer commands, hands its current slot to
// ReadPicture, which copies it into the frame in pieces of at most 4 MiB as the slot fills,
// with the progress at the copied share and the frame correcting each piece; a reader whose
// slot ends early or holds nothing, and a cancel, end the copy with the slot given back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/capture/tests/CameraFixture.h"
#include "devices/AsyncReadQueue.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/Progress.h"

namespace camera_card_reader_picture_test {

// Sensor type 2 of an older back: 3120 x 2060 samples.
constexpr std::uint64_t kPictureBytes = 3120ull * 2060 * 2;
constexpr std::uint64_t kPiece = 0x400000;

// What the frame's correction was handed: the words received so far, at each piece.
std::vector<std::int32_t> gCorrectedWords;
void RecordCorrection(std::int32_t words, std::int32_t) { gCorrectedWords.push_back(words); }

class CRecordingProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { positions.push_back(position); }
    bool IsCancelled() override { return cancelAfter >= 0 && static_cast<int>(positions.size()) > cancelAfter; }
    std::vector<std::uint32_t> positions;
    int cancelAfter = -1;
};

class CardReaderPictureTest : public CameraFixture {
protected:
    // A connected type-1 back with room for two frames in its card reader ring, holding a
    // picture of counting bytes that it is ready to send.
    CFixtureCamera& OlderBackWithReader() {
        CFixtureCamera& camera = ConnectedCamera(3);
        m_back->LoadFamily(1, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 6200);
        camera.GetHW()->SetBackType(kBackLegacy);
        camera.GetHW()->DeviceIdentity().firmwareVersion = 6200;
        camera.SetMemoryBudget(static_cast<std::uint32_t>(2 * (kPictureBytes + 16)));
        EXPECT_TRUE(camera.SetSensorType(2, 1, false));
        m_picture.resize(kPictureBytes);
        for (std::size_t i = 0; i < m_picture.size(); ++i)
            m_picture[i] = static_cast<std::uint8_t>((i * 7 + i / 4093) % 253);
        m_back->SetPicture(m_picture);
        // The status reply: one shot to send, data phase.
        m_back->SetLegacyStatusReply({0, 0, 0, 0, 1, 3});
        camera.GetCaptureFrame()->SetExternalShotHandler(&RecordCorrection, 0);
        gCorrectedWords.clear();
        return camera;
    }
    bool FrameHoldsThePicture(CFixtureCamera& camera) const {
        const auto* frame = reinterpret_cast<const std::uint8_t*>(
            camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 0));
        return frame != nullptr && std::memcmp(frame, m_picture.data(), m_picture.size()) == 0;
    }
    // Lets the reader's commands end until it is idle.
    void FinishTransfer(CShotBufferSlots& ring) {
        for (int i = 0; i < 1000 && ring.IsBusy(); ++i)
            m_transport->DataReady();
    }
    std::vector<std::uint8_t> m_picture;
};

// Copied whole once the slot is complete: three 4 MiB pieces and the rest, the progress at
// each piece's share; copied while it fills: a piece for each transfer chunk that arrived
// (the reader's 1 MiB), never more than 4 MiB. Either way the frame holds exactly the
// picture and the slot is given back.
TEST_F(CardReaderPictureTest, SlotIsCopiedIntoTheFrameInPiecesOfAtMostFourMebibytes) {
    for (const bool fillsFirst : {true, false}) {
        SCOPED_TRACE(fillsFirst ? "slot complete before the copy" : "copied as the slot fills");
        CFixtureCamera& camera = OlderBackWithReader();
        CShotBufferSlots* ring = camera.GetCardReaderRing();
        ASSERT_NE(ring, nullptr);
        if (!fillsFirst)
            m_back->SetAsyncTime(15);
        ASSERT_TRUE(ring->StartTransfer(static_cast<std::uint32_t>(kPictureBytes)));
        if (fillsFirst)
            FinishTransfer(*ring);
        CRecordingProgress progress;
        ASSERT_EQ(camera.ReadPicture({&progress, 0, 0, 1000}, false, true), 0);
        EXPECT_TRUE(FrameHoldsThePicture(camera));
        ASSERT_FALSE(gCorrectedWords.empty());
        EXPECT_EQ(gCorrectedWords.back(), static_cast<std::int32_t>(kPictureBytes / 2));
        if (fillsFirst) {
            EXPECT_EQ(gCorrectedWords, (std::vector<std::int32_t>{0x200000, 0x400000, 0x600000,
                                                                  static_cast<std::int32_t>(kPictureBytes / 2)}));
            EXPECT_EQ(progress.positions, (std::vector<std::uint32_t>{326, 652, 978, 1000}));
        } else {
            EXPECT_EQ(gCorrectedWords.size(), 13u);
            EXPECT_EQ(gCorrectedWords.front(), 0x80000);
            for (std::size_t k = 1; k < gCorrectedWords.size(); ++k)
                EXPECT_LE(std::int64_t{gCorrectedWords[k]} - gCorrectedWords[k - 1], std::int64_t{kPiece / 2});
            EXPECT_EQ(progress.positions.size(), gCorrectedWords.size());
            EXPECT_EQ(progress.positions.back(), 1000u);
        }
        // The slot went back to the reader.
        std::int32_t total = 0;
        EXPECT_EQ(ring->CountFilled(total), 0);
        EXPECT_FALSE(ring->FindReady());
    }
}

// A back with nothing to send ends the copy at once, a slot cut short by a failed chunk gives
// -2 with nothing more copied than arrived, and a cancel stops between pieces; each time the
// slot is given back.
TEST_F(CardReaderPictureTest, TheReadersEndAndACancelStopTheCopy) {
    {
        SCOPED_TRACE("nothing to send");
        CFixtureCamera& camera = OlderBackWithReader();
        m_back->SetLegacyStatusReply({0, 0, 0, 0, 0, 1});
        CShotBufferSlots* ring = camera.GetCardReaderRing();
        ASSERT_TRUE(ring->StartTransfer(static_cast<std::uint32_t>(kPictureBytes)));
        const std::uint32_t before = m_clock.Now();
        EXPECT_EQ(camera.ReadPicture({}, false, true), -2);
        EXPECT_LT(m_clock.Now() - before, 1000u);
        EXPECT_TRUE(gCorrectedWords.empty());
        EXPECT_FALSE(ring->FindReady());
    }
    {
        SCOPED_TRACE("chunk fails");
        CFixtureCamera& camera = OlderBackWithReader();
        CShotBufferSlots* ring = camera.GetCardReaderRing();
        ASSERT_TRUE(ring->StartTransfer(static_cast<std::uint32_t>(kPictureBytes)));
        // Status read, data start and two chunks end well (the second was sent when the
        // first ended); the third fails.
        for (int i = 0; i < 3; ++i)
            m_transport->DataReady();
        m_back->FailNext(0x08);
        EXPECT_EQ(camera.ReadPicture({}, false, true), -2);
        ASSERT_FALSE(gCorrectedWords.empty());
        EXPECT_EQ(gCorrectedWords.back(), 0x100000);
        EXPECT_FALSE(ring->FindReady());
    }
    {
        SCOPED_TRACE("cancel");
        CFixtureCamera& camera = OlderBackWithReader();
        CShotBufferSlots* ring = camera.GetCardReaderRing();
        ASSERT_TRUE(ring->StartTransfer(static_cast<std::uint32_t>(kPictureBytes)));
        CRecordingProgress progress;
        progress.cancelAfter = 2;
        EXPECT_EQ(camera.ReadPicture({&progress, 0, 0, 1000}, false, true), -6);
        EXPECT_EQ(gCorrectedWords.size(), 3u);
        EXPECT_FALSE(ring->IsBusy());
        EXPECT_FALSE(ring->FindReady());
    }
}

// A camera that goes while its reader is mid-transfer ends the transfer first, through its
// command layer: the transport keeps no completion that would reach the gone ring, and the
// commands that follow are the transport's own.
TEST_F(CardReaderPictureTest, ACameraGoingMidTransferEndsTheReaderFirst) {
    CFixtureCamera& camera = OlderBackWithReader();
    CShotBufferSlots* ring = camera.GetCardReaderRing();
    ASSERT_TRUE(ring->StartTransfer(static_cast<std::uint32_t>(kPictureBytes)));
    for (int i = 0; i < 3; ++i)
        m_transport->DataReady();
    ASSERT_TRUE(ring->IsBusy());
    ASSERT_TRUE(m_transport->HasCompletionHandler());
    m_camera.reset();
    EXPECT_FALSE(m_transport->HasCompletionHandler());
    EXPECT_TRUE(m_transport->DataReady());
}

} // namespace camera_card_reader_picture_test
