// Making raw files the current picture: the stored preview and its size, the setting index,
// the full-image read, owner notices, clearing, and restoring a file's first directory.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/LensInfo.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/CameraPixelCorrection.h"
#include "pipeline/ImageDataPC.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerSaveFromRuvo.h"
#include "tasks/tests/ExportTestSupport.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/ManualClock.h"
#include "testing/run/TestPaths.h"
#include "tiff/ImageFileDirectory.h"
#include "testing/TiffShape.h"

using vantrel::testing::TestPath;

namespace capture_flow_switch_test {

namespace fs = std::filesystem;

class CRecordingList : public ICaptureImageList {
public:
    std::int64_t GetFreeSpaceKB() override { return 1 << 20; }
    void SetFileProgress(const CFileSpec&, int) override {}
    void UpdateView() override {}
    std::vector<CFileSpec> EnumerateFiles() override { return {}; }
    void RefreshFile(const CFileSpec&) override {}
    void SelectFile(const CFileSpec* file) override { m_selected.push_back(file ? file->GetName() : "-"); }
    void RemoveFile(const CFileSpec&) override {}
    std::vector<std::string> m_selected;
};

class CSwitchFlow : public CCaptureFlow {
public:
    std::int64_t GetRGB16BufferCapacity() override { return m_capacity; }
    int StartFullImageRead(const CFileSpec& raw) override {
        m_fullReads.push_back(raw.GetName());
        return 0;
    }
    void ShowFileInPreview(CFileSpec file) override { m_shown.push_back(file.GetName()); }
    using CCaptureFlow::AttachPixelCorrection;
    // Records, for each stop, the resolution the description held then.
    void StopPreviewRender() override { m_stops.push_back(m_description ? m_description->m_resolution : -1); }
    void ShowGroupMessage(const char* group, int index) override {
        m_messages.push_back(std::string(group) + " " + std::to_string(index));
    }
    bool AskGroupQuestion(const char* group, int index) override {
        m_questions.push_back(std::string(group) + " " + std::to_string(index));
        return m_answer;
    }
    std::vector<std::string> m_questions;
    bool m_answer = false;
    std::int64_t m_capacity = 0;
    std::vector<std::string> m_fullReads;
    std::vector<std::string> m_shown;
    std::vector<std::string> m_messages;
    const CImageDescription* m_description = nullptr;
    std::vector<int> m_stops;
};

void RecordOwner(int code, std::intptr_t, void* user) {
    static_cast<std::vector<int>*>(user)->push_back(code);
}

class CaptureFlowSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-capture-flow-switch" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_data.SetCorrection(&m_correction);
        m_data.SetDescription(&m_description);
        m_data.AllocatePreviewBuffer();
        m_flow.SetFlowImageData(&m_data);
        m_flow.SetImageList(&m_list);
        m_flow.SetOwnerCallback(&RecordOwner, &m_owner);
        m_flow.m_description = &m_description;
    }
    void TearDown() override {
        m_data.SetCorrection(nullptr);
        m_data.SetDescription(nullptr);
        fs::remove_all(m_folder);
    }

    CFileSpec In(const std::string& name) const {
        CFileSpec spec;
        spec.SetPath(m_folder.string());
        spec.SetName(name);
        return spec;
    }

    // A scan raw file of width x height with a stored preview of pw x ph whose samples count
    // up from 100 (no preview when pw is 0) and one setting at 300 dpi.
    CFileSpec WriteScan(const std::string& name, std::uint32_t width, std::uint32_t height, std::uint32_t pw,
                        std::uint32_t ph) {
        const CFileSpec spec = In(name);
        CRawImageFile file(spec);
        file.SetWidth(width);
        file.SetHeight(height);
        EXPECT_EQ(file.Open(false), 0);
        CStream* image = file.CreateImageData(width * height * 6);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(width) * height * 3, 7);
        if (image)
            WriteShortArray(image, samples.data(), static_cast<unsigned>(samples.size()));
        CSourceInfo source;
        source.SetKind(0);
        source.SetResolution(1200);
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        m_flow.AddInitialSetting(&file, 0);
        EXPECT_EQ(file.Save(), 0);
        if (pw != 0) {
            std::vector<std::uint16_t> preview(static_cast<std::size_t>(pw) * ph * 3);
            for (std::size_t i = 0; i < preview.size(); ++i)
                preview[i] = static_cast<std::uint16_t>(100 + i);
            EXPECT_EQ(file.WritePreviewImage(0, preview.data(), pw, ph, false), 0);
            EXPECT_EQ(file.WritePreviewImage(1, preview.data(), pw, ph, true), 0);
        }
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }

    fs::path m_folder;
    CImageCorrection m_correction;
    CImageDescription m_description;
    CImageDataPC m_data;
    CRecordingList m_list;
    CSwitchFlow m_flow;
    std::vector<int> m_owner;
};

