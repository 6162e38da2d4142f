#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "BackRig.h"
#include "camera/commands/BackDiagnostics.h"

namespace {

// A diagnostics context writing into a temporary file, read back whole.
struct DumpFile {
    DumpFile() : file(std::tmpfile()) {}
    ~DumpFile() { std::fclose(file); }
    std::string Text() {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }
    std::FILE* file;
};

TEST(BackDiagnostics, HexDumpLinesAreExact) {
    DumpFile out;
    CBackDiagnostics diagnostics(nullptr, nullptr, out.file);
    std::uint8_t bytes[40];
    for (int i = 0; i < 40; ++i)
        bytes[i] = static_cast<std::uint8_t>(0x41 + i);
    diagnostics.HexDump(bytes, 40, false);
    std::string expected = "00000000:";
    for (int i = 0; i < 32; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, " %02X", 0x41 + i);
        expected += part;
    }
    expected += "   'ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`'\r\n";
    expected += "00000020: 61 62 63 64 65 66 67 68" + std::string(75, ' ') + "'abcdefgh'\r\n";
    EXPECT_EQ(out.Text(), expected);
}

TEST(BackDiagnostics, SwappedPairsAndUnprintableBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* hex;
        const char* text;
    } cases[] = {
        {{1, 2, 3, 4}, " 02 01 04 03", "    "},
        {{0x41, 0x42, 0x43}, " 42 41 43", "BAC"},
        {{0x20, 0x7F, 0x21, 0x7E}, " 7F 20 7E 21", "  ~!"},
    };
    for (const Case& c : cases) {
        DumpFile out;
        CBackDiagnostics diagnostics(nullptr, nullptr, out.file);
        diagnostics.HexDump(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), true);
        const std::string blanks(3 * (32 - c.bytes.size()) + 3, ' ');
        EXPECT_EQ(out.Text(), std::string("00000000:") + c.hex + blanks + "'" + c.text + "'\r\n");
    }
    DumpFile out;
    CBackDiagnostics diagnostics(nullptr, nullptr, out.file);
    std::vector<std::uint8_t> large(400 * 32, 0x58);
    diagnostics.HexDump(large.data(), static_cast<std::uint32_t>(large.size()), false);
    const std::string text = out.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 300);
    EXPECT_EQ(text.substr(text.rfind("\n00") + 1, 9), "00002560:");
}

