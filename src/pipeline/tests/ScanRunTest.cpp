// The scan runs of the image data: final scans into TIFF files (read back with libtiff and
// the libtiff tools) and streams, turning, cancels, preview scans and raw scans.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/StreamFactoryPC.h"
#include "core/StreamPC.h"
#include "core/StreamWriteBehind.h"
#include "film/FilmRepair.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/LineReadAhead.h"
#include "pipeline/PreviewLineHandler.h"
#include "pipeline/tests/ScanFakes.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/DebugManager.h"
#include "testing/ManualClock.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 7;
constexpr std::uint32_t kHeight = 5;

// A description of width x height output pixels (100 pixels a centimetre).
void SizeDescription(CImageDescription& d, std::uint32_t width, std::uint32_t height) {
    d.m_resolution = 254;
    d.m_zoom = 100.0f;
    d.m_cropLeft = d.m_cropTop = 0.0f;
    d.m_cropRight = width / 100.0f;
    d.m_cropBottom = height / 100.0f;
}

struct TiffImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t unit = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::vector<std::uint8_t> profile;
    // Rows as libtiff delivers them.
    std::vector<std::vector<std::uint8_t>> rows;
};

bool ReadTiff(const std::string& path, TiffImage& image) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return false;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &image.unit);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &image.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &image.samples);
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) == 1) {
        const auto* bytes = static_cast<const std::uint8_t*>(profile);
        image.profile.assign(bytes, bytes + profileSize);
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
        if (TIFFReadScanline(tiff, row.data(), y) != 1) {
            TIFFClose(tiff);
            return false;
        }
        image.rows.push_back(std::move(row));
    }
    TIFFClose(tiff);
    return true;
}

bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunTool(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

// A fresh folder for one test's files.
fs::path TestFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("scanrun-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

CFileSpec SpecFor(const fs::path& path) {
    // The desktop program joins folder and name with '/', as start-up sets.
    SetFileSpecSeparator('/');
    CFileSpec spec;
    spec.SetPath(path.parent_path().string());
    spec.SetName(path.filename().string());
    return spec;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// One final scan into a file with the given rotation and mode.
struct ScanResult {
    std::int16_t status = 0;
    TiffImage image;
    bool read = false;
};

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a turned image is turned as its lines come: in the file's mapped pages, in memory of
// its own (then written out), or through a temporary file afterwards (as a larger image is).
enum class ETurnRoad { kFilePages, kMemory, kTemporaryFile };

ScanResult ScanFile(const fs::path& path, int rotation, int mode, bool embed = false, std::uint32_t width = kWidth,
                    std::uint32_t height = kHeight, ETurnRoad road = ETurnRoad::kFilePages) {
    auto* scanner = new CTestScanner(width, height);
    CScanImageData data(scanner);
    data.SetTurnInFilePages(road == ETurnRoad::kFilePages);
    if (road == ETurnRoad::kTemporaryFile)
        data.SetTurnInMemoryLimit(0);
    CProfileColorManager manager(160);
    data.SetColorManager(&manager);
    SizeDescription(data.m_imageDescription, width, height);
    data.m_imageDescription.m_rotation = static_cast<std::int16_t>(rotation);
    data.m_record.m_mode = mode;
    data.m_record.m_embedProfile = embed ? 1 : 0;
    data.PrepareCorrection();
    ScanResult result;
    result.status = data.ScanToFile(SpecFor(path));
    result.read = ReadTiff(path.string(), result.image);
    return result;
}

// The 16-bit samples of pixel (x, y) of an RGB 16-bit image.
std::array<std::uint16_t, 3> PixelAt(const TiffImage& image, std::uint32_t x, std::uint32_t y) {
    std::array<std::uint16_t, 3> p{};
    std::memcpy(p.data(), image.rows[y].data() + 6 * x, 6);
    return p;
}

} // namespace

TEST(ScanRunTest, ScanToFileTurnsTheImageOfEveryRotation) {
    // The larger image is turned in bands on several threads.
    for (const auto& [width, height] : {std::pair<std::uint32_t, std::uint32_t>{kWidth, kHeight}, {300, 200}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const fs::path folder = TestFolder("rotations");
        const ScanResult plain = ScanFile(folder / "plain.tif", 0, eColorModeRGB16, false, width, height);
        ASSERT_EQ(plain.status, 0);
        ASSERT_TRUE(plain.read);
        EXPECT_EQ(plain.image.width, width);
        EXPECT_EQ(plain.image.height, height);
        EXPECT_EQ(plain.image.unit, RESUNIT_INCH);
        EXPECT_EQ(plain.image.bits, 16);
        EXPECT_EQ(plain.image.samples, 3);
        // The generated samples arrive corrected but still distinct, so a misplaced pixel shows.
        EXPECT_NE(PixelAt(plain.image, 0, 0), PixelAt(plain.image, width - 1, height - 1));

        struct Case {
            int rotation;
            // Where the unturned pixel (x, y) of a w x h image lies in the turned image.
            std::uint32_t (*x)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
            std::uint32_t (*y)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
        };
        using U = std::uint32_t;
        const Case cases[] = {
            {90, [](U, U y, U, U h) { return h - 1 - y; }, [](U x, U, U, U) { return x; }},
            {180, [](U x, U, U w, U) { return w - 1 - x; }, [](U, U y, U, U h) { return h - 1 - y; }},
            {270, [](U, U y, U, U) { return y; }, [](U x, U, U w, U) { return w - 1 - x; }},
        };
        std::string pagesBytes;
        for (const Case& c : cases)
            for (const ETurnRoad road : {ETurnRoad::kFilePages, ETurnRoad::kMemory, ETurnRoad::kTemporaryFile}) {
                SCOPED_TRACE(std::to_string(c.rotation) + " road " + std::to_string(static_cast<int>(road)));
                const fs::path path = folder / ("turned" + std::to_string(c.rotation) + ".tif");
                const ScanResult turned = ScanFile(path, c.rotation, eColorModeRGB16, false, width, height, road);
                ASSERT_EQ(turned.status, 0);
                ASSERT_TRUE(turned.read);
                // Every road writes the same bytes.
                const std::string bytes = FileBytes(path);
                if (road == ETurnRoad::kFilePages)
                    pagesBytes = bytes;
                else
                    EXPECT_TRUE(bytes == pagesBytes) << "the file differs from the one turned in its pages";
                const bool quarter = c.rotation != 180;
                EXPECT_EQ(turned.image.width, quarter ? height : width);
                EXPECT_EQ(turned.image.height, quarter ? width : height);
                for (std::uint32_t y = 0; y < height; ++y)
                    for (std::uint32_t x = 0; x < width; ++x)
                        ASSERT_EQ(PixelAt(turned.image, c.x(x, y, width, height), c.y(x, y, width, height)),
                                  PixelAt(plain.image, x, y))
                            << "pixel " << x << ", " << y;
                if (HasTool("tiffinfo")) {
                    EXPECT_NE(
                        RunTool("tiffinfo " + path.string()).find("Image Width: " + std::to_string(turned.image.width)),
                        std::string::npos);
                }
            }
        // Only the finished files are left: no temporary beside them.
        EXPECT_EQ(FilesIn(folder).size(), 4u);
    }
}

TEST(ScanRunTest, LineArtIsNeverTurned) {
    const fs::path folder = TestFolder("lineart");
    const ScanResult art = ScanFile(folder / "art.tif", 90, eColorModeLineArt);
    ASSERT_EQ(art.status, 0);
    ASSERT_TRUE(art.read);
    EXPECT_EQ(art.image.width, kWidth);
    EXPECT_EQ(art.image.height, kHeight);
    EXPECT_EQ(art.image.bits, 1);
}

TEST(ScanRunTest, EmbeddedProfileIsAnUndefinedEntry34675) {
    const fs::path folder = TestFolder("profile");
    const fs::path path = folder / "profiled.tif";
    const ScanResult result = ScanFile(path, 90, eColorModeRGB, true);
    ASSERT_EQ(result.status, 0);
    ASSERT_TRUE(result.read);
    ASSERT_EQ(result.image.profile.size(), 160u);
    for (std::size_t i = 0; i < result.image.profile.size(); ++i)
        ASSERT_EQ(result.image.profile[i], static_cast<std::uint8_t>(i));
    EXPECT_EQ(result.image.bits, 8);
    if (!HasTool("tiffdump"))
        GTEST_SKIP() << "tiffdump is not installed";
    const std::string dump = RunTool("tiffdump " + path.string());
    EXPECT_NE(dump.find("(34675) UNDEFINED (7) 160<"), std::string::npos) << dump;
    if (HasTool("tiffinfo")) {
        EXPECT_NE(RunTool("tiffinfo " + path.string()).find("ICC Profile: <present>, 160 bytes"), std::string::npos);
    }
}

TEST(ScanRunTest, NormalEndIsZeroForAFileAndMinusOneForAStream) {
    auto* scanner = new CTestScanner(kWidth, kHeight);
    CScanImageData data(scanner);
    SizeDescription(data.m_imageDescription, kWidth, kHeight);
    data.m_record.m_mode = eColorModeRGB16;
    data.PrepareCorrection();
    std::unique_ptr<CStreamPC> stream(CStreamPC::CreateMemoryStream(0));
    EXPECT_EQ(data.ScanToStream("Scan", stream.get()), CImageData::kStatusEndOfData);
    EXPECT_EQ(stream->GetLength(), static_cast<int>(kWidth * kHeight * 6));
    EXPECT_EQ(scanner->m_ends, 0) << "a normal end leaves ending to the source";

    const fs::path folder = TestFolder("normalend");
    EXPECT_EQ(ScanFile(folder / "a.tif", 0, eColorModeRGB).status, 0);
}

TEST(ScanRunTest, CancelledScansEndTheSourceAndLeaveNoPartialFile) {
    const fs::path folder = TestFolder("cancel");
    const fs::path path = folder / "kept.tif";
    {
        std::ofstream old(path, std::ios::binary);
        old << "an earlier image";
    }
    struct Case {
        bool fileSource;
        std::vector<int> scanModes;
    };
    for (const Case& c : {Case{false, {401}}, Case{true, {}}}) {
        SCOPED_TRACE(c.fileSource ? "file source" : "device scanner");
        auto* scanner = new CTestScanner(kWidth, 200);
        CScanImageData data(scanner);
        auto* file = new CTestFileSource(kWidth, 200, nullptr);
        if (c.fileSource)
            data.UseFileSource(file);
        else
            delete file;
        CTestScanner* source = c.fileSource ? nullptr : scanner;
        SizeDescription(data.m_imageDescription, kWidth, 200);
        data.m_imageDescription.m_rotation = 90;
        data.UseProgress(new CCancellingProgress(3));
        data.PrepareCorrection();
        EXPECT_EQ(data.ScanToFile(SpecFor(path)), CImageData::kStatusCancelled);
        const int ends = c.fileSource ? file->m_ends : source->m_ends;
        const std::vector<int> modes = c.fileSource ? file->m_scanModes : scanner->m_scanModes;
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(modes, c.scanModes) << "only the device scanner is sent home: SetScanMode(4, 0, 1)";
        std::ifstream kept(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "an earlier image");
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"kept.tif"});
    }
}

TEST(ScanRunTest, SourceErrorsBecomeTheStatusAndFailedFilesVanish) {
    const fs::path folder = TestFolder("errors");
    auto* scanner = new CTestScanner(kWidth, kHeight);
    CScanImageData data(scanner);
    SizeDescription(data.m_imageDescription, kWidth, kHeight);
    data.PrepareCorrection();
    scanner->m_startResult = 12;
    EXPECT_EQ(data.ScanToFile(SpecFor(folder / "x.tif")), 12);
    scanner->m_startResult = 0;
    scanner->m_endCode = 7;
    EXPECT_EQ(data.ScanToFile(SpecFor(folder / "x.tif")), 7);
    EXPECT_TRUE(FilesIn(folder).empty());
    // A folder that does not exist: no file can be written.
    EXPECT_EQ(data.ScanToFile(SpecFor(folder / "missing" / "x.tif")), CImageData::kStatusCancelled);
}

TEST(ScanRunTest, AFailedWriteCancelsTheScanAndLeavesTheEarlierFile) {
    const fs::path folder = TestFolder("fulldisk");
    const fs::path path = folder / "kept.tif";
    for (const int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        {
            std::ofstream old(path, std::ios::binary | std::ios::trunc);
            old << "an earlier image";
        }
        // About 1.4 MB of pixels; the disk takes the header and a tenth of them.
        SetStreamFactory(new CShortDiskFactory(150000));
        auto* scanner = new CTestScanner(600, 400);
        CScanImageData data(scanner);
        SizeDescription(data.m_imageDescription, 600, 400);
        data.m_imageDescription.m_rotation = static_cast<std::int16_t>(rotation);
        data.PrepareCorrection();
        const std::int16_t status = data.ScanToFile(SpecFor(path));
        SetStreamFactory(nullptr);
        EXPECT_EQ(status, CImageData::kStatusCancelled);
        std::ifstream kept(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(text == "an earlier image") << text.size() << " bytes, not the earlier image";
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"kept.tif"});
    }
}