TEST_F(CaptureFlowSwitch, ScanBecomesCurrentWithItsStoredPreview) {
    const CFileSpec scan = WriteScan("Scan 001.ruv", 40, 30, 20, 15);
    m_description.m_resolution = 72;
    m_description.m_frame = 9;
    bool small = true;
    ASSERT_TRUE(m_flow.SwitchToFile(scan, -1, true, small));
    EXPECT_FALSE(small);
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "Scan 001.ruv");
    EXPECT_EQ(m_flow.GetSourceKind(), CCaptureFlow::kSourceScan);
    EXPECT_EQ(m_flow.GetPreviewWidth(), 20);
    EXPECT_EQ(m_flow.GetPreviewHeight(), 15);
    EXPECT_TRUE(m_flow.IsPreviewDecoded());
    EXPECT_TRUE(m_flow.IsCurrentPictureFinal());
    EXPECT_EQ(m_flow.GetSourceFile().GetName(), "Scan 001.ruv");
    ASSERT_NE(m_flow.GetSourceInfoCopy(), nullptr);
    EXPECT_EQ(m_flow.GetSourceInfoCopy()->GetResolution(), 1200);
    // The setting was applied; the frame id stayed.
    EXPECT_EQ(m_description.m_resolution, 300);
    EXPECT_EQ(m_description.m_frame, 9u);
    EXPECT_EQ(m_flow.GetCurrentSettingIndex(), 0);
    // The preview samples arrive as stored (14-bit values kept as they are).
    const std::uint16_t* pixels = m_data.GetPreviewPixels(true);
    EXPECT_EQ(pixels[0], 100);
    EXPECT_EQ(pixels[20 * 15 * 3 - 1], 100 + 20 * 15 * 3 - 1);
    EXPECT_EQ(m_data.GetPreviewPixelCount(), 20u * 15u);
    EXPECT_EQ(m_flow.m_shown, std::vector<std::string>{"Scan 001.ruv"});
    EXPECT_EQ(m_list.m_selected, std::vector<std::string>{"Scan 001.ruv"});
    EXPECT_EQ(m_data.GetCurrentSource(), reinterpret_cast<CScanner*>(m_data.GetFileSource()));
    // A render still running ended once, before the setting reached the description.
    EXPECT_EQ(m_flow.m_stops, std::vector<int>{72});

    // The current file with its current setting: nothing to do, nothing stopped.
    m_description.m_resolution = 72;
    EXPECT_FALSE(m_flow.SwitchToFile(scan, 0, true, small));
    EXPECT_FALSE(m_flow.SwitchToFile(scan, -1, true, small));
    EXPECT_EQ(m_description.m_resolution, 72);
    EXPECT_EQ(m_flow.m_shown.size(), 1u);
    EXPECT_EQ(m_flow.m_stops.size(), 1u);
}

// A scan opened from its file is rendered from the factory profile of the scanner model that
// made it, as a live scanner of that model would be: ".dp:" of a setup stands for that profile.
TEST_F(CaptureFlowSwitch, AScanFileTakesTheFactoryProfileOfItsScannerModel) {
    const fs::path colours = m_folder / "icc";
    fs::create_directories(colours);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, (colours / "Sindral Vega.icc").c_str()));
    cmsCloseProfile(srgb);
    SetSystemProfileFolders({colours.string()});
    CICMColorManager manager;
    m_data.SetColorManager(&manager);

    auto scanOfModel = [&](const std::string& name, std::int32_t model) {
        const CFileSpec scan = WriteScan(name, 40, 30, 20, 15);
        CRawImageFile file(scan);
        CSourceInfo source;
        source.SetKind(0);
        source.SetResolution(1200);
        source.SetDeviceModel(model);
        source.SetDeviceSerial("SN 0815");
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        return scan;
    };
    const CFileSpec vega = scanOfModel("vega.ruv", 7);
    const CFileSpec alto = scanOfModel("alto.ruv", 1);

    ASSERT_EQ(m_flow.OpenFile(vega, -1, true), 0);
    EXPECT_TRUE(manager.IsDeviceFromPicture());
    EXPECT_EQ(manager.GetDeviceProfile().GetName(), "Sindral Vega");
    m_correction.SetInputProfile(CFileSpec(".dp:"));
    CImageSetting* setting = m_data.MakeImageSetting(&m_correction, nullptr, &m_description);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->GetImageCorrection()->GetInputProfile().GetName(), "Sindral Vega");
    delete setting;

    // A model whose factory profile is not installed leaves the picture without one.
    ASSERT_EQ(m_flow.OpenFile(alto, -1, true), 0);
    EXPECT_EQ(manager.GetDeviceProfile().GetName(), "");

    m_data.SetColorManager(nullptr);
    SetSystemProfileFolders({});
}

TEST_F(CaptureFlowSwitch, FileWithoutStoredPreviewThrowsAndChangesNothing) {
    const CFileSpec good = WriteScan("good.ruv", 40, 30, 20, 15);
    const CFileSpec bare = WriteScan("bare.ruv", 64, 48, 0, 0);
    bool small = false;
    ASSERT_TRUE(m_flow.SwitchToFile(good, -1, true, small));
    m_description.m_resolution = 72;
    try {
        m_flow.SwitchToFile(bare, -1, true, small);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Missing IFD in file - file is incompatible with Vantrel - try upgrading to Orbisk!\n");
    }
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "good.ruv");
    EXPECT_EQ(m_flow.GetSourceKind(), CCaptureFlow::kSourceScan);
    EXPECT_EQ(m_flow.GetPreviewWidth(), 20);
    EXPECT_EQ(m_flow.GetPreviewHeight(), 15);
    EXPECT_EQ(m_description.m_resolution, 72) << "no setting applied";
    EXPECT_EQ(m_flow.m_shown.size(), 1u);
}

TEST_F(CaptureFlowSwitch, IndexMinusTwoKeepsTheViewAndAppliesNothing) {
    const CFileSpec scan = WriteScan("keep.ruv", 40, 30, 20, 15);
    m_description.m_resolution = 72;
    bool small = false;
    ASSERT_TRUE(m_flow.SwitchToFile(scan, -2, true, small));
    EXPECT_TRUE(m_flow.m_shown.empty());
    EXPECT_EQ(m_description.m_resolution, 72);
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "keep.ruv");
}

TEST_F(CaptureFlowSwitch, FullImageReadOnlyWhenAQuarterFitsTheBuffer) {
    struct Case {
        std::int64_t capacity;
        bool read;
    };
    // The scan has 40 x 30 = 1200 pixels.
    int n = 0;
    for (const Case& c : std::vector<Case>{{300, true}, {299, false}, {0, false}}) {
        const CFileSpec scan = WriteScan("scan" + std::to_string(n++) + ".ruv", 40, 30, 20, 15);
        m_flow.m_capacity = c.capacity;
        m_flow.m_fullReads.clear();
        bool small = false;
        ASSERT_TRUE(m_flow.SwitchToFile(scan, -1, false, small));
        EXPECT_EQ(!m_flow.m_fullReads.empty(), c.read) << c.capacity;
    }
}

