// The batch scan window: entries added from the current setup (a listed path replaced only
// after OK, a finished one's file with it), presets saved, loaded, renamed, overwritten and deleted
// in scratch setup folders, and the rename and delete questions.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "core/IniFile.h"
#include "settings/ImageCorrection.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandlerBatch.h"
#include "settings/tests/ScratchFolders.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchLinks.h"
#include "ui/frame/BatchList.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/tools/BatchScanRun.h"
#include "ui/tools/BatchScanWindow.h"
#include "ui/kit/PPToolTip.h"
#include "ui/tools/tests/IdleBatchRunHost.h"
#include "ui/tools/tests/ToolsTestSupport.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/tests/FileDialogProbe.h"

namespace {

using namespace scratch;

class CBatchWindowImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
    // Owned from then on, as the image data owns its device scanner.
    void UseDeviceScanner(CScanner* scanner) { m_deviceScanner = scanner; }
};

class CBatchWindowLinks : public IBatchLinks {
public:
    CBatchWindowLinks() {
        description.SetDefaults();
        description.m_cropRight = 1.0f;
        description.m_cropBottom = 1.0f;
        data.SetCorrection(&correction);
        data.SetDescription(&description);
    }
    CImageData* GetImageData() override { return &data; }
    int GetFeederType(CImageData*) override { return feederType; }
    int feederType = 0;
    CImageCorrection correction;
    CImageDescription description;
    CBatchWindowImageData data;
};


// The window with scripted answers to its questions.
class CScriptedBatchWindow : public CDlgToolBatchScan {
public:
    CScriptedBatchWindow() : CDlgToolBatchScan(nullptr, nullptr, std::make_unique<CIdleRunHost>()) {}
    std::deque<std::u16string> targets;
    std::deque<QString> texts;
    std::deque<bool> answers;
    std::vector<QString> asked, errors;

protected:
    // Without a scripted target, the window's own save dialog.
    std::u16string ChooseTarget(const QString& proposal) override {
        if (targets.empty())
            return CDlgToolBatchScan::ChooseTarget(proposal);
        std::u16string next = targets.front();
        targets.pop_front();
        return next;
    }
    QString AskText(const QString& prompt, const QString&) override {
        asked.push_back(prompt);
        QString next = texts.front();
        texts.pop_front();
        return next;
    }
    bool AskOkCancel(const QString& text) override {
        asked.push_back(text);
        bool next = answers.front();
        answers.pop_front();
        return next;
    }
    void ShowError(const QString& text) override { errors.push_back(text); }
};

class BatchScanWindowTest : public ScratchFoldersTest {
protected:
    void SetUp() override {
        ScratchFoldersTest::SetUp();
        SetBatchLinks(&links);
        window = std::make_unique<CScriptedBatchWindow>();
        window->OnInitDialog();
    }
    void TearDown() override {
        window.reset();
        SetBatchLinks(nullptr);
        ScratchFoldersTest::TearDown();
    }
    fs::path Folder() const { return Prefs() / "Batch Presets" / "User defined"; }
    void AddEntry(const std::u16string& path, float gamma) {
        links.correction.m_gamma = gamma;
        window->targets.push_back(path);
        window->AddEntry();
    }
    std::vector<std::u16string> Destinations() const {
        std::vector<std::u16string> out;
        for (int i = 0; i < window->GetList()->GetCount(); ++i)
            out.push_back(window->GetList()->GetItem(i)->GetDestination());
        return out;
    }
    QStringList ComboTexts() const {
        QStringList out;
        for (int i = 0; i < window->GetPresetCombo()->count(); ++i)
            out << window->GetPresetCombo()->itemText(i);
        return out;
    }
    void Select(const QString& text) {
        window->GetPresetCombo()->setCurrentIndex(window->GetPresetCombo()->findText(text));
        window->LoadPreset();
    }

    CBatchWindowLinks links;
    std::unique_ptr<CScriptedBatchWindow> window;
};

