// The menu colour dialog with the colour picker answered by the test: the swatches under the
// built-in scheme, picks, schemes and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "core/VisualStyle.h"
#include "core/WindowsVersion.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/kit/ResourceImages.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FeedbackSlider.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/MenuColorDialog.h"

namespace menu_color_dialog_test {

class MenuColorDialogTest : public ::testing::Test {
protected:
    MenuColorDialogTest() : m_savedTable(GetMenuColorTable()), m_savedScheme(GetMenuColorScheme()) {
        SetMenuColorScheme(0);
        SetMenuCustomColors(false);
        GetMenuColorTable() = {0xFFFFFF, 0x000000, 0x804020, 0x808080};
        CMenuColorAppearance::SetColorChooser([this](const QColor& initial, QWidget*, QColor& chosen) {
            m_offered.push_back(initial);
            if (m_answers.empty())
                return false;
            chosen = m_answers.front();
            m_answers.erase(m_answers.begin());
            return true;
        });
    }
    ~MenuColorDialogTest() override {
        CMenuColorAppearance::SetColorChooser({});
        GetMenuColorTable() = m_savedTable;
        SetMenuColorScheme(m_savedScheme);
        SetMenuCustomColors(m_savedScheme != 0);
    }
    std::array<COLORREF, 4> m_savedTable;
    int m_savedScheme;
    std::vector<QColor> m_offered;
    std::vector<QColor> m_answers;
};

TEST_F(MenuColorDialogTest, BuiltInSchemeSwatchesShowWhatTheMenusPaint) {
    CMenuColorAppearance dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetSwatch(0)->GetColor(), QColor(249, 249, 249));
    // 0x804020 is RGB(32, 64, 128), lightened by 85%.
    EXPECT_EQ(dialog.GetSwatch(2)->GetColor(), QColor(221, 226, 235));
    EXPECT_EQ(dialog.GetSwatch(3)->GetColor(), QColor(128, 128, 128));
    for (int entry = 0; entry < 4; ++entry)
        EXPECT_FALSE(dialog.GetColorButton(entry)->isEnabled());
}

bool MenuColorReadXPVersion(CSystemVersionInfo& info) {
    info.m_platform = ePlatformNT;
    info.m_major = 5;
    info.m_minor = 1;
    return true;
}
bool MenuColorThemedScheme() { return true; }
bool MenuColorClassicScheme() { return false; }

TEST_F(MenuColorDialogTest, SelectionSwatchIsLightenedLessOnXPWithItsThemedLook) {
    struct Case {
        bool (*scheme)();
        QColor selection;
    };
    // RGB(32, 64, 128) lightened by 70% with the themed look, by 85% with the classic one.
    const Case cases[] = {{MenuColorThemedScheme, QColor(188, 197, 216)}, {MenuColorClassicScheme, QColor(221, 226, 235)}};
    for (const Case& c : cases) {
        SetWindowsVersionCache("Microsoft Windows XP", 3);
        ResetVisualStyleProbe();
        SetVisualStyleSources(MenuColorReadXPVersion, c.scheme);
        CMenuColorAppearance dialog;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.GetSwatch(2)->GetColor(), c.selection);
        EXPECT_EQ(dialog.GetSwatch(0)->GetColor(), QColor(249, 249, 249));
    }
    SetVisualStyleSources(nullptr, nullptr);
    ResetVisualStyleProbe();
    ResetWindowsVersionCache();
}

// The pack's icons: icon 110 is a red square, no other is found.
class CMenuColorIcons : public IResourceImageSource {
public:
    QPixmap LoadBitmap(const QString&) override { return {}; }
    QPixmap LoadIcon(int id) override {
        if (id != 110)
            return {};
        QPixmap icon(16, 16);
        icon.fill(Qt::red);
        return icon;
    }
};

TEST_F(MenuColorDialogTest, TheDialogTakesTheSmallIcon) {
    CMenuColorIcons icons;
    IResourceImageSource* previous = GetResourceImageSource();
    SetResourceImageSource(&icons);
    CMenuColorAppearance dialog;
    dialog.OnInitDialog();
    SetResourceImageSource(previous);
    ASSERT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
}

TEST_F(MenuColorDialogTest, PickingTheSameColourChangesNothingAndANewOneGoesCustom) {
    CMenuColorAppearance dialog;
    dialog.OnInitDialog();
    m_answers = {QColor(249, 249, 249)};
    dialog.PickColor(0);
    EXPECT_EQ(m_offered.at(0), QColor(249, 249, 249));
    EXPECT_EQ(GetMenuColorScheme(), 0);
    EXPECT_EQ(GetMenuColorTable()[0], 0xFFFFFFu);
    m_answers = {QColor(10, 20, 30)};
    dialog.PickColor(3);
    EXPECT_EQ(GetMenuColorTable()[3], 0x1E140Au);
    EXPECT_EQ(GetMenuColorScheme(), 3);
    EXPECT_TRUE(IsMenuCustomColors());
    EXPECT_EQ(dialog.GetSchemeCombo()->currentIndex(), 3);
    EXPECT_EQ(dialog.GetSwatch(3)->GetColor(), QColor(10, 20, 30));
    // Custom colours show as they are.
    EXPECT_EQ(dialog.GetSwatch(0)->GetColor(), QColor(255, 255, 255));
    for (int entry = 0; entry < 4; ++entry)
        EXPECT_TRUE(dialog.GetColorButton(entry)->isEnabled());
    // A cancelled picker changes nothing.
    dialog.PickColor(1);
    EXPECT_EQ(GetMenuColorTable()[1], 0u);
}

