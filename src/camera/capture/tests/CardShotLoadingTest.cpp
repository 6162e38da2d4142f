// Loading card shots into the capture folder: the names of the new files, which shots take
// part, the disk check, the capture error codes of the transfer, and what the new files hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "color/ColorManager.h"
#include "camera/storage/CardShotNames.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/ShotHeaderTiff.h"
#include "testing/SmallRawFile.h"

namespace card_shot_loading_test {

namespace fs = std::filesystem;

TEST(CardShotNames, BaseNameAndNumber) {
    struct Case {
        std::string base;
        std::int32_t first;
        std::int32_t ordinal;
        std::string shot;
        std::string expected;
    } cases[] = {
        {"", -1, 1, "AB12", "AB 0012.ruv"},
        {"", -1, 1, "Shot 0042", "Shot  0042.ruv"},
        {"", -1, 4, "NoDigits", "NoDigits 0000.ruv"},
        {"Model", 100, 1, "AB12", "Model 0100.ruv"},
        {"Model", 100, 3, "AB12", "Model 0102.ruv"},
        {"", 7, 2, "X5", "X 0008.ruv"},
        {"", -1, 1, "P12345", "P 12345.ruv"},
        // Names from the card never lead out of the capture folder.
        {"", -1, 1, "../../etc/x1", "______etc_x 0001.ruv"},
        {"", -1, 1, ".hidden3", "_hidden 0003.ruv"},
        {"", -1, 1, std::string("a\nb\x01") + "2", "a_b_ 0002.ruv"},
        {"a\\b", 1, 1, "", "a_b 0001.ruv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeCardShotFileName(c.base, c.first, c.ordinal, c.shot), c.expected) << c.shot;
}

TEST(CardShotNames, ExposureMenuPositions) {
    const std::pair<int, int> shutter[] = {{0, 0}, {30, 0}, {33, 1}, {37, 2}, {40, 3}, {179, 44}, {180, 45}, {250, 45}};
    for (auto [code, position] : shutter)
        EXPECT_EQ(ShutterCodeToIndex(code), position) << code;
    const std::pair<int, int> aperture[] = {{20, 0}, {23, 1}, {27, 2}, {130, 33}};
    for (auto [code, position] : aperture)
        EXPECT_EQ(ApertureCodeToIndex(code), position) << code;
}

// The capture folder's list with a settable free space.
class CCaptureFolderList : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;
    std::uint64_t GetFreeSpaceKB() override { return m_freeKB; }
    std::uint64_t m_freeKB = 1ull << 30;
};

// The card list: shots are "transferred" by writing a small raw file with the shot's source
// record; each shot's result code comes from a table, and messages are recorded.
class CCardList : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;

    std::map<std::string, int> m_codes;    // by shot name
    std::vector<std::string> m_transferred; // shot names, in order
    std::vector<std::string> m_messages;    // "section:number suffix"
    std::vector<std::string> m_deleted;
    int m_questions = 0;
    bool m_answer = true;

    void ShowCatalogueMessage(std::int16_t section, int number, const std::string& suffix) override {
        m_messages.push_back(std::to_string(section) + ":" + std::to_string(number) + suffix);
    }
    bool AskCatalogueQuestion(std::int16_t section, int number) override {
        ++m_questions;
        m_messages.push_back("ask " + std::to_string(section) + ":" + std::to_string(number));
        return m_answer;
    }
    void ShowErrorText(const std::string& text) override { m_messages.push_back(text); }
    std::unique_ptr<IK40TransferCamera> MakeTransferCamera() override { return nullptr; }
    int TransferCardShot(K40Transfer&, CRawImageFile* shot, CRawImageFile* target, CProgress*) override {
        const std::string name = shot->GetFileSpec().GetName();
        m_transferred.push_back(name);
        const int code = m_codes.count(name) ? m_codes[name] : 0;
        if (code != 0 && code != 2)
            return code;
        EXPECT_TRUE(testing_support::BeginSmallRawFile(*target));
        CSourceInfo source(*shot->GetCardRecord());
        source.SetKind(1);
        EXPECT_EQ(target->WriteSourceInfo(&source), 0);
        EXPECT_EQ(target->Save(), 0);
        EXPECT_EQ(target->Close(), 0);
        return code;
    }
    void DeleteCardShot(CRawImageFile* shot, bool deferred) override {
        EXPECT_FALSE(deferred);
        m_deleted.push_back(shot->GetFileSpec().GetName());
    }
};

class CardShotLoading : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_root = fs::temp_directory_path() / "vantrel-card-loading" /
                 (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "capture");
        fs::create_directories(m_root / "card");
        m_folder = std::make_unique<CCaptureFolderList>(m_root / "capture");
        m_card = std::make_unique<CCardList>(m_root / "card");
        m_card->SetCardList(true);
        m_card->SetFlow(&m_flow);
        m_folder->SetFlow(&m_flow);
        m_flow.SetThumbnailHandler(m_folder.get());
        m_flow.SetCaptureFolder(m_folder->GetFolder());
    }
    void TearDown() override {
        m_card.reset();
        m_folder.reset();
        fs::remove_all(m_root);
    }

    // A shot of the card: its name, card identity, approval, exposure codes and selection.
    CRawImageFile* AddShot(const std::string& name, std::uint32_t id, bool selected = true, int rating = 0,
                           int shutter = 70, int aperture = 80) {
        auto* record = new CK40_ImageData;
        record->m_fileSpec.SetName(name);
        record->m_imageID = id;
        record->m_backSN = 4711;
        record->m_version = rating > 0 ? 15 : 0;
        record->m_rating = rating;
        record->m_shutterCode = shutter;
        record->m_apertureCode = aperture;
        record->m_width = 4;
        record->m_height = 2;
        auto* shot = new CRawImageFile(record);
        shot->SetSelected(selected);
        m_card->AddImage(shot);
        return shot;
    }
    std::vector<std::string> CaptureFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root / "capture"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::int16_t Load(std::int32_t kind, const std::string& base, std::int32_t first, bool deleteAfter = false,
                      std::uint32_t mask = 0) {
        return m_card->LoadImages(nullptr, kind, deleteAfter, base, first, nullptr, mask, false);
    }

    fs::path m_root;
    CCaptureFlow m_flow;
    std::unique_ptr<CCaptureFolderList> m_folder;
    std::unique_ptr<CCardList> m_card;
};

