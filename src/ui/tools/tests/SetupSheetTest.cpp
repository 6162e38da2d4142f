// The setup sheet: the private copy against the caller's records, the setup list commands
// (new, rename, delete, reset, choosing a setup) and what the sheet owns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "camera/capture/CaptureFlow.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/SetupStream.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/tools/SetupPageCorrections.h"
#include "ui/tools/SetupPageICM.h"
#include "ui/tools/SetupSheet.h"
#include "ui/tools/tests/ToolsTestSupport.h"

namespace setup_sheet_test {

using namespace tools_test;

std::string SetupBytes(CImageCorrection& correction, CImageDescription& description) {
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(1024));
    WriteSetupToStream(stream.get(), &correction, &description);
    std::string bytes(static_cast<std::size_t>(stream->GetLength()), '\0');
    stream->Seek(0);
    stream->Read(bytes.data(), stream->GetLength());
    return bytes;
}

// Answers every name question with the text and notes the prompts.
class CNameAnswers {
public:
    explicit CNameAnswers(const char* name)
        : m_driver([this, name](CGetText* dialog) {
              m_prompts.push_back(dialog->GetPromptLabel()->text());
              dialog->GetEdit()->setText(QString::fromUtf8(name));
              dialog->GetOkButton()->click();
          }) {}
    QStringList m_prompts;

private:
    CModalDriver<CGetText> m_driver;
};

// Presses one of the sheet's buttons as a person does.
void Press(CSetupSheet* sheet, int button) { dynamic_cast<QPushButton*>(GetDlgItem(sheet, button))->click(); }

class SetupSheetTest : public SetupStoreFixture {
protected:
    // Runs a sheet on the records, doing `act` while it is open, then the button (IDOK or
    // IDCANCEL). Run's answer.
    bool RunSheet(CSetupSheet& sheet, const std::function<void(CSetupSheet*)>& act, int button) {
        CModalDriver<CSetupSheet> driver([&](CSetupSheet* shown) {
            if (act)
                act(shown);
            Press(shown, button);
        });
        return sheet.Run();
    }
    QStringList ComboTexts(CSetupSheet& sheet) {
        QStringList texts;
        for (int i = 0; i < sheet.GetSetupsCombo()->count(); ++i)
            texts << sheet.GetSetupsCombo()->GetDisplayText(i);
        return texts;
    }
    CImageCorrection m_correction;
    CImageDescription m_description;
};

