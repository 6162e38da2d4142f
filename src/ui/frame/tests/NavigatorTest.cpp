// The navigator: the miniature and the red frame of the visible part, the drag that scrolls
// the preview, the repaint rule of its updates, and its placement kept in UserLinks.ini.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "settings/PreferencesPC.h"
#include "testing/TempPrefsFolder.h"
#include "ui/frame/Navigator.h"
#include "ui/kit/ImageDIB.h"

namespace navigator_test {

namespace fs = std::filesystem;

// A preview view that records what the navigator asks of it.
class CRecordingView : public INavigatorView {
public:
    QObject* GetLinkObject() override { return m_object.get(); }
    bool HasImage() override { return m_hasImage; }
    QPoint GetScrollPosition() override { return m_scroll; }
    QSize GetClientSize() override { return m_client; }
    QSize GetTotalSize() override { return m_total; }
    void CancelDetailPick() override { ++m_cancels; }
    void ScrollTo(QPoint position) override {
        m_scroll = position;
        m_scrolls.push_back(position);
    }
    void UpdateNavigator(bool force, bool show) override { m_updates.push_back({force, show}); }

    std::unique_ptr<QObject> m_object = std::make_unique<QObject>();
    bool m_hasImage = true;
    QPoint m_scroll{0, 0};
    QSize m_client{500, 500};
    QSize m_total{2000, 1000};
    int m_cancels = 0;
    std::vector<QPoint> m_scrolls;
    std::vector<std::pair<bool, bool>> m_updates;
};

class CCountingNavigator : public CNavigator {
public:
    void Draw(QPainter* painter) override {
        ++m_draws;
        CNavigator::Draw(painter);
    }
    int m_draws = 0;
};

// A navigator of 100 x 100 client pixels showing an image of 2000 x 1000.
std::unique_ptr<CCountingNavigator> MakeNavigator(const CRect& image, const CRect& visible) {
    auto navigator = std::make_unique<CCountingNavigator>();
    navigator->CreateNavigatorWnd(nullptr);
    navigator->resize(100, 100);
    navigator->Update(nullptr, QPoint(0, 0), image, visible, true, false);
    return navigator;
}

bool IsRed(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) == QColor(255, 0, 0);
}

TEST(NavigatorTest, TheMiniatureIsFittedAndTheVisiblePartFramedInRed) {
    struct SCase {
        CRect image, visible, fitted, frame;
    };
    const SCase cases[] = {
        // A wide image centred vertically; the visible 500 x 500 at the origin is 25 x 25.
        {{0, 0, 2000, 1000}, {0, 0, 500, 500}, {0, 25, 100, 75}, {0, 25, 25, 50}},
        // A tall image centred horizontally; its lower right quarter.
        {{0, 0, 1000, 2000}, {500, 1000, 1000, 2000}, {25, 0, 75, 100}, {50, 50, 75, 100}},
        // A visible part larger than the image is clipped to it.
        {{0, 0, 400, 400}, {200, 200, 900, 900}, {0, 0, 100, 100}, {50, 50, 100, 100}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.image.Height());
        auto navigator = MakeNavigator(c.image, c.visible);
        EXPECT_EQ(navigator->GetFittedRect(), c.fitted);
        const QImage shot = navigator->grab().toImage();
        ASSERT_EQ(shot.size(), QSize(100, 100));
        const CRect& f = c.frame;
        const int midX = (f.left + f.right) / 2;
        const int midY = (f.top + f.bottom) / 2;
        EXPECT_TRUE(IsRed(shot, f.left, midY));
        EXPECT_TRUE(IsRed(shot, f.right - 1, midY));
        EXPECT_TRUE(IsRed(shot, midX, f.top));
        EXPECT_TRUE(IsRed(shot, midX, f.bottom - 1));
        EXPECT_FALSE(IsRed(shot, f.left + 2, f.top + 2));
        // Without a view the miniature is white inside its black frame.
        EXPECT_EQ(shot.pixelColor(c.fitted.left + 2, c.fitted.bottom - 2), QColor(Qt::white));
    }
}