TEST_F(CaptureFlowSwitch, OwnerHearsOpenReloadAndRemoval) {
    const CFileSpec a = WriteScan("a.ruv", 40, 30, 20, 15);
    const CFileSpec b = WriteScan("b.ruv", 40, 30, 20, 15);
    EXPECT_EQ(m_flow.OpenFile(a, -1, true), 0);
    EXPECT_EQ(m_flow.OpenFile(b, -1, true), 0);
    m_flow.ReloadCurrentFile(true, true);
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "b.ruv");
    m_flow.OnImageRemoved(a);
    m_flow.OnImageRemoved(b);
    EXPECT_EQ(m_owner, (std::vector<int>{2, 2, 5, 4}));
    std::ofstream(m_folder / "text.ruv") << "no raw file";
    EXPECT_EQ(m_flow.OpenFile(In("text.ruv"), -1, true), -1);
    EXPECT_EQ(m_flow.m_messages, std::vector<std::string>{"MiscErrors 1"});

    m_flow.ClearCurrentFile();
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "");
    EXPECT_EQ(m_flow.GetSourceKind(), CCaptureFlow::kSourceNone);
    EXPECT_EQ(m_flow.GetSourceInfoCopy(), nullptr);
    EXPECT_EQ(m_list.m_selected.back(), "-");
}

TEST_F(CaptureFlowSwitch, RemovedFilesLeaveTheDiskAndTheListAndTellWhetherTheOpenOneWent) {
    CFolderThumbnailHandler list(m_folder);
    std::vector<CFileSpec> files;
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv"}) {
        files.push_back(WriteScan(name, 40, 30, 20, 15));
        ASSERT_EQ(list.AddImageFile(files.back(), CDateTime(), CDateTime()), 0);
    }
    m_flow.SetThumbnailHandler(&list);
    ASSERT_EQ(m_flow.OpenFile(files[1], -1, true), 0);
    m_owner.clear();
    const auto listed = [&list](const CFileSpec& file) { return list.FindImageIndex(file, true) >= 0; };

    // Nothing selected: nothing goes.
    EXPECT_FALSE(m_flow.FileRemoved(nullptr));
    EXPECT_TRUE(fs::exists(files[0].GetFullPath()) && listed(files[0]));

    // The selection (the open file among it) is deleted from disk and from the list.
    list.SetSelected(list.FindImageIndex(files[0], false), true);
    list.SetSelected(list.FindImageIndex(files[1], false), true);
    EXPECT_TRUE(m_flow.FileRemoved(nullptr));
    for (int i : {0, 1}) {
        EXPECT_FALSE(fs::exists(files[i].GetFullPath())) << i;
        EXPECT_FALSE(listed(files[i])) << i;
    }
    EXPECT_EQ(m_owner, std::vector<int>{4});
    // The flow forgot the open file with them: none is current and the list selects none.
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "");
    ASSERT_FALSE(m_list.m_selected.empty());
    EXPECT_EQ(m_list.m_selected.back(), "-");
    EXPECT_TRUE(fs::exists(files[2].GetFullPath()) && listed(files[2]));

    // One named file that is not the open one.
    EXPECT_FALSE(m_flow.FileRemoved(&files[2]));
    EXPECT_FALSE(fs::exists(files[2].GetFullPath()));
    EXPECT_FALSE(listed(files[2]));
    m_flow.SetThumbnailHandler(nullptr);
}

TEST_F(CaptureFlowSwitch, CameraFileWithoutCameraIsNotOpened) {
    const CFileSpec scan = WriteScan("scan.ruv", 40, 30, 20, 15);
    const CFileSpec shot = In("shot.ruv");
    fs::copy_file(m_folder / "scan.ruv", m_folder / "shot.ruv");
    {
        CRawImageFile file(shot);
        CSourceInfo source;
        source.SetKind(1);
        source.CreateCaptureInfo();
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    }
    bool small = false;
    ASSERT_TRUE(m_flow.SwitchToFile(scan, -1, true, small));
    m_list.m_selected.clear();
    EXPECT_FALSE(m_flow.SwitchToFile(shot, -1, true, small));
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "scan.ruv");
    EXPECT_EQ(m_list.m_selected, std::vector<std::string>{"scan.ruv"});
    EXPECT_EQ(m_flow.GetSourceKind(), CCaptureFlow::kSourceScan);

    // The colour device texts of a camera file by sensor type.
    CSourceInfo source;
    source.SetKind(1);
    source.CreateCaptureInfo();
    source.GetCaptureInfo()->m_backSerial = 4711;
    const CCaptureFlow::SPictureDevice device = m_flow.GetPictureDevice(&source, 0);
    EXPECT_EQ(device.m_model, "Calvex");
    EXPECT_EQ(device.m_serial, "00004711");
}

TEST_F(CaptureFlowSwitch, AScansPreviewDoesNotGoThroughTheCamerasPixelCorrection) {
    // The image data holds the camera's pixel correction (a flow with a camera lends it).
    CCameraPixelCorrection correction(3, 0);
    correction.SetFlag(0);
    m_data.SetCameraPixelCorrection(&correction);
    const CFileSpec scan = WriteScan("Scan 002.ruv", 40, 30, 20, 15);
    bool small = false;
    ASSERT_TRUE(m_flow.SwitchToFile(scan, -1, true, small));
    m_correction.m_colorTemperature = 3000;
    m_data.PrepareCorrection();
    EXPECT_EQ(correction.GetFlag(), 0) << "the scan would be white-balanced and shifted as a camera file";
    std::uint16_t pixel[3] = {40000, 20000, 100};
    m_data.ApplyPixelCorrection(1, pixel, pixel);
    EXPECT_EQ(pixel[0], 40000);
    EXPECT_EQ(pixel[1], 20000);
    EXPECT_EQ(pixel[2], 100);
    m_data.SetCameraPixelCorrection(nullptr);
}

