// The grid and overlay option dialogs: the proposed spacing, the refused spacing that puts
// the old one back, Cancel after a mode switch, OK into the process-wide spacing, the grid
// keys of UserLinks.ini (read back by Python's configparser) with bad values read as
// defaults, and the overlay opacity's range.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "settings/PreferencesPC.h"
#include "testing/TempPrefsFolder.h"
#include "ui/app/App.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/BuddyUpDown.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/OverlayOptionsDialog.h"
#include "ui/preview/PreviewNeighbours.h"

namespace options_dialogs_test {

namespace fs = std::filesystem;

void SetGridStatics(bool pixels, int x, int y) {
    CGridOptionsDialog::m_bUseXYGridPixels = pixels;
    CGridOptionsDialog::m_nXGridPixels = x;
    CGridOptionsDialog::m_nYGridPixels = y;
}

struct SStatics {
    bool pixels;
    int x, y;
    bool operator==(const SStatics&) const = default;
};
SStatics GridStatics() {
    return {CGridOptionsDialog::m_bUseXYGridPixels, CGridOptionsDialog::m_nXGridPixels,
            CGridOptionsDialog::m_nYGridPixels};
}

// Leaves the edit as the focus moving elsewhere would.
void LeaveEdit(QLineEdit* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
}

// The texts of the boxes shown since the last call.
std::vector<std::u16string> TakeBoxes() {
    std::vector<std::u16string> texts;
    for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
        texts.push_back(box.m_text);
    return texts;
}

class CAnsweredGridDialog : public CGridOptionsDialog {
public:
    bool ChooseColor(std::uint32_t& colour) override {
        if (!m_ok)
            return false;
        colour = m_answer;
        return true;
    }
    bool m_ok = true;
    std::uint32_t m_answer = 0x00FF00;
};

class GridOptionsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(nullptr);
        SetGridStatics(false, 0, 0);
        TakeBoxes();
    }
    void TearDown() override { SetGridStatics(false, 0, 0); }
    // An initialised dialog for the maximum spacings and the line count.
    std::unique_ptr<CAnsweredGridDialog> MakeDialog(int maxX = 30, int maxY = 30, int lines = 2) {
        auto dialog = std::make_unique<CAnsweredGridDialog>();
        dialog->m_nMaxXSpacing = maxX;
        dialog->m_nMaxYSpacing = maxY;
        dialog->m_nGridLines = lines;
        dialog->OnInitDialog();
        return dialog;
    }
};

