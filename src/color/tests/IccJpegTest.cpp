#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>
#include <lcms2.h>

#include "color/IccJpeg.h"

namespace {

// A 2x2 grey JPEG with the profile written between start and the scan lines.
std::vector<std::uint8_t> JpegWithProfile(const std::vector<std::uint8_t>& profile, bool* written) {
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = 2;
    compressor.image_height = 2;
    compressor.input_components = 1;
    compressor.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    *written = WriteIccProfile(&compressor, profile.data(), profile.size());
    unsigned char row[2] = {10, 200};
    for (int y = 0; y < 2; ++y) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&compressor, rows, 1);
    }
    jpeg_finish_compress(&compressor);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    jpeg_destroy_compress(&compressor);
    return bytes;
}

struct Marker {
    int length;  // data length after the two length bytes
    std::vector<std::uint8_t> data;
};

std::vector<Marker> App2Markers(const std::vector<std::uint8_t>& jpeg) {
    std::vector<Marker> markers;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const int length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        if (jpeg[at + 1] == 0xE2)
            markers.push_back({length - 2, std::vector<std::uint8_t>(jpeg.begin() + static_cast<long>(at) + 4,
                                                                     jpeg.begin() + static_cast<long>(at) + 2 + length)});
        at += 2 + static_cast<std::size_t>(length);
    }
    return markers;
}

std::vector<std::uint8_t> Pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(IccJpeg, ChunksAtTheMarkerLimit) {
    struct Case {
        std::size_t length;
        std::vector<int> dataLengths;
    };
    for (const Case& c : {Case{0, {}}, Case{100, {114}}, Case{65519, {65533}}, Case{65520, {65533, 15}},
                          Case{3 * 65519 + 2, {65533, 65533, 65533, 16}}}) {
        const std::vector<std::uint8_t> profile = Pattern(c.length);
        bool written = false;
        const auto markers = App2Markers(JpegWithProfile(profile, &written));
        EXPECT_TRUE(written);
        ASSERT_EQ(markers.size(), c.dataLengths.size()) << c.length;
        std::vector<std::uint8_t> joined;
        for (std::size_t i = 0; i < markers.size(); ++i) {
            EXPECT_EQ(markers[i].length, c.dataLengths[i]);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers[i].data.data())), "ICC_PROFILE");
            EXPECT_EQ(markers[i].data[12], i + 1);
            EXPECT_EQ(markers[i].data[13], markers.size());
            joined.insert(joined.end(), markers[i].data.begin() + 14, markers[i].data.end());
        }
        EXPECT_EQ(joined, profile);
    }
}

TEST(IccJpeg, ProfilesBeyond255ChunksAreRefused) {
    EXPECT_EQ(IccJpegChunkCount(255 * kIccJpegChunkSize), 255u);
    EXPECT_EQ(IccJpegChunkCount(255 * kIccJpegChunkSize + 1), 256u);
    bool written = true;
    const auto markers = App2Markers(JpegWithProfile(Pattern(255 * kIccJpegChunkSize + 1), &written));
    EXPECT_FALSE(written);
    EXPECT_TRUE(markers.empty());
}

// A real profile larger than one chunk: sRGB with a long copyright text.
std::vector<std::uint8_t> LargeProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", std::string(70000, 'c').c_str());
    cmsWriteTag(profile, cmsSigCopyrightTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

TEST(IccJpeg, ExiftoolReadsTheProfileBackWithoutWarnings) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    const std::vector<std::uint8_t> profile = LargeProfile();
    ASSERT_GT(profile.size(), kIccJpegChunkSize);
    bool written = false;
    const auto jpeg = JpegWithProfile(profile, &written);
    ASSERT_TRUE(written);
    const auto folder = std::filesystem::temp_directory_path();
    const std::string path = (folder / ("icc-jpeg-test-" + std::to_string(getpid()) + ".jpg")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                static_cast<std::streamsize>(jpeg.size()));
    const std::string back = Output("exiftool -icc_profile -b '" + path + "'");
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), profile);
    // Any warning (a bad chunk length, sequence or count) shows the markers are not read as written.
    EXPECT_EQ(Output("exiftool -a -s -warning '" + path + "' 2>&1"), "");
    EXPECT_NE(Output("exiftool -s -icc_profile:ProfileDescription '" + path + "'").find("sRGB"), std::string::npos);
    std::filesystem::remove(path);
}

}  // namespace