// A lens the calibration knows, with barrel distortion only.
bool SelectDistortingLens(const std::uint8_t*, const std::uint8_t*, int, int count, double* coefficients) {
    for (int i = 0; i < count; ++i)
        coefficients[i] = 0.0;
    coefficients[12] = 0.05;
    return true;
}

// A camera file: its capture record's gain value becomes the pixel correction's exposure,
// its film-curve kind the current shot's, and its stored preview is kept corrected for its
// lens beside the plain one (only when the lens is known; a scan never is). The file's preview
// carries the 14-bit mark (the scan's copied): the sensor's picture, taken at 16 bits.
TEST_F(CaptureFlowSwitch, ACameraFileGivesItsGainFilmCurveAndLensCorrectedPreview) {
    CManualClock clock;
    CClockedTestCamera camera(clock);
    m_flow.SetCamera(&camera);
    m_flow.AttachPixelCorrection();
    ASSERT_NE(m_flow.GetPixelCorrection(), nullptr);
    const CFileSpec scan = WriteScan("scan.ruv", 40, 30, 20, 15);
    const CFileSpec shot = In("shot.ruv");
    fs::copy_file(m_folder / "scan.ruv", m_folder / "shot.ruv");
    {
        CRawImageFile file(shot);
        CSourceInfo source;
        source.SetKind(1);
        source.CreateCaptureInfo();
        CRawCaptureInfo* capture = source.GetCaptureInfo();
        capture->m_gainScale = 1.75f;
        capture->m_ccdType = 4;
        capture->m_cameraBlockKind = 2;
        capture->m_cameraBlockLength = CRawCaptureInfo::kCameraBlockSize;
        capture->m_cameraBlock[1] = 0x21;
        capture->SetFilmCurveKind(3);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    }
    std::vector<std::uint16_t> plain(20 * 15 * 3);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint16_t>((100 + i) << 2);
    CLensInfo lens;
    lens.selected = SelectDistortingLens(nullptr, nullptr, 5000, 20, lens.coefficients);
    std::vector<std::uint16_t> corrected = plain;
    ASSERT_TRUE(CorrectRgbImageDistortion(&lens, corrected.data(), 20, 15, 4));
    ASSERT_NE(corrected, plain);

    bool small = false;
    for (const bool lensKnown : {false, true}) {
        SCOPED_TRACE(lensKnown);
        SetLensSelector(lensKnown ? &SelectDistortingLens : nullptr);
        m_flow.ClearCurrentFile();
        m_data.SetAlternateValid(!lensKnown); // whatever came before
        ASSERT_TRUE(m_flow.SwitchToFile(shot, -1, true, small));
        EXPECT_DOUBLE_EQ(m_flow.GetPixelCorrection()->GetExposure(), 1.75);
        EXPECT_EQ(m_flow.GetFilmCurveType(), 3);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), m_data.GetPreviewPixels(true)));
        EXPECT_EQ(m_data.IsAlternateValid(), lensKnown);
        if (lensKnown) {
            EXPECT_TRUE(std::equal(corrected.begin(), corrected.end(), m_data.GetAlternatePixels()));
        }
    }
    // A scan started on the shot (the scan sets the source kind) has the default curve.
    m_flow.SetSourceKind(CCaptureFlow::kSourceScan);
    EXPECT_EQ(m_flow.GetFilmCurveType(), 2);
    // A scan file clears it; its film curve is the default one.
    ASSERT_TRUE(m_flow.SwitchToFile(scan, -1, true, small));
    EXPECT_FALSE(m_data.IsAlternateValid());
    EXPECT_EQ(m_flow.GetFilmCurveType(), 2);
    SetLensSelector(nullptr);
    m_data.SetCameraPixelCorrection(nullptr);
    m_flow.SetCamera(nullptr);
}

// A camera file whose main image is under 1000 pixels wide holds only its preview there: it is
// small, read at the preview's scale and not final. One with a wider main image is final unless
// the user, asked Confirm 17, has the file's original image directory brought back, after which
// it is small again.
TEST_F(CaptureFlowSwitch, OnlyACameraFileWithAWideMainImageAsksWhetherToRestoreIt) {
    CManualClock clock;
    CClockedTestCamera camera(clock);
    m_flow.SetCamera(&camera);
    const struct {
        std::uint32_t width;
        bool answer;
        bool asked;
        bool small;
    } cases[] = {{999, true, false, true}, {1000, false, true, false}, {1000, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " answer " << c.answer);
        const std::string name = "camera-" + std::to_string(c.width) + (c.answer ? "-yes.ruv" : "-no.ruv");
        const CFileSpec shot = WriteScan(name, c.width, 2, 20, 1);
        {
            CRawImageFile file(shot);
            CSourceInfo source;
            source.SetKind(1);
            source.CreateCaptureInfo();
            ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        }
        m_flow.m_questions.clear();
        m_flow.m_answer = c.answer;
        m_flow.ClearCurrentFile();
        bool small = !c.small;
        ASSERT_TRUE(m_flow.SwitchToFile(shot, -1, true, small));
        EXPECT_EQ(m_flow.m_questions, c.asked ? std::vector<std::string>{"Confirm 17"} : std::vector<std::string>{});
        EXPECT_EQ(small, c.small);
        EXPECT_EQ(m_flow.IsSmallFile(), c.small);
        EXPECT_EQ(m_flow.IsCurrentPictureFinal(), !c.small);
    }
    // A scan is never small and is never asked about.
    m_flow.m_answer = true;
    m_flow.m_questions.clear();
    bool small = true;
    ASSERT_TRUE(m_flow.SwitchToFile(WriteScan("scan.ruv", 40, 2, 20, 1), -1, true, small));
    EXPECT_FALSE(small);
    EXPECT_TRUE(m_flow.m_questions.empty());
    EXPECT_TRUE(m_flow.IsCurrentPictureFinal());
    m_flow.SetCamera(nullptr);
}

