// The plug-in loaded as the host loads it (dlopen of the built file) and driven through
// opening and saving small raw scan files written with libtiff.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "PluginTestHost.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> gMessages;

void RecordMessage(const char* caption, const char* text) {
    gMessages.push_back(std::string(caption) + ": " + text);
}

constexpr ttag_t kPrivateTag = 65010;
const TIFFFieldInfo kPrivateField[] = {
    {kPrivateTag, -1, -1, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("VantrelTestPrivate")}};

struct FileSpecOptions {
    std::uint32_t width = 3, height = 2;
    std::uint16_t samples = 3, bits = 16;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool littleEndian = false;
    bool tiled = false;
    float resolution = 299.7f;
};

// Writes a one-strip TIFF whose samples are `samples` (repeated as needed).
void WriteScanFile(const fs::path& path, const FileSpecOptions& o, const std::vector<std::uint16_t>& samples) {
    TIFF* tif = TIFFOpen(path.c_str(), o.littleEndian ? "wl" : "wb");
    ASSERT_NE(tif, nullptr);
    TIFFMergeFieldInfo(tif, kPrivateField, 1);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, o.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, o.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, o.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, o.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, o.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, o.planar);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, o.resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, o.resolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "plug-in test");
    const unsigned char privateBytes[5] = {1, 2, 3, 4, 5};
    TIFFSetField(tif, kPrivateTag, 5, privateBytes);
    if (o.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<std::uint8_t> tile(TIFFTileSize(tif), 0);
        TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.height);
        const std::size_t perRow = std::size_t(o.width) * (o.planar == PLANARCONFIG_CONTIG ? o.samples : 1);
        std::size_t next = 0;
        for (std::uint16_t plane = 0; plane < (o.planar == PLANARCONFIG_CONTIG ? 1 : o.samples); ++plane) {
            for (std::uint32_t row = 0; row < o.height; ++row) {
                std::vector<std::uint8_t> bytes(perRow * (o.bits / 8));
                for (std::size_t i = 0; i < perRow; ++i, ++next) {
                    const std::uint16_t v = samples.empty() ? 0 : samples[next % samples.size()];
                    if (o.bits == 16)
                        std::memcpy(&bytes[i * 2], &v, 2);
                    else
                        bytes[i] = std::uint8_t(v);
                }
                TIFFWriteScanline(tif, bytes.data(), row, plane);
            }
        }
    }
    TIFFClose(tif);
}

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t BigEndian(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b[at + std::size_t(i)];
    return v;
}