TEST_F(GridOptionsDialogTest, TheProposedSpacingFollowsTheMaximumAndTheLineCount) {
    struct SCase {
        int maximum, lines, stored;
        QString expected;
    };
    const SCase cases[] = {
        {30, 2, 0, "10"}, {20, 2, 0, "8"}, {100, 4, 0, "20"}, {30, 2, 25, "25"}, {0, 30, 0, "8"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.maximum * 100 + c.lines);
        SetGridStatics(false, c.stored, 0);
        auto dialog = MakeDialog(c.maximum, 300, c.lines);
        EXPECT_EQ(dialog->GetXEdit()->text(), c.expected);
        EXPECT_EQ(dialog->GetYEdit()->text(), QString::number(300 / (c.lines + 1)));
        EXPECT_EQ(dialog->GetLinesEdit()->text(), QString::number(c.lines));
        // The arrows: 2 to 30 lines, 8 to the maximum but at least 9.
        EXPECT_EQ(dialog->GetLinesSpin()->GetLower(), 2);
        EXPECT_EQ(dialog->GetLinesSpin()->GetUpper(), 30);
        EXPECT_EQ(dialog->GetXSpin()->GetLower(), 8);
        EXPECT_EQ(dialog->GetXSpin()->GetUpper(), std::max(9, c.maximum));
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(GridOptionsDialogTest, ASpacingOutsideItsRangeIsRefusedAndTheOldOneRestored) {
    SetGridStatics(true, 0, 0);
    auto dialog = MakeDialog(30, 40);
    struct SCase {
        const char* typed;
        bool refused;
        QString after;
    };
    const SCase cases[] = {{"7", true, "10"}, {"31", true, "10"}, {"", true, "10"}, {"x9", true, "10"},
                           {"12", false, "12"}, {"30", false, "30"}, {"5", true, "30"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog->GetXEdit()->setText(c.typed);
        LeaveEdit(dialog->GetXEdit());
        EXPECT_EQ(dialog->GetXEdit()->text(), c.after);
        const std::vector<std::u16string> boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes[0], u"Please enter a value between 8 and 30.");
        }
    }
    // The Y edit checks against its own maximum.
    dialog->GetYEdit()->setText("40");
    LeaveEdit(dialog->GetYEdit());
    EXPECT_EQ(dialog->m_nYSpacing, 40);
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(GridOptionsDialogTest, TheModeSwitchIsImmediateAndCancelRestoresIt) {
    SetGridStatics(false, 16, 24);
    auto dialog = MakeDialog(90, 60);
    EXPECT_EQ(dialog->GetModeCombo()->currentIndex(), 0);
    EXPECT_TRUE(dialog->GetLinesEdit()->isEnabled());
    EXPECT_FALSE(dialog->GetXEdit()->isEnabled());
    EXPECT_TRUE(GetDlgItem(dialog.get(), CGridOptionsDialog::kPixelsNoteId)->isHidden());
    dialog->GetModeCombo()->setCurrentIndex(1);
    EXPECT_TRUE(CGridOptionsDialog::m_bUseXYGridPixels);
    EXPECT_FALSE(dialog->GetLinesEdit()->isEnabled());
    EXPECT_TRUE(dialog->GetXEdit()->isEnabled());
    EXPECT_TRUE(dialog->GetYEdit()->isEnabled());
    EXPECT_FALSE(GetDlgItem(dialog.get(), CGridOptionsDialog::kPixelsNoteId)->isHidden());
    // The grid drag changed the spacing meanwhile; Cancel puts back the start.
    CGridOptionsDialog::GetSpacingSource()->SetGridSpacing({true, 50, 50});
    dialog->reject();
    EXPECT_EQ(GridStatics(), (SStatics{false, 16, 24}));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(GridOptionsDialogTest, OkStoresTheModeTheSpacingsTheLinesAndTheColour) {
    auto dialog = MakeDialog(90, 60);
    dialog->m_crGridColor = 0x0000FF;
    dialog->GetModeCombo()->setCurrentIndex(1);
    dialog->GetXEdit()->setText("12");
    LeaveEdit(dialog->GetXEdit());
    // Confirmed with Enter while the focus is still in the edit: checked all the same.
    dialog->GetYEdit()->setText("61");
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(dialog->GetYEdit()->text(), "20");
    EXPECT_EQ(TakeBoxes().size(), 1u);
    dialog->GetYEdit()->setText("16");
    dialog->GetColorButton()->click();
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(GridStatics(), (SStatics{true, 12, 16}));
    EXPECT_EQ(dialog->m_crGridColor, 0x00FF00u);
    const CGridSpacing spacing = CGridOptionsDialog::GetSpacingSource()->GetGridSpacing();
    EXPECT_TRUE(spacing.useXYGridPixels);
    EXPECT_EQ(spacing.xGridPixels, 12);
    EXPECT_EQ(spacing.yGridPixels, 16);
}

TEST_F(GridOptionsDialogTest, TheLineCountMustLieBetweenTwoAndThirty) {
    for (const char* lines : {"1", "31", "abc"}) {
        SCOPED_TRACE(lines);
        auto dialog = MakeDialog();
        dialog->GetLinesEdit()->setText(lines);
        dialog->accept();
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(TakeBoxes(), (std::vector<std::u16string>{u"Please enter a value between 2 and 30."}));
        EXPECT_EQ(dialog->m_nGridLines, 2);
    }
    auto dialog = MakeDialog();
    dialog->GetLinesEdit()->setText("30");
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->m_nGridLines, 30);
    // Line mode keeps the spacing mode off.
    EXPECT_FALSE(CGridOptionsDialog::m_bUseXYGridPixels);
}

TEST_F(GridOptionsDialogTest, TheColourAndTheArrowsKeepTheirLimits) {
    auto dialog = MakeDialog(30, 30);
    dialog->m_crGridColor = 0x112233;
    dialog->m_ok = false;
    dialog->GetColorButton()->click();
    EXPECT_EQ(dialog->m_crGridColor, 0x112233u);
    dialog->m_ok = true;
    dialog->m_answer = 0x0000FF;
    dialog->GetColorButton()->click();
    dialog->resize(300, 200);
    const QImage swatch = dialog->GetSwatch()->grab().toImage();
    EXPECT_EQ(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), QColor(255, 0, 0));
    dialog->GetXEdit()->setText("29");
    EXPECT_EQ(dialog->GetXSpin()->Step(1), 30);
    EXPECT_EQ(dialog->GetXSpin()->Step(1), 30);
    dialog->GetLinesEdit()->setText("3");
    EXPECT_EQ(dialog->GetLinesSpin()->Step(-1), 2);
    EXPECT_EQ(dialog->GetLinesSpin()->Step(-1), 2);
    EXPECT_EQ(dialog->GetLinesEdit()->text(), "2");
}

// The grid keys in a user links file of a temporary preferences folder.
class GridSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefs = std::make_unique<CTempPrefsFolder>("gridsettings");
        ASSERT_FALSE(m_prefs->Path().empty());
        m_folder = m_prefs->Path();
        SetGridStatics(false, 0, 0);
    }
    void TearDown() override {
        SetAppPreferences(nullptr);
        m_app.reset();
        m_prefs.reset();
        SetGridStatics(false, 0, 0);
    }
    void StartApp() {
        m_app = std::make_unique<CApp>();
        SetAppPreferences(&m_preferences);
    }
    fs::path Ini() const { return m_folder / "UserLinks.ini"; }

    fs::path m_folder;
    std::unique_ptr<CTempPrefsFolder> m_prefs;
    CPreferencesPC m_preferences;
    std::unique_ptr<CApp> m_app;
};

