// The road of opening a file: a raw scan file made from the simulated scanner's preview is
// opened from the image browser, offers its stored setting, has its approval level stepped
// and written, takes a setup and a crop typed into the fields, and the final save writes a
// TIFF whose size and resolution are what the fields showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QStringList>

#include "core/KeyCoderPC.h"
#include "pipeline/ImageBuffer.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "settings/ScanRuvoPreferences.h"
#include "settings/SetupHandler.h"
#include "settings/tests/ScratchFolders.h"
#include "platform/StringConversions.h"
#include "imagefiles/IPTCHandler.h"
#include "core/KeyStateSource.h"
#include "imagefiles/RawImageFile.h"
#include "ui/frame/RawScanIcon.h"
#include "ui/frame/SbEx.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace open_raw_scan_file_test {

namespace fs = std::filesystem;

void WriteModeSetup(const fs::path& path, int mode) {
    fs::create_directories(path.parent_path());
    CKeyCoderPC coder(path.string(), false);
    auto* correction = new CImageCorrection();
    correction->m_mode = static_cast<std::int16_t>(mode);
    CImageSetting setting(correction, new CImageDescription());
    coder.WriteObject("ImageSetting", &setting);
}

// The IPTC block (entry 33723 of the first directory) of a classic TIFF file, its bytes as
// the file stores them; empty when the file has none. The file is read here rather than
// through libtiff, which reads the entry as bytes in some versions and so cuts each long of
// a LONG entry to one byte.
std::string ReadIPTCBlock(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || (file.compare(0, 2, "II") != 0 && file.compare(0, 2, "MM") != 0))
        return {};
    const bool big = file[0] == 'M';
    const auto number = [&](std::size_t at, int bytes) -> std::uint64_t {
        if (at + static_cast<std::size_t>(bytes) > file.size())
            return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto byte = static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(big ? i : bytes - 1 - i)]);
            value = value << 8 | byte;
        }
        return value;
    };
    const std::size_t directory = number(4, 4);
    const std::size_t entries = number(directory, 2);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (number(entry, 2) != 33723)
            continue;
        const std::uint64_t type = number(entry + 2, 2);
        const std::size_t width = type == 4 || type == 9 ? 4 : type == 3 || type == 8 ? 2 : 1;
        const std::size_t size = width * number(entry + 4, 4);
        const std::size_t at = size <= 4 ? entry + 8 : number(entry + 8, 4);
        return at + size <= file.size() ? file.substr(at, size) : std::string();
    }
    return {};
}

std::string TiffInfo(const std::string& path) {
    std::string out;
    const std::string command = "tiffinfo '" + path + "' 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

class OpenRawScanFileTest : public scratch::ScratchFoldersTest {
protected:
    void SetUp() override {
        ScratchFoldersTest::SetUp();
        CFileSpec::SetWindowsSeparator();
        WriteModeSetup(Standard() / "RGB standard.xml", 0);
        WriteModeSetup(Standard() / "Sixteen bit.xml", 1);
        std::shared_ptr<CSimulatedFilmScanner> sim = m_rig.m_parts.AddScanner(0, 2, "Sindral 530");
        sim->darkConstant = 400;
        sim->whiteConstant = 12000;
        sim->filmLevel = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint16_t>(3000 + (x + y) % 5000); };
        m_rig.m_app.InitPreferencesAndProcessing();
        m_data = m_rig.m_app.GetImageData();
        ASSERT_NE(m_data, nullptr);
        m_window = std::make_unique<CPreviewWindow>();
        m_window->OnInitialUpdate();
        m_window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
        {
            CDeviceSearchScope startUp;
            m_window->InitializeHardware();
        }
        m_rig.m_frame.SetPreviewWindow(m_window.get());
        m_rig.m_frame.SetPreviewWindowLink(m_window.get());
        m_rig.m_app.SetPreviewView(m_window->GetPreview());
        m_window->SetImageBrowser(&m_browser);
    }
    void TearDown() override {
        m_rig.m_app.SetPreviewView(nullptr);
        m_rig.m_frame.SetPreviewWindowLink(nullptr);
        m_rig.m_frame.SetPreviewWindow(nullptr);
        m_window.reset();
        ScratchFoldersTest::TearDown();
    }
    // The raw scan file of the simulated scanner's preview, with the setting it was scanned
    // with stored in it. (The scan-into-raw-files road writes these files with the same
    // writer.)
    CFileSpec ScanIntoRawFile() {
        m_window->RunCommand(kScanPreviewButton);
        CImageBuffer* buffer = m_data->GetPreviewBuffer();
        EXPECT_NE(buffer, nullptr);
        const int width = buffer->GetWidth();
        const int height = buffer->GetHeight();
        EXPECT_GT(width * height, 0);
        std::vector<std::uint16_t> lines(buffer->GetPixels(), buffer->GetPixels() + std::size_t(width) * height * 3);
        auto* setting = new CImageSetting(new CImageCorrection(*m_data->GetCorrection()),
                                          new CImageDescription(*m_data->GetDescription()));
        setting->SetName("As scanned");
        const CFileSpec spec = SpecOfPath((m_root / "scan.ruv").string());
        WriteRawScanFile(spec, width, height, lines, 0, {setting});
        return spec;
    }
    // A raw scan file of the simulated scanner, written by the window's own scan into raw
    // files.
    CFileSpec ScanThroughTheRawScanRoad() {
        const fs::path folder = m_root / "scans";
        fs::create_directories(folder);
        CFileSpec target;
        target.SetPath(folder.string());
        // The frame at a quarter of the scanner's resolution.
        GetAppPreferences()->GetScanRuvoPreferences()->SetPPIResize(25);
        EXPECT_EQ(m_window->ScanToRawFiles(target, true, false), 0);
        auto* flow = dynamic_cast<CPreviewScanFlow*>(m_window->GetPreviewCaptureFlow());
        return flow ? flow->GetLastRawScanFile() : CFileSpec();
    }
    // The raw scan file of the preview, opened as the browser's current image.
    CFileSpec OpenScannedFile() {
        const CFileSpec spec = ScanIntoRawFile();
        m_browser.m_current = spec;
        m_window->SendMessage(30300, 0, 0);
        return spec;
    }
    // A stored setup picked in the setups list, as the user picks it.
    void PickSetup(const char* name) {
        auto* setups = dynamic_cast<QComboBox*>(m_window->GetControl(kSetupCombo));
        ASSERT_NE(setups, nullptr);
        setups->setCurrentIndex(setups->findText(name));
        m_window->OnSetupSelChange();
    }
    QString Field(int id) { return m_window->GetOutputField(id)->text(); }
    // A crop width and height typed into the output fields, each committed as focus leaves it.
    void TypeCrop(const char* width, const char* height) {
        m_window->GetOutputField(kCroppedWidthField)->setText(width);
        m_window->OnOutputFieldKillFocus(kCroppedWidthField);
        m_window->GetOutputField(kCroppedHeightField)->setText(height);
        m_window->OnOutputFieldKillFocus(kCroppedHeightField);
    }

    CWindowRig m_rig;
    CImageData* m_data = nullptr;
    std::unique_ptr<CPreviewWindow> m_window;
    CRecordingBrowser m_browser;
    std::vector<std::string> m_shown;
};