TEST(ScanRunTest, AFailedWriteStopsA16BitScanAtTheLineThatSeesIt) {
    // 12 MB of lines, several of the write-behind stream's pieces; the disk takes the header
    // and a few lines. Once the first piece's write has failed, the next line that is handed
    // to the stream is refused and the run stops there instead of reading the rest.
    constexpr std::uint32_t kWide = 2000;
    constexpr std::uint32_t kLines = 1000;
    const fs::path folder = TestFolder("fulldisk16");
    SetStreamFactory(new CShortDiskFactory(150000));
    auto* scanner = new CTestScanner(kWide, kLines);
    CScanImageData data(scanner);
    auto* file = new CTestFileSource(kWide, kLines, nullptr);
    data.UseFileSource(file);
    SizeDescription(data.m_imageDescription, kWide, kLines);
    data.m_record.m_mode = eColorModeRGB16;
    data.PrepareCorrection();
    const std::int16_t status = data.ScanToFile(SpecFor(folder / "x.tif"));
    SetStreamFactory(nullptr);
    EXPECT_EQ(status, CImageData::kStatusCancelled);
    // The first piece is written when the second one starts; the second piece is handed
    // over only once the writer is done with the first, so no line after it is taken.
    const int linesPerPiece = CStreamWriteBehind::kDefaultPieceBytes / (kWide * 6);
    EXPECT_LE(file->m_reads, 2 * linesPerPiece + CLineReadAhead::kLines + 2);
    EXPECT_TRUE(FilesIn(folder).empty());
}