// Moves strip `index` of a big-endian file written by libtiff (StripOffsets as LONGs) by
// `delta` bytes, in the file's bytes.
void MoveStrip(const fs::path& path, std::uint32_t index, std::int32_t delta) {
    std::vector<std::uint8_t> b = FileBytes(path);
    const std::uint32_t ifd = BigEndian(b, 4, 4);
    const std::uint32_t entries = BigEndian(b, ifd, 2);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t entry = ifd + 2 + e * 12;
        if (BigEndian(b, entry, 2) != TIFFTAG_STRIPOFFSETS)
            continue;
        const std::uint32_t count = BigEndian(b, entry + 4, 4);
        const std::size_t at = count == 1 ? entry + 8 : BigEndian(b, entry + 8, 4) + index * 4;
        const std::uint32_t moved = BigEndian(b, at, 4) + std::uint32_t(delta);
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(moved >> (24 - 8 * i));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::uint64_t FirstStripOffset(const fs::path& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::uint64_t* offsets = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    const std::uint64_t first = offsets[0];
    TIFFClose(tif);
    return first;
}

std::vector<std::uint16_t> HostSamples(const std::vector<std::uint8_t>& document) {
    std::vector<std::uint16_t> samples(document.size() / 2);
    std::memcpy(samples.data(), document.data(), samples.size() * 2);
    return samples;
}

// Runs a tool with an argument vector and returns what it printed; empty when it is
// not installed.
std::string RunTool(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(child, &status, 0);
    return out;
}

bool HaveTool(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        if (access((std::string(dir) + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = dlopen(TestPath("VANTREL_PLUGIN_FILE"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        // As a host does: the property list first, then the entry point it names.
        auto properties = reinterpret_cast<PluginPropertiesProc>(dlsym(library_, "PluginProperties"));
        ASSERT_NE(properties, nullptr);
        properties_ = properties();
        ASSERT_NE(properties_, nullptr);
        entry_ = reinterpret_cast<PluginEntry>(dlsym(library_, properties_->entryPoint));
        ASSERT_NE(entry_, nullptr);
        ASSERT_NE(dlsym(library_, "GenericProc"), nullptr);
        auto setSink = reinterpret_cast<PluginSetWarningSinkProc>(dlsym(library_, "PluginSetWarningSink"));
        ASSERT_NE(setSink, nullptr);
        setSink(RecordMessage);
        gMessages.clear();
        dir_ = fs::temp_directory_path() / ("plugin-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        if (library_)
            dlclose(library_);
    }

    void* library_ = nullptr;
    const PluginPropertyList* properties_ = nullptr;
    PluginEntry entry_ = nullptr;
    fs::path dir_;
};

TEST_F(PluginTest, ThePropertyListTellsTheHostWhatThePluginIs) {
    const PluginPropertyList& p = *properties_;
    EXPECT_EQ(p.resourceId, 16000);
    EXPECT_STREQ(p.kind, "8BIF");
    EXPECT_STREQ(p.name, "Quorax Ruvo");
    EXPECT_EQ(p.versionMajor * 100 + p.versionMinor, 100);
    EXPECT_STREQ(p.entryPoint, "PluginMain");
    EXPECT_STREQ(p.scriptClass, "simP");
    EXPECT_STREQ(p.scriptEvent, "null");
    EXPECT_EQ(p.terminologyId, 16000);
    EXPECT_STREQ(p.scope, "Quorax Quorax Ruvo");
    EXPECT_STREQ(p.terminologyText, "Quorax Ruvo file format module");
    EXPECT_EQ(p.supportedModes[0], 0x58);
    EXPECT_EQ(p.supportedModes[1], 0x00);
    EXPECT_STREQ(p.enable, "true");
    EXPECT_STREQ(p.fileType, "RUV ");
    EXPECT_STREQ(p.fileCreator, "8BIM");
    EXPECT_STREQ(p.readType, "TIFF");
    EXPECT_STREQ(p.readCreator, "    ");
    EXPECT_STREQ(p.extension, "RUV ");
    EXPECT_EQ(p.formatFlags, 0x38);
    EXPECT_EQ(p.formatICCFlags, 0x50);
    // The largest document it takes is the largest the plug-in opens.
    EXPECT_EQ(p.maxRows, 32767);
    EXPECT_EQ(p.maxColumns, 32767);
    EXPECT_EQ(p.maxChannels[0], 1);
    for (int mode = 1; mode < 12; ++mode)
        EXPECT_EQ(p.maxChannels[mode], 24) << mode;
}

TEST_F(PluginTest, FilterTakesOnlyBigEndianFilesNamedRuv) {
    struct Case {
        const char* name;
        bool littleEndian;
        std::int16_t result;
    } cases[] = {{"x.ruv", true, kHostCannotReadFormat}, {"X.RUV", false, kHostNoError}, {"x.tif", false, kHostCannotReadFormat}};
    for (const Case& c : cases) {
        FileSpecOptions o;
        o.littleEndian = c.littleEndian;
        WriteScanFile(dir_ / c.name, o, {1});
        PluginTestHost host(entry_);
        const fs::path path = dir_ / c.name;
        host.record.dataFork = open(path.c_str(), O_RDONLY);
        host.SetFileSpec(path.string());
        EXPECT_EQ(host.Call(kSelectorFilterFile), c.result) << c.name;
        close(host.record.dataFork);
    }
}

TEST_F(PluginTest, Opens16BitRgbWithItsGeometryAndHalvedSamples) {
    const fs::path path = dir_ / "scan.RUV";
    WriteScanFile(path, {}, {0, 1, 2, 32768, 65534, 65535, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200});
    PluginTestHost host(entry_);
    ASSERT_EQ(host.Open(path), kHostNoError);
    const FormatRecord& r = host.record;
    EXPECT_EQ(r.depth, 16);
    EXPECT_EQ(r.planes, 3);
    EXPECT_EQ(r.loPlane, 0);
    EXPECT_EQ(r.hiPlane, 2);
    EXPECT_EQ(r.colBytes, 6);
    EXPECT_EQ(r.rowBytes, 18);
    EXPECT_EQ(r.planeBytes, 2);
    EXPECT_EQ(r.imageMode, kModeRGB);
    EXPECT_EQ(r.imageSize.v, 2);
    EXPECT_EQ(r.imageSize.h, 3);
    EXPECT_EQ(r.imageHRes, 0x012B0000);
    EXPECT_EQ(r.imageVRes, 0x012B0000);
    EXPECT_EQ(r.maxData, 0);
    const std::vector<std::uint16_t> samples = HostSamples(host.document);
    const std::vector<std::uint16_t> expected = {0, 1, 1, 16384, 32767, 32768};
    EXPECT_EQ(std::vector<std::uint16_t>(samples.begin(), samples.begin() + 6), expected);
    EXPECT_EQ(samples[17], 600);
}

TEST_F(PluginTest, PlanesAndModeFollowTheSamplesPerPixel) {
    struct Case {
        std::uint16_t samples, bits, photometric;
        std::int16_t mode, planes;
    } cases[] = {{1, 8, PHOTOMETRIC_MINISBLACK, kModeGrayscale, 1},
                 {4, 8, PHOTOMETRIC_SEPARATED, kModeCMYK, 4},
                 {3, 8, PHOTOMETRIC_MINISWHITE, kModeRGB, 3}};
    for (const Case& c : cases) {
        FileSpecOptions o;
        o.samples = c.samples;
        o.bits = c.bits;
        o.photometric = c.photometric;
        const fs::path path = dir_ / "mode.ruv";
        WriteScanFile(path, o, {7, 8, 9, 10});
        PluginTestHost host(entry_);
        ASSERT_EQ(host.Open(path), kHostNoError) << c.samples;
        EXPECT_EQ(host.record.imageMode, c.mode);
        EXPECT_EQ(host.record.planes, c.planes);
        EXPECT_EQ(host.record.hiPlane, c.planes - 1);
        EXPECT_EQ(host.record.colBytes, c.samples);
        EXPECT_EQ(host.record.depth, 8);
        EXPECT_EQ(host.document[0], 7);
        EXPECT_EQ(host.document[1], 8);
    }
}

TEST_F(PluginTest, RefusesFilesWhoseRowsCannotBeReadOrWrittenInPlace) {
    std::vector<FileSpecOptions> refused(6);
    refused[0].compression = COMPRESSION_LZW;
    refused[1].planar = PLANARCONFIG_SEPARATE;
    refused[2].tiled = true;
    refused[3].samples = 2;
    refused[3].photometric = PHOTOMETRIC_MINISBLACK;
    refused[4].bits = 32;
    refused[5].littleEndian = true;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const fs::path path = dir_ / "bad.ruv";
        WriteScanFile(path, refused[i], {1, 2, 3});
        PluginTestHost host(entry_);
        host.SetFileSpec(path.string());
        host.record.dataFork = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(host.Call(kSelectorReadPrepare), kHostCannotReadFormat) << i;
        host.Call(kSelectorReadFinish);
        close(host.record.dataFork);
    }
    // Strips with a gap between them, and rows that would run past the end of the file.
    struct Moved {
        std::uint32_t rowsPerStrip, strip;
        std::int32_t delta;
    } moves[] = {{1, 1, 2}, {2, 0, 0}};
    for (const Moved& m : moves) {
        const fs::path path = dir_ / "moved.ruv";
        WriteScanFile(path, {}, {1, 2, 3});
        if (m.rowsPerStrip == 1) {
            // Two strips of one row each, written again with libtiff.
            TIFF* in = TIFFOpen(path.c_str(), "r");
            const fs::path split = dir_ / "split.ruv";
            TIFF* out = TIFFOpen(split.c_str(), "wb");
            for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH}) {
                std::uint32_t v = 0;
                TIFFGetField(in, tag, &v);
                TIFFSetField(out, tag, v);
            }
            for (ttag_t tag : {TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_BITSPERSAMPLE, TIFFTAG_PHOTOMETRIC, TIFFTAG_PLANARCONFIG}) {
                std::uint16_t v = 0;
                TIFFGetField(in, tag, &v);
                TIFFSetField(out, tag, v);
            }
            TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1);
            std::vector<std::uint8_t> row(18);
            for (std::uint32_t r = 0; r < 2; ++r) {
                TIFFReadScanline(in, row.data(), r, 0);
                TIFFWriteScanline(out, row.data(), r, 0);
            }
            TIFFClose(out);
            TIFFClose(in);
            fs::rename(split, path);
        }
        PluginTestHost host(entry_);
        ASSERT_EQ(host.Open(path), kHostNoError) << m.delta;
        // Delta 0: the rows moved to start just before the end of the file.
        MoveStrip(path, m.strip, m.delta ? m.delta : std::int32_t(fs::file_size(path)) - 20 - 8);
        PluginTestHost moved(entry_);
        EXPECT_EQ(moved.Open(path), kHostCannotReadFormat) << m.delta;
    }
}

class PluginSaveTest : public PluginTest {
protected:
    fs::path Make16BitScan(const std::vector<std::uint16_t>& samples) {
        const fs::path path = dir_ / "scan.RUV";
        WriteScanFile(path, {}, samples);
        return path;
    }
    static void SetHostSamples(PluginTestHost& host, const std::vector<std::uint16_t>& samples) {
        for (std::size_t i = 0; i < host.document.size() / 2; ++i) {
            const std::uint16_t v = samples[i % samples.size()];
            std::memcpy(&host.document[i * 2], &v, 2);
        }
    }
};

TEST_F(PluginSaveTest, SavingBackWidensHostSamplesAndChangesOnlyThePixelRows) {
    const fs::path path = Make16BitScan({5});
    const std::vector<std::uint8_t> before = FileBytes(path);
    const std::string dumpBefore = HaveTool("tiffdump") ? RunTool({"tiffdump", path.string()}) : "";
    PluginTestHost host(entry_);
    ASSERT_EQ(host.Open(path), kHostNoError);
    SetHostSamples(host, {0, 16384, 32767, 32768});
    host.giveDocumentPath = true;
    host.documentPath = path.string();
    ASSERT_EQ(host.Save(path), kHostNoError) << ::testing::PrintToString(gMessages);

    const std::vector<std::uint8_t> after = FileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    const std::uint64_t first = FirstStripOffset(path);
    const std::uint8_t expected[8] = {0x00, 0x00, 0x80, 0x00, 0xFF, 0xFE, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&after[first], expected, 8), 0);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i < first || i >= first + 2 * 18) {
            ASSERT_EQ(after[i], before[i]) << "offset " << i;
        }
    }
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    if (HaveTool("tiffdump")) {
        EXPECT_EQ(RunTool({"tiffdump", path.string()}), dumpBefore);
    }
}

