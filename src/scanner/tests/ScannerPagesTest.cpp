#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/LongAlignedBuffer.h"
#include "scanner/LogPage.h"
#include "scanner/ScannerModePages.h"
#include "testing/HexText.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedScsiScanner.h"

namespace {

using vantrel_testing::Hex;

// A film scanner that keeps two copies of every vendor page, announces page lengths
// little-endian and answers a page it does not hold as blank (all zero); plus the log page.
class CTwoCopyScanner : public CSimulatedScsiScanner {
public:
    CTwoCopyScanner() : CSimulatedScsiScanner("Quorax", "Sindral 540", "R123") {}

    // A page from its code byte on: code, length, data.
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> pages;
    std::vector<std::uint8_t> logPage;
    // When set, every MODE SENSE header announces this data length instead of the true one.
    std::optional<std::uint16_t> announced;

protected:
    SSimReply Answer(const SSimCommand& command) override {
        const auto& cdb = command.cdb;
        SSimReply reply;
        switch (cdb[0]) {
        case 0x5A: {
            reply.dataIn.assign(command.dataLength, 0);
            const auto it = pages.find({cdb[2], cdb[3]});
            if (it == pages.end())
                return reply;
            std::vector<std::uint8_t> image(8, 0);
            image.insert(image.end(), it->second.begin(), it->second.end());
            const std::uint16_t length = announced.value_or(static_cast<std::uint16_t>(image.size() - 8));
            image[0] = static_cast<std::uint8_t>(length);
            image[1] = static_cast<std::uint8_t>(length >> 8);
            image.resize(std::min<std::size_t>(image.size(), command.dataLength));
            reply.dataIn = image;
            return reply;
        }
        case 0x55:
            if (command.dataOutBytes.size() > 8)
                pages[{command.dataOutBytes[8], cdb[3] & 0x0F}].assign(command.dataOutBytes.begin() + 8,
                                                                       command.dataOutBytes.end());
            return reply;
        case 0x4D:
            reply.dataIn = logPage;
            return reply;
        default:
            return CSimulatedScsiScanner::Answer(command);
        }
    }
};

// A page image from its code byte on with the given page length (code byte included).
std::vector<std::uint8_t> Page(std::uint8_t code, std::size_t length) {
    std::vector<std::uint8_t> page(length, 0);
    page[0] = code;
    page[1] = static_cast<std::uint8_t>(length - 3);
    page[2] = static_cast<std::uint8_t>((length - 3) >> 8);
    return page;
}

// Little-endian value at a wire offset (page images start at wire offset 8).
void Put(std::vector<std::uint8_t>& page, std::size_t wireOffset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        page[wireOffset - 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct ScannerPages : ::testing::Test {
    ScannerPages() {
        bus->Attach(CDeviceID(0, 1), scanner);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 1));
    }
    std::vector<std::string> Cdbs() const {
        std::vector<std::string> cdbs;
        for (const auto& c : scanner->Received())
            if (c.cdb[0] != 0x12 && c.cdb[0] != 0x00)
                cdbs.push_back(Hex(c.cdb));
        return cdbs;
    }

    std::shared_ptr<CTwoCopyScanner> scanner = std::make_shared<CTwoCopyScanner>();
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> transport;
};

TEST_F(ScannerPages, MainboardReadsCopyOneWithAnEvenTransferAndLittleEndianFields) {
    auto image = Page(0x20, 25);
    Put(image, 15, 1234, 2);      // green shutter
    Put(image, 23, 2048, 2);      // blue offset
    Put(image, 25, 0x0102, 2);    // gain
    Put(image, 27, 0x01020304, 4); // integration time
    Put(image, 31, 777, 2);       // scanned lines, the last bytes of an odd-length page
    scanner->pages[{0x20, 1}] = image;
    CModePageMainboard page;
    ASSERT_EQ(page.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(Cdbs(), std::vector<std::string>{"5A 00 20 01 00 00 00 00 22 00"});
    EXPECT_EQ(page.GetLength(), 33u);
    EXPECT_EQ(page.GetShutter(1), 1234);
    EXPECT_EQ(page.GetOffset(2), 2048);
    EXPECT_EQ(page.GetGain(), 0x0102);
    EXPECT_EQ(page.GetIntegrationTime(), 0x01020304u);
    EXPECT_EQ(page.GetScannedLines(), 777);
    EXPECT_EQ(page.GetShutter(3), 0); // no fourth colour
}

TEST_F(ScannerPages, ConfGoesOutWithItsHeaderAndComesBackTheSame) {
    CModePageConf page;
    page.SetText(EConfText::eIdentity, "ID");
    page.SetText(EConfText::eScannerSerial, "SN12345678");
    page.SetText(EConfText::eMainBoardSerial, "MB-LONGER-THAN-11"); // kept to 11, unterminated
    ASSERT_EQ(page.Write(transport.get(), 1, true), 0);
    const auto& sent = scanner->Received().back();
    EXPECT_EQ(Hex(sent.cdb), "55 01 00 11 00 00 00 00 37 00");
    ASSERT_EQ(sent.dataOutBytes.size(), 55u);
    EXPECT_EQ(Hex(sent.dataOutBytes.data(), 11), "2F 00 00 00 00 01 00 00 26 2C 00");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent.dataOutBytes[33]), 11), "MB-LONGER-T");
    EXPECT_EQ(sent.dataOutBytes[44], 0); // CCD serial empty

    CModePageConf back;
    ASSERT_EQ(back.ReadCopy(transport.get(), 1), 0);
    EXPECT_EQ(back.GetText(EConfText::eIdentity), "ID");
    EXPECT_EQ(back.GetText(EConfText::eScannerSerial), "SN12345678");
    EXPECT_EQ(back.GetText(EConfText::eMainBoardSerial), "MB-LONGER-T"); // stops at the field's end
    EXPECT_EQ(back.GetText(EConfText::eCCDSerial), "");
}

