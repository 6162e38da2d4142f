#include <gtest/gtest.h>

#include "camera/capture/QmfLib.h"
#include "camera/capture/tests/QmfFixture.h"
#include "core/WaitCursor.h"

namespace {

using namespace qmf_test;

class QmfRelayTest : public QmfFixture {};

std::vector<std::uint8_t> PageBytes(CSimulatedCameraBack& back, std::size_t from, std::size_t count) {
    const std::vector<std::uint8_t>& page = back.Page(0x2D);
    return {page.begin() + static_cast<std::ptrdiff_t>(from), page.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST_F(QmfRelayTest, ConnectHandsTheBodyOverAndStartsTheRelay) {
    CFixtureCamera& camera = RelayCamera(3);
    m_back->SetPageField(0x25, 3, 2, 1);
    auto library = ConnectedLibrary(camera);
    EXPECT_EQ(m_back->Page(0x25)[6], 128);
    EXPECT_EQ(m_back->Page(0x25)[4], 1); // the body action of a version-2 page
    EXPECT_EQ(m_back->Page(0x2C)[4], 128);
    EXPECT_EQ(m_back->Page(0x2D)[4], 1);
    EXPECT_TRUE(library->GetDevice()->IsConnected());
    EXPECT_FALSE(library->CanBulkDownload());
    // A connected device object stays: a second selection is refused.
    EXPECT_EQ(library->SelectInterface(), 4);

    // A relay that never comes ready: message 14 and no connection; without a progress
    // reporter nothing connects at all.
    m_back->LoadRelayPage(1, false);
    CQmfLib refused(&m_progress, &camera, &RecordLog);
    refused.SelectInterface();
    EXPECT_EQ(refused.Connect(), 1);
    EXPECT_EQ(m_catalogue.boxes, std::vector<std::string>{"10/14|"});
    CQmfLib silent(nullptr, &camera, &RecordLog);
    silent.SelectInterface();
    EXPECT_EQ(silent.Connect(), 1);
}

// The wait cursor shows from before the body is handed over until the relay runs, and goes
// back on a connect that fails early too.
TEST_F(QmfRelayTest, ConnectShowsTheWaitCursorThroughout) {
    struct CRecordingCursor : IWaitCursor {
        CSimulatedCameraBack* back = nullptr;
        int depth = 0;
        std::vector<std::string> calls;
        void BeginWaitCursor() override {
            ++depth;
            calls.push_back("begin body " + std::to_string(back->Page(0x25)[6]));
        }
        void EndWaitCursor() override {
            --depth;
            calls.push_back("end relay " + std::to_string(back->Page(0x2D)[4]));
        }
    } cursor;
    cursor.back = m_back.get();
    SetWaitCursor(&cursor);
    CFixtureCamera& camera = RelayCamera(3);
    const std::uint8_t bodyBefore = m_back->Page(0x25)[6];
    ASSERT_NE(bodyBefore, 128);
    auto library = ConnectedLibrary(camera);
    CQmfLib silent(nullptr, &camera, &RecordLog);
    silent.SelectInterface();
    EXPECT_EQ(silent.Connect(), 1);
    SetWaitCursor(nullptr);
    EXPECT_EQ(cursor.calls, (std::vector<std::string>{"begin body " + std::to_string(bodyBefore), "end relay 1",
                                                      "begin body 128", "end relay 1"}));
    EXPECT_EQ(cursor.depth, 0);
}

// A type-7 back's connect shows the wait cursor the same way: from before its body is handed
// over until its relay runs.
TEST_F(QmfRelayTest, ATypeSevenConnectShowsTheWaitCursorThroughout) {
    CFixtureCamera& camera = RelayCamera(7, 2);
    struct CRecordingCursor : IWaitCursor {
        CSimulatedCameraBack* back = nullptr;
        std::vector<std::string> calls;
        void BeginWaitCursor() override { calls.push_back("begin body " + std::to_string(back->Page(0x25)[8])); }
        void EndWaitCursor() override { calls.push_back("end relay " + std::to_string(back->Page(0x2D)[4])); }
    } cursor;
    cursor.back = m_back.get();
    const int before = m_back->Page(0x25)[8];
    ASSERT_NE(before, 28);
    SetWaitCursor(&cursor);
    auto library = ConnectedLibrary(camera);
    SetWaitCursor(nullptr);
    EXPECT_EQ(cursor.calls, (std::vector<std::string>{"begin body " + std::to_string(before), "end relay 1"}));
}

TEST_F(QmfRelayTest, TypeSevenBacksGetTheirOwnDeviceAndBulkByPageVersion) {
    for (const auto& [version, bulk] : {std::pair{1, false}, std::pair{2, true}}) {
        CFixtureCamera& camera = RelayCamera(7, static_cast<std::uint8_t>(version));
        auto library = ConnectedLibrary(camera);
        EXPECT_NE(dynamic_cast<CQmfCalvex2*>(library->GetDevice()), nullptr);
        EXPECT_EQ(library->CanBulkDownload(), bulk) << version;
        EXPECT_EQ(m_back->Page(0x25)[8], 28);
    }
}

TEST_F(QmfRelayTest, SendMessageFramesTheMessageOnThePage) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    const std::uint8_t info[4] = {0x84, 0x50, 1, 0x80};
    EXPECT_EQ(library->SendMessage(info), 0);
    EXPECT_EQ(PageBytes(*m_back, 16, 6), (std::vector<std::uint8_t>{0x84, 0x50, 1, 0x80, 0x55, 0xFF}));
    EXPECT_EQ(m_back->Page(0x2D)[11], 5);
    EXPECT_EQ(m_back->Page(0x2D)[10], 1);

    std::uint8_t longest[30] = {0x84, 0x50, 27};
    for (int i = 3; i < 30; ++i)
        longest[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(library->SendMessage(longest), 0);
    std::uint8_t check = 0;
    for (std::uint8_t b : longest)
        check ^= b;
    std::vector<std::uint8_t> expected(longest, longest + 30);
    expected.push_back(check);
    expected.push_back(0xFF);
    EXPECT_EQ(PageBytes(*m_back, 16, 32), expected);
    EXPECT_EQ(m_back->Page(0x2D)[11], 31);

    const std::size_t writes = Sent(0x55);
    longest[2] = 28;
    EXPECT_EQ(library->SendMessage(longest), 13);
    EXPECT_EQ(Sent(0x55), writes);
    EXPECT_EQ(m_back->RelayFaults(), 0);
    EXPECT_EQ(m_back->RelayMessages().size(), 2u);

    // A page write the back refuses is reported, not passed off as sent.
    m_back->FailNext(0x55);
    EXPECT_EQ(library->SendMessage(info), 5);
    m_back->FailNext(0x55);
    EXPECT_EQ(library->SetRelayMode(true), 5);
}

TEST_F(QmfRelayTest, RepliesAreMatchedByTheirBytesAndCutToTheArea) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    // The bus answers the next message with a reply of 40 bytes whose byte 3 is 0x77.
    m_back->SetRelayBus([](const CSimulatedCameraBack::SRelayEvent& event, std::vector<std::vector<std::uint8_t>>& out) {
        if (event.kind == CSimulatedCameraBack::SRelayEvent::EKind::kMessage) {
            std::vector<std::uint8_t> reply(40, 0xEE);
            reply[0] = 0x50;
            reply[1] = 0x84;
            reply[3] = 0x77;
            out.push_back(reply);
        }
        return true;
    });
    const std::uint8_t message[4] = {0x84, 0x50, 1, 0x80};
    struct Case {
        std::uint8_t byte0, byte3, mask;
        std::int32_t result;
    } cases[] = {
        {0x50, 0x77, 0, 0}, {0x50, 0x81, 4, 0}, {0x51, 0x77, 1, 0}, {0x50, 0x81, 0, 9}, {0x51, 0x77, 0, 9},
    };
    for (const Case& c : cases) {
        library->SendMessage(message);
        std::uint8_t buffer[40] = {};
        const std::uint32_t start = m_clock.Now();
        EXPECT_EQ(library->WaitForReply(buffer, 1000, c.byte0, 0x84, c.byte3, c.mask), c.result) << int(c.mask);
        if (c.result == 9)
            EXPECT_GT(m_clock.Now() - start, 1000u);
        else
            EXPECT_EQ(buffer[31], 0xEE);
        EXPECT_EQ(buffer[32], 0); // never more than the 32-byte area
    }
    std::uint8_t buffer[32];
    EXPECT_EQ(library->Read(buffer), 8);
}

TEST_F(QmfRelayTest, WaitIdleGivesUpJustPastAHundredMilliseconds) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    m_bus.mode = CSimulatedCameraBus::EMode::kAbsent;
    const std::uint8_t message[4] = {0x84, 0x50, 1, 0x80};
    library->SendMessage(message);
    const std::uint32_t start = m_clock.Now();
    EXPECT_EQ(library->WaitIdle(), 17);
    EXPECT_GT(m_clock.Now() - start, 100u);
    EXPECT_LE(m_clock.Now() - start, 110u);

    m_bus.mode = CSimulatedCameraBus::EMode::kNormal;
    m_back->SetRelayBusyReads(3);
    library->SendMessage(message);
    EXPECT_EQ(library->WaitIdle(), 0);
}

TEST_F(QmfRelayTest, ErrorTextsAndFormatting) {
    SetMessageFactory(nullptr);
    EXPECT_EQ(ErrorText(19), "User aborted the download");
    EXPECT_EQ(ErrorText(0), "No error!");
    EXPECT_EQ(ErrorText(20), "Illegal error number");
    EXPECT_EQ(ErrorText(-6), "Illegal error number");
    SetMessageFactory(&m_catalogue);
    EXPECT_EQ(ErrorText(9), "11/10|");
    EXPECT_EQ(FormatText(nullptr), "");
    EXPECT_EQ(FormatText("%s-%d", "a", 5), "a-5");
    // Longer texts are cut at the bound, never written past it.
    EXPECT_EQ(FormatText("%s", std::string(5000, 'x').c_str()).size(), 2999u);
}

TEST_F(QmfRelayTest, BulkDownloadSplitsIntoTheBacksTransferSize) {
    CFixtureCamera& camera = RelayCamera(7, 2);
    m_transport->SetMaxTransferSize(409600);
    auto library = ConnectedLibrary(camera);
    std::vector<std::uint8_t> data(1u << 20);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
        sum += data[i];
    }
    ASSERT_EQ(library->BulkDownload(data.data(), static_cast<std::uint32_t>(data.size())), 0);
    const auto writes = m_back->CommandsWithOpcode(0x2A);
    ASSERT_EQ(writes.size(), 4u);
    const std::uint8_t ids[4] = {20, 13, 14, 14};
    const std::uint32_t lengths[4] = {8, 409600, 409600, 229376};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[static_cast<std::size_t>(i)].cdb[2], ids[i]);
        EXPECT_EQ(writes[static_cast<std::size_t>(i)].dataOutBytes.size(), lengths[i]);
    }
    const std::vector<std::uint8_t>& header = writes[0].dataOutBytes;
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0, 0, 0x10, 0, static_cast<std::uint8_t>(sum),
                                                 static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum >> 16),
                                                 static_cast<std::uint8_t>(sum >> 24)}));
    EXPECT_EQ(m_back->BulkStarts(), 1);

    m_back->SetBulkStatuses({{4, 55}});
    std::uint8_t status = 0, progress = 0;
    EXPECT_EQ(library->GetBulkStatus(&status, &progress), 0);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(progress, 55);

    // A refused data buffer write ends the download with an error and no start flag.
    m_back->FailNext(0x2A);
    EXPECT_EQ(library->BulkDownload(data.data(), 512), 5);
    EXPECT_EQ(m_back->BulkStarts(), 1);
}

TEST_F(QmfRelayTest, FlashChunksAcceptTheClosingAcknowledgementOnlyAtTheEnd) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    EnterFlashMode(*library, 0x84, 0x50);
    EXPECT_EQ(m_bus.flashModeRequests, 1);
    EXPECT_EQ(m_back->RelayMessages().back(), (std::vector<std::uint8_t>{0x84, 0x50, 4, 0x7A, 0x11, 0x22, 0x33}));
    const std::uint8_t data[2] = {1, 2};
    struct Case {
        std::uint8_t status;
        std::uint32_t address;
        std::int32_t result;
    } cases[] = {
        {0, 0x1000, 0}, {0x99, 0x1000, 15}, {0, kQmfClosingAddress, 0}, {0x99, kQmfClosingAddress, 0},
        {0x98, kQmfClosingAddress, 15},
    };
    for (const Case& c : cases) {
        m_bus.inFlashMode = true;
        m_bus.flashStatus = c.status;
        m_bus.closingStatus = c.status;
        EXPECT_EQ(WriteFlashChunk(data, *library, 0x84, 0x50, 2, c.address), c.result);
    }
    EXPECT_EQ(WriteFlashChunk(data, *library, 0x84, 0x50, 0, 0x1000), 11);
}

} // namespace
