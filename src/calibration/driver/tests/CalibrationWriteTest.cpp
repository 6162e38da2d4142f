// The calibration file and the curves written into the simulated back's flash: whole blocks,
// the offset fields of each back type, the read-back comparison, the type-7 validation after
// its reboot on the test's clock, and the comparison and repair of a type-7 flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40ShotRecord.h"
#include "testing/SimulatedCameraBack.h"
#include "settings/Progress.h"

namespace calibration_write_test {

class RecordingProgress : public CProgress {
public:
    void SetText(const char* text) override { texts.push_back(text); }
    void SetPosition(std::uint32_t position) override { positions.push_back(position); }
    bool IsCancelled() override { return cancel; }
    std::vector<std::string> texts;
    std::vector<std::uint32_t> positions;
    bool cancel = false;
};

std::uint32_t Offset(const SSimCommand& c) {
    return (std::uint32_t(c.cdb[1] & 0x1F) << 24) | (std::uint32_t(c.cdb[3]) << 16) | (c.cdb[4] << 8) | c.cdb[5];
}

class CalibrationWrite : public CalibrationRig {
protected:
    CCameraCalibrationPC& Type7() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        cal.SetBackName("K7");
        return cal;
    }
    // A calibration file: a GAIN header with the stored checksum, then a byte pattern.
    std::string CalibrationFile(CCameraCalibration& cal, std::size_t size, std::uint32_t checksum) {
        CalibrationRecord record = *cal.calibrationRecord;
        record.header.storedChecksum = checksum;
        std::vector<std::uint8_t> header(512);
        WriteCalibrationHeader(record, header.data(), true);
        std::string file(header.begin(), header.end());
        for (std::size_t i = file.size(); i < size; ++i)
            file.push_back(static_cast<char>(i * 7 + 3));
        file.resize(size);
        return file;
    }
    std::vector<SSimCommand> WritesTo(std::uint8_t buffer) const {
        std::vector<SSimCommand> out;
        for (const SSimCommand& c : m_back->CommandsWithOpcode(0x2A))
            if (c.cdb[2] == buffer) out.push_back(c);
        return out;
    }
    std::size_t Reboots() const { return m_back->CommandsWithOpcode(0xD0).size(); }
    RecordingProgress m_progress;
};

