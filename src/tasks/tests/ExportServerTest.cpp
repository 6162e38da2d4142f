// The export server: TIFF, JPEG, DNG and layered exports of raw scan files and captures,
// run on the server's thread through a real task manager and read back with libtiff and the
// libtiff tools; failures leave no target and no temporary file.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "camera/capture/RawExportDevelopment.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/StreamFactoryPC.h"
#include "core/StreamPC.h"
#include "core/StreamWriteBehind.h"
#include "core/ThreadMessage.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/LineReadAhead.h"
#include "platform/TempFolder.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/ExportJob.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerSaveFromRuvo.h"
#include "tasks/tests/ExportTestSupport.h"
#include "testing/UnfinishedLeftovers.h"

namespace fs = std::filesystem;

namespace {

std::string ExportedFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A manager whose locks cannot be made: no development can take lock 3.
class CLocklessManager : public CTaskManagerPC {
public:
    CXMutex* CreateMutex() override { return nullptr; }
};

// A setting of a width x height centimetre crop at 254 pixels an inch (100 pixels a cm).
CImageSetting* MakeSetting(float width, float height, int rotation = 0, int mode = eColorModeRGB16) {
    auto* correction = new CImageCorrection;
    correction->m_mode = mode;
    auto* description = new CImageDescription;
    description->m_resolution = 254;
    description->m_zoom = 100.0f;
    description->m_cropLeft = description->m_cropTop = 0.0f;
    description->m_cropRight = width;
    description->m_cropBottom = height;
    description->m_rotation = static_cast<std::int16_t>(rotation);
    return new CImageSetting(correction, description);
}

class ExportServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Exports of captures carry their EXIF record and develop their DNG mosaic.
        InstallRawExportLink();
        Start(std::make_unique<CTaskManagerPC>());
    }

    void Start(std::unique_ptr<CTaskManagerPC> manager) {
        SetFileSpecSeparator('/');
        if (gStreamFactory == nullptr)
            SetStreamFactory(new CStreamFactoryPC());
        m_folder = fs::temp_directory_path() / "vantrel-export" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_manager.reset();
        m_manager = std::move(manager);
        m_source = new CFakeTiffSource;
        auto* imageData = new CImageDataPC(m_source);
        imageData->SetColorManager(&m_colors);
        m_server = new CTaskServerSaveFromRuvoPC(imageData, m_source, &m_flow, &m_camera);
        ASSERT_NE(m_manager->AddServer(m_server), 0u);
    }
    void TearDown() override { m_manager.reset(); }

    CFileSpec In(const std::string& name) const {
        CFileSpec spec;
        spec.SetPath(m_folder.string());
        spec.SetName(name);
        return spec;
    }
    // Queues an export of the sources (with their settings) into the target and runs it.
    CTask* Export(const std::vector<std::pair<std::string, CImageSetting*>>& sources, const std::string& target,
                  CExportJob* job = nullptr, bool openOutput = true) {
        auto* context = new CTaskContextSaveFromRuvo(In(sources[0].first), In(target), nullptr, sources[0].second,
                                                     true, true, job);
        // As the requesters open it: beside the target.
        if (openOutput) {
            EXPECT_TRUE(context->OpenOutput());
        }
        for (std::size_t i = 1; i < sources.size(); ++i)
            context->AddSource(In(sources[i].first), sources[i].second);
        const std::uint32_t id = m_manager->AddTask(context, "Export");
        EXPECT_NE(id, 0u);
        m_manager->PollTasks();
        m_manager->WaitForTask(id);
        return m_manager->FindTask(id);
    }
    bool Exists(const std::string& name) const { return fs::exists(m_folder / name); }
    // Files of the process's temporary folder (the exports' temporaries go there).
    static int TemporaryCount() {
        int count = 0;
        const std::string folder = GetProcessTempFolder();
        if (!folder.empty() && fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                count += entry.path().filename().string().rfind("QVTemp", 0) == 0 ? 1 : 0;
        return count;
    }

    fs::path m_folder;
    CProfileColorManager m_colors{0};
    std::unique_ptr<CTaskManagerPC> m_manager;
    CTaskServerSaveFromRuvo* m_server = nullptr;
    CFakeTiffSource* m_source = nullptr;
    CFakeCaptureFlow m_flow;
    CFakeCamera m_camera;
};

