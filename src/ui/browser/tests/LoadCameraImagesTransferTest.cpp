// The load dialog's transfer kinds over a simulated back: the bank's card list runs the real
// shot transfer, and the capture folder receives exactly the shots the kind covers, named as
// the dialog says, each file holding its shot's samples as the back sent them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include "camera/capture/CaptureFlow.h"
#include "camera/storage/tests/TransferCameraRig.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "testing/FolderThumbnailHandler.h"
#include "ui/browser/LoadCameraImagesDialog.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/browser/tests/PlainViewerLink.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"

namespace load_transfer_test {

namespace fs = std::filesystem;

constexpr std::uint32_t kBack = 4321;

// A shot of the back's sensor (4134 x 4128 words, its active area 4080 x 4080 from column 37
// and row 28): the black level 1000 around an active area lit by its own level,
// 2000 x (seed + 1) above the black, which tells the shots apart once corrected.
constexpr int kShotWidth = 4134, kShotHeight = 4128, kActiveLeft = 37, kActiveTop = 28, kActiveSide = 4080;

std::uint16_t ShotLight(unsigned seed) { return static_cast<std::uint16_t>(2000 * (seed + 1)); }

std::vector<std::uint8_t> ShotBytes(unsigned seed) {
    std::vector<std::uint8_t> bytes(2u * kShotWidth * kShotHeight);
    for (int y = 0; y < kShotHeight; ++y)
        for (int x = 0; x < kShotWidth; ++x) {
            const bool lit = y >= kActiveTop && y < kActiveTop + kActiveSide && x >= kActiveLeft &&
                             x < kActiveLeft + kActiveSide;
            const int value = 1000 + (lit ? ShotLight(seed) : 0);
            const std::size_t at = 2 * (std::size_t(y) * kShotWidth + std::size_t(x));
            bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    return bytes;
}

class CTransferCaptureFolder : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;
    std::uint64_t GetFreeSpaceKB() override { return 1ull << 30; }
};

// The image bank's card list; its transfers run over a simulated type-3 back whose card holds
// the three shots.
class CTransferBank : public CThumbnailHandlerPC {
public:
    CTransferBank() : CThumbnailHandlerPC(&Viewer()) {}
    static CPlainViewerLink& Viewer() {
        static CPlainViewerLink viewer;
        return viewer;
    }
    CProgress* CreateProgress() override { return new CProgress; }
    std::unique_ptr<IK40TransferCamera> MakeTransferCamera() override {
        auto rig = std::make_unique<CTransferCameraRig>(3);
        rig->maxTransfer = 2048000;
        rig->SetCardDirectory();
        CK40_ImageDirectoryEntry* entries = rig->directory->CreateEntries(3);
        for (std::uint32_t i = 0; i < 3; ++i) {
            entries[i].fileId = 40 + i;
            entries[i].backId = kBack;
            entries[i].inUse = 1;
            rig->back->SetCardFile(kBack, 40 + i, ShotBytes(i));
        }
        rig->directory->SetEntryCount(3);
        rig->directory->SetSlotCount(3);
        return rig;
    }
    void ShowCatalogueMessage(std::int16_t section, int number, const std::string& suffix) override {
        messages.push_back(std::to_string(section) + ":" + std::to_string(number) + suffix);
    }
    void ShowErrorText(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

struct CTransferRig {
    CTransferRig() {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        root = fs::temp_directory_path() / ("vantrel-load-transfer-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "capture");
        folder = std::make_unique<CTransferCaptureFolder>(root / "capture");
        folder->SetFlow(&flow);
        flow.SetThumbnailHandler(folder.get());
        flow.SetCaptureFolder(folder->GetFolder());
        bank.SetCardList(true);
        bank.SetFlow(&flow);
        // Shots IMG_0040 to IMG_0042 at approval levels 0, 1 and 2.
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::string name = "IMG_00" + std::to_string(40 + i);
            auto* record = new CK40_ImageData;
            record->m_fileSpec.SetName(name);
            record->m_sequence = 1;
            record->m_imageID = 40 + i;
            record->m_backSN = kBack;
            record->m_ccd = 4;
            record->m_width = kShotWidth;
            record->m_height = kShotHeight;
            record->m_cropLeft = kActiveLeft;
            record->m_cropTop = kActiveTop;
            record->m_cropRight = kActiveLeft + kActiveSide;
            record->m_cropBottom = kActiveTop + kActiveSide;
            record->m_shotIndex = 'A';
            record->m_version = 15; // ratings count from this record version on
            record->m_rating = static_cast<std::int32_t>(i);
            record->SetImageName(name);
            bank.CThumbnailHandler::AddImage(new CRawImageFile(record));
        }
        bank.ApplyFilter(false);
        GetLoadImagesChoices() = CLoadImagesChoices();
    }
    ~CTransferRig() {
        SetLoadImagesDialogRunner(nullptr);
        GetLoadImagesChoices() = CLoadImagesChoices();
        bank.SetFlow(nullptr);
        folder.reset();
        SetStreamFactory(nullptr);
        fs::remove_all(root);
    }
    std::vector<std::string> CaptureFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "capture"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::uint16_t> Samples(const std::string& name) const {
        CRawImageFile reader(folder->In(name));
        std::uint32_t count = 0;
        reader.ReadRawData(nullptr, &count);
        std::vector<std::uint16_t> samples(count);
        reader.ReadRawData(samples.data(), &count);
        return samples;
    }

    fs::path root;
    CCaptureFlow flow;
    std::unique_ptr<CTransferCaptureFolder> folder;
    CTransferBank bank;
};

TEST(LoadCameraImagesTransfer, EachKindTransfersTheShotsItCoversUnderTheDialogsNames) {
    struct Case {
        int kind;
        int levels;   // approval levels left checked for kind 1 (bits; all three start checked)
        int selected; // shot selected in the bank list, -1 none
        const char* name;
        int start;
        std::vector<std::pair<std::string, unsigned>> files; // name, shot
    } cases[] = {
        {0, 0, -1, "Trip", 7, {{"Trip 0007.ruv", 0}, {"Trip 0008.ruv", 1}, {"Trip 0009.ruv", 2}}},
        {1, 4, -1, "", -1, {{"IMG_ 0042.ruv", 2}}},
        {1, 3, -1, "", -1, {{"IMG_ 0040.ruv", 0}, {"IMG_ 0041.ruv", 1}}},
        {2, 0, 1, "", -1, {{"IMG_ 0041.ruv", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " levels " + std::to_string(c.levels));
        CTransferRig rig;
        if (c.selected >= 0)
            rig.bank.SetSelected(c.selected, true);
        int runs = 0;
        SetLoadImagesDialogRunner([&](CLoadCalvexImages& dialog) {
            ++runs;
            if (!dialog.Create())
                return IDCANCEL;
            dynamic_cast<CThemeComboBox*>(GetDlgItem(&dialog, CLoadCalvexImages::kKindCombo))->SetCurSel(c.kind);
            dialog.OnKindChanged();
            for (int level = 0; level < 3 && c.kind == 1; ++level)
                if (!(c.levels & (1 << level)))
                    qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, CLoadCalvexImages::kApproval0 + level))
                        ->click();
            if (*c.name) {
                qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, CLoadCalvexImages::kCustomNameCheck))->click();
                qobject_cast<QLineEdit*>(GetDlgItem(&dialog, CLoadCalvexImages::kNameEdit))
                    ->setText(QString::fromLatin1(c.name));
            }
            if (c.start >= 0) {
                qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, CLoadCalvexImages::kRenumberCheck))->click();
                qobject_cast<QLineEdit*>(GetDlgItem(&dialog, CLoadCalvexImages::kStartEdit))
                    ->setText(QString::number(c.start));
            }
            EXPECT_EQ(GetItemText(&dialog, CLoadCalvexImages::kCountText).toInt(), static_cast<int>(c.files.size()));
            dialog.OnOK();
            return IDOK;
        });
        rig.bank.LoadImagesCommand();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(rig.bank.messages.empty()) << (rig.bank.messages.empty() ? "" : rig.bank.messages[0]);
        std::vector<std::string> expected;
        for (const auto& file : c.files)
            expected.push_back(file.first);
        ASSERT_EQ(rig.CaptureFiles(), expected);
        for (const auto& [name, shot] : c.files) {
            SCOPED_TRACE(name);
            // The corrected shot (4090 x 4090, its black taken away) of the shot's own light.
            const std::vector<std::uint16_t> samples = rig.Samples(name);
            ASSERT_EQ(samples.size(), 4090u * 4090);
            EXPECT_NEAR(samples[std::size_t{2000} * 4090 + 2000], ShotLight(shot), 50);
            CRawImageFile file(rig.folder->In(name));
            EXPECT_EQ(file.GetBackSerial(), kBack);
        }
        EXPECT_EQ(rig.folder->GetCount(true), static_cast<std::int16_t>(c.files.size()));
        EXPECT_EQ(GetLoadImagesChoices().nKind, c.kind);
    }
}

} // namespace load_transfer_test
