// Scans into raw scan files: the simulated scanner's scan through the real window into a file
// that libtiff, tiffinfo and the raw file class read back; the numbered job folders; refused
// targets and job names; failures of the capture flow's scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <tiffio.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include "core/ResourceText.h"
#include "devices/Device.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/LogList.h"
#include "settings/PreferencesPC.h"
#include "settings/ScanRuvoPreferences.h"
#include "settings/SetupHandler.h"
#include "tasks/Task.h"
#include "tasks/TaskManager.h"
#include "testing/FolderThumbnailHandler.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"
#include "ui/tasks/TaskWindow.h"
#include "ui/service/LogProgressWindow.h"
#include "ui/service/RuvoBatchErrorDialog.h"
#include "testing/TiffShape.h"

namespace raw_scan_test {

std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string TempFolder(const char* leaf) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

CScanRuvoPreferences& RuvoPreferences() {
    return *GetAppPreferences()->GetScanRuvoPreferences();
}

// A flow whose raw scan records what the window prepared, or throws.
class CRawScanRecordingFlow : public IPreviewCaptureFlow {
public:
    int GetFileKind() override { return m_kind; }
    void SetFileKind(int kind) override { m_kind = kind; }
    int RunScannerPreview(int) override { return 0; }
    int CaptureShot(bool) override { return 0; }
    int ScanToRawFile(std::u16string& errors, bool, bool) override {
        ++m_scans;
        m_imaging = CPreviewWindow::m_nImaging.load();
        m_folderWhileScanning = GetImageListFolder().GetFullPath();
        if (m_throwText)
            throw std::runtime_error(m_throwText);
        errors = m_errors;
        return m_result;
    }
    CFileSpec GetCurrentFileSpec() override { return m_current; }
    int m_kind = kCaptureFileNone;
    int m_scans = 0;
    int m_imaging = -1;
    int m_result = 0;
    const char* m_throwText = nullptr;
    std::u16string m_errors;
    std::string m_folderWhileScanning;
    CFileSpec m_current;
};

class RawScanTest : public testing::Test {
protected:
    void TearDown() override {
        RuvoPreferences().SetUseJobFolder(false);
        std::error_code error;
        for (const std::string& folder : m_folders)
            std::filesystem::remove_all(folder, error);
    }
    std::string Folder(const char* leaf) {
        m_folders.push_back(TempFolder(leaf));
        return m_folders.back();
    }
    CRawScanRecordingFlow* UseRecordingFlow() {
        auto flow = std::make_unique<CRawScanRecordingFlow>();
        CRawScanRecordingFlow* raw = flow.get();
        m_road.m_window->SetCaptureFlow(std::move(flow));
        return raw;
    }
    CScannerRoadRig m_road;
    std::vector<std::string> m_folders;
};

TEST_F(RawScanTest, TheScannerRoadRunsTheFlowsFrameScanIntoARawScanFile) {
    const std::string folder = Folder("vantrel-raw-road");
    RuvoPreferences().SetFileName(std::string("Film"));
    RuvoPreferences().SetAutoLevels(false);
    m_road.m_rig.m_app.ResumeICMPoll();
    const int pollBefore = m_road.m_rig.m_app.GetICMPollCounter();
    CreateLogWindow();
    // Each title the window takes, and whether the file it names was there yet: the scan
    // names its file while it writes it, before the file is whole under that name.
    std::vector<std::pair<std::string, bool>> titles;
    const QMetaObject::Connection watch = QObject::connect(
        &m_road.m_rig.m_frame, &QWidget::windowTitleChanged, [&titles, &folder](const QString& title) {
            titles.emplace_back(title.toStdString(), std::filesystem::exists(folder + "/Film 001.ruv"));
        });
    // The scan clears the preview's pick ghost before it starts.
    int ghostClears = 0;
    SetClearPreviewDragGhostHook([&] { return ++ghostClears, true; });
    const CFileSpec first = m_road.ScanRawFile(folder);
    SetClearPreviewDragGhostHook(nullptr);
    QObject::disconnect(watch);
    EXPECT_GE(ghostClears, 1);
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    const auto named = std::find_if(titles.begin(), titles.end(), [](const std::pair<std::string, bool>& title) {
        return title.first.find("Film 001.ruv") != std::string::npos;
    });
    ASSERT_NE(named, titles.end());
    EXPECT_EQ(*named, std::make_pair(std::string("Vantrel - Film 001.ruv"), false));
    ASSERT_FALSE(first.GetName().empty());
    EXPECT_EQ(first.GetName(), "Film 001.ruv");
    // The log progress window lists the run: its folder, then the file with its thumbnail.
    ASSERT_NE(GetLogWindow(), nullptr);
    const CLogList& log = GetLogWindow()->GetList()->GetEntries();
    ASSERT_EQ(log.GetCount(), 2u);
    EXPECT_EQ(log.GetEntry(0).m_kind, 0);
    EXPECT_EQ(log.GetEntry(0).m_text, folder + "/");
    EXPECT_EQ(log.GetEntry(1).m_kind, 1);
    EXPECT_EQ(log.GetEntry(1).m_text, "Film 001.ruv");
    const std::int32_t loggedThumbWidth = log.GetEntry(1).m_pictureWidth;
    DestroyLogWindow();
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    EXPECT_EQ(m_road.m_rig.m_app.GetICMPollCounter(), pollBefore);
    EXPECT_EQ(m_road.m_window->m_StateFlags & 0x10000u, 0u);
    const std::string path = first.GetFullPath();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // The window shows the new file's name.
    EXPECT_EQ(m_road.m_rig.m_frame.windowTitle().toStdString(), "Vantrel - Film 001.ruv");

    // The stored preview (the scanner's 14-bit samples) and the thumbnail, as the program
    // reads them.
    std::vector<std::uint16_t> preview(std::size_t(2000) * 2000 * 3);
    std::uint32_t previewWidth = 2000, previewHeight = 2000;
    std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes);
    std::uint32_t thumbWidth = 0, thumbHeight = 0;
    {
        CRawImageFile file(first);
        ASSERT_EQ(file.ReadPreviewImage16(preview.data(), &previewWidth, &previewHeight, nullptr), 0);
        ASSERT_EQ(file.ReadThumbnail(&thumbWidth, &thumbHeight, thumbnail.data()), 0);
        ASSERT_GT(thumbWidth * thumbHeight, 0u);
    }
    EXPECT_EQ(loggedThumbWidth, static_cast<std::int32_t>(thumbWidth));
    const std::uint16_t level14 = preview[(std::size_t(previewHeight / 2) * previewWidth + previewWidth / 2) * 3];
    ASSERT_GT(level14, 400);
    ASSERT_LT(level14, 16384);
    EXPECT_EQ(thumbnail[(std::size_t(thumbHeight / 2) * thumbWidth + thumbWidth / 2) * 3], level14 >> 6);

