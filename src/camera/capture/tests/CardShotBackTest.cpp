// Loading card shots from a simulated back: the list's own transfer reads each shot's samples
// from the back's card into a numbered raw file of the capture folder, and a shot the back
// refuses leaves no file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/storage/tests/TransferCameraRig.h"
#include "color/ColorManager.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "testing/FolderThumbnailHandler.h"

namespace card_shot_back_test {

namespace fs = std::filesystem;

constexpr std::uint32_t kBack = 4321;

// The samples of a shot of the back's sensor: 4134 x 4128 words.
constexpr std::size_t kShotBytes = 2u * 4134 * 4128;

std::vector<std::uint8_t> ShotBytes(unsigned seed) {
    std::vector<std::uint8_t> bytes(kShotBytes);
    const std::size_t count = bytes.size();
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    return bytes;
}

// The back's card directory with one entry per shot (file ids 5, 6, ...) and the shots' bytes
// on the back's card.
void PutShotsOnCard(CTransferCameraRig& rig, const std::vector<std::vector<std::uint8_t>>& shots) {
    const auto count = static_cast<std::uint32_t>(shots.size());
    rig.SetCardDirectory();
    CK40_ImageDirectoryEntry* entries = rig.directory->CreateEntries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        entries[i].fileId = 5 + i;
        entries[i].backId = kBack;
        entries[i].inUse = 1;
    }
    rig.directory->SetEntryCount(count);
    rig.directory->SetSlotCount(count);
    for (std::uint32_t i = 0; i < count; ++i)
        rig.back->SetCardFile(kBack, 5 + i, shots[i]);
}

class CCaptureFolderList : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;
    std::uint64_t GetFreeSpaceKB() override { return 1ull << 30; }
};

// The card list of a back: its transfers run over a simulated back whose card the test fills.
class CBackCardList : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;
    std::unique_ptr<IK40TransferCamera> MakeTransferCamera() override {
        auto rig = std::make_unique<CTransferCameraRig>(3);
        rig->maxTransfer = 2048000;
        prepare(*rig);
        return rig;
    }
    void ShowCatalogueMessage(std::int16_t section, int number, const std::string& suffix) override {
        messages.push_back(std::to_string(section) + ":" + std::to_string(number) + suffix);
    }
    void ShowErrorText(const std::string& text) override { messages.push_back(text); }
    // Each shot's input profile: the first keeps the file name it is given, later ones get their own.
    void MakeInputProfileSpec(CFileSpec* out, std::int32_t) override {
        if (++profileCalls > 1)
            out->SetName("Shot Profile " + std::to_string(profileCalls));
    }
    std::function<void(CTransferCameraRig&)> prepare;
    std::vector<std::string> messages;
    int profileCalls = 0;
};

// A colour manager that records the profiles it is given, in order; each input profile with
// the convert switch that the set before it left.
class CRecordingColorManager : public CColorManager {
public:
    bool SetInputProfile(CFileSpec spec) override {
        applied.push_back("input " + spec.GetName() + " after convert " + std::to_string(int(GetOutputProfilesOn())));
        return CColorManager::SetInputProfile(spec);
    }
    bool SetRGBProfile(CFileSpec spec) override {
        applied.push_back("rgb " + spec.GetName());
        return CColorManager::SetRGBProfile(spec);
    }
    bool SetCMYKProfile(CFileSpec spec) override {
        applied.push_back("cmyk " + spec.GetName());
        return CColorManager::SetCMYKProfile(spec);
    }
    bool SetGrayProfile(CFileSpec spec) override {
        applied.push_back("gray " + spec.GetName());
        return CColorManager::SetGrayProfile(spec);
    }
    std::vector<std::string> applied;
};

class CardShotBack : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_root = fs::temp_directory_path() / "vantrel-card-back" /
                 (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "capture");
        fs::create_directories(m_root / "card");
        m_folder = std::make_unique<CCaptureFolderList>(m_root / "capture");
        m_card = std::make_unique<CBackCardList>(m_root / "card");
        m_card->SetCardList(true);
        m_card->SetFlow(&m_flow);
        m_folder->SetFlow(&m_flow);
        m_flow.SetThumbnailHandler(m_folder.get());
        m_flow.SetCaptureFolder(m_folder->GetFolder());
    }
    void TearDown() override {
        m_card.reset();
        m_folder.reset();
        SetStreamFactory(nullptr);
        fs::remove_all(m_root);
    }
    // A shot of the back's card under the file id: the sensor's lines and its 4080 x 4080
    // active area.
    void AddShot(const std::string& name, std::uint32_t fileId) {
        auto* record = new CK40_ImageData;
        record->m_fileSpec.SetName(name);
        record->m_sequence = 1;
        record->m_imageID = fileId;
        record->m_backSN = kBack;
        record->m_ccd = 4;
        record->m_width = 4134;
        record->m_height = 4128;
        record->m_cropLeft = 37;
        record->m_cropTop = 28;
        record->m_cropRight = 37 + 4080;
        record->m_cropBottom = 28 + 4080;
        record->m_shotIndex = 'A';
        record->SetImageName(name);
        auto* shot = new CRawImageFile(record);
        shot->SetSelected(true);
        m_card->AddImage(shot);
    }
    std::vector<std::string> CaptureFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root / "capture"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::uint16_t> StoredSamples(const CFileSpec& spec) {
        CRawImageFile reader(spec);
        std::uint32_t count = 0;
        reader.ReadRawData(nullptr, &count);
        std::vector<std::uint16_t> samples(count);
        reader.ReadRawData(samples.data(), &count);
        return samples;
    }

    fs::path m_root;
    CCaptureFlow m_flow;
    std::unique_ptr<CCaptureFolderList> m_folder;
    std::unique_ptr<CBackCardList> m_card;
};

