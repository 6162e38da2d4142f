// Saving the current scan to a file, end to end: the real SCSI scanner object on the
// simulated film scanner, the real image data and line pipeline, and the file read back by
// tiffinfo. The preview window, the dialogs and the capture flow are a recording stand-in.
#include <gtest/gtest.h>

#include <stdexcept>

#include <cerrno>
#include <functional>
#include <new>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"
#include "film/FrameManager.h"
#include "pipeline/ImageDataPC.h"
#include "platform/TempFolder.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "testing/DeviceImageData.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/UnfinishedLeftovers.h"
#include "tiff/ImageFileDirectory.h"
#include "ui/app/App.h"
#include "ui/frame/SaveScan.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace save_scan_test {

namespace fs = std::filesystem;

class CSaveScanTestMessages : public CMessageFactory {
public:
    // The scanner errors of section 20 name their number; every other text is missing.
    std::string GetMessage(std::int16_t section, int number) override {
        return section == 20 ? "scanner error " + std::to_string(number) + ":" : std::string();
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

// Cancelled from the (asks + 1)th question on.
class CSaveScanCancelAfter : public CProgress {
public:
    explicit CSaveScanCancelAfter(int asks) : m_asks(asks) {}
    bool IsCancelled() override { return ++m_asked > m_asks; }

private:
    int m_asks;
    int m_asked = 0;
};

class CSaveScanTestLinks : public ISaveScanLinks {
public:
    bool IsCameraMode() override { return cameraMode; }
    bool IsCurrentDeviceCamera() override { return cameraDevice; }
    int GetSaveFileType() override { return fileType; }
    void SetSaveFileType(int type) override { fileType = type; }
    int GetJpegQuality() override { return quality; }
    void SetJpegQuality(int value) override { quality = value; }
    void ShowSaveStatus(unsigned textId) override { statusTexts.push_back(textId); }
    void RefreshAfterFileSave() override { ++fileRefreshes; }
    void RefreshScanStatus() override { ++statusRefreshes; }
    void EnableScanFileWindow(bool enable) override { windowStates.push_back(enable); }
    int AskJpegQuality(int) override { return qualityAnswer; }
    bool RunSaveDialog(const SSaveScanDialog& request, std::u16string& path) override {
        dialogs.push_back(request);
        path = Utf8StringToWide(dialogAnswer);
        return !dialogAnswer.empty();
    }
    bool CanConvertToCMYK() override { return cmykConversion; }
    bool HasCaptureFlow() override { return captureFlow; }
    int GetCaptureSourceKind() override { return sourceKind; }
    std::u16string GetCurrentFilePath() override { return Utf8StringToWide(currentFile); }
    int ExportCurrentShot(const CFileSpec& target, int value) override {
        exports.push_back(target.GetFullPath() + " q" + std::to_string(value));
        return 0;
    }
    void AddShotMetadata(CImageFileDirectory&) override { ++metadata; }
    void WriteSettingToFile(const std::u16string&) override {}
    bool ConvertTIFFToJPEG(const CFileSpec& source, const CFileSpec& target, int) override {
        const std::string from = source.GetFullPath();
        conversions.push_back(source.GetName());
        sourceExisted.push_back(fs::exists(from));
        std::error_code error;
        fs::copy_file(from, target.GetFullPath(), fs::copy_options::overwrite_existing, error);
        return !error;
    }

    bool cameraMode = false;
    bool cameraDevice = false;
    int fileType = eSaveFileTIFF;
    int quality = 80;
    int qualityAnswer = 90;
    std::string dialogAnswer;
    bool cmykConversion = true;
    bool captureFlow = false;
    int sourceKind = 0;
    std::string currentFile;
    int fileRefreshes = 0;
    int statusRefreshes = 0;
    int metadata = 0;
    std::vector<bool> windowStates;
    std::vector<unsigned> statusTexts;
    std::vector<SSaveScanDialog> dialogs;
    std::vector<std::string> exports;
    std::vector<std::string> conversions;
    std::vector<bool> sourceExisted;
};

std::string RunTiffinfo(const fs::path& file) {
    std::string text;
    const std::string command = "tiffinfo '" + file.string() + "' 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

bool HaveTiffinfo() {
    return std::system("command -v tiffinfo >/dev/null 2>&1") == 0;
}

struct SaveScan : ::testing::Test {
    SaveScan() {
        folder = fs::temp_directory_path() / ("vantrel-savescan-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        CFileSpec prefs;
        prefs.SetPath(folder.string());
        frames = std::make_unique<CFrameManager>(prefs);
        previousFrames = GetFrameManager();
        previousMessages = GetMessageFactory();
        previousDebug = GetDebugManager();
        SetFrameManager(frames.get());
        SetMessageFactory(&messages);
        SetDebugManager(&debug);
        ResetScanAbort();
        SetFileSpecSeparator('/');

        sim = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral 530", "R123");
        bus = std::make_shared<CSimulatedBus>();
        bus->Attach(CDeviceID(0, 3), sim);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 3));
        transport->SetConnected(true);
        std::vector<std::uint8_t> page = CSimulatedFilmScanner::Page(0x20, 25);
        for (int i = 0; i < 4; ++i)
            page[static_cast<std::size_t>(19 + i)] = static_cast<std::uint8_t>(50000u >> (8 * i));
        sim->pages[{0x20, 1}] = page;
        sim->darkConstant = 400;
        sim->whiteConstant = 12000;
        sim->filmConstant = 6200;

        auto scanner = std::make_unique<CScannerSCSIPC>(&clock);
        scanner->SetAllowedModels(0xFFFF);
        scanner->SetInterface(transport.get());
        CFileSpec data;
        data.SetPath(folder.string());
        scanner->SetFolder(data);
        image = std::make_unique<CDeviceImageData>(scanner.release());
        CImageDescription& d = image->m_imageDescription;
        d.m_frame = 1;
        d.m_framePosition = 255;
        d.m_resizeLevel = 1;
        d.m_resolution = 1600;
        d.m_zoom = 100.0f;
        d.m_cropLeft = 0.0f;
        d.m_cropRight = 0.508f;
        d.m_cropTop = 1.0f;
        d.m_cropBottom = 1.254f;
        image->GetDeviceScanner()->SetImageDescription(&d);
        image->m_record.m_mode = eColorModeRGB16;
        image->PrepareCorrection();

        context.imageData = image.get();
        context.links = &links;
        context.freeSpace = [this](const std::u16string& path) {
            queriedFolders.push_back(WideToUtf8String(path));
            return fs::exists(WideToUtf8String(path)) ? freeBytes : 0;
        };
        context.openInLinkedApp = [this](const std::u16string& path) { linked.push_back(WideToUtf8String(path)); };
        context.nameCounter = &nameCounter;
        context.temporaryCounter = &temporaryCounter;
    }
    ~SaveScan() override {
        image.reset();
        SetFrameManager(previousFrames);
        SetMessageFactory(previousMessages);
        SetDebugManager(previousDebug);
        ResetScanAbort();
        fs::remove_all(folder);
    }
    std::string Tmp(const char* name) const { return (folder / name).string(); }
    int Save(const std::string& path) { return SaveScanWith(context, Utf8StringToWide(path)); }
    std::uint32_t Width() { return image->m_imageDescription.GetPixelWidth(); }
    std::uint32_t Height() { return image->m_imageDescription.GetPixelHeight(); }

    fs::path folder;
    std::unique_ptr<CFrameManager> frames;
    CFrameManager* previousFrames = nullptr;
    CMessageFactory* previousMessages = nullptr;
    CDebugManager* previousDebug = nullptr;
    CSaveScanTestMessages messages;
    CDebugManager debug;
    CManualClock clock{1000};
    std::shared_ptr<CSimulatedFilmScanner> sim;
    std::shared_ptr<CSimulatedBus> bus;
    std::unique_ptr<CRecordingTransport> transport;
    std::unique_ptr<CDeviceImageData> image;
    CSaveScanTestLinks links;
    CSaveScanContext context;
    std::uint64_t freeBytes = 1ull << 40;
    std::vector<std::string> queriedFolders;
    std::vector<std::string> linked;
    unsigned nameCounter = 0;
    int temporaryCounter = 0;
};

TEST_F(SaveScan, TheFinalScanBecomesATiffOfTheDescriptionsSize) {
    const std::string target = Tmp("scan.tif");
    const int result = Save(target);
    EXPECT_TRUE(result == 0 || result == -1) << result;
    ASSERT_TRUE(fs::exists(target));
    EXPECT_GT(fs::file_size(target), std::uintmax_t{Width()} * Height() * 6);
    // A given path opens nothing in the linked application; the window is enabled again.
    EXPECT_TRUE(linked.empty());
    EXPECT_EQ(links.windowStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(links.statusRefreshes, 1);
    if (!HaveTiffinfo())
        GTEST_SKIP() << "tiffinfo is not installed";
    const std::string text = RunTiffinfo(target);
    EXPECT_NE(text.find("Image Width: " + std::to_string(Width()) + " Image Length: " + std::to_string(Height())),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Bits/Sample: 16"), std::string::npos) << text;
    EXPECT_NE(text.find("Samples/Pixel: 3"), std::string::npos) << text;
}

TEST_F(SaveScan, ARotatedScanGoesThroughTheRotationFileAndIsTurned) {
    image->m_imageDescription.m_rotation = 90;
    const std::string rotationFile = GetProcessTempFolder() + "/qvnrot.tmp";
    bool existedDuringScan = false;
    context.runScan = [&](CStream* stream, const std::string& title, bool& cancelled) {
        existedDuringScan = fs::exists(rotationFile);
        return RunFinalScanInto(image.get(), stream, title, cancelled);
    };
    const std::string target = Tmp("turned.tif");
    const std::uint32_t width = Width();
    const std::uint32_t height = Height();
    const int result = Save(target);
    EXPECT_TRUE(result == 0 || result == -1) << result;
    EXPECT_TRUE(existedDuringScan);
    EXPECT_FALSE(fs::exists(rotationFile));
    // The rotation's status text, then cleared.
    EXPECT_EQ(links.statusTexts, (std::vector<unsigned>{41688, 0}));
    if (HaveTiffinfo()) {
        const std::string text = RunTiffinfo(target);
        EXPECT_NE(text.find("Image Width: " + std::to_string(height) + " Image Length: " + std::to_string(width)),
                  std::string::npos)
            << text;
    }

    // Line art is never turned through the rotation file.
    image->m_record.m_mode = eColorModeLineArt;
    existedDuringScan = true;
    Save(Tmp("lineart.tif"));
    EXPECT_FALSE(existedDuringScan);
}

TEST_F(SaveScan, AJpegTargetIsScannedIntoNumberedTemporariesThatAreConvertedAndRemoved) {
    for (const char* name : {"scan.JPG", "second.jpg"}) {
        const int result = Save(Tmp(name));
        EXPECT_TRUE(result == 0 || result == -1) << name << " " << result;
        EXPECT_TRUE(fs::exists(Tmp(name))) << name;
    }
    EXPECT_EQ(links.conversions, (std::vector<std::string>{"QVTempScn0", "QVTempScn1"}));
    EXPECT_EQ(links.sourceExisted, (std::vector<bool>{true, true}));
    EXPECT_EQ(links.quality, 90); // the dialog's answer is kept
    for (const char* name : {"QVTempScn0", "QVTempScn1"})
        EXPECT_FALSE(fs::exists(GetProcessTempFolder() + "/" + name)) << name;
    // The quality dialog's abort answer ends the save before anything is written.
    links.qualityAnswer = kJpegQualityAbort;
    EXPECT_EQ(Save(Tmp("aborted.jpg")), 1);
    EXPECT_EQ(links.conversions.size(), 2u);
    EXPECT_EQ(temporaryCounter, 2);
}

TEST_F(SaveScan, TheFileTypeComesFromTheFileNamesExtensionOnly) {
    // A folder whose name holds ".jpg" is not a JPEG target.
    fs::create_directories(folder / "x.jpg.d");
    const std::string target = (folder / "x.jpg.d" / "a.tif").string();
    const int result = Save(target);
    EXPECT_TRUE(result == 0 || result == -1) << result;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(links.conversions.empty());
    const struct {
        const char* path;
        ESaveFileType type;
    } cases[] = {{"/a/b.JPG", eSaveFileJPEG}, {"/a/b.jpg", eSaveFileJPEG}, {"/a/b.Dng", eSaveFileDNG},
                 {"/a.jpg/b.tif", eSaveFileTIFF}, {"/a/b.dng.tif", eSaveFileTIFF}, {"/a/jpg", eSaveFileTIFF}};
    for (const auto& c : cases)
        EXPECT_EQ(SaveFileTypeOf(Utf8StringToWide(c.path)), c.type) << c.path;
}

TEST_F(SaveScan, ACancelledScanReturnsOneAndLeavesNoFile) {
    image->SetProgress(new CSaveScanCancelAfter(2));
    const std::string target = Tmp("cancelled.tif");
    EXPECT_EQ(Save(target), 1);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(links.statusRefreshes, 0);
}

TEST_F(SaveScan, AFileItWouldReplaceStaysUntilTheScanIsWholeAndACancelKeepsIt) {
    const std::string target = Tmp("kept.tif");
    std::ofstream(target, std::ios::binary) << "the old picture";
    const auto contents = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<std::string> during;
    std::string duringScan;
    context.runScan = [&](CStream*, const std::string&, bool&) {
        duringScan = contents();
        during = vantrel_testing::UnfinishedLeftoversIn(folder.string());
        return std::int16_t{1}; // cancelled
    };
    EXPECT_EQ(Save(target), 1);
    EXPECT_EQ(duringScan, "the old picture");
    EXPECT_EQ(during.size(), 1u) << "the scan is written beside the target";
    EXPECT_EQ(contents(), "the old picture");
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(folder.string()).empty());

    context.runScan = nullptr;
    const int result = Save(target);
    EXPECT_TRUE(result == 0 || result == -1) << result;
    EXPECT_GT(fs::file_size(target), std::uintmax_t{Width()} * Height() * 6) << "the whole scan replaced it";
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(folder.string()).empty());
}

TEST_F(SaveScan, LimitsAnswerTheirCodesBeforeAnythingIsWritten) {
    const struct {
        std::uint64_t bytes;
        std::uint32_t steps;
        int result;
    } cases[] = {{0x80000001ull, 0, kSaveScanTooLarge}, {1000, 65501, kSaveScanTooManySteps}};
    for (const auto& c : cases) {
        context.outputBytes = [&c] { return c.bytes; };
        context.stepsNeeded = [&c] { return c.steps; };
        EXPECT_EQ(Save(Tmp("limit.tif")), c.result) << c.bytes << " " << c.steps;
        EXPECT_FALSE(fs::exists(Tmp("limit.tif")));
    }
    // Exactly 0x80000000 bytes and 65500 steps go on (here to the disk space test).
    context.outputBytes = [] { return std::uint64_t{0x80000000u}; };
    context.stepsNeeded = [] { return std::uint32_t{65500}; };
    freeBytes = 0x80000000ull + 9999;
    EXPECT_EQ(Save(Tmp("limit.tif")), kSaveScanNoDiskSpace);
    context.outputBytes = nullptr;
    context.stepsNeeded = nullptr;

    // A folder that does not exist has no free space: nothing is scanned or written.
    freeBytes = 1ull << 40;
    const std::size_t commands = sim->Received().size();
    EXPECT_EQ(Save((folder / "missing" / "x.tif").string()), kSaveScanNoDiskSpace);
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_EQ(sim->Received().size(), commands);

    // Too little room for the temporary TIFF of a JPEG: 1000 without scanning.
    context.freeSpace = [this](const std::u16string& path) {
        return WideToUtf8String(path) == folder.string() ? freeBytes : 0;
    };
    EXPECT_EQ(Save(Tmp("photo.jpg")), kSaveScanNoDiskSpace);
    EXPECT_EQ(sim->Received().size(), commands);
    EXPECT_TRUE(links.conversions.empty());
}

TEST_F(SaveScan, TheSaveDialogOffersANumberedNameAndACancelReusesIt) {
    links.dialogAnswer.clear();
    EXPECT_EQ(Save(""), 1);
    ASSERT_EQ(links.dialogs.size(), 1u);
    EXPECT_EQ(links.dialogs[0].filter, "Tiff Files (*.tif)|*.tif|JPEG Files (*.jpg)|*.jpg||");
    EXPECT_EQ(links.dialogs[0].defaultExtension, ".tif");
    const std::u16string first = links.dialogs[0].defaultName;
    EXPECT_EQ(Save(""), 1);
    EXPECT_EQ(links.dialogs[1].defaultName, first);
    EXPECT_EQ(nameCounter, 0u);

    // A chosen file is saved, its type kept, and it opens in the linked application.
    links.dialogAnswer = Tmp("chosen.tif");
    const int result = Save("");
    EXPECT_TRUE(result == 0 || result == -1) << result;
    EXPECT_EQ(linked, (std::vector<std::string>{Tmp("chosen.tif")}));
    EXPECT_EQ(nameCounter, 1u);

    // A camera device offers its current shot's name without the raw scan extension; camera
    // mode's filter starts with the last type.
    links.dialogAnswer.clear();
    links.cameraDevice = true;
    links.cameraMode = true;
    links.fileType = eSaveFileJPEG;
    links.currentFile = "/cards/DCIM/shot12.ruv";
    Save("");
    EXPECT_EQ(WideToUtf8String(links.dialogs.back().defaultName), "shot12");
    EXPECT_EQ(links.dialogs.back().defaultExtension, ".jpg");
    // Without a current file (a temporary shot) the numbered name stays: an empty name made
    // the dialog pick its start folder as the file.
    links.currentFile.clear();
    Save("");
    EXPECT_EQ(links.dialogs.back().defaultName, first.substr(0, first.size() - 1) + u"1");
}

TEST_F(SaveScan, ACmykSaveWithoutCmykConversionWarnsAndStillAsks) {
    image->m_record.m_mode = eColorModeCMYK;
    for (const bool conversion : {true, false}) {
        links.cmykConversion = conversion;
        links.dialogs.clear();
        GetHeadlessMessageBoxPresenter().TakeShown();
        EXPECT_EQ(Save(""), 1) << "cancelled dialog";
        const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
        EXPECT_EQ(links.dialogs.size(), 1u) << conversion;
        if (conversion) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].m_stringId, 41462u);
        }
    }
}