TEST_F(CardShotLoading, MatchingShotsBecomeNumberedRawFilesWithTheirIds) {
    AddShot("AB12", 1);
    AddShot("AB13", 2, false);
    AddShot("AB14", 3);
    AddShot("AB15", 4);
    m_card->ApplyFilter(false);
    EXPECT_EQ(Load(CThumbnailHandler::eLoadSelected, "Model", 100), 0);
    EXPECT_EQ(CaptureFiles(), (std::vector<std::string>{"Model 0100.ruv", "Model 0101.ruv", "Model 0102.ruv"}));
    ASSERT_EQ(m_folder->GetCount(true), 3);
    // The new files are listed with the card identity of their shots.
    CRawImageFile* listed = m_folder->FindImage(m_folder->In("Model 0101.ruv"), true);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetBackSerial(), 4711u);
    EXPECT_EQ(listed->GetShotValue(), 3u);
    EXPECT_EQ(m_flow.GetCaptureState(), 0);
    EXPECT_EQ(m_card->m_calls["RedrawImage"], 3);
    EXPECT_TRUE(m_card->m_messages.empty());

    // Loading again: every selected shot's copy is in the capture folder already.
    m_card->m_transferred.clear();
    EXPECT_EQ(Load(CThumbnailHandler::eLoadSelected, "Model", 100), 0);
    EXPECT_TRUE(m_card->m_transferred.empty());
    EXPECT_EQ(m_folder->GetCount(true), 3);
}

TEST_F(CardShotLoading, OwnNamesApprovalKindAndSettingValues) {
    AddShot("AB12", 1, false, 2, 37, 130);
    AddShot("Shot 0042", 2, false, 1);
    AddShot("CD7", 3, false, 0);
    m_card->ApplyFilter(false);
    // Approval mask: levels 1 and 2.
    EXPECT_EQ(Load(CThumbnailHandler::eLoadApproval, "", -1, false, 0x6), 0);
    EXPECT_EQ(CaptureFiles(), (std::vector<std::string>{"AB 0012.ruv", "Shot  0042.ruv"}));
    CRawImageFile file(m_folder->In("AB 0012.ruv"));
    EXPECT_EQ(file.GetApprovalLevel(), 2);
    ASSERT_EQ(file.LoadSettings(), 0);
    CImageSetting* setting = file.GetSetting(0);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->GetName(), "+");
    ASSERT_NE(setting->GetImageDescription(), nullptr);
    EXPECT_EQ(setting->GetImageDescription()->m_exposure, 2);
    EXPECT_EQ(setting->GetImageDescription()->m_aperture, 33);
    EXPECT_EQ(file.GetIPTCValue(kIPTCCaption, 0).GetText(), "AB 0012");
}