TEST_F(CalibrationWrite, Type7FileGoesIntoTheFlashInWholeBlocksAndTheBackConfirms) {
    CCameraCalibrationPC& cal = Type7();
    // A checksum above 2^31 is logged signed, as the calibration log's reader takes it back.
    const std::string file = CalibrationFile(cal, 5000, 4000000000u);
    WriteItem("Back_K7.ccd", file);
    m_back->ValidateAfterReboot(20000);
    const std::uint32_t start = m_clock.Now();
    EXPECT_EQ(cal.WriteToBack(&m_progress, true, false, true, true), 0);
    const std::vector<std::uint8_t>& flash = m_back->Buffer(138);
    ASSERT_EQ(flash.size(), 6144u);  // three blocks of 2048
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + 5000), file);
    EXPECT_TRUE(std::all_of(flash.begin() + 5000, flash.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(Reboots(), 1u);
    // Confirmed on the first status read after 20 s, never before the quiet 15 s.
    EXPECT_GE(m_clock.Now() - start, 20000u);
    EXPECT_LT(m_clock.Now() - start, 23000u);
    EXPECT_EQ(LogLinesWith("CalibrationLog: "), 1);
    EXPECT_EQ(LogLinesWith("Write Duration="), 1);
    EXPECT_EQ(LogLinesWith("checksum=-294967296"), 1);
    EXPECT_NE(std::find(m_progress.texts.begin(), m_progress.texts.end(), "Awaiting validation from back 20"),
              m_progress.texts.end());
    // Nothing is read back from a type-7 back, even when verification was asked for.
    EXPECT_TRUE(m_back->CommandsWithOpcode(0x28).empty() ||
                std::none_of(m_back->CommandsWithOpcode(0x28).begin(), m_back->CommandsWithOpcode(0x28).end(),
                             [](const SSimCommand& c) { return c.cdb[2] == 138; }));
}

TEST_F(CalibrationWrite, Type7FailuresAndTheirReboots) {
    const struct {
        const char* name;
        int fault;  // 0 no confirmation, 1 too large for the flash, 2 a failed chunk write
        std::size_t reboots;
        std::uint32_t minimumWait, maximumWait;
    } cases[] = {{"unconfirmed", 0, 1, 30000, 31000}, {"too large", 1, 0, 0, 100}, {"write fails", 2, 1, 0, 100}};
    CCameraCalibrationPC& cal = Type7();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_back->SetPageField(0x20, 33, 1000, 4);
        std::size_t size = 5000;
        if (c.fault == 1) {
            m_back->SetPageField(0x20, 33, 2, 4);  // a flash of two blocks
            size = 2 * 2048 + 1;
        }
        WriteItem("Back_K7.ccd", CalibrationFile(cal, size, 77));
        if (c.fault == 2) m_back->FailNext(0x2A);
        const std::size_t rebootsBefore = Reboots(), writesBefore = WritesTo(138).size();
        const std::uint32_t start = m_clock.Now();
        EXPECT_EQ(cal.WriteToBack(&m_progress, false, false, true, false), -2);
        EXPECT_EQ(Reboots() - rebootsBefore, c.reboots);
        EXPECT_GE(m_clock.Now() - start, c.minimumWait);
        EXPECT_LE(m_clock.Now() - start, c.maximumWait);
        EXPECT_EQ(LogLinesWith("CalibrationLog: "), 0);
        if (c.fault == 0) {
            EXPECT_EQ(LogLinesWith("checksum=77 Failed"), 1);
        }
        if (c.fault == 1) {
            EXPECT_EQ(WritesTo(138).size(), writesBefore);
        }
        m_back->Buffer(138).clear();
    }
}

// The numbered commands an older back (or a download to a later one) received from `from` on:
// the command's sub-code and the bytes it carried.
std::vector<std::pair<int, std::string>> DownloadCommands(const CSimulatedCameraBack& back, std::size_t from) {
    std::vector<std::pair<int, std::string>> out;
    const std::vector<SSimCommand>& received = back.Received();
    for (std::size_t i = from; i < received.size(); ++i)
        if (received[i].cdb[0] == 0x0A && (received[i].cdb[1] == 0x82 || received[i].cdb[1] == 0xE6))
            out.emplace_back(received[i].cdb[5],
                             std::string(received[i].dataOutBytes.begin(), received[i].dataOutBytes.end()));
    return out;
}

// A type-1 back takes its calibration file through the command download: the upload start,
// the 32-byte header, then pieces of 0x70000 bytes, and the commit (command 26) with the
// length and kind 0; the run's log then records the write.
TEST_F(CalibrationWrite, OlderBackTakesTheFileThroughTheCommandDownload) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    m_back->LoadFamily(1);
    cal.backHW->SetBackType(kBackLegacy);
    cal.backHW->DeviceIdentity().firmwareVersion = m_back->Facts().firmware;
    cal.SetBackName("L1");
    std::string file(32 + 0x70000 + 100, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 13 + 5);
    WriteItem("Back_L1.ccd", file);
    const std::size_t from = m_back->Received().size();
    ASSERT_EQ(cal.WriteToBack(&m_progress, false, false, true, true), 0);
    const auto commands = DownloadCommands(*m_back, from);
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], (std::pair<int, std::string>{0x1A, ""}));
    std::string sent;
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(commands[i].first, 0x1B) << i;
        sent += commands[i].second;
    }
    EXPECT_EQ(commands[1].second.size(), 32u);
    EXPECT_EQ(commands[2].second.size(), 0x70000u);
    EXPECT_EQ(sent, file);
    const std::uint32_t size = static_cast<std::uint32_t>(file.size());
    EXPECT_EQ(commands[4], (std::pair<int, std::string>{0xA1, std::string{char((size >> 24) << 4), char(size >> 16),
                                                                            char(size >> 8), char(size)}}));
    EXPECT_EQ(LogLinesWith("CalibrationLog: "), 1);
    EXPECT_NE(std::find(m_progress.texts.begin(), m_progress.texts.end(), "Writing CCD gain to back"),
              m_progress.texts.end());
}

