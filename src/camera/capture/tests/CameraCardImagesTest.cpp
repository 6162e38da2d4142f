// The operations of the camera on shots stored on a type-7 back's card: a shot is found in the
// card directory by its name and gets a value sent for its card file, or is deleted; a shot
// the card does not list sends nothing. The card list's approval levels reach the card files.
// A type-5 back's card list is read from the back's own card files.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "camera/capture/tests/CameraFixture.h"
#include "camera/storage/K40ImageDirectory.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/K40RecordLayout.h"
#include "imagefiles/RawImageFile.h"
#include "platform/ByteOrder.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/ShotHeaderTiff.h"
#include "testing/SmallShotRecord.h"

namespace camera_card_images_test {


// A card FAT entry of 49 bytes: attributes, a value and the path from byte 20.
void PutCardEntry(std::vector<std::uint8_t>& fat, std::size_t index, const std::string& path) {
    std::uint8_t* raw = fat.data() + index * 49;
    byteorder::StoreLE32(raw, 0x20);
    std::copy(path.begin(), path.end(), raw + 20);
}

CK40_ImageData Shot(const char* name) {
    CK40_ImageData shot;
    shot.m_fileSpec.SetName(name);
    return shot;
}

class CardImagesTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        m_folder = std::filesystem::temp_directory_path() / ("vantrel-card-images-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        CameraFixture::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    CFixtureCamera& CardCamera() {
        m_back->LoadFamily(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 134);
        m_back->SetPageField(0x2B, 4, 20, 2);
        std::vector<std::uint8_t>& fat = m_back->Buffer(80);
        fat.assign(1024, 0);
        PutCardEntry(fat, 0, "\\DCIM\\NOTES.TXT");
        PutCardEntry(fat, 1, "\\DCIM\\IMG_0001.TIF");
        PutCardEntry(fat, 2, "\\DCIM\\IMG_0002.TIF");
        CFixtureCamera& camera = MakeCamera();
        CFileSpec folder;
        folder.SetPath(m_folder.string());
        camera.SetFolder(folder);
        camera.Connect(m_transport.get(), false);
        return camera;
    }
    // The list of the connected back's card, shown on the directory the back has now.
    std::unique_ptr<CFolderThumbnailHandler> CardList(CFixtureCamera& camera) {
        auto list = std::make_unique<CFolderThumbnailHandler>(m_folder);
        list->SetCardList(true);
        list->SetCamera(&camera);
        if (camera.GetHW() != nullptr)
            list->SetCardDirectory(camera.GetHW()->GetImageDirectory());
        return list;
    }
    // The (offset, length) of each read of buffer 7, a card file's header, since `first`.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> HeaderReads(std::size_t first) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> headerReads;
        const std::vector<SSimCommand> reads = m_back->CommandsWithOpcode(0x28);
        for (std::size_t i = first; i < reads.size(); ++i)
            if (reads[i].cdb[2] == 7)
                headerReads.emplace_back(SimCdbOffset(reads[i].cdb), SimCdbLength(reads[i].cdb));
        return headerReads;
    }
    std::size_t ReadCount() { return m_back->CommandsWithOpcode(0x28).size(); }
    std::filesystem::path m_folder;
};

TEST_F(CardImagesTest, ValueAndDeleteGoToTheShotsCardFile) {
    CFixtureCamera& camera = CardCamera();
    // IMG_0002 is the directory's second entry, FAT entry 2.
    EXPECT_EQ(camera.SetCardImageValue(Shot("IMG_0002.TIF"), 1), 1);
    const std::vector<SSimCommand> values = m_back->CommandsWithOpcode(0xE5);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(values[0].cdb.begin(), values[0].cdb.begin() + 6),
              (std::vector<std::uint8_t>{0xE5, 0, 0, 1, 0, 2}));

    EXPECT_EQ(camera.SetCardImageValue(Shot("IMG_0009.TIF"), 1), -1);
    EXPECT_EQ(camera.DeleteCardImage(Shot("IMG_0009.TIF"), false), -1);
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE5).size(), 1u);
    EXPECT_TRUE(m_back->CommandsWithOpcode(0xE2).empty());

    EXPECT_EQ(camera.DeleteCardImage(Shot("IMG_0001.TIF"), false), 0);
    ASSERT_EQ(m_back->CommandsWithOpcode(0xE2).size(), 1u);
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE2)[0].cdb[5], 1);
}

