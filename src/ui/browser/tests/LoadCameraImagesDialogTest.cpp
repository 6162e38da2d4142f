// The load-camera-images dialog over an image bank's card list of three shots: the count and
// OK follow the kind and the approval levels, the dated default name, and the choices handed
// to the card list's load, which names the new files in the capture folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <memory>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>

#include "BrowserTestSupport.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/K40RecordLayout.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "platform/ByteOrder.h"
#include "settings/Progress.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SmallShotRecord.h"
#include "testing/SimulatedCameraBack.h"
#include "testing/SmallRawFile.h"
#include "ui/browser/LoadCameraImagesDialog.h"
#include "ui/browser/Locations.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/browser/tests/PlainViewerLink.h"
#include "ui/browser/tests/StoredSetupsRig.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ThemedButton.h"

namespace fs = std::filesystem;

namespace load_dialog_test {

class CCardOwner : public ICameraHWOwner {
public:
    void SetCameraBusy(bool busy) override { marks.push_back(busy); }
    std::vector<bool> marks;
};

class CCaptureFolder : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;
    std::uint64_t GetFreeSpaceKB() override { return 1ull << 30; }
};

// The image bank's list of the back's card: a transfer writes a small raw file with the
// shot's source record.
class CBankList : public CThumbnailHandlerPC {
public:
    CBankList() : CThumbnailHandlerPC(&Viewer()) {}
    static CPlainViewerLink& Viewer() {
        static CPlainViewerLink viewer;
        return viewer;
    }
    CProgress* CreateProgress() override {
        return makeProgress ? makeProgress() : CThumbnailHandlerPC::CreateProgress();
    }
    std::function<CProgress*()> makeProgress;
    std::unique_ptr<IK40TransferCamera> MakeTransferCamera() override { return nullptr; }
    int TransferCardShot(K40Transfer&, CRawImageFile* shot, CRawImageFile* target, CProgress*) override {
        EXPECT_TRUE(testing_support::BeginSmallRawFile(*target));
        CSourceInfo source(*shot->GetCardRecord());
        source.SetKind(1);
        EXPECT_EQ(target->WriteSourceInfo(&source), 0);
        EXPECT_EQ(target->Save(), 0);
        EXPECT_EQ(target->Close(), 0);
        return 0;
    }
};

struct CBankRig {
    fs::path root;
    CCaptureFlow flow;
    std::unique_ptr<CCaptureFolder> folder;
    CBankList bank;
    CBankRig() {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        root = fs::temp_directory_path() / ("vantrel-load-dialog-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "capture");
        folder = std::make_unique<CCaptureFolder>(root / "capture");
        folder->SetFlow(&flow);
        flow.SetThumbnailHandler(folder.get());
        flow.SetCaptureFolder(folder->GetFolder());
        bank.SetCardList(true);
        bank.SetFlow(&flow);
        // Three shots of the back: levels 0, 1 and 2.
        for (int i = 0; i < 3; ++i) {
            auto* record = new CK40_ImageData;
            record->m_fileSpec.SetName("IMG_00" + std::to_string(40 + i));
            record->m_imageID = static_cast<std::uint32_t>(i + 1);
            record->m_backSN = 4711;
            record->m_version = 15;
            record->m_rating = i;
            record->m_width = 4;
            record->m_height = 2;
            auto* shot = new CRawImageFile(record);
            bank.CThumbnailHandler::AddImage(shot);
        }
        bank.ApplyFilter(false);
        GetLoadImagesChoices() = CLoadImagesChoices();
    }
    ~CBankRig() {
        SetLoadImagesDialogRunner(nullptr);
        CLoadCalvexImages::SetClock(nullptr);
        GetLoadImagesChoices() = CLoadImagesChoices();
        fs::remove_all(root);
    }
    std::vector<std::string> CaptureFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "capture"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

QString Count(CLoadCalvexImages& dialog) {
    return GetItemText(&dialog, CLoadCalvexImages::kCountText);
}
QPushButton* Ok(CLoadCalvexImages& dialog) {
    return qobject_cast<QPushButton*>(GetDlgItem(&dialog, 1));
}
CThemeComboBox* Kinds(CLoadCalvexImages& dialog) {
    return dynamic_cast<CThemeComboBox*>(GetDlgItem(&dialog, CLoadCalvexImages::kKindCombo));
}
CXPStyleButtonST* Toggle(CLoadCalvexImages& dialog, int level) {
    return dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, CLoadCalvexImages::kApproval0 + level));
}