TEST_F(ScannerPages, BlankCopiesFallBackToCopyTwoThenToTheDefaults) {
    CModePageDrum drum;
    drum.SetPosition(EDrumPosition::eHome, 5);
    drum.SetPosition(EDrumPosition::eFeederBoxHome, 9);
    CModePageConf conf;
    conf.SetText(EConfText::eIdentity, "old");
    CModePageCCD ccd;
    ccd.SetCCDCenter(17);
    CModePageFocus focus;
    focus.SetEntryCount(2);

    EXPECT_EQ(drum.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(conf.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(ccd.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(focus.ReadCopy(transport.get(), 0), 0);
    // Copy 1, then copy 2; variable pages only probe (no full transfer of an empty page).
    EXPECT_EQ(Cdbs(), (std::vector<std::string>{
                          "5A 00 22 01 00 00 00 00 64 00", "5A 00 22 02 00 00 00 00 64 00",
                          "5A 00 26 01 00 00 00 00 38 00", "5A 00 26 02 00 00 00 00 38 00",
                          "5A 00 21 01 00 00 00 00 0C 00", "5A 00 21 02 00 00 00 00 0C 00",
                          "5A 00 23 01 00 00 00 00 0C 00", "5A 00 23 02 00 00 00 00 0C 00"}));
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eHome), -1);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eFeederHome), -1);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eFeederBoxHome), 0); // the blank answer's value
    EXPECT_EQ(conf.GetText(EConfText::eIdentity), "----------");
    EXPECT_EQ(ccd.GetCCDCenter(), 4000);
    SPixelFaults faults;
    ASSERT_TRUE(ccd.UnpackFaults(faults));
    EXPECT_EQ(faults.list, (std::vector<std::int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(focus.GetEntryCount(), 0);
    EXPECT_EQ(focus.GetLength(), 12u);
}

TEST_F(ScannerPages, CopyTwoAnswersWhenCopyOneIsBlankAndAnExplicitCopyDoesNotFallBack) {
    auto image = Page(0x22, 91);
    Put(image, 11, 0xFFFFFF9C, 4); // -100
    Put(image, 67, 4321, 4);
    scanner->pages[{0x22, 2}] = image;
    CModePageDrum drum;
    ASSERT_EQ(drum.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eHome), -100);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eTransportA), 4321);
    drum.SetPosition(EDrumPosition::eTransportA, 1); // the scanner's own: not written
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eTransportA), 4321);

    CModePageDrum copyOne;
    ASSERT_EQ(copyOne.ReadCopy(transport.get(), 1), 0);
    EXPECT_EQ(Cdbs().back(), "5A 00 22 01 00 00 00 00 64 00");
    EXPECT_EQ(copyOne.GetPosition(EDrumPosition::eHome), -1);

    EXPECT_EQ(drum.ReadCopy(nullptr, 0), 0); // no interface: nothing sent, page untouched
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eHome), -100);
}