TEST_F(ExportServerTest, TurnedFilmScanIsWrittenAsTiffAndReadBackByTiffinfo) {
    WriteScanFile(In("scan.ruv"), 300, 200);
    const int temporaries = TemporaryCount();
    CTask* task = Export({{"scan.ruv", MakeSetting(3.0f, 2.0f, 90)}}, "x.tif");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskDone);
    EXPECT_EQ(task->fResult, 0);
    EXPECT_EQ(m_source->m_resolution, 254);
    TIFF* tiff = TIFFOpen((m_folder / "x.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0, length = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
    TIFFClose(tiff);
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(length, 300u);
    if (tifftest::HasTool("tiffinfo")) {
        const std::string info = tifftest::RunTool({"tiffinfo", (m_folder / "x.tif").string()});
        EXPECT_NE(info.find("Image Width: 200 Image Length: 300"), std::string::npos) << info;
    }
    EXPECT_EQ(TemporaryCount(), temporaries);
    // The setting used is stored back into the source, and the result is not opened while
    // the preference is off.
    ASSERT_EQ(m_flow.m_storedSettings.size(), 1u);
    EXPECT_EQ(m_flow.m_storedSettings[0].source, "scan.ruv");
    EXPECT_EQ(m_flow.m_storedSettings[0].name, "x.tif");
    EXPECT_TRUE(m_flow.m_opened.empty());
}

TEST_F(ExportServerTest, OnlyExactLowerCaseExtensionsSelectDngAndJpeg) {
    WriteScanFile(In("scan.ruv"), 30, 20);
    // A scan has no raw capture data for a DNG.
    CTask* dng = Export({{"scan.ruv", MakeSetting(0.3f, 0.2f)}}, "x.dng");
    EXPECT_EQ(dng->fState, kTaskAborted);
    EXPECT_EQ(static_cast<std::int16_t>(dng->fResult), kExportNotRaw);
    EXPECT_EQ(dng->fStatusText, "");
    EXPECT_FALSE(Exists("x.dng"));
    for (const char* name : {"x.DNG", "x.jpeg"}) {
        CTask* task = Export({{"scan.ruv", MakeSetting(0.3f, 0.2f)}}, name);
        EXPECT_EQ(task->fState, kTaskDone) << name;
        std::ifstream in(m_folder / name, std::ios::binary);
        char magic[4] = {};
        in.read(magic, 4);
        EXPECT_TRUE((magic[0] == 'M' && magic[1] == 'M') || (magic[0] == 'I' && magic[1] == 'I')) << name;
    }
    EXPECT_EQ(m_flow.m_convertedBits, 0); // no JPEG conversion was asked for
}

TEST_F(ExportServerTest, JpegRendersEightBitAndAFailedConversionIsAFailure) {
    WriteScanFile(In("scan.ruv"), 30, 20);
    const int temporaries = TemporaryCount();
    CTask* ok = Export({{"scan.ruv", MakeSetting(0.3f, 0.2f, 0, eColorModeRGB16)}}, "x.jpg");
    EXPECT_EQ(ok->fState, kTaskDone);
    EXPECT_EQ(m_flow.m_convertedBits, 8);
    EXPECT_EQ(m_flow.m_quality, -1);
    EXPECT_TRUE(Exists("x.jpg"));

    m_flow.m_convertFails = true;
    CTask* failed = Export({{"scan.ruv", MakeSetting(0.3f, 0.2f)}}, "y.jpg");
    EXPECT_EQ(failed->fState, kTaskAborted);
    EXPECT_EQ(failed->fResult, 1);
    EXPECT_EQ(failed->fStatusText, "Cancelled");
    EXPECT_FALSE(Exists("y.jpg"));
    EXPECT_EQ(TemporaryCount(), temporaries);
}

TEST_F(ExportServerTest, DamagedOrMissingSourceFailsAndLeavesNoTarget) {
    std::ofstream(m_folder / "damaged.ruv", std::ios::binary) << "II*\0garbage that is no tiff";
    for (const char* source : {"damaged.ruv", "missing.ruv"}) {
        CTask* task = Export({{source, MakeSetting(0.3f, 0.2f)}}, "x.tif");
        EXPECT_EQ(task->fState, kTaskAborted) << source;
        EXPECT_NE(task->fResult, 0) << source;
        EXPECT_FALSE(Exists("x.tif")) << source;
    }
}

TEST_F(ExportServerTest, SourceWithoutSourceInformationIsAScan) {
    WriteScanFile(In("bare.ruv"), 30, 20, false);
    CTask* task = Export({{"bare.ruv", MakeSetting(0.3f, 0.2f)}}, "x.tif");
    EXPECT_EQ(task->fState, kTaskDone);
    EXPECT_TRUE(m_camera.m_records.empty());
    EXPECT_TRUE(Exists("x.tif"));
}

TEST_F(ExportServerTest, CaptureIsDevelopedIntoATemporaryFileThenRendered) {
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    const int temporaries = TemporaryCount();
    CImageSetting* setting = MakeSetting(0.0f, 0.0f);
    setting->GetImageCorrection()->m_colorTemperature = 5200;
    setting->GetImageCorrection()->m_colorModel = 4;
    setting->GetImageCorrection()->m_ev = 0.5;
    CTask* task = Export({{"shot.ruv", setting}}, "x.tif");
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    ASSERT_EQ(m_camera.m_records.size(), 1u);
    const CDevelopRecord& record = m_camera.m_records[0];
    EXPECT_EQ(m_camera.m_kelvin, 5200);
    EXPECT_EQ(record.gains[0], 2.0f);
    EXPECT_EQ(record.colorModel, 7); // model 4 is the capture's own
    EXPECT_EQ(record.ev, 0.5);
    EXPECT_EQ(record.right, 0); // no crop: the whole capture
    EXPECT_TRUE(Exists("x.tif"));
    EXPECT_EQ(TemporaryCount(), temporaries);
}

TEST_F(ExportServerTest, CancelledOrFailedDevelopmentLeavesNothing) {
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    const int temporaries = TemporaryCount();
    m_camera.m_develop = [this](CStream*, CProgress*) {
        m_server->PostRequest(CThreadMessage(kThreadCommandCancel));
        return false;
    };
    CTask* task = Export({{"shot.ruv", MakeSetting(0.0f, 0.0f)}}, "x.tif");
    EXPECT_EQ(task->fState, kTaskAborted);
    EXPECT_EQ(task->fResult, 1);
    EXPECT_EQ(task->fStatusText, "Cancelled");
    EXPECT_FALSE(Exists("x.tif"));
    EXPECT_EQ(TemporaryCount(), temporaries);
    // The source's entry is refreshed and its development progress ended.
    EXPECT_EQ(m_flow.m_updated, std::vector<std::string>{"shot.ruv"});
    EXPECT_EQ(m_flow.m_progress.back(), -1);
}

TEST_F(ExportServerTest, DevelopmentWithoutItsLockFailsInsteadOfWritingAnEmptyImage) {
    Start(std::make_unique<CLocklessManager>());
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    CTask* task = Export({{"shot.ruv", MakeSetting(0.0f, 0.0f)}}, "x.tif");
    EXPECT_EQ(task->fState, kTaskAborted);
    EXPECT_EQ(static_cast<std::int16_t>(task->fResult), kExportNoDevelopLock);
    EXPECT_TRUE(m_camera.m_records.empty());
    EXPECT_FALSE(Exists("x.tif"));
}

TEST_F(ExportServerTest, CaptureToDngIsReadBackByLibtiff) {
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    CTask* task = Export({{"shot.ruv", MakeSetting(0.0f, 0.0f)}}, "x.dng", nullptr, false);
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    TIFF* tiff = TIFFOpen((m_folder / "x.dng").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    TIFFClose(tiff);
    for (const char* tool : {"raw-identify", "exiftool"}) {
        if (!tifftest::HasTool(tool))
            continue;
        int status = -1;
        tifftest::RunTool({tool, (m_folder / "x.dng").string()}, &status);
        EXPECT_EQ(status, 0) << tool;
    }
}

TEST_F(ExportServerTest, TwoSourcesMakeOneLayeredDocumentAndKeepTheirOwnSettings) {
    WriteScanFile(In("a.ruv"), 30, 20);
    WriteScanFile(In("b.ruv"), 30, 20);
    CImageSetting* first = MakeSetting(0.1f, 0.1f); // a layer is its whole source, crop or not
    CImageSetting* second = MakeSetting(0.3f, 0.2f);
    CTask* task = Export({{"a.ruv", first}, {"b.ruv", second}}, "x.tif");
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    std::ifstream in(m_folder / "x.tif", std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "8BPS");
    ASSERT_EQ(m_flow.m_storedSettings.size(), 2u);
    EXPECT_EQ(m_flow.m_storedSettings[0].correction, first->GetImageCorrection());
    EXPECT_EQ(m_flow.m_storedSettings[1].correction, second->GetImageCorrection());
}

TEST_F(ExportServerTest, JobIsFinishedOnceEveryOutputEndedAndKeepsSourcesOfFailures) {
    WriteScanFile(In("a.ruv"), 30, 20);
    std::ofstream(m_folder / "b.ruv") << "damaged";
    CExportJob* job = new CExportJob("A7", 42, CFileSpec(m_folder.string()), true, "C-1");
    job->AddEntry(In("a.ruv"), In("a.tif"));
    job->AddEntry(In("b.ruv"), In("b.tif"));
    Export({{"a.ruv", MakeSetting(0.3f, 0.2f)}}, "a.tif", job);
    EXPECT_EQ(m_flow.m_finishedJobs, 0);
    Export({{"b.ruv", MakeSetting(0.3f, 0.2f)}}, "b.tif", job);
    EXPECT_EQ(m_flow.m_finishedJobs, 1);
    std::ifstream in(m_folder / "job.inf", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "CustomerID = C-1\r\nCode = A7\r\nSort = 000042\r\na.tif:1:X\r\nb.tif:1:X\r\n");
    EXPECT_FALSE(Exists("a.ruv")); // exported: deleted (the headless box answers yes)
    EXPECT_TRUE(Exists("b.ruv"));  // its export failed: kept
    delete job;
}

TEST_F(ExportServerTest, AWaitingExportMakesNothingUnderItsTargetAndRemovedLeavesNothing) {
    WriteScanFile(In("scan.ruv"), 30, 20);
    std::ofstream(m_folder / "w.tif") << "the file it would replace";
    m_manager->HoldWaitingTasks(true);
    const auto queue = [&](const std::string& target) {
        auto* context = new CTaskContextSaveFromRuvo(In("scan.ruv"), In(target), nullptr, MakeSetting(0.3f, 0.2f),
                                                     false, false, nullptr);
        EXPECT_TRUE(context->OpenOutput());
        return m_manager->AddTask(context, "Export");
    };
    const std::uint32_t replacing = queue("w.tif");
    const std::uint32_t fresh = queue("n.tif");
    m_manager->PollTasks();
    EXPECT_EQ(ExportedFileBytes(m_folder / "w.tif"), "the file it would replace");
    EXPECT_FALSE(Exists("n.tif"));
    EXPECT_EQ(vantrel_testing::UnfinishedLeftoversIn(m_folder.string()).size(), 2u);
    EXPECT_EQ(m_manager->RemoveTask(replacing), 0);
    EXPECT_EQ(m_manager->RemoveTask(fresh), 0);
    EXPECT_EQ(ExportedFileBytes(m_folder / "w.tif"), "the file it would replace");
    EXPECT_FALSE(Exists("n.tif"));
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(m_folder.string()).empty());
}


// A file system that is full.
class CFullDiskFactory : public CStreamFactoryPC {
public:
    double GetFreeSpace(const CFileSpec&) override { return 999999.0; }
};

TEST_F(ExportServerTest, AFailedExportLeavesTheFileItWouldReplaceAndASuccessfulOneReplacesIt) {
    WriteScanFile(In("scan.ruv"), 30, 20);
    std::ofstream(m_folder / "x.tif") << "the old picture";
    SetStreamFactory(new CFullDiskFactory);
    CTask* failed = Export({{"scan.ruv", MakeSetting(0.3f, 0.2f)}}, "x.tif");
    SetStreamFactory(new CStreamFactoryPC);
    EXPECT_EQ(failed->fState, kTaskAborted);
    EXPECT_EQ(ExportedFileBytes(m_folder / "x.tif"), "the old picture");
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(m_folder.string()).empty());

    CTask* done = Export({{"scan.ruv", MakeSetting(0.3f, 0.2f)}}, "x.tif");
    EXPECT_EQ(done->fState, kTaskDone);
    const std::string header = ExportedFileBytes(m_folder / "x.tif").substr(0, 4);
    EXPECT_TRUE(header == std::string("MM\0*", 4) || header == std::string("II*\0", 4)) << "a TIFF now";
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(m_folder.string()).empty());
}

