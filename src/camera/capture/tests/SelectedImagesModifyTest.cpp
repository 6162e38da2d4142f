// Modifying selected images: renaming with a running number, the setting added with its crop
// and parts, the IPTC fields, and the neutral that must be readable before anything changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/SmallRawFile.h"

namespace selected_images_modify_test {

namespace fs = std::filesystem;

class SelectedImagesModify : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-modify-selected" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_list = std::make_unique<CFolderThumbnailHandler>(m_folder);
        m_list->SetFlow(&m_flow);
        m_flow.SetThumbnailHandler(m_list.get());
        // Nothing but what a test asks for.
        CModifySelectedParams& params = m_list->GetModifyParams();
        params.m_neutralise = 0;
    }
    void TearDown() override {
        m_list.reset();
        fs::remove_all(m_folder);
    }

    // A small raw file (kind 1 a camera capture, 0 a scan), listed and selected.
    CRawImageFile* AddFile(const std::string& name, int kind = 1, const std::string& caption = {},
                           bool selected = true) {
        const CFileSpec spec = m_list->In(name);
        {
            CRawImageFile file(spec);
            EXPECT_TRUE(testing_support::BeginSmallRawFile(file));
            CSourceInfo source;
            source.SetKind(kind);
            EXPECT_EQ(file.WriteSourceInfo(&source), 0);
            file.SetIPTCValue(CTagIPTC(kIPTCCaption, caption.empty() ? spec.GetDisplayName(false) : caption));
            file.SetIPTCValue(CTagIPTC(kIPTCKeywords, "old"));
            EXPECT_EQ(file.Save(), 0);
            EXPECT_EQ(file.Close(), 0);
        }
        EXPECT_EQ(m_list->AddImageFile(spec, CDateTime::Now(), CDateTime::Now()), 0);
        m_list->ApplyFilter(true);
        CRawImageFile* record = m_list->FindImage(spec, true);
        record->SetSelected(selected);
        return record;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The current setting of a file as stored on disk.
    std::unique_ptr<CImageSetting> StoredSetting(const std::string& name) {
        CRawImageFile file(m_list->In(name));
        if (file.LoadSettings() != 0 || file.GetCurrentSetting() == nullptr)
            return nullptr;
        return std::make_unique<CImageSetting>(*file.GetCurrentSetting());
    }
    std::string Caption(const std::string& name) {
        CRawImageFile file(m_list->In(name));
        return file.GetIPTCValue(kIPTCCaption, 0).GetText();
    }

    fs::path m_folder;
    CCaptureFlow m_flow;
    std::unique_ptr<CFolderThumbnailHandler> m_list;
};