TEST_F(BatchScanWindowTest, ReAddingAListedPathReplacesOnlyTheOldEntryAfterOk) {
    const fs::path done = Prefs() / "a.tif";
    WriteFile(done, "finished scan");
    AddEntry(done.u16string(), 1.2f);
    AddEntry(u"/b.tif", 1.3f);
    window->GetList()->GetItem(0)->SetState(CBatchItem::eDone);

    window->answers = {false};
    AddEntry(done.u16string(), 2.0f);
    EXPECT_EQ(Destinations(), (std::vector<std::u16string>{done.u16string(), u"/b.tif"})) << "Cancel keeps it";
    EXPECT_EQ(ReadFile(done), "finished scan") << "and its file";

    window->answers = {true};
    AddEntry(done.u16string(), 2.0f);
    EXPECT_EQ(Destinations(), (std::vector<std::u16string>{u"/b.tif", done.u16string()}));
    EXPECT_FLOAT_EQ(window->GetList()->GetItem(1)->GetCorrection()->m_gamma, 2.0f);
    EXPECT_EQ(window->GetList()->GetItem(1)->GetState(), CBatchItem::eWaiting);
    EXPECT_FALSE(fs::exists(done)) << "the finished entry's file goes with it";
    EXPECT_TRUE(window->asked.back().contains(QString::fromStdU16String(done.u16string())));
}

// Add asks through the program's save dialog, titled "Save as", on the remembered-folder
// slot of the window's targets: the next entry's dialog opens in the folder of the last one.
TEST_F(BatchScanWindowTest, AddAsksForTheTargetInTheDialogThatOpensInTheLastTargetsFolder) {
    const fs::path folder = Prefs() / "targets";
    fs::create_directories(folder);
    ForgetFileDialogLocation(9);
    SFileDialogSeen first;
    AnswerNextFileDialog(&first, (folder / "roll.tif").string());
    window->AddEntry();
    EXPECT_EQ(first.location, 9);
    EXPECT_EQ(first.title, QStringLiteral("Save as"));
    EXPECT_EQ(Destinations(), (std::vector<std::u16string>{(folder / "roll.tif").u16string()}));
    SFileDialogSeen second;
    AnswerNextFileDialog(&second, {});
    window->AddEntry();
    EXPECT_EQ(second.opened.toStdString(), folder.string());
    EXPECT_EQ(Destinations().size(), 1u) << "a cancelled dialog adds nothing";
    ForgetFileDialogLocation(9);
}

TEST_F(BatchScanWindowTest, SavedPresetLoadsBackIntoTheList) {
    AddEntry(u"/scans/one.tif", 1.1f);
    AddEntry(u"/scans/two.tif", 1.9f);
    window->texts = {QStringLiteral("Roll 7")};
    window->SaveAsPreset();
    ASSERT_TRUE(window->errors.empty());
    EXPECT_TRUE(fs::exists(Folder() / "Roll 7.xml"));
    EXPECT_EQ(ComboTexts(), QStringList{QStringLiteral("Roll 7")});
    EXPECT_NE(window->GetCurrentPreset(), -1);

    window->GetList()->DeleteAll();
    AddEntry(u"/other.tif", 1.0f);
    Select(QStringLiteral("Roll 7"));
    EXPECT_EQ(Destinations(), (std::vector<std::u16string>{u"/scans/one.tif", u"/scans/two.tif"}));
    EXPECT_FLOAT_EQ(window->GetList()->GetItem(1)->GetCorrection()->m_gamma, 1.9f);

    // An invalid name is explained and nothing is written.
    window->texts = {QStringLiteral("a/b")};
    window->SaveAsPreset();
    EXPECT_EQ(window->errors.size(), 1u);
}

TEST_F(BatchScanWindowTest, RenamedOlderPresetKeepsItsEndingAndOverwritingMakesItKeyed) {
    WriteFile(Folder() / "old.bpr", std::string("\0\0", 2)); // no entries
    window->ReloadPresets();
    Select(QStringLiteral("old"));
    window->texts = {QStringLiteral("renamed")};
    window->RenamePreset();
    EXPECT_TRUE(fs::exists(Folder() / "renamed.bpr"));
    EXPECT_FALSE(fs::exists(Folder() / "old.bpr"));
    EXPECT_EQ(window->GetPresetCombo()->currentText(), QStringLiteral("renamed"));

    AddEntry(u"/x.tif", 1.4f);
    window->OverwritePreset();
    EXPECT_TRUE(fs::exists(Folder() / "renamed.xml"));
    EXPECT_FALSE(fs::exists(Folder() / "renamed.bpr"));
}