// The renderer of capture previews from their raw data: 16-bit samples 20000, 12000, 4000,
// counting its calls.
int gPreviewRenders = 0;
std::uint16_t* RenderFromRawData(void*, CRawImageFile*, std::uint32_t* width, std::uint32_t* height, bool, int) {
    ++gPreviewRenders;
    auto* pixels = new std::uint16_t[std::size_t{*width} * *height * 3];
    for (std::size_t i = 0; i < std::size_t{*width} * *height; ++i) {
        pixels[3 * i] = 20000;
        pixels[3 * i + 1] = 12000;
        pixels[3 * i + 2] = 4000;
    }
    return pixels;
}

// Opening a camera file that an image browser rewrote (its XMP packet) mends it first: its
// unmarked 16-bit preview is rendered again from the raw data and stored with its 14-bit mark
// (the 14-bit values of that rendering, not four times them); a later opening takes the marked
// preview as it stands. The picture of a marked preview is the sensor's, still to be developed
// through the camera's pixel correction, which takes 16-bit samples. A shot no other program
// touched keeps the preview it was developed into, shown as it is.
TEST_F(CaptureFlowSwitch, OpeningARewrittenShotMendsItsPreviewSoThatItsMarkAgrees) {
    CManualClock clock;
    CClockedTestCamera camera(clock);
    m_flow.SetCamera(&camera);
    SetCapturePreviewRenderer(&RenderFromRawData);
    const struct {
        bool rewritten;
        int renders;
        bool marked;
        std::vector<std::uint16_t> shown;
    } cases[] = {
        {false, 0, false, {2000, 2000, 2000}},
        {true, 1, true, {20000, 12000, 4000}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rewritten);
        const CFileSpec shot = WriteScan("Shot 00" + std::to_string(++n) + ".ruv", 40, 30, 0, 0);
        {
            CRawImageFile file(shot);
            CSourceInfo source;
            source.SetKind(1);
            source.CreateCaptureInfo();
            ASSERT_EQ(file.WriteSourceInfo(&source), 0);
            // The previews as a shot leaves them: developed 16-bit samples, unmarked.
            const std::vector<std::uint16_t> developed(20 * 15 * 3, 8000);
            ASSERT_EQ(file.WritePreviewImage16(0, developed.data(), 20, 15), 0);
            ASSERT_EQ(file.WritePreviewImage16(1, developed.data(), 20, 15), 0);
            if (c.rewritten) {
                ASSERT_EQ(file.Open(false), 0);
                const std::vector<std::uint8_t> packet(64, 'x');
                file.GetDirectory()->SetTagValues(700, 64, 1, packet.data());
                ASSERT_EQ(file.Close(), 0);
            }
        }
        auto shown = [&] {
            const std::uint16_t* pixels = m_data.GetPreviewPixels(true);
            return std::vector<std::uint16_t>(pixels, pixels + 3);
        };
        auto marked = [&] {
            CRawImageFile file(shot);
            std::uint32_t width = 1000, height = 1000;
            bool stored14 = false;
            EXPECT_EQ(file.ReadPreviewImage16(nullptr, &width, &height, &stored14), 0);
            return stored14;
        };
        gPreviewRenders = 0;
        for (int opening = 0; opening < 2; ++opening) {
            m_flow.ClearCurrentFile();
            ASSERT_EQ(m_flow.OpenFile(shot, -1, true), 0);
            EXPECT_EQ(gPreviewRenders, c.renders);
            EXPECT_EQ(marked(), c.marked);
            EXPECT_EQ(shown(), c.shown);
            EXPECT_EQ(m_data.IsPreviewUndeveloped(), c.marked);
        }
    }
    SetCapturePreviewRenderer(nullptr);
    m_flow.SetCamera(nullptr);
}