TEST_F(PluginSaveTest, OpenThenSaveKeepsSamplesExceptOddOnesBelowTheTop) {
    const std::vector<std::uint16_t> file = {0, 1, 2, 32768, 65534, 65535};
    const fs::path path = Make16BitScan(file);
    PluginTestHost host(entry_);
    ASSERT_EQ(host.Open(path), kHostNoError);
    // Saved under the file's own name without the host's path record: found by its window.
    host.windowTitles = {"scan.RUV @ 100% (RGB/16)"};
    ASSERT_EQ(host.Save(path), kHostNoError) << ::testing::PrintToString(gMessages);
    PluginTestHost reader(entry_);
    ASSERT_EQ(reader.Open(path), kHostNoError);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<std::uint16_t> row(9);
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), 0, 0), 1);
    TIFFClose(tif);
    EXPECT_EQ(std::vector<std::uint16_t>(row.begin(), row.begin() + 6),
              (std::vector<std::uint16_t>{0, 2, 2, 32768, 65534, 65535}));
    if (HaveTool("cmp")) {
        // Only bytes of the pixel rows differ.
        const std::uint64_t first = FirstStripOffset(path);
        Make16BitScan(file);
        PluginTestHost again(entry_);
        ASSERT_EQ(again.Open(path), kHostNoError);
        const fs::path copy = dir_ / "copy.ruv";
        fs::copy_file(path, dir_ / "original.ruv");
        again.windowTitles = {"scan.RUV"};
        ASSERT_EQ(again.Save(copy), kHostNoError);
        std::istringstream lines(RunTool({"cmp", "-l", (dir_ / "original.ruv").string(), copy.string()}));
        for (std::string line; std::getline(lines, line);) {
            const std::uint64_t offset = std::stoull(line) - 1;
            EXPECT_TRUE(offset >= first && offset < first + 2 * 18) << line;
        }
    }
}