TEST(LoadCameraImagesDialog, TheCountAndOkFollowTheKindAndTheApprovalLevels) {
    CBankRig rig;
    CLoadCalvexImages dialog(nullptr, &rig.bank);
    ASSERT_TRUE(dialog.Create());
    // Kind 2 (selected) with nothing selected: no image, no OK.
    EXPECT_EQ(Kinds(dialog)->currentIndex(), 2);
    EXPECT_EQ(Count(dialog), QStringLiteral("0"));
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(Toggle(dialog, i), nullptr);
        EXPECT_EQ(Toggle(dialog, i)->GetButtonStyle(), CXPStyleButtonST::eBitmapCheck) << "a picture toggle";
        EXPECT_TRUE(Toggle(dialog, i)->isCheckable());
        EXPECT_FALSE(Toggle(dialog, i)->isEnabled());
    }

    // Kind 1 counts the images of the checked levels: every level at first.
    Kinds(dialog)->SetCurSel(1);
    dialog.OnKindChanged();
    EXPECT_EQ(Count(dialog), QStringLiteral("3"));
    Toggle(dialog, 0)->click();
    EXPECT_EQ(Count(dialog), QStringLiteral("2"));
    Toggle(dialog, 1)->click();
    Toggle(dialog, 2)->click();
    EXPECT_EQ(Count(dialog), QStringLiteral("0"));
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    Toggle(dialog, 1)->click();
    EXPECT_EQ(Count(dialog), QStringLiteral("1"));
    Toggle(dialog, 2)->click();
    EXPECT_EQ(Count(dialog), QStringLiteral("2"));
    EXPECT_EQ(GetItemText(&dialog, CLoadCalvexImages::kImagesText), QStringLiteral("images"));
    EXPECT_TRUE(Ok(dialog)->isEnabled());
    EXPECT_EQ(dialog.m_nApprovalFlags, 6);

    // Another kind disables the levels and shows them unchecked, but keeps their bits.
    Kinds(dialog)->SetCurSel(0);
    dialog.OnKindChanged();
    EXPECT_EQ(Count(dialog), QStringLiteral("3"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Toggle(dialog, i)->isEnabled());
        EXPECT_FALSE(Toggle(dialog, i)->isChecked());
    }
    EXPECT_EQ(dialog.m_nApprovalFlags, 6);
    Kinds(dialog)->SetCurSel(1);
    dialog.OnKindChanged();
    EXPECT_TRUE(Toggle(dialog, 1)->isChecked());
    EXPECT_TRUE(Toggle(dialog, 2)->isChecked());
    EXPECT_EQ(Count(dialog), QStringLiteral("2"));
}

TEST(LoadCameraImagesDialog, TheWindowIconIsTheApplicationsIcon) {
    CSolidBitmaps bitmaps;
    SetResourceImageSource(&bitmaps);
    CBankRig rig;
    CLoadCalvexImages dialog(nullptr, &rig.bank);
    ASSERT_TRUE(dialog.Create());
    const QImage icon = dialog.windowIcon().pixmap(8, 6).toImage();
    SetResourceImageSource(nullptr);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixel(4, 3), CSolidBitmaps::ColourOf(110));
}

