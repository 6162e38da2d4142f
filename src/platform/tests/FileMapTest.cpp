// A writable file map lays bytes down in a file at a range that starts inside a page, behind
// bytes written before it, which it leaves as they were; the file ends with the range, whose
// unwritten bytes read as 0. A file open only for reading lends no pages.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/FileMap.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "filemap.XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

} // namespace

TEST(WritableFileMap, WritesTheRangeBehindTheBytesBeforeIt) {
    const fs::path folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path file = folder / "image.bin";
    const std::string header(5001, 'h');
    std::ofstream(file, std::ios::binary) << header;
    constexpr std::uint64_t kSize = 3 * 4096 + 77;
    std::string expected = header + std::string(kSize, '\0');
    {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        CWritableFileMap map(fd, header.size(), kSize);
        ::close(fd);
        ASSERT_TRUE(map.IsValid());
        ASSERT_EQ(map.GetSize(), kSize);
        map.PrepareBehind();
        // Every third byte, the last one among them; the rest stays 0.
        for (std::uint64_t i = 0; i < kSize; i += 3) {
            map.GetData()[i] = static_cast<std::uint8_t>(i * 7 + 1);
            expected[header.size() + i] = static_cast<char>(i * 7 + 1);
        }
        map.GetData()[kSize - 1] = 0xEE;
        expected.back() = static_cast<char>(0xEE);
    }
    EXPECT_TRUE(Contents(file) == expected);
    fs::remove_all(folder);
}

TEST(WritableFileMap, AFileOpenForReadingOnlyLendsNoPages) {
    const fs::path folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path file = folder / "read-only.bin";
    std::ofstream(file, std::ios::binary) << "kept";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(CWritableFileMap(fd, 4, 4096).IsValid());
    ::close(fd);
    EXPECT_FALSE(CWritableFileMap(-1, 0, 4096).IsValid());
    EXPECT_EQ(Contents(file), "kept");
    fs::remove_all(folder);
}