namespace {

// A file source whose read fails (throws) at one line.
class CThrowingFileSource : public CTestFileSource {
public:
    CThrowingFileSource(std::uint32_t width, std::uint32_t height, std::uint32_t failAt)
        : CTestFileSource(width, height, nullptr), m_failAt(failAt) {}
    std::uint16_t ReadLine(std::uint16_t* buffer, std::uint32_t& count) override {
        if (m_line == m_failAt)
            throw std::runtime_error("the file cannot be read");
        return CTestFileSource::ReadLine(buffer, count);
    }

private:
    std::uint32_t m_failAt;
};

} // namespace

TEST(ScanRunTest, AFileIsReadAheadInOrderAndItsEndOrFailureStopsTheRun) {
    // More lines than the read-ahead holds, so that its slots come round several times.
    constexpr std::uint32_t kWide = 30;
    constexpr std::uint32_t kLines = 5 * CLineReadAhead::kLines + 3;
    const fs::path folder = TestFolder("readahead");
    const ScanResult device = ScanFile(folder / "device.tif", 0, eColorModeRGB16, false, kWide, kLines);
    ASSERT_TRUE(device.read);
    struct Case {
        const char* name;
        std::uint16_t endCode;
        std::uint32_t failAt; // kNever: never
        std::int16_t status;
    };
    constexpr std::uint32_t kNever = 0xFFFFFFFF;
    for (const Case& c : {Case{"normal end", CScanner::kEndOfData, kNever, 0}, Case{"source error", 7, kNever, 7},
                          Case{"failed read", CScanner::kEndOfData, 40, CImageData::kStatusCancelled}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "file.tif";
        CScanImageData data(new CTestScanner(kWide, kLines));
        auto* file = new CThrowingFileSource(kWide, kLines, c.failAt);
        file->m_endCode = c.endCode;
        data.UseFileSource(file);
        SizeDescription(data.m_imageDescription, kWide, kLines);
        data.m_record.m_mode = eColorModeRGB16;
        data.PrepareCorrection();
        EXPECT_EQ(data.ScanToFile(SpecFor(path)), c.status);
        TiffImage image;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        ASSERT_TRUE(ReadTiff(path.string(), image));
        EXPECT_TRUE(image.rows == device.image.rows) << "the file's lines differ from the scanner's";
        fs::remove(path);
    }
}

TEST(ScanRunTest, TheReadAheadTakesTheTablesOnlyWhileTheCallerHasLinesWaiting) {
    // The caller keeps up at first (the reader leaves the tables to it), then takes its time
    // over every line (the reader gets ahead and maps the lines itself). Either way each line
    // comes in order, marked as it is.
    constexpr std::uint32_t kWide = 50;
    constexpr std::uint32_t kLines = 4 * CLineReadAhead::kLines;
    CTestImageData data(-1);
    data.PrepareCorrection();
    CLineCorrection engine(&data, kWide, new CRecordingHandler(kWide), nullptr, 0.0f, 1.0f, false);
    ASSERT_TRUE(engine.CanMapAhead());
    CTestFileSource source(kWide, kLines, nullptr);
    CLineReadAhead ahead(&source, kWide, kWide * 3, &engine);
    ASSERT_TRUE(ahead.Start());
    int mappedLines = 0;
    for (std::uint32_t y = 0;; ++y) {
        std::uint16_t result = 0;
        bool mapped = true;
        const std::uint16_t* line = ahead.Next(result, mapped);
        if (line == nullptr) {
            EXPECT_EQ(y, kLines);
            EXPECT_EQ(result, CScanner::kEndOfData);
            break;
        }
        ASSERT_LT(y, kLines);
        if (y == 0) {
            EXPECT_FALSE(mapped) << "nothing waits for the caller before its first line";
        }
        mappedLines += mapped ? 1 : 0;
        for (std::uint32_t x = 0; x < kWide; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t sample = TestSample(x, y, c);
                ASSERT_EQ(line[3 * x + c], mapped ? data.m_record.GetChannelTable(c)[sample] : sample)
                    << "line " << y << " pixel " << x << (mapped ? " (mapped)" : "");
            }
        if (y >= CLineReadAhead::kLines)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ahead.Release();
    }
    EXPECT_GT(mappedLines, 0) << "a caller that takes its time leaves the tables to the reader";
}

TEST(ScanRunTest, PreviewOfTheBuffersCapacityIsRefusedOnePixelLessIsScanned) {
    for (const std::uint32_t height : {60u, 59u}) {
        SCOPED_TRACE(height);
        auto* scanner = new CTestScanner(10, height);
        CScanImageData data(scanner);
        data.AllocatePreviewBuffer();
        const std::uint32_t capacity = data.GetPreviewBuffer()->GetCapacity();
        // A request of exactly the capacity for 60 lines (and one line less), whatever the
        // buffer's size: the width is chosen from it.
        scanner->m_width = capacity / 60;
        scanner->m_request = CScanSpec(scanner->m_width, scanner->m_width, height);
        const bool full = static_cast<std::uint64_t>(scanner->m_width) * height >= capacity;
        std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(scanner->m_width) * 4 * height);
        const std::int16_t status = data.ScanPreview(bitmap.data(), scanner->m_width * 4);
        if (full) {
            EXPECT_EQ(status, CImageData::kStatusCancelled);
            EXPECT_EQ(scanner->m_starts, 0);
        } else {
            EXPECT_EQ(status, CImageData::kStatusEndOfData);
            EXPECT_TRUE(scanner->m_preview);
            EXPECT_EQ(data.GetPreviewPixelCount(), scanner->m_width * height);
            // The buffer keeps the uncorrected lines.
            const std::uint16_t* pixels = data.GetPreviewBuffer()->GetPixels();
            EXPECT_EQ(pixels[(static_cast<std::size_t>(height - 1) * scanner->m_width + 3) * 3 + 1],
                      TestSample(3, height - 1, 1));
        }
    }
}