// A preview working with the camera whose current setup is the given one.
class CCameraPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 1; }
    bool IsCameraMode() override { return camera; }
    std::int32_t GetCurrentSetupId() override { return current; }
    bool camera = true;
    std::int32_t current = -1;
};

// The back's images take camera setups: the list shows those even while the store shows the
// scanner ones, and the chosen one is loaded from them; the store stays on its family.
TEST(LoadCameraImagesDialog, TheCameraSetupsAreListedAndTheChosenOneIsTheSettingTheLoadApplies) {
    CBankRig rig;
    CStoredSetupsRig store;
    CSetupHandler* handler = GetSetupHandler();
    store.AddSetup("Scanner only", 3);
    handler->SelectSetupFamily(CSetupHandlerPart::kCameraFamily);
    handler->LoadList();
    store.AddSetup("Morning", 5);
    const std::int32_t evening = store.AddSetup("Evening", 17);
    handler->SelectSetupFamily(CSetupHandlerPart::kScannerFamily);
    CCameraPreview preview;
    preview.camera = false;
    preview.current = evening;
    CThumbnailHandlerPC::SetPreviewLinkSource([&] { return &preview; });

    CLoadCalvexImages dialog(nullptr, &rig.bank);
    ASSERT_TRUE(dialog.Create());
    auto* setups = dynamic_cast<CThemeComboBox*>(GetDlgItem(&dialog, CLoadCalvexImages::kSetupCombo));
    ASSERT_NE(setups, nullptr);
    EXPECT_EQ(handler->GetSetupFamily(), CSetupHandlerPart::kScannerFamily);
    EXPECT_EQ(setups->itemText(0), QStringLiteral("Current"));
    EXPECT_EQ(setups->findText(QStringLiteral("Scanner only")), -1);
    EXPECT_EQ(setups->currentIndex(), 0) << "a scanner preview's current setup is not one of these";
    const int position = setups->findText(QStringLiteral("Evening"));
    ASSERT_GE(position, 2);
    setups->SetCurSel(position);
    dialog.OnSetupChanged();
    dialog.OnOK();
    const std::unique_ptr<CImageSetting> setting = dialog.BuildImageSetting();
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->GetName(), "Evening");
    EXPECT_EQ(setting->GetImageCorrection()->m_saturation, 17);
    EXPECT_EQ(handler->GetSetupFamily(), CSetupHandlerPart::kScannerFamily);

    // A preview working with the camera has its current setup chosen when the dialog opens.
    preview.camera = true;
    CLoadCalvexImages again(nullptr, &rig.bank);
    ASSERT_TRUE(again.Create());
    auto* list = dynamic_cast<CThemeComboBox*>(GetDlgItem(&again, CLoadCalvexImages::kSetupCombo));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QStringLiteral("Evening"));
    CThumbnailHandlerPC::SetPreviewLinkSource(nullptr);
}

TEST(LoadCameraImagesDialog, TheCustomNameDefaultsToTodaysLocalDateOnlyOverAnEmptyField) {
    CBankRig rig;
    // Half past eleven in the evening five hours behind UTC: already the next day there.
    CLoadCalvexImages::SetClock([] {
        return QDateTime(QDate(2026, 12, 17), QTime(23, 30), Qt::OffsetFromUTC, -5 * 3600);
    });
    CLoadCalvexImages dialog(nullptr, &rig.bank);
    ASSERT_TRUE(dialog.Create());
    auto* custom = qobject_cast<QCheckBox*>(GetDlgItem(&dialog, CLoadCalvexImages::kCustomNameCheck));
    auto* name = qobject_cast<QLineEdit*>(GetDlgItem(&dialog, CLoadCalvexImages::kNameEdit));
    EXPECT_FALSE(name->isEnabled());
    custom->click();
    EXPECT_TRUE(name->isEnabled());
    EXPECT_EQ(name->text(), QStringLiteral("Transfer 261217"));
    custom->click();
    EXPECT_TRUE(name->text().isEmpty());
    // A name typed before is kept when the box is ticked again.
    name->setText(QStringLiteral("Trip"));
    custom->click();
    EXPECT_EQ(name->text(), QStringLiteral("Trip"));
    EXPECT_EQ(name->maxLength(), 32);
}