// The approval level set on selected shots of the card list goes to their card files on the
// back; the same level set on the capture folder's list sends nothing to the back.
TEST_F(CardImagesTest, AnApprovalLevelOfTheCardListIsStoredForTheShotsCardFile) {
    CFixtureCamera& camera = CardCamera();
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card);
        CFolderThumbnailHandler list(m_folder);
        list.SetCardList(card);
        list.SetCamera(&camera);
        auto* shot = new CRawImageFile(new CK40_ImageData(Shot("IMG_0002.TIF")));
        shot->SetSelected(true);
        list.AddImage(shot);
        const std::size_t before = m_back->CommandsWithOpcode(0xE5).size();
        EXPECT_EQ(list.SetApprovalOfWorkList(2), 1);
        EXPECT_EQ(shot->GetApprovalLevel(), 2);
        const std::vector<SSimCommand> values = m_back->CommandsWithOpcode(0xE5);
        if (!card) {
            EXPECT_EQ(values.size(), before);
            continue;
        }
        ASSERT_EQ(values.size(), before + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(values.back().cdb.begin(), values.back().cdb.begin() + 6),
                  (std::vector<std::uint8_t>{0xE5, 0, 0, 2, 0, 2}));
    }
}

// A type-5 back lists the TIFF and DNG files of its card: the card list reads each file's
// header from the back by the file's FAT index (buffer 7) and shows the file's own thumbnail;
// other files are not read. A file gone from the card leaves the list at the next refresh,
// the files still there stay the same list entries.
TEST_F(CardImagesTest, ATypeFiveBacksCardListsItsShotFilesWithTheirThumbnails) {
    m_back->LoadFamily(5);
    // Each file numbers its shot in the last eight digits of its unique image id.
    auto shotFile = [](const char* number) {
        testing_support::Shot shot;
        shot.exif = {testing_support::Ascii(42016, std::string("000000000000000000000000") + number)};
        return testing_support::Build(shot);
    };
    const testing_support::Bytes shot42 = shotFile("00000042"), shot43 = shotFile("00000043");
    m_back->PutCardFile(0, "\\DCIM\\R0010042.DNG", shot42);
    m_back->PutCardFile(1, "\\DCIM\\NOTES.TXT", std::vector<std::uint8_t>(600, 'x'));
    m_back->PutCardFile(2, "\\DCIM\\R0010043.TIF", shot43);
    CFixtureCamera& camera = MakeCamera();
    camera.Connect(m_transport.get(), false);
    ASSERT_NE(camera.GetHW(), nullptr);
    CK40_ImageDirectory* directory = camera.GetHW()->GetImageDirectory();
    ASSERT_NE(directory, nullptr);

    const std::unique_ptr<CFolderThumbnailHandler> cardList = CardList(camera);
    CFolderThumbnailHandler& list = *cardList;
    const std::size_t readsBefore = ReadCount();
    list.RefreshFromCard(nullptr);

    auto names = [&list] {
        std::vector<std::string> shown;
        for (std::int16_t i = 0; i < list.GetCount(true); ++i)
            shown.push_back(list.GetImage(i, true)->GetCardRecord()->GetImageName());
        return shown;
    };
    ASSERT_EQ(names(), (std::vector<std::string>{"R0010042", "R0010043"}));
    // Each shot file's header came from buffer 7 at the file's FAT index: the back's shot
    // record size (4096 bytes on its logical disk page) and 1024 bytes more.
    EXPECT_EQ(HeaderReads(readsBefore), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 5120}, {2, 5120}}));
    for (std::int16_t i = 0; i < 2; ++i) {
        const CK40_ImageData* record = list.GetImage(i, true)->GetCardRecord();
        EXPECT_EQ(record->m_width, 64);
        EXPECT_EQ(record->m_height, 32);
        ASSERT_EQ(record->m_preview.size(), 4u * 2u * 3u);
        EXPECT_EQ(record->m_preview[5], static_cast<std::uint8_t>(5 * 7 + 1));
        // The card file carries the shot's ids, by which the transfer finds it again. The
        // files carry no maker note, so they count as DNG files: the name's digits follow the
        // unique id's number (0x42 = 66, then 0010042).
        EXPECT_EQ(record->m_imageID, 660010042u + 10000001u * static_cast<std::uint32_t>(i));
        EXPECT_EQ(directory->GetCardFiles()[i].fileId, record->m_imageID);
        // A DNG-kind record: the transfer reads it as a card file, not from image memory.
        EXPECT_EQ(record->m_sourceKind, 13);
    }
    const CRawImageFile* kept = list.GetImage(1, true);

    // The first file is deleted on the card: the list keeps the other shot's entry.
    m_back->Buffer(80).assign(m_back->Buffer(80).size(), 0);
    m_back->PutCardFile(0, "\\DCIM\\R0010043.TIF", shot43);
    m_back->SetPageField(0x2B, 4, 1, 2);
    list.RefreshFromCard(nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"R0010043"}));
    EXPECT_EQ(list.GetImage(0, true), kept);
}