TEST_F(PluginSaveTest, RefusesChangedDocumentsAndLeavesTheFileAlone) {
    struct Case {
        const char* what;
        std::int16_t rows, mode, depth;
        const char* message;
    } cases[] = {
        {"crop", 1, kModeRGB, 16, "Image proportions have changed! - the Torvenmark Ruvo plugin can't save the file."},
        {"lab", 2, kModeLab, 16, "Image format has changed from RGB to LAB! - the Torvenmark Ruvo plugin can't save the file."},
        {"depth", 2, kModeRGB, 8, "Image depth has changed from 16 to 8! - the Torvenmark Ruvo plugin can't save the file."},
    };
    for (const Case& c : cases) {
        const fs::path path = Make16BitScan({1, 2, 3});
        const std::vector<std::uint8_t> before = FileBytes(path);
        PluginTestHost host(entry_);
        ASSERT_EQ(host.Open(path), kHostNoError);
        host.record.imageSize.v = c.rows;
        host.record.imageMode = c.mode;
        host.record.depth = c.depth;
        host.giveDocumentPath = true;
        host.documentPath = path.string();
        gMessages.clear();
        EXPECT_EQ(host.Save(path), kHostWriteError) << c.what;
        ASSERT_EQ(gMessages.size(), 1u) << c.what;
        EXPECT_EQ(gMessages[0], std::string("VantrelPlugIn Warning: ") + c.message);
        // The original is neither emptied nor deleted by the finish of the failed save.
        EXPECT_EQ(FileBytes(path), before) << c.what;
        host.Call(kSelectorWriteFinish);
        EXPECT_TRUE(fs::exists(path)) << c.what;
        EXPECT_FALSE(fs::exists(path.string() + ".tmp")) << c.what;
    }
}