TEST_F(SetupSheetTest, CancelAfterNewKeepsTheNewSetupAndLeavesTheCallersRecords) {
    m_correction.m_saturation = 12;
    m_correction.m_gamma = 1.3f;
    m_description.m_resolution = 600;
    const std::string before = SetupBytes(m_correction, m_description);
    CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
    CNameAnswers names("Portra");
    const bool result = RunSheet(
        sheet,
        [](CSetupSheet* shown) {
            shown->GetTabs()->setCurrentIndex(1);
            SetItemText(shown->GetContrastPage(), 1050, QStringLiteral("20"));
            Press(shown, CSetupSheet::kNewButton);
        },
        IDCANCEL);

    EXPECT_TRUE(result);
    EXPECT_EQ(SetupBytes(m_correction, m_description), before);
    const std::int32_t id = GetSetupHandler()->FindSetupId("Portra", true);
    ASSERT_GE(id, 0);
    EXPECT_EQ(sheet.GetSetupId(), id);
    EXPECT_EQ(GetSetupHandler()->GetEntryName(sheet.GetSetupId()), "Portra");
    ASSERT_TRUE(fs::exists(User() / "Portra.xml"));
    EXPECT_EQ(m_preview.m_refills, 1);
    ASSERT_EQ(names.m_prompts.size(), 1);
    // The new setup holds the edit made before it was created.
    CImageCorrection saved;
    CImageDescription savedDescription;
    ASSERT_EQ(GetSetupHandler()->LoadSetup(id, &saved, &savedDescription, true), 0);
    EXPECT_EQ(saved.m_brightness, 20);
    EXPECT_EQ(saved.m_saturation, 12);
    EXPECT_EQ(savedDescription.m_resolution, 600);
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        const std::string command = "xmllint --noout '" + (User() / "Portra.xml").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

TEST_F(SetupSheetTest, OkCopiesTheEditsBackAndReportsWhetherAnythingChanged) {
    m_correction.m_gamma = 1.2f;
    {
        CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
        EXPECT_TRUE(RunSheet(sheet, nullptr, IDOK));
        EXPECT_FALSE(sheet.IsModified());
    }
    CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
    EXPECT_TRUE(RunSheet(
        sheet,
        [](CSetupSheet* shown) {
            shown->GetTabs()->setCurrentIndex(1);
            SetItemText(shown->GetContrastPage(), 1051, QStringLiteral("0.5"));
        },
        IDOK));
    EXPECT_TRUE(sheet.IsModified());
    EXPECT_FLOAT_EQ(m_correction.m_gamma, 1.5f);
    // The committed change, and only that one, is a setup state holding the new gamma.
    ASSERT_EQ(m_view.m_states.size(), 1u);
    CImageCorrection restored;
    CImageDescription restoredDescription;
    int index = 0;
    ASSERT_TRUE(m_view.m_states[0]->RestoreState(&restored, &restoredDescription, index));
    EXPECT_FLOAT_EQ(restored.m_gamma, 1.5f);
}

TEST_F(SetupSheetTest, TheOpenSheetShowsAllSevenPageTabs) {
    CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
    RunSheet(
        sheet,
        [](CSetupSheet* shown) {
            QTabBar* bar = shown->GetTabs()->tabBar();
            ASSERT_EQ(bar->count(), 7);
            for (int i = 0; i < bar->count(); ++i)
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
        },
        IDCANCEL);
}

TEST_F(SetupSheetTest, AnExceptionInTheModalRunAnswersFalse) {
    class CThrowingSheet : public CSetupSheet {
    public:
        using CSetupSheet::CSetupSheet;
        int DoModal() override { throw std::runtime_error("no window"); }
    };
    m_correction.m_saturation = 7;
    const std::string before = SetupBytes(m_correction, m_description);
    CThrowingSheet sheet(&m_correction, &m_description, -1, m_context);
    EXPECT_FALSE(sheet.Run());
    EXPECT_EQ(SetupBytes(m_correction, m_description), before);
}

TEST_F(SetupSheetTest, ResetSetsTheDefaultsWithExposureOneAndTheProfileMarkers) {
    m_correction.m_ev = 0.25;
    m_correction.m_tint = 3.0;
    m_correction.m_colorTemperature = 5600;
    m_correction.m_brightness = 9;
    CFileSpec profile;
    profile.SetName("Scan.icc");
    m_correction.SetInputProfile(profile);
    m_correction.SetRGBProfile(profile);
    CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
    int shownBrightness = -1;
    EXPECT_TRUE(RunSheet(
        sheet,
        [&](CSetupSheet* shown) {
            shown->GetTabs()->setCurrentIndex(1);
            Press(shown, CSetupSheet::kResetButton);
            shownBrightness = GetItemText(shown->GetContrastPage(), 1050).toInt();
        },
        IDCANCEL));
    EXPECT_EQ(shownBrightness, 0) << "the active page shows the reset values";
    const CImageCorrection& reset = *sheet.GetWorkingCorrection();
    EXPECT_EQ(reset.m_ev, 1.0);
    EXPECT_EQ(reset.m_tint, 0.0);
    EXPECT_EQ(reset.m_colorTemperature, 0);
    EXPECT_EQ(reset.m_brightness, 0);
    EXPECT_EQ(reset.GetInputProfile().GetName(), ".dp:");
    EXPECT_EQ(reset.GetRGBProfile().GetName(), ".dfR:");
    EXPECT_EQ(reset.GetCMYKProfile().GetName(), ".dfC:");
    EXPECT_EQ(reset.GetGrayProfile().GetName(), ".dfG:");
    EXPECT_TRUE(sheet.IsModified());
    EXPECT_EQ(m_correction.m_ev, 0.25);
}

// Save writes what the pages hold into the current user setup; the edit it took counts as a
// change, so Cancel afterwards still has the caller reload the setup it saved.
TEST_F(SetupSheetTest, SaveWritesThePagesIntoTheCurrentUserSetup) {
    const std::int32_t id = AddUserSetup("Portra", 3);
    CImageCorrection loaded;
    CImageDescription loadedDescription;
    ASSERT_EQ(GetSetupHandler()->LoadSetup(id, &m_correction, &m_description, true), 0);
    CSetupSheet sheet(&m_correction, &m_description, id, m_context);
    EXPECT_TRUE(RunSheet(
        sheet,
        [](CSetupSheet* shown) {
            shown->GetTabs()->setCurrentIndex(1);
            SetItemText(shown->GetContrastPage(), 1050, QStringLiteral("-12"));
            Press(shown, CSetupSheet::kSaveButton);
        },
        IDCANCEL));
    ASSERT_EQ(GetSetupHandler()->LoadSetup(id, &loaded, &loadedDescription, true), 0);
    EXPECT_EQ(loaded.m_brightness, -12);
    EXPECT_EQ(loaded.m_saturation, 3);
    EXPECT_EQ(m_correction.m_brightness, 0) << "Cancel leaves the caller's records";
}

// A device profile that appears while the sheet is open reaches the colour-management page
// when the main frame asks the sheet to refresh it, now or through the page's message: the
// input list gains the device entry (the posted one only once the event loop has run).
TEST_F(SetupSheetTest, ARefreshWhileOpenShowsTheNewDeviceProfileOnTheColourPage) {
    for (const bool posted : {false, true}) {
        CFakeColorManager manager;
        m_context.colorManager = &manager;
        CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
        auto deviceEntries = [](CSetupSheet* shown) {
            const auto* inputs = qobject_cast<QComboBox*>(GetDlgItem(shown->GetICMPage(), 1022));
            int found = 0;
            for (int i = 0; inputs && i < inputs->count(); ++i)
                found += inputs->itemText(i).startsWith(QStringLiteral("Device: ")) ? 1 : 0;
            return found;
        };
        int before = -1;
        int beforeLoop = -1;
        int after = -1;
        bool pendingAfter = true;
        RunSheet(
            sheet,
            [&](CSetupSheet* shown) {
                shown->GetTabs()->setCurrentIndex(6);
                before = deviceEntries(shown);
                manager.m_deviceName = "Scanner.icc";
                auto* link = static_cast<ISetupSheetLink*>(shown);
                if (posted)
                    link->PostICMPageRefresh();
                else
                    link->RefreshICMPage();
                beforeLoop = deviceEntries(shown);
                QCoreApplication::processEvents();
                after = deviceEntries(shown);
                pendingAfter = shown->GetICMPage()->IsRefreshPending();
            },
            IDCANCEL);
        EXPECT_EQ(before, 0) << posted;
        EXPECT_EQ(beforeLoop, posted ? 0 : 1) << posted;
        EXPECT_EQ(after, 1) << posted;
        EXPECT_FALSE(pendingAfter) << posted;
    }
}

TEST(SetupSheetQuestions, NameTheSetupInQuotesAndEndInOneQuestionMark) {
    const struct {
        const char* format;
        const char* question;
    } cases[] = {
        {"Rename the setup ^0:", "Rename the setup \"Portra\" ?"},
        {"Delete: ^0?", "Delete \"Portra\"?"},
        {"Delete ^0", "Delete \"Portra\" ?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSetupSheet::MakeQuestion(QString::fromUtf8(c.format), QStringLiteral("Portra")),
                  QString::fromUtf8(c.question));
}

TEST_F(SetupSheetTest, ANameThatCannotBeAFileNameIsExplainedAndChangesNothing) {
    CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
    CNameAnswers names("Por/tra");
    EXPECT_FALSE(RunSheet(sheet, [](CSetupSheet* shown) { Press(shown, CSetupSheet::kNewButton); }, IDCANCEL));
    const auto boxes = TakeBoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_NE(boxes[0].find(u"Por/tra"), std::u16string::npos);
    EXPECT_EQ(sheet.GetSetupId(), -1);
    EXPECT_TRUE(fs::is_empty(User()));
    EXPECT_FALSE(sheet.IsModified());
}

TEST_F(SetupSheetTest, RenameMovesTheFileAndFollowsTheNewName) {
    const std::int32_t id = AddUserSetup("Portra");
    CSetupSheet sheet(&m_correction, &m_description, id, m_context);
    CNameAnswers names("Ektar");
    EXPECT_TRUE(RunSheet(sheet, [](CSetupSheet* shown) { Press(shown, CSetupSheet::kRenameButton); }, IDCANCEL));
    ASSERT_EQ(names.m_prompts.size(), 1);
    EXPECT_EQ(names.m_prompts[0], QStringLiteral("Rename the setup \"Portra\" ?"));
    EXPECT_TRUE(fs::exists(User() / "Ektar.xml"));
    EXPECT_FALSE(fs::exists(User() / "Portra.xml"));
    EXPECT_EQ(sheet.GetSetupId(), GetSetupHandler()->FindSetupId("Ektar", true));
    EXPECT_EQ(sheet.GetSetupsCombo()->currentText(), QStringLiteral("Ektar"));
}

TEST_F(SetupSheetTest, DeletingTheLastEntrySelectsTheNewLastOne) {
    AddUserSetup("Alpha", 1);
    const std::int32_t beta = AddUserSetup("Beta", 2);
    const std::int32_t gamma = AddUserSetup("Gamma", 3);
    CSetupSheet sheet(&m_correction, &m_description, gamma, m_context);
    QString shownBefore;
    EXPECT_TRUE(RunSheet(
        sheet,
        [&](CSetupSheet* shown) {
            shownBefore = shown->GetSetupsCombo()->currentText();
            Press(shown, CSetupSheet::kDeleteButton);
        },
        IDCANCEL));
    EXPECT_EQ(shownBefore, QStringLiteral("Gamma"));
    const auto boxes = TakeBoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], u"Delete the setup \"Gamma\"?");
    EXPECT_FALSE(fs::exists(User() / "Gamma.xml"));
    EXPECT_EQ(sheet.GetSetupId(), beta);
    EXPECT_EQ(sheet.GetSetupsCombo()->currentText(), QStringLiteral("Beta"));
    EXPECT_EQ(sheet.GetWorkingCorrection()->m_saturation, 2);
}