TEST_F(BatchScanWindowTest, ADamagedPresetShowsLoadFailedAndLeavesTheListAsItWas) {
    // A keyed preset that is no setup file, and a binary one whose entry count runs past
    // its stream, are both refused as a whole.
    WriteFile(Folder() / "broken.xml", "<not a batch list");
    WriteFile(Folder() / "short.bpr", std::string("\x7f\x00\x00\x00\x01", 5));
    window->ReloadPresets();
    AddEntry(u"/kept.tif", 1.25f);
    for (const char* name : {"broken", "short"}) {
        SCOPED_TRACE(name);
        window->errors.clear();
        Select(QString::fromLatin1(name));
        ASSERT_EQ(window->errors.size(), 1u);
        EXPECT_EQ(window->errors.front(), QStringLiteral("Load failed!"));
        EXPECT_EQ(Destinations(), std::vector<std::u16string>{u"/kept.tif"});
        EXPECT_FLOAT_EQ(window->GetList()->GetItem(0)->GetCorrection()->m_gamma, 1.25f);
    }
}

TEST_F(BatchScanWindowTest, DeletingAPresetSelectsTheNeighbourByPosition) {
    for (const char* name : {"a", "b", "c"}) {
        window->GetList()->DeleteAll();
        AddEntry(u"/" + QString::fromLatin1(name).toStdU16String() + u".tif", 1.0f);
        window->texts = {QString::fromLatin1(name)};
        window->SaveAsPreset();
    }
    Select(QStringLiteral("b"));
    window->answers = {true};
    window->DeletePreset();
    EXPECT_FALSE(fs::exists(Folder() / "b.xml"));
    EXPECT_EQ(ComboTexts(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(window->GetPresetCombo()->currentText(), QStringLiteral("c"));
    EXPECT_EQ(Destinations(), std::vector<std::u16string>{u"/c.tif"});
    EXPECT_EQ(window->asked.back(), QStringLiteral("Delete \"b\"?"));
}

TEST_F(BatchScanWindowTest, FeederPositionOutsideTheFeederShowsAsOne) {
    links.data.UseDeviceScanner(new tools_test::CLimitScanner);
    const struct {
        int type;
        int position;
        const char* shown;
        bool enabled;
    } cases[] = {{1, 0, "1", true}, {1, -3, "1", true}, {1, 11, "1", true}, {1, 10, "10", true},
                 {2, 50, "50", true}, {2, 51, "1", true}, {0, 4, "1", false}};
    for (const auto& c : cases) {
        links.feederType = c.type;
        links.description.m_feederPosition = static_cast<std::int16_t>(c.position);
        window->EnableCommands();
        EXPECT_EQ(window->GetFieldText(CDlgToolBatchScan::kFeederFieldId), QString::fromLatin1(c.shown))
            << c.type << " " << c.position;
        EXPECT_EQ(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederFieldId)->isEnabled(), c.enabled);
    }
}

TEST_F(BatchScanWindowTest, TheFeederGroupOpensOnlyWithAFeederAndMovesTheControlsBelowIt) {
    links.data.UseDeviceScanner(new tools_test::CLimitScanner);
    QWidget* list = GetDlgItem(window.get(), CDlgToolBatchScan::kListId);
    QWidget* field = GetDlgItem(window.get(), CDlgToolBatchScan::kFeederFieldId);
    QWidget* spin = GetDlgItem(window.get(), CDlgToolBatchScan::kFeederSpinId);
    const int listTop = list->y();
    const int height = window->height();

    // A slide feeder: the group opens, shows the position row and pushes the rest down.
    links.feederType = 2;
    links.description.m_feederPosition = 7;
    window->EnableCommands();
    EXPECT_TRUE(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederDisclosureId)->isEnabled());
    window->SetGroupOpen(0, true);
    EXPECT_FALSE(field->isHidden());
    EXPECT_TRUE(field->isEnabled() && spin->isEnabled());
    EXPECT_EQ(list->y(), listTop + CDlgToolBatchScan::kFeederRowHeight);
    EXPECT_EQ(window->height(), height + CDlgToolBatchScan::kFeederRowHeight);
    auto* spinner = dynamic_cast<CNotifySpinButtonCtrl*>(spin);
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->GetPos32(), 7);
    EXPECT_EQ(spinner->SetPos32(80), 7);
    EXPECT_EQ(spinner->GetPos32(), 50) << "the spin runs from 1 to the feeder's 50 positions";

    // Typing a position stores it in the description and moves the spin.
    auto* edit = qobject_cast<QLineEdit*>(field);
    edit->setText(QStringLiteral("12"));
    emit edit->textEdited(QStringLiteral("12"));
    EXPECT_EQ(links.description.m_feederPosition, 12);
    EXPECT_EQ(spinner->GetPos32(), 12);

    // The scanner without a feeder: the group closes and cannot be opened.
    links.feederType = 0;
    window->EnableCommands();
    EXPECT_FALSE(window->IsGroupOpen(0));
    EXPECT_TRUE(field->isHidden());
    EXPECT_EQ(list->y(), listTop);
    EXPECT_EQ(window->height(), height);
    EXPECT_FALSE(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederDisclosureId)->isEnabled());

    // Closing the Manual group hides the list and takes its height away.
    window->SetGroupOpen(1, false);
    EXPECT_TRUE(list->isHidden());
    EXPECT_LT(window->height(), listTop + 20);
    window->SetGroupOpen(1, true);
    EXPECT_FALSE(list->isHidden());
    EXPECT_EQ(window->height(), height);
}