    // libtiff: one 16-bit RGB main image holding the scanner's samples times 4.
    std::uint32_t width = 0, height = 0;
    {
        TIFFSetWarningHandler(nullptr); // the program's private entries are unknown to libtiff
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint16_t bits = 0, samples = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(samples, 3);
        EXPECT_GE(width, 300u);
        EXPECT_GE(height, 150u);
        EXPECT_GT(width, previewWidth);
        std::vector<std::uint16_t> line(TIFFScanlineSize(tiff) / 2);
        ASSERT_EQ(TIFFReadScanline(tiff, line.data(), height / 2, 0), 1);
        // The simulated film is uniform: one level across the middle line, at 16 bits.
        EXPECT_EQ(line[3 * (width / 2)], level14 * 4);
        EXPECT_EQ(line[3 * (width / 4)], level14 * 4);
        TIFFClose(tiff);
    }
    if (HasTool("tiffinfo")) {
        const std::string out = RunTool("tiffinfo '" + path + "' 2>/dev/null");
        EXPECT_NE(out.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(height)),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Bits/Sample: 16"), std::string::npos) << out;
    }
    // exiftool: the scan's IPTC time (dataset 56, HHMMSS and the sign, hours and minutes of
    // the local offset from UTC).
    if (HasTool("exiftool")) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ASSERT_NE(localtime_r(&now, &local), nullptr);
        const long offset = local.tm_gmtoff;
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02ld%02ld", offset >= 0 ? '+' : '-', std::labs(offset) / 3600,
                      std::labs(offset) / 60 % 60);
        const std::string time = RunTool("exiftool -u -s3 -IPTC:IPTC_ApplicationRecord_56 '" + path + "' 2>/dev/null");
        ASSERT_EQ(time.size(), 12u) << time;
        EXPECT_EQ(time.substr(6, 5), zone) << time;
    }
    // The program's own reader: the sizes, the scan's setting and the scanner at the batch
    // share of its resolution (a quarter of 3200).
    {
        CRawImageFile file(first);
        EXPECT_EQ(file.GetWidth(), width);
        EXPECT_EQ(file.GetHeight(), height);
        EXPECT_EQ(file.GetSettingCount(), 1);
        CSourceInfo* source = file.GetSourceInfo();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetKind(), 0);
        EXPECT_EQ(source->GetResolution(), 800);
        EXPECT_EQ(source->GetDeviceModel(), m_road.m_data->GetDeviceScanner()->GetModel());
    }
    // The next scan takes the next number.
    const CFileSpec second = m_road.ScanRawFile(folder);
    EXPECT_EQ(second.GetName(), "Film 002.ruv");
    EXPECT_EQ(m_road.m_rig.m_frame.windowTitle().toStdString(), "Vantrel - Film 002.ruv");
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