// With verify on, a type-1 back stores the calibration file (slot 0) and the curves (slot 1)
// and hands each back after a selection (command 25 with its length and kind); the bytes read
// back are compared with the copy kept while sending. A slot that changed in the back fails.
TEST_F(CalibrationWrite, OlderBackHandsBackWhatItStoredForTheVerify) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    m_back->LoadFamily(1);
    cal.backHW->SetBackType(kBackLegacy);
    cal.backHW->DeviceIdentity().firmwareVersion = m_back->Facts().firmware;
    cal.SetBackName("L1");
    std::string file(32 + 0x38000 + 0x1000, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 13 + 5);
    std::string curves(3000, '\0');
    for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<char>(i * 3 + 1);
    WriteItem("Back_L1.ccd", file);
    WriteItem("Curves", curves);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        m_back->SetCommandHook([this, damaged](const SSimCommand& command) {
            // The back loses one byte of the stored file before it is asked for it.
            if (damaged && command.cdb[0] == 0x0A && command.cdb[5] == 0xA2 && !command.dataOutBytes.empty() &&
                (command.dataOutBytes[0] & 1) == 0) {
                std::vector<std::uint8_t> slot = m_back->LegacySlot(0);
                slot[0x38000 + 7] ^= 0x40;
                m_back->SetLegacySlot(0, slot);
            }
        });
        const std::size_t from = m_back->Received().size();
        ASSERT_EQ(cal.WriteToBack(&m_progress, true, false, true, true), damaged ? -2 : 0);
        EXPECT_EQ(std::string(m_back->LegacySlot(1).begin(), m_back->LegacySlot(1).end()), curves);
        std::vector<std::string> selections;
        std::uint32_t read = 0;
        for (std::size_t i = from; i < m_back->Received().size(); ++i) {
            const SSimCommand& command = m_back->Received()[i];
            if (command.cdb[0] == 0x0A && command.cdb[5] == 0xA2)
                selections.emplace_back(command.dataOutBytes.begin(), command.dataOutBytes.end());
            if (command.cdb[0] == 0x08 && command.cdb[5] == 0x5A) read += command.dataLength;
        }
        const std::uint32_t size = static_cast<std::uint32_t>(file.size());
        const std::string fileSelection{char((size >> 24) << 4), char(size >> 16), char(size >> 8), char(size)};
        if (damaged) {
            // The comparison stops at the damaged second piece; the curves are not asked for.
            EXPECT_EQ(selections, std::vector<std::string>{fileSelection});
            EXPECT_EQ(read, size);
        } else {
            EXPECT_EQ(std::string(m_back->LegacySlot(0).begin(), m_back->LegacySlot(0).end()), file);
            EXPECT_EQ(selections, (std::vector<std::string>{fileSelection, std::string{char(1), 0, char(0x0B), char(0xB8)}}));
            EXPECT_EQ(read, size + 3000);
        }
        // The kept copy is released either way.
        EXPECT_FALSE(cal.OpenSection("Flash", 0, 1));
    }
    m_back->SetCommandHook(nullptr);
}

// A type-7 back's curves follow its calibration file through the command download, committed
// with kind 1.
TEST_F(CalibrationWrite, Type7CurvesGoThroughTheCommandDownload) {
    CCameraCalibrationPC& cal = Type7();
    WriteItem("Back_K7.ccd", CalibrationFile(cal, 5000, 4242));
    std::string curves(3000, '\0');
    for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<char>(i * 3 + 1);
    WriteItem("Curves", curves);
    m_back->ValidateAfterReboot(16000);
    const std::size_t from = m_back->Received().size();
    ASSERT_EQ(cal.WriteToBack(&m_progress, false, false, true, true), 0);
    const auto commands = DownloadCommands(*m_back, from);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], (std::pair<int, std::string>{0x1A, ""}));
    EXPECT_EQ(commands[1], (std::pair<int, std::string>{0x1B, curves}));
    EXPECT_EQ(commands[2], (std::pair<int, std::string>{0xA1, std::string{char(1), 0, char(0x0B), char(0xB8)}}));
    EXPECT_NE(std::find(m_progress.texts.begin(), m_progress.texts.end(), "Writing Curves data to back"),
              m_progress.texts.end());
}