TEST_F(OpenRawScanFileTest, TheOpenedRawScanFileIsShownStepsItsApprovalAndSavesWhatTheFieldsShow) {
    const CFileSpec spec = ScanIntoRawFile();
    const std::string path = spec.GetFullPath();
    m_browser.m_current = spec;
    m_shown.clear();

    m_window->SendMessage(30300, 0, 0);
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromStdString("Vantrel - " + path));
    EXPECT_TRUE(m_window->IsShowingFile());
    auto* setups = dynamic_cast<QComboBox*>(m_window->GetControl(kSetupCombo));
    ASSERT_NE(setups, nullptr);
    const int stored = setups->findData(500);
    ASSERT_GE(stored, 0);
    EXPECT_EQ(setups->itemText(stored), "As scanned");
    EXPECT_EQ(m_window->GetCurrentSetupId(), 500);

    // Command 32962 steps the level, which the file then holds.
    EXPECT_EQ(m_rig.m_frame.GetStatusBar()->GetApprovalLevel(), 0);
    EXPECT_TRUE(m_rig.m_app.OnCmdMsg(32962));
    EXPECT_EQ(m_rig.m_frame.GetStatusBar()->GetApprovalLevel(), 1);
    EXPECT_EQ(ReadApprovalLevelOf(spec), 1);

    // A 16-bit setup, then the crop typed into the fields.
    setups->setCurrentIndex(setups->findText("Sixteen bit"));
    m_window->OnSetupSelChange();
    EXPECT_EQ(m_data->GetCorrection()->m_mode, 1);
    TypeCrop("1.00", "0.50");
    const double width = Field(kCroppedWidthField).toDouble();
    const double height = Field(kCroppedHeightField).toDouble();
    const int resolution = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo))->currentText().toInt();
    EXPECT_DOUBLE_EQ(width, 1.0);
    EXPECT_DOUBLE_EQ(height, 0.5);
    ASSERT_GT(resolution, 0);

    const std::string target = (m_root / "saved.tif").string();
    m_window->m_saveDialog = [&](const SSaveScanDialog&, std::u16string& chosen) {
        chosen = QString::fromStdString(target).toStdU16String();
        return true;
    };
    m_window->RunCommand(kScanFinalButton);
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    ASSERT_TRUE(fs::exists(target));
    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffinfo is not installed";
    const std::string info = TiffInfo(target);
    const long pixelWidth = std::lround(width * resolution / 2.54);
    const long pixelHeight = std::lround(height * resolution / 2.54);
    EXPECT_NE(info.find("Image Width: " + std::to_string(pixelWidth) + " Image Length: " + std::to_string(pixelHeight)),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: " + std::to_string(resolution) + ", " + std::to_string(resolution) + " pixels/inch"),
              std::string::npos)
        << info;
}