TEST(LoadCameraImagesDialog, TheChoicesNameTheLoadedFiles) {
    struct Case {
        const char* name;
        int start; // -1: no renumbering
        std::vector<std::string> files;
    } cases[] = {
        {"Trip", 7, {"Trip 0007.ruv", "Trip 0008.ruv", "Trip 0009.ruv"}},
        {"", -1, {"IMG_ 0040.ruv", "IMG_ 0041.ruv", "IMG_ 0042.ruv"}},
    };
    for (const Case& c : cases) {
        CBankRig rig;
        int runs = 0;
        SetLoadImagesDialogRunner([&](CLoadCalvexImages& dialog) {
            ++runs;
            if (!dialog.Create())
                return IDCANCEL;
            Kinds(dialog)->SetCurSel(0);
            dialog.OnKindChanged();
            if (*c.name) {
                qobject_cast<QCheckBox*>(GetDlgItem(&dialog, CLoadCalvexImages::kCustomNameCheck))->click();
                qobject_cast<QLineEdit*>(GetDlgItem(&dialog, CLoadCalvexImages::kNameEdit))
                    ->setText(QString::fromLatin1(c.name));
            }
            if (c.start >= 0) {
                qobject_cast<QCheckBox*>(GetDlgItem(&dialog, CLoadCalvexImages::kRenumberCheck))->click();
                qobject_cast<QLineEdit*>(GetDlgItem(&dialog, CLoadCalvexImages::kStartEdit))
                    ->setText(QString::number(c.start));
            }
            if (!Ok(dialog)->isEnabled())
                return IDCANCEL;
            dialog.OnOK();
            return IDOK;
        });
        rig.bank.LoadImagesCommand();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(rig.CaptureFiles(), c.files) << c.name;
        // The choices are kept for the next opening.
        EXPECT_EQ(GetLoadImagesChoices().strName, c.name);
        EXPECT_EQ(GetLoadImagesChoices().bRenumber, c.start >= 0);
        EXPECT_EQ(GetLoadImagesChoices().nKind, 0);
    }
}

// The load command with no shot selected, as the card browser opens: the dialog shows the
// approved images of every level, counts the card's three shots and offers OK, which loads
// them all.
TEST(LoadCameraImagesDialog, WithNothingSelectedTheLoadOffersEveryShotOfTheCard) {
    CBankRig rig;
    int runs = 0;
    SetLoadImagesDialogRunner([&](CLoadCalvexImages& dialog) {
        ++runs;
        if (!dialog.Create())
            return IDCANCEL;
        EXPECT_EQ(Kinds(dialog)->currentIndex(), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Toggle(dialog, i)->isEnabled() && Toggle(dialog, i)->isChecked()) << i;
        EXPECT_EQ(Count(dialog), QStringLiteral("3"));
        if (!Ok(dialog)->isEnabled())
            return IDCANCEL;
        dialog.OnOK();
        return IDOK;
    });
    rig.bank.LoadImagesCommand();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rig.CaptureFiles(), (std::vector<std::string>{"IMG_ 0040.ruv", "IMG_ 0041.ruv", "IMG_ 0042.ruv"}));
    EXPECT_EQ(GetLoadImagesChoices().nApprovalFlags, 7);
}

// A progress that writes its range and texts into a log.
class CLoggedProgress : public CProgress {
public:
    explicit CLoggedProgress(std::vector<std::string>& log) : m_log(log) {}
    int Begin(std::uint32_t steps, const char*, std::int32_t, std::int32_t) override {
        m_log.push_back("range " + std::to_string(steps));
        return 0;
    }
    void SetText(const char* text) override { m_log.push_back(text); }

private:
    std::vector<std::string>& m_log;
};

class CHeldKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key == eHeldKeyCtrl ? ctrl : key == eHeldKeyShift ? shift : false; }
    bool ctrl = false, shift = false;
};

TEST(LoadCameraImagesDialog, CtrlShiftCopiesToAChosenFolderOnceAndTheNextLoadUsesTheDialogsMode) {
    CBankRig rig;
    CHeldKeys keys;
    keys.ctrl = keys.shift = true;
    SetKeyStateSource(&keys);
    std::vector<std::string> log;
    rig.bank.makeProgress = [&] { return new CLoggedProgress(log); };
    const fs::path target = rig.root / "chosen";
    fs::create_directories(target);
    std::vector<std::string> titles;
    GetLocationPlaces().runFolderDialog = [&](QWidget*, int mode, const QString& title, const std::string&,
                                              std::string& chosen) {
        titles.push_back(std::to_string(mode) + " " + title.toStdString());
        chosen = target.string() + "/";
        return true;
    };
    int runs = 0;
    SetLoadImagesDialogRunner([&](CLoadCalvexImages& dialog) {
        ++runs;
        if (!dialog.Create())
            return IDCANCEL;
        Kinds(dialog)->SetCurSel(0);
        dialog.OnKindChanged();
        dialog.OnOK();
        return IDOK;
    });
    rig.bank.LoadImagesCommand();
    EXPECT_EQ(titles, std::vector<std::string>{"20 Choose Location"});
    EXPECT_EQ(log, (std::vector<std::string>{"range 1000", "Reading images"}));
    EXPECT_TRUE(rig.CaptureFiles().empty()) << "the forced copy transfers nothing from the back";
    EXPECT_EQ(GetLoadImagesChoices().nKind, 0) << "the forced mode is not remembered";

    // Without the keys, the dialog's own mode loads from the back.
    keys.ctrl = keys.shift = false;
    titles.clear();
    rig.bank.LoadImagesCommand();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(rig.CaptureFiles().size(), 3u);
    SetKeyStateSource(nullptr);
    GetLocationPlaces().runFolderDialog = nullptr;
}



// The load is the viewer's command: a list without a view shows no dialog, and only forgets a
// remembered folder copy.
TEST(LoadCameraImagesDialog, AListWithoutAViewAsksNothing) {
    CBankRig rig;
    CThumbnailHandlerPC bare(nullptr);
    int runs = 0;
    SetLoadImagesDialogRunner([&](CLoadCalvexImages&) {
        ++runs;
        return IDCANCEL;
    });
    GetLoadImagesChoices().nKind = 3;
    bare.LoadImagesCommand();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(GetLoadImagesChoices().nKind, 1);
    rig.bank.LoadImagesCommand();
    EXPECT_EQ(runs, 1) << "the same command on a list with a view asks";
}