// A shot saved from the open camera file is colour-managed as a scan is: the file's sensor
// type names the back's factory profile, which becomes the device profile that the setting's
// ".dp:" stands for; the export server develops the shot (here: one colour of the
// development's working RGB), converts it from that profile to the output profile and embeds
// the output profile.
TEST_F(CaptureFlowSwitch, AShotIsSavedFromItsFactoryProfileIntoTheOutputProfile) {
    const fs::path colours = m_folder / "icc";
    fs::create_directories(colours);
    fs::copy_file(fs::path(TestPath("VANTREL_PROFILES_FOLDER")) / "Torvenmark RGB.icc",
                  colours / "Torvenmark RGB.icc");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, (colours / "Output sRGB.icc").c_str()));
    cmsCloseProfile(srgb);
    SetSystemProfileFolders({colours.string()});
    CICMColorManager manager;
    m_data.SetColorManager(&manager);

    CManualClock clock;
    CClockedTestCamera camera(clock);
    m_flow.SetCamera(&camera);
    WriteScan("scan.ruv", 40, 30, 20, 15);
    const CFileSpec shot = In("shot.ruv");
    fs::copy_file(m_folder / "scan.ruv", m_folder / "shot.ruv");
    {
        CRawImageFile file(shot);
        CSourceInfo source;
        source.SetKind(1);
        source.CreateCaptureInfo();
        source.GetCaptureInfo()->m_ccdType = 4;
        source.GetCaptureInfo()->m_backSerial = 4711;
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    }
    bool small = false;
    ASSERT_TRUE(m_flow.SwitchToFile(shot, -1, true, small));
    EXPECT_EQ(manager.GetDeviceProfile().GetName(), "Torvenmark RGB");

    // The setup a person chooses: the device's profile in, the output profile out, embedded.
    m_correction.SetInputProfile(CFileSpec(".dp:"));
    m_correction.m_mode = 0;
    m_correction.m_embedProfile = 1;
    m_correction.SetRGBProfile(CFileSpec("Output sRGB.icc"));
    m_description.m_resolution = 254;
    m_description.m_zoom = 100.0f;
    CImageSetting* setting = m_data.MakeImageSetting(&m_correction, nullptr, &m_description);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->GetImageCorrection()->GetInputProfile().GetName(), "Torvenmark RGB");

    // The export develops the capture's mosaic (the shown file holds its stored preview only).
    const CFileSpec capture = In("capture.ruv");
    WriteCaptureFile(capture, 40, 30);
    std::uint32_t width = 0, height = 0;
    {
        CRawImageFile file(capture);
        file.GetImageSize(&width, &height);
    }
    // A saturated cyan of the working colours, which the output space cannot hold.
    const std::uint16_t working[3] = {13107, 52428, 52428};
    CFakeCamera developer;
    developer.m_develop = [&](CStream* output, CProgress*) {
        std::vector<std::uint16_t> rows(std::size_t{width} * height * 3);
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = working[i % 3];
        WriteShortArray(output, reinterpret_cast<const std::int16_t*>(rows.data()), static_cast<unsigned>(rows.size()));
        return true;
    };
    // The same shot saved with the output profile as its input profile too: the correction's
    // own rendering without a colour conversion.
    m_correction.SetInputProfile(CFileSpec("Output sRGB.icc"));
    CImageSetting* unconverted = m_data.MakeImageSetting(&m_correction, nullptr, &m_description);

    CFakeCaptureFlow exportFlow;
    CICMColorManager exportColours;
    auto* source = new CFakeTiffSource;
    auto* exportData = new CImageDataPC(source);
    exportData->SetColorManager(&exportColours);
    CTaskManagerPC tasks;
    ASSERT_NE(tasks.AddServer(new CTaskServerSaveFromRuvoPC(exportData, source, &exportFlow, &developer)), 0u);
    std::ifstream outputProfile(colours / "Output sRGB.icc", std::ios::binary);
    const std::vector<char> outputIcc((std::istreambuf_iterator<char>(outputProfile)), {});
    // The middle pixel of the TIFF saved with the setting, which embeds the output profile.
    auto save = [&](CImageSetting* with, const std::string& name, std::uint8_t pixel[3]) {
        const CFileSpec target = In(name);
        CStream* output = gStreamFactory->OpenStream(target);
        ASSERT_NE(output, nullptr);
        output->SetLength(0);
        const std::uint32_t id =
            tasks.AddTask(new CTaskContextSaveFromRuvo(capture, target, output, with, false, false, nullptr), "Save");
        ASSERT_NE(id, 0u);
        tasks.PollTasks();
        tasks.WaitForTask(id);
        ASSERT_EQ(tasks.FindTask(id)->fState, kTaskDone) << tasks.FindTask(id)->fStatusText;
        TIFF* tiff = TIFFOpen(target.GetFullPath().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t iccLength = 0;
        void* icc = nullptr;
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccLength, &icc));
        EXPECT_EQ(std::vector<char>(static_cast<char*>(icc), static_cast<char*>(icc) + iccLength), outputIcc);
        std::vector<std::uint8_t> row(TIFFScanlineSize(tiff));
        EXPECT_EQ(TIFFReadScanline(tiff, row.data(), height / 2), 1);
        TIFFClose(tiff);
        std::copy_n(row.begin() + 3 * (width / 2), 3, pixel);
    };
    std::uint8_t converted[3] = {}, plain[3] = {};
    save(setting, "shot.tif", converted);
    save(unconverted, "plain.tif", plain);

    // The colour engine's own conversion of the plain rendering between the two profiles.
    cmsHPROFILE from = cmsOpenProfileFromFile((colours / "Torvenmark RGB.icc").c_str(), "r");
    cmsHPROFILE to = cmsOpenProfileFromFile((colours / "Output sRGB.icc").c_str(), "r");
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::uint8_t expected[3] = {};
    cmsDoTransform(transform, plain, expected, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    EXPECT_LT(expected[0] + 40, plain[0]) << "the cyan is no saturated colour of the output space";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(converted[c], expected[c], 2) << c;

    m_flow.SetCamera(nullptr);
    m_data.SetColorManager(nullptr);
    SetSystemProfileFolders({});
}

// A lens with an illumination fall-off that grows with the colour temperature, so that the
// temperature the link chooses its lens for shows in the result.
bool SelectFallingOffLens(const std::uint8_t*, const std::uint8_t*, int kelvin, int count, double* coefficients) {
    for (int i = 0; i < count; ++i)
        coefficients[i] = 0.0;
    coefficients[15] = kelvin / 1000.0 * 0.002;
    coefficients[16] = 0.0001;
    return true;
}