TEST_F(BatchScanWindowTest, GroupStatesAreKeptInTheUserLinksFile) {
    links.data.UseDeviceScanner(new tools_test::CLimitScanner);
    const std::string path = BuildUserLinksIniPath();
    ASSERT_FALSE(path.empty());
    auto stored = [&path](const char* key) {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        return ini.Load(nullptr) ? ini.GetString("BatchScan", key, "") : std::string("absent");
    };
    // Open with a feeder, Manual closed, as the disclosure manager holds them: "1" and "0".
    links.feederType = 1;
    window->EnableCommands();
    window->GetDisclosureManager().SetGroupOpen(CDlgToolBatchScan::kFeederGroup, true);
    window->GetDisclosureManager().SetGroupOpen(CDlgToolBatchScan::kManualGroup, false);
    window.reset();
    EXPECT_EQ(stored("Disclosure0"), "1");
    EXPECT_EQ(stored("Disclosure1"), "0");

    // A new window's manager takes them up; made before the scanner has told its feeder, the
    // Feeder group shuts and opens again as kept once the feeder is known.
    links.feederType = 0;
    window = std::make_unique<CScriptedBatchWindow>();
    window->OnInitDialog();
    CBatchScanDisclosureManager& manager = window->GetDisclosureManager();
    EXPECT_EQ(manager.m_GroupOpen, (std::array<bool, 2>{true, false}));
    EXPECT_FALSE(manager.IsGroupOpen(0));
    EXPECT_FALSE(manager.IsGroupOpen(1));
    EXPECT_TRUE(GetDlgItem(window.get(), CDlgToolBatchScan::kListId)->isHidden());
    links.feederType = 1;
    window->EnableCommands();
    EXPECT_TRUE(manager.IsGroupOpen(0));
    EXPECT_EQ(manager.GetOpenStates(), (std::vector<bool>{true, false}));

    // Without a feeder the group's button is disabled: written as "0" whatever it was.
    links.feederType = 0;
    window->EnableCommands();
    window.reset();
    EXPECT_EQ(stored("Disclosure0"), "0");
    window = std::make_unique<CScriptedBatchWindow>();
}