// Opening a raw scan file gives the main window the file's thumbnail as its icon.
TEST_F(OpenRawScanFileTest, TheOpenedRawScanFileGivesTheMainWindowItsThumbnailAsIcon) {
    const CFileSpec spec = ScanIntoRawFile();
    std::vector<std::uint8_t> red(8 * 8 * 3, 0);
    for (std::size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    {
        CRawImageFile file(spec);
        ASSERT_EQ(file.Open(false), 0);
        ASSERT_EQ(file.WriteTagData(8, 8, red.data()), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    ASSERT_FALSE(LoadRawScanThumbnail(Utf8StringToWide(spec.GetFullPath())).isNull());
    m_rig.m_frame.setWindowIcon(QIcon());
    m_browser.m_current = spec;
    m_window->SendMessage(30300, 0, 0);
    ASSERT_TRUE(m_window->IsShowingFile());
    const QIcon icon = m_rig.m_frame.windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage picture = icon.pixmap(icon.availableSizes().value(0, QSize(16, 16))).toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)), QColor(255, 0, 0));
}

// A browser window's Load hands its selection over (message 30304 naming the window's
// viewer): its first selected image opens, not the browser's current one.
TEST_F(OpenRawScanFileTest, ABrowserWindowsSelectionOpensItsFirstSelectedImage) {
    const CFileSpec first = ScanIntoRawFile();
    const CFileSpec second = SpecOfPath((m_root / "second.ruv").string());
    fs::copy_file(first.GetFullPath(), second.GetFullPath());
    m_browser.m_current = first;
    m_browser.m_viewer.m_images = {first, second};
    m_browser.m_viewer.m_selected = {second};
    m_window->SendMessage(30304, reinterpret_cast<std::uintptr_t>(&m_browser.m_viewer), 0);
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromStdString("Vantrel - " + second.GetFullPath()));
    EXPECT_TRUE(m_window->IsShowingFile());
    m_browser.m_viewer.m_selected.clear();
    EXPECT_FALSE(m_window->OpenViewerSelection(m_browser.m_viewer)) << "nothing selected, nothing opens";
}

// A crop over the opened file's picture (the tracker's rectangle committed as a drag's
// release commits it) becomes the file's crop frame: the fields show half the frame, the
// tracker keeps the rectangle, the final save writes the pixels the fields show, and Reset
// Crop gives the whole frame back.
TEST_F(OpenRawScanFileTest, ACropOverTheOpenedFileReachesTheFieldsTheFrameAndTheSavedFile) {
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    CPreview* view = m_window->GetPreview();
    CCropTracker* tracker = view->m_pCropTracker;
    ASSERT_NE(tracker, nullptr);
    const CRect image = view->m_rcImage;
    ASSERT_GT(image.Width(), 40);
    ASSERT_GT(image.Height(), 40);
    const double fullWidth = Field(kCroppedWidthField).toDouble();
    const double fullHeight = Field(kCroppedHeightField).toDouble();
    const double fullSize = Field(kFileSizeField).toDouble();
    ASSERT_GT(fullWidth * fullHeight, 0.0);

    tracker->m_rect = CRect(image.left + image.Width() / 4, image.top + image.Height() / 4,
                            image.left + image.Width() * 3 / 4, image.top + image.Height() * 3 / 4);
    tracker->CommitCropFrame(true);
    EXPECT_NEAR(Field(kCroppedWidthField).toDouble(), fullWidth / 2, 0.05);
    EXPECT_NEAR(Field(kCroppedHeightField).toDouble(), fullHeight / 2, 0.05);
    EXPECT_NEAR(Field(kFileSizeField).toDouble(), fullSize / 4, fullSize / 20 + 0.02);
    tracker->UpdateTrackerRect();
    EXPECT_NEAR(tracker->m_rect.Width(), image.Width() / 2, 2);
    EXPECT_NEAR(tracker->m_rect.Height(), image.Height() / 2, 2);

    const std::string target = (m_root / "cropped.tif").string();
    m_window->m_saveDialog = [&](const SSaveScanDialog&, std::u16string& chosen) {
        chosen = QString::fromStdString(target).toStdU16String();
        return true;
    };
    const double width = Field(kCroppedWidthField).toDouble();
    const double height = Field(kCroppedHeightField).toDouble();
    const int resolution = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo))->currentText().toInt();
    m_window->RunCommand(kScanFinalButton);
    ASSERT_TRUE(fs::exists(target));
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        const std::string info = TiffInfo(target);
        // The fields show centimetres to two decimals, about a pixel at this resolution.
        long pixelWidth = 0;
        long pixelLength = 0;
        const std::size_t at = info.find("Image Width: ");
        ASSERT_NE(at, std::string::npos) << info;
        ASSERT_EQ(std::sscanf(info.c_str() + at, "Image Width: %ld Image Length: %ld", &pixelWidth, &pixelLength), 2);
        EXPECT_LE(std::abs(pixelWidth - std::lround(width * resolution / 2.54)), 1) << width << " cm\n" << info;
        EXPECT_LE(std::abs(pixelLength - std::lround(height * resolution / 2.54)), 1) << height << " cm\n" << info;
    }

    EXPECT_TRUE(m_rig.m_app.OnCmdMsg(33029)); // View > Reset Crop
    EXPECT_TRUE(tracker->m_rect.IsRectEmpty());
    EXPECT_NEAR(Field(kCroppedWidthField).toDouble(), fullWidth, 0.011);
    EXPECT_NEAR(Field(kCroppedHeightField).toDouble(), fullHeight, 0.011);
    EXPECT_NEAR(Field(kFileSizeField).toDouble(), fullSize, 0.011);
}