TEST(ScanRunTest, RawPreviewGoesOnAfterStartResultEight) {
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw);
        auto* scanner = new CTestScanner(kWidth, kHeight);
        CScanImageData data(scanner);
        SizeDescription(data.m_imageDescription, kWidth, kHeight);
        data.SetRawPreview(raw);
        scanner->m_startResult = 8;
        std::vector<std::uint8_t> bitmap(kWidth * kHeight * 4);
        auto* handler =
            new CPreviewLineHandler(kWidth, &data, kWidth, kHeight, kWidth * 4, bitmap.data(), 0, 0, nullptr, 1);
        CImageBuffer buffer(1000);
        buffer.SetSize(kWidth, kHeight);
        EXPECT_EQ(data.RunPreviewScan("R", &buffer, handler, nullptr), 8);
        EXPECT_EQ(scanner->m_ends, raw ? 0 : 1);
        EXPECT_EQ(buffer.GetWrittenSamples(), raw ? kWidth * kHeight * 3 : 0u);
    }
}

TEST(ScanRunTest, RawScanWritesLinesUnchangedAndGivesUpOnASilentSource) {
    auto* scanner = new CTestScanner(kWidth, kHeight);
    CScanImageData data(scanner);
    SizeDescription(data.m_imageDescription, kWidth, kHeight);
    auto* progress = new CCancellingProgress;
    data.UseProgress(progress);
    std::unique_ptr<CStreamPC> stream(CStreamPC::CreateMemoryStream(0));
    stream->SetBigEndian(false);
    EXPECT_EQ(data.ScanRaw(stream.get(), ":invisible"), CImageData::kStatusEndOfData);
    EXPECT_TRUE(progress->m_titles.empty()) << "no progress display for :invisible";
    EXPECT_EQ(progress->m_ends, 1);
    ASSERT_EQ(stream->GetLength(), static_cast<int>(kWidth * kHeight * 6));
    stream->Seek(0);
    std::vector<std::uint16_t> samples(kWidth * kHeight * 3);
    stream->Read(samples.data(), stream->GetLength());
    EXPECT_EQ(samples[(2 * kWidth + 4) * 3 + 2], TestSample(4, 2, 2));

    // A source that never has data: the wait pauses on the clock and ends at the time-out.
    CManualClock clock;
    data.SetWaitClock(&clock);
    scanner->m_ready = false;
    EXPECT_EQ(data.ScanRaw(stream.get(), "Raw"), CImageData::kStatusCancelled);
    EXPECT_GE(clock.Now(), CImageData::kDataWaitTimeout);
    EXPECT_EQ(scanner->m_ends, 1);

    // A scanner that stops before its last line (the front button): the run ends the
    // scanner's scan, so that no read of it stays out.
    scanner->m_ready = true;
    scanner->m_endCode = CImageData::kStatusCancelled;
    EXPECT_EQ(data.ScanRaw(stream.get(), "Raw"), CImageData::kStatusCancelled);
    EXPECT_EQ(scanner->m_ends, 2);
}