TEST_F(BatchScanWindowTest, TheGroupsAreTheDisclosureManagersAndItsButtonsSwitchThem) {
    links.data.UseDeviceScanner(new tools_test::CLimitScanner);
    links.feederType = 1;
    window->EnableCommands();
    CBatchScanDisclosureManager& manager = window->GetDisclosureManager();
    ASSERT_EQ(manager.GetGroupCount(), 2);
    EXPECT_EQ(window->GetFeederGroup().GetName(), QStringLiteral("Feeder"));
    EXPECT_EQ(window->GetManualGroup().GetName(), QStringLiteral("Manual"));
    // The Feeder group holds its header row and the feeder position row; every other
    // control lies below the Manual header and moves with it.
    using Controls = std::map<int, std::uint8_t>;
    EXPECT_EQ(window->GetFeederGroup().GetControls(),
              (Controls{{1466, 1}, {1468, 1}, {1469, 1}, {1686, 0}, {1695, 0}}));
    const Controls& manual = window->GetManualGroup().GetControls();
    EXPECT_EQ(manual.at(1687), 0);
    EXPECT_EQ(manual.at(1694), 0);
    for (int id : {1043, 1044, 1091, 1092, 1094, 1093, 57602, 57606, 57607, 407, 1038, 1040, 1042, 57604, 57605,
                   1041})
        EXPECT_EQ(manual.count(id) == 1 ? manual.at(id) : -1, 1) << id;
    EXPECT_EQ(manual.size(), 18u);

    // A click on the Feeder triangle opens the manager's group by the row's 28 pixels and
    // is remembered.
    window->show();
    QWidget* list = GetDlgItem(window.get(), CDlgToolBatchScan::kListId);
    const int listTop = list->y();
    const int height = window->height();
    QTest::mouseClick(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederDisclosureId), Qt::LeftButton,
                      Qt::NoModifier, QPoint(8, 8));
    EXPECT_TRUE(manager.IsGroupOpen(0));
    EXPECT_EQ(manager.GetOpenStates(), (std::vector<bool>{true, true}));
    EXPECT_EQ(manager.m_GroupOpen, (std::array<bool, 2>{true, true}));
    EXPECT_EQ(list->y(), listTop + 28);
    EXPECT_EQ(window->height(), height + 28);
    EXPECT_FALSE(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederFieldId)->isHidden());

    // The Manual triangle closes the list away; the Feeder row stays.
    QTest::mouseClick(GetDlgItem(window.get(), CDlgToolBatchScan::kManualDisclosureId), Qt::LeftButton,
                      Qt::NoModifier, QPoint(8, 8));
    EXPECT_EQ(manager.m_GroupOpen, (std::array<bool, 2>{true, false}));
    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederFieldId)->isHidden());

    // The frame's disclosure of the feeder row (control 1688) closes the same group.
    window->Disclose(false, CDlgToolBatchScan::kFeederRowId, CDlgToolBatchScan::kFeederDisclosureId);
    EXPECT_FALSE(manager.IsGroupOpen(0));
    EXPECT_TRUE(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederFieldId)->isHidden());
    window->Disclose(true, CDlgToolBatchScan::kFeederRowId, CDlgToolBatchScan::kFeederDisclosureId);
    EXPECT_TRUE(manager.IsGroupOpen(0));
    EXPECT_TRUE(GetDlgItem(window.get(), CDlgToolBatchScan::kFeederFieldId)->isEnabled());
}

TEST_F(BatchScanWindowTest, OnlyEntriesWhoseTextDoesNotFitTheirRowHaveATooltip) {
    window->OnInitDialog(); // as the window's creation runs it
    AddEntry(u"/a.tif", 1.0f);
    AddEntry(u"/films/" + std::u16string(120, u'x') + u".tif", 1.0f);
    window->resize(300, window->height());
    const QString shortText = window->GetEntryToolTipText(0);
    EXPECT_TRUE(shortText.startsWith(QStringLiteral("/a.tif "))) << shortText.toStdString();
    EXPECT_TRUE(shortText.endsWith(QStringLiteral(" MB 00:00:00"))) << shortText.toStdString();
    EXPECT_FALSE(window->EntryNeedsToolTip(0));
    EXPECT_TRUE(window->EntryNeedsToolTip(1));
    EXPECT_FALSE(window->EntryNeedsToolTip(5));

    // Through the list's rich tip: a hover over the long entry shows its text at its row's
    // corner 24 pixels to the right; a hover over the short one shows nothing.
    CPPToolTip* tip = window->GetEntryToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetColorBk(0), 0xFFFFFFu);
    EXPECT_EQ(tip->GetColorBk(1), 0xFFF7F0u);
    EXPECT_EQ(tip->GetColorBk(2), 0xD0C0C0u);
    QWidget* viewport = window->GetList()->viewport();
    const QRect longRow = window->GetList()->visualRect(window->GetList()->model()->index(1, 0));
    const QRect shortRow = window->GetList()->visualRect(window->GetList()->model()->index(0, 0));
    EXPECT_FALSE(tip->ShowTipAt(viewport, viewport->mapToGlobal(longRow.center())).isEmpty());
    EXPECT_TRUE(tip->GetLastShownText().contains(QStringLiteral("xxxxxxxx")));
    EXPECT_EQ(tip->GetLastShownPoint(), viewport->mapToGlobal(longRow.topLeft() + QPoint(24, 0)));
    EXPECT_TRUE(tip->ShowTipAt(viewport, viewport->mapToGlobal(shortRow.center())).isEmpty());
}