// The open capture file's stored settings follow the user's setups behind a title line.
class CStoredSettingsFlow : public CCaptureFlow {
public:
    CStoredSettingsFlow() {
        auto* correction = new CImageCorrection();
        correction->m_saturation = 55;
        m_setting = std::make_unique<CImageSetting>(correction, new CImageDescription());
        m_setting->SetName("Stored one");
    }
    CImageSetting* GetCurrentImageSetting(int index) override { return index == 0 ? m_setting.get() : nullptr; }
    std::unique_ptr<CImageSetting> m_setting;
};

TEST_F(SetupSheetTest, DeletingBeforeATitleLineSelectsTheStoredSettingBehindIt) {
    CStoredSettingsFlow flow;
    SetSetupHandler(new CSetupHandler(&flow, &m_preferences));
    GetSetupHandler()->LoadList();
    AddUserSetup("Alpha", 1);
    const std::int32_t beta = AddUserSetup("Beta", 2);
    CSetupSheet sheet(&m_correction, &m_description, beta, m_context);
    QStringList before;
    bool userButtons = true;
    RunSheet(
        sheet,
        [&](CSetupSheet* shown) {
            before = ComboTexts(*shown);
            Press(shown, CSetupSheet::kDeleteButton);
            userButtons = GetDlgItem(shown, CSetupSheet::kSaveButton)->isEnabled() ||
                          GetDlgItem(shown, CSetupSheet::kRenameButton)->isEnabled() ||
                          GetDlgItem(shown, CSetupSheet::kDeleteButton)->isEnabled();
        },
        IDCANCEL);
    ASSERT_GE(before.indexOf(QStringLiteral("Stored one")), 1) << before.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(sheet.GetSetupId(), 500);
    EXPECT_EQ(sheet.GetSetupsCombo()->currentText(), QStringLiteral("Stored one"));
    EXPECT_EQ(sheet.GetWorkingCorrection()->m_saturation, 55);
    EXPECT_FALSE(userButtons);
}