TEST_F(PluginSaveTest, DocumentsOfOtherFilesAreNotSavedIntoAScanFile) {
    const char* conversion = "VantrelPlugIn Warning: The Torvenmark Ruvo plugin doesn't support file format conversion.";
    const fs::path a = dir_ / "a.ruv";
    const fs::path b = dir_ / "b.ruv";
    WriteScanFile(a, {}, {10});
    WriteScanFile(b, {}, {20});
    const std::vector<std::uint8_t> bBefore = FileBytes(b);
    const std::vector<std::uint8_t> aBefore = FileBytes(a);

    // Opened from another format: nothing read, the window shows a TIFF.
    {
        PluginTestHost host(entry_);
        host.record.imageSize = {2, 3};
        host.record.imageMode = kModeRGB;
        host.record.depth = 16;
        host.windowTitles = {"picture.tif @ 50%"};
        gMessages.clear();
        EXPECT_EQ(host.Save(a), kHostWriteError);
        EXPECT_EQ(gMessages, std::vector<std::string>{conversion});
        EXPECT_EQ(FileBytes(a), aBefore);
    }
    // Open a, open b, save a: the window names a, but b is the file last read.
    {
        PluginTestHost host(entry_);
        ASSERT_EQ(host.Open(a), kHostNoError);
        ASSERT_EQ(host.Open(b), kHostNoError);
        host.windowTitles = {"A.RUV @ 100%", "B.RUV @ 100%"};
        gMessages.clear();
        EXPECT_EQ(host.Save(a), kHostWriteError);
        EXPECT_EQ(gMessages, std::vector<std::string>{conversion});
        EXPECT_EQ(FileBytes(a), aBefore);
        EXPECT_EQ(FileBytes(b), bBefore);
    }
}

