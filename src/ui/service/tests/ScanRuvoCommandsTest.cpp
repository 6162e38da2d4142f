// The scan-to-file window's commands and choices: the scan run handed to the preview window
// with the frame-recognition switches set for it and restored after it, the job folder
// chooser with its path check, the film type's setup combos and the feeder slot range on
// scanners with a frame or a slide feeder.
#include <filesystem>
#include <functional>
#include <map>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/ShellFolders.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"
#include "settings/SetupListHandler.h"
#include "tasks/LocationManager.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/service/ScanRuvoWindow.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace scan_ruvo_commands_test {

namespace fs = std::filesystem;

// The preview window's side of a run, recorded.
class CRecordingPreview : public CServiceTestPreview {
public:
    int ScanToRuvoFiles(const std::string& jobFolder, bool single, bool calibrated) override {
        m_runs.push_back({jobFolder, single, calibrated, m_preferences->GetAutoFrame(),
                          m_preferences->GetLiveScanRuvoPreferences()->GetFrameRecognition()});
        if (m_onRun)
            m_onRun(m_runs.size());
        return 0;
    }
    void SyncDescriptionToggle() override { ++m_syncs; }
    void UpdateFeederSlot() override { ++m_slotUpdates; }
    bool IsCurrentDeviceNotScanner() override { return m_camera; }
    bool LoadSetup(std::int32_t id, int flags) override {
        m_loaded.push_back({id, flags});
        return true;
    }
    void ApplyScanRuvoResolution() override { ++m_resolutionApplied; }
    bool HasCurrentDevice() override { return m_hasDevice; }
    bool m_hasDevice = true;
    std::function<void(std::size_t)> m_onRun;
    int ScanPreview(int mode, int flags) override {
        m_previewSwitch.push_back(m_preferences->GetAutoFrame());
        return mode == 1 && flags == 1 ? m_previewResult : -99;
    }
    std::vector<std::pair<std::int32_t, int>> m_loaded;
    std::vector<bool> m_previewSwitch;
    int m_resolutionApplied = 0;
    int m_previewResult = 0;

    struct SRun {
        std::string m_folder;
        bool m_single, m_calibrated, m_switch, m_recognition;
    };
    CPreferences* m_preferences = nullptr;
    std::vector<SRun> m_runs;
    int m_syncs = 0;
    int m_slotUpdates = 0;
    bool m_camera = false;
};

// A setup list of scripted menu lines per film type.
class CScriptedSetupList : public CSetupListHandler {
public:
    struct SLine {
        std::int32_t id;
        std::string name;
        bool user;
    };
    std::map<int, std::vector<SLine>> m_lines;
    bool GetMenuItem(int line, std::int32_t& id, std::string& name, bool& userDefined, bool,
                     std::int16_t filmType) override {
        const auto& lines = m_lines[filmType];
        if (line < 1 || line > static_cast<int>(lines.size()))
            return false;
        const SLine& l = lines[static_cast<std::size_t>(line - 1)];
        id = l.id, name = l.name, userDefined = l.user;
        return true;
    }
    bool GetEntryInfo(std::int32_t id, std::string& name, bool& userDefined) override {
        for (const auto& [kind, lines] : m_lines)
            for (const SLine& l : lines)
                if (l.id == id) {
                    name = l.name, userDefined = l.user;
                    return true;
                }
        return false;
    }
    std::int32_t GetDefaultSetupId() override { return 12; }
    std::string GetEntryName(std::int32_t id) override {
        std::string name;
        bool user = false;
        return GetEntryInfo(id, name, user) ? name : std::string();
    }
    std::string GetUserCategoryName() override { return "User defined"; }
    std::string GetCategoryTitle(std::int16_t, bool) override { return {}; }
    bool GetSetupFolder(std::int16_t, CFileSpec&, const std::string&, bool) override { return false; }
    bool GetNewSetupSpec(CFileSpec&, const std::string&) override { return false; }
    std::int16_t GetUserCategory() override { return 0; }
};

