// The themed buttons: taking a placeholder's place, the check state through the dialog
// helpers, the shared theme helper's count, and what a person sees: the hot panel differs
// from the normal one only while visual styles are active.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include "core/Registry.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ThemedButton.h"

TEST(ThemedButton, TakesThePlaceholdersPlaceAndState) {
    QWidget dialog;
    auto* layout = new QHBoxLayout(&dialog);
    auto* left = new QPushButton(QStringLiteral("left"), &dialog);
    auto* placeholder = new QCheckBox(QStringLiteral("Show crop"), &dialog);
    SetDlgItemId(placeholder, 1020);
    placeholder->setChecked(true);
    placeholder->setEnabled(false);
    placeholder->setToolTip(QStringLiteral("tip"));
    layout->addWidget(left);
    layout->addWidget(placeholder);

    CThemeHelperST theme;
    CXPStyleButtonST button;
    ASSERT_TRUE(SetupThemedButton(button, 1020, &dialog, CXPStyleButtonST::eCheckBox, true, &theme));
    EXPECT_EQ(GetDlgItem(&dialog, 1020), &button);
    EXPECT_EQ(layout->indexOf(&button), 1);
    EXPECT_EQ(layout->count(), 2);
    EXPECT_EQ(button.text(), QStringLiteral("Show crop"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("tip"));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(IsDlgItemChecked(&dialog, 1020));
    SetDlgItemCheck(&dialog, 1020, false);
    EXPECT_EQ(button.GetCheck(), 0);
    EXPECT_EQ(button.GetThemeHelper(), &theme);
    EXPECT_EQ(dialog.findChildren<QCheckBox*>().size(), 0);

    // Without a placeholder the button becomes the item; a plain push button has no check.
    CXPStyleButtonST plain;
    ASSERT_TRUE(SetupThemedButton(plain, 1381, &dialog, CXPStyleButtonST::ePushButton, false));
    EXPECT_EQ(GetDlgItem(&dialog, 1381), &plain);
    plain.setChecked(true);
    EXPECT_FALSE(IsDlgItemChecked(&dialog, 1381));
    EXPECT_FALSE(SetupThemedButton(plain, 1381, nullptr, 0, false));
}

TEST(ThemedButton, TheSharedHelperIsCountedOverItsUsers) {
    const int before = CThemeHelperST::GetUserCount();
    {
        CThemeHelperST a;
        CThemeHelperST b;
        EXPECT_EQ(CThemeHelperST::GetUserCount(), before + 2);
        EXPECT_TRUE(CThemeHelperST::IsLibraryLoaded());
    }
    EXPECT_EQ(CThemeHelperST::GetUserCount(), before);
    if (before == 0) {
        EXPECT_FALSE(CThemeHelperST::IsLibraryLoaded());
    }
}

namespace {
QImage Grab(CXPStyleButtonST& button, bool hot) {
    button.SetHot(hot);
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    button.render(&image);
    return image;
}
} // namespace

TEST(ThemedButton, TheHotPanelShowsOnlyWithVisualStyles) {
    CXPStyleButtonST button;
    button.resize(80, 24);
    button.setText(QStringLiteral("Open"));
    SetVisualStylesActive(true);
    const QImage themedNormal = Grab(button, false);
    const QImage themedHot = Grab(button, true);
    EXPECT_NE(themedNormal, themedHot);

    SetVisualStylesActive(false);
    const QImage classicNormal = Grab(button, false);
    const QImage classicHot = Grab(button, true);
    SetVisualStylesActive(true);
    EXPECT_EQ(classicNormal, classicHot);
    EXPECT_NE(classicNormal, themedNormal);
    // The classic raised frame: white top-left, black bottom-right.
    EXPECT_EQ(classicNormal.pixel(0, 5), qRgb(255, 255, 255));
    EXPECT_EQ(classicNormal.pixel(79, 5), qRgb(0, 0, 0));
    EXPECT_EQ(classicNormal.pixel(40, 23), qRgb(0, 0, 0));
}

TEST(ThemedButton, VisualStylesAreOffOnlyUnderTheClassicThemeAndDecidedOnce) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = saved ? saved : "";
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("vantrel-themes-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::string key = "Software\\Microsoft\\Plus!\\Themes\\Current";
    struct Case {
        const char16_t* theme; // null: no key
        bool active;
    };
    for (const Case c : {Case{nullptr, true}, Case{u"C:\\Windows\\Resources\\Themes\\Luna.theme", true},
                         Case{u"C:\\WINDOWS\\Resources\\Themes\\WINDOWS CLASSIC.THEME", false},
                         Case{u"Windows Classic.theme.bak", true}}) {
        if (c.theme)
            ASSERT_TRUE(WriteRegistryString(key, eRegistryCurrentUser, "", c.theme));
        ForgetVisualStylesDecision();
        EXPECT_EQ(VisualStylesActive(), c.active) << (c.theme ? QString::fromStdU16String(c.theme).toStdString() : "");
        // Decided once: a later change of the theme is not seen.
        ASSERT_TRUE(WriteRegistryString(key, eRegistryCurrentUser, "", c.active ? u"Windows Classic.theme" : u"Luna.theme"));
        EXPECT_EQ(VisualStylesActive(), c.active);
        DeleteRegistryValue(eRegistryCurrentUser, key, "");
    }
    if (saved)
        ::setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
    SetVisualStylesActive(true);
}