// With the batch's automatic Final TIFF on, the scanned file is saved as a TIFF in the
// background on the application's task list, and queuing it brings the task window up.
TEST_F(RawScanTest, AScansFinalTIFFIsSavedInTheBackgroundWithTheTaskWindowUp) {
    const std::string folder = Folder("vantrel-raw-final");
    RuvoPreferences().SetFileName(std::string("Final"));
    m_road.m_rig.m_app.CreateTaskWindow(m_road.m_rig.m_app.EnsureToolManager(), nullptr);
    CTaskWindow* window = m_road.m_rig.m_app.GetTaskWindow();
    ASSERT_NE(window, nullptr);
    window->hide();
    CAppCaptureFlow* camera = m_road.m_window->GetInstalledCaptureFlow();
    ASSERT_NE(camera, nullptr);
    CTaskManager* manager = camera->GetTaskManager();
    ASSERT_NE(manager, nullptr);
    const int before = manager->GetTaskCount();
    m_road.SetQuickFrames();
    RuvoPreferences().SetSaveFinal(true);
    CFileSpec target;
    target.SetPath(folder);
    const int result = m_road.m_window->ScanToRawFiles(target, true, false);
    RuvoPreferences().SetSaveFinal(false);
    ASSERT_EQ(result, 0);
    auto* flow = dynamic_cast<CPreviewScanFlow*>(m_road.m_window->GetPreviewCaptureFlow());
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->GetLastRawScanFile().GetName(), "Final 001.ruv");
    ASSERT_EQ(manager->GetTaskCount(), before + 1);
    const std::uint32_t id = manager->GetTaskAt(before)->fTaskID;
    EXPECT_TRUE(window->isVisible()) << "the queued Final TIFF does not bring the task window up";

    CTask* task = WaitForTaskEnd(*camera, id);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->fState, kTaskDone) << task->fStatusText;
    // libtiff reads the Final TIFF: 16-bit RGB at the batch resolution.
    const std::string tiffPath = folder + "/Final TIFFs/Final 001.tif";
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
    ASSERT_NE(tiff, nullptr) << tiffPath;
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFClose(tiff);
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);
    EXPECT_EQ(samples, 3);
}

// The image browser's capture folder list, when it shows the folder the scan goes to, lists
// the new file and selects it; a list of another folder is left alone.
// Configured for a scanner, the host adapter transport reads in pieces of its own transfer
// limit (the diagnostic settings' transfer size) rather than its large default.
TEST_F(RawScanTest, TheScannersTransportReadsTheScanInPiecesOfItsTransferLimit) {
    CDevice* device = m_road.m_window->GetCurrentDevice();
    ASSERT_NE(device, nullptr);
    auto* transport = dynamic_cast<CHWInterfaceSCSIPC*>(device->GetInterface());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->fTransferLimitMode, 1);
    EXPECT_EQ(transport->fMaxTransfer, 65536);
    EXPECT_EQ(transport->GetMaxTransferSize(), 65536);

    std::vector<SRecordedSgIo>& requests = m_road.m_scsi.m_nodes.requests;
    requests.clear();
    ASSERT_FALSE(m_road.ScanRawFile(Folder("vantrel-raw-pieces")).GetName().empty());
    std::size_t reads = 0;
    unsigned largest = 0;
    for (const SRecordedSgIo& request : requests)
        if (!request.cdb.empty() && request.cdb[0] == 0x28) {
            ++reads;
            largest = std::max(largest, request.dxferLen);
        }
    EXPECT_GT(reads, 1u);
    EXPECT_LE(largest, 65536u);
}

