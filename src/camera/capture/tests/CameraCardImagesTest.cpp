// The operations of the camera on shots stored on a type-7 back's card: a shot is found in the
// card directory by its name and gets a value sent for its card file, or is deleted; a shot
// the card does not list sends nothing. The card list's approval levels reach the card files.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "camera/capture/tests/CameraFixture.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "platform/ByteOrder.h"
#include "testing/FolderThumbnailHandler.h"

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
        EXPECT_EQ(list.CycleApprovalLevel(2), 1);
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

} // namespace camera_card_images_test
