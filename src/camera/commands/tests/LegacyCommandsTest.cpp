// The numbered commands of the older backs (types 1 and 2) on the simulated back: the exact
// command blocks and data of the slot, picture, delay and upload operations, the spacing
// between commands, the block flag of the asynchronous sender, firmware uploads in blocks
// and banks, and the activation that ends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "BackRig.h"

namespace {

// The numbered commands the back received from `from` on, as "CDB | data out" texts.
std::vector<std::string> Commands(const BackRig& rig, std::size_t from) {
    std::vector<std::string> texts;
    const std::vector<SSimCommand>& received = rig.back->Received();
    for (std::size_t i = from; i < received.size(); ++i) {
        const SSimCommand& command = received[i];
        if (command.cdb.empty() || (command.cdb[0] != 0x08 && command.cdb[0] != 0x0A))
            continue;
        std::string text = Hex(command.cdb);
        if (!command.dataOutBytes.empty() && command.dataOutBytes.size() <= 8)
            text += " | " + Hex(command.dataOutBytes);
        texts.push_back(text);
    }
    return texts;
}

// An image that starts with the 64-byte "Stamp," header, then `size` bytes of a pattern.
std::vector<std::uint8_t> StampedImage(std::size_t size) {
    std::vector<std::uint8_t> image(64 + size);
    std::memcpy(image.data(), "Stamp,", 6);
    for (std::size_t i = 0; i < size; ++i)
        image[64 + i] = static_cast<std::uint8_t>(1 + i % 251);
    return image;
}

// A transport whose back is busy for the next numbered commands: the command does not reach
// the back and the send answers a failure with the busy status word.
class CBusyTransport : public CRecordingTransport {
public:
    using CRecordingTransport::CRecordingTransport;
    std::int16_t SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data, bool async) override {
        if ((cdb[0] == 0x08 || cdb[0] == 0x0A) && busyLeft > 0) {
            --busyLeft;
            fLastStatus = kHwiStatusBusy;
            return static_cast<std::int16_t>(0x8002);
        }
        return CRecordingTransport::SendCommand(cdb, dataLength, data, async);
    }
    int busyLeft = 0;
};

// Lets the transport finish the asynchronous command under way.
void Finish(BackRig& rig) {
    for (int i = 0; i < 10 && rig.hw.PollStatus(); ++i) {
    }
}

// Runs an upload to its end (answers 1 mean "call again").
int Upload(BackRig& rig, CCameraHW::SLegacyUploadState& state, const std::vector<std::uint8_t>& image, bool logic) {
    int calls = 0;
    int answer = rig.hw.WriteLegacyFirmwareStream(state, image.data(), static_cast<std::uint32_t>(image.size()),
                                                  logic, true);
    while (answer == 1 && ++calls < 100)
        answer = rig.hw.WriteLegacyFirmwareStream(state, nullptr, 0, logic, false);
    return answer;
}

} // namespace