TEST_F(RawScanTest, TheBrowsersFolderListListsAndSelectsTheScannedFile) {
    const std::string folder = Folder("vantrel-raw-listed");
    CAppCaptureFlow* camera = m_road.m_window->GetInstalledCaptureFlow();
    ASSERT_NE(camera, nullptr);
    CFolderThumbnailHandler list{std::filesystem::path(folder)};
    camera->LinkCaptureFolderList(&list);
    const CFileSpec spec = m_road.ScanRawFile(folder);
    ASSERT_FALSE(spec.GetName().empty());
    EXPECT_NE(list.FindImage(spec, true), nullptr);
    EXPECT_EQ(list.m_highlighted.GetName(), spec.GetName());

    CFolderThumbnailHandler other{std::filesystem::path(Folder("vantrel-raw-other-list"))};
    camera->LinkCaptureFolderList(&other);
    const CFileSpec next = m_road.ScanRawFile(folder);
    ASSERT_FALSE(next.GetName().empty());
    EXPECT_EQ(other.FindImage(next, true), nullptr);
    EXPECT_TRUE(other.m_highlighted.GetName().empty());
    camera->UnlinkCaptureFolderList(&other);
}

// The user stops the scan after some lines: no file, nothing named, and the scanner is left
// ready, so that the next scan writes its file (a read of the stopped scan left out made the
// scanner's next commands wait the transport's whole time-out and the next scan fail).
TEST_F(RawScanTest, AStoppedScanLeavesNoFileAndTheNextScanWritesOne) {
    const std::string folder = Folder("vantrel-raw-failed");
    const auto film = m_road.m_sim->filmLevel;
    m_road.m_sim->filmLevel = [](std::uint32_t, std::uint32_t line) {
        if (line > 40)
            SetScanAbort();
        return std::uint16_t{6200};
    };
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    m_road.SetQuickFrames();
    CFileSpec target;
    target.SetPath(folder);
    const int result = m_road.m_window->ScanToRawFiles(target, true, false);
    m_road.m_sim->filmLevel = film;
    ResetScanAbort();
    EXPECT_NE(result, 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    auto* flow = dynamic_cast<CPreviewScanFlow*>(m_road.m_window->GetPreviewCaptureFlow());
    ASSERT_NE(flow, nullptr);
    EXPECT_TRUE(flow->GetLastRawScanFile().GetName().empty());
    EXPECT_FALSE(flow->HasCurrentFile());
    // The scan named the file it was writing; with none written the window names none.
    EXPECT_EQ(m_road.m_rig.m_frame.windowTitle().toStdString(), "Vantrel");
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    // The status bar never tells a scan done that wrote nothing.
    EXPECT_EQ(m_road.m_rig.m_frame.GetStatusBar()->GetPaneText(0).toStdString(), "Cancelled");

    const CFileSpec next = m_road.ScanRawFile(folder);
    EXPECT_FALSE(next.GetName().empty());
    EXPECT_EQ(m_road.m_rig.m_frame.GetStatusBar()->GetPaneText(0).toStdString(), "Scan to raw file done.");
}

TEST_F(RawScanTest, JobFoldersAreNumberedAboveTheHighestOfTheJobName) {
    const struct {
        std::vector<const char*> existing;
        const char* made;
    } cases[] = {
        {{"Roll 001", "Roll 017", "Roll 9"}, "Roll 018"},
        {{}, "Roll 001"},
        {{"Rollx123"}, "Roll 124"},
        {{"Roll 12", "Other 500"}, "Roll 001"},
        // Twelve digits are too many for a number: the folder does not count.
        {{"Roll 123456789012", "Roll 004"}, "Roll 005"},
    };
    IPreviewCaptureFlow* flow = m_road.m_window->GetPreviewCaptureFlow();
    for (const auto& c : cases) {
        const std::string base = Folder("vantrel-raw-jobs");
        for (const char* name : c.existing)
            std::filesystem::create_directories(std::filesystem::path(base) / name);
        CFileSpec folder;
        folder.SetPath(base);
        flow->SetImageListFolder(folder);
        RuvoPreferences().SetJobFolder(folder);
        RuvoPreferences().SetJobName(std::string("Roll"));
        const CFileSpec made = m_road.m_window->MakeRawScanJobFolder();
        EXPECT_EQ(made.GetPath(), base + "/" + c.made + "/") << c.made;
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(base) / c.made)) << c.made;
    }
}