// The modifier keys as a person holds them.
class CHeldKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt && m_alt; }
    bool m_alt = false;
};

// Stepping to the next image with Alt held stores the corrections made on the image left as
// its current setting (the setting keeps its name); without Alt the file keeps its setting.
TEST_F(OpenRawScanFileTest, SteppingWithAltKeepsTheCorrectionsInTheFileLeft) {
    const CFileSpec first = ScanIntoRawFile();
    const CFileSpec second = SpecOfPath((m_root / "second.ruv").string());
    fs::copy_file(first.GetFullPath(), second.GetFullPath());
    m_browser.m_viewer.m_images = {first, second};
    m_browser.m_viewer.m_iconsPerRow = 2;
    CHeldKeys keys;
    IKeyStateSource* installed = GetKeyStateSource();
    SetKeyStateSource(&keys);
    const auto storedMode = [](const CFileSpec& file) {
        CRawImageFile raw(file);
        CImageSetting* setting = raw.GetCurrentSetting();
        return std::make_pair(setting ? setting->GetName() : std::string(),
                              setting && setting->GetImageCorrection() ? int(setting->GetImageCorrection()->m_mode) : -1);
    };
    const std::pair<std::string, int> scanned = storedMode(first);
    ASSERT_EQ(scanned.first, "As scanned");
    ASSERT_NE(scanned.second, 1);
    auto* setups = dynamic_cast<QComboBox*>(m_window->GetControl(kSetupCombo));
    ASSERT_NE(setups, nullptr);
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        m_browser.m_current = first;
        m_window->SendMessage(30300, 0, 0);
        ASSERT_TRUE(m_window->IsShowingFile());
        setups->setCurrentIndex(setups->findText("Sixteen bit"));
        m_window->OnSetupSelChange();
        ASSERT_EQ(m_data->GetCorrection()->m_mode, 1);
        keys.m_alt = alt;
        EXPECT_TRUE(m_window->StepImage(-1, 39));
        keys.m_alt = false;
        EXPECT_EQ(m_window->GetPreviewCaptureFlow()->GetCurrentFileSpec(), second);
        EXPECT_EQ(storedMode(first), alt ? std::make_pair(scanned.first, 1) : scanned);
    }
    SetKeyStateSource(installed);
}

// A setup picked with Alt brings its own orientation: in high-resolution mode the picture
// rendered for the old orientation is let go (the view lays it out afresh) and the view
// stays undrawn until the render asked for has delivered. Without Alt the orientation is
// kept and so is the picture.
TEST_F(OpenRawScanFileTest, ASetupTurningThePictureLetsItsFullResolutionPictureGo) {
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    CPreview* view = m_window->GetPreview();
    const CImageDescription* d = m_data->GetDescription();
    CHeldKeys keys;
    IKeyStateSource* installed = GetKeyStateSource();
    SetKeyStateSource(&keys);
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        m_window->OnRotateRight();
        ASSERT_EQ(d->m_rotation, 90);
        // In high-resolution mode, as a delivered render leaves the view.
        view->SetHiresMode(true);
        view->m_bRelayoutHires = false;
        view->SetDoNotDraw(false);
        keys.m_alt = alt;
        PickSetup("Sixteen bit");
        keys.m_alt = false;
        EXPECT_EQ(d->m_rotation, alt ? 0 : 90);
        EXPECT_EQ(view->m_bRelayoutHires, alt);
        EXPECT_TRUE(view->GetDoNotDraw());
        view->SetHiresMode(false);
        if (!alt)
            m_window->OnRotateLeft();
    }
    SetKeyStateSource(installed);
}

