#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "camera/capture/CaptureFlow.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"

namespace capture_flow_files_test {

namespace fs = std::filesystem;

// A flow with a fixed clock and zone, over a scratch capture folder.
class CClockedFlow : public CCaptureFlow {
public:
    CDateTime GetCurrentDate() override { return CDateTime(2009, 3, 7, 14, 5, 9); }
    std::int32_t GetTimeZoneOffset() override { return m_zone; }
    std::int32_t m_zone = -5400;
};

class CaptureFlowFiles : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-capture-flow-files" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "clones");
        m_flow.SetCaptureFolder(Folder(m_folder));
        m_flow.SetClonesFolder(Folder(m_folder / "clones"));
        m_flow.SetFlowPreferences(&m_preferences);
        m_preferences.GetScanRuvoPreferences()->SetFileName(std::string("Scan"));
        m_preferences.SetCopyright("(c) Studio");
        m_preferences.SetByline("Ann");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static CFileSpec Folder(const fs::path& path) {
        CFileSpec spec;
        spec.SetPath(path.string());
        return spec;
    }
    static CFileSpec File(const fs::path& path) {
        CFileSpec spec = Folder(path.parent_path());
        spec.SetName(path.filename().string());
        return spec;
    }
    void Touch(const fs::path& path) { std::ofstream(path) << "x"; }
    std::string Name(const CFileSpec& spec) { return fs::path(spec.GetFullPath()).lexically_relative(m_folder).string(); }

    // A small raw scan file written with the project's raw file writer.
    CFileSpec WriteRawFile(const std::string& name) {
        CFileSpec spec = Folder(m_folder);
        spec.AppendToName(name);
        CRawImageFile file(spec);
        file.SetWidth(4);
        file.SetHeight(2);
        EXPECT_EQ(file.Open(false), 0);
        CStream* image = file.CreateImageData(4 * 2 * 6);
        EXPECT_NE(image, nullptr);
        const std::int16_t samples[24] = {};
        if (image)
            WriteShortArray(image, samples, 24);
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }

    fs::path m_folder;
    CPreferences m_preferences;
    CClockedFlow m_flow;
};

TEST_F(CaptureFlowFiles, NewCaptureFilesAreNumberedAboveTheHighest) {
    CFileSpec spec;
    EXPECT_EQ(Name(m_flow.MakeNewCaptureFileSpec(spec)), "Scan 001.ruv");
    for (const char* name : {"Scan 007.ruv", "Scan 12a.ruv", "Scan 0100.ruv", "Shot 500.ruv", "Scan 99999999999.ruv"})
        Touch(m_folder / name);
    EXPECT_EQ(Name(m_flow.MakeNewCaptureFileSpec(spec)), "Scan 101.ruv");
    Touch(m_folder / "Scan 999.ruv");
    EXPECT_EQ(Name(m_flow.MakeNewCaptureFileSpec(spec)), "Scan 1000.ruv");
    // A base name that would leave the folder is not used.
    m_preferences.GetScanRuvoPreferences()->SetFileName(std::string("../up"));
    EXPECT_EQ(Name(m_flow.MakeNewCaptureFileSpec(spec)), "Scan 1000.ruv");
}

TEST_F(CaptureFlowFiles, FinalTIFFsFolderIsCreated) {
    CFileSpec spec;
    EXPECT_EQ(Name(m_flow.MakeFinalTIFFSpec(spec, "Shot 001.ruv")), "Final TIFFs/Shot 001.tif");
    EXPECT_TRUE(fs::is_directory(m_folder / "Final TIFFs"));
    EXPECT_EQ(Name(m_flow.MakeFinalTIFFSpec(spec, "Shot.tiff")), "Final TIFFs/Shot.tiff.tif");
}