TEST_F(RawScanTest, AJobFolderRunGoesIntoTheNewFolderAndTheAsGivenOptionLeavesThePreferences) {
    CRawScanRecordingFlow* flow = UseRecordingFlow();
    const std::string base = Folder("vantrel-raw-run");
    const std::string other = Folder("vantrel-raw-other");
    CFileSpec target;
    target.SetPath(base);
    CFileSpec previous;
    previous.SetPath(other);
    flow->SetImageListFolder(previous);
    RuvoPreferences().SetUseJobFolder(true);
    RuvoPreferences().SetJobName(std::string("Roll"));
    RuvoPreferences().SetJobFolder(previous);

    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, false, false), 0);
    EXPECT_EQ(flow->m_scans, 1);
    EXPECT_EQ(flow->m_imaging, 1);
    EXPECT_EQ(flow->m_folderWhileScanning, base + "/Roll 001/");
    EXPECT_EQ(RuvoPreferences().GetJobFolder().GetFullPath(), base + "/");
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);

    // Folder as given: the target itself, no job folder, the preferences untouched.
    RuvoPreferences().SetJobFolder(previous);
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, true, false), 0);
    EXPECT_EQ(flow->m_folderWhileScanning, base + "/");
    EXPECT_EQ(RuvoPreferences().GetJobFolder().GetFullPath(), other + "/");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(base) / "Roll 002"));
}

TEST_F(RawScanTest, TheFirstJobFolderScanOfASessionMakesItsFolderAndAFailedOneSaysSo) {
    // The image list has no folder before the session's first scan: the job folder is made
    // all the same and the scan goes into it.
    CRawScanRecordingFlow* flow = UseRecordingFlow();
    ASSERT_TRUE(flow->GetImageListFolder().GetFullPath().empty());
    const std::string base = Folder("vantrel-raw-first");
    CFileSpec target;
    target.SetPath(base);
    RuvoPreferences().SetUseJobFolder(true);
    RuvoPreferences().SetJobName(std::string("Roll"));
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, false, false), 0);
    EXPECT_EQ(flow->m_scans, 1);
    EXPECT_EQ(flow->m_folderWhileScanning, base + "/Roll 001/");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(base) / "Roll 001"));

    // A job folder that cannot be made: no scan, and the user is told.
    const std::string refusal = QString::fromStdU16String(LoadResourceText("Ruvo scan failed!", 41746)).toStdString();
    RuvoPreferences().SetJobName(std::string(300, 'x'));
    m_road.m_shown.clear();
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, false, false), -1);
    EXPECT_EQ(flow->m_scans, 1);
    ASSERT_EQ(m_road.m_shown.size(), 1u);
    EXPECT_EQ(m_road.m_shown.front(), refusal);
}

TEST_F(RawScanTest, UnsafeJobNamesAndMissingTargetsAreRefusedAndMakeNothing) {
    CRawScanRecordingFlow* flow = UseRecordingFlow();
    const std::string base = Folder("vantrel-raw-refused");
    const std::string refusal = QString::fromStdU16String(LoadResourceText("Ruvo scan failed!", 41746)).toStdString();
    const std::u16string names[] = {u"a/b", u"..", u"Ro..ll", std::u16string(u"Roll\x01"), std::u16string(1, char16_t(0xD800)),
                                    u"Roll\\x"};
    RuvoPreferences().SetUseJobFolder(true);
    CFileSpec target;
    target.SetPath(base);
    for (const std::u16string& name : names) {
        RuvoPreferences().SetJobName(name);
        m_road.m_shown.clear();
        EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, false, false), -1);
        ASSERT_EQ(m_road.m_shown.size(), 1u);
        EXPECT_EQ(m_road.m_shown.front(), refusal);
    }
    // Invalid UTF-8 in the stored name.
    RuvoPreferences().SetJobName(std::string("Roll\xff"));
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, false, false), -1);
    EXPECT_TRUE(std::filesystem::is_empty(base));
    // A target that is no existing folder, also one a remote request names.
    RuvoPreferences().SetUseJobFolder(false);
    CFileSpec missing;
    missing.SetPath(base + "/missing/");
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(missing, true, false), -1);
    EXPECT_FALSE(std::filesystem::exists(base + "/missing"));
    EXPECT_EQ(flow->m_scans, 0);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(RawScanTest, AThrowingScanIsReportedAsAFailedRawScan) {
    CRawScanRecordingFlow* flow = UseRecordingFlow();
    const std::string base = Folder("vantrel-raw-throw");
    flow->m_throwText = "disk gone";
    flow->m_current.SetPath(base);
    flow->m_current.SetName("Scan 001.ruv");
    CFileSpec target;
    target.SetPath(base);
    m_road.m_rig.m_app.ResumeICMPoll();
    const int pollBefore = m_road.m_rig.m_app.GetICMPollCounter();
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, true, false), -1);
    ASSERT_EQ(m_road.m_shown.size(), 1u);
    EXPECT_EQ(m_road.m_shown.front(), "Ruvo scan failed! while scanning " + base + "/Scan 001.ruv\nReason: disk gone");
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    EXPECT_EQ(m_road.m_rig.m_app.GetICMPollCounter(), pollBefore);
    EXPECT_EQ(m_road.m_window->m_StateFlags & 0x10000u, 0u);
}