// "JPEG Files" of the opened file writes a JPEG of the size the fields show, at the quality
// the question answered (quality code 1023 is JPEG quality 80).
TEST_F(OpenRawScanFileTest, AJpegTargetOfTheOpenedFileIsWrittenAsAJpeg) {
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    const std::string target = (m_root / "saved.jpg").string();
    m_window->m_saveDialog = [&](const SSaveScanDialog& request, std::u16string& chosen) {
        EXPECT_NE(request.filter.find("JPEG Files (*.jpg)|*.jpg"), std::string::npos);
        chosen = QString::fromStdString(target).toStdU16String();
        return true;
    };
    m_window->SetJpegQuality(1023);
    const double width = Field(kCroppedWidthField).toDouble();
    const double height = Field(kCroppedHeightField).toDouble();
    const int resolution = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo))->currentText().toInt();
    m_window->RunCommand(kScanFinalButton);
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    std::ifstream file(target, std::ios::binary);
    ASSERT_TRUE(file.good());
    unsigned char start[2] = {};
    file.read(reinterpret_cast<char*>(start), 2);
    EXPECT_EQ(start[0], 0xFF);
    EXPECT_EQ(start[1], 0xD8);
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    std::string out;
    if (FILE* pipe = popen(("exiftool -s -s -s -FileType -ImageWidth -ImageHeight -JPEGQualityEstimate '" + target + "'").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    EXPECT_EQ(out, "JPEG\n" + std::to_string(std::lround(width * resolution / 2.54)) + "\n" +
                       std::to_string(std::lround(height * resolution / 2.54)) + "\n80\n");
}

// Saving the opened raw scan file stores the correction it was saved with in the file as
// its new current setting, named after the saved file; the setups list offers it, the
// browser hears of the file's entry, and a failed save stores nothing.
TEST_F(OpenRawScanFileTest, SavingTheOpenedFileStoresItsSettingInTheFileAndRefreshesTheBrowsersEntry) {
    const CFileSpec spec = ScanIntoRawFile();
    {
        CRawImageFile raw(spec);
        raw.SetIPTCValue(CTagIPTC(kIPTCCaption, "Harbour at dawn"));
        ASSERT_EQ(raw.Save(), 0);
    }
    m_browser.m_current = spec;
    m_window->SendMessage(30300, 0, 0);
    ASSERT_TRUE(m_window->IsShowingFile());
    PickSetup("Sixteen bit");
    ASSERT_EQ(m_data->GetCorrection()->m_mode, 1);
    m_data->GetCorrection()->m_brightness = 37;

    // A target that cannot be written stores nothing.
    m_window->m_saveDialog = [&](const SSaveScanDialog&, std::u16string& chosen) {
        chosen = QString::fromStdString((m_root / "missing" / "nowhere.tif").string()).toStdU16String();
        return true;
    };
    m_window->RunCommand(kScanFinalButton);
    {
        CRawImageFile file(spec);
        EXPECT_EQ(file.GetSettingCount(), 1);
    }
    EXPECT_TRUE(m_browser.m_savedEntries.empty());

    const std::string target = (m_root / "Portrait.tif").string();
    m_window->m_saveDialog = [&](const SSaveScanDialog&, std::u16string& chosen) {
        chosen = QString::fromStdString(target).toStdU16String();
        return true;
    };
    m_shown.clear();
    m_window->RunCommand(kScanFinalButton);
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    ASSERT_TRUE(fs::exists(target));
    // The saved TIFF carries the raw file's IPTC block.
    EXPECT_NE(ReadIPTCBlock(target).find("Harbour at dawn"), std::string::npos);

    CRawImageFile file(spec);
    ASSERT_EQ(file.GetSettingCount(), 2);
    EXPECT_EQ(file.GetCurrentSettingIndex(), 1);
    CImageSetting* stored = file.GetSetting(1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetName(), "Portrait");
    ASSERT_NE(stored->GetImageCorrection(), nullptr);
    EXPECT_EQ(stored->GetImageCorrection()->m_mode, 1);
    EXPECT_EQ(stored->GetImageCorrection()->m_brightness, 37);
    EXPECT_EQ(file.GetSetting(0)->GetName(), "As scanned");

    EXPECT_EQ(m_browser.m_savedEntries, std::vector<std::string>{spec.GetName()});
    auto* setups = dynamic_cast<QComboBox*>(m_window->GetControl(kSetupCombo));
    ASSERT_NE(setups, nullptr);
    EXPECT_GE(setups->findText("Portrait"), 0) << "the setups offer the file's new setting";
    EXPECT_GE(setups->findText("As scanned"), 0);
}

TEST_F(OpenRawScanFileTest, AFileOfTheRawScanRoadOpensOffersItsSettingAndTakesTheSteppedLevel) {
    m_window->RunCommand(kScanPreviewButton);
    const CFileSpec spec = ScanThroughTheRawScanRoad();
    ASSERT_FALSE(spec.GetName().empty());
    m_browser.m_current = spec;
    m_shown.clear();

    m_window->SendMessage(30300, 0, 0);
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromStdString("Vantrel - " + spec.GetFullPath()));
    auto* setups = dynamic_cast<QComboBox*>(m_window->GetControl(kSetupCombo));
    ASSERT_NE(setups, nullptr);
    EXPECT_GE(setups->findData(500), 0);
    const int before = m_rig.m_frame.GetStatusBar()->GetApprovalLevel();
    EXPECT_EQ(ReadApprovalLevelOf(spec), before);
    EXPECT_TRUE(m_rig.m_app.OnCmdMsg(32962));
    const int after = m_rig.m_frame.GetStatusBar()->GetApprovalLevel();
    EXPECT_EQ(after, (before + 1) % 3);
    EXPECT_EQ(ReadApprovalLevelOf(spec), after);
}