TEST_F(CardShotBack, ShotsOfTheBacksCardBecomeRawFilesWithTheirSamples) {
    const std::vector<std::uint8_t> first = ShotBytes(1);
    const std::vector<std::uint8_t> second = ShotBytes(2);
    m_card->prepare = [&](CTransferCameraRig& rig) { PutShotsOnCard(rig, {first, second}); };
    AddShot("AB12", 5);
    AddShot("AB13", 6);
    m_card->ApplyFilter(false);
    ASSERT_EQ(m_card->LoadImages(nullptr, CThumbnailHandler::eLoadSelected, false, "", -1, nullptr, 0, false), 0)
        << (m_card->messages.empty() ? "" : m_card->messages[0]);
    EXPECT_TRUE(m_card->messages.empty());
    EXPECT_EQ(CaptureFiles(), (std::vector<std::string>{"AB 0012.ruv", "AB 0013.ruv"}));
    // Each file holds its own shot's corrected samples (the sensor's lines without their
    // dropped words and lines) and the shot's identity.
    std::vector<std::uint16_t> stored[2];
    const char* names[] = {"AB 0012.ruv", "AB 0013.ruv"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        stored[i] = StoredSamples(m_folder->In(names[i]));
        ASSERT_EQ(stored[i].size(), 4090u * 4090);
        CRawImageFile file(m_folder->In(names[i]));
        EXPECT_EQ(file.GetBackSerial(), kBack);
    }
    EXPECT_NE(stored[0], stored[1]);
    EXPECT_EQ(m_folder->GetCount(true), 2);
}

TEST_F(CardShotBack, AShotTheBackDoesNotHoldLeavesNoFile) {
    m_card->prepare = [&](CTransferCameraRig& rig) { PutShotsOnCard(rig, {ShotBytes(1)}); };
    AddShot("AB12", 5);
    AddShot("CD40", 9); // not on the card
    m_card->ApplyFilter(false);
    EXPECT_NE(m_card->LoadImages(nullptr, CThumbnailHandler::eLoadSelected, false, "", -1, nullptr, 0, false), 0);
    EXPECT_EQ(CaptureFiles(), (std::vector<std::string>{"AB 0012.ruv"}));
    // The transfer's failure (-1) is shown from the capture errors, and the load goes on.
    EXPECT_EQ(m_card->messages, (std::vector<std::string>{"2:" + std::to_string(CCaptureFlow::CaptureErrorMessage(-1))}));
}

