// The writable-folder test: its answers, and that it never touches a file of the folder
// (a user's "tmpFile" keeps its bytes) and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ui/kit/FolderWritable.h"

namespace fs = std::filesystem;

TEST(FolderWritable, AnswersAndLeavesTheFolderAsItWas) {
    const fs::path root = fs::temp_directory_path() / ("vantrel-fw-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "sub");
    {
        std::ofstream user(root / "tmpFile", std::ios::binary);
        user << "user data";
    }
    std::ofstream(root / "file.ruv") << "x";

    struct Case {
        std::string path;
        bool writable;
    };
    const Case cases[] = {
        {"", false},
        {(root / "missing").string(), false},
        {(root / "file.ruv").string(), false},
        {root.string(), true},
        {root.string() + "/", true},
        {(root / "sub").string(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFolderWritable(c.path), c.writable) << c.path;

    std::ifstream in(root / "tmpFile", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "user data");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root))
        ++entries;
    EXPECT_EQ(entries, 3); // sub, tmpFile, file.ruv

    if (::geteuid() != 0) {
        ::chmod((root / "sub").c_str(), 0555);
        EXPECT_FALSE(IsFolderWritable((root / "sub").string()));
        ::chmod((root / "sub").c_str(), 0755);
    }
    fs::remove_all(root);
}