// A shot file written by a back carries its shot values in its header: the record the card
// list makes of it takes the sensor type (maker note entry 17), the body (entry 12), the back
// serial (characters 16 to 23 of the unique image id), the white balance, the gains (entry 13,
// in 1/8192) and the colour matrix (entry 14) from them, as the transfer and development of
// the shot need them; a file without them keeps the defaults of its reading.
TEST_F(CardImagesTest, AShotFilesHeaderGivesItsRecordTheSensorBodySerialAndColourValues) {
    m_back->LoadFamily(5);
    testing_support::Shot own;
    own.exif = {testing_support::Ascii(42016, "00000000000000000012D68700000042")};
    own.maker = {testing_support::Shorts(5, {5200}),
                 testing_support::Longs(12, {133}),
                 testing_support::SShorts(13, {16384, 8192, 12288}),
                 testing_support::SShorts(14, {16384, -8192, 0, 0, 8192, 0, 4096, 0, 8192}),
                 testing_support::Longs(17, {7})};
    m_back->PutCardFile(0, "\\DCIM\\R0000001.TIF", testing_support::Build(own));
    m_back->PutCardFile(1, "\\DCIM\\R0000002.TIF", testing_support::Build(testing_support::Shot{}));
    CFixtureCamera& camera = MakeCamera();
    camera.Connect(m_transport.get(), false);
    CK40_ImageDirectory* directory = camera.GetHW()->GetImageDirectory();
    ASSERT_NE(directory, nullptr);
    const std::unique_ptr<CFolderThumbnailHandler> cardList = CardList(camera);
    CFolderThumbnailHandler& list = *cardList;
    list.RefreshFromCard(nullptr);
    ASSERT_EQ(list.GetCount(true), 2);

    const CK40_ImageData* record = list.GetImage(0, true)->GetCardRecord();
    EXPECT_EQ(record->m_ccd, 7);
    EXPECT_EQ(record->m_bodyType, 133);
    EXPECT_EQ(record->GetBackSN(), 0x0012D687u);
    EXPECT_EQ(directory->GetCardFiles()[0].backId, 0x0012D687u);
    EXPECT_EQ(record->m_whiteBalance, 5200);
    EXPECT_EQ(record->m_gains, (std::array<float, 3>{2.0f, 1.0f, 1.5f}));
    EXPECT_EQ(record->m_matrix, (std::array<float, 9>{2.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f}));

    // Without a maker note the header's defaults stand: the sensor of the backs' colour
    // conversion, the body without a model text, the colour temperature of the flash preset.
    const CK40_ImageData* plain = list.GetImage(1, true)->GetCardRecord();
    EXPECT_EQ(plain->m_ccd, 7);
    EXPECT_EQ(plain->m_bodyType, 132);
    EXPECT_EQ(plain->GetBackSN(), 0u);
    EXPECT_EQ(plain->m_whiteBalance, 5400);
}

// Shot files that carry no image number take their id from the camera's clock; two read
// within one tick of it, laid out alike, are still two shots: both are listed, each keeps its
// own id on its card file, and a second refresh keeps both entries.
TEST_F(CardImagesTest, TwoShotFilesWithoutAnImageNumberReadInOneClockTickAreBothListed) {
    m_back->LoadFamily(5);
    // Files of the maker's own kind (their maker note gives a depth value): their ids take
    // no digits of their names.
    testing_support::Shot own;
    own.maker = {testing_support::Longs(18, {14})};
    const testing_support::Bytes plain = testing_support::Build(own);
    m_back->PutCardFile(0, "\\DCIM\\R0000001.TIF", plain);
    m_back->PutCardFile(1, "\\DCIM\\R0000002.TIF", plain);
    m_back->PutCardFile(2, "\\DCIM\\R0000003.TIF", plain);
    CFixtureCamera& camera = MakeCamera();
    camera.Connect(m_transport.get(), false);
    CK40_ImageDirectory* directory = camera.GetHW()->GetImageDirectory();
    ASSERT_NE(directory, nullptr);
    const std::unique_ptr<CFolderThumbnailHandler> cardList = CardList(camera);
    CFolderThumbnailHandler& list = *cardList;

    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        list.RefreshFromCard(nullptr);
        ASSERT_EQ(list.GetCount(true), 3);
        std::vector<std::uint32_t> ids;
        for (std::int16_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list.GetImage(i, true)->GetCardRecord()->GetImageName(), "R000000" + std::to_string(i + 1));
            ids.push_back(list.GetImage(i, true)->GetCardRecord()->m_imageID);
            EXPECT_EQ(directory->GetCardFiles()[i].fileId, ids.back());
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    }
}

