// The Modify Selected Images dialog over a record and a fake image list: the setting-name
// check, the approval buttons and the count, the parts the chosen images can take, OK's
// state, the relative crop of "Current" and the open groups.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fstream>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ModifySelectedParams.h"
#include "camera/storage/PartCodeTable.h"
#include "core/MessageBox.h"
#include "pipeline/ImageData.h"
#include "platform/StringConversions.h"
#include "settings/ImageSetting.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "testing/TempPrefsFolder.h"
#include "ui/browser/InfoLists.h"
#include "ui/browser/ModifySelectedDialog.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/browser/tests/StoredSetupsRig.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/TextEntryDialog.h"

namespace modify_selected_dialog_test {

struct CListedImage {
    int kind;
    int level;
    bool selected;
};

class CFakeModifySource : public IModifyDialogSource {
public:
    int BuildWorkList(int selectionKind, int approvalMask, std::uint16_t* kinds) override {
        int count = 0;
        for (const CListedImage& image : images) {
            const bool take = selectionKind == 0 || (selectionKind == 1 && (approvalMask >> image.level & 1) != 0) ||
                              (selectionKind == 2 && image.selected);
            if (!take)
                continue;
            ++count;
            if (kinds)
                *kinds = static_cast<std::uint16_t>(*kinds | 1u << image.kind);
        }
        return count;
    }
    int GetCurrentFileKind() override { return 0; }
    bool GetCurrentImage(CModifyCurrentImage& image) override {
        image = current;
        return true;
    }
    std::string GetCurrentSetupName(bool* modified) override {
        *modified = false;
        return "Daylight";
    }
    void FillStoredSetups(CThemeComboBox*) override {}
    std::unique_ptr<CImageSetting> LoadStoredSetup(int) override { return nullptr; }

    std::vector<CListedImage> images;
    CModifyCurrentImage current;
};

std::uint32_t C(const char* code) {
    return MakeControlCode(code[0], code[1], code[2], code[3]);
}

class ModifySelectedDialog : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&presenter);
        source.images = {{0, 0, true}, {0, 1, false}, {0, 2, true}, {0, 1, true}};
    }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }
    void Open() {
        dialog = std::make_unique<CNewModifySelectedDialog>();
        dialog->SetParams(&params);
        dialog->SetSource(&source);
        ASSERT_TRUE(dialog->Create());
    }
    QWidget* Item(const char* code) { return dialog->Item(C(code)); }
    bool Checked(const char* code) { return dialog->IsItemChecked(C(code), dialog.get()); }
    bool Enabled(const char* code) { return Item(code)->isEnabled(); }
    void Click(const char* code) { static_cast<QAbstractButton*>(Item(code))->click(); }
    void SelectKind(int kind) {
        auto* combo = static_cast<CThemeComboBox*>(Item("psel"));
        combo->setCurrentIndex(kind);
        dialog->OnCommand(2067, 1);
    }
    QString Count() { return GetWindowTextOf(Item("nimg")); }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : presenter.TakeShown())
            texts.push_back(WideToUtf8String(box.m_text));
        return texts;
    }

    CHeadlessMessageBoxPresenter presenter;
    CFakeModifySource source;
    CModifySelectedParams params;
    std::unique_ptr<CNewModifySelectedDialog> dialog;
};