// While a scan into raw files runs, each frame names its file in the main window's title as
// it begins writing it, and once done with the full path, and has the browser select it and read its record again; a frame
// that starts scanning leaves the view grey and fitted to the window for its lines.
TEST_F(OpenRawScanFileTest, EachFrameOfTheRawScanRoadIsNamedAndListedAsItIsWritten) {
    m_window->RunCommand(kScanPreviewButton);
    m_window->RunCommand(1024);
    auto* zoom = dynamic_cast<QLabel*>(m_window->GetControl(kZoomLabel));
    ASSERT_NE(zoom, nullptr);
    const QString zoomedIn = zoom->text();
    QStringList titles;
    QObject::connect(&m_rig.m_frame, &QWidget::windowTitleChanged, [&titles](const QString& title) { titles << title; });
    const CFileSpec spec = ScanThroughTheRawScanRoad();
    ASSERT_FALSE(spec.GetName().empty());
    // Named by its name as the frame's scan begins, with its full path as it was written (the
    // run's end names it by its name), and never an empty name in between.
    EXPECT_EQ(titles.value(0).toStdString(), "Vantrel - " + spec.GetName()) << titles.join('|').toStdString();
    EXPECT_EQ(titles.value(1).toStdString(), "Vantrel - " + spec.GetFullPath()) << titles.join('|').toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Vantrel - "))) << titles.join('|').toStdString();
    EXPECT_EQ(m_browser.m_refreshed, std::vector<std::string>{spec.GetName()});
    EXPECT_EQ(m_browser.m_viewer.m_selectedByWindow, std::vector<std::string>{spec.GetName()});
    // The zoomed-in view was fitted again, and the label tells the fitted zoom.
    CPreview* view = m_window->GetPreview();
    const float scanned = view->GetZoomFactor();
    EXPECT_NE(zoom->text(), zoomedIn);
    EXPECT_EQ(zoom->text(), QString::asprintf("%d%%", static_cast<int>(scanned * 100.0f)));
    view->FitToPage();
    EXPECT_FLOAT_EQ(view->GetZoomFactor(), scanned);
}

// Over an open file the zoom label's weight tells whether the view shows the picture at full
// resolution: semibold while the rendered picture covers the zoomed width, normal once
// zooming in goes beyond it. Without a file the label keeps its font.
TEST_F(OpenRawScanFileTest, TheZoomLabelOfAnOpenFileIsSemiboldAtFullResolution) {
    auto* zoom = dynamic_cast<QLabel*>(m_window->GetControl(kZoomLabel));
    ASSERT_NE(zoom, nullptr);
    const int before = zoom->font().weight();
    m_window->RunCommand(kScanPreviewButton);
    EXPECT_EQ(zoom->font().weight(), before);
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    CPreview* view = m_window->GetPreview();
    // Fitted, then 100 %, 200 % and back to 100 %.
    const struct {
        int command;
        bool fullResolution;
    } steps[] = {{0, true}, {1024, true}, {1024, false}, {1023, true}};
    for (const auto& step : steps) {
        if (step.command)
            m_window->RunCommand(step.command);
        SCOPED_TRACE(zoom->text().toStdString());
        ASSERT_EQ(view->IsHiresCovered(), step.fullResolution);
        EXPECT_EQ(zoom->font().weight(), step.fullResolution ? QFont::DemiBold : QFont::Normal);
    }
}

TEST_F(OpenRawScanFileTest, ShowFileOpensThroughTheSwitchAndSelectsTheStoredSettingOfAnIndex) {
    const CFileSpec spec = ScanIntoRawFile();
    m_browser.m_current = spec;
    m_shown.clear();
    auto* setups = dynamic_cast<QComboBox*>(m_window->GetControl(kSetupCombo));
    ASSERT_NE(setups, nullptr);

    // An empty CFileSpec opens the browser's current image through the file switch.
    EXPECT_TRUE(m_window->ShowFile(CFileSpec(), -1, false));
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromStdString("Vantrel - " + spec.GetFullPath()));
    EXPECT_TRUE(m_window->IsShowingFile());
    EXPECT_EQ(m_window->m_StateFlags & 0x800000u, 0u);

    // Another setup, then the file shown again with its stored setting 0: the setting is
    // selected in the combo and applied.
    setups->setCurrentIndex(setups->findText("Sixteen bit"));
    m_window->OnSetupSelChange();
    ASSERT_EQ(m_data->GetCorrection()->m_mode, 1);
    EXPECT_NE(m_window->GetCurrentSetupId(), 500);
    EXPECT_TRUE(m_window->ShowFile(spec, 0, false));
    EXPECT_EQ(m_window->GetCurrentSetupId(), 500);
    EXPECT_EQ(setups->currentData().toInt(), 500);
    EXPECT_EQ(m_data->GetCorrection()->m_mode, 0);

    // A file that cannot be opened is reported, unless it is the browser's current image.
    const CFileSpec missing = SpecOfPath((m_root / "missing.ruv").string());
    EXPECT_FALSE(m_window->ShowFile(missing, -1, false));
    EXPECT_EQ(m_shown.size(), 1u);
    m_shown.clear();
    m_browser.m_current = missing;
    EXPECT_FALSE(m_window->ShowFile(missing, -1, false));
    EXPECT_FALSE(m_window->ShowFile(CFileSpec(), -1, false));
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
}