// A calibration file one byte too large for the flash is refused (no write, no reboot), but
// the curves still go through the command download; the write keeps its failure.
TEST_F(CalibrationWrite, Type7CurvesFollowEvenAFileTooLargeForTheFlash) {
    CCameraCalibrationPC& cal = Type7();
    m_back->SetPageField(0x20, 33, 2, 4);  // a flash of two blocks
    WriteItem("Back_K7.ccd", CalibrationFile(cal, 2 * 2048 + 1, 77));
    const std::string curves(1000, '\x5A');
    WriteItem("Curves", curves);
    const std::size_t from = m_back->Received().size(), rebootsBefore = Reboots();
    EXPECT_EQ(cal.WriteToBack(&m_progress, false, false, true, true), -2);
    EXPECT_TRUE(WritesTo(138).empty());
    EXPECT_EQ(Reboots(), rebootsBefore);
    const auto commands = DownloadCommands(*m_back, from);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1], (std::pair<int, std::string>{0x1B, curves}));
    EXPECT_EQ(commands[2], (std::pair<int, std::string>{0xA1, std::string{char(1), 0, char(0x03), char(0xE8)}}));
    EXPECT_EQ(LogLinesWith("CalibrationLog: "), 0);
}

// A CCD of type 3 gets its samples packed to 14 bits: 32 + 1000 bytes go as 32 + 875, and the
// header names 876 data bytes (the packed length rounded to even) with bit 1 of byte 24 set.
TEST(CalibrationDownload, Ccd3PiecesArePackedAndTheHeaderNamesThePackedLength) {
    EXPECT_EQ(PackedDownloadSize(1032), 908u);
    EXPECT_EQ(PackedDownloadSize(32), 32u);
    std::vector<std::uint8_t> header(32, 0);
    header[24] = 0x01;
    EXPECT_EQ(PackDownloadChunk(header.data(), 32, true, 908), 32u);
    EXPECT_EQ(header[24], 0x03);
    EXPECT_EQ(header[19] | header[20] << 8 | header[21] << 16 | header[22] << 24, 876);
    std::vector<std::uint16_t> samples(500, 0x3FFF * 4);
    EXPECT_EQ(PackDownloadChunk(reinterpret_cast<std::uint8_t*>(samples.data()), 1000, false, 908), 875u);
    EXPECT_EQ(samples[0], 0xFFFF);  // 14 one-bits, then the next sample's first two
}

// With no calibration file and no curves the back gets no command at all (no write, no
// download, no reboot) and the write ends as done: its "Write" line in the calibration log.
TEST_F(CalibrationWrite, NothingToWriteSendsNothingAndEndsAsDone) {
    for (const int type : {kBackLegacy, kBackCalvex, kBackLeica, kBackLater}) {
        for (const bool asked : {true, false}) {
            m_calibration.reset(); // it goes before the camera it works with
            CCameraCalibrationPC& cal = MakeCalibration(type);
            cal.SetBackName("K0");
            int commands = 0;
            m_back->SetCommandHook([&commands](const SSimCommand&) { ++commands; });
            EXPECT_EQ(cal.WriteToBack(&m_progress, true, false, asked, asked), 0) << type;
            m_back->SetCommandHook(nullptr);
            EXPECT_EQ(commands, 0) << type;
            EXPECT_EQ(LogLinesWith("CalibrationLog: "), 1) << type;
            EXPECT_EQ(LogLinesWith("\tWrite"), 1) << type;
        }
    }
}