TEST(LegacyCommands, EachOperationSendsItsExactBlockAndData) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    rig.back->SetCameraDelay(0x0123);
    CCameraHW& hw = rig.hw;
    std::size_t from = rig.Sent();

    EXPECT_EQ(hw.SelectLegacySlot(0x01234567, true), 0);
    EXPECT_EQ(hw.State().captureMode, 3);
    EXPECT_EQ(hw.StoreLegacySlot(0x00000100, false), 0);
    EXPECT_EQ(hw.SetLegacyReadPosition(0x00012345), 0);
    std::uint32_t delay = 0;
    EXPECT_EQ(hw.ReadLegacyCameraDelay(delay), 0);
    EXPECT_EQ(delay, 0x0123u);
    EXPECT_EQ(Commands(rig, from), (std::vector<std::string>{
                                       "0A E6 00 00 04 A2 | 11 23 45 67",
                                       "0A E6 00 00 04 A1 | 00 00 01 00",
                                       "0A E6 00 00 04 59 | 45 23 01 00",
                                       "08 E6 00 00 02 8C",
                                   }));

    // Uploads on type 1: the start (29) before the first block (30); the activation of a
    // program (31) and of a logic image (32), then the status reply (0).
    from = rig.Sent();
    const std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint32_t length = sizeof block;
    EXPECT_EQ(hw.WriteLegacyBlock(block, length, true), 1); // a block above 4 bytes goes asynchronously
    Finish(rig);
    EXPECT_EQ(hw.ActivateLegacyFirmware(false, true), 1);
    rig.clock.Advance(501);
    EXPECT_EQ(hw.ActivateLegacyFirmware(false, false), 1); // the status reply is on its way
    Finish(rig);
    EXPECT_EQ(hw.ActivateLegacyFirmware(true, true), 1);
    EXPECT_EQ(Commands(rig, from), (std::vector<std::string>{
                                       "0A 82 00 00 00 1A",
                                       "0A 82 00 00 08 1B | 01 02 03 04 05 06 07 08",
                                       "0A 82 00 00 00 A0",
                                       "08 82 00 00 06 00",
                                       "0A 82 00 00 00 A3",
                                   }));

    // Type 2 writes its blocks with command 33; nothing for no bytes.
    BackRig second(0);
    second.LegacyConnected(2);
    from = second.Sent();
    length = sizeof block;
    EXPECT_EQ(second.hw.WriteLegacyBlock(block, length, true), 1);
    Finish(second);
    length = 0;
    EXPECT_EQ(second.hw.WriteLegacyBlock(block, length, true), 0);
    EXPECT_EQ(Commands(second, from), (std::vector<std::string>{"0A 82 00 00 08 05 | 01 02 03 04 05 06 07 08"}));
}

TEST(LegacyCommands, CommandsAreSpacedBy17MillisecondsExceptOnEarlyFirmware) {
    for (const auto& [firmware, spacing] : {std::pair{6200, 17u}, std::pair{5020, 0u}}) {
        BackRig rig(0);
        rig.LegacyConnected(1, static_cast<std::uint16_t>(firmware));
        std::vector<std::uint32_t> times;
        rig.back->SetCommandHook([&](const SSimCommand&) { times.push_back(rig.clock.Now()); });
        std::uint32_t delay = 0;
        ASSERT_EQ(rig.hw.ReadLegacyCameraDelay(delay), 0);
        ASSERT_EQ(rig.hw.ReadLegacyCameraDelay(delay), 0);
        ASSERT_EQ(times.size(), 2u);
        EXPECT_EQ(times[1] - times[0], spacing) << firmware;
    }
}

TEST(LegacyCommands, PictureReadsStartReadAndRefuse) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    std::vector<std::uint8_t> picture(64);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(100 + i);
    rig.back->SetPicture(picture);
    std::vector<std::uint8_t> data(16);
    std::uint32_t length = 16;
    // Not in picture mode: the start goes out, the read does not.
    EXPECT_EQ(rig.hw.ReadLegacyImage(length, data.data(), true), -2);
    rig.hw.State().captureMode = 1;
    EXPECT_EQ(rig.hw.ReadLegacyImage(length, nullptr, false), -2);
    const std::size_t from = rig.Sent();
    ASSERT_EQ(rig.hw.SetLegacyReadPosition(8), 0);
    length = 16;
    EXPECT_EQ(rig.hw.ReadLegacyImage(length, data.data(), false), 1); // asynchronous
    EXPECT_EQ(length, 12u);
    Finish(rig);
    EXPECT_EQ(data[0], 108);
    EXPECT_EQ(data[15], 123);
    length = 16;
    EXPECT_EQ(rig.hw.ReadLegacyImage(length, data.data(), true), 1);
    Finish(rig);
    EXPECT_EQ(data[0], 100);
    EXPECT_EQ(Commands(rig, from), (std::vector<std::string>{"0A E6 00 00 04 59 | 08 00 00 00", "08 E6 00 00 10 5A",
                                                             "08 E6 00 00 00 91", "08 E6 00 00 10 5A"}));
    // Firmware 6102 and below, and type 2, have no picture reads of this kind.
    rig.hw.DeviceIdentity().firmwareVersion = 6102;
    length = 16;
    EXPECT_EQ(rig.hw.ReadLegacyImage(length, data.data(), false), -2);
    BackRig second(0);
    second.LegacyConnected(2);
    second.hw.State().captureMode = 1;
    length = 16;
    EXPECT_EQ(second.hw.ReadLegacyImage(length, data.data(), false), -2);
}