// The image data's capture link: a camera file whose lens is known has its spans corrected
// for the lens's fall-off, for the correction's colour temperature and vignetting amount,
// at their place in the image; an unknown lens or a scan leaves them as read.
TEST_F(CaptureFlowSwitch, TheCaptureLinkCorrectsSpansForTheLensFallOff) {
    CManualClock clock;
    CClockedTestCamera camera(clock);
    m_flow.SetCamera(&camera);
    const CFileSpec scan = WriteScan("scan.ruv", 40, 30, 20, 15);
    const CFileSpec shot = In("shot.ruv");
    fs::copy_file(m_folder / "scan.ruv", m_folder / "shot.ruv");
    {
        CRawImageFile file(shot);
        CSourceInfo source;
        source.SetKind(1);
        source.CreateCaptureInfo();
        CRawCaptureInfo* capture = source.GetCaptureInfo();
        capture->m_ccdType = 4;
        capture->m_cameraBlockKind = 2;
        capture->m_cameraBlockLength = CRawCaptureInfo::kCameraBlockSize;
        capture->m_cameraBlock[1] = 0x21;
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    }
    m_data.SetCaptureLink(&m_flow);
    const int width = 4000, height = 3000;
    std::vector<std::uint16_t> span(900 * 2 * 3);
    for (std::size_t i = 0; i < span.size(); ++i)
        span[i] = static_cast<std::uint16_t>(20000 + (i * 7) % 3000);
    // What the lens chosen for a temperature does to a run of a row, or to one pixel.
    auto expected = [&](int kelvin, int count, int x, int y) {
        CLensInfo lens;
        lens.selected = SelectFallingOffLens(nullptr, nullptr, kelvin, 20, lens.coefficients);
        CCorrectChromaticAberration correction(0, 4, &lens, 4, 0, 0);
        std::vector<std::uint16_t> out(span.begin(), span.begin() + count * 3);
        if (count == 1)
            correction.CorrectIlluminationPixel(height, width, out.data(), x, y, 80);
        else
            correction.CorrectIlluminationRow(out.data(), width, height, x, y, count, 80);
        return out;
    };
    auto read = [&](int count, int x, int y) {
        std::vector<std::uint16_t> out(static_cast<std::size_t>(count) * 3);
        m_data.ReadSourcePixels(static_cast<std::uint32_t>(count), span.data(), out.data(), width, height, x, y);
        return out;
    };
    const std::vector<std::uint16_t> plain(span.begin(), span.begin() + 1200 * 3);

    bool small = false;
    SetLensSelector(&SelectFallingOffLens);
    ASSERT_TRUE(m_flow.SwitchToFile(shot, -1, true, small));
    EXPECT_TRUE(m_flow.HasSourceInformation());
    // The switch applied the file's setting: the lens values are set over it.
    m_correction.m_lensCorrection = 4;
    m_correction.m_vignetteAmount = 80;
    struct Case {
        const char* name;
        std::int32_t temperature;
        int kelvin;
        int count, x, y;
    } cases[] = {
        {"daylight without a temperature", 0, 5000, 300, 100, 40},
        {"a warm correction", 3200, 3200, 300, 100, 40},
        // Longer than the working line: corrected piece by piece at the right columns.
        {"a long run", 7500, 7500, 1200, 2500, 2900},
        {"one pixel", 6000, 6000, 1, 3999, 0},
    };
    for (const Case& c : cases) {
        m_correction.m_colorTemperature = c.temperature;
        const std::vector<std::uint16_t> got = read(c.count, c.x, c.y);
        EXPECT_EQ(got, expected(c.kelvin, c.count, c.x, c.y)) << c.name;
        EXPECT_FALSE(std::equal(got.begin(), got.end(), plain.begin())) << c.name;
    }
    // A run that leaves the image is not corrected.
    EXPECT_FALSE(m_flow.ApplyLensCorrections(span.data(), 10, width, height, width - 5, 0, 5000, 80));

    // An unknown lens and a scan: read as they are.
    m_correction.m_colorTemperature = 5000;
    SetLensSelector(nullptr);
    m_flow.ClearCurrentFile();
    ASSERT_TRUE(m_flow.SwitchToFile(shot, -1, true, small));
    m_correction.m_lensCorrection = 4;
    EXPECT_FALSE(m_flow.HasSourceInformation());
    EXPECT_EQ(read(300, 100, 40), std::vector<std::uint16_t>(plain.begin(), plain.begin() + 900));
    SetLensSelector(&SelectFallingOffLens);
    ASSERT_TRUE(m_flow.SwitchToFile(scan, -1, true, small));
    m_correction.m_lensCorrection = 4;
    EXPECT_FALSE(m_flow.HasSourceInformation());
    EXPECT_EQ(read(300, 100, 40), std::vector<std::uint16_t>(plain.begin(), plain.begin() + 900));
    SetLensSelector(nullptr);
    m_data.SetCaptureLink(nullptr);
    m_data.SetCameraPixelCorrection(nullptr);
    m_flow.SetCamera(nullptr);
}

TEST_F(CaptureFlowSwitch, RestoreBringsBackTheSavedMainImage) {
    const CFileSpec scan = WriteScan("restore.ruv", 8, 4, 4, 2);
    {
        CRawImageFile file(scan);
        EXPECT_EQ(file.RestoreFirstDirectory(), -1) << "no copy yet";
        ASSERT_EQ(file.SaveFirstDirectory(), 0);
        // The main image is developed over in place.
        ASSERT_EQ(file.Open(false), 0);
        std::vector<std::int16_t> other(8 * 4 * 3, 0x1234);
        CStream* image = file.CreateImageData(8 * 4 * 6);
        ASSERT_NE(image, nullptr);
        WriteShortArray(image, other.data(), static_cast<unsigned>(other.size()));
        ASSERT_EQ(file.Close(), 0);
    }
    // Without a file lock nothing is restored.
    EXPECT_EQ(m_flow.RestoreOriginalFile(scan), 0);
    auto firstSample = [&]() {
        TIFFSetWarningHandler(nullptr);
        TIFF* tiff = TIFFOpen(scan.GetFullPath().c_str(), "r");
        EXPECT_NE(tiff, nullptr);
        if (tiff == nullptr)
            return -1;
        std::vector<std::uint16_t> strip(static_cast<std::size_t>(TIFFStripSize(tiff)) / 2 + 1);
        const tmsize_t read = TIFFReadEncodedStrip(tiff, 0, strip.data(), TIFFStripSize(tiff));
        std::uint32_t width = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFClose(tiff);
        EXPECT_EQ(width, 8u);
        return read > 0 ? static_cast<int>(strip[0]) : -1;
    };
    EXPECT_EQ(firstSample(), 0x1234);
    CTaskManagerPC tasks;
    m_flow.SetTaskManager(&tasks);
    EXPECT_EQ(m_flow.RestoreOriginalFile(scan), 0);
    EXPECT_EQ(firstSample(), 7);
    // The stored preview is untouched.
    CRawImageFile file(scan);
    std::uint32_t pw = 1000, ph = 1000;
    std::vector<std::uint16_t> preview(4 * 2 * 3);
    ASSERT_EQ(file.ReadPreviewImage16(preview.data(), &pw, &ph, nullptr), 0);
    EXPECT_EQ(preview[0], 100);
}