// A progress display whose third cancel question fails the scan with an exception, after
// the scan has opened the display.
class CSaveScanThrowAfter : public CProgress {
public:
    bool IsCancelled() override {
        if (++m_asked > 2)
            throw std::runtime_error("scanner went away");
        return false;
    }
    int m_asked = 0;
};

TEST_F(SaveScan, TheProgressDisplayIsClosedWhenTheScanLeftItOpen) {
    // The real final scan into the file opens the display and fails with an exception half
    // way: the save reports it, deletes the file and closes the display.
    auto* progress = new CSaveScanThrowAfter;
    image->SetProgress(progress);
    const std::string target = Tmp("failed.tif");
    EXPECT_EQ(Save(target), 1);
    EXPECT_GT(progress->m_asked, 2) << "the scan ran into the failure";
    EXPECT_FALSE(progress->IsActive());
    EXPECT_FALSE(fs::exists(target));
    // The export of a camera shot leaves the display to the capture flow.
    image->SetSource(CImageData::kSourceFile);
    links.captureFlow = true;
    progress->m_asked = -1000;
    progress->Begin(100, "shot");
    EXPECT_EQ(Save(Tmp("shot.tif")), 0);
    EXPECT_TRUE(progress->IsActive());
    progress->End();
}

// Throws what it is given from the (asks + 1)th question on.
class CSaveScanThrowing : public CProgress {
public:
    explicit CSaveScanThrowing(std::function<void()> fail) : m_fail(std::move(fail)) {}
    bool IsCancelled() override {
        if (++m_asked > 2)
            m_fail();
        return false;
    }
    std::function<void()> m_fail;
    int m_asked = 0;
};