TEST(LegacyCommands, StoredSlotRecordComesFromTheUploadHeader) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    std::vector<std::uint8_t> header(40, 0);
    header[7] = 3;                                       // state
    for (std::size_t i = 0; i < 5; ++i)
        header[10 + i] = static_cast<std::uint8_t>(20 + i); // date and time
    header[9] = 105;                                     // 2005
    for (std::size_t i = 0; i < 4; ++i) {
        header[15 + i] = static_cast<std::uint8_t>(0xA0 + i);
        header[19 + i] = static_cast<std::uint8_t>(0xB0 + i);
    }
    header[24] = 2;
    header[30] = 0x34;
    header[31] = 0x12;
    std::uint32_t length = static_cast<std::uint32_t>(header.size());
    ASSERT_EQ(rig.hw.WriteLegacyBlock(header.data(), length, true), 1);
    Finish(rig);
    // Later blocks do not replace the header.
    std::vector<std::uint8_t> other(40, 0xEE);
    length = static_cast<std::uint32_t>(other.size());
    ASSERT_EQ(rig.hw.WriteLegacyBlock(other.data(), length, false), 1);
    Finish(rig);

    CCameraHW::LegacySlotRecord record{};
    rig.hw.BackInfo().valid = true;
    EXPECT_FALSE(rig.hw.GetLegacySlotRecord(record, true)); // empty so far
    EXPECT_EQ(record[0], 255);
    ASSERT_EQ(rig.hw.StoreLegacySlot(0x100, true), 0);
    ASSERT_TRUE(rig.hw.GetLegacySlotRecord(record, true));
    EXPECT_EQ(Hex(record.data(), record.size()), "03 14 15 16 17 18 D5 07 A0 A1 A2 A3 B0 B1 B2 B3 34 12 00 00");
    // Slot 0 keeps two flag bytes from header byte 24 in place of the first value.
    ASSERT_EQ(rig.hw.StoreLegacySlot(0x100, false), 0);
    ASSERT_TRUE(rig.hw.GetLegacySlotRecord(record, false));
    EXPECT_EQ(Hex(record.data() + 8, 4), "00 01 00 00");
    rig.hw.BackInfo().valid = false;
    EXPECT_FALSE(rig.hw.GetLegacySlotRecord(record, false));
}

TEST(LegacyCommands, AsynchronousSenderBlocksTheOthersUntilUnblocked) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    std::uint8_t reply[6] = {};
    int argument = 0;
    const std::size_t from = rig.Sent();
    EXPECT_EQ(rig.hw.SendLegacyCommandAsync(0, 99, reply, &argument), 1); // on its way
    EXPECT_TRUE(rig.hw.AreLegacyCommandsBlocked());
    Finish(rig);
    std::uint32_t delay = 0;
    EXPECT_EQ(rig.hw.ReadLegacyCameraDelay(delay), -7);
    rig.hw.UnblockLegacyCommands();
    EXPECT_EQ(rig.hw.ReadLegacyCameraDelay(delay), 0);
    EXPECT_EQ(Commands(rig, from), (std::vector<std::string>{"08 82 00 00 06 00", "08 E6 00 00 02 8C"}));
}