// A render that ended just before a file is shown posts its end while the file's preview is
// scanned, and the scan's progress lets the event loop run. The end is handled before the
// scan (it took the picture's mutex, which the scan held on the same thread: a hang), and the
// picture then holds the file's preview, not the render.
TEST_F(OpenRawScanFileTest, ARenderEndingJustBeforeAFileIsShownNeitherHangsNorLandsOverTheFile) {
    const CFileSpec spec = ScanIntoRawFile();
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(m_window->ShowFile(spec, -1, false));
    QCoreApplication::processEvents();
    const CPreviewImageDIB& picture = view->GetImageDIB();
    ASSERT_TRUE(picture.HasPixels());
    const std::vector<std::uint8_t> shown(picture.GetPixels(), picture.GetPixels() + picture.GetUsedBytes());

    for (int round = 0; round < 3; ++round) {
        // Drawn over with another colour, so that a render's copy would show.
        std::fill_n(view->GetImageDIB().GetPixels(), picture.GetUsedBytes(), std::uint8_t{0x5A});
        view->RequestUpdate(0, 0);
        // A render was started (the thread itself may already be gone from the registry).
        ASSERT_TRUE(view->IsAwaitingEndMessage()) << round;
        // The thread leaves the registry after it posted its end; the end is still queued.
        while (view->GetUpdateThreadHandle() != nullptr)
            std::this_thread::yield();
        ASSERT_TRUE(view->IsAwaitingEndMessage()) << round;
        ASSERT_TRUE(m_window->ShowFile(spec, -1, false)) << round;
        QCoreApplication::processEvents();
        ASSERT_EQ(picture.GetUsedBytes(), shown.size());
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), picture.GetPixels())) << round;
    }
}

// A crop typed into the fields over the opened file outlives a setup keeping the crop as
// typed (the frame is the description's own crop, so nothing is lost through the preview's
// pixels). The file has no resolution of its own, so another resolution keeps the frame on
// the same pixels of the file.
TEST_F(OpenRawScanFileTest, ATypedCropOutlivesASetupAndAResolutionPick) {
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    TypeCrop("1.00", "0.50");
    const CImageDescription* description = m_data->GetDescription();
    const auto expectCrop = [&](double width, double height, const char* step) {
        EXPECT_NEAR(Field(kCroppedWidthField).toDouble(), width, 0.006) << step;
        EXPECT_NEAR(Field(kCroppedHeightField).toDouble(), height, 0.006) << step;
        EXPECT_NEAR((description->m_cropRight - description->m_cropLeft) * description->m_zoom / 100, width, 0.006) << step;
        EXPECT_NEAR((description->m_cropBottom - description->m_cropTop) * description->m_zoom / 100, height, 0.006) << step;
    };
    expectCrop(1.0, 0.5, "typed");
    CCropTracker* tracker = m_window->GetPreview()->m_pCropTracker;
    const CRect frame = tracker->m_rect;
    EXPECT_FALSE(frame.IsRectEmpty());

    PickSetup("Sixteen bit");
    expectCrop(1.0, 0.5, "setup picked");
    EXPECT_EQ(tracker->m_rect, frame);

    auto* resolutions = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo));
    ASSERT_NE(resolutions, nullptr);
    ASSERT_GT(resolutions->count(), 1);
    const int before = description->m_resolution;
    resolutions->setCurrentIndex(resolutions->currentIndex() == 0 ? 1 : 0);
    m_window->OnResolutionSelChange();
    const int after = description->m_resolution;
    ASSERT_NE(after, before);
    // The same pixels of the file, to a pixel of the preview on each edge of the frame (the
    // frame is laid out in the preview's pixels).
    const CRect image = m_window->GetPreview()->m_rcImage;
    const CImageBuffer* buffer = m_data->GetPreviewBuffer();
    ASSERT_NE(buffer, nullptr);
    const double filePixels = buffer->GetWidth();
    const double edge = 2.0 * 2.54 * filePixels / image.Width() + 0.01 * after;
    EXPECT_NEAR(Field(kCroppedWidthField).toDouble() * after, 1.0 * before, edge);
    EXPECT_NEAR(Field(kCroppedHeightField).toDouble() * after, 0.5 * before, edge);
    EXPECT_EQ(tracker->m_rect, frame);
}