// The run's profile correction is a copy of the first new file's correction: every shot
// applies it (the input profile "Calvex Default" taken as "Torvenmark RGB"), later shots'
// own input profiles are not applied, and the end of the run gives the image data its own
// profiles back. The copy is the run's own: the stored settings keep their input profiles
// and gamma.
TEST_F(CardShotBack, EveryShotAppliesTheFirstShotsProfileCorrection) {
    m_card->prepare = [&](CTransferCameraRig& rig) {
        PutShotsOnCard(rig, {ShotBytes(1), ShotBytes(2)});
    };
    AddShot("AB12", 5);
    AddShot("AB13", 6);
    m_card->ApplyFilter(false);

    CRecordingColorManager colors;
    colors.SetOutputProfilesOn(true);
    CImageCorrection record;
    record.SetInputProfile(CFileSpec("Own Input"));
    record.SetRGBProfile(CFileSpec("Own RGB"));
    record.SetCMYKProfile(CFileSpec("Own CMYK"));
    record.SetGrayProfile(CFileSpec("Own Gray"));
    record.m_convert = 0;
    CImageDescription description;
    CImageDataPC data;
    data.SetColorManager(&colors);
    data.SetCorrection(&record);
    data.SetDescription(&description);
    m_flow.SetFlowImageData(&data);

    auto* given = new CImageCorrection;
    given->SetInputProfile(CFileSpec("Caller Input"));
    given->SetRGBProfile(CFileSpec("Studio RGB"));
    given->SetCMYKProfile(CFileSpec("Press CMYK"));
    given->SetGrayProfile(CFileSpec("Dot Gain 20"));
    given->m_gamma = 1.8f;
    given->m_convert = 1;
    CImageSetting setting(given, new CImageDescription);
    setting.SetName("Studio");

    const int result = m_card->LoadImages(&setting, CThumbnailHandler::eLoadSelected, false, "", -1, nullptr, 0, false);
    m_flow.SetFlowImageData(nullptr);
    ASSERT_EQ(result, 0) << (m_card->messages.empty() ? "" : m_card->messages[0]);
    const std::vector<std::string> expected = {
        "input Torvenmark RGB after convert 1", "rgb Studio RGB", "cmyk Press CMYK", "gray Dot Gain 20",
        "input Torvenmark RGB after convert 1", "rgb Studio RGB", "cmyk Press CMYK", "gray Dot Gain 20",
        // The end of the run: the image data's own profiles and convert switch.
        "input Own Input after convert 1", "rgb Own RGB", "cmyk Own CMYK", "gray Own Gray"};
    EXPECT_EQ(colors.applied, expected);
    EXPECT_FALSE(colors.GetOutputProfilesOn());

    const std::pair<const char*, const char*> stored[] = {{"AB 0012.ruv", "Calvex Default"},
                                                          {"AB 0013.ruv", "Shot Profile 2"}};
    for (const auto& [name, input] : stored) {
        SCOPED_TRACE(name);
        CRawImageFile file(m_folder->In(name));
        ASSERT_NE(file.GetCurrentSetting(), nullptr);
        const CImageCorrection* own = file.GetCurrentSetting()->GetImageCorrection();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->GetInputProfile().GetName(), input);
        EXPECT_EQ(own->GetRGBProfile().GetName(), "Studio RGB");
        EXPECT_FLOAT_EQ(own->m_gamma, 1.8f);
    }
    EXPECT_EQ(given->GetInputProfile().GetName(), "Caller Input") << "the caller's setting is left alone";
}

// The mean of each channel of a file's stored 16-bit preview.
std::array<double, 3> PreviewMeans(const CFileSpec& spec) {
    CRawImageFile file(spec);
    std::uint32_t width = 2000, height = 2000;
    std::array<double, 3> means{};
    if (file.ReadPreviewImage16(nullptr, &width, &height, nullptr) != 0 || width == 0 || height == 0)
        return means;
    std::vector<std::uint16_t> pixels(std::size_t(width) * height * 3);
    file.ReadPreviewImage16(pixels.data(), &width, &height, nullptr);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        means[i % 3] += pixels[i];
    for (double& mean : means)
        mean /= double(width) * height;
    return means;
}

// A loaded shot's stored preview is developed with the white balance its card record gives,
// as a tethered shot's is: a grey card shot under unit gains stays grey, the same shot under
// gains that lift green comes out green; neither is the sensor's unbalanced picture (equal
// channels whatever the gains).
TEST_F(CardShotBack, ALoadedShotsPreviewIsDevelopedWithItsWhiteBalance) {
    // The sensor's lines: the active area lit evenly, its margins dark.
    std::vector<std::uint8_t> grey(kShotBytes, 0x10);
    for (std::size_t y = 28; y < 28 + 4080; ++y)
        std::fill_n(grey.begin() + static_cast<std::ptrdiff_t>(2 * (y * 4134 + 37)), 2 * 4080, std::uint8_t{0x60});
    m_card->prepare = [&](CTransferCameraRig& rig) { PutShotsOnCard(rig, {grey, grey}); };
    AddShot("AB12", 5);
    AddShot("AB13", 6);
    const float gains[2][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.6f, 1.0f}};
    for (int i = 0; i < 2; ++i) {
        auto* shot = const_cast<CK40_ImageData*>(m_card->GetImage(static_cast<std::int16_t>(i), true)->GetCardRecord());
        std::copy(gains[i], gains[i] + 3, shot->m_gains.begin());
    }
    m_card->ApplyFilter(false);
    ASSERT_EQ(m_card->LoadImages(nullptr, CThumbnailHandler::eLoadSelected, false, "", -1, nullptr, 0, false), 0)
        << (m_card->messages.empty() ? "" : m_card->messages[0]);
    const std::array<double, 3> unit = PreviewMeans(m_folder->In("AB 0012.ruv"));
    const std::array<double, 3> green = PreviewMeans(m_folder->In("AB 0013.ruv"));
    ASSERT_GT(unit[1], 1000.0);
    EXPECT_NEAR(unit[0], unit[1], 0.02 * unit[1]);
    EXPECT_NEAR(unit[2], unit[1], 0.02 * unit[1]);
    EXPECT_GT(green[1], 1.15 * green[0]);
    EXPECT_GT(green[1], 1.15 * green[2]);
    EXPECT_GT(green[1], 1.1 * unit[1]);
}

} // namespace card_shot_back_test