// A type-7 back lists the DNG files of its card from their headers: each read from buffer 7
// at the file's FAT index, the back's shot record size (4096 bytes on its logical disk page)
// in whole blocks; a TIFF file is not read.
TEST_F(CardImagesTest, ATypeSevenBacksCardListsItsDngFilesFromTheirHeaders) {
    m_back->LoadFamily(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 200);
    testing_support::Shot shot;
    shot.rawWidth = 640;
    shot.rawHeight = 480;
    shot.exif = {testing_support::Ascii(42016, "00000000000000000000000000000051")};
    const testing_support::Bytes dng = testing_support::Build(shot);
    ASSERT_LT(dng.size(), 4096u);
    m_back->PutCardFile(0, "\\DCIM\\K0000050.TIF", dng);
    m_back->PutCardFile(1, "\\DCIM\\K0000051.DNG", dng);
    CFixtureCamera& camera = MakeCamera();
    camera.Connect(m_transport.get(), false);
    const std::unique_ptr<CFolderThumbnailHandler> cardList = CardList(camera);
    CFolderThumbnailHandler& list = *cardList;
    const std::size_t readsBefore = ReadCount();
    list.RefreshFromCard(nullptr);

    ASSERT_EQ(list.GetCount(true), 1);
    const CK40_ImageData* record = list.GetImage(0, true)->GetCardRecord();
    EXPECT_EQ(record->GetImageName(), "K0000051.DNG"); // the name as the card gives it
    EXPECT_EQ(record->m_width, 640);
    EXPECT_EQ(record->m_height, 480);
    ASSERT_EQ(record->m_preview.size(), 4u * 2u * 3u);
    EXPECT_EQ(record->m_preview[5], static_cast<std::uint8_t>(5 * 7 + 1));
    EXPECT_EQ(HeaderReads(readsBefore), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 4096}}));
}

// A type-3 back's card directory is freed and built anew when the camera connects again (as
// by a column calibration or a firmware update). The card list shown meanwhile takes the
// directory the back has now: it lists the card as it is, and a card left without shots
// leaves it without a directory, never holding the freed one.
TEST_F(CardImagesTest, ATypeThreeCardListFollowsTheDirectoryARefreshOfTheBackRebuilds) {
    m_back->LoadFamily(3);
    m_back->SetPageField(0x2A, 76, 120, 4);
    // The card's FAT of 16-byte entries (small sector, large sector, back id, file id).
    auto putShots = [this](std::uint32_t shots) {
        std::vector<std::uint8_t>& fat = m_back->Buffer(61);
        fat.assign(2048, 0);
        for (std::uint32_t i = 0; i < shots; ++i) {
            const std::uint32_t values[4] = {1000 + 120 * i, 80000 - 1000 * i, 4711, i + 1};
            for (int k = 0; k < 4; ++k)
                byteorder::StoreLE32(fat.data() + 16 * i + 4 * k, values[k]);
            m_back->SetSmallRecord(i, SmallShotRecord(i + 1));
        }
        m_back->SetPageField(0x2A, 72, shots, 4);
    };
    putShots(2);
    CFixtureCamera& camera = MakeCamera();
    camera.Connect(m_transport.get(), false);
    ASSERT_NE(camera.GetHW(), nullptr);
    // A sensor of the size the shots were taken on.
    ASSERT_TRUE(camera.SetSensorType(2, 0, false));
    ASSERT_NE(camera.GetHW()->GetImageDirectory(), nullptr);

    const std::unique_ptr<CFolderThumbnailHandler> cardList = CardList(camera);
    CFolderThumbnailHandler& list = *cardList;
    list.RefreshFromCard(nullptr);
    ASSERT_EQ(list.GetCount(true), 2);

    auto imageIds = [&list] {
        std::vector<std::uint32_t> ids;
        for (std::int16_t i = 0; i < list.GetCount(true); ++i)
            ids.push_back(list.GetImage(i, true)->GetCardRecord()->m_imageID);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    putShots(3);
    camera.Connect(m_transport.get(), true);
    ASSERT_TRUE(list.HasCardDirectory());
    list.RefreshFromCard(nullptr);
    EXPECT_EQ(imageIds(), (std::vector<std::uint32_t>{1, 2, 3}));

    putShots(0);
    camera.Connect(m_transport.get(), true);
    EXPECT_EQ(camera.GetHW()->GetImageDirectory(), nullptr);
    EXPECT_FALSE(list.HasCardDirectory());
    list.RefreshFromCard(nullptr);
    EXPECT_EQ(list.GetCount(true), 3); // nothing to refresh from: the list stands
}

} // namespace camera_card_images_test