// A shot read from the back's memory has no file yet, only the name the back gave it: the
// loaded file is named from that name (never " 0000.ruv"), kept inside the capture folder.
TEST_F(CardShotLoading, ShotsFromTheBacksMemoryAreNamedByTheirCardNames) {
    for (const auto& [name, id] : {std::pair<std::string, std::uint32_t>{"SHOT0007", 7}, {"../x3", 3}}) {
        auto* record = new CK40_ImageData;
        record->SetImageName(name);
        record->m_imageID = id;
        record->m_backSN = 4711;
        record->m_width = 4;
        record->m_height = 2;
        m_card->AddImage(new CRawImageFile(record));
    }
    m_card->ApplyFilter(false);
    ASSERT_NE(m_card->GetImage(0, true), nullptr);
    EXPECT_EQ(m_card->GetImage(0, true)->GetBaseName(), "SHOT0007");
    EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1), 0);
    EXPECT_EQ(CaptureFiles(), (std::vector<std::string>{"SHOT 0007.ruv", "___x 0003.ruv"}));
}

// A back whose identity names its profiles, and a colour manager that answers every profile
// question with the file of the device text it is asked for.
class CProfileCamera : public CClockedTestCamera {
public:
    using CClockedTestCamera::CClockedTestCamera;
    void GetBackIdentity(std::string& idText, std::string& modelName) override {
        idText = m_identity;
        modelName = "Model";
    }
    std::string m_identity = "4711_99";
};

class CProfileColorManager : public CColorManager {
public:
    void GetDeviceProfileFor(CFileSpec& result, const std::string& profileName, const char* deviceId) override {
        m_asked.push_back(profileName + " | " + deviceId);
        result.SetName(std::string(deviceId) + ".icc");
    }
    std::vector<std::string> m_asked;
};

// Each new file's input profile is the one the camera names for the shot's back: the back's
// identity and the number "%.8i" form the device text; without a camera, or with a back whose
// identity names no profile, the file keeps "Calvex Default".
TEST_F(CardShotLoading, TheNewFilesInputProfileIsTheOneTheCameraNamesForTheBack) {
    auto inputProfile = [this](const std::string& name) {
        CRawImageFile file(m_folder->In(name));
        EXPECT_EQ(file.LoadSettings(), 0);
        CImageSetting* setting = file.GetSetting(0);
        return setting != nullptr && setting->GetImageCorrection() != nullptr
                   ? setting->GetImageCorrection()->GetInputProfile().GetName()
                   : std::string("(none)");
    };
    CManualClock clock;
    CProfileCamera camera(clock);
    CProfileColorManager manager;
    camera.SetColorManager(&manager);
    struct Case {
        const char* what;
        bool withCamera;
        std::string identity;
        std::string profile;
        std::vector<std::string> asked;
    } cases[] = {
        {"no camera", false, "4711_99", "Calvex Default", {}},
        {"a back with an identity", true, "4711_99", "Cb4711_99 00004711.icc",
         {camera.GetColorDeviceName(0) + " | Cb4711_99 00004711"}},
        {"a back without one", true, "", "Calvex Default", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        manager.m_asked.clear();
        camera.m_identity = c.identity;
        m_card->SetCamera(c.withCamera ? &camera : nullptr);
        AddShot("P1", 1);
        m_card->ApplyFilter(false);
        EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1), 0);
        m_card->SetCamera(nullptr);
        EXPECT_EQ(inputProfile("P 0001.ruv"), c.profile);
        EXPECT_EQ(manager.m_asked, c.asked);
    }
}

TEST_F(CardShotLoading, FreeSpaceCheckAtTheBoundary) {
    AddShot("A1", 1);
    AddShot("A2", 2);
    AddShot("A3", 3);
    m_card->ApplyFilter(false);
    m_folder->m_freeKB = (42 * 3 + 30 - 1) * 1024 + 1023;
    EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1), 1);
    EXPECT_EQ(m_card->m_messages, (std::vector<std::string>{"18:6"}));
    EXPECT_TRUE(m_card->m_transferred.empty());
    EXPECT_TRUE(CaptureFiles().empty());

    m_card->m_messages.clear();
    m_folder->m_freeKB = (42 * 3 + 30) * 1024;
    EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1), 0);
    EXPECT_EQ(m_card->m_transferred.size(), 3u);
    EXPECT_TRUE(m_card->m_messages.empty());
}