TEST_F(ScannerPages, EachFilmFormatKeepsItsOwnSetOfTheFourDrumValues) {
    CModePageDrum drum;
    const EDrumPosition fields[] = {EDrumPosition::eHome, EDrumPosition::eWhiteCalibration,
                                    EDrumPosition::eBlackCalibration, EDrumPosition::eFrameID};
    for (int i = 0; i < 4; ++i) {
        drum.SetFormatPosition(true, fields[i], 700 + i);
        drum.SetFormatPosition(false, fields[i], 800 + i);
    }
    // The homes of the sets are the two transport positions; the others follow 4 bytes apart.
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eTransportA), 700);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eFurther79), 703);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eTransportB), 800);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eFurther95), 803);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(drum.GetFormatPosition(true, fields[i]), 700 + i);
        EXPECT_EQ(drum.GetFormatPosition(false, fields[i]), 800 + i);
    }
    // The general values stay; a field outside the sets is neither read nor written.
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eHome), -1);
    drum.SetFormatPosition(true, EDrumPosition::eSlideHome, 5);
    EXPECT_EQ(drum.GetFormatPosition(true, EDrumPosition::eSlideHome), 0);
    EXPECT_EQ(drum.GetPosition(EDrumPosition::eSlideHome), -1);
}

TEST_F(ScannerPages, FaultListPacksToExactBytesAndUnpacksTheSame) {
    SPixelFaults faults;
    faults.list = {3, 100, 5, 200, -7, 300, 4006, 0, 2, 50, 6010, 60, 1, 1};
    faults.largest = {10, 0, 20};
    faults.limit = {3, 0, 4};
    CModePageCCD page;
    ASSERT_EQ(page.PackFaults(faults), 0);
    EXPECT_EQ(page.GetLength(), 55u);
    ASSERT_EQ(page.Write(transport.get(), 1, false), 0);
    EXPECT_EQ(Hex(scanner->Received().back().cdb), "55 01 00 01 00 00 00 00 37 00");
    EXPECT_EQ(Hex(scanner->Received().back().dataOutBytes),
              "2F 00 00 00 00 01 00 00 21 2C 00 A0 0F 00 00 03 00 00 00 02 00 "
              "0A 00 03 00 64 00 05 00 C8 00 F9 FF 2C 01 A6 0F "
              "00 00 00 00 "
              "14 00 04 00 32 00 7A 17 3C 00 01 00 "
              "01 00");

    CModePageCCD back;
    ASSERT_EQ(back.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(back.GetLength(), 55u);
    SPixelFaults read;
    ASSERT_TRUE(back.UnpackFaults(read));
    EXPECT_EQ(read.list, faults.list);
    EXPECT_EQ(read.largest, faults.largest);
    EXPECT_EQ(read.limit, faults.limit);

    // Lists whose counts do not match their length are refused and leave the page alone.
    for (const std::vector<std::int16_t>& bad : std::vector<std::vector<std::int16_t>>{
             {}, {1, 0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0, 0}, {-1, 0, 0, 0}}) {
        SPixelFaults wrong;
        wrong.list = bad;
        EXPECT_EQ(page.PackFaults(wrong), 1);
        EXPECT_EQ(page.GetLength(), 55u);
    }
}

TEST_F(ScannerPages, CountsAndLengthsFromTheScannerStayInsideThePage) {
    // The CCD page claims 65,535 bytes and 1000 red faults but delivers 43.
    auto ccdImage = Page(0x21, 35);
    Put(ccdImage, 15, 1000, 2);
    ccdImage.resize(35); // 43 bytes with the header
    scanner->pages[{0x21, 1}] = ccdImage;
    scanner->announced = 0xFFFF;
    CModePageCCD ccd;
    ASSERT_EQ(ccd.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(Cdbs().back(), "5A 00 21 01 00 00 01 00 08 00"); // 65,543 raised to even
    EXPECT_EQ(ccd.GetLength(), 43u);
    EXPECT_GE(ccd.GetCapacity(), 65544u);
    SPixelFaults faults;
    EXPECT_FALSE(ccd.UnpackFaults(faults));
    EXPECT_EQ(faults.list, (std::vector<std::int16_t>{0, 0, 0, 0}));

    // A Focus page counting 8 entries that holds 2 and a half.
    scanner->announced.reset();
    auto focusImage = Page(0x23, 4 + 12 * 2 + 6);
    focusImage[3] = 8;
    Put(focusImage, 12 + 12 + 4, 0xFFFFFFFE, 4); // entry 1, value 1
    scanner->pages[{0x23, 1}] = focusImage;
    CModePageFocus focus;
    ASSERT_EQ(focus.ReadCopy(transport.get(), 0), 0);
    EXPECT_EQ(focus.GetEntryCount(), 8);
    EXPECT_EQ(focus.GetUsableEntryCount(), 2);
    EXPECT_EQ(focus.GetEntryValue(1, 1), -2);
    EXPECT_EQ(focus.GetEntryValue(2, 2), 0);
    EXPECT_EQ(focus.GetEntryValue(7, 0), 0);
    EXPECT_EQ(focus.GetEntryValue(1, 3), 0);

    // Grown for writing: 8 entries occupy 108 bytes, the delivered values kept.
    ASSERT_EQ(focus.SetEntryCount(8), 0);
    EXPECT_EQ(focus.GetLength(), 108u);
    EXPECT_EQ(focus.GetUsableEntryCount(), 8);
    EXPECT_EQ(focus.GetEntryValue(1, 1), -2);
    focus.SetEntryValue(7, 2, 99);
    EXPECT_EQ(focus.GetEntryValue(7, 2), 99);
}

TEST_F(ScannerPages, ShortOrRefusedPagesAreNotWrittenAndResizeHasALimit) {
    CModePageFocus focus;
    EXPECT_EQ(focus.Resize(11), 0);
    EXPECT_EQ(focus.Write(transport.get(), 1, false), 1); // never fewer than 12 bytes
    EXPECT_TRUE(Cdbs().empty());
    EXPECT_EQ(focus.Resize(0xFFFF + 9), 1);
    EXPECT_EQ(focus.GetLength(), 11u);
    EXPECT_EQ(focus.Resize(0xFFFF + 8), 0);
    EXPECT_EQ(focus.GetLength(), 65543u);
}

TEST_F(ScannerPages, SmallFixedPagesReadTheirFields) {
    auto status = Page(0x27, 12);
    status[11 - 8] = 1;
    status[13 - 8] = 2;
    status[16 - 8] = 1;
    status[17 - 8] = 3;
    scanner->pages[{0x27, 1}] = status;
    auto timing = Page(0x28, 21);
    Put(timing, 11, 300, 2);
    Put(timing, 13, 4, 2);
    scanner->pages[{0x28, 1}] = timing;
    auto ext = Page(0x25, 15);
    Put(ext, 15, 0x21, 1);
    Put(ext, 22, 0x7E, 1);
    scanner->pages[{0x25, 1}] = ext;
    auto conv = Page(0x24, 23);
    Put(conv, 29, 555, 2);
    scanner->pages[{0x24, 1}] = conv;

    CModePageScannerStatus s;
    CModePageTiming t;
    CModePageExtConf e;
    CModePageMotorConv m;
    ASSERT_EQ(s.ReadCopy(transport.get(), 0), 0);
    ASSERT_EQ(t.ReadCopy(transport.get(), 0), 0);
    ASSERT_EQ(e.ReadCopy(transport.get(), 0), 0);
    ASSERT_EQ(m.ReadCopy(transport.get(), 0), 0);
    EXPECT_TRUE(s.IsLightTable());
    EXPECT_FALSE(s.IsSlipSet());
    EXPECT_EQ(s.GetFeederKind(), 2);
    EXPECT_TRUE(s.IsFilmStripLoaded());
    EXPECT_FALSE(s.IsPreparationReady()); // 3 is not 1
    EXPECT_EQ(t.GetTimeMinutes(), 5);
    EXPECT_EQ(t.GetSecondSetting(), 4);
    EXPECT_EQ(e.GetMainFirmwareVersion(), 0x21);
    EXPECT_EQ(e.GetScid(), 0x7E);
    EXPECT_EQ(m.GetWord(9), 555);
    EXPECT_EQ(m.GetWord(10), 0);

    t.SetTimeMinutes(7);
    CModePageMotorTable table;
    table.SetSelector(3);
    ASSERT_EQ(t.Write(transport.get(), 1, false), 0);
    EXPECT_EQ(Hex(scanner->Received().back().dataOutBytes.data() + 11, 2), "A4 01"); // 420 s
    ASSERT_EQ(table.Write(transport.get(), 1, false), 0);
    EXPECT_EQ(Hex(scanner->Received().back().dataOutBytes), "04 00 00 00 00 01 00 00 2C 01 00 03");
}

TEST_F(ScannerPages, LogSenseFillsTheCountersAndAlwaysAnswersZero) {
    std::vector<std::uint8_t> log(52, 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            log[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(4, 0x11223344);
    put(12, 40);
    put(16, 2);
    put(48, 0xCAFEBABE);
    scanner->logPage = log;
    CLogPageInfo page;
    ASSERT_EQ(ReadLogPage(transport.get(), page), 0);
    EXPECT_EQ(Cdbs(), std::vector<std::string>{"4D 00 30 00 00 00 00 00 34 00"});
    EXPECT_EQ(page.GetCounter(4), 0x11223344u);
    EXPECT_EQ(page.GetCounter(48), 0xCAFEBABEu);
    EXPECT_EQ(page.GetCounter(49), 0u);
    EXPECT_EQ(page.GetNumberOfScans(), 42u);

    // A short answer leaves the missing counters 0; a refused one answers 0 all the same.
    log.resize(14); // half of the counter at 12
    log[12] = 0;
    log[13] = 1;
    scanner->logPage = log;
    ASSERT_EQ(ReadLogPage(transport.get(), page), 0);
    EXPECT_EQ(page.GetCounter(4), 0x11223344u);
    EXPECT_EQ(page.GetNumberOfScans(), 256u);
    scanner->QueueSense({0x70, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0});
    EXPECT_EQ(ReadLogPage(transport.get(), page), 0);
    EXPECT_EQ(page.GetCounter(4), 0u);
    const std::size_t sent = scanner->Received().size();
    EXPECT_EQ(ReadLogPage(nullptr, page), 0);
    EXPECT_EQ(scanner->Received().size(), sent);
}

TEST(LongAlignedBuffer, AlwaysKeepsASpareWord) {
    for (const auto& [request, size] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {3, 4}, {4, 8}, {52, 56}}) {
        CLongAlignedBuffer buffer(request);
        EXPECT_EQ(buffer.GetSize(), size) << request;
        EXPECT_EQ(buffer.Get()[size - 1], 0);
    }
}

} // namespace
