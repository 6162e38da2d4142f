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

TEST(WindowGlobals, MinusInfinityLevels) {
    struct Case {
        const char* text;
        bool infinity;
    };
    for (const Case& c : {Case{"-oo", true}, Case{"oo", true}, Case{"OO", true}, Case{"-Oo", true},
                          Case{"o", false}, Case{"-ooo", false}, Case{"0.0", false}, Case{"", false}})
        EXPECT_EQ(IsMinusInfinityText(QString::fromUtf8(c.text)), c.infinity) << c.text;
    EXPECT_TRUE(IsAtMinusInfinity(-16.1, 1.0));
    EXPECT_TRUE(IsAtMinusInfinity(-16.05, 1.0));
    EXPECT_FALSE(IsAtMinusInfinity(-15.9, 1.0));
    EXPECT_TRUE(IsAtMinusInfinity(-32.2, 2.0));
    EXPECT_FALSE(IsAtMinusInfinity(-32.0, 2.0));
}

TEST(WindowGlobals, BatchScanNamesCountFromTheBase) {
    const QString first = ProposeBatchScanName();
    EXPECT_TRUE(first.endsWith(QStringLiteral("000"))) << first.toStdString();
    const QString base = first.chopped(3);
    ChooseBatchScanName(first + QStringLiteral(".tif")); // the proposal kept
    CountBatchScanItem();
    EXPECT_EQ(ProposeBatchScanName(), base + QStringLiteral("001"));
    ChooseBatchScanName(QStringLiteral("/scans/Roll.tif"));
    EXPECT_EQ(ProposeBatchScanName(), QStringLiteral("Roll000"));
    CountBatchScanItem();
    EXPECT_EQ(ProposeBatchScanName(), QStringLiteral("Roll001"));
    for (int i = 1; i < 1000; ++i)
        CountBatchScanItem();
    EXPECT_EQ(ProposeBatchScanName(), QStringLiteral("Roll1000"));
}

TEST(WindowGlobals, PreviewUpdateStopWatchAndVisibleWindowsAtLoad) {
    EXPECT_EQ(gPreviewUpdateStopWatch.m_name, QStringLiteral("Updating preview"));
    EXPECT_TRUE(gVisibleThreadWindows.isEmpty());
    CUpdateStopWatch watch = gPreviewUpdateStopWatch;
    EXPECT_EQ(watch.m_startTick, 0u);
    EXPECT_EQ(watch.m_stopTick, 0u);
    struct Case {
        std::uint32_t start, stop, elapsed;
    } cases[] = {{100, 350, 250}, {0xFFFFFF00u, 0x100u, 0x200u} /* the clock wrapped */};
    for (const Case& c : cases) {
        watch.Start(c.start);
        EXPECT_EQ(watch.Stop(c.stop), c.elapsed);
    }
    EXPECT_EQ(PreviewUpdateTraceLine(true, 3, 42),
              QStringLiteral("Updating Preview (ApplyCN:Yes CNRadius:3) took 42 millisecs"));
    EXPECT_EQ(PreviewUpdateTraceLine(false, 0, 7),
              QStringLiteral("Updating Preview (ApplyCN:No CNRadius:0) took 7 millisecs"));
}