TEST(ScanRunTest, StartedRunsShowTheScannersLightValueWhileTheReadoutIsOn) {
    struct Restore {
        ~Restore() { GetCameraProcessingDebugSettings().m_lightReadout = 0; }
    } restore;
    enum class ERun { kFinal, kPreview, kRaw, kFailedStart };
    struct Case {
        ERun run;
        std::int16_t readout;
        std::uint32_t light;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {ERun::kFinal, 1, 4321, {"4321"}},     {ERun::kPreview, 1, 4321, {"4321"}},
        {ERun::kRaw, 1, 70000, {"70000"}},     {ERun::kFinal, 1, 0, {}},
        {ERun::kFinal, 0, 4321, {}},           {ERun::kRaw, 0, 4321, {}},
        {ERun::kFailedStart, 1, 4321, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.run) * 1000 + c.readout);
        GetCameraProcessingDebugSettings().m_lightReadout = c.readout;
        auto* scanner = new CTestScanner(kWidth, kHeight);
        scanner->m_light = c.light;
        CScanImageData data(scanner);
        SizeDescription(data.m_imageDescription, kWidth, kHeight);
        auto* progress = new CCancellingProgress;
        data.UseProgress(progress);
        data.PrepareCorrection();
        std::unique_ptr<CStreamPC> stream(CStreamPC::CreateMemoryStream(0));
        std::vector<std::uint8_t> bitmap(kWidth * kHeight * 4);
        switch (c.run) {
        case ERun::kFailedStart:
            scanner->m_startResult = 12;
            EXPECT_EQ(data.ScanToStream("Scan", stream.get()), 12);
            break;
        case ERun::kFinal:
            EXPECT_EQ(data.ScanToStream("Scan", stream.get()), CImageData::kStatusEndOfData);
            break;
        case ERun::kPreview:
            EXPECT_EQ(data.RunPreviewScan("R", nullptr,
                                          new CPreviewLineHandler(kWidth, &data, kWidth, kHeight, kWidth * 4,
                                                                  bitmap.data(), 0, 0, nullptr, 1),
                                          nullptr),
                      CImageData::kStatusEndOfData);
            break;
        case ERun::kRaw:
            EXPECT_EQ(data.ScanRaw(stream.get(), "Raw"), CImageData::kStatusEndOfData);
            break;
        }
        EXPECT_EQ(progress->m_texts, c.texts);
        EXPECT_EQ(scanner->m_lightRereads, 0) << "the value last measured, the page not read again";
    }
}