TEST_F(ExportServerTest, NotEnoughDiskSpaceFailsWithCode14) {
    WriteScanFile(In("scan.ruv"), 30, 20);
    SetStreamFactory(new CFullDiskFactory);
    const int temporaries = TemporaryCount();
    for (int rotation : {0, 90}) {
        CTask* task = Export({{"scan.ruv", MakeSetting(0.3f, 0.2f, rotation)}}, "x.tif");
        EXPECT_EQ(task->fState, kTaskAborted) << rotation;
        EXPECT_EQ(task->fResult, kExportNoDiskSpace) << rotation;
        EXPECT_FALSE(Exists("x.tif")) << rotation;
    }
    EXPECT_EQ(TemporaryCount(), temporaries);
    SetStreamFactory(new CStreamFactoryPC);
}

TEST_F(ExportServerTest, AWriteThatFailsStopsTheExportAtThatLineWithCode14) {
    // 12 MB of lines, several of the write-behind stream's pieces, onto a disk that takes
    // the header and a few lines.
    constexpr std::uint32_t kWide = 2000;
    constexpr std::uint32_t kLines = 1000;
    WriteScanFile(In("scan.ruv"), kWide, kLines);
    SetStreamFactory(new CShortDiskFactory(150000));
    CTask* task = Export({{"scan.ruv", MakeSetting(20.0f, 10.0f)}}, "x.tif");
    SetStreamFactory(new CStreamFactoryPC);
    EXPECT_EQ(task->fState, kTaskAborted);
    EXPECT_EQ(task->fResult, kExportNoDiskSpace);
    EXPECT_FALSE(Exists("x.tif"));
    // The first piece is written when the second one starts and the second is handed over
    // only once that write is done, so the source is read no further than two pieces and
    // the lines read ahead of them.
    const int linesPerPiece = CStreamWriteBehind::kDefaultPieceBytes / (kWide * 6);
    EXPECT_LE(m_source->m_reads, 2 * linesPerPiece + CLineReadAhead::kLines + 2);
}

