#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "camera/commands/CalibrationKeyFile.h"
#include "core/AppState.h"
#include "core/FileSpec.h"

namespace {

class CalibrationKeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / "calibration-keys";
        std::filesystem::create_directories(folder);
        CFileSpec::SetWindowsSeparator();
        CFileSpec spec;
        spec.SetPath(folder.string());
        SetPrefsFolderSpec(spec);
        path = CalibrationFilePath();
        ASSERT_EQ(path, (folder / "Calibration.txt").string());
        std::filesystem::remove(path);
    }
    void Write(const std::string& text, mode_t mode = 0600) {
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
    }
    std::filesystem::path folder;
    std::string path;
};

TEST_F(CalibrationKeyFile, LinesThatBeginWithTheKeyMatch) {
    Write("WIZARD 3\r\nDUMPBACKDATA");
    struct Case {
        const char* key;
        bool found;
        const char* line;
    } cases[] = {
        {"DUMPBACKDATA", true, "DUMPBACKDATA"},
        {"WIZARD", true, "WIZARD 3"},
        {"DUMP", true, "DUMPBACKDATA"},
        {"ARD", false, ""},
        {"wizard", false, ""},
        {"DUMPBACKDATAX", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        EXPECT_EQ(LookupCalibrationKey(c.key, &line), c.found) << c.key;
        EXPECT_EQ(line, c.line) << c.key;
    }
    std::string line;
    EXPECT_TRUE(LookupCalibrationKey(&line, "WIZ"));
    EXPECT_EQ(line, "WIZARD 3");
}

TEST_F(CalibrationKeyFile, OversizedMissingOrUntrustedFilesSwitchEverythingOff) {
    EXPECT_FALSE(LookupCalibrationKey("WIZARD"));
    std::string big = "WIZARD\n";
    big.resize(15000, 'x');
    Write(big);
    EXPECT_FALSE(LookupCalibrationKey("WIZARD"));
    big.resize(14999);
    Write(big);
    EXPECT_TRUE(LookupCalibrationKey("WIZARD"));

    Write("WIZARD\n", 0620);
    EXPECT_FALSE(LookupCalibrationKey("WIZARD"));
    Write("WIZARD\n", 0602);
    EXPECT_FALSE(LookupCalibrationKey("WIZARD"));
    Write("WIZARD\n", 0644);
    EXPECT_TRUE(LookupCalibrationKey("WIZARD"));

    const std::string target = (folder / "elsewhere.txt").string();
    std::filesystem::rename(path, target);
    std::filesystem::create_symlink(target, path);
    EXPECT_FALSE(LookupCalibrationKey("WIZARD"));
    std::filesystem::remove(path);
}

TEST_F(CalibrationKeyFile, WriteThenReadBack) {
    std::size_t size = 8;
    std::unique_ptr<char[]> data(new char[8]);
    std::memcpy(data.get(), "FIRMWARE", 8);
    ASSERT_TRUE(AccessCalibrationFile(size, data, true));
    std::unique_ptr<char[]> read;
    std::size_t readSize = 0;
    ASSERT_TRUE(AccessCalibrationFile(readSize, read, false));
    EXPECT_EQ(std::string(read.get(), readSize), "FIRMWARE");
    EXPECT_EQ(read[readSize], '\0');
}

TEST(CalibrationKeyText, ZeroByteEndsTheText) {
    const std::string text("A\nKEY 1\0KEY 2\nKEY", 17);
    std::string line;
    EXPECT_TRUE(FindCalibrationKey(text, "KEY", &line));
    EXPECT_EQ(line, "KEY 1");
    EXPECT_FALSE(FindCalibrationKey(std::string_view(text).substr(8), "X", nullptr));
    EXPECT_TRUE(FindCalibrationKey("\r\r\n\nK", "K", &line));
    EXPECT_EQ(line, "K");
}

} // namespace