TEST_F(SaveScan, AFinalScanThatThrowsIsReportedByKindAndLeavesNoFile) {
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* text;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {"framework memory", [] { throw CMemoryException(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {"file", [] { throw CFileException("scan.tif", EIO); }, "A file read/write operation failed!."},
        {"own report", [] { throw CFrameworkException("The device was unplugged."); }, "The device was unplugged."},
        {"standard", [] { throw std::runtime_error("scanner went away"); },
         "Exception thrown:scanner went away in File:..\\Source\\Lumvane at Line:"},
        {"unknown", [] { throw 7; }, "Failure: caught an unknown exception. in File:..\\Source\\Lumvane at Line:"},
    };
    for (const auto& c : cases) {
        image->SetProgress(new CSaveScanThrowing(c.fail));
        GetHeadlessMessageBoxPresenter().TakeShown();
        const std::string target = Tmp("thrown.tif");
        EXPECT_EQ(Save(target), 1) << c.name;
        EXPECT_FALSE(fs::exists(target)) << c.name;
        std::vector<std::string> shown;
        for (const CMessageBoxRequest& request : GetHeadlessMessageBoxPresenter().TakeShown())
            shown.push_back(WideToUtf8String(request.m_text));
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0].rfind(c.text, 0), 0u) << c.name << ": " << shown[0];
    }
}