TEST_F(SetupSheetTest, OnlyUserSetupsEnableSaveRenameAndDelete) {
    CStoredSettingsFlow flow;
    SetSetupHandler(new CSetupHandler(&flow, &m_preferences));
    GetSetupHandler()->LoadList();
    const std::int32_t user = AddUserSetup("Mine");
    for (const std::int32_t id : {user, std::int32_t{500}, std::int32_t{-1}}) {
        CSetupSheet sheet(&m_correction, &m_description, id, m_context);
        bool enabled[3] = {};
        RunSheet(
            sheet,
            [&](CSetupSheet* shown) {
                int i = 0;
                for (int button : {CSetupSheet::kSaveButton, CSetupSheet::kRenameButton, CSetupSheet::kDeleteButton})
                    enabled[i++] = GetDlgItem(shown, button)->isEnabled();
            },
            IDCANCEL);
        for (bool on : enabled)
            EXPECT_EQ(on, id == user) << id;
    }
}

TEST_F(SetupSheetTest, ChoosingASetupLoadsItButKeepsTheFeederPosition) {
    AddUserSetup("Alpha", 1);
    const std::int32_t beta = AddUserSetup("Beta", 2);
    m_description.m_feederPosition = 4;
    CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
    EXPECT_TRUE(RunSheet(
        sheet,
        [&](CSetupSheet* shown) {
            CSetupComboBox* combo = shown->GetSetupsCombo();
            const int position = combo->GetIndexOf(beta, 0);
            combo->setCurrentIndex(position);
            emit combo->activated(position);
        },
        IDCANCEL));
    EXPECT_EQ(sheet.GetSetupId(), beta);
    EXPECT_EQ(sheet.GetWorkingCorrection()->m_saturation, 2);
    EXPECT_EQ(sheet.GetWorkingDescription()->m_feederPosition, 4);
}