TEST_F(CaptureFlowFiles, CloneNamesSkipTakenFilesAndStopBelowTheLimit) {
    const CFileSpec source = File(m_folder / "X.ruv");
    CFileSpec clone;
    ASSERT_TRUE(m_flow.MakeCloneFileSpec(source, clone));
    EXPECT_EQ(Name(clone), "clones/cX.ruv");
    Touch(m_folder / "clones" / "cX.ruv");
    for (char c = 'a'; c <= 'z'; ++c)
        Touch(m_folder / "clones" / (std::string("cX") + c + ".ruv"));
    ASSERT_TRUE(m_flow.MakeCloneFileSpec(source, clone));
    EXPECT_EQ(Name(clone), "clones/cXza.ruv");
    // "c" + 25 characters is 26: its last letter y is raised to z, then a further letter would
    // make 27 characters.
    const CFileSpec longSource = File(m_folder / "abcdefghijklmnopqrstuvwxy.ruv");
    ASSERT_TRUE(m_flow.MakeCloneFileSpec(longSource, clone));
    EXPECT_EQ(Name(clone), "clones/cabcdefghijklmnopqrstuvwxy.ruv");
    Touch(clone.GetFullPath());
    ASSERT_TRUE(m_flow.MakeCloneFileSpec(longSource, clone));
    EXPECT_EQ(Name(clone), "clones/cabcdefghijklmnopqrstuvwxz.ruv");
    Touch(clone.GetFullPath());
    EXPECT_FALSE(m_flow.MakeCloneFileSpec(longSource, clone));
    m_flow.SetClonesFolder(CFileSpec());
    EXPECT_FALSE(m_flow.MakeCloneFileSpec(source, clone));
}

TEST_F(CaptureFlowFiles, PreviewFileLiesBesideTheTarget) {
    const CFileSpec raw = File(m_folder / "Shot 001.ruv");
    CFileSpec folder = Folder(m_folder);
    CFileSpec spec = CCaptureFlow::MakePreviewFileSpec(raw, folder);
    EXPECT_EQ(Name(spec), "Shot 001_prv.tif");
    EXPECT_EQ(spec.GetType(), 0x54494646u);
    EXPECT_EQ(spec.GetCreator(), 0x3842494Du);
    // A target naming a file gives its folder.
    Touch(m_folder / "other.tif");
    EXPECT_EQ(Name(CCaptureFlow::MakePreviewFileSpec(raw, File(m_folder / "other.tif"))), "Shot 001_prv.tif");
}

TEST_F(CaptureFlowFiles, DefaultIPTCIsReadBackFromTheRawFile) {
    const CFileSpec spec = WriteRawFile("Shot 001.ruv");
    {
        CRawImageFile raw(spec);
        ASSERT_EQ(raw.Open(false), 0);
        CCaptureFlow::SetDefaultIPTC(&raw, &m_flow);
        ASSERT_EQ(raw.Save(), 0);
        raw.Close();
    }
    CRawImageFile back(spec);
    ASSERT_EQ(back.Open(true), 0);
    back.ReadIPTC();
    EXPECT_EQ(back.GetIPTCValue(0, 0).GetText(), std::string("\x00\x02", 2));
    EXPECT_EQ(back.GetIPTCValue(116, 0).GetText(), "(c) Studio");
    EXPECT_EQ(back.GetIPTCValue(80, 0).GetText(), "Ann");
    EXPECT_EQ(back.GetIPTCValue(120, 0).GetText(), "Shot 001");
    EXPECT_EQ(back.GetIPTCValue(55, 0).GetText(), "20090307");
    EXPECT_EQ(back.GetIPTCValue(56, 0).GetText(), "140509-0130");
    back.Close();

    if (tifftest::HasTool("exiftool")) {
        const std::string out = tifftest::RunTool({"exiftool", "-s", "-IPTC:all", spec.GetFullPath()});
        EXPECT_NE(out.find("Shot 001"), std::string::npos) << out;
        EXPECT_NE(out.find("(c) Studio"), std::string::npos) << out;
        EXPECT_NE(out.find("2009:03:07"), std::string::npos) << out;
    }
}

TEST_F(CaptureFlowFiles, UnknownZoneWritesNoTime) {
    m_flow.m_zone = -1;
    const CFileSpec spec = WriteRawFile("Shot 002.ruv");
    {
        CRawImageFile raw(spec);
        ASSERT_EQ(raw.Open(false), 0);
        CCaptureFlow::SetDefaultIPTC(&raw, &m_flow);
        ASSERT_EQ(raw.Save(), 0);
        raw.Close();
    }
    CRawImageFile back(spec);
    ASSERT_EQ(back.Open(true), 0);
    back.ReadIPTC();
    EXPECT_EQ(back.GetIPTCValue(55, 0).GetText(), "20090307");
    EXPECT_EQ(back.GetIPTCValue(56, 0).GetText(), "");
    back.Close();
}

} // namespace capture_flow_files_test
