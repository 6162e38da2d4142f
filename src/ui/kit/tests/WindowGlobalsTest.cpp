// The load-time objects and texts of the application windows and the rules their owners use.
#include <gtest/gtest.h>

#include "ui/kit/WindowGlobals.h"

TEST(WindowGlobals, DebugLineEndsAndTheCommandPrompt) {
    struct Case {
        std::u16string text;
        std::u16string appended;
    };
    for (const Case& c : {Case{u"line\r\n", u"line\r\n"}, Case{u"line", u"line\r\n"}, Case{u"", u"\r\n"},
                          Case{u"cr\r", u"cr\r\r\n"}})
        EXPECT_EQ(WithTraceLineEnd(c.text), c.appended);
    EXPECT_EQ(WithCommandPrompt(QString()), QStringLiteral(">"));
    EXPECT_EQ(WithCommandPrompt(QStringLiteral("dump")), QStringLiteral(">dump"));
    EXPECT_EQ(WithCommandPrompt(QStringLiteral(">dump")), QStringLiteral(">dump"));
    EXPECT_EQ(CommandOfLine(QStringLiteral(">set a>b")), QStringLiteral("set ab"));
}

TEST(WindowGlobals, WindowMenuIdsDropTheFirstOccurrence) {
    ASSERT_TRUE(GetWindowMenuIds().empty());
    RemoveWindowMenuId(5); // empty: nothing
    for (int id : {5, 7, 5})
        AddWindowMenuId(id);
    RemoveWindowMenuId(-1);
    EXPECT_EQ(GetWindowMenuIds(), (std::vector<int>{5, 7, 5}));
    RemoveWindowMenuId(5);
    EXPECT_EQ(GetWindowMenuIds(), (std::vector<int>{7, 5}));
    RemoveWindowMenuId(9);
    RemoveWindowMenuId(7);
    RemoveWindowMenuId(5);
    EXPECT_TRUE(GetWindowMenuIds().empty());
}

TEST(WindowGlobals, ImageBrowserTextsBeforeAndAfterLocalisation) {
    EXPECT_EQ(GetChooseLocationShortcut(), QStringLiteral("\tCtrl+Shift+L"));
    EXPECT_EQ(GetExploreLocationShortcut(), QStringLiteral("\tCtrl+Shift+O"));
    EXPECT_TRUE(GetFavoritesCaption().isEmpty());
    EXPECT_EQ(kDisabledItemMarker, QStringLiteral("<D!>"));
    EXPECT_EQ(kImageBankBackupExtension, QStringLiteral("ibb"));
    LocalizeImageBrowserTexts();
    EXPECT_EQ(GetChooseLocationShortcut(), QStringLiteral("\tCtrl+Shift+L"));
    EXPECT_EQ(GetExploreLocationShortcut(), QStringLiteral("\tCtrl+Shift+O"));
    EXPECT_EQ(GetFavoritesCaption(), QStringLiteral("Favorites"));
    EXPECT_EQ(GetAltKeyName(), QStringLiteral("Alt"));
}

TEST(WindowGlobals, DragPathsOverlayTypeAndDetailMutexes) {
    QStringList paths;
    EXPECT_TRUE(AddUniqueDragPath(paths, QStringLiteral("/scans/a.tif")));
    EXPECT_FALSE(AddUniqueDragPath(paths, QStringLiteral("/scans/a.tif")));
    EXPECT_TRUE(AddUniqueDragPath(paths, QStringLiteral("/scans/A.tif"))); // exact comparison
    EXPECT_EQ(paths.size(), 2);
    EXPECT_EQ(GetDragItemSearchPath(), QStringLiteral("/scans/A.tif"));

    EXPECT_EQ(GetOverlayImageExtension(), QStringLiteral("jpg"));
    SetOverlayImageExtension(QStringLiteral("png"));
    EXPECT_EQ(GetOverlayImageExtension(), QStringLiteral("png"));
    SetOverlayImageExtension(QStringLiteral("jpg"));

    // Taken again on the same thread by a nested update.
    std::lock_guard outer(GetDetailViewMutex());
    EXPECT_TRUE(GetDetailViewMutex().try_lock());
    GetDetailViewMutex().unlock();
    EXPECT_NE(&GetDetailViewMutex(), &GetDetailFeedbackMutex());
}