TEST_F(ModifySelectedDialog, ASettingNameEndingInTheMarkerIsRefused) {
    params.m_addSetting = 1;
    params.m_settingName = "Before";
    Open();
    struct Case {
        const char* name;
        bool accepted;
    };
    for (const Case& c : {Case{"Sunset ===", false}, Case{"Sunset ===x", true}, Case{"A === B ===", true}}) {
        dialog->SetItemTextUtf8(C("snam"), dialog.get(), c.name);
        EXPECT_EQ(dialog->TransferFromControls(), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(params.m_settingName, c.name);
            EXPECT_TRUE(Boxes().empty());
        } else {
            EXPECT_EQ(Boxes(), std::vector<std::string>{"Illegal setting name."});
            EXPECT_EQ(dialog->GetItemTextUtf8(C("snam"), dialog.get()), "Before");
            EXPECT_EQ(params.m_settingName, "Before");
        }
    }
    // Without adding a setting no name is checked.
    dialog->SetItemCheck(C("hdi0"), dialog.get(), false);
    dialog->SetItemTextUtf8(C("snam"), dialog.get(), "Sunset ===");
    EXPECT_TRUE(dialog->TransferFromControls());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ModifySelectedDialog, ApprovalButtonsFollowTheSelectionKindAndTheCountFollowsThem) {
    params.m_changeIptc = 1;
    params.m_imageChoice = 1;
    params.m_approvalMask = 0b010;
    Open();
    EXPECT_TRUE(Enabled("app0") && Enabled("app1") && Enabled("app2"));
    EXPECT_FALSE(Checked("app0"));
    EXPECT_TRUE(Checked("app1"));
    EXPECT_EQ(Count(), QStringLiteral("2")) << "two images of level 1";

    Click("app2");
    EXPECT_EQ(params.m_approvalMask, 0b110);
    EXPECT_EQ(Count(), QStringLiteral("3"));
    Click("app1");
    Click("app2");
    EXPECT_EQ(params.m_approvalMask, 0);
    EXPECT_EQ(Count(), QStringLiteral("0"));
    EXPECT_FALSE(Enabled("ok  ")) << "no image";
    Click("app0");
    Click("app2");

    for (int kind : {0, 2}) {
        SelectKind(kind);
        for (const char* code : {"app0", "app1", "app2"}) {
            EXPECT_FALSE(Enabled(code)) << kind << code;
            EXPECT_FALSE(Checked(code)) << kind << code;
        }
        EXPECT_EQ(params.m_approvalMask, 0b101) << "the record keeps its bits";
        EXPECT_EQ(Count(), QString::number(kind == 0 ? 4 : 3));
    }
    SelectKind(1);
    EXPECT_TRUE(Checked("app0") && Checked("app2") && !Checked("app1"));
    ASSERT_TRUE(dialog->TransferFromControls());
    EXPECT_EQ(params.m_imageChoice, 1);
}

TEST_F(ModifySelectedDialog, PartsFollowTheKindsOfTheChosenImagesAndAllChecksOnlyEnabledOnes) {
    params.m_addSetting = 1;
    params.m_imageChoice = 0;
    params.m_partFlags = 0;
    Open();
    // Only kind-0 images: the parts of kind 1 alone are off.
    EXPECT_FALSE(Enabled("uwba"));
    EXPECT_FALSE(Enabled("unlb"));
    EXPECT_TRUE(Enabled("ugrs"));
    EXPECT_TRUE(Enabled("ufto"));
    Click("uall");
    EXPECT_EQ(params.m_partFlags, -1);
    EXPECT_TRUE(Checked("ugrs"));
    EXPECT_TRUE(Checked("ufty"));
    EXPECT_FALSE(Checked("uwba")) << "a disabled part stays unchecked";
    dialog->SetItemCheck(C("ugrs"), dialog.get(), false);
    ASSERT_TRUE(dialog->TransferFromControls());
    // Bits 1-4, 6 and 10-16: every part of kind 0 but the unchecked one; bit 5 has no part.
    EXPECT_EQ(static_cast<std::uint32_t>(params.m_partFlags), 0x1FC5Eu);

    // A kind-1 image joins: its parts come on and take their state from the record.
    source.images.push_back({1, 0, false});
    params.m_partFlags = -1;
    dialog->UpdateControls();
    EXPECT_TRUE(Enabled("uwba"));
    EXPECT_TRUE(Checked("uwba"));
    EXPECT_TRUE(Checked("ugrs")) << "a changed group state checks the parts again from the record";
}