TEST(DevelopCrop, CropInCentimetresBecomesPixelsOfTheCapture) {
    struct Case {
        float left, top, right, bottom;
        CDevelopCrop expected;
        float rebasedRight, rebasedBottom;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 21.0f, 16.0f, {100, 100, 2101, 1601}, 20.0f, 15.0f},
        {0.0f, 0.0f, 39.5f, 29.7f, {0, 0, 0, 0}, 39.5f, 29.7f},       // 90 % or more: whole
        {0.0f, 0.0f, 40.0f, 10.0f, {0, 0, 4000, 1001}, 40.0f, 10.0f}, // right on the border
        {5.0f, 5.0f, 5.0f, 9.0f, {0, 0, 0, 0}, 5.0f, 9.0f},           // empty
    };
    for (const Case& c : cases) {
        CImageDescription d;
        d.m_resolution = 254;
        d.m_cropLeft = c.left;
        d.m_cropTop = c.top;
        d.m_cropRight = c.right;
        d.m_cropBottom = c.bottom;
        const CDevelopCrop crop = ComputeDevelopCrop(d, 4000, 3000);
        EXPECT_EQ(crop.left, c.expected.left) << c.right;
        EXPECT_EQ(crop.top, c.expected.top) << c.right;
        EXPECT_EQ(crop.right, c.expected.right) << c.right;
        EXPECT_EQ(crop.bottom, c.expected.bottom) << c.right;
        EXPECT_FLOAT_EQ(d.m_cropRight, c.rebasedRight);
        EXPECT_FLOAT_EQ(d.m_cropBottom, c.rebasedBottom);
        if (!crop.IsEmpty()) {
            EXPECT_EQ(d.m_cropLeft, 0.0f);
            EXPECT_EQ(d.m_cropTop, 0.0f);
        }
    }
}

} // namespace