TEST(BatchPresetQuestionTest, QuestionMarkRules) {
    const struct {
        const char* prompt;
        const char* expected;
    } cases[] = {
        {"Rename ^0:", "Rename \"n\" ?"},
        {"Delete ^0", "Delete \"n\" ?"},
        {"Really: delete ^0?", "Really delete \"n\"?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchPresetQuestion(QString::fromUtf8(c.prompt), QStringLiteral("n")), QString::fromUtf8(c.expected));
}

// The preview window as the batch window sees it: its current device a scanner or a camera.
class CBatchPreview : public tools_test::CFakePreview {
public:
    bool IsCameraDeviceSelected() override { return m_camera; }
};

class CBatchView : public tools_test::CFakeView {
public:
    IPreviewWindowLink* GetPreviewWindow() override { return &m_preview; }
    CBatchPreview m_preview;
};

TEST_F(BatchScanWindowTest, DeviceChangesOpenTheFeederGroupOnlyForAScannerWithAFeeder) {
    CBatchView view;
    CDlgToolBatchScan batch(nullptr, &view, std::make_unique<CIdleRunHost>());
    batch.OnInitDialog();
    QWidget* disclosure = GetDlgItem(&batch, CDlgToolBatchScan::kFeederDisclosureId);
    QWidget* header = GetDlgItem(&batch, CDlgToolBatchScan::kFeederHeaderId);
    ASSERT_TRUE(disclosure && header);
    links.feederType = 2;

    // Without a device scanner in the image data nothing is looked at.
    header->setEnabled(false);
    batch.UpdateButtons();
    EXPECT_FALSE(header->isEnabled());

    links.data.UseDeviceScanner(new tools_test::CLimitScanner);
    batch.UpdateButtons();
    EXPECT_TRUE(header->isEnabled()) << "a scanner with a feeder enables the group";
    EXPECT_TRUE(disclosure->isEnabled());
    batch.SetGroupOpen(0, true);
    ASSERT_TRUE(batch.IsGroupOpen(0));

    // A camera becomes the current device: the open group closes and cannot be opened.
    view.m_preview.m_camera = true;
    batch.UpdateButtons();
    EXPECT_FALSE(batch.IsGroupOpen(0));
    EXPECT_FALSE(disclosure->isEnabled());
    EXPECT_FALSE(header->isEnabled());

    // The scanner again, now without a feeder: the group stays shut.
    view.m_preview.m_camera = false;
    links.feederType = 0;
    batch.UpdateButtons();
    EXPECT_FALSE(disclosure->isEnabled());
    EXPECT_FALSE(header->isEnabled());
}

TEST_F(BatchScanWindowTest, TheCommandButtonsAreThemedButtonsSharingTheWindowsHelper) {
    const int users = CThemeHelperST::GetUserCount();
    auto batch = std::make_unique<CDlgToolBatchScan>(nullptr, nullptr, std::make_unique<CIdleRunHost>());
    EXPECT_EQ(CThemeHelperST::GetUserCount(), users + 1);
    ASSERT_NE(batch->GetThemeHelper(), nullptr);
    for (int id : {CDlgToolBatchScan::kPreviewToggleId, CDlgToolBatchScan::kApplySetupId, CDlgToolBatchScan::kStartId,
                   CDlgToolBatchScan::kOverwriteId, CDlgToolBatchScan::kRenameId, CDlgToolBatchScan::kRemoveId,
                   CDlgToolBatchScan::kSaveAsId, CDlgToolBatchScan::kLoadId, CDlgToolBatchScan::kDeleteId,
                   CDlgToolBatchScan::kAddId}) {
        auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(batch.get(), id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->GetThemeHelper(), batch->GetThemeHelper()) << id;
        const bool toggle = id == CDlgToolBatchScan::kPreviewToggleId;
        EXPECT_EQ(button->GetButtonStyle(), toggle ? CXPStyleButtonST::eCheckBox : CXPStyleButtonST::ePushButton) << id;
        EXPECT_EQ(button->isCheckable(), toggle) << id;
    }
    // Without visual styles a command button is a plain raised panel: white top-left edge,
    // black bottom-right edge.
    const bool styles = VisualStylesActive();
    SetVisualStylesActive(false);
    QWidget* start = GetDlgItem(batch.get(), CDlgToolBatchScan::kStartId);
    const QImage picture = start->grab().toImage();
    SetVisualStylesActive(styles);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(Qt::white));
    EXPECT_EQ(QColor(picture.pixel(picture.width() - 1, picture.height() - 1)), QColor(Qt::black));
    batch.reset();
    EXPECT_EQ(CThemeHelperST::GetUserCount(), users);
}

// The preview window that the program's run host reports to and keeps the file kind of.
class CHostPreview : public CBatchPreview {
public:
    void ReportNoDevice() override { ++m_reports; }
    int GetOpenFileKind() override { return m_fileKind; }
    void SetOpenFileKind(int kind) override { m_fileKind = kind; }
    int m_reports = 0;
    int m_fileKind = 1;
};

class CHostView : public tools_test::CFakeView {
public:
    IPreviewWindowLink* GetPreviewWindow() override { return &m_preview; }
    CHostPreview m_preview;
};

} // namespace

