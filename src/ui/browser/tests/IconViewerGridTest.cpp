// The grid of the thumbnail viewer: cell sizes per zoom, columns and rows for a parent's
// width and the scroll bar, cell rectangles and hit tests, the layout kept per viewer, the
// buttons that follow the selection, the thumbnail size handed to the cache and the top-left
// icon in "UserLinks.ini".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include "core/IniFile.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageCache.h"
#include "settings/PreferencesPC.h"
#include "testing/TempPrefsFolder.h"
#include "ui/browser/IconViewer.h"
#include "ui/frame/BrowserContext.h"
#include "ui/kit/DialogHelpers.h"

#include "BrowserTestSupport.h"

namespace {
struct CGrid {
    QWidget parent;
    CFakeIconList list;
    CIconViewer* viewer;
    CGrid(int width, int height, int entries) {
        parent.resize(width, height);
        viewer = new CIconViewer(&parent);
        list.AddNamed(entries);
        viewer->SetThumbnailHandler(&list);
    }
};
} // namespace

TEST(IconViewerGrid, CellSizePerZoom) {
    struct Case {
        double zoom;
        int width, height;
    };
    for (const Case c : {Case{0.25, 85, 107}, Case{0.5, 170, 182}, Case{1.0, 340, 332}}) {
        CGrid grid(2000, 1000, 3);
        grid.viewer->SetZoom(c.zoom);
        grid.viewer->ComputeGrid();
        EXPECT_EQ(grid.viewer->GetCellWidth(), c.width) << c.zoom;
        EXPECT_EQ(grid.viewer->GetCellHeight(), c.height) << c.zoom;
    }
}

TEST(IconViewerGrid, ColumnsRowsAndTheScrollBar) {
    CGrid grid(580, 1000, 13);
    grid.viewer->SettleLayout();
    EXPECT_EQ(grid.viewer->GetColumns(), 6);
    EXPECT_EQ(grid.viewer->GetRows(), 3);
    EXPECT_EQ(grid.viewer->GetScrollHeight(), 345);
    EXPECT_EQ(grid.viewer->geometry(), QRect(3, 5, 574, 992));
    // A second forced layout with the same scroll height reports no change.
    EXPECT_FALSE(grid.viewer->RecalcLayout(true));

    // A 300-pixel client: the scroll height exceeds it, so the scroll bar takes its room.
    grid.parent.resize(580, 308);
    grid.viewer->RecalcLayout(true);
    ASSERT_EQ(grid.viewer->GetClientHeight(), 300);
    EXPECT_TRUE(grid.viewer->ComputeGrid());
    EXPECT_EQ(grid.viewer->GetColumns(), 5);
    EXPECT_EQ(grid.viewer->GetRows(), 3);
    EXPECT_FALSE(grid.viewer->ComputeGrid());

    CGrid empty(580, 1000, 0);
    empty.viewer->ComputeGrid();
    EXPECT_EQ(empty.viewer->GetColumns(), 0);
    EXPECT_EQ(empty.viewer->GetRows(), 1);
    EXPECT_EQ(empty.viewer->HitTestIcon(QPoint(10, 10)), -1);

    CGrid narrow(100, 1000, 13);
    narrow.viewer->ComputeGrid();
    EXPECT_EQ(narrow.viewer->GetColumns(), 1);
    EXPECT_EQ(narrow.viewer->GetRows(), 13);
}