TEST_F(MenuColorDialogTest, SchemeOneTakesItsPaletteColoursAndCancelRestores) {
    CMenuColorAppearance dialog;
    dialog.OnInitDialog();
    m_answers = {QColor(1, 2, 3), QColor(4, 5, 6)};
    dialog.PickColor(0);
    dialog.PickColor(2);
    dialog.GetSchemeCombo()->setCurrentIndex(1);
    dialog.OnSchemeSelected();
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(GetMenuColorTable()[0], ColorRefFromColor(palette.color(QPalette::Window)));
    EXPECT_EQ(GetMenuColorTable()[1], ColorRefFromColor(palette.color(QPalette::WindowText)));
    EXPECT_EQ(GetMenuColorTable()[2], ColorRefFromColor(palette.color(QPalette::Highlight)));
    EXPECT_EQ(GetMenuColorTable()[3], ColorRefFromColor(palette.color(QPalette::Disabled, QPalette::Text)));
    EXPECT_EQ(GetMenuColorScheme(), 1);
    EXPECT_TRUE(IsMenuCustomColors());
    // The separator is not a scheme.
    dialog.GetSchemeCombo()->setCurrentIndex(2);
    dialog.OnSchemeSelected();
    EXPECT_NE(dialog.GetSchemeCombo()->currentIndex(), 2);
    dialog.reject();
    EXPECT_EQ(GetMenuColorTable(), (std::array<COLORREF, 4>{0xFFFFFF, 0x000000, 0x804020, 0x808080}));
    EXPECT_EQ(GetMenuColorScheme(), 0);
    EXPECT_FALSE(IsMenuCustomColors());
}

// The dialog's six push buttons are the kit's themed buttons bound to one theme helper, in the
// places of its own items; the four colour buttons carry their tips in the dialog's tool tip
// control, and OK keeps the colours a pick set.
TEST_F(MenuColorDialogTest, ButtonsAreThemedWithTheirTipsAndOKKeepsThePick) {
    CMenuColorAppearance dialog;
    dialog.OnInitDialog();
    struct Case {
        int id;
        const char* tip;
    };
    const Case cases[] = {{1, ""},
                          {2, ""},
                          {2185, "Menu background color"},
                          {1001, "Menu text color (enabled)"},
                          {1003, "Menu text color (disabled)"},
                          {1002, "Menu selection color"}};
    CThemeHelperST* helper = nullptr;
    for (const Case& c : cases) {
        auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, c.id));
        ASSERT_NE(button, nullptr) << c.id;
        ASSERT_NE(button->GetThemeHelper(), nullptr) << c.id;
        if (!helper)
            helper = button->GetThemeHelper();
        EXPECT_EQ(button->GetThemeHelper(), helper) << c.id;
        EXPECT_EQ(dialog.GetToolTip().GetToolText(button), QString::fromLatin1(c.tip)) << c.id;
        // One item of each id: the plain one it replaced is gone.
        int items = 0;
        for (QWidget* child : dialog.findChildren<QWidget*>(QString::number(c.id)))
            items += child->isWidgetType() ? 1 : 0;
        EXPECT_EQ(items, 1) << c.id;
    }
    EXPECT_EQ(dialog.GetToolTip().GetToolCount(), 4);
    EXPECT_FALSE(GetDlgItem(&dialog, 2185)->isEnabled());
    // Swatches and the scheme box under their ids.
    EXPECT_EQ(GetDlgItem(&dialog, 2186), dialog.GetSwatch(0));
    EXPECT_EQ(GetDlgItem(&dialog, 1086), dialog.GetSwatch(1));
    EXPECT_EQ(GetDlgItem(&dialog, 1085), dialog.GetSwatch(2));
    EXPECT_EQ(GetDlgItem(&dialog, 1087), dialog.GetSwatch(3));
    EXPECT_EQ(GetDlgItem(&dialog, 2184), dialog.GetSchemeCombo());

    // A click on the text button (after the box went custom) picks entry 1; OK keeps it.
    dialog.GetSchemeCombo()->setCurrentIndex(3);
    dialog.OnSchemeSelected();
    m_answers = {QColor(1, 2, 3)};
    static_cast<QPushButton*>(GetDlgItem(&dialog, 1001))->click();
    EXPECT_EQ(m_offered.at(0), QColor(0, 0, 0));
    static_cast<QPushButton*>(GetDlgItem(&dialog, 1))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(GetMenuColorTable()[1], 0x030201u);
    EXPECT_EQ(GetMenuColorScheme(), 3);
    EXPECT_TRUE(IsMenuCustomColors());
}

// The preferences sheet's menu appearance button (on Windows XP) opens this dialog modally;
// Cancel there puts back the scheme that a choice in the dialog changed.
TEST_F(MenuColorDialogTest, PrefsSheetButtonOpensTheDialogAndCancelRestores) {
    InstallMenuColorDialog();
    SetWindowsVersionCache("Windows XP", eWindowsXP);
    CPrefsWindow sheet(nullptr, nullptr);
    ResetWindowsVersionCache();
    auto* button = sheet.findChild<QPushButton*>(QString::number(CPrefsWindow::kMenuColorsButton));
    ASSERT_NE(button, nullptr);
    CMenuColorAppearance* opened = nullptr;
    int schemeInside = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CMenuColorAppearance*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        watch.stop();
        opened = dialog;
        auto* combo = dialog->findChild<CThemeComboBox*>();
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        schemeInside = GetMenuColorScheme();
        static_cast<QPushButton*>(GetDlgItem(dialog, 2))->click();
    });
    watch.start(5);
    button->click();
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(schemeInside, 1);
    EXPECT_EQ(GetMenuColorScheme(), 0);
    EXPECT_EQ(GetMenuColorTable()[0], 0xFFFFFFu);
}

} // namespace menu_color_dialog_test