TEST(LegacyCommands, ProgramUploadOnType1WritesItsBlocksAndPadsTheLast) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    const std::vector<std::uint8_t> image = StampedImage(0x10100);
    const std::size_t from = rig.Sent();
    CCameraHW::SLegacyUploadState state;
    EXPECT_EQ(Upload(rig, state, image, false), 0);
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.written, 0x18000u);
    const std::vector<SSimCommand>& received = rig.back->Received();
    std::vector<const SSimCommand*> blocks;
    for (std::size_t i = from; i < received.size(); ++i)
        blocks.push_back(&received[i]);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(Hex(blocks[0]->cdb), "0A 82 00 00 00 1A");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(Hex(blocks[i]->cdb), "0A 82 00 80 00 1B") << i;
        ASSERT_EQ(blocks[i]->dataOutBytes.size(), 0x8000u);
    }
    // Block contents: the image after its header, the rest of the last block zeros.
    EXPECT_TRUE(std::equal(blocks[1]->dataOutBytes.begin(), blocks[1]->dataOutBytes.end(), image.begin() + 64));
    const std::vector<std::uint8_t>& last = blocks[3]->dataOutBytes;
    EXPECT_TRUE(std::equal(last.begin(), last.begin() + 0x100, image.begin() + 64 + 0x10000));
    EXPECT_TRUE(std::all_of(last.begin() + 0x100, last.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(LegacyCommands, Type2UploadsFillTheirBanksAndSwitchBanks) {
    struct Case {
        bool logic;
        std::size_t size;
        std::uint32_t written;
        std::string blockCdb;
        std::vector<std::string> bankBytes;
        std::size_t blocks;
    };
    const Case cases[] = {
        {false, 0x100, 0x60000u, "0A 82 00 80 00 05", {"00", "01", "02"}, 12},
        {true, 0x100, 0x18000u, "0A 82 00 60 00 05", {"03"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logic);
        BackRig rig(0);
        rig.LegacyConnected(2);
        std::vector<std::uint8_t> image = c.logic ? std::vector<std::uint8_t>(c.size, 0x5A) : StampedImage(c.size);
        if (c.logic)
            std::memcpy(image.data(), "TamberFpga,", 11);
        const std::size_t from = rig.Sent();
        CCameraHW::SLegacyUploadState state;
        EXPECT_EQ(Upload(rig, state, image, c.logic), 0);
        EXPECT_EQ(state.status, 0);
        EXPECT_EQ(state.written, c.written);
        std::size_t blocks = 0;
        std::vector<std::string> banks;
        for (const std::string& text : Commands(rig, from)) {
            if (text == c.blockCdb)
                ++blocks;
            else if (text.rfind("0A 82 00 00 01 05 | ", 0) == 0)
                banks.push_back(text.substr(20));
            else
                ADD_FAILURE() << text;
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(banks, c.bankBytes);
    }
}

TEST(LegacyCommands, ImagesWithoutTheirMarkAreRefusedBeforeAnythingIsSent) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    const std::size_t from = rig.Sent();
    std::vector<std::uint8_t> plain(0x100, 0x11);
    CCameraHW::SLegacyUploadState state;
    EXPECT_EQ(Upload(rig, state, plain, false), 0);
    EXPECT_EQ(state.status, -4);
    EXPECT_EQ(Upload(rig, state, plain, true), 0);
    EXPECT_EQ(state.status, -4);
    EXPECT_EQ(rig.Sent(), from);
}

TEST(LegacyCommands, ActivationReadsTheStatusReplyAfter501Milliseconds) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    rig.back->SetLegacyStatusReply({1, 2, 3, 4, 5, 6});
    rig.hw.BackInfo().valid = true;
    EXPECT_EQ(rig.hw.ActivateLegacyFirmware(false, true), 1);
    rig.clock.Advance(500);
    EXPECT_EQ(rig.hw.ActivateLegacyFirmware(false, false), 1);
    EXPECT_TRUE(rig.hw.BackInfo().valid);
    rig.clock.Advance(1);
    EXPECT_EQ(rig.hw.ActivateLegacyFirmware(false, false), 1); // the status reply is on its way
    Finish(rig);
    EXPECT_EQ(rig.hw.GetLegacyStatusReply(), (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(rig.hw.BackInfo().valid);
    EXPECT_FALSE(rig.hw.DeviceIdentity().valid);
    // Nothing started: nothing to wait for.
    EXPECT_EQ(rig.hw.ActivateLegacyFirmware(false, false), 0);
}

TEST(LegacyCommands, CommandsTheBusyBackRefusesAreSentAgainByTheStatusPoll) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    rig.back->SetCameraDelay(0x0246);
    CBusyTransport busy(rig.bus);
    busy.SetDeviceID(CDeviceID(0, 1));
    rig.hw.SetInterface(&busy);
    ASSERT_TRUE(rig.hw.IsInterfaceConnected());
    busy.busyLeft = 2;
    const std::size_t from = rig.Sent();
    std::uint8_t bytes[2] = {};
    EXPECT_EQ(rig.hw.SendLegacyCommand(2, 9, bytes, false), 1);
    EXPECT_TRUE(rig.hw.HasPendingLegacyCommand());
    EXPECT_EQ(rig.hw.TakeLastCommandStatus(), 0x8002);
    EXPECT_TRUE(rig.hw.PollStatus()); // still busy
    EXPECT_TRUE(rig.hw.HasPendingLegacyCommand());
    EXPECT_FALSE(rig.hw.PollStatus()); // taken this time
    EXPECT_FALSE(rig.hw.HasPendingLegacyCommand());
    EXPECT_EQ(Commands(rig, from), std::vector<std::string>{"08 E6 00 00 02 8C"});
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1], 0x46);
    rig.hw.SetInterface(rig.transport.get());
}

TEST(LegacyCommands, SelectedSlotHandsBackWhatWasStoredInIt) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    std::vector<std::uint8_t> stored(60);
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<std::uint8_t>(7 * i + 3);
    // Upload and store into slot 1; a read before any selection is refused.
    std::uint32_t length = static_cast<std::uint32_t>(stored.size());
    ASSERT_EQ(rig.hw.WriteLegacyBlock(stored.data(), length, true), 1);
    Finish(rig);
    ASSERT_EQ(rig.hw.StoreLegacySlot(60, true), 0);
    EXPECT_EQ(rig.back->LegacySlot(1), stored);
    std::vector<std::uint8_t> data(64, 0xEE);
    bool end = false;
    length = 24;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, true, false, 0, false), -2);
    EXPECT_EQ(length, 0u);

    const std::size_t from = rig.Sent();
    ASSERT_EQ(rig.hw.SelectLegacySlot(60, true), 0);
    EXPECT_EQ(rig.hw.State().captureMode, 3);
    std::uint32_t offset = 0;
    std::vector<std::uint32_t> lengths;
    for (bool first = true; !end; first = false) {
        length = 24;
        ASSERT_EQ(rig.hw.ReadImageChunk(end, data.data() + offset, length, first, false, 0, false), 0);
        lengths.push_back(length);
        offset += length;
    }
    // The last chunk is cut to the selection and ends the read; the bytes are the slot's.
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{24, 24, 12}));
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), data.begin()));
    EXPECT_EQ(data[60], 0xEE);
    EXPECT_EQ(Commands(rig, from),
              (std::vector<std::string>{"0A E6 00 00 04 A2 | 01 00 00 3C", "08 E6 00 00 00 91", "08 E6 00 00 18 5A",
                                        "08 E6 00 00 18 5A", "08 E6 00 00 0C 5A"}));
    // Past the end nothing more is read; a new first chunk starts over.
    length = 24;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, false, false, 0, false), 0);
    EXPECT_EQ(length, 0u);
    length = 4;
    end = false;
    ASSERT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, true, false, 0, false), 0);
    EXPECT_EQ(data[0], stored[0]);
    EXPECT_EQ(data[3], stored[3]);
    EXPECT_FALSE(end);
    // An upload ends the selection.
    length = 1;
    ASSERT_EQ(rig.hw.WriteLegacyBlock(stored.data(), length, true), 0);
    length = 4;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, false, false, 0, false), -2);
}