// The back's own card on a simulated type-3 back: three shots of the bank's list in its FAT.
struct CSimulatedCardRig {
    CSimulatedCardRig() {
        back->LoadFamily(3);
        back->SetPageField(0x2A, 76, 120, 4);
        bus->Attach(CDeviceID(0, 1), back);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 1));
        hw.SetClock(&clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(transport.get());
        hw.Connect(0, 0);
        // FAT entries of 16 bytes (small sector, large sector, back id, file id).
        const std::uint32_t entries[3][2] = {{1000, 80000}, {1120, 70000}, {1360, 60000}};
        std::vector<std::uint8_t>& fat = back->Buffer(61);
        fat.assign(2048, 0);
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t values[4] = {entries[i][0], entries[i][1], 4711, i + 1};
            for (int k = 0; k < 4; ++k)
                byteorder::StoreLE32(fat.data() + 16 * i + 4 * k, values[k]);
            data[i].resize(4000 + 1000 * i);
            for (std::size_t b = 0; b < data[i].size(); ++b)
                data[i][b] = static_cast<std::uint8_t>(((b + 1) * 2654435761u + i * 40503u) >> 13);
            back->SetCardFile(4711, i + 1, data[i]);
            back->SetSmallRecord(i, SmallShotRecord(i + 1));
        }
        back->SetPageField(0x2A, 72, 3, 4);
        hw.RefreshCardDirectory(nullptr);
        directory = std::make_unique<CK40_ImageDirectory>(nullptr, &hw, nullptr);
    }
    // The shot files in a folder, sorted, each with its size.
    static std::vector<std::string> ShotFiles(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".ibi")
                names.push_back(entry.path().filename().string() + " " + std::to_string(entry.file_size()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // True when the file holds the shot's card data as the back delivered it.
    bool HoldsShot(const fs::path& file, int shot) const {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.find(std::string(data[shot].begin(), data[shot].end())) != std::string::npos;
    }

    CManualClock clock{0};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> transport;
    CCardOwner owner;
    CCameraHW hw{&owner};
    std::unique_ptr<CK40_ImageDirectory> directory;
    std::vector<std::uint8_t> data[3];
};

TEST(LoadCameraImagesDialog, TheFolderKindsCopyTheSimulatedBacksCardIntoTheChosenFolder) {
    CBankRig rig;
    CSimulatedCardRig card;
    rig.bank.SetCardDirectory(card.directory.get());
    CHeldKeys keys;
    SetKeyStateSource(&keys);
    std::vector<std::string> log;
    rig.bank.makeProgress = [&] { return new CLoggedProgress(log); };
    fs::path target;
    int dialogs = 0;
    GetLocationPlaces().runFolderDialog = [&](QWidget*, int, const QString&, const std::string&, std::string& chosen) {
        ++dialogs;
        chosen = target.string() + "/";
        return true;
    };
    int kind = 4;
    SetLoadImagesDialogRunner([&](CLoadCalvexImages& dialog) {
        if (!dialog.Create())
            return IDCANCEL;
        Kinds(dialog)->SetCurSel(kind);
        dialog.OnKindChanged();
        dialog.OnOK();
        return IDOK;
    });
    // "All images from folder": every shot of the card, its data at the end of its file.
    target = rig.root / "all";
    fs::create_directories(target);
    rig.bank.LoadImagesCommand();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"range 1000", "Reading images"}));
    const std::vector<std::string> all = CSimulatedCardRig::ShotFiles(target);
    ASSERT_EQ(all.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "im%08x%08x.ibi", 4711u, i + 1);
        EXPECT_TRUE(card.HoldsShot(target / name, static_cast<int>(i))) << name;
    }
    EXPECT_EQ(GetLoadImagesChoices().nKind, 4);
    EXPECT_TRUE(rig.CaptureFiles().empty()) << "nothing was loaded into the capture folder";

    // "Selected images from folder": only the selected shot.
    rig.bank.GetImage(1, true)->SetSelected(true);
    target = rig.root / "selected";
    fs::create_directories(target);
    kind = 3;
    log.clear();
    rig.bank.LoadImagesCommand();
    EXPECT_EQ(dialogs, 2);
    char second[32];
    std::snprintf(second, sizeof second, "im%08x%08x.ibi", 4711u, 2u);
    const std::vector<std::string> selected = CSimulatedCardRig::ShotFiles(target);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].substr(0, selected[0].find(' ')), second);
    EXPECT_TRUE(card.HoldsShot(target / second, 1));
    EXPECT_FALSE(card.HoldsShot(target / second, 0));
    EXPECT_TRUE(rig.CaptureFiles().empty());

    rig.bank.SetCardDirectory(nullptr);
    SetKeyStateSource(nullptr);
    GetLocationPlaces().runFolderDialog = nullptr;
}

} // namespace load_dialog_test