TEST_F(SaveScan, AFailedFinalScanShowsItsScannerErrorAndLeavesNoFile) {
    const struct {
        std::int16_t result;
        bool cancelled;
        const char* text;  // null: no message
    } cases[] = {{5, false, "scanner error 5:"}, {-3, false, "scanner error 1:-3"}, {7, true, nullptr},
                 {1, false, nullptr}};
    for (const auto& c : cases) {
        context.runScan = [&c](CStream*, const std::string&, bool& cancelled) {
            cancelled = c.cancelled;
            return c.result;
        };
        GetHeadlessMessageBoxPresenter().TakeShown();
        const std::string target = Tmp("failed.tif");
        EXPECT_EQ(Save(target), c.result);
        EXPECT_FALSE(fs::exists(target)) << c.result;
        EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(folder.string()).empty()) << c.result;
        const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
        if (c.text == nullptr) {
            EXPECT_TRUE(shown.empty()) << c.result;
        } else {
            ASSERT_EQ(shown.size(), 1u) << c.result;
            EXPECT_EQ(WideToUtf8String(shown[0].m_text), c.text);
            EXPECT_EQ(shown[0].m_type & 0xF0u, MB_ICONERROR) << "the stop icon";
        }
        EXPECT_EQ(links.statusRefreshes, 0);
    }
}