std::unique_ptr<IBatchRunHost> MakeAppBatchRunHost(CDlgToolBatchScan* window);

namespace {

TEST_F(BatchScanWindowTest, TheProgramsRunHostReportsAMissingDeviceThroughThePreviewWindowAndKeepsTheFileKind) {
    CHostView view;
    CDlgToolBatchScan batch(nullptr, &view, std::make_unique<CIdleRunHost>());
    std::unique_ptr<IBatchRunHost> host = MakeAppBatchRunHost(&batch);

    // No capture flow, device manager or device: the preview window's own report, once.
    EXPECT_FALSE(host->CanStart());
    EXPECT_EQ(view.m_preview.m_reports, 1);

    // With the preview toggle off a run scans with the scan file kind and gives the camera
    // file kind back afterwards.
    host->SaveSetup(true);
    EXPECT_EQ(view.m_preview.m_fileKind, 0);
    host->RestoreSetup(true);
    EXPECT_EQ(view.m_preview.m_fileKind, 1);
    // With the toggle on the file kind is left alone.
    host->SaveSetup(false);
    EXPECT_EQ(view.m_preview.m_fileKind, 1);
    host->RestoreSetup(false);
    EXPECT_EQ(view.m_preview.m_fileKind, 1);
}

} // namespace

// The scans pump messages: a Remove or a second Start clicked during a run is not taken, so
// the run keeps the entries it works on and scans each once.
TEST_F(BatchScanWindowTest, ClicksDuringARunLeaveItsListAlone) {
    class CClickingHost : public CIdleRunHost {
    public:
        bool CanStart() override { return true; }
        bool CheckTargets(const std::vector<CBatchItem*>&) override { return true; }
        int ScanEntry(const std::u16string& path) override {
            scanned.push_back(path);
            for (int id : {CDlgToolBatchScan::kRemoveId, CDlgToolBatchScan::kStartId})
                if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(window, id)))
                    button->click();
            return -1;
        }
        QWidget* window = nullptr;
        std::vector<std::u16string> scanned;
    };
    auto host = std::make_unique<CClickingHost>();
    CClickingHost* clicking = host.get();
    CDlgToolBatchScan batch(nullptr, nullptr, std::move(host));
    clicking->window = &batch;
    for (const char16_t* path : {u"/a.tif", u"/b.tif"})
        batch.GetList()->AddItem(new CBatchItem(path, &links.correction, &links.description, &links.data));
    batch.GetList()->SelectIndices({0, 1});
    batch.EnableCommands();
    EXPECT_EQ(batch.StartBatch(), -1);
    EXPECT_EQ(clicking->scanned, (std::vector<std::u16string>{u"/a.tif", u"/b.tif"}));
    ASSERT_EQ(batch.GetList()->GetCount(), 2);
    EXPECT_EQ(batch.GetList()->GetItem(1)->GetState(), CBatchItem::eDone);
    // After the run the same click is taken.
    qobject_cast<QAbstractButton*>(GetDlgItem(&batch, CDlgToolBatchScan::kRemoveId))->click();
    EXPECT_EQ(batch.GetList()->GetCount(), 0);
}