// The dialog fills the process's part-code table when it is built, once, and takes every
// part's kinds from it: a row changed in the table changes which boxes the dialog offers.
TEST_F(ModifySelectedDialog, TheBoxesFollowTheProcessPartTableWhichTheFirstDialogFills) {
    GetPartCodeTable().clear();
    params.m_addSetting = 1;
    params.m_imageChoice = 0;
    Open();
    EXPECT_EQ(LookupPartCode(0).kinds, 3);
    EXPECT_EQ(LookupPartCode(8).code, C("uwba"));
    EXPECT_EQ(LookupPartCode(5).code, kMissingPartCode) << "bit 5 has no part";
    EXPECT_FALSE(Enabled("uwba")) << "a part of kind 1 alone, with kind-0 images only";
    GetPartCodeTable()[8].kinds = 1;
    dialog.reset();
    Open();
    EXPECT_EQ(LookupPartCode(8).kinds, 1) << "a second dialog leaves the filled table alone";
    EXPECT_TRUE(Enabled("uwba"));
    GetPartCodeTable().clear();
    FillPartCodeTable();
}

// The add-settings group gives every part box room for its text, side by side without
// overlaps and above the rename header, and the setting mode box room for its longest entry.
TEST_F(ModifySelectedDialog, TheAddSettingsGroupShowsEveryTextWhole) {
    params.m_addSetting = 1;
    params.m_groupOpen[CNewModifySelectedDialog::eGroupAddSettings] = true;
    Open();
    ASSERT_TRUE(dialog->GetDisclosureManager()->IsGroupOpen(CNewModifySelectedDialog::eGroupAddSettings));
    const int renameTop = Item("hdi1")->y();
    std::vector<QRect> placed;
    for (const CNewModifySelectedDialog::CPartBox& box : CNewModifySelectedDialog::GetPartBoxes()) {
        const QWidget* control = dialog->Item(box.code);
        ASSERT_NE(control, nullptr) << box.label;
        EXPECT_FALSE(control->isHidden()) << box.label;
        EXPECT_LE(control->sizeHint().width(), control->width()) << box.label;
        EXPECT_LE(control->geometry().right(), dialog->width()) << box.label;
        EXPECT_LT(control->geometry().bottom(), renameTop) << box.label;
        for (const QRect& other : placed)
            EXPECT_FALSE(other.intersects(control->geometry())) << box.label;
        placed.push_back(control->geometry());
    }
    const QWidget* mode = Item("setm");
    const QWidget* source = Item("setf");
    EXPECT_LE(mode->sizeHint().width(), mode->width());
    EXPECT_GT(source->x(), mode->geometry().right());
    EXPECT_LE(source->geometry().right(), dialog->width());
    // Closed and opened again, the boxes come back where they were.
    CDisclosureManager* manager = dialog->GetDisclosureManager();
    manager->SetGroupOpen(CNewModifySelectedDialog::eGroupAddSettings, false);
    manager->SetGroupOpen(CNewModifySelectedDialog::eGroupAddSettings, true);
    int index = 0;
    for (const CNewModifySelectedDialog::CPartBox& box : CNewModifySelectedDialog::GetPartBoxes())
        EXPECT_EQ(dialog->Item(box.code)->geometry(), placed[index++]) << box.label;
}

TEST_F(ModifySelectedDialog, OkNeedsAnImageAndAGroupChoice) {
    params.m_imageChoice = 2;
    Open();
    EXPECT_EQ(Count(), QStringLiteral("3"));
    EXPECT_FALSE(Enabled("ok  ")) << "none of the three groups chosen";
    for (const char* group : {"hdi0", "hdi1", "hdi2"}) {
        Click(group);
        EXPECT_TRUE(Enabled("ok  ")) << group;
        Click(group);
        EXPECT_FALSE(Enabled("ok  ")) << group;
    }
    Click("hdi1");
    EXPECT_EQ(params.m_rename, 1);
    for (CListedImage& image : source.images)
        image.selected = false;
    dialog->UpdateControls();
    EXPECT_EQ(Count(), QStringLiteral("0"));
    EXPECT_FALSE(Enabled("ok  "));
}