TEST_F(CalibrationWrite, Type3AppendsReadsBackAndComparesTheCurves) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    cal.SetBackName("K3");
    // More than one transfer step (14 blocks of 0x21000 bytes).
    std::string file(14 * 0x21000 + 1000, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i % 251);
    WriteItem("Back_K3.ccd", file);
    std::string curves = std::string("Curves\0\0", 8) + std::string(292, 'q');
    WriteItem("Curves", curves);
    EXPECT_EQ(cal.WriteToBack(&m_progress, true, false, true, true), 0);
    const std::vector<SSimCommand> gains = WritesTo(10);
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(Offset(gains[0]), 0u);
    EXPECT_EQ(Offset(gains[1]), 1u);
    EXPECT_EQ(gains[1].dataOutBytes.size(), 0x21000u);  // the rest, rounded up to one block
    ASSERT_EQ(WritesTo(11).size(), 1u);
    const std::vector<std::uint8_t>& flash = m_back->Buffer(10);
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + std::ptrdiff_t(file.size())), file);
    EXPECT_EQ(ReadItem("curveVerify"), curves);
    EXPECT_EQ(LogLinesWith("CalibrationLog: "), 1);
    EXPECT_EQ(Reboots(), 0u);

    // One spoiled byte of either buffer fails the comparison.
    for (const std::uint8_t buffer : {std::uint8_t{11}, std::uint8_t{10}}) {
        m_back->SpoilByte(buffer, 5);
        EXPECT_EQ(cal.WriteToBack(&m_progress, true, false, true, true), -2) << int(buffer);
    }
    EXPECT_EQ(LogLinesWith("CalibrationLog: "), 1);
}

TEST_F(CalibrationWrite, Type5IgnoresCurvesAndVerification) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    cal.SetBackName("K5");
    WriteItem("Back_K5.ccd", std::string(3000, 'k'));
    WriteItem("Curves", std::string(100, 'c'));
    EXPECT_EQ(cal.WriteToBack(&m_progress, true, false, true, true), 0);
    const std::vector<SSimCommand> writes = WritesTo(138);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(std::string(m_back->Buffer(138).begin(), m_back->Buffer(138).begin() + 3000), std::string(3000, 'k'));
    EXPECT_TRUE(WritesTo(11).empty());
    EXPECT_TRUE(m_back->CommandsWithOpcode(0x28).empty() ||
                std::none_of(m_back->CommandsWithOpcode(0x28).begin(), m_back->CommandsWithOpcode(0x28).end(),
                             [](const SSimCommand& c) { return c.cdb[2] == 138; }));
    EXPECT_EQ(Reboots(), 0u);
}

// A prepared block of calibration data written straight into the flash: whole blocks with the
// bytes behind the data zeroed, byte offsets on type 7, 0 then 1 on type 3, and -2 for a back
// that takes no buffer writes.
class CalibrationBlocks : public CalibrationWrite, public ::testing::WithParamInterface<int> {};