TEST_F(CardShotLoading, CaptureErrorsOfTheTransfer) {
    struct Case {
        const char* what;
        std::map<std::string, int> codes;
        bool answer;
        std::int16_t result;
        std::vector<std::string> transferred;
        std::vector<std::string> files;
        std::vector<std::string> messages;
        int questions;
    } cases[] = {
        {"-22 stops after that shot", {{"S2", -22}}, true, 1, {"S1", "S2"}, {"S 0001.ruv"}, {"2:13"}, 0},
        {"a failure goes on", {{"S2", -5}}, true, 1, {"S1", "S2", "S3"}, {"S 0001.ruv", "S 0003.ruv"}, {"2:4"}, 0},
        {"unknown code", {{"S1", -77}}, true, 1, {"S1", "S2", "S3"}, {"S 0002.ruv", "S 0003.ruv"},
         {"Unhandled capture error: -77"}, 0},
        {"code 2 asked once, yes keeps the files", {{"S1", 2}, {"S3", 2}}, true, 0, {"S1", "S2", "S3"},
         {"S 0001.ruv", "S 0002.ruv", "S 0003.ruv"}, {"ask 2:10"}, 1},
        {"code 2 answered no stops", {{"S2", 2}}, false, 1, {"S1", "S2"}, {"S 0001.ruv"}, {"ask 2:10"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        AddShot("S1", 1);
        AddShot("S2", 2);
        AddShot("S3", 3);
        m_card->ApplyFilter(false);
        m_card->m_codes = c.codes;
        m_card->m_answer = c.answer;
        EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1), c.result);
        EXPECT_EQ(m_card->m_transferred, c.transferred);
        EXPECT_EQ(CaptureFiles(), c.files);
        EXPECT_EQ(m_card->m_messages, c.messages);
        EXPECT_EQ(m_card->m_questions, c.questions);
        EXPECT_EQ(m_folder->GetCount(true), static_cast<std::int16_t>(c.files.size()));
    }
}

TEST_F(CardShotLoading, DeleteAfterLoadingTakesTheShotsOffTheCard) {
    AddShot("D1", 1);
    AddShot("D2", 2);
    m_card->ApplyFilter(false);
    m_card->m_codes["D2"] = -5;
    EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1, true), 1);
    EXPECT_EQ(m_card->m_deleted, (std::vector<std::string>{"D1"}));
    ASSERT_EQ(m_card->GetCount(true), 1);
    EXPECT_EQ(m_card->GetImage(0, true)->GetFileSpec().GetName(), "D2");
}

TEST_F(CardShotLoading, AShotWithoutCardRecordIsReportedAndPassedOver) {
    m_card->AddImage(new CRawImageFile(m_card->In("loose.ruv")));
    AddShot("E1", 1);
    m_card->ApplyFilter(false);
    EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1), 0);
    EXPECT_EQ(m_card->m_messages, (std::vector<std::string>{"2:1 (loose.ruv)"}));
    EXPECT_EQ(CaptureFiles(), (std::vector<std::string>{"E 0001.ruv"}));
}

// A back's DNG file listed from a folder is loaded like a card's shot: opening it describes
// it as a card record (its sensor type from the maker note), so it is transferred, not
// reported as a shot without one.
TEST_F(CardShotLoading, ABacksDngFileIsLoadedThroughTheCardRecordItsOpeningMakes) {
    namespace ts = testing_support;
    ts::Shot shot;
    shot.ifd0 = {ts::Rationals(50721, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1}, 10)};
    shot.maker = {ts::Longs(17, {8})};
    const CFileSpec spec = m_card->In("R0000042.dng");
    {
        const ts::Bytes bytes = ts::Build(shot);
        std::ofstream out(spec.GetFullPath(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto* file = new CRawImageFile(spec);
    ASSERT_EQ(file->GetFileKind(), CRawImageFile::eDngFile);
    m_card->AddImage(file);
    m_card->ApplyFilter(false);
    EXPECT_EQ(Load(CThumbnailHandler::eLoadAll, "", -1), 0);
    EXPECT_TRUE(m_card->m_messages.empty());
    EXPECT_EQ(m_card->m_transferred, (std::vector<std::string>{"R0000042.dng"}));
    const std::vector<std::string> files = CaptureFiles();
    ASSERT_EQ(files.size(), 1u);
    CRawImageFile loaded(m_folder->In(files[0]));
    ASSERT_NE(loaded.GetSourceInfo(), nullptr);
    ASSERT_NE(loaded.GetSourceInfo()->GetCaptureInfo(), nullptr);
    EXPECT_EQ(loaded.GetSourceInfo()->GetCaptureInfo()->m_ccdType, 8);
}

} // namespace card_shot_loading_test