TEST_F(RawScanTest, ErrorsOfTheRunGoToTheBatchErrorDialogAndACameraSwitchesToTheScanner) {
    CRawScanRecordingFlow* flow = UseRecordingFlow();
    const std::string base = Folder("vantrel-raw-errors");
    flow->m_errors = u"Frame 2: no frame found\r\nFrame 3: \u00dcberbelichtet\r\n";
    flow->m_kind = kCaptureFileCamera;
    // The run's errors come up in the batch error dialog, one line each.
    std::vector<QString> dialogs;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CRuvoBatchErrorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialogs.push_back(static_cast<QTextEdit*>(GetDlgItem(dialog, CRuvoBatchErrorDialog::kTextId))->toPlainText());
        dialog->GetCloseButton()->click();
    });
    auto handler = std::make_unique<CSetupHandler>(nullptr);
    CSetupHandler* setups = handler.get();
    m_road.m_data->SetSetupHandler(setups);
    setups->SelectSetupFamily(CSetupHandlerPart::kCameraFamily);
    CFileSpec target;
    target.SetPath(base);
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, true, false), 0);
    EXPECT_EQ(flow->m_kind, kCaptureFileScan);
    EXPECT_EQ(setups->GetSetupFamily(), CSetupHandlerPart::kScannerFamily);
    m_road.m_data->SetSetupHandler(nullptr);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front(), QString::fromUtf16(u"Frame 2: no frame found\nFrame 3: \u00dcberbelichtet\n"));
}

// The scan starts from the crop tool with the resolution list of the scanner, whatever the
// window showed before.
TEST_F(RawScanTest, TheScanStartsFromTheCropToolWithTheResolutionListRefilled) {
    CRawScanRecordingFlow* flow = UseRecordingFlow();
    const std::string base = Folder("vantrel-raw-tool");
    CToolManager* tools = m_road.m_rig.m_app.EnsureToolManager();
    m_road.m_window->InitToolHandlers(tools);
    tools->SetTool(CToolManager::kColorPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
    tools->SelectTool(CToolManager::kColorPickTool);
    auto* resolutions = qobject_cast<QComboBox*>(m_road.m_window->GetControl(kResolutionCombo));
    ASSERT_NE(resolutions, nullptr);
    resolutions->clear();
    resolutions->addItem(QStringLiteral("77777"));
    CFileSpec target;
    target.SetPath(base);
    EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, true, false), 0);
    EXPECT_EQ(flow->m_scans, 1);
    EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kCropTool);
    EXPECT_EQ(resolutions->findText(QStringLiteral("77777")), -1);
    EXPECT_GT(resolutions->count(), 1);
    // The auto-focus toggle shows the description's AutoFocus with its icon.
    auto* focus = qobject_cast<QAbstractButton*>(m_road.m_window->GetControl(1373));
    ASSERT_NE(focus, nullptr);
    for (const bool on : {true, false}) {
        m_road.m_data->GetDescription()->m_autoFocus = on;
        focus->setCheckable(true);
        focus->setChecked(!on);
        focus->setProperty("iconId", QVariant());
        EXPECT_EQ(m_road.m_window->ScanToRawFiles(target, true, false), 0) << on;
        EXPECT_EQ(focus->isChecked(), on);
        EXPECT_EQ(focus->property("iconId").toInt(), on ? 476 : 2034);
    }
}