TEST(NavigatorTest, TheBlackFrameAndTheButtonFaceSurroundTheMiniature) {
    auto navigator = MakeNavigator({0, 0, 2000, 1000}, {0, 0, 500, 500});
    const QImage shot = navigator->grab().toImage();
    EXPECT_EQ(shot.pixelColor(60, 25), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(99, 60), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(60, 74), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(60, 10), navigator->palette().color(QPalette::Button));
    EXPECT_EQ(shot.pixelColor(60, 80), navigator->palette().color(QPalette::Button));
    // Below the red frame, inside the miniature: white.
    EXPECT_EQ(shot.pixelColor(10, 50), QColor(Qt::white));

    // Nothing but the button face while either rectangle is empty.
    navigator->Update(nullptr, QPoint(), CRect(0, 0, 2000, 1000), CRect(), true, false);
    const QImage empty = navigator->grab().toImage();
    EXPECT_EQ(empty.pixelColor(60, 25), navigator->palette().color(QPalette::Button));
}

TEST(NavigatorTest, ThePreviewPictureFillsTheMiniatureOnlyWhileTheViewLives) {
    auto navigator = MakeNavigator({0, 0, 2000, 1000}, {0, 0, 500, 500});
    CImageDIB picture;
    ASSERT_TRUE(picture.Create(32, 200, 100));
    // Grey 200 with an opaque fourth byte.
    std::uint8_t* pixels = picture.GetPixels();
    for (std::uint64_t i = 0; i < picture.GetByteCount(); ++i)
        pixels[i] = i % 4 == 3 ? 255 : 200;
    auto view = std::make_unique<CRecordingView>();
    navigator->SetPreviewBitmap(&picture, view.get());
    EXPECT_EQ(navigator->grab().toImage().pixelColor(60, 50), QColor(200, 200, 200));

    view->m_hasImage = false;
    EXPECT_EQ(navigator->grab().toImage().pixelColor(60, 50), QColor(Qt::white));

    // The view's end leaves a white miniature and a drag that scrolls nothing.
    view->m_hasImage = true;
    view->m_object.reset();
    EXPECT_EQ(navigator->grab().toImage().pixelColor(60, 50), QColor(Qt::white));
    navigator->OnLButtonDown(QPoint(50, 50));
    navigator->OnMouseMove(QPoint(60, 50), true);
    EXPECT_TRUE(view->m_scrolls.empty());
}