// Each state the run gives an entry goes through the list, which redraws it: while an entry
// scans (the scan pumps messages) the list has been painted with it scanning.
TEST_F(BatchScanWindowTest, TheRunsStatesReachTheListThroughItsSetterAndRedrawIt) {
    class CPaintCounter : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
        int paints = 0;
    };
    class CWatchingHost : public CIdleRunHost {
    public:
        bool CanStart() override { return true; }
        bool CheckTargets(const std::vector<CBatchItem*>&) override { return true; }
        int ApplyEntry(CBatchItem&, bool) override {
            QCoreApplication::processEvents();
            counter.paints = 0;
            return -1;
        }
        int ScanEntry(const std::u16string&) override {
            QCoreApplication::processEvents();
            paintsWhileScanning.push_back(counter.paints);
            states.push_back(list->GetItem(static_cast<int>(states.size()))->GetState());
            return -1;
        }
        CPaintCounter counter;
        CBatchList* list = nullptr;
        std::vector<int> paintsWhileScanning;
        std::vector<std::int32_t> states;
    };
    auto host = std::make_unique<CWatchingHost>();
    CWatchingHost* watching = host.get();
    CDlgToolBatchScan batch(nullptr, nullptr, std::move(host));
    batch.OnInitDialog();
    watching->list = batch.GetList();
    for (const char16_t* path : {u"/a.tif", u"/b.tif"})
        batch.GetList()->AddItem(new CBatchItem(path, &links.correction, &links.description, &links.data));
    batch.GetList()->viewport()->installEventFilter(&watching->counter);
    batch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&batch));
    EXPECT_EQ(batch.StartBatch(), -1);
    EXPECT_EQ(watching->states, (std::vector<std::int32_t>{CBatchItem::eScanning, CBatchItem::eScanning}));
    ASSERT_EQ(watching->paintsWhileScanning.size(), 2u);
    EXPECT_GT(watching->paintsWhileScanning[0], 0);
    EXPECT_GT(watching->paintsWhileScanning[1], 0);
    EXPECT_EQ(batch.GetList()->GetItem(0)->GetState(), CBatchItem::eDone);
    EXPECT_EQ(batch.GetList()->GetItem(1)->GetState(), CBatchItem::eDone);
}

// With the preview button checked, a row chosen in the list becomes the shown setup. The apply
// waits for the preview's update thread with the event loop running, and the next Down key is
// taken there: the render is stopped before each copy, the second entry is applied only after
// the first apply has ended, and it is the one left shown.
TEST_F(BatchScanWindowTest, AnEntryChosenWhileTheLastOneIsAppliedIsAppliedAfterItOverAStoppedRender) {
    class CPreviewingLinks : public CBatchWindowLinks {
    public:
        bool HasPreviewWindow() override { return true; }
        void StopPreviewRender() override {
            calls.push_back("stop");
            rendering = false;
        }
        void PrepareSource(CImageData*) override {
            calls.push_back((rendering ? "copy under a render " : "copy ") + std::to_string(correction.m_gamma));
        }
        void RequestUpdate(int, int) override { rendering = true; }
        void WaitForUpdateThread() override {
            calls.push_back("wait");
            if (!pressed) {
                pressed = true;
                QTest::keyClick(list, Qt::Key_Down);
            }
            calls.push_back("waited");
        }
        CBatchList* list = nullptr;
        bool pressed = false;
        bool rendering = true;
        std::vector<std::string> calls;
    };
    CPreviewingLinks previewing;
    SetBatchLinks(&previewing);
    CDlgToolBatchScan batch(nullptr, nullptr, std::make_unique<CIdleRunHost>());
    batch.OnInitDialog();
    previewing.list = batch.GetList();
    for (float gamma : {1.5f, 2.5f}) {
        CImageCorrection correction(previewing.correction);
        correction.m_gamma = gamma;
        batch.GetList()->AddItem(new CBatchItem(u"/a.tif", &correction, &previewing.description, &previewing.data));
    }
    auto* toggle = qobject_cast<QAbstractButton*>(GetDlgItem(&batch, CDlgToolBatchScan::kPreviewToggleId));
    ASSERT_NE(toggle, nullptr);
    toggle->setChecked(true);
    batch.GetList()->setCurrentRow(0);
    const std::string first = "copy " + std::to_string(1.5f), second = "copy " + std::to_string(2.5f);
    EXPECT_EQ(previewing.calls, (std::vector<std::string>{"stop", first, "wait", "waited", "stop", second, "wait", "waited"}));
    EXPECT_EQ(batch.GetList()->GetFirstSelectedIndex(), 1);
    EXPECT_FLOAT_EQ(previewing.correction.m_gamma, 2.5f);
    SetBatchLinks(&links);
}