// A resolution typed into the combo and committed as the combo loses the focus keeps the
// frame on the same pixels of the file, as a picked one does.
TEST_F(OpenRawScanFileTest, ATypedResolutionKeepsTheFrameOnTheSamePixelsOfTheFile) {
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    TypeCrop("1.00", "0.50");
    const CImageDescription* description = m_data->GetDescription();
    CCropTracker* tracker = m_window->GetPreview()->m_pCropTracker;
    const CRect frame = tracker->m_rect;
    ASSERT_FALSE(frame.IsRectEmpty());
    auto* resolutions = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo));
    ASSERT_NE(resolutions, nullptr);
    const int before = description->m_resolution;
    const int after = before == 150 ? 120 : 150;
    resolutions->setEditText(QString::number(after));
    m_window->OnOutputFieldKillFocus(kResolutionCombo);
    ASSERT_EQ(description->m_resolution, after);
    const CRect image = m_window->GetPreview()->m_rcImage;
    const double edge = 2.0 * 2.54 * m_data->GetPreviewBuffer()->GetWidth() / image.Width() + 0.01 * after;
    EXPECT_NEAR(Field(kCroppedWidthField).toDouble() * after, 1.0 * before, edge);
    EXPECT_NEAR(Field(kCroppedHeightField).toDouble() * after, 0.5 * before, edge);
    EXPECT_EQ(tracker->m_rect, frame);
}

// Over an opened TIFF, which holds its own resolution, a typed crop stays as typed through a
// setup and a resolution pick.
TEST_F(OpenRawScanFileTest, ATypedCropOverAnOpenedTiffOutlivesASetupAndAResolutionPick) {
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    const std::string target = (m_root / "whole.tif").string();
    m_window->m_saveDialog = [&](const SSaveScanDialog&, std::u16string& chosen) {
        chosen = QString::fromStdString(target).toStdU16String();
        return true;
    };
    m_window->RunCommand(kScanFinalButton);
    ASSERT_TRUE(fs::exists(target));
    m_browser.m_current = SpecOfPath(target);
    m_window->SendMessage(30300, 0, 0);
    ASSERT_TRUE(m_window->IsShowingFile());
    TypeCrop("1.00", "0.50");
    const auto expectCrop = [&](const char* step) {
        EXPECT_NEAR(Field(kCroppedWidthField).toDouble(), 1.0, 0.006) << step;
        EXPECT_NEAR(Field(kCroppedHeightField).toDouble(), 0.5, 0.006) << step;
    };
    expectCrop("typed");
    PickSetup("Sixteen bit");
    expectCrop("setup picked");
    auto* resolutions = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo));
    ASSERT_NE(resolutions, nullptr);
    ASSERT_GT(resolutions->count(), 1);
    resolutions->setCurrentIndex(resolutions->currentIndex() == 0 ? 1 : 0);
    m_window->OnResolutionSelChange();
    expectCrop("resolution picked");
}

// Another resolution, then a setup: the setup brings its own resolution back, and the frame
// stays on the same pixels of the file (a file without a resolution of its own is as many
// centimetres as its pixels at the resolution).
TEST_F(OpenRawScanFileTest, ACropKeptThroughAResolutionThenASetupPickStaysOnTheSamePixels) {
    OpenScannedFile();
    ASSERT_TRUE(m_window->IsShowingFile());
    TypeCrop("1.00", "0.50");
    const CImageDescription* description = m_data->GetDescription();
    CCropTracker* tracker = m_window->GetPreview()->m_pCropTracker;
    const CRect frame = tracker->m_rect;
    ASSERT_FALSE(frame.IsRectEmpty());
    const auto pixels = [&](int field) { return Field(field).toDouble() * description->m_resolution / 2.54; };
    const double width = pixels(kCroppedWidthField);
    const double height = pixels(kCroppedHeightField);

    auto* resolutions = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo));
    ASSERT_NE(resolutions, nullptr);
    const int typedAt = description->m_resolution;
    const int other = resolutions->findText(typedAt == 600 ? "300" : "600");
    ASSERT_GE(other, 0);
    resolutions->setCurrentIndex(other);
    m_window->OnResolutionSelChange();
    const int picked = description->m_resolution;
    ASSERT_NE(picked, typedAt);
    EXPECT_EQ(tracker->m_rect, frame);

    PickSetup("Sixteen bit");
    ASSERT_NE(description->m_resolution, picked);
    EXPECT_EQ(tracker->m_rect, frame);
    // To a pixel of the preview on each edge of the frame.
    const CRect image = m_window->GetPreview()->m_rcImage;
    const double edge = 2.0 * m_data->GetPreviewBuffer()->GetWidth() / image.Width() + 1;
    EXPECT_NEAR(pixels(kCroppedWidthField), width, edge);
    EXPECT_NEAR(pixels(kCroppedHeightField), height, edge);
}

} // namespace open_raw_scan_file_test