TEST(NavigatorTest, DraggingScrollsThePreviewByTheMiniaturesScale) {
    struct SCase {
        QSize client;
        QPoint scroll, move, expected;
    };
    const SCase cases[] = {
        {{500, 500}, {0, 0}, {10, 0}, {200, 0}},
        // The view as wide as the image stays at 0.
        {{2000, 500}, {0, 0}, {10, 0}, {0, 0}},
        {{500, 500}, {300, 100}, {-5, 5}, {200, 200}},
        {{500, 1000}, {300, 0}, {1, 7}, {320, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.move.x() * 100 + c.move.y());
        auto navigator = MakeNavigator({0, 0, 2000, 1000}, {0, 0, 500, 500});
        CRecordingView view;
        view.m_client = c.client;
        view.m_scroll = c.scroll;
        navigator->SetPreviewBitmap(nullptr, &view);
        navigator->OnLButtonDown(QPoint(50, 50));
        navigator->OnMouseMove(QPoint(50, 50) + c.move, true);
        EXPECT_EQ(view.m_scroll, c.expected);
        const bool moved = c.expected != c.scroll;
        EXPECT_EQ(view.m_scrolls.size(), moved ? 1u : 0u);
        EXPECT_EQ(view.m_cancels, moved ? 1 : 0);
        if (moved) {
            EXPECT_EQ(view.m_updates, (std::vector<std::pair<bool, bool>>{{true, true}}));
        }
    }
}

TEST(NavigatorTest, TheDragFollowsTheLastPositionAndEndsWithTheButton) {
    auto navigator = MakeNavigator({0, 0, 2000, 1000}, {0, 0, 500, 500});
    CRecordingView view;
    navigator->SetPreviewBitmap(nullptr, &view);
    // No drag before a press.
    navigator->OnMouseMove(QPoint(60, 50), true);
    EXPECT_TRUE(view.m_scrolls.empty());
    navigator->OnLButtonDown(QPoint(50, 50));
    navigator->OnMouseMove(QPoint(52, 50), true);
    navigator->OnMouseMove(QPoint(52, 50), true);
    navigator->OnMouseMove(QPoint(55, 50), true);
    EXPECT_EQ(view.m_scrolls, (std::vector<QPoint>{{40, 0}, {100, 0}}));
    // A move without the primary button ends the drag.
    navigator->OnMouseMove(QPoint(70, 50), false);
    EXPECT_FALSE(navigator->IsDragging());
    navigator->OnMouseMove(QPoint(80, 50), true);
    EXPECT_EQ(view.m_scrolls.size(), 2u);
    navigator->OnLButtonDown(QPoint(10, 10));
    navigator->OnLButtonUp();
    EXPECT_FALSE(navigator->IsDragging());
}

TEST(NavigatorTest, AnUpdateRepaintsOnlyWhenForcedOrChanged) {
    auto navigator = MakeNavigator({0, 0, 2000, 1000}, {0, 0, 500, 500});
    navigator->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
    navigator->m_draws = 0;
    navigator->Update(nullptr, QPoint(), CRect(0, 0, 2000, 1000), CRect(0, 0, 500, 500), false, false);
    EXPECT_EQ(navigator->m_draws, 0);
    navigator->Update(nullptr, QPoint(), CRect(0, 0, 2000, 1000), CRect(0, 0, 500, 500), true, false);
    EXPECT_EQ(navigator->m_draws, 1);
    navigator->Update(nullptr, QPoint(), CRect(0, 0, 2000, 1000), CRect(100, 0, 600, 500), false, false);
    EXPECT_EQ(navigator->m_draws, 2);
    EXPECT_EQ(navigator->GetVisibleRect(), CRect(100, 0, 600, 500));
    // Closing only hides.
    navigator->close();
    EXPECT_FALSE(navigator->isVisible());
    EXPECT_TRUE(navigator->IsWindowCreated());
}

class NavigatorPlacementTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefs = std::make_unique<CTempPrefsFolder>("navigator");
        ASSERT_FALSE(m_prefs->Path().empty());
        m_folder = m_prefs->Path();
        m_owner.setGeometry(100, 100, 400, 300);
    }
    void TearDown() override {
        DestroyNavigator();
        m_prefs.reset();
    }
    void WriteIni(const std::string& text) {
        std::ofstream(m_folder / "UserLinks.ini", std::ios::binary) << text;
    }
    int ReadKey(const char* key) {
        CIniLock lock;
        OzkIniFile ini((m_folder / "UserLinks.ini").c_str(), false);
        return ini.Load(nullptr) ? ini.GetInt(CNavigator::kSection, key, -12345) : -12345;
    }

    fs::path m_folder;
    std::unique_ptr<CTempPrefsFolder> m_prefs;
    QWidget m_owner;
};