TEST_P(CalibrationBlocks, GoInWholeZeroPaddedBlocks) {
    const int type = GetParam();
    CCameraCalibrationPC& cal = MakeCalibration(type);
    const std::uint32_t length = type == kBackCalvex ? 14 * 0x21000 + 1000 : 5000;
    const std::uint32_t room = type == kBackCalvex ? 15 * 0x21000 : 6144;
    std::vector<std::uint8_t> data(room, 0xEE);
    for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i % 251);
    const std::vector<std::uint8_t> sent(data.begin(), data.begin() + length);
    const int result = cal.WriteCalibrationBlocks(&m_progress, data.data(), length);
    if (type == kBackLegacy) {
        EXPECT_EQ(result, -2);
        EXPECT_TRUE(m_back->CommandsWithOpcode(0x2A).empty());
        return;
    }
    ASSERT_EQ(result, 0);
    const std::uint8_t bufferId = type == kBackCalvex ? 10 : 138;
    const std::vector<SSimCommand> writes = WritesTo(bufferId);
    ASSERT_FALSE(writes.empty());
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(Offset(writes[i]), type == kBackCalvex ? (i == 0 ? 0u : 1u) : offset) << i;
        offset += std::uint32_t(writes[i].dataOutBytes.size());
    }
    EXPECT_EQ(offset, room);
    const std::vector<std::uint8_t>& flash = m_back->Buffer(bufferId);
    ASSERT_EQ(flash.size(), room);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + length, flash.end(), [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(BackTypes, CalibrationBlocks, ::testing::Values(kBackLater, kBackCalvex, kBackLegacy));

TEST_F(CalibrationWrite, FlashOfAType3BackIsNotVerified) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    WriteItem("Back_0_0.ccd", std::string(3000, 'k'));
    bool valid = true, repaired = true;
    EXPECT_EQ(cal.VerifyCalFileAndRepairNand(&valid, &repaired, &m_progress), -8);
    EXPECT_FALSE(valid);
    EXPECT_FALSE(repaired);
    EXPECT_EQ(LogLinesWith("VerifyCalFileAndRepairNand(sz=3000 blk="), 1);
    EXPECT_EQ(LogLinesWith(" status=-8"), 1);
}

TEST_F(CalibrationWrite, FlashComparisonAndRepair) {
    CCameraCalibrationPC& cal = Type7();
    const std::string file = CalibrationFile(cal, 5000, 5);
    WriteItem("Back_K7.ccd", file);
    m_back->Buffer(138).assign(file.begin(), file.end());
    m_back->Buffer(138).resize(6144);
    // The back takes repair requests: its capture page has the feature byte and the debug
    // feature page exists.
    if (m_back->Page(0x23).size() < 72) {
        std::vector<std::uint8_t> capture = m_back->Page(0x23);
        capture.resize(72);
        capture[0] = 0x23, capture[1] = 70;
        m_back->SetPage(0x23, capture);
    }
    std::vector<std::uint8_t> debug(32, 0);
    debug[0] = 0x2E, debug[1] = 30;
    m_back->SetPage(0x2E, debug);
    const struct {
        int spoiled;  // -1 none
        bool valid, repaired;
        const char* text;
    } cases[] = {{-1, true, false, " wasValid"},
                 {100, false, true, " Error 0x      64: 0x"},
                 {5, false, false, " Error 0x       5: 0x"}};  // spoiled bytes stay spoiled
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoiled);
        if (c.spoiled >= 0) m_back->SpoilByte(138, std::uint32_t(c.spoiled));
        const std::size_t selects = m_back->CommandsWithOpcode(0x55).size();
        bool valid = false, repaired = false;
        EXPECT_EQ(cal.VerifyCalFileAndRepairNand(&valid, &repaired, &m_progress), 0);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(LogLinesWith(c.text), 1);
        if (c.spoiled == 5) {
            EXPECT_EQ(m_back->CommandsWithOpcode(0x55).size(), selects);
        }
        if (c.spoiled == 100) {
            // The repair names the first differing position.
            const std::vector<std::uint8_t>& page = m_back->Page(0x2E);
            ASSERT_GE(page.size(), 24u);
            EXPECT_EQ(page[20] | page[21] << 8 | page[22] << 16 | page[23] << 24, 100);
            EXPECT_EQ(repaired, c.repaired);
            EXPECT_EQ(LogLinesWith(" wasRepaired"), 1);
        }
    }
}

} // namespace calibration_write_test

namespace calibration_write_test {

TEST_F(CalibrationWrite, BackRecordHeaderOnlyFromTheBackTypesThatKeepIt) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    CK40ShotRecord record;
    EXPECT_EQ(cal.ReadBackRecordHeader(kBackLeica, &record), -4);
    EXPECT_EQ(cal.ReadBackRecordHeader(kBackLater, &record), -4);
    // Buffer 10 holding no record header: read, but refused.
    m_back->Buffer(10).assign(0x42000, 0x5A);
    EXPECT_EQ(cal.ReadBackRecordHeader(kBackCalvex, &record), -2);
}

} // namespace calibration_write_test