TEST(IconViewerGrid, CellRectanglesAndHitTests) {
    CGrid grid(580, 308, 13);
    grid.viewer->SettleLayout();
    grid.viewer->RecalcLayout(true);
    ASSERT_EQ(grid.viewer->GetColumns(), 5);
    const CRect cell = grid.viewer->GetCellRect(7);
    EXPECT_EQ(cell, CRect(188, 119, 273, 226));
    EXPECT_EQ(grid.viewer->GetCellRect(-1), CRect(-1, -1, -1, -1));
    int column = 0, row = 0;
    grid.viewer->GetCellPosition(7, column, row);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 2);
    struct Hit {
        QPoint point;
        int index;
    };
    for (const Hit h : {Hit{{272, 225}, 7}, Hit{{273, 150}, -1}, Hit{{188, 119}, 7}, Hit{{6, 6}, 0},
                        Hit{{5, 6}, -1}, Hit{{6 + 91 * 2, 6 + 113 * 2}, 12}, Hit{{6 + 91 * 3, 6 + 113 * 2}, -1}})
        EXPECT_EQ(grid.viewer->HitTestIcon(h.point), h.index) << h.point.x() << "," << h.point.y();
    EXPECT_TRUE(grid.viewer->GetIconFileSpec(-1).GetName().empty());
    EXPECT_TRUE(grid.viewer->GetIconFileSpec(13).GetName().empty());
    EXPECT_EQ(grid.viewer->GetIconFileSpec(12).GetName(), "Scan 13.ruv");
}

TEST(IconViewerGrid, EachViewerKeepsItsOwnLastLayout) {
    // Two windows of one size: an unforced layout of the second must still set its scroll size.
    CGrid first(580, 1000, 13);
    CGrid second(580, 1000, 40);
    EXPECT_TRUE(first.viewer->RecalcLayout(true));
    EXPECT_TRUE(second.viewer->RecalcLayout(false));
    EXPECT_EQ(second.viewer->GetScrollHeight(), 6 + 113 * 7);
    EXPECT_FALSE(second.viewer->RecalcLayout(false));
}

TEST(IconViewerGrid, ButtonsFollowTheSelection) {
    CGrid grid(580, 1000, 3);
    QPushButton open(&grid.parent);
    SetDlgItemId(&open, 1005);
    QPushButton del(&grid.parent);
    SetDlgItemId(&del, 1004);
    QPushButton all(&grid.parent);
    SetDlgItemId(&all, 1731);
    QPushButton info(&grid.parent);
    SetDlgItemId(&info, 1006);

    grid.viewer->UpdateButtons();
    EXPECT_FALSE(open.isEnabled());
    EXPECT_FALSE(del.isEnabled());
    EXPECT_TRUE(all.isEnabled());
    EXPECT_FALSE(info.isEnabled());

    grid.viewer->SetIconSelected(1, true);
    grid.viewer->UpdateButtons();
    EXPECT_TRUE(open.isEnabled());
    EXPECT_TRUE(del.isEnabled());
    GetBrowserContext().nPendingOpens = 1;
    grid.viewer->UpdateButtons();
    EXPECT_FALSE(open.isEnabled());
    GetBrowserContext().nPendingOpens = 0;
    EXPECT_FALSE(grid.viewer->SetIconSelected(2, true));
    EXPECT_TRUE(grid.viewer->SetIconSelected(2, true));
    grid.viewer->UpdateButtons();
    EXPECT_FALSE(open.isEnabled());
    EXPECT_TRUE(info.isEnabled());
}

TEST(IconViewerGrid, ThumbnailSizeGoesToTheCacheOnce) {
    SetStreamFactory(new CStreamFactoryPC);
    {
        CImageCache cache(new CMutexPC);
        SetThumbnailCache(&cache);
        const std::vector<std::uint8_t> pixels(2 * 2 * 3, 9);
        CGrid grid(580, 1000, 3);
        grid.viewer->SetZoom(0.5);
        grid.viewer->UpdateThumbnailSize();
        EXPECT_EQ(cache.GetItemSize(), 67508u);
        ASSERT_TRUE(cache.Store("a", 2, 2, pixels.data()));
        std::vector<std::uint8_t> out(12);
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(cache.Fetch("a", out.data(), w, h, false, 12));
        ASSERT_GE(cache.GetMemoryItem("a"), 0);
        // The same size again empties nothing.
        grid.viewer->UpdateThumbnailSize();
        EXPECT_GE(cache.GetMemoryItem("a"), 0);
        grid.viewer->SetZoom(1.0);
        grid.viewer->UpdateThumbnailSize();
        EXPECT_EQ(cache.GetItemSize(), 270008u);
        EXPECT_LT(cache.GetMemoryItem("a"), 0);
        // A bank viewer leaves the cache alone.
        grid.list.bank = true;
        grid.viewer->SetZoom(0.25);
        grid.viewer->UpdateThumbnailSize();
        EXPECT_EQ(cache.GetItemSize(), 270008u);
        SetThumbnailCache(nullptr);
    }
    SetStreamFactory(nullptr);
}