// The chooser answers from a script.
class CChooserWindow : public CScanRuvoWindow {
public:
    using CScanRuvoWindow::CScanRuvoWindow;
    bool m_confirm = true;
    std::string m_answer;
    std::vector<std::string> m_startFolders;
    int m_ownerKind = 0;

protected:
    int OwnerSetupKind() const override { return m_ownerKind; }
    std::string BrowserFolder() const override { return m_browserFolder; }

public:
    std::string m_browserFolder;

protected:
    bool RunFolderChooser(const std::string& startFolder, std::string& chosen) override {
        m_startFolders.push_back(startFolder);
        chosen = m_answer;
        return m_confirm;
    }
};

class ScanRuvoCommandsTest : public UpkeepTest {
protected:
    ScanRuvoCommandsTest() : m_savedSeparator(GetFileSpecSeparator()) { SetFileSpecSeparator('/'); }
    ~ScanRuvoCommandsTest() override {
        m_window.reset();
        SetFileSpecSeparator(m_savedSeparator);
    }
    void Start(const std::string& product, std::uint8_t feeder, std::int32_t slot = 3) {
        Plug(product, feeder);
        m_sim->motorPositions[8] = slot;
        Open();
        m_preview.m_preferences = &m_prefs;
        m_window = std::make_unique<CChooserWindow>(nullptr);
        m_window->SetScanner(m_scanner.get());
        m_window->SetPreferences(&m_prefs);
        m_window->SetPreviewLink(&m_preview);
        m_window->Create(kDisclosureWindowTemplate, nullptr);
    }
    CScanRuvoPreferences& Live() { return *m_prefs.GetLiveScanRuvoPreferences(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(m_window->Control(id)); }

    char m_savedSeparator;
    CPreferences m_prefs;
    CRecordingPreview m_preview;
    std::unique_ptr<CChooserWindow> m_window;
};

TEST_F(ScanRuvoCommandsTest, TheRunSetsTheRecognitionSwitchesAndRestoresThem) {
    Start("Sindral 540", 0);
    const fs::path folder = fs::temp_directory_path();
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    Live().SetJobFolder(spec);
    Live().SetFrameRecognition(false);
    m_prefs.SetAutoFrame(true);
    m_window->Refresh();
    EXPECT_EQ(m_window->RunScan(false), 0);
    ASSERT_EQ(m_preview.m_runs.size(), 1u);
    EXPECT_EQ(m_preview.m_runs[0].m_folder, spec.GetFullPath());
    EXPECT_FALSE(m_preview.m_runs[0].m_single);
    EXPECT_FALSE(m_preview.m_runs[0].m_calibrated);
    EXPECT_FALSE(m_preview.m_runs[0].m_switch) << "the run follows the set's recognition";
    EXPECT_TRUE(m_prefs.GetAutoFrame()) << "restored";
    EXPECT_EQ(m_preview.m_syncs, 2);
    EXPECT_EQ(m_preview.m_slotUpdates, 1);

    // Crop option 1 takes the program switch and writes it into the set for the run.
    Live().SetCropOption(1);
    EXPECT_EQ(m_window->RunScan(true), 0);
    EXPECT_TRUE(m_preview.m_runs[1].m_single);
    EXPECT_TRUE(m_preview.m_runs[1].m_switch);
    EXPECT_TRUE(m_preview.m_runs[1].m_recognition);
    EXPECT_FALSE(Live().GetFrameRecognition()) << "restored";

    // A camera as the current device: nothing runs.
    m_preview.m_camera = true;
    EXPECT_EQ(m_window->RunScan(false), -1);
    EXPECT_EQ(m_preview.m_runs.size(), 2u);
    ASSERT_FALSE(m_boxes.m_asked.empty());
}

TEST_F(ScanRuvoCommandsTest, TheFinalScanLoopKeyRepeatsTheRunUntilItIsClearedOrTheDeviceGoes) {
    Start("Sindral 540", 0);
    Live().SetFrameRecognition(false);
    m_prefs.SetAutoFrame(true);
    m_window->Refresh();
    std::int32_t& loop = GetDebugSettings()->m_LoopFlags;
    // The key is cleared during the third run: three runs, the switches restored once.
    loop = kLoopFinalScanBit | kLoopPreviewBit;
    m_preview.m_onRun = [&loop](std::size_t runs) {
        if (runs == 3)
            loop &= ~kLoopFinalScanBit;
    };
    EXPECT_EQ(m_window->RunScan(false), 0);
    EXPECT_EQ(m_preview.m_runs.size(), 3u);
    EXPECT_EQ(loop, kLoopPreviewBit);
    EXPECT_TRUE(m_prefs.GetAutoFrame());
    EXPECT_EQ(m_preview.m_slotUpdates, 1);

    // Without a current device every loop key is cleared after the first run.
    m_preview.m_runs.clear();
    m_preview.m_onRun = nullptr;
    m_preview.m_hasDevice = false;
    loop = kLoopFinalScanBit | kLoopCameraBit;
    EXPECT_EQ(m_window->RunScan(false), 0);
    EXPECT_EQ(m_preview.m_runs.size(), 1u);
    EXPECT_EQ(loop, 0);
}

TEST_F(ScanRuvoCommandsTest, AJobFolderPathThatIsNotUtf8IsRefused) {
    GetFileDialogLocations().SetLocation(CScanRuvoWindow::kJobFolderLocation, u"");
    Start("Sindral 540", 0);
    const std::string kept = fs::temp_directory_path().string() + "/";
    CFileSpec spec;
    spec.SetPath(kept);
    Live().SetJobFolder(spec);
    Live().SetUseJobFolder(true);
    m_window->Refresh();
    ASSERT_EQ(m_window->GetJobFolder(), spec.GetFullPath());
    EXPECT_EQ(m_window->Combo(CScanRuvoWindow::kLocation)->currentIndex(), 2);

    m_window->m_answer = "a\xFF" "b/";
    m_window->ChooseJobFolder();
    ASSERT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_NE(m_boxes.m_asked[0].m_text.find(u"Illegal file path"), std::u16string::npos);
    EXPECT_NE(m_boxes.m_asked[0].m_text.find(u"The string contains unknown character(s)."), std::u16string::npos);
    EXPECT_FALSE(m_window->Check(CScanRuvoWindow::kUseJobFolder)->isChecked());
    EXPECT_EQ(m_window->GetJobFolder(), spec.GetFullPath());
    EXPECT_EQ(Live().GetJobFolder().GetFullPath(), spec.GetFullPath());
    EXPECT_TRUE(Live().GetUseJobFolder()) << "the setting itself stays";
    const std::u16string documents = GetShellFolder(u"Personal");
    EXPECT_EQ(GetFileDialogLocations().GetLocation(CScanRuvoWindow::kJobFolderLocation),
              documents.empty() ? documents : documents + u"/")
        << "the first chooser remembers the documents folder";

    // Cancelling keeps the folder and unchecks the box.
    m_window->Check(CScanRuvoWindow::kUseJobFolder)->setChecked(true);
    m_window->m_confirm = false;
    m_window->ChooseJobFolder();
    EXPECT_FALSE(m_window->Check(CScanRuvoWindow::kUseJobFolder)->isChecked());
    EXPECT_EQ(m_window->GetJobFolder(), spec.GetFullPath());

    // A good path becomes the job folder.
    const fs::path chosen = fs::temp_directory_path() / "ruvo-jobs";
    m_window->m_confirm = true;
    m_window->m_answer = chosen.string() + "/";
    m_window->ChooseJobFolder();
    EXPECT_EQ(m_window->GetJobFolder(), chosen.string() + "/");
    EXPECT_EQ(m_window->Combo(CScanRuvoWindow::kLocation)->itemText(2).toStdString(), chosen.string() + "/");
}

TEST_F(ScanRuvoCommandsTest, FilmTypeOptionZeroShowsThePositiveAndTheNegativeSetup) {
    Start("Sindral 540", 0);
    Live().SetFilmTypeOption(0);
    m_window->Refresh();
    EXPECT_EQ(qobject_cast<QLabel*>(m_window->Control(CScanRuvoWindow::kSetupCaption1))->text(), "Positive Setup");
    EXPECT_FALSE(m_window->Control(CScanRuvoWindow::kSetup2)->isHidden());
    m_window->Combo(CScanRuvoWindow::kFilmType)->SetCurSel(3);
    m_window->OnFilmTypeChanged();
    EXPECT_EQ(Live().GetFilmTypeOption(), 2);
    EXPECT_EQ(qobject_cast<QLabel*>(m_window->Control(CScanRuvoWindow::kSetupCaption1))->text(), "Setup");
    EXPECT_TRUE(m_window->Control(CScanRuvoWindow::kSetup2)->isHidden());
}

TEST_F(ScanRuvoCommandsTest, SetupCombosOfferTheCurrentSetupAndKeepItWhileItIsUsed) {
    CScriptedSetupList setups;
    setups.m_lines[0] = {{11, "Portrait", false}, {CSetupListHandler::kSeparatorId, "-", false},
                         {12, "Landscape", false}, {13, "Mine", true}};
    setups.m_lines[1] = {{21, "Colour neg", false}};
    Start("Sindral 540", 0);
    m_window->SetSetupListHandler(&setups);
    m_window->m_ownerKind = 0;
    Live().SetFilmTypeOption(0);
    Live().SetCustomSetup(0, std::string("Mine"), true);
    Live().SetUseCurrentSetup(0, true);
    m_window->Refresh();
    CThemeComboBox* first = m_window->Combo(CScanRuvoWindow::kSetup1);
    ASSERT_EQ(first->count(), 5);
    EXPECT_EQ(m_window->GetSetupItemValue(CScanRuvoWindow::kSetup1, 0), CScanRuvoWindow::kCurrentSetupValue);
    EXPECT_EQ(m_window->GetSetupItemValue(CScanRuvoWindow::kSetup1, 2), CScanRuvoWindow::kDisabledSetupValue);
    EXPECT_FALSE(first->IsSelectableItem(2));
    EXPECT_EQ(first->currentIndex(), 0) << "the current setup stays chosen although 'Mine' matches";
    EXPECT_TRUE(Live().GetUseCurrentSetup(0));
    // The negative combo (kind 1) offers no current entry: the owner's setup is positive.
    CThemeComboBox* second = m_window->Combo(CScanRuvoWindow::kSetup2);
    ASSERT_EQ(second->count(), 1);
    EXPECT_EQ(m_window->GetSetupItemValue(CScanRuvoWindow::kSetup2, 0), 21);

    // Choosing a named setup stores it and clears the current-setup flag.
    first->SetCurSel(4);
    EXPECT_EQ(m_window->StoreSetupChoice(CScanRuvoWindow::kSetup1), 13);
    EXPECT_FALSE(Live().GetUseCurrentSetup(0));
    std::string name;
    bool user = false;
    Live().GetCustomSetup(0, name, user);
    EXPECT_EQ(name, "Mine");
    EXPECT_TRUE(user);
    m_window->Refresh();
    EXPECT_EQ(first->currentIndex(), 4) << "the stored name is found again";

    // Without a stored match the handler's default setup is chosen.
    Live().SetCustomSetup(0, std::string("Gone"), false);
    m_window->UpdateSetupCombos();
    EXPECT_EQ(first->currentIndex(), 3);
}

TEST_F(ScanRuvoCommandsTest, ManualPreviewLoadsTheSetupWithRecognitionOffAndMaintenanceGoesToThePreview) {
    CScriptedSetupList setups;
    setups.m_lines[1] = {{21, "Colour neg", false}};
    Start("Sindral 540", 1);
    m_window->SetSetupListHandler(&setups);
    m_window->m_ownerKind = 0;
    Live().SetFilmTypeOption(2);
    m_prefs.SetAutoFrame(true);
    m_window->Refresh();
    EXPECT_EQ(m_window->RunManualPreview(), 0);
    EXPECT_EQ(m_preview.m_loaded, (std::vector<std::pair<std::int32_t, int>>{{21, 1}}));
    EXPECT_EQ(m_preview.m_resolutionApplied, 1);
    EXPECT_EQ(m_preview.m_previewSwitch, std::vector<bool>{false});
    EXPECT_TRUE(m_prefs.GetAutoFrame());

    m_preview.m_previewResult = -4;
    EXPECT_EQ(m_window->RunManualPreview(), -4);
    ASSERT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(m_boxes.m_asked[0].m_text, u"Current device is not supported!");

    // Film type option 0 has no preview.
    Live().SetFilmTypeOption(0);
    EXPECT_EQ(m_window->RunManualPreview(), -1);

    m_window->OpenFeederMaintenance();
    EXPECT_EQ(m_preview.m_posted, std::vector<unsigned>{0x0111});
}

TEST_F(ScanRuvoCommandsTest, ClosingOffersTheAutoSetCopyBackOnlyWhenTheAutoSetWasReplaced) {
    Start("Sindral 540", 0);
    m_window->Refresh();
    m_window->OnCloseWindow();
    EXPECT_TRUE(m_catalogue.m_asked.empty());

    m_prefs.GetAutoScanRuvoPreferences()->SetMaxSize(77);
    m_catalogue.m_answer = false;
    m_window->OnCloseWindow();
    ASSERT_EQ(m_catalogue.m_asked, std::vector<std::string>{"4:19"});
    EXPECT_EQ(m_prefs.GetAutoScanRuvoPreferences()->GetMaxSize(), 77) << "no keeps the replaced set";
    m_catalogue.m_answer = true;
    m_window->OnCloseWindow();
    EXPECT_EQ(m_prefs.GetAutoScanRuvoPreferences()->GetMaxSize(), 1000);
}

TEST_F(ScanRuvoCommandsTest, RollFilmModelTurnsFilmTypeZeroIntoOne) {
    Start("Sindral KT", 0);
    Live().SetFilmTypeOption(0);
    m_window->Refresh();
    EXPECT_EQ(Live().GetFilmTypeOption(), 1);
    EXPECT_EQ(m_window->Combo(CScanRuvoWindow::kFilmType)->currentIndex(), 2);
}

TEST_F(ScanRuvoCommandsTest, FeederSlotsFollowTheFeederAndTheArrayBox) {
    struct Case {
        std::uint8_t feeder;
        int count;
        bool forcedOn;
    } cases[] = {{1, 10, true}, {2, 50, false}};
    for (const Case& c : cases) {
        Start("Sindral 540", c.feeder);
        Live().SetFeederFromPosition(0);
        Live().SetFeederToPosition(c.count == 10 ? 10 : 0);
        Live().SetFeederStickToCurrentPosition(false);
        m_window->Refresh();
        EXPECT_EQ(m_window->GetSlotCount(), c.count);
        EXPECT_EQ(Live().GetFeederFromPosition(), 1) << "0 brought into 1..count";
        EXPECT_EQ(Live().GetFeederToPosition(), 0) << "a last slot equal to the count is stored as 0";
        EXPECT_EQ(Edit(CScanRuvoWindow::kFirstSlot)->text(), "1");
        EXPECT_EQ(Edit(CScanRuvoWindow::kLastSlot)->text(), QString::number(c.count));
        EXPECT_TRUE(m_window->GetForcedRecognition().m_forced);
        EXPECT_EQ(m_window->GetForcedRecognition().m_value, c.forcedOn);
        EXPECT_TRUE(m_window->Control(CScanRuvoWindow::kMaintenance)->isEnabled());

        // Single-slot mode shows the feeder's current slot in both fields, disabled.
        m_window->Check(CScanRuvoWindow::kArray)->setChecked(false);
        m_window->OnArrayClicked();
        EXPECT_TRUE(Live().GetFeederStickToCurrentPosition());
        EXPECT_EQ(Edit(CScanRuvoWindow::kFirstSlot)->text(), "3");
        EXPECT_EQ(Edit(CScanRuvoWindow::kLastSlot)->text(), "3");
        EXPECT_FALSE(Edit(CScanRuvoWindow::kFirstSlot)->isEnabled());
        EXPECT_FALSE(Edit(CScanRuvoWindow::kLastSlot)->isEnabled());
        EXPECT_FALSE(m_window->GetForcedRecognition().m_forced && c.feeder == 1)
            << "a frame feeder on one slot no longer forces recognition";
        m_window.reset();
        m_manager.reset();
        m_scanner.reset();
    }
}

TEST_F(ScanRuvoCommandsTest, TypedSlotsOutsideTheRangeShowTheRangeAndComeBack) {
    Start("Sindral 540", 1);
    Live().SetFeederFromPosition(2);
    Live().SetFeederToPosition(6);
    Live().SetFeederStickToCurrentPosition(false);
    m_window->Refresh();
    const struct {
        int id;
        const char* typed;
        bool refused;
        const char* shown;
    } cases[] = {
        {CScanRuvoWindow::kFirstSlot, "7", true, "2"},  // above the last slot
        {CScanRuvoWindow::kFirstSlot, "nan", true, "2"}, // not a number
        {CScanRuvoWindow::kLastSlot, "11", true, "6"},  // above the slot count
        {CScanRuvoWindow::kLastSlot, "1", true, "6"},   // below the first slot
        {CScanRuvoWindow::kFirstSlot, "4", false, "4"},
        {CScanRuvoWindow::kLastSlot, "10", false, "10"},
    };
    for (const auto& c : cases) {
        const std::size_t boxes = m_boxes.m_asked.size();
        Edit(c.id)->setText(QString::fromLatin1(c.typed));
        m_window->CommitPendingField(c.id);
        EXPECT_EQ(m_boxes.m_asked.size(), boxes + (c.refused ? 1u : 0u)) << c.typed;
        EXPECT_EQ(Edit(c.id)->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    EXPECT_EQ(Live().GetFeederFromPosition(), 4);
    EXPECT_EQ(Live().GetFeederToPosition(), 0) << "the last slot of the feeder is stored as 0";
}

// A typed slot is taken only when it differs from the one committed last; a slot that leaves
// the other nothing to choose (last slot 1, or first slot at the feeder's end) disables it.
TEST_F(ScanRuvoCommandsTest, ATypedSlotIsTakenWhenItChangedAndNarrowsTheOtherSlot) {
    Start("Sindral 540", 1);
    Live().SetFeederFromPosition(1);
    Live().SetFeederToPosition(6);
    Live().SetFeederStickToCurrentPosition(false);
    m_window->Refresh();
    const auto enabled = [this](int field, int spin) {
        return Edit(field)->isEnabled() && m_window->Control(spin)->isEnabled();
    };
    // Unchanged text is not taken again (the stored slot moved elsewhere stays).
    Live().SetFeederFromPosition(3);
    m_window->CommitPendingField(CScanRuvoWindow::kFirstSlot);
    EXPECT_EQ(Live().GetFeederFromPosition(), 3);
    Live().SetFeederFromPosition(1);

    const struct {
        int id;
        const char* typed;
        bool firstChoosable;
        bool lastChoosable;
    } steps[] = {
        {CScanRuvoWindow::kLastSlot, "1", false, true},
        {CScanRuvoWindow::kLastSlot, "10", true, true},
        {CScanRuvoWindow::kFirstSlot, "10", true, false},
        {CScanRuvoWindow::kFirstSlot, "4", true, true},
    };
    for (const auto& step : steps) {
        Edit(step.id)->setText(QString::fromLatin1(step.typed));
        m_window->CommitPendingField(step.id);
        EXPECT_EQ(Edit(step.id)->text(), QString::fromLatin1(step.typed));
        EXPECT_EQ(enabled(CScanRuvoWindow::kFirstSlot, CScanRuvoWindow::kFirstSlotSpin), step.firstChoosable)
            << step.typed;
        EXPECT_EQ(enabled(CScanRuvoWindow::kLastSlot, CScanRuvoWindow::kLastSlotSpin), step.lastChoosable)
            << step.typed;
    }
    EXPECT_EQ(Live().GetFeederFromPosition(), 4);
    EXPECT_EQ(Live().GetFeederToPosition(), 0);
    EXPECT_TRUE(m_boxes.m_asked.empty());
}

// The slot spins and the captions are found by their codes; a click on a spin writes its field
// and, at the release, changes the slot range: the stored slot and the other spin's range.
TEST_F(ScanRuvoCommandsTest, ASlotSpinClickMovesItsFieldAndTheOtherSpinsRange) {
    Start("Sindral 540", 1);
    Live().SetFeederFromPosition(2);
    Live().SetFeederToPosition(6);
    Live().SetFeederStickToCurrentPosition(false);
    m_window->Refresh();
    const auto coded = [this](const char* code) {
        return m_window->CIDTypeMap::GetDlgItem(MakeControlCode(code[0], code[1], code[2], code[3]), m_window.get());
    };
    auto* firstSpin = dynamic_cast<CNotifySpinButtonCtrl*>(coded("fpoa"));
    auto* lastSpin = dynamic_cast<CNotifySpinButtonCtrl*>(coded("tpoa"));
    ASSERT_NE(firstSpin, nullptr);
    ASSERT_NE(lastSpin, nullptr);
    const struct {
        const char* code;
        const char* text;
    } captions[] = {{"blet", "Crop bleed"}, {"bleu", "mm"}, {"fpot", "First slot"}, {"tpot", "Last slot"}};
    for (const auto& c : captions) {
        auto* label = qobject_cast<QLabel*>(coded(c.code));
        ASSERT_NE(label, nullptr) << c.code;
        EXPECT_EQ(label->text(), QString::fromLatin1(c.text)) << c.code;
    }
    EXPECT_EQ(firstSpin->GetPos32(), 2);
    EXPECT_EQ(lastSpin->GetPos32(), 6);

    const auto click = [](CNotifySpinButtonCtrl* spin, bool up) {
        const QPoint at(spin->width() / 2, up ? 1 : spin->height() - 2);
        QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    };
    click(lastSpin, true);
    EXPECT_EQ(Edit(CScanRuvoWindow::kLastSlot)->text(), "7");
    EXPECT_EQ(Live().GetFeederToPosition(), 7);
    // The first slot may now go up to 7, not beyond.
    for (int i = 0; i < 6; ++i)
        click(firstSpin, true);
    EXPECT_EQ(Edit(CScanRuvoWindow::kFirstSlot)->text(), "7");
    EXPECT_EQ(Live().GetFeederFromPosition(), 7);
    // The last slot cannot go below the first.
    click(lastSpin, false);
    EXPECT_EQ(Edit(CScanRuvoWindow::kLastSlot)->text(), "7");
    EXPECT_EQ(Live().GetFeederToPosition(), 7);

    // In single-slot mode the spins go dark with their fields and captions.
    m_window->Check(CScanRuvoWindow::kArray)->setChecked(false);
    m_window->OnArrayClicked();
    for (const char* code : {"fpoa", "tpoa", "fpot", "tpot"})
        EXPECT_FALSE(coded(code)->isEnabled()) << code;
}

TEST_F(ScanRuvoCommandsTest, NumberFieldsRefuseTypedTextThatIsNotANumber) {
    Start("Sindral 540", 1);
    m_window->Refresh();
    const std::int16_t percent = Live().GetPPIResize();
    const std::int16_t outputPPI = Live().GetOutputPPI();
    for (const int id : {CScanRuvoWindow::kPercent, CScanRuvoWindow::kOutputPPI}) {
        for (const char* typed : {"nan", "-NaN"}) {
            Edit(id)->setText(QString::fromLatin1(typed));
            m_window->CommitPendingField(id);
            EXPECT_NE(Edit(id)->text(), QString::fromLatin1(typed)) << id << ": the last valid value comes back";
            EXPECT_EQ(Live().GetPPIResize(), percent) << id << " " << typed;
            EXPECT_EQ(Live().GetOutputPPI(), outputPPI) << id << " " << typed;
        }
    }
}

TEST_F(ScanRuvoCommandsTest, AVanishedJobFolderFallsBackToTheBrowsersFolderWhenTheChooserIsCancelled) {
    Start("Sindral 540", 0);
    m_window->Refresh();
    const std::string browser = fs::temp_directory_path().string();
    CFileSpec gone;
    gone.SetPath(browser + "/vantrel-no-such-job-folder/");
    Live().SetJobFolder(gone);
    m_window->m_confirm = false;
    const struct {
        std::string shown;
        std::string taken;
    } cases[] = {{browser, browser + "/"}, {"", ""}, {browser + "/vantrel-no-such-browser-folder", ""}};
    for (const auto& c : cases) {
        m_window->m_browserFolder = c.shown;
        const std::size_t asked = m_window->m_startFolders.size();
        m_window->ApplyJobFolderOption();
        EXPECT_EQ(m_window->m_startFolders.size(), asked + 1) << "the chooser ran first";
        EXPECT_EQ(m_window->GetJobFolder(), c.taken) << c.shown;
        EXPECT_EQ(Live().GetJobFolder().GetFullPath(), gone.GetFullPath()) << "the stored folder is kept";
    }
}

} // namespace scan_ruvo_commands_test