TEST_F(RawScanTest, ARemoteRequestScansIntoTheJobFolderOrIsRefused) {
    CRawScanRecordingFlow* flow = UseRecordingFlow();
    const std::string base = Folder("vantrel-raw-remote");
    EXPECT_TRUE(m_road.m_window->CanScanToFile());
    CFileSpec folder;
    folder.SetPath(base + "/missing/");
    RuvoPreferences().SetJobFolder(folder);
    m_road.m_window->ScanToFile();
    EXPECT_EQ(m_road.m_window->GetLastCaptureResult(), -1);
    EXPECT_EQ(flow->m_scans, 0);
    EXPECT_FALSE(std::filesystem::exists(base + "/missing"));
    folder.SetPath(base);
    RuvoPreferences().SetJobFolder(folder);
    flow->m_result = 8;
    m_road.m_window->ScanToFile();
    EXPECT_EQ(m_road.m_window->GetLastCaptureResult(), 8);
    EXPECT_EQ(flow->m_scans, 1);
    EXPECT_EQ(flow->m_folderWhileScanning, base + "/");
}

// The typed Resolution % decides the file's pixel size: the scanner's optical step (a
// quarter, a half or all of its 3200 ppi) is resampled to the percent of the frame's full
// resolution, also just above a step. Opened again, the file scanner reads that size and
// the scan's resolution from the file.
TEST_F(RawScanTest, TheRawFilesPixelSizeFollowsTheTypedPercentAndOpensAtIt) {
    const std::string folder = Folder("vantrel-raw-percent");
    RuvoPreferences().SetFileName(std::string("Percent"));
    RuvoPreferences().SetAutoLevels(false);
    struct Case {
        int percent;
        std::uint32_t width;
        std::uint32_t height;
        std::int16_t resolution;
        CFileSpec file;
        float speed = 0.0f;
    } cases[] = {
        {10, 790, 813, 320, {}},     {25, 1975, 2031, 800, {}},   {26, 2054, 2113, 832, {}},
        {50, 3950, 4063, 1600, {}},  {51, 4029, 4144, 1632, {}},  {100, 7899, 8126, 3200, {}},
    };
    auto* flow = dynamic_cast<CPreviewScanFlow*>(m_road.m_window->GetPreviewCaptureFlow());
    ASSERT_NE(flow, nullptr);
    TIFFSetWarningHandler(nullptr); // the program's private entries are unknown to libtiff
    for (Case& c : cases) {
        SCOPED_TRACE(c.percent);
        m_road.SetQuickFrames();
        RuvoPreferences().SetPPIResize(static_cast<std::int16_t>(c.percent));
        CFileSpec target;
        target.SetPath(folder);
        ASSERT_EQ(m_road.m_window->ScanToRawFiles(target, true, false), 0);
        c.file = flow->GetLastRawScanFile();
        {
            CRawImageFile raw(c.file);
            CSourceInfo* source = raw.GetSourceInfo();
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->GetResolution(), c.resolution);
            // The scanner's speed factor, 10 + 3 x the root of its dark noise, goes with the scan.
            EXPECT_GE(source->GetSpeedFactor(), 10.0f);
            EXPECT_FLOAT_EQ(source->GetSpeedFactor(), m_road.m_data->GetDeviceScanner()->GetNoiseFactor());
            c.speed = source->GetSpeedFactor();
        }
        // libtiff: the main image's size, and the flat film at one level across a line
        // (a resampler that filled only part of the line leaves its end dark).
        TIFF* tiff = TIFFOpen(c.file.GetFullPath().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(c.width, c.height));
        std::vector<std::uint16_t> line(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
        ASSERT_EQ(TIFFReadScanline(tiff, line.data(), height / 2, 0), 1);
        const std::uint16_t middle = line[3 * (width / 2)];
        EXPECT_GT(middle, 400 * 4);
        for (std::uint32_t x : {1u, width / 4, width - 2})
            EXPECT_NEAR(line[3 * x], middle, 8) << x;
        TIFFClose(tiff);
    }
    // The Open road: the file scanner takes the file's size and the scan's resolution, and
    // at zoom 100 the picture is the file's pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        ASSERT_TRUE(m_road.m_window->ShowFile(c.file, -1, false));
        CScannerTIFF* scanner = m_road.m_data->GetFileSource();
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(m_road.m_data->GetCurrentSource(), scanner);
        EXPECT_EQ(scanner->GetImageWidth(), c.width);
        EXPECT_EQ(scanner->GetImageHeight(), c.height);
        EXPECT_EQ(scanner->GetOpticalResolution(), c.resolution);
        // What the film repair and the sharpening read of the source: the scan's values.
        EXPECT_EQ(scanner->GetResolution(), c.resolution);
        EXPECT_FLOAT_EQ(scanner->GetSpeedFactor(), c.speed);
        CImageDescription whole(*m_road.m_data->GetDescription());
        whole.m_cropLeft = whole.m_cropTop = 0.0f;
        whole.m_cropRight = scanner->GetFrameWidth(false, &whole);
        whole.m_cropBottom = scanner->GetFrameHeight();
        whole.m_zoom = 100.0f;
        EXPECT_NEAR(whole.GetPixelWidth(), c.width, 1);
        EXPECT_NEAR(whole.GetPixelHeight(), c.height, 1);
    }
}

