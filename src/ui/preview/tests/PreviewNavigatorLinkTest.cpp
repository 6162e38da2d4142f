// The navigator fed by a real preview view: the view's picture and visible part reach the
// miniature, a drag in the navigator scrolls the view, and neither the view's end nor the
// link's end leaves the navigator pointing at it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QImage>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "testing/TempPrefsFolder.h"
#include "ui/frame/Navigator.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNavigatorLink.h"

namespace preview_navigator_link_test {

namespace fs = std::filesystem;

class PreviewNavigatorLinkTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefs = std::make_unique<CTempPrefsFolder>("previewnavigator");
        ASSERT_FALSE(m_prefs->Path().empty());
        m_folder = m_prefs->Path();

        m_view = std::make_unique<CPreview>();
        m_view->resize(300, 200);
        m_view->show();
        m_view->SetScrollSizes(2000, 1000);
        m_view->m_rcImage = CRect(0, 0, 2000, 1000);
        m_view->m_bHasImage = true;
        ASSERT_TRUE(m_view->m_ImageDIB.Create(32, 200, 100));
        // Red on the left half, blue on the right (bytes blue, green, red, unused), the
        // unused byte 0 as the renderers leave it.
        std::uint8_t* pixels = m_view->m_ImageDIB.GetPixels();
        const int rowBytes = static_cast<int>(m_view->m_ImageDIB.GetRowBytes());
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                std::uint8_t* p = pixels + y * rowBytes + x * 4;
                p[0] = x < 100 ? 0 : 255;
                p[1] = 0;
                p[2] = x < 100 ? 255 : 0;
                p[3] = 0;
            }
        m_link = std::make_unique<CPreviewNavigatorLink>(m_view.get());
        CPreviewNeighbours neighbours;
        neighbours.navigator = m_link.get();
        m_view->SetNeighbours(neighbours);
        m_navigator = CreateNavigatorWindow(nullptr);
        m_navigator->resize(100, 100);
    }
    void TearDown() override {
        DestroyNavigator();
        m_link.reset();
        m_view.reset();
        m_prefs.reset();
    }

    fs::path m_folder;
    std::unique_ptr<CTempPrefsFolder> m_prefs;
    std::unique_ptr<CPreview> m_view;
    std::unique_ptr<CPreviewNavigatorLink> m_link;
    CNavigator* m_navigator = nullptr;
};

TEST_F(PreviewNavigatorLinkTest, ThePictureAndTheVisiblePartReachTheMiniature) {
    m_view->UpdateNavigator(1, 0);
    const QSize client = m_view->GetClientSize();
    ASSERT_LT(client.width(), 2000);
    EXPECT_EQ(m_navigator->GetImageRect(), CRect(0, 0, 2000, 1000));
    EXPECT_EQ(m_navigator->GetVisibleRect(), CRect(0, 0, client.width(), client.height()));
    const QImage shot = m_navigator->grab().toImage();
    // The whole picture in miniature, each half where it belongs.
    EXPECT_EQ(shot.pixelColor(30, 60), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(70, 60), QColor(0, 0, 255));
    // The red frame's left edge at the miniature's left border, its top at y = 25.
    EXPECT_EQ(shot.pixelColor(0, 30), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(5, 25), QColor(255, 0, 0));
}

TEST_F(PreviewNavigatorLinkTest, ADragScrollsTheViewAndTheFrameFollows) {
    m_view->UpdateNavigator(1, 0);
    m_navigator->OnLButtonDown(QPoint(50, 50));
    m_navigator->OnMouseMove(QPoint(60, 52), true);
    EXPECT_EQ(m_view->GetScrollPosition(), QPoint(200, 40));
    EXPECT_EQ(m_navigator->GetVisibleRect().left, 200);
    EXPECT_EQ(m_navigator->GetVisibleRect().top, 40);
}

TEST_F(PreviewNavigatorLinkTest, TheViewsEndAndTheLinksEndAreNoticed) {
    m_view->UpdateNavigator(1, 0);
    m_view.reset();
    EXPECT_EQ(m_navigator->grab().toImage().pixelColor(60, 60), QColor(Qt::white));
    m_navigator->OnLButtonDown(QPoint(50, 50));
    m_navigator->OnMouseMove(QPoint(60, 50), true);

    // A new view and link; the link goes first.
    m_view = std::make_unique<CPreview>();
    m_view->m_bHasImage = true;
    ASSERT_TRUE(m_view->m_ImageDIB.Create(32, 20, 10));
    auto link = std::make_unique<CPreviewNavigatorLink>(m_view.get());
    link->UpdateNavigator(m_view->m_ImageDIB, CRect(0, 0, 10, 10), 1, 0);
    link.reset();
    EXPECT_EQ(m_navigator->grab().toImage().pixelColor(60, 60), QColor(Qt::white));
}

} // namespace preview_navigator_link_test