TEST(LegacyCommands, StatusFlagsTellReadyAndBusyStoring) {
    BackRig rig(0);
    rig.LegacyConnected(2);
    CBusyTransport busy(rig.bus);
    busy.SetDeviceID(CDeviceID(0, 1));
    rig.hw.SetInterface(&busy);
    ASSERT_TRUE(rig.hw.IsInterfaceConnected());
    std::uint32_t flags = 0, percentage = 7;
    bool ready = true;
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, percentage, ready), 0);
    EXPECT_EQ(flags, 0x2u);
    EXPECT_EQ(percentage, 0u);
    EXPECT_FALSE(ready);
    // A store the busy back refused: busy storing until the status poll got it through.
    busy.busyLeft = 2;
    EXPECT_EQ(rig.hw.StoreLegacySlot(0x20, false), 1);
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, percentage, ready), 0);
    EXPECT_EQ(flags, 0xAu);
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, percentage, ready), 0);
    EXPECT_EQ(flags, 0x2u);
    rig.hw.SetInterface(rig.transport.get());
}

// The type-1 connect sends command 1 and then reads the back information, which a type-1
// back does not have: the connect fails there, before command 41. Firmware below the
// minimum ends it earlier, with the extra delay of early firmware kept.
TEST(LegacyCommands, Type1ConnectSendsCommand1AndStopsAtTheBackInformation) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    std::size_t from = rig.Sent();
    const std::uint32_t start = rig.clock.Now();
    EXPECT_EQ(rig.hw.Connect(0, 0), kCamNotConnected);
    EXPECT_GE(rig.clock.Now() - start, 250u);
    EXPECT_EQ(Commands(rig, from), (std::vector<std::string>{"0A 00 00 00 00 00"}));

    BackRig early(0);
    early.LegacyConnected(1, 5011);
    const std::uint32_t before = early.hw.GetTotalDelay(false);
    from = early.Sent();
    EXPECT_EQ(early.hw.Connect(0, 6000), kCamWrongState);
    EXPECT_EQ(Commands(early, from), (std::vector<std::string>{"0A 00 00 00 00 00"}));
    EXPECT_EQ(early.hw.GetTotalDelay(false), before + 200);
}