namespace {
class TopLeftIconTest : public testing::Test {
protected:
    void SetUp() override { SetAppPreferences(&m_preferences); }
    void TearDown() override { SetAppPreferences(nullptr); }
    void WriteValue(const std::string& value) {
        std::ofstream(m_prefs.UserLinks(), std::ios::binary) << "[IconViewerWindow]\nTopLeftIconPath=" << value << "\n";
    }
    CTempPrefsFolder m_prefs{"toplefticon"};
    CPreferencesPC m_preferences;
};
} // namespace

TEST_F(TopLeftIconTest, SavedPathIsReadBackByAnIniReader) {
    {
        CGrid grid(580, 300, 40);
        grid.list.folder = "/pictures/Scans é/";
        grid.viewer->SettleLayout();
        grid.viewer->verticalScrollBar()->setValue(113);
        grid.viewer->SaveTopLeftIcon();
    }
    if (std::system("/usr/bin/python3 -c 'import configparser' 2>/dev/null") != 0)
        GTEST_SKIP() << "no python3 configparser";
    const std::string out = m_prefs.Path().string() + "/read.txt";
    const std::string command = "/usr/bin/python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
                                "c.optionxform=str; c.read(sys.argv[1], encoding='utf-8'); "
                                "open(sys.argv[2],'w',encoding='utf-8').write(c['IconViewerWindow']['TopLeftIconPath'])\" '" +
                                m_prefs.UserLinks().string() + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Five columns (the scroll bar counts): the second row starts with the sixth file.
    EXPECT_EQ(value, "/pictures/Scans é/Scan 6.ruv");

    CGrid reader(580, 400, 0);
    reader.viewer->LoadTopLeftIcon();
    EXPECT_EQ(reader.viewer->GetTopLeftIcon().GetPath(), "/pictures/Scans é/");
    EXPECT_EQ(reader.viewer->GetTopLeftIcon().GetName(), "Scan 6.ruv");
}

TEST_F(TopLeftIconTest, TheViewersFirstShowTakesAFolderUpTo259AndANameUpTo255Bytes) {
    // The folder counts with its closing separator; the ini file gives at most 260 bytes.
    const std::string folder259 = "/" + std::string(257, 'f') + "/";
    struct Case {
        std::string value;
        bool taken;
    } cases[] = {
        {folder259 + "n", true},                               // 260 bytes in all
        {"/a/" + std::string(251, 'n') + ".ruv", true},         // a name of 255 bytes
        {"/a/" + std::string(252, 'n') + ".ruv", false},        // a name of 256 bytes
        {"/" + std::string(258, 'f') + "/n", false},            // a folder of 260 bytes
        {"/pictures/\xff\xfe.ruv", false},                      // no UTF-8
        {"/pictures/Scans \xc3\xa9/Scan 6.ruv", true},
    };
    for (const Case& c : cases) {
        WriteValue(c.value);
        CGrid grid(580, 400, 0);
        grid.viewer->OnInitialShow();
        const CFileSpec& icon = grid.viewer->GetTopLeftIcon();
        const std::size_t slash = c.value.find_last_of('/');
        EXPECT_EQ(icon.GetPath(), c.taken ? c.value.substr(0, slash + 1) : "") << c.value.size();
        EXPECT_EQ(icon.GetName(), c.taken ? c.value.substr(slash + 1) : "") << c.value.size();
    }
}