// A setup whose file cannot be read leaves the sheet on the setup it holds: the list shows
// that one again, so that Delete asks about (and removes) the setup the sheet is on.
TEST_F(SetupSheetTest, ASetupThatCannotBeLoadedLeavesTheSheetOnItsSetup) {
    const std::int32_t alpha = AddUserSetup("Alpha", 1);
    const std::int32_t beta = AddUserSetup("Beta", 2);
    AddUserSetup("Gamma", 3);
    {
        std::ofstream damaged(User() / "Beta.xml", std::ios::binary | std::ios::trunc);
        damaged << "not a setup";
    }
    CSetupSheet sheet(&m_correction, &m_description, alpha, m_context);
    QString shownAfterChoice;
    EXPECT_FALSE(RunSheet(
        sheet,
        [&](CSetupSheet* shown) {
            CSetupComboBox* combo = shown->GetSetupsCombo();
            const int position = combo->GetIndexOf(beta, 0);
            combo->setCurrentIndex(position);
            emit combo->activated(position);
            shownAfterChoice = combo->currentText();
        },
        IDCANCEL))
        << "a failed load changes nothing";
    EXPECT_EQ(shownAfterChoice, QStringLiteral("Alpha"));
    EXPECT_EQ(sheet.GetSetupId(), alpha);
    EXPECT_EQ(SetupBytes(*sheet.GetWorkingCorrection(), *sheet.GetWorkingDescription()),
              SetupBytes(m_correction, m_description))
        << "the working pair is still the caller's";

    RunSheet(sheet, [&](CSetupSheet* shown) { Press(shown, CSetupSheet::kDeleteButton); }, IDCANCEL);
    const auto boxes = TakeBoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], u"Delete the setup \"Alpha\"?");
    EXPECT_FALSE(fs::exists(User() / "Alpha.xml"));
    EXPECT_TRUE(fs::exists(User() / "Gamma.xml"));
}

TEST_F(SetupSheetTest, TheNextSheetOpensOnThePageTheLastOneClosedOn) {
    {
        CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
        RunSheet(sheet, [](CSetupSheet* shown) { shown->GetTabs()->setCurrentIndex(3); }, IDCANCEL);
    }
    CSetupSheet sheet(&m_correction, &m_description, -1, m_context);
    int opened = -1;
    RunSheet(
        sheet,
        [&](CSetupSheet* shown) {
            opened = shown->GetTabs()->currentIndex();
            shown->GetTabs()->setCurrentIndex(0);
        },
        IDCANCEL);
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(CSetupSheet::GetRememberedPage(), 0);
}

// The scratch pair belongs to the sheet that shows the pages: a page that goes frees it; the
// colour page's tips live in the one shared control, which outlives the first sheet.
TEST_F(SetupSheetTest, ScratchPairAndToolTipsBelongToTheirSheet) {
    {
        CSetupSheet first(&m_correction, &m_description, -1, m_context);
        first.RecordToPages();
        ASSERT_TRUE(first.GetScratch().filled);
        delete first.GetPage(2);
        EXPECT_TRUE(first.GetScratch().description != nullptr);
        EXPECT_TRUE(first.GetScratch().correction != nullptr);
        EXPECT_TRUE(first.GetScratch().filled);
    }
    CSetupSheet second(&m_correction, &m_description, -1, m_context);
    RunSheet(second, nullptr, IDCANCEL);
    EXPECT_EQ(second.GetICMPage()->GetToolTip(), &gSetupSheetToolTip);
    EXPECT_TRUE(gSetupSheetToolTip.IsCreated());
    EXPECT_EQ(gSetupSheetToolTip.parent(), nullptr); // not freed with the first sheet
    EXPECT_FALSE(gSetupSheetToolTip.GetToolText(GetDlgItem(second.GetICMPage(), 1947)).isEmpty());
    EXPECT_TRUE(second.GetToolTip()->GetToolText(GetDlgItem(second.GetICMPage(), 1947)).isEmpty());
}

} // namespace setup_sheet_test