// The colour mode chosen in the window's box is the user's output choice: a scan into a raw
// file marks the picture as the scanner's but leaves the mode, and the box shows it again
// once the window refills its controls. The file is 16-bit RGB whatever the mode.
TEST_F(RawScanTest, ARawScanLeavesTheColourModeChosenInTheBox) {
    const std::string folder = Folder("vantrel-raw-mode");
    RuvoPreferences().SetFileName(std::string("Mode"));
    RuvoPreferences().SetAutoLevels(false);
    auto* combo = dynamic_cast<QComboBox*>(m_road.m_window->GetControl(kColorModeCombo));
    ASSERT_NE(combo, nullptr);
    CImageCorrection* correction = m_road.m_data->GetCorrection();
    ASSERT_NE(correction, nullptr);
    TIFFSetWarningHandler(nullptr); // the program's private entries are unknown to libtiff
    for (const char* text : {"Grey", "RGB"}) {
        SCOPED_TRACE(text);
        const int line = combo->findText(QString::fromUtf8(text));
        ASSERT_GE(line, 0);
        combo->setCurrentIndex(line);
        m_road.m_window->OnColorModeSelChange();
        const std::int32_t mode = correction->m_mode;
        ASSERT_EQ(mode, std::string(text) == "Grey" ? eColorModeGray : eColorModeRGB);
        correction->SetSourceKind(CImageCorrection::kSourceImageFile);

        const CFileSpec file = m_road.ScanRawFile(folder);
        ASSERT_FALSE(file.GetName().empty());
        EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
        EXPECT_EQ(correction->m_mode, mode);
        EXPECT_EQ(correction->GetSourceKind(), CImageCorrection::kSourceScanner);
        m_road.m_window->UpdateSetupControls(true, '/');
        EXPECT_EQ(combo->currentText().toStdString(), text);
        EXPECT_EQ(correction->m_mode, mode);

        // The stored preview's 14-bit level is the main image's at 16 bits, three samples a pixel.
        std::vector<std::uint16_t> preview(std::size_t(2000) * 2000 * 3);
        std::uint32_t previewWidth = 2000, previewHeight = 2000;
        {
            CRawImageFile raw(file);
            ASSERT_EQ(raw.ReadPreviewImage16(preview.data(), &previewWidth, &previewHeight, nullptr), 0);
            CImageSetting* setting = raw.GetCurrentSetting();
            ASSERT_NE(setting, nullptr);
            ASSERT_NE(setting->GetImageCorrection(), nullptr);
            EXPECT_EQ(setting->GetImageCorrection()->m_mode, mode);
        }
        const std::uint16_t level14 =
            preview[(std::size_t(previewHeight / 2) * previewWidth + previewWidth / 2) * 3];
        ASSERT_GT(level14, 400);
        TIFF* tiff = TIFFOpen(file.GetFullPath().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        const STiffShape shape = ReadTiffShape(tiff);
        const std::uint32_t width = shape.width, height = shape.height;
        EXPECT_EQ(std::make_pair(shape.bits, shape.samples), std::make_pair(std::uint16_t{16}, std::uint16_t{3}));
        std::vector<std::uint16_t> middle(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
        ASSERT_EQ(TIFFReadScanline(tiff, middle.data(), height / 2, 0), 1);
        EXPECT_EQ(middle[3 * (width / 2)], level14 * 4);
        EXPECT_EQ(middle[3 * (width / 2) + 2], preview[(std::size_t(previewHeight / 2) * previewWidth +
                                                        previewWidth / 2) * 3 + 2] * 4);
        TIFFClose(tiff);
    }
}

} // namespace raw_scan_test
