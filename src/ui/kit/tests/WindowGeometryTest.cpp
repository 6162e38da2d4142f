#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "core/FileSpec.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "film/FrameManager.h"
#include "ui/kit/FrameList.h"
#include "ui/kit/Geometry.h"

#include "ui/kit/SystemUtilities.h"
#include "ui/kit/WindowGeometry.h"

TEST(WindowGeometry, PointsInTheClientAreaIncludeTheRightAndBottomEdges) {
    QWidget window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(IsPointInClientRect(&window, origin + QPoint(200, 75)));
    EXPECT_TRUE(IsPointInClientRect(&window, origin + QPoint(200, 150)));
    EXPECT_FALSE(IsPointInClientRect(&window, origin + QPoint(201, 75)));
    EXPECT_FALSE(IsPointInClientRect(&window, origin + QPoint(100, -500)));
    EXPECT_FALSE(IsPointInClientRect(nullptr, origin));
    EXPECT_EQ(GetTextExtentInWindow(nullptr, QString()), QSize(18, 18));
    EXPECT_EQ(GetTextExtentInWindow(&window, QString()), GetTextExtentInWindow(&window, QStringLiteral("Hello World")));
}

TEST(WindowGeometry, ResizeClientReachesTheWantedClientArea) {
    QWidget parent;
    parent.resize(400, 400);
    QWidget child(&parent);
    ResizeClient(&child, CRect(10, 20, 110, 70));
    EXPECT_EQ(child.geometry(), QRect(10, 20, 100, 50));
    // A window held at a minimum stops trying after its rounds.
    child.setMinimumSize(200, 200);
    ResizeClient(&child, CRect(0, 0, 50, 50));
    EXPECT_EQ(child.size(), QSize(200, 200));
    EXPECT_EQ(GetWindowRectInParent(&child), CRect(0, 0, 200, 200));
}

TEST(WindowGeometry, PreservedComboSelectionFallsBackToTheFirstItem) {
    QComboBox combo;
    for (int i = 0; i < 9; ++i)
        combo.addItem(QString::number(i));
    combo.setCurrentIndex(7);
    {
        CPreserveComboItem keep(&combo);
        combo.clear();
        combo.addItems({"a", "b", "c"});
        combo.setCurrentIndex(2);
    }
    EXPECT_EQ(combo.currentIndex(), 0);
    {
        CPreserveComboItem keep(&combo);
        combo.setCurrentIndex(1);
        keep.Save();
        combo.setCurrentIndex(2);
    }
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(ReadComboItems(&combo), (QStringList{"a", "b", "c"}));
}

TEST(SystemUtilities, FitWindowToParent) {
    QWidget parent;
    parent.resize(300, 200);
    QWidget child(&parent);
    child.setGeometry(40, 30, 50, 60);
    FitWindowToParent(&child, false, 5, 99); // the vertical margin is not used
    EXPECT_EQ(child.geometry(), QRect(5, 30, 290, 60));
    FitWindowToParent(&child, true, 5, 10);
    EXPECT_EQ(child.geometry(), QRect(5, 10, 290, 180));
    FitWindowToParent(nullptr, true, 0, 0);
    QWidget orphan;
    orphan.setGeometry(1, 2, 3, 4);
    FitWindowToParent(&orphan, true, 0, 0);
    EXPECT_EQ(orphan.geometry(), QRect(1, 2, 3, 4));
}

TEST(SystemUtilities, ThreadsCannotBeSuspendedFromOutside) {
    EXPECT_FALSE(SuspendThreadByHandle(nullptr));
    EXPECT_FALSE(SuspendThreadByHandle(reinterpret_cast<void*>(static_cast<std::intptr_t>(-1))));
    EXPECT_FALSE(ResumeThreadByHandle(nullptr));
}

TEST(OwnerDraw, SelectedItemsGetTheLightHighlightFramedInTheHighlight) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setBackground(QColor(1, 2, 3));
    painter.setPen(QColor(4, 5, 6));
    QColor oldBackground, oldText, fill(Qt::green);
    const COwnerDrawItem selected{CRect(0, 0, 20, 20), true, true};
    PrepareOwnerDrawColors(&painter, selected, oldBackground, oldText, fill);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    EXPECT_EQ(oldBackground, QColor(1, 2, 3));
    EXPECT_EQ(oldText, QColor(4, 5, 6));
    EXPECT_EQ(fill, LightenColor(0.85, highlight));
    EXPECT_EQ(painter.pen().color(), QColor(4, 5, 6));

    // Not selected, drawn whole: white.
    const COwnerDrawItem plain{CRect(20, 0, 40, 20), false, true};
    QColor plainFill(Qt::green);
    PrepareOwnerDrawColors(&painter, plain, oldBackground, oldText, plainFill);
    EXPECT_EQ(plainFill, QColor(Qt::white));
    // The classic style only switches colours and draws nothing.
    QColor classicFill;
    PrepareOwnerDrawColors(&painter, selected, oldBackground, oldText, classicFill, COwnerDrawStyle{false, false, false});
    EXPECT_EQ(painter.pen().color(), QApplication::palette().color(QPalette::HighlightedText));
    painter.end();

    EXPECT_EQ(image.pixelColor(0, 0), highlight);   // frame
    EXPECT_EQ(image.pixelColor(19, 19), highlight); // frame, last pixel of the item
    EXPECT_EQ(image.pixelColor(10, 10), LightenColor(0.85, highlight));
    EXPECT_EQ(image.pixelColor(30, 10), QColor(Qt::white));
}

TEST(FrameList, ReadsTheFrameManagersListUpToTheEndMarker) {
    EXPECT_EQ(GetFrameListCount(), 0);
    EXPECT_EQ(GetFrameIdAt(0), -1);
    EXPECT_EQ(FindFrameListPosition(5), 1);
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "frame_list";
    std::filesystem::create_directories(folder);
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(folder.string() + "/"), spec);
    CFrameManager manager(spec);
    manager.GetFrameMenu() = {5, 9, 2, -1, 7};
    SetFrameManager(&manager);
    EXPECT_EQ(GetFrameListCount(), 3);
    EXPECT_EQ(FindFrameListPosition(2), 3);
    EXPECT_EQ(FindFrameListPosition(7), 1); // beyond the end marker
    EXPECT_EQ(GetFrameIdAtPosition(1), 5);
    EXPECT_EQ(GetFrameIdAt(2), 2);
    EXPECT_EQ(GetFrameIdAt(3), -1);
    EXPECT_EQ(GetFrameIdAtPosition(0), -1);
    SetFrameManager(nullptr);
    std::filesystem::remove_all(folder);
}

TEST(WindowGeometry, ComboTextsAreReadAgainInTheirCodePage) {
    QComboBox combo;
    // Cyrillic text of code page 1251 that arrived read as the Western page.
    combo.addItem(QString::fromLatin1("\xcf\xf0\xe8\xe2\xe5\xf2"));
    combo.addItem(QStringLiteral("Plain"));
    if (ApplyCodePageToComboBox(&combo, 1251) == 0)
        GTEST_SKIP() << "this Qt cannot decode code page 1251";
    EXPECT_EQ(combo.itemText(0), QString::fromUtf8("Привет"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Plain"));
    EXPECT_EQ(ApplyCodePageToComboBox(&combo, 99999), 0);
    EXPECT_EQ(ApplyCodePageToComboBox(nullptr, 1251), 0);
}