// A file whose disk fills up: writes that would pass `room` bytes fail as a file stream's do,
// answered with 0 and the position left where it was, and the next write is taken again.
class CFillingFile : public CStream {
public:
    CFillingFile(CStream* inner, int room) : m_inner(inner), m_room(room) { m_bigEndian = inner->IsBigEndian(); }
    void Read(void* destination, int count) override { m_inner->Read(destination, count); }
    int Write(const void* source, int count) override {
        if (m_inner->GetPosition() + count > m_room)
            return 0;
        return m_inner->Write(source, count);
    }
    void Seek(int position) override { m_inner->Seek(position); }
    int GetPosition() override { return m_inner->GetPosition(); }
    void Flush() override { m_inner->Flush(); }
    int GetLength() override { return m_inner->GetLength(); }
    void SetLength(int length) override { m_inner->SetLength(length); }

private:
    std::unique_ptr<CStream> m_inner;
    int m_room;
};

class CFillingDisk : public CStreamFactoryPC {
public:
    explicit CFillingDisk(int room) : m_room(room) {}
    CStream* OpenStream(CFileSpec spec) override {
        CStream* inner = CStreamFactoryPC::OpenStream(spec);
        return inner != nullptr ? new CFillingFile(inner, m_room) : nullptr;
    }

private:
    int m_room;
};