TEST_F(NavigatorPlacementTest, PlacementAndVisibilityComeBackFromUserLinks) {
    ASSERT_EQ(BuildUserLinksIniPath(), (m_folder / "UserLinks.ini").string());
    CNavigator* navigator = CreateNavigatorWindow(&m_owner);
    ASSERT_EQ(GetNavigator(), navigator);
    EXPECT_EQ(CreateNavigatorWindow(&m_owner), navigator);
    // No saved placement: created hidden, centred on its owner.
    EXPECT_FALSE(navigator->isVisible());
    EXPECT_EQ(navigator->size(), QSize(100, 100));
    EXPECT_TRUE(navigator->IsFirstShowPending());
    EXPECT_EQ(navigator->pos(), QPoint(250, 200));
    navigator->move(40, 50);
    // Shown as the application's toggle shows it.
    navigator->show();
    EXPECT_FALSE(navigator->IsFirstShowPending());
    DestroyNavigator();
    EXPECT_EQ(GetNavigator(), nullptr);
    EXPECT_EQ(ReadKey(CNavigator::kLeftKey), 40);
    EXPECT_EQ(ReadKey(CNavigator::kTopKey), 50);
    EXPECT_EQ(ReadKey(CNavigator::kShowKey), 1);

    navigator = CreateNavigatorWindow(&m_owner);
    EXPECT_TRUE(navigator->isVisible());
    EXPECT_EQ(navigator->pos(), QPoint(40, 50));
    EXPECT_FALSE(navigator->IsFirstShowPending());
    navigator->close();
    DestroyNavigator();
    EXPECT_EQ(ReadKey(CNavigator::kShowKey), 0);

    // Hidden when it was closed; the first show with the preview's position keeps it hidden
    // and at its saved place.
    navigator = CreateNavigatorWindow(&m_owner);
    EXPECT_FALSE(navigator->isVisible());
    EXPECT_EQ(navigator->pos(), QPoint(40, 50));
    navigator->Update(&m_owner, QPoint(300, 300), CRect(0, 0, 10, 10), CRect(0, 0, 5, 5), true, true);
    EXPECT_FALSE(navigator->isVisible());
    EXPECT_EQ(navigator->pos(), QPoint(40, 50));
    // Later shows show it.
    navigator->Update(&m_owner, QPoint(300, 300), CRect(0, 0, 10, 10), CRect(0, 0, 5, 5), true, true);
    EXPECT_TRUE(navigator->isVisible());
}

TEST_F(NavigatorPlacementTest, BadValuesReadAsDefaultsAndAreKeptOnAScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect bounds = screen->geometry();
    const std::string cases[] = {
        "[kNavigatorSection]\nkNavigatorLeftKey=-99999\nkNavigatorTopKey=99999\nkNavigatorShowKey=7\n",
        "[kNavigatorSection]\nkNavigatorLeftKey=abc\nkNavigatorTopKey=\nkNavigatorShowKey=yes\n",
        "[kNavigatorSection]\nkNavigatorLeftKey=2147483647999\nkNavigatorTopKey=-5\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        WriteIni(text);
        CNavigator* navigator = CreateNavigatorWindow(&m_owner);
        EXPECT_FALSE(navigator->isVisible());
        EXPECT_TRUE(bounds.contains(navigator->frameGeometry())) << navigator->x() << "," << navigator->y();
        DestroyNavigator();
    }
}

TEST_F(NavigatorPlacementTest, TheInstanceGoesWithItsOwner) {
    auto owner = std::make_unique<QWidget>();
    CreateNavigatorWindow(owner.get());
    ASSERT_NE(GetNavigator(), nullptr);
    owner.reset();
    EXPECT_EQ(GetNavigator(), nullptr);
    DestroyNavigator();
}

TEST_F(NavigatorPlacementTest, SavedStylesReachTheWindowAndMinusOneKeepsItsOwn) {
    long style = 0;
    long exStyle = 0;
    GetNavigatorStyles(style, exStyle);
    EXPECT_EQ(style, -1);
    EXPECT_EQ(exStyle, -1);
    CNavigator* navigator = CreateNavigatorWindow(&m_owner);
    EXPECT_TRUE(navigator->windowFlags() & Qt::WindowStaysOnTopHint);
    SetNavigatorStyles(-1, 0);
    ApplyNavigatorStyles();
    EXPECT_FALSE(navigator->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(navigator->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    SetNavigatorStyles(static_cast<long>(Qt::Window), -1);
    ApplyNavigatorStyles();
    EXPECT_EQ(navigator->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    SetNavigatorStyles(-1, -1);
    DestroyNavigator();
}

} // namespace navigator_test