TEST_F(CaptureFlowSwitch, TheCurrentFilesIPTCGoesIntoADirectoryWhenItHoldsDatasets) {
    const CFileSpec scan = WriteScan("Portrait 002.ruv", 8, 4, 6, 3);
    {
        CRawImageFile file(scan);
        file.SetIPTCValue(CTagIPTC(kIPTCByline, "Jane Roe"));
        file.WriteIPTC();
        ASSERT_EQ(file.Save(), 0);
    }
    // A TIFF copy of the file's preview directory with the flow's IPTC block; libtiff reads
    // the IPTC bytes back (empty when none was written).
    auto writeCopy = [&](const std::string& name) {
        CRawImageFile raw(scan);
        CRawImageFile::CTempOpen open(&raw, true);
        CImageFileDirectory* preview = raw.GetDirectory() != nullptr ? raw.GetDirectory()->GetNext() : nullptr;
        EXPECT_NE(preview, nullptr);
        {
            std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(In(name)));
            EXPECT_NE(stream, nullptr);
            if (!stream || !preview)
                return std::string();
            stream->SetLength(0);
            CImageFileDirectory root(stream.get(), preview);
            m_flow.WriteIPTCToDirectory(&root);
            m_flow.WriteIPTCToDirectory(nullptr);
            root.WriteAll();
        }
        std::string bytes;
        TIFFSetWarningHandler(nullptr);
        if (TIFF* tiff = TIFFOpen((m_folder / name).string().c_str(), "r")) {
            std::uint32_t count = 0;
            void* data = nullptr;
            if (TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &count, &data) == 1 && data != nullptr) {
                // The block is stored as longs: back to the file's byte order.
                std::vector<std::uint32_t> longs(static_cast<const std::uint32_t*>(data),
                                                 static_cast<const std::uint32_t*>(data) + count);
                if (TIFFIsByteSwapped(tiff) && !longs.empty())
                    TIFFSwabArrayOfLong(longs.data(), static_cast<tmsize_t>(longs.size()));
                bytes.assign(reinterpret_cast<const char*>(longs.data()), longs.size() * 4);
            }
            TIFFClose(tiff);
        } else {
            ADD_FAILURE() << "libtiff cannot open " << name;
        }
        return bytes;
    };
    EXPECT_TRUE(writeCopy("none.tif").empty()) << "a flow without a current file wrote an IPTC block";
    bool small = false;
    ASSERT_TRUE(m_flow.SwitchToFile(scan, -1, true, small));
    EXPECT_NE(writeCopy("with.tif").find("Jane Roe"), std::string::npos);
}

TEST_F(CaptureFlowSwitch, PreviewTiffBesideTheTargetFolderOrFile) {
    const CFileSpec scan = WriteScan("Portrait 001.ruv", 8, 4, 6, 3);
    {
        CRawImageFile file(scan);
        file.SetIPTCValue(CTagIPTC(kIPTCByline, "Jane"));
        file.WriteIPTC();
        ASSERT_EQ(file.Save(), 0);
    }
    fs::create_directories(m_folder / "out");
    CFileSpec folder;
    folder.SetPath((m_folder / "out").string());
    CFileSpec namedFile = In("elsewhere.tif");
    const std::vector<std::pair<CFileSpec, fs::path>> cases = {
        {folder, m_folder / "out" / "Portrait 001_prv.tif"},
        // A target naming a file writes beside it, never into a folder named after it.
        {namedFile, m_folder / "Portrait 001_prv.tif"},
    };
    TIFFSetWarningHandler(nullptr);
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(m_flow.WritePreviewFile(scan, target, 0, 0), 0);
        ASSERT_TRUE(fs::exists(expected)) << expected;
        TIFF* tiff = TIFFOpen(expected.string().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        const STiffShape shape = ReadTiffShape(tiff);
        EXPECT_EQ(shape.width, 6u);
        EXPECT_EQ(shape.height, 3u);
        EXPECT_EQ(shape.samples, 3);
        std::uint32_t iptcCount = 0;
        void* iptc = nullptr;
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &iptcCount, &iptc), 1);
        TIFFClose(tiff);
    }
    // The RGB working profile from the profile folder is embedded, as libtiff reads it.
    const fs::path profiles = m_folder / "data" / "icc";
    fs::create_directories(profiles);
    std::vector<std::uint8_t> profileBytes(300);
    for (std::size_t i = 0; i < profileBytes.size(); ++i)
        profileBytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    {
        std::ofstream out(profiles / "Working.icc", std::ios::binary);
        out.write(reinterpret_cast<const char*>(profileBytes.data()), static_cast<std::streamsize>(profileBytes.size()));
    }
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData != nullptr ? oldData : "";
    ::setenv("XDG_DATA_HOME", (m_folder / "data").string().c_str(), 1);
    CFileSpec working;
    working.SetName("Working.icc");
    ASSERT_TRUE(m_correction.SetRGBProfile(working));
    EXPECT_EQ(m_flow.WritePreviewFile(scan, folder, 0, 0), 0);
    if (oldData != nullptr)
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    m_correction.SetRGBProfile(CFileSpec());
    TIFF* tiff = TIFFOpen((m_folder / "out" / "Portrait 001_prv.tif").string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t iccCount = 0;
    void* icc = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccCount, &icc), 1);
    ASSERT_EQ(iccCount, profileBytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(icc), static_cast<std::uint8_t*>(icc) + iccCount),
              profileBytes);
    TIFFClose(tiff);

    // A raw file without a stored preview writes nothing.
    const CFileSpec bare = WriteScan("bare.ruv", 8, 4, 0, 0);
    EXPECT_EQ(m_flow.WritePreviewFile(bare, folder, 0, 0), 0);
    EXPECT_FALSE(fs::exists(m_folder / "out" / "bare_prv.tif"));
}

} // namespace capture_flow_switch_test