TEST_F(SaveScan, ADiskThatFillsUpDuringTheScanIsReportedAndLeavesNoFile) {
    const int imageBytes = static_cast<int>(Width() * Height() * 6);
    const struct {
        const char* name;
        EColorMode mode;
        std::int16_t rotation;
    } cases[] = {{"full16.tif", eColorModeRGB16, 0},
                 {"full8.tif", eColorModeRGB, 0},
                 {"turned.tif", eColorModeRGB16, 90},
                 {"full.jpg", eColorModeRGB16, 0}};
    for (const auto& c : cases) {
        image->m_record.m_mode = c.mode;
        image->m_imageDescription.m_rotation = c.rotation;
        image->PrepareCorrection();
        SetStreamFactory(new CFillingDisk(imageBytes / 3));
        GetHeadlessMessageBoxPresenter().TakeShown();
        const std::string target = Tmp(c.name);
        const int result = Save(target);
        SetStreamFactory(nullptr);
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_FALSE(fs::exists(target)) << c.name;
        EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(folder.string()).empty()) << c.name;
        EXPECT_TRUE(links.conversions.empty()) << c.name << ": a JPEG was made of the part of the scan written";
        const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(WideToUtf8String(shown[0].m_text), "A file read/write operation failed!.") << c.name;
        EXPECT_EQ(links.statusRefreshes, 0) << c.name;
    }
    for (const char* name : {"QVTempScn0", "qvnrot.tmp"})
        EXPECT_FALSE(fs::exists(GetProcessTempFolder() + "/" + name)) << name;
    // With room for it the next scan is whole.
    image->m_imageDescription.m_rotation = 0;
    const int result = Save(Tmp("after.tif"));
    EXPECT_TRUE(result == 0 || result == -1) << result;
    EXPECT_GT(fs::file_size(Tmp("after.tif")), std::uintmax_t{Width()} * Height() * 6);
}

