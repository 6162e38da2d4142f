// Tool tips of controls and rectangles: texts given as such or as string numbers of the
// current language.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>

#include "core/ResourceText.h"
#include "ui/frame/ToolTip.h"

TEST(ToolTip, ControlToolsTakeTextsOrStringNumbersAndAnUpdateOfANewControlAddsIt) {
    auto table = std::make_shared<CResourceStringTable>();
    table->Set(41999, u"Zoom in");
    SetResourceStringTable(table);
    QWidget window;
    auto* label = new QLabel(&window);
    auto* other = new QLabel(&window);
    CMyToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&window));

    EXPECT_TRUE(AddControlToolTip(label, &tips, 41999));
    EXPECT_EQ(tips.GetToolText(label), QStringLiteral("Zoom in"));
    EXPECT_TRUE(UpdateControlToolTip(label, &tips, QStringLiteral("Zoom out")));
    EXPECT_EQ(tips.GetToolText(label), QStringLiteral("Zoom out"));
    EXPECT_TRUE(UpdateControlToolTip(other, &tips, QStringLiteral("new")));
    EXPECT_EQ(tips.GetToolText(other), QStringLiteral("new"));
    RemoveControlToolTip(label, &tips);
    EXPECT_TRUE(tips.GetToolText(label).isEmpty());

    EXPECT_TRUE(AddRectToolTip(&window, 7, &tips, 41999, QRect(0, 0, 10, 10)));
    EXPECT_EQ(tips.GetToolText(&window, 7), QStringLiteral("Zoom in"));
    EXPECT_EQ(tips.GetToolCount(), 2);
    SetResourceStringTable(nullptr);
}

TEST(ToolTip, AControlsTipIsWhatAScreenReaderReadsOfItUntilTheToolGoes) {
    QWidget window;
    auto* button = new QLabel(&window);
    auto* described = new QLabel(&window);
    described->setAccessibleDescription(QStringLiteral("its own"));
    CMyToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&window));

    AddControlToolTip(button, &tips, QStringLiteral("Rotate left"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Rotate left"));
    UpdateControlToolTip(button, &tips, QStringLiteral("Rotate right"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Rotate right"));
    RemoveControlToolTip(button, &tips);
    EXPECT_TRUE(button->accessibleDescription().isEmpty());

    // A description set by the control's owner after the tip stays when the tool goes.
    AddControlToolTip(described, &tips, QStringLiteral("tip"));
    described->setAccessibleDescription(QStringLiteral("its own"));
    RemoveControlToolTip(described, &tips);
    EXPECT_EQ(described->accessibleDescription(), QStringLiteral("its own"));
}
