// Component versions by key, versions found in firmware files, and the memory module check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "camera/commands/tests/BackRig.h"

namespace {

std::vector<std::uint8_t> FvBytes(const std::string& text, std::size_t size = 0) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (bytes.size() < size)
        bytes.resize(size, ' ');
    return bytes;
}

// A type-3 operating code image with the version text `version` at byte 132.
std::vector<std::uint8_t> OperatingCode(const std::string& brand, const std::string& version) {
    std::vector<std::uint8_t> image(400, 'x');
    auto put = [&](std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), image.begin() + at); };
    put(100, "Quorax");
    put(112, brand);
    put(132, version);
    return image;
}

TEST(FirmwareVersions, ProgramFileOfAnOlderBackUsesTheCommaField) {
    BackRig rig(3);
    rig.LegacyConnected(1, 5014);
    ASSERT_EQ(rig.hw.GetComponentVersion(0, true), 5014u);
    const auto stamped = FvBytes("Stamp,X,5014 more text", 64);
    EXPECT_TRUE(rig.hw.MatchesFirmwareFile(static_cast<std::uint32_t>(stamped.size()), stamped.data(), 0, nullptr));
    EXPECT_TRUE(rig.hw.MatchesProgramFile(stamped.data(), static_cast<std::uint32_t>(stamped.size())));
    const auto other = FvBytes("Stamp,X,5015", 64);
    EXPECT_FALSE(rig.hw.MatchesFirmwareFile(static_cast<std::uint32_t>(other.size()), other.data(), 0, nullptr));
    // Without a second comma the file carries version 0.
    const auto plain = FvBytes("Stamp 5014", 64);
    EXPECT_FALSE(rig.hw.MatchesProgramFile(plain.data(), static_cast<std::uint32_t>(plain.size())));
    // A comma field that starts at byte 60 or later does not count.
    std::vector<std::uint8_t> late(64, 'a');
    late[10] = ',';
    late[59] = ',';
    late[60] = '5';
    EXPECT_EQ(rig.hw.MatchesFirmwareFile(64, late.data(), 0, nullptr), false);
}

TEST(FirmwareVersions, OperatingCodeVersionIsTheFirstDigitRun) {
    BackRig rig(3);
    rig.Connected();
    auto& identity = rig.hw.DeviceIdentity();
    identity.firmwareVersion = 1;
    identity.disk.blockCount = 78140160;
    const auto image = OperatingCode("Calvex", "v1.72");
    bool advised = true;
    EXPECT_TRUE(rig.hw.MatchesFirmwareFile(static_cast<std::uint32_t>(image.size()), image.data(), 3, &advised));
    EXPECT_FALSE(advised);
    // A brand text that is neither name is not a version mark.
    const auto foreign = OperatingCode("Other!", "v1.72");
    EXPECT_FALSE(rig.hw.MatchesFirmwareFile(static_cast<std::uint32_t>(foreign.size()), foreign.data(), 3, nullptr));
    // Saved 143, file 150: an update is advised whatever the disk.
    identity.firmwareVersion = 143;
    const auto newer = OperatingCode("Merrowin", "150");
    EXPECT_FALSE(rig.hw.MatchesFirmwareFile(static_cast<std::uint32_t>(newer.size()), newer.data(), 3, &advised));
    EXPECT_TRUE(advised);
    // A mark in the last 50 bytes is not searched.
    const auto cut = std::vector<std::uint8_t>(image.begin(), image.begin() + 150);
    identity.firmwareVersion = 0;
    EXPECT_TRUE(rig.hw.MatchesFirmwareFile(static_cast<std::uint32_t>(cut.size()), cut.data(), 3, nullptr));
}

TEST(FirmwareVersions, KeysByBackType) {
    BackRig rig(3);
    rig.Connected();
    auto& identity = rig.hw.DeviceIdentity();
    identity.versionWords = {11, 12, 13, 21, 22, 23};
    EXPECT_EQ(rig.hw.GetComponentVersion(4, false), 11u);
    EXPECT_EQ(rig.hw.GetComponentVersion(6, true), 23u);
    EXPECT_EQ(rig.hw.GetComponentVersion(20, false), 0u);
    // Other keys of types 3 and 4 compare the file's first two bytes.
    const std::uint8_t logic[] = {22, 0, 0xFF};
    EXPECT_TRUE(rig.hw.MatchesFirmwareFile(3, logic, 5, nullptr));
    identity.valid = false;
    EXPECT_EQ(rig.hw.GetComponentVersion(4, false), 0u);

    BackRig later(7);
    later.Connected();
    later.hw.DeviceIdentity().versionWords = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(later.hw.GetComponentVersion(27, false), 6u);
    EXPECT_EQ(later.hw.GetComponentVersion(26, false), 0u);
    // A type-7 back matches only a component whose saved version is 0.
    EXPECT_FALSE(later.hw.MatchesFirmwareFile(3, logic, 21, nullptr));
    EXPECT_TRUE(later.hw.MatchesFirmwareFile(3, logic, 26, nullptr));
    std::map<int, std::uint32_t> versions{{21, 99}};
    later.hw.FillComponentVersions(versions);
    EXPECT_EQ(versions[21], 1u);
    EXPECT_EQ(versions[27], 6u);
    EXPECT_EQ(versions.count(26), 0u);
}

TEST(FirmwareVersions, FillingOnATypeFourBackChangesNothing) {
    BackRig rig(4);
    rig.Connected();
    std::map<int, std::uint32_t> versions{{3, 7}};
    rig.hw.FillComponentVersions(versions);
    EXPECT_EQ(versions, (std::map<int, std::uint32_t>{{3, 7}}));
}

TEST(FirmwareVersions, SavedLogicVersionGoesIntoTheIdentityPage) {
    BackRig rig(3);
    rig.Connected();
    EXPECT_EQ(rig.hw.SetSavedLogicVersion(7, 5), -1);
    ASSERT_EQ(rig.hw.SetSavedLogicVersion(5, 0x1234), 0);
    EXPECT_EQ(rig.hw.GetComponentVersion(5, true), 0x1234u);
    BackRig later(7);
    later.Connected();
    EXPECT_EQ(later.hw.SetSavedLogicVersion(5, 1), -1);
}

TEST(FirmwareVersions, MemoryModuleAgainstItsReference) {
    BackRig rig(3);
    rig.Connected();
    const auto& reference = CCameraHW::MemoryModuleReference();
    rig.back->SetRelayBytes(4, std::vector<std::uint8_t>(reference.begin(), reference.end()));
    EXPECT_FALSE(rig.hw.MemoryModuleDiffers());
    auto changed = std::vector<std::uint8_t>(reference.begin(), reference.end());
    changed[126] ^= 1;
    rig.back->SetRelayBytes(4, changed);
    EXPECT_TRUE(rig.hw.MemoryModuleDiffers());
    BackRig later(7);
    later.Connected();
    EXPECT_TRUE(later.hw.MemoryModuleDiffers());
}

TEST(FirmwareVersions, MemoryModuleChecksumReadByAnIndependentTool) {
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    const auto& reference = CCameraHW::MemoryModuleReference();
    const auto path = std::filesystem::temp_directory_path() / "vantrel-spd.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(reference.data()), 128);
    const std::string command = "python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                                "sys.exit(0 if len(d)==128 and d[63]==0xD2 and sum(d[:63])%256==d[63] else 1)\" " +
                                path.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