TEST_F(SaveScan, ACameraShotIsHandedToTheCaptureFlow) {
    // The image data reads from its file source: the capture flow exports the shot.
    image->SetSource(CImageData::kSourceFile);
    ASSERT_NE(image->GetFileSource(), nullptr);
    links.captureFlow = true;
    links.quality = 70;
    EXPECT_EQ(Save(Tmp("shot.tif")), 0);
    EXPECT_EQ(links.exports, (std::vector<std::string>{Tmp("shot.tif") + " q70"}));
    links.qualityAnswer = 55;
    EXPECT_EQ(Save(Tmp("shot.jpg")), 0);
    EXPECT_EQ(links.exports.back(), Tmp("shot.jpg") + " q55");
    // A cancelled quality dialog saves nothing and says so.
    links.qualityAnswer = -1;
    EXPECT_EQ(Save(Tmp("again.jpg")), 1);
    EXPECT_EQ(links.exports.size(), 2u);
}

TEST_F(SaveScan, TheDustFlagIsRestoredAfterASaveToAGivenPath) {
    for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}}) {
        image->m_record.m_applyDust = flag;
        context.runScan = [&](CStream*, const std::string&, bool&) {
            image->m_record.m_applyDust = static_cast<std::uint8_t>(!flag);
            return std::int16_t{1};
        };
        EXPECT_EQ(Save(Tmp("dust.tif")), 1);
        EXPECT_EQ(image->m_record.m_applyDust, flag);
        EXPECT_FALSE(fs::exists(Tmp("dust.tif")));
    }
}

TEST_F(SaveScan, TheApplicationSavesNothingWithoutAPreviewWindow) {
    CApp app;
    EXPECT_EQ(app.SaveScanToFile(Utf8StringToWide(Tmp("none.tif"))), 0);
    EXPECT_FALSE(fs::exists(Tmp("none.tif")));
}

} // namespace save_scan_test
