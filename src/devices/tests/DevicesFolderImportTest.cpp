// Importing the Devices folder into a new place: the whole tree is copied once (again only
// when forced), existing files in the new folder stay, and a folder inside the current one or
// the current one itself is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/DeviceManagerPC.h"
#include "testing/RecordingLayers.h"

namespace devices_folder_import_test {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DevicesFolderImportTest, CopiesTheTreeOnceAndRefusesTheSameOrAnInnerFolder) {
    const fs::path root = fs::temp_directory_path() / "vantrel-devices-import";
    fs::remove_all(root);
    fs::create_directories(root / "old/Devices/S Scanner/Calib");
    std::ofstream(root / "old/Devices/S Scanner/Calib/white.dat") << "white";
    std::ofstream(root / "old/Devices/list.txt") << "old list";
    fs::create_directories(root / "new/Devices");
    std::ofstream(root / "new/Devices/list.txt") << "kept";
    CRecordingScanner scanner;
    CRecordingCamera camera;
    CDeviceManagerPC manager(&camera, &scanner, (root / "old/Devices").string());
    manager.SetDeviceRootFolder((root / "old/Devices").string() + "/");
    const std::string from = (root / "old/Devices").string() + "/";

    manager.ImportDevicesFolder(from, nullptr, true);
    manager.ImportDevicesFolder(from + "Inner", nullptr, true);
    EXPECT_FALSE(fs::exists(root / "old/Devices/Inner"));

    manager.ImportDevicesFolder((root / "new/Devices").string(), nullptr, false);
    EXPECT_EQ(ReadFile(root / "new/Devices/S Scanner/Calib/white.dat"), "white");
    EXPECT_EQ(ReadFile(root / "new/Devices/list.txt"), "kept");
    manager.ImportDevicesFolder((root / "other/Devices").string(), nullptr, false);
    EXPECT_FALSE(fs::exists(root / "other/Devices/S Scanner"));
    manager.ImportDevicesFolder((root / "other/Devices").string(), nullptr, true);
    EXPECT_TRUE(fs::exists(root / "other/Devices/S Scanner/Calib/white.dat"));
    fs::remove_all(root);
}

} // namespace devices_folder_import_test
