#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include "ui/kit/DialogHelpers.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/DetailViewDialogs.h"

namespace detail_view_dialogs_test {

QString ItemText(QWidget* dialog, int id) {
    QWidget* item = GetDlgItem(dialog, id);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(item))
        return label->text();
    return QStringLiteral("<missing>");
}

void SetEdit(QWidget* dialog, int id, const QString& text) {
    qobject_cast<QLineEdit*>(GetDlgItem(dialog, id))->setText(text);
}

TEST(DetailViewDialogsTest, OffsetDialogClampsWhatItIsGivenAndShowsTheRanges) {
    struct Case {
        int x, y, maxX, maxY;
        const char *shownX, *shownY, *rangeX, *rangeY;
    };
    for (const Case& c : {Case{1000, 500, 2000, 1000, "1000", "500", "[0:2000]", "[0:1000]"},
                          Case{-5, 3000, 2000, -1, "0", "0", "[0:2000]", "[0:0]"}}) {
        CDetailViewRepositionDialog dialog(c.x, c.y, c.maxX, c.maxY);
        EXPECT_EQ(ItemText(&dialog, CDetailViewRepositionDialog::kOffsetXId), c.shownX);
        EXPECT_EQ(ItemText(&dialog, CDetailViewRepositionDialog::kOffsetYId), c.shownY);
        EXPECT_EQ(ItemText(&dialog, CDetailViewRepositionDialog::kRangeXId), c.rangeX);
        EXPECT_EQ(ItemText(&dialog, CDetailViewRepositionDialog::kRangeYId), c.rangeY);
    }
}

TEST(DetailViewDialogsTest, ValuesOutsideTheirRangeKeepTheDialogOpen) {
    CDetailViewRepositionDialog offset(10, 20, 2000, 1000);
    offset.show();
    SetEdit(&offset, CDetailViewRepositionDialog::kOffsetXId, QStringLiteral("2001"));
    offset.accept();
    EXPECT_TRUE(offset.isVisible());
    EXPECT_EQ(offset.m_nOffsetX, 10);
    SetEdit(&offset, CDetailViewRepositionDialog::kOffsetXId, QStringLiteral("1999"));
    offset.accept();
    EXPECT_FALSE(offset.isVisible());
    EXPECT_EQ(offset.result(), QDialog::Accepted);
    EXPECT_EQ(offset.m_nOffsetX, 1999);
    EXPECT_EQ(offset.m_nOffsetY, 20);

    TDetailView::SetDetailBufferSize(900, 80);
    CDetailViewSizeDialog size(200, 150);
    size.show();
    struct Case {
        const char* width;
        bool accepted;
    };
    for (const Case& c : {Case{"50", false}, Case{"abc", false}, Case{"901", false}, Case{"80", true}}) {
        SetEdit(&size, CDetailViewSizeDialog::kWidthId, c.width);
        size.accept();
        EXPECT_EQ(size.isVisible(), !c.accepted) << c.width;
    }
    EXPECT_EQ(size.m_nWidth, 80);
    EXPECT_EQ(size.m_nHeight, 150);
}

TEST(DetailViewDialogsTest, WindowToNormalKeepsTheMaximisedRectangle) {
    QMainWindow window;
    window.showMaximized();
    const QRect maximised = window.geometry();
    ASSERT_TRUE(window.isMaximized());
    {
        CWindowToNormal guard(&window, false, true);
        guard.Arm();
        EXPECT_FALSE(window.isMaximized());
        EXPECT_EQ(window.geometry(), maximised);
    }
    // Without "now" the guard's end makes it normal; a normal window is left alone.
    window.showMaximized();
    {
        CWindowToNormal guard(&window, false, false);
        guard.Arm();
        EXPECT_TRUE(window.isMaximized());
    }
    EXPECT_FALSE(window.isMaximized());
    window.setGeometry(QRect(50, 60, 300, 200));
    const QRect normal = window.geometry();
    CWindowToNormal guard(&window, false, true);
    guard.Arm();
    EXPECT_EQ(window.geometry(), normal);
}

} // namespace detail_view_dialogs_test