TEST(BackDiagnostics, PageDumpsPrintTheirFieldsOrOnlyTheFailedHeader) {
    BackRig rig(3);
    rig.Connected();
    rig.back->SetPageField(0x21, 3, 1, 1);
    rig.back->SetPageField(0x21, 23, 9, 1);
    rig.back->SetPageField(0x21, 27, 0, 1);
    rig.back->SetPageField(0x2B, 4, 77, 4);
    rig.back->SetPageField(0x2B, 8, 1234, 4);
    DumpFile out;
    CBackDiagnostics diagnostics(&rig.hw, &rig.clock, out.file);
    diagnostics.DumpStatus();
    diagnostics.DumpDataSelection();
    rig.back->FailNext(0x5A);
    diagnostics.DumpCapture();
    const std::string text = out.Text();
    EXPECT_NE(text.find("\r\n Adapter: 9\r\n ADCVoltage: "), std::string::npos) << text;
    EXPECT_NE(text.find("DataSelection (0x2b) 0:\r\n Version: 0\r\n BackID: 77\r\n FileID: 1234\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 20), "Capture (0x23) -2:\r\n");
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

// The body line names the codes of the body table and prints any other code as a number; the
// fields of a version-1 page show their bytes, while Action reads 0 below version 2.
TEST(BackDiagnostics, CameraBodyDumpNamesTheBodyAndShowsTheBytes) {
    const std::pair<int, const char*> bodies[] = {
        {100, "Torvenmark KLX"}, {108, "Rollei 6008Int"}, {110, "Fuji GX680 1 or 2"}, {122, "Horsemann Digiflex II"},
        {125, "Manual"},         {133, "Leica R9"},       {250, "Black Box"},         {114, "114"},
        {127, "127"},            {99, "99"}};
    for (const auto& [code, name] : bodies) {
        BackRig rig(3);
        rig.Connected();
        rig.back->SetPageField(0x25, 3, 1, 1);
        rig.back->SetPageField(0x25, 4, 0x0106, 2);
        rig.back->SetPageField(0x25, 6, static_cast<std::uint32_t>(code), 1);
        rig.back->SetPageField(0x25, 7, 56, 2);
        rig.back->SetPageField(0x25, 15, 28, 2);
        rig.back->SetPageField(0x25, 17, 220, 2);
        rig.back->SetPageField(0x25, 24, 125, 4);
        rig.back->SetPageField(0x25, 28, 30000000, 4);
        DumpFile out;
        CBackDiagnostics diagnostics(&rig.hw, &rig.clock, out.file);
        diagnostics.DumpCameraBody();
        EXPECT_EQ(out.Text(), std::string("CameraBody (0x25) 0:\r\n Version: 1\r\n Action: 0x0\r\n CameraBody: ") + name +
                                  "\r\n Aperture: 56\r\n ShutterMicroSecs: 0\r\n CurrentAperture: 0\r\n"
                                  " MaxAperture: 220\r\n MinAperture: 28\r\n ApertureType: 0\r\n"
                                  " CurrentShutterMicroSecs: 0\r\n MaxShutterMicroSecs: 30000000\r\n"
                                  " MinShutterMicroSecs: 125\r\n ShutterType: 0\r\n BatteryStatus: 0\r\n")
            << code;
    }
}

// The memory page is read for the slots the back reported when it was identified (4), and the
// dump lists no more of them than that, though the page now counts 7.
TEST(BackDiagnostics, MemoryDumpListsTheSlotsItReadByState) {
    BackRig rig(3);
    rig.Connected();
    rig.back->SetMemory3(4096, 8192, 34187264,
                         {{4, 1234567, 11}, {5, 1234567, 12}, {6, 7, 13}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    DumpFile out;
    CBackDiagnostics diagnostics(&rig.hw, &rig.clock, out.file);
    diagnostics.DumpMemory();
    EXPECT_EQ(out.Text(), "Memory (0x22) 0:\r\n Version: 0\r\n HeaderSize: 4096\r\n PreviewSize: 8192\r\n"
                          " PictureSize: 34187264\r\n SlotCount: 7\r\n  0: Reading 1234567 11\r\n"
                          "  1: Writing 1234567 12\r\n  2: 6 7 13\r\n  3: Free 0 0\r\n");
}

TEST(BackDiagnostics, ListModePagesNeedsAFile) {
    BackRig rig(3);
    rig.Connected();
    const std::size_t before = rig.Sent();
    CBackDiagnostics none(&rig.hw, &rig.clock, nullptr);
    none.ListModePages();
    EXPECT_EQ(rig.Sent(), before);

    DumpFile out;
    CBackDiagnostics diagnostics(&rig.hw, &rig.clock, out.file);
    diagnostics.ListModePages();
    const std::string text = out.Text();
    std::size_t at = 0;
    for (const char* header : {"List Mode Pages:\r\n", "Status (0x21)", "DeviceID (0x20)", "Memory (0x22)",
                               "Capture (0x23)", "EEPROM (0x24)", "CameraBody (0x25)", "LiveVideo (0x26)",
                               "Disk (0x27)", "FAT (0x2a)", "DataSelection (0x2b)", "LCD (0x28)",
                               "DisplaySetup (0x2c)"}) {
        const std::size_t found = text.find(header, at);
        ASSERT_NE(found, std::string::npos) << header;
        at = found;
    }
    EXPECT_NE(text.find(" SerialNumber: 1234567\r\n"), std::string::npos);
    EXPECT_NE(text.find(" CCDType: Kodak KAF 16802C\r\n"), std::string::npos);
}

TEST(BackDiagnostics, ProgressFollowsTheClock) {
    CManualClock clock(1000);
    CBackDiagnostics diagnostics(nullptr, &clock, nullptr);
    diagnostics.StartPhase(400);
    clock.Advance(100);
    EXPECT_DOUBLE_EQ(diagnostics.GetProgress(), 0.25);
    clock.Advance(1000);
    EXPECT_DOUBLE_EQ(diagnostics.GetProgress(), 1.0);
}

} // namespace