TEST_F(GridSettingsTest, TheThreeKeysAreWrittenAndReadBack) {
    StartApp();
    SetGridStatics(true, 24, 32);
    SaveGridSettings();
    SetGridStatics(false, 0, 0);
    LoadGridSettings();
    EXPECT_EQ(GridStatics(), (SStatics{true, 24, 32}));

    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    const std::string script =
        "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
        "print(c['UseXYGridPixelsKeySection']['UseXYGridPixelsKey'], c['XGridPixelsKeySection']['XGridPixelsKey'], "
        "c['YGridPixelsKeySection']['YGridPixelsKey'])\" '" +
        Ini().string() + "'";
    FILE* pipe = popen(script.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "1 24 32\n");
}

TEST_F(GridSettingsTest, BadValuesReadAsDefaults) {
    StartApp();
    struct SCase {
        const char* text;
        SStatics expected;
    };
    const SCase cases[] = {
        {"[UseXYGridPixelsKeySection]\nUseXYGridPixelsKey=7\n[XGridPixelsKeySection]\nXGridPixelsKey=0\n"
         "[YGridPixelsKeySection]\nYGridPixelsKey=-5\n",
         {false, 0, 0}},
        {"[UseXYGridPixelsKeySection]\nUseXYGridPixelsKey=1\n[XGridPixelsKeySection]\nXGridPixelsKey=abc\n"
         "[YGridPixelsKeySection]\nYGridPixelsKey=40\n",
         {false, 0, 40}},
        {"[UseXYGridPixelsKeySection]\nUseXYGridPixelsKey=1\n[XGridPixelsKeySection]\nXGridPixelsKey=16\n"
         "[YGridPixelsKeySection]\nYGridPixelsKey=24\n",
         {true, 16, 24}},
        {"[UseXYGridPixelsKeySection]\nUseXYGridPixelsKey=yes\n", {false, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(Ini(), std::ios::binary) << c.text;
        SetGridStatics(true, 99, 99);
        LoadGridSettings();
        EXPECT_EQ(GridStatics(), c.expected);
    }
}

TEST_F(GridSettingsTest, WithoutTheApplicationNothingIsReadOrWritten) {
    SetGridStatics(true, 24, 32);
    SaveGridSettings();
    EXPECT_FALSE(fs::exists(Ini()));
    std::ofstream(Ini(), std::ios::binary) << "[XGridPixelsKeySection]\nXGridPixelsKey=16\n";
    LoadGridSettings();
    EXPECT_EQ(GridStatics(), (SStatics{true, 24, 32}));
}

TEST(OverlayOptionsDialogTest, TheOpacityTakesZeroTo255) {
    SetMessageBoxPresenter(nullptr);
    TakeBoxes();
    struct SCase {
        const char* typed;
        bool accepted;
    };
    const SCase cases[] = {{"0", true}, {"255", true}, {" 17 ", true}, {"256", false}, {"-1", false}, {"abc", false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.typed);
        COverlayOptionsDialog dialog(100);
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.GetOpacityEdit()->text(), "100");
        dialog.GetOpacityEdit()->setText(c.typed);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dialog.m_nOpacity, c.accepted ? QString(c.typed).trimmed().toInt() : 100);
        EXPECT_EQ(TakeBoxes(), c.accepted ? std::vector<std::u16string>{}
                                          : std::vector<std::u16string>{u"Please enter a value between 0 and 255."});
    }
    COverlayOptionsDialog dialog(255);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetOpacitySpin()->Step(1), 255);
    EXPECT_EQ(dialog.GetOpacitySpin()->Step(-1), 254);
}

// Both dialogs' push buttons are themed buttons of one theme helper per dialog; OK and
// Cancel still accept and reject.
TEST(OptionsDialogsButtonsTest, ThePushButtonsAreThemedByOneHelperPerDialog) {
    const auto themed = [](QDialog& dialog, std::initializer_list<int> ids) {
        CThemeHelperST* helper = nullptr;
        for (const int id : ids) {
            SCOPED_TRACE(id);
            auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, id));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->GetButtonStyle(), CXPStyleButtonST::ePushButton);
            ASSERT_NE(button->GetThemeHelper(), nullptr);
            if (helper == nullptr)
                helper = button->GetThemeHelper();
            EXPECT_EQ(button->GetThemeHelper(), helper);
        }
    };
    CGridOptionsDialog grid;
    themed(grid, {IDOK, IDCANCEL, CGridOptionsDialog::kColorButtonId});
    COverlayOptionsDialog overlay(100);
    themed(overlay, {IDOK, IDCANCEL});
    overlay.OnInitDialog();
    static_cast<QPushButton*>(GetDlgItem(&overlay, IDCANCEL))->click();
    EXPECT_EQ(overlay.result(), QDialog::Rejected);
    static_cast<QPushButton*>(GetDlgItem(&overlay, IDOK))->click();
    EXPECT_EQ(overlay.result(), QDialog::Accepted);
}

} // namespace options_dialogs_test