TEST_F(SelectedImagesModify, RenameWithRunningNumbersAndCaptions) {
    AddFile("a.ruv");
    AddFile("b.ruv", 1, "A caption of its own");
    AddFile("c.ruv");
    AddFile("keep.ruv", 1, {}, false);
    CModifySelectedParams& params = m_list->GetModifyParams();
    params.m_rename = 1;
    params.m_renameBase = "Trip";
    params.m_nextNumber = 7;
    ASSERT_EQ(m_list->ModifyImages(nullptr), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Trip 0007.ruv", "Trip 0008.ruv", "Trip 0009.ruv", "keep.ruv"}));
    EXPECT_EQ(params.m_nextNumber, 10);
    EXPECT_NE(m_list->FindImage(m_list->In("Trip 0008.ruv"), true), nullptr);
    EXPECT_EQ(m_list->FindImage(m_list->In("a.ruv"), true), nullptr);
    // A caption that was the old base name follows the file; another one survives.
    EXPECT_EQ(Caption("Trip 0007.ruv"), "Trip 0007");
    EXPECT_EQ(Caption("Trip 0008.ruv"), "A caption of its own");

    // A name already taken in the folder gets a letter.
    for (std::int16_t i = 0; i < m_list->GetCount(false); ++i)
        m_list->SetSelected(i, m_list->GetImage(i, false)->GetFileSpec().GetName() == "keep.ruv");
    params.m_nextNumber = 7;
    ASSERT_EQ(m_list->ModifyImages(nullptr), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Trip 0007.ruv", "Trip 0007a.ruv", "Trip 0008.ruv", "Trip 0009.ruv"}));
}

TEST_F(SelectedImagesModify, ABaseNameWithAPathRenamesNothing) {
    AddFile("a.ruv");
    fs::create_directories(m_folder / "sub");
    CModifySelectedParams& params = m_list->GetModifyParams();
    params.m_rename = 1;
    params.m_nextNumber = 3;
    for (const char* base : {"../Trip", "sub/Trip", "..", "a\\b"}) {
        params.m_renameBase = base;
        ASSERT_EQ(m_list->ModifyImages(nullptr), 0) << base;
        EXPECT_EQ(Files(), (std::vector<std::string>{"a.ruv", "sub"})) << base;
        EXPECT_TRUE(fs::is_empty(m_folder / "sub"));
    }
    EXPECT_EQ(m_list->RenameImage(m_list->FindImage(m_list->In("a.ruv"), true), "../x.ruv"), -1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.ruv", "sub"}));
}

TEST_F(SelectedImagesModify, AddedSettingCropAndParts) {
    AddFile("capture.ruv", 1);
    AddFile("scan.ruv", 0);
    CModifySelectedParams& params = m_list->GetModifyParams();
    auto* correction = new CImageCorrection;
    correction->m_dustLevel = 7;
    auto* description = new CImageDescription;
    description->m_resolution = 254;
    description->m_cropLeft = description->m_cropRight = 5.0f;
    params.m_addSetting = 1;
    params.m_settingName = "Batch";
    params.m_settingMode = 1;

    struct Case {
        std::array<double, 4> crop;
        std::array<float, 4> expected; // left, right, top, bottom in centimetres (4 x 2 pixels at 254 dpi)
    } cases[] = {
        {{0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}},
        {{0.25, 0.0, 0.5, 1.0}, {0, 0, 0, 0}},
        {{0.25, 0.75, 0.5, 1.0}, {0.01f, 0.03f, 0.01f, 0.02f}},
    };
    for (const Case& c : cases) {
        params.m_setting = std::make_shared<CImageSetting>(new CImageCorrection(*correction), new CImageDescription(*description));
        params.m_crop = c.crop;
        // Bit 17 without bit 16: the dust part goes to camera captures only.
        params.m_partFlags = static_cast<std::int32_t>(0x20000u | 0x2000u | 0x20u);
        ASSERT_EQ(m_list->ModifyImages(nullptr), 0);
        EXPECT_EQ(params.m_setting, nullptr);
        auto stored = StoredSetting("capture.ruv");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetName().rfind("Batch", 0), 0u) << stored->GetName();
        EXPECT_EQ(stored->GetImageCorrection()->m_dustLevel, 7);
        // The crop is measured on the scan (the capture has no capture record for its size).
        auto scan = StoredSetting("scan.ruv");
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(scan->GetImageCorrection()->m_dustLevel, CImageCorrection().m_dustLevel);
        const CImageDescription* got = scan->GetImageDescription();
        EXPECT_NEAR(got->m_cropLeft, c.expected[0], 1e-5);
        EXPECT_NEAR(got->m_cropRight, c.expected[1], 1e-5);
        EXPECT_NEAR(got->m_cropTop, c.expected[2], 1e-5);
        EXPECT_NEAR(got->m_cropBottom, c.expected[3], 1e-5);
    }
    delete correction;
    delete description;
    CRawImageFile file(m_list->In("capture.ruv"));
    ASSERT_EQ(file.LoadSettings(), 0);
    // Three settings added and each made current; the names made unique in the file.
    EXPECT_GE(file.GetSettingCount(), 3);
    EXPECT_EQ(file.GetCurrentSettingIndex(), file.GetSettingCount() - 1);
}

// Setting mode 2 replaces the current setting: a current setting of the same name keeps it,
// any other takes the name made unique in the file; no setting is added.
TEST_F(SelectedImagesModify, ReplacingTheCurrentSettingKeepsOrMakesItsName) {
    CRawImageFile* same = AddFile("same.ruv", 1);
    AddFile("other.ruv", 1);
    CModifySelectedParams& params = m_list->GetModifyParams();
    params.m_addSetting = 1;
    params.m_partFlags = -1;
    const auto run = [&](const std::string& name, int mode, std::int32_t dustLevel) {
        auto* correction = new CImageCorrection;
        correction->m_dustLevel = static_cast<std::uint8_t>(dustLevel);
        params.m_setting = std::make_shared<CImageSetting>(correction, new CImageDescription);
        params.m_settingName = name;
        params.m_settingMode = mode;
        ASSERT_EQ(m_list->ModifyImages(nullptr), 0);
    };
    // "Batch" in both files, then "Studio" made current in the other.
    run("Batch", 1, 3);
    same->SetSelected(false);
    run("Studio", 1, 4);
    same->SetSelected(true);
    const auto count = [&](const std::string& name) {
        CRawImageFile file(m_list->In(name));
        EXPECT_EQ(file.LoadSettings(), 0);
        return file.GetSettingCount();
    };
    const int sameCount = count("same.ruv");
    const int otherCount = count("other.ruv");

    run("Batch", 2, 9);
    auto kept = StoredSetting("same.ruv");
    auto made = StoredSetting("other.ruv");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(kept->GetName(), "Batch");
    EXPECT_EQ(kept->GetImageCorrection()->m_dustLevel, 9);
    EXPECT_EQ(made->GetImageCorrection()->m_dustLevel, 9);
    // The other file holds a "Batch" already: its replaced setting takes a new name.
    EXPECT_NE(made->GetName(), "Batch");
    EXPECT_EQ(made->GetName().rfind("Batch", 0), 0u) << made->GetName();
    EXPECT_EQ(count("same.ruv"), sameCount);
    EXPECT_EQ(count("other.ruv"), otherCount);
}

TEST_F(SelectedImagesModify, IptcFields) {
    struct Case {
        std::uint8_t addKeywords;
        std::vector<std::string> keywords;
    } cases[] = {{1, {"old", "new"}}, {0, {"new"}}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AddFile("a.ruv");
        CModifySelectedParams& params = m_list->GetModifyParams();
        params.m_changeIptc = 1;
        params.m_copyright = "(c) Anna";
        params.m_byline = "Anna";
        params.m_addKeywords = c.addKeywords;
        params.m_keywords = {{"new", true}, {"off", false}};
        ASSERT_EQ(m_list->ModifyImages(nullptr), 0);
        CRawImageFile file(m_list->In("a.ruv"));
        EXPECT_EQ(file.GetIPTCValue(kIPTCCopyright, 0).GetText(), "(c) Anna");
        EXPECT_EQ(file.GetIPTCValue(kIPTCByline, 0).GetText(), "Anna");
        std::vector<std::string> keywords;
        for (const CTagIPTC& d : file.GetIPTCHandler().GetDatasets())
            if (d.IsKeyword())
                keywords.push_back(d.GetText());
        EXPECT_EQ(keywords, c.keywords);
    }
}

// The dialog's texts are UTF-8; the file's IPTC texts are Windows-1252, as the information
// window reads and writes them. A caption written as UTF-8 by an older run still follows a
// rename.
TEST_F(SelectedImagesModify, IptcTextsAreStoredInWindows1252) {
    AddFile("Caf\xC3\xA9.ruv", 1, "Caf\xC3\xA9");
    CModifySelectedParams& params = m_list->GetModifyParams();
    params.m_changeIptc = 1;
    params.m_copyright = "\xC2\xA9 Zo\xC3\xAB";
    params.m_byline = "Zo\xC3\xAB";
    params.m_addKeywords = 0;
    params.m_keywords = {{"Caf\xC3\xA9 \xE2\x82\xAC", true}, {"\xD0\x96", true}};
    params.m_rename = 1;
    params.m_renameBase = "Cr\xC3\xA8me";
    params.m_nextNumber = 1;
    ASSERT_EQ(m_list->ModifyImages(nullptr), 0);
    ASSERT_EQ(Files(), (std::vector<std::string>{"Cr\xC3\xA8me 0001.ruv"}));
    const std::string name = Files()[0];
    CRawImageFile file(m_list->In(name));
    EXPECT_EQ(file.GetIPTCValue(kIPTCCopyright, 0).GetText(), "\xA9 Zo\xEB");
    EXPECT_EQ(file.GetIPTCValue(kIPTCByline, 0).GetText(), "Zo\xEB");
    std::vector<std::string> keywords;
    for (const CTagIPTC& d : file.GetIPTCHandler().GetDatasets())
        if (d.IsKeyword())
            keywords.push_back(d.GetText());
    EXPECT_EQ(keywords, (std::vector<std::string>{"Caf\xE9 \x80", "?"}));
    EXPECT_EQ(Caption(name), "Cr\xE8me 0001");
}

TEST_F(SelectedImagesModify, NeutralFromACurrentFileWithoutOneChangesNothing) {
    AddFile("a.ruv");
    AddFile("b.ruv");
    m_flow.SetCurrentFile(m_list->In("a.ruv"));
    CModifySelectedParams& params = m_list->GetModifyParams();
    params.m_neutralise = 1;
    params.m_rename = 1;
    params.m_renameBase = "Trip";
    params.m_changeIptc = 1;
    params.m_byline = "Anna";
    EXPECT_EQ(m_list->ModifyImages(nullptr), -400);
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.ruv", "b.ruv"}));
    EXPECT_EQ(params.m_nextNumber, 1);
    CRawImageFile file(m_list->In("b.ruv"));
    EXPECT_EQ(file.GetIPTCValue(kIPTCByline, 0).GetText(), "");
    EXPECT_EQ(m_flow.GetCaptureState(), 0);
}

} // namespace selected_images_modify_test