TEST(ScanRunTest, StrongDustOfAFinalScanNeedsTheFilmRepairModeOfTheDebugSettings) {
    struct Restore {
        ~Restore() {
            GetCameraProcessingDebugSettings().m_filmRepairMode = 0;
            debugValue[17] = 0;
        }
    } restore;
    struct Case {
        std::int16_t filmRepairMode;
        std::int16_t debug17;
        bool strong;
    };
    for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{0, 1, false}, Case{2, 0, false}}) {
        SCOPED_TRACE(c.filmRepairMode * 10 + c.debug17);
        GetCameraProcessingDebugSettings().m_filmRepairMode = c.filmRepairMode;
        debugValue[17] = c.debug17;
        auto* scanner = new CTestScanner(kWidth, kHeight);
        CScanImageData data(scanner);
        SizeDescription(data.m_imageDescription, kWidth, kHeight);
        data.SetFilmRepairAllowed(true);
        data.m_record.m_applyDust = 1;
        data.m_record.m_strongDust = 1;
        data.PrepareCorrection();
        std::unique_ptr<CStreamPC> stream(CStreamPC::CreateMemoryStream(0));
        EXPECT_EQ(data.ScanToStream("Scan", stream.get()), CImageData::kStatusEndOfData);
        ASSERT_NE(data.GetFilmRepair(), nullptr);
        const CFilmRepairSettings* settings = data.GetFilmRepair()->GetSettings();
        EXPECT_EQ(settings->fMarkDefects, c.strong);
        EXPECT_EQ(settings->fDustMode, c.strong ? 2 : 1);
    }
}