TEST_F(ModifySelectedDialog, CurrentStoresTheCropRelativeToTheSource) {
    params.m_addSetting = 1;
    source.current.sourceWidth = 4000;
    source.current.sourceHeight = 3000;
    source.current.crop = {400, 3600, 300, 2700};
    Open();
    EXPECT_EQ(dialog->GetItemTextUtf8(C("snam"), dialog.get()), "Daylight");
    ASSERT_TRUE(dialog->TransferFromControls());
    EXPECT_DOUBLE_EQ(params.m_crop[0], 0.1);
    EXPECT_DOUBLE_EQ(params.m_crop[1], 0.9);
    EXPECT_DOUBLE_EQ(params.m_crop[2], 0.1);
    EXPECT_DOUBLE_EQ(params.m_crop[3], 0.9);
    EXPECT_EQ(params.m_neutralise, 0);
    EXPECT_EQ(params.m_afterAction, 0);
}

TEST_F(ModifySelectedDialog, GroupsOpenAsTheRecordSaysAndTheButtonsGroupAlways) {
    params.m_groupOpen = {false, true, false, false};
    params.m_keywords = {{"sea", true}, {"sky", true}, {"caf\xC3\xA9", true}};
    Open();
    CDisclosureManager* manager = dialog->GetDisclosureManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetOpenStates(), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(dialog->GetKeywordList()->GetKeywords(), (std::vector<std::string>{"sea", "sky", "caf\xC3\xA9"}));
    // The dialog's keywords are UTF-8 and show as such.
    EXPECT_EQ(dialog->GetKeywordList()->GetKeywordText(2), QString::fromUtf8("caf\u00E9"));
    dialog->SetGroupOpen(true, CNewModifySelectedDialog::eGroupChangeIptc);
    dialog->OnCancel();
    EXPECT_EQ(params.m_groupOpen, (std::array<bool, 4>{false, true, true, true}));
}

// The controls the selection kind switches stay as it switched them when a group opens: the
// Buttons group, which the dialog opens last, would otherwise show the selection box over the
// single file's name (or the empty name over the box).
TEST_F(ModifySelectedDialog, TheSelectionKindsControlsStayAsSwitchedWhenTheirGroupOpens) {
    struct Case {
        int choice;
        bool single;
    };
    for (const Case& c : {Case{3, true}, Case{2, false}}) {
        params.m_imageChoice = c.choice;
        params.m_currentFile.SetName("Shot 0001.ruv");
        Open();
        CDisclosureManager* manager = dialog->GetDisclosureManager();
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(manager->IsGroupOpen(CNewModifySelectedDialog::eGroupButtons));
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(Item("psel")->isHidden(), c.single) << c.choice << " round " << round;
            EXPECT_EQ(Item("sing")->isHidden(), !c.single) << c.choice << " round " << round;
            for (const char* code : {"app0", "app1", "app2"})
                EXPECT_EQ(Item(code)->isHidden(), c.single) << c.choice << code << " round " << round;
            // Closing and opening the group again keeps them so.
            manager->SetGroupOpen(CNewModifySelectedDialog::eGroupButtons, false);
            manager->SetGroupOpen(CNewModifySelectedDialog::eGroupButtons, true);
        }
        if (c.single) {
            EXPECT_EQ(GetWindowTextOf(Item("sing")), QStringLiteral("Shot 0001.ruv"));
        }
        // The count's label has room for its longer text.
        const auto* label = Item("imgs");
        EXPECT_LE(label->fontMetrics().horizontalAdvance(QStringLiteral("images will be changed.")), label->width());
        dialog.reset();
    }
}