namespace {

TEST_F(ExportServerTest, CaptureExportedToTiffCarriesItsExifEntries) {
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    CTask* task = Export({{"shot.ruv", MakeSetting(0.0f, 0.0f)}}, "exif.tif");
    ASSERT_EQ(task->fState, kTaskDone) << task->fStatusText;
    TIFF* tiff = TIFFOpen((m_folder / "exif.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    char* make = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_MAKE, &make));
    EXPECT_STREQ(make, "Torvenmark");
    toff_t exif = 0;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exif));
    void* version = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_EXIFVERSION, &version));
    EXPECT_EQ(std::string(static_cast<const char*>(version), 4), "0210");
    TIFFClose(tiff);
    if (tifftest::HasTool("exiftool")) {
        const std::string text =
            tifftest::RunTool({"exiftool", "-s", "-Make", "-ExifVersion", (m_folder / "exif.tif").string()});
        EXPECT_NE(text.find("Torvenmark"), std::string::npos) << text;
        EXPECT_NE(text.find("0210"), std::string::npos) << text;
    }
}

TEST_F(ExportServerTest, CaptureExportedToTiffCarriesItsIptcDatasetsBesideItsExif) {
    WriteCaptureFile(In("shot.ruv"), 40, 30,
                     {CTagIPTC(kIPTCCaption, "harbour at dusk"), CTagIPTC(kIPTCKeywords, "boats"),
                      CTagIPTC(kIPTCKeywords, "evening"), CTagIPTC(kIPTCByline, "Ann Mersk")});
    CTask* task = Export({{"shot.ruv", MakeSetting(0.0f, 0.0f)}}, "iptc.tif");
    ASSERT_EQ(task->fState, kTaskDone) << task->fStatusText;
    TIFF* tiff = TIFFOpen((m_folder / "iptc.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t longs = 0;
    void* block = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &longs, &block));
    EXPECT_GE(longs, 6u);
    char* make = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MAKE, &make));
    TIFFClose(tiff);
    // The entry is typed LONG, so libtiff hands it over word-swapped: the dataset as it lies
    // in the file. Marker 28, record 2, dataset 120, a big-endian length of 15, the text.
    EXPECT_NE(ExportedFileBytes(m_folder / "iptc.tif").find(std::string("\x1c\x02\x78\x00\x0f", 5) + "harbour at dusk"),
              std::string::npos);
    if (tifftest::HasTool("exiftool")) {
        const std::string text = tifftest::RunTool({"exiftool", "-s", "-s", "-IPTC:Caption-Abstract", "-IPTC:Keywords",
                                                    "-IPTC:By-line", "-EXIF:Make", (m_folder / "iptc.tif").string()});
        EXPECT_NE(text.find("Caption-Abstract: harbour at dusk"), std::string::npos) << text;
        EXPECT_NE(text.find("Keywords: boats, evening"), std::string::npos) << text;
        EXPECT_NE(text.find("By-line: Ann Mersk"), std::string::npos) << text;
        EXPECT_NE(text.find("Make: Torvenmark"), std::string::npos) << text;
    }
}

} // namespace