TEST(LegacyCommands, TemperatureSettingsAndThePlainCommand) {
    BackRig rig(0);
    rig.LegacyConnected(1);
    CCameraHW& hw = rig.hw;
    rig.back->SetLegacyTemperatures(0x0010, 0x801E);
    rig.back->SetLegacySettings({7, 8, 9, 10, 11, 12, 13, 14});
    const std::size_t from = rig.Sent();
    int degrees = 0;
    EXPECT_EQ(hw.GetTemperature(degrees), 0);
    EXPECT_EQ(degrees, 30); // the second reading, 15 bits
    std::array<std::uint8_t, 2> settings{};
    EXPECT_EQ(hw.ReadLegacySettings(settings), 0);
    EXPECT_EQ(settings, (std::array<std::uint8_t, 2>{7, 8}));
    EXPECT_EQ(hw.WriteLegacySettings({1, 2, 3, 4, 5}, 9), 0);
    EXPECT_EQ(rig.back->LegacySettings(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 9}));
    EXPECT_EQ(hw.SendLegacyPlainCommand(), 0);
    EXPECT_EQ(Commands(rig, from), (std::vector<std::string>{
                                       "08 E6 00 00 04 94",
                                       "08 E6 00 00 04 AB",
                                       "0A E6 00 00 08 AA | 01 02 03 04 05 00 00 09",
                                       "0A 82 00 00 00 C8",
                                   }));

    // While an asynchronous command holds the back the last reading stands, unsent.
    rig.back->SetLegacyTemperatures(0, 40);
    std::uint8_t reply[6] = {};
    hw.SendLegacyCommandAsync(0, 6, reply, nullptr);
    const std::size_t held = rig.Sent();
    degrees = 0;
    EXPECT_EQ(hw.GetTemperature(degrees), 0);
    EXPECT_EQ(degrees, 30);
    EXPECT_EQ(rig.Sent(), held);
    // Its reply comes first: until then the transport takes no further command.
    ASSERT_TRUE(rig.transport->DataReady());
    hw.UnblockLegacyCommands();
    EXPECT_EQ(hw.GetTemperature(degrees), 0);
    EXPECT_EQ(degrees, 40);

    // The plain command is a type-1 one.
    BackRig second(0);
    second.LegacyConnected(2);
    const std::size_t sent = second.Sent();
    EXPECT_EQ(second.hw.SendLegacyPlainCommand(), kCamWrongState);
    EXPECT_EQ(second.Sent(), sent);
}