// The Top and Left of [ModifyDialog] as python3's configparser reads them; empty when it cannot.
std::string ReadPositionWithPython(const std::filesystem::path& ini) {
    const std::string command = "/usr/bin/python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                "c.read(sys.argv[1]); print(c['ModifyDialog']['Top'], c['ModifyDialog']['Left'])\" '" +
                                ini.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The files keep keywords in Windows-1252: one it cannot hold is asked about before it is
// listed as it will be stored; one it can hold is listed as typed, without a question.
TEST_F(ModifySelectedDialog, AKeywordWindows1252CannotHoldIsAskedAbout) {
    Open();
    // The keyword is typed into the text-entry dialog the command opens, and OK pressed.
    const auto type = [&](const QString& typed) {
        QString prompt;
        QTimer::singleShot(0, dialog.get(), [&] {
            if (auto* ask = dynamic_cast<CGetText*>(QApplication::activeModalWidget())) {
                prompt = ask->GetPromptLabel()->text();
                ask->GetEdit()->setText(typed);
                ask->GetOkButton()->click();
            }
        });
        dialog->OnCommand(1864, 0);
        EXPECT_EQ(prompt, QStringLiteral("Add keyword:"));
    };
    type(QString::fromUtf8("caf\u00E9 \u20AC"));
    EXPECT_TRUE(Boxes().empty());
    type(QString::fromUtf8("\u0416uk"));
    EXPECT_EQ(Boxes().size(), 1u) << "the loss is asked about";
    EXPECT_EQ(dialog->GetKeywordList()->GetKeywords(),
              (std::vector<std::string>{"caf\xC3\xA9 \xE2\x82\xAC", "?uk"}));

    // The by-line and copyright on OK, when the IPTC group is chosen.
    dialog->SetItemTextUtf8(C("byli"), dialog.get(), "Zo\xC3\xAB");
    dialog->SetItemTextUtf8(C("copr"), dialog.get(), "\xD0\x96 Press");
    if (!Checked("hdi2"))
        Click("hdi2");
    ASSERT_TRUE(dialog->TransferFromControls());
    EXPECT_EQ(Boxes().size(), 1u) << "only the copyright is asked about";
    EXPECT_EQ(params.m_byline, "Zo\xC3\xAB");
    EXPECT_EQ(params.m_copyright, "? Press");
}

// The dialog opens with the focus on the setting name, its text selected; the control that had
// the focus last gets it back with its text selected (OK and Cancel are not remembered).
TEST_F(ModifySelectedDialog, TheFocusReturnsToTheControlThatHadItLast) {
    params.m_addSetting = 1;
    params.m_settingName = "Daylight";
    params.m_groupOpen = {true, false, true, true};
    Open();
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->SetInitialFocus();
    auto* name = static_cast<QLineEdit*>(Item("snam"));
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(dialog->GetFocusId(), 1818);
    auto* byline = static_cast<QLineEdit*>(Item("byli"));
    Click("hdi2");
    byline->setText(QStringLiteral("Anna"));
    byline->setFocus();
    Item("ok  ")->setFocus();
    EXPECT_EQ(dialog->GetFocusId(), 1662) << "OK is not remembered";
    dialog->SetInitialFocus();
    EXPECT_TRUE(byline->hasFocus());
    EXPECT_EQ(byline->selectedText(), QStringLiteral("Anna"));
}

TEST_F(ModifySelectedDialog, ThePositionIsReadFromAndWrittenToTheUserLinksFile) {
    if (std::system("/usr/bin/python3 -c 'import configparser' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 with configparser is not installed";
    CTempPrefsFolder prefs("modifydialog");
    ASSERT_FALSE(prefs.Path().empty());
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    std::ofstream(prefs.UserLinks()) << "[ModifyDialog]\r\nTop=120\r\nLeft=80\r\n";
    Open();
    EXPECT_EQ(dialog->pos(), QPoint(80, 120));

    dialog->move(33, 44);
    dialog->OnCancel();
    EXPECT_EQ(ReadPositionWithPython(prefs.UserLinks()), "44 33") << "written on Cancel";
    Open();
    dialog->move(55, 66);
    dialog->OnOK();
    EXPECT_EQ(dialog->result(), kIdOk);
    EXPECT_EQ(ReadPositionWithPython(prefs.UserLinks()), "66 55") << "written on OK";
    dialog.reset();
    SetAppPreferences(nullptr);
}

// The program's source of the dialog lists the stored setups of the global store after
// "Current" and a separator, and OK on one of them takes that setup, named, as the setting.
TEST(ModifySelectedStoredSetups, OkOnAStoredSetupTakesThatSetup) {
    CStoredSetupsRig store;
    store.AddSetup("Morning", 5);
    store.AddSetup("Evening", 17);
    CHeadlessMessageBoxPresenter presenter;
    SetMessageBoxPresenter(&presenter);
    CThumbnailHandlerModifySource source(nullptr);
    CModifySelectedParams params;
    params.m_addSetting = 1;
    {
        CNewModifySelectedDialog dialog;
        dialog.SetParams(&params);
        dialog.SetSource(&source);
        ASSERT_TRUE(dialog.Create());
        auto* setf = static_cast<CThemeComboBox*>(dialog.Item(C("setf")));
        ASSERT_GE(setf->count(), 3);
        EXPECT_EQ(setf->itemText(0), QStringLiteral("Current"));
        EXPECT_TRUE(setf->IsSeparatorAt(1));
        const int position = setf->findText(QStringLiteral("Evening"));
        ASSERT_GE(position, 2);
        setf->setCurrentIndex(position);
        dialog.OnCommand(2070, 1);
        ASSERT_TRUE(dialog.TransferFromControls());
    }
    ASSERT_NE(params.m_setting, nullptr);
    EXPECT_EQ(params.m_setting->GetName(), "Evening");
    EXPECT_EQ(params.m_setting->GetImageCorrection()->m_saturation, 17);
    SetMessageBoxPresenter(nullptr);
}

// Image data without pixels: its setup records are all the dialog reads.
class CSetupOnlyImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
};

// "Current" names the added setting after the setup the capture flow's image data holds, with a
// plus sign once that setup was changed.
TEST(ModifySelectedStoredSetups, CurrentIsNamedAfterTheFlowsSetup) {
    CStoredSetupsRig store;
    const std::int32_t id = store.AddSetup("Harbour light", 9);
    CCaptureFlow flow;
    CThumbnailHandlerPC list(nullptr);
    list.SetFlow(&flow);
    CImageCorrection correction;
    CImageDescription description;
    CSetupOnlyImageData data;
    data.SetCorrection(&correction);
    data.SetDescription(&description);
    data.SetSetupHandler(GetSetupHandler());
    ASSERT_EQ(data.ApplySetup(id), 0);
    flow.SetFlowImageData(&data);
    CThumbnailHandlerModifySource source(&list);
    CModifySelectedParams params;
    params.m_addSetting = 1;
    {
        CNewModifySelectedDialog dialog;
        dialog.SetParams(&params);
        dialog.SetSource(&source);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.GetItemTextUtf8(C("snam"), &dialog), "Harbour light");
        correction.m_saturation = 40;
        static_cast<CThemeComboBox*>(dialog.Item(C("setf")))->setCurrentIndex(0);
        dialog.OnCommand(2070, 1);
        EXPECT_EQ(dialog.GetItemTextUtf8(C("snam"), &dialog), "Harbour light+");
    }
    flow.SetFlowImageData(nullptr);
    data.SetCorrection(nullptr);
    data.SetDescription(nullptr);
    list.SetFlow(nullptr);
}

} // namespace modify_selected_dialog_test