TEST_F(PluginSaveTest, SavingUnderAnotherNameCopiesTheScanFile) {
    const fs::path path = Make16BitScan({4});
    PluginTestHost host(entry_);
    ASSERT_EQ(host.Open(path), kHostNoError);
    SetHostSamples(host, {100});
    host.giveDocumentPath = true;
    host.documentPath = path.string();
    const fs::path copy = dir_ / "copy.ruv";
    ASSERT_EQ(host.Save(copy), kHostNoError);
    const std::vector<std::uint8_t> original = FileBytes(path);
    const std::vector<std::uint8_t> saved = FileBytes(copy);
    ASSERT_EQ(saved.size(), original.size());
    const std::uint64_t first = FirstStripOffset(copy);
    EXPECT_EQ(saved[first], 0);
    EXPECT_EQ(saved[first + 1], 200);
    EXPECT_EQ(original[first + 1], 4);
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + std::ptrdiff_t(first)),
              std::vector<std::uint8_t>(original.begin(), original.begin() + std::ptrdiff_t(first)));
}

// The copy into the output leaves out the rows the save writes, and the rows go to the file
// in batches: a save the host cancels halfway (inside a batch of a wide image too) still
// leaves the file's own rows behind the written ones, and every other byte.
TEST_F(PluginSaveTest, ACancelledSaveKeepsTheFilesOwnRowsBehindTheWrittenOnes) {
    struct Case {
        std::uint32_t width, height;
        int cancelAt;
    } cases[] = {{3, 4, 2}, {20000, 20, 13}};
    for (const Case& c : cases) {
        for (const bool back : {true, false}) {
            const fs::path path = dir_ / "tall.RUV";
            FileSpecOptions tall;
            tall.width = c.width;
            tall.height = c.height;
            WriteScanFile(path, tall, {5, 7, 9, 11});
            const std::vector<std::uint8_t> before = FileBytes(path);
            PluginTestHost host(entry_);
            ASSERT_EQ(host.Open(path), kHostNoError);
            SetHostSamples(host, {100});
            host.giveDocumentPath = true;
            host.documentPath = path.string();
            host.cancelAtRow = c.cancelAt;
            const fs::path target = back ? path : dir_ / "other.ruv";
            EXPECT_EQ(host.Save(target), kHostUserCancelled) << back;

            const std::vector<std::uint8_t> after = FileBytes(target);
            ASSERT_EQ(after.size(), before.size()) << back;
            const std::uint64_t first = FirstStripOffset(target);
            const std::size_t rowBytes = std::size_t(c.width) * 2 * 3;
            for (std::size_t i = 0; i < after.size(); ++i) {
                const bool written = i >= first && i < first + std::size_t(c.cancelAt) * rowBytes;
                const std::uint8_t expected = !written ? before[i] : (i - first) % 2 ? 200 : 0;
                ASSERT_EQ(after[i], expected) << c.width << " " << back << " offset " << i;
            }
            EXPECT_FALSE(fs::exists(path.string() + ".tmp")) << back;
        }
    }
}

// Saving back goes through a temporary copy beside the file, whose path only the platform's
// path limit bounds: a file 250 characters deep in folders (well past the 124 characters of
// older file interfaces, near the 255 of the host's file record) saves back.
TEST_F(PluginSaveTest, SavingBackWorksDeepInFolders) {
    const std::string name = "scan.RUV";
    fs::path folder = dir_ / "deep";
    while (folder.string().size() + 1 + name.size() < 250) {
        const std::size_t left = 250 - folder.string().size() - 1 - name.size() - 1;
        folder /= std::string(left <= 200 ? left : std::min<std::size_t>(left - 50, 200), 'd');
    }
    const fs::path path = folder / name;
    ASSERT_EQ(path.string().size(), 250u);
    fs::create_directories(folder);
    WriteScanFile(path, {}, {5});
    PluginTestHost host(entry_);
    ASSERT_EQ(host.Open(path), kHostNoError);
    SetHostSamples(host, {0, 16384, 32767, 32768});
    host.giveDocumentPath = true;
    host.documentPath = path.string();
    ASSERT_EQ(host.Save(path), kHostNoError) << ::testing::PrintToString(gMessages);
    const std::vector<std::uint8_t> after = FileBytes(path);
    const std::uint8_t expected[8] = {0x00, 0x00, 0x80, 0x00, 0xFF, 0xFE, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&after[FirstStripOffset(path)], expected, 8), 0);
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

} // namespace
