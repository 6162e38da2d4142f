// What a person sees after a prescan: the window on a real (virtual) display, the simulated
// film scanner's squares scanned through the real SCSI generic transport, the screen's
// pixels of the preview area saved as a PNG and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <filesystem>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "ui/frame/ImagingCounter.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

namespace prescan_screen_test {

// The median length of the runs of light and of dark pixels along one row (or column) of the
// grab, leaving out the first and last run, which the image's edges cut.
int MedianRun(const QImage& screen, const QRect& area, bool alongRow, int threshold) {
    std::vector<int> runs;
    const int length = alongRow ? area.width() : area.height();
    const auto lightAt = [&](int i) {
        const QPoint at = alongRow ? QPoint(area.left() + i, area.center().y()) : QPoint(area.center().x(), area.top() + i);
        return qGray(screen.pixel(at)) > threshold;
    };
    int start = 0;
    for (int i = 1; i <= length; ++i)
        if (i == length || lightAt(i) != lightAt(i - 1)) {
            runs.push_back(i - start);
            start = i;
        }
    if (runs.size() < 4)
        return 0;
    runs = std::vector<int>(runs.begin() + 1, runs.end() - 1);
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

TEST(PrescanScreenTest, RealWindowShowsThePrescannedFilmSquares) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real display";
    CScannerRoadRig road("Sindral 530", true);
    CPreviewWindow& window = *road.m_window;
    window.resize(1100, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    window.RunCommand(kScanPreviewButton);
    EXPECT_TRUE(road.m_shown.empty()) << road.m_shown.front();
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    CPreview* view = window.GetPreview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->ShowsImage());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(200);

    QWidget* viewport = view->viewport();
    const QPoint origin = viewport->mapTo(&window, QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(window.winId(), origin.x(), origin.y(), viewport->width(), viewport->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const std::string png = (std::filesystem::temp_directory_path() / "vantrel-prescan-screen.png").string();
    EXPECT_TRUE(screen.save(QString::fromStdString(png), "PNG"));

    // The image area, away from its edges, shows the squares: the darkest and the lightest
    // tenth of its pixels lie more than 40 grey levels apart, and both levels cover a good
    // part of the area.
    const CRect image = view->GetImageRectCopy();
    // Fitted: one side of the image fills the view, and its sides keep the scanned picture's
    // proportions.
    const QSize client = view->GetClientSize();
    EXPECT_TRUE(std::abs(image.Width() - client.width()) <= 1 || std::abs(image.Height() - client.height()) <= 1)
        << image.Width() << " x " << image.Height();
    const CImageDIB& picture = view->GetImageDIB();
    ASSERT_GT(picture.GetHeight(), 0);
    EXPECT_NEAR(static_cast<double>(image.Width()) / image.Height(),
                static_cast<double>(picture.GetWidth()) / picture.GetHeight(), 0.03);
    const QRect area = QRect(image.left, image.top, image.Width(), image.Height()).adjusted(4, 4, -4, -4) &
                       QRect(QPoint(0, 0), screen.size());
    ASSERT_GT(area.width(), 40);
    ASSERT_GT(area.height(), 40);
    std::vector<int> greys;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            greys.push_back(qGray(screen.pixel(x, y)));
    std::sort(greys.begin(), greys.end());
    const int dark = greys[greys.size() / 10];
    const int light = greys[greys.size() * 9 / 10];
    EXPECT_GT(light - dark, 40) << png;
    const auto near = [&](int level) {
        return std::count_if(greys.begin(), greys.end(), [level](int g) { return std::abs(g - level) <= 12; });
    };
    EXPECT_GT(near(dark), static_cast<long>(greys.size() / 5)) << png;
    EXPECT_GT(near(light), static_cast<long>(greys.size() / 5)) << png;
    // The film's squares are drawn square: as wide as they are tall on the screen, and
    // several of them in each direction.
    const int across = MedianRun(screen, area, true, (dark + light) / 2);
    const int down = MedianRun(screen, area, false, (dark + light) / 2);
    ASSERT_GT(across, 4) << png;
    ASSERT_GT(down, 4) << png;
    EXPECT_NEAR(static_cast<double>(down) / across, 1.0, 0.12) << across << " x " << down << " " << png;

    // Both scan buttons are shown and can be pressed.
    for (int id : {kScanPreviewButton, kScanFinalButton}) {
        QWidget* button = window.GetControl(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(button->isVisible()) << id;
        EXPECT_TRUE(button->isEnabled()) << id;
    }
    window.hide();
}

// A person's click on a button of the window shown on the display: the button is what lies
// under the pointer at its centre, and the press and release go to it.
void ClickAsAPerson(QWidget* button) {
    const QPoint centre = button->mapToGlobal(button->rect().center());
    QWidget* under = QApplication::widgetAt(centre);
    EXPECT_TRUE(under == button || button->isAncestorOf(under))
        << "the button at " << centre.x() << "," << centre.y() << " is covered by "
        << (under ? typeid(*under).name() : "nothing");
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

TEST(PrescanScreenTest, RealWindowScansWhenItsButtonsAreClicked) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real display";
    CScannerRoadRig road("Sindral 530", true);
    CPreviewWindow& window = *road.m_window;
    window.resize(1100, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* previewButton = window.GetControl(kScanPreviewButton);
    QWidget* finalButton = window.GetControl(kScanFinalButton);
    ASSERT_TRUE(previewButton && finalButton);
    ASSERT_TRUE(previewButton->isVisible() && previewButton->isEnabled());

    ClickAsAPerson(previewButton);
    CPreview* view = window.GetPreview();
    ASSERT_TRUE(view->ShowsImage()) << "the preview button's click scanned nothing";
    EXPECT_TRUE(road.m_shown.empty()) << road.m_shown.front();
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    QTest::qWait(200);
    QWidget* viewport = view->viewport();
    const QPoint origin = viewport->mapTo(&window, QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(window.winId(), origin.x(), origin.y(), viewport->width(), viewport->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const CRect image = view->GetImageRectCopy();
    const QRect area = QRect(image.left, image.top, image.Width(), image.Height()).adjusted(4, 4, -4, -4) &
                       QRect(QPoint(0, 0), screen.size());
    ASSERT_GT(area.width(), 40);
    ASSERT_GT(area.height(), 40);
    int darkest = 255;
    int lightest = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            darkest = std::min(darkest, qGray(screen.pixel(x, y)));
            lightest = std::max(lightest, qGray(screen.pixel(x, y)));
        }
    EXPECT_GT(lightest - darkest, 40);
    // The whole window as the person sees it, kept for a look.
    const std::string whole = (std::filesystem::temp_directory_path() / "vantrel-clicked-window.png").string();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(window.winId()).save(QString::fromStdString(whole), "PNG"));

    // The final scan's button asks for the file and writes the crop.
    road.SetSmallCrop();
    const std::string target = (std::filesystem::temp_directory_path() / "vantrel-clicked-scan.tif").string();
    std::filesystem::remove(target);
    int asked = 0;
    window.m_saveDialog = [&](const SSaveScanDialog&, std::u16string& path) {
        ++asked;
        path = QString::fromStdString(target).toStdU16String();
        return true;
    };
    ASSERT_TRUE(finalButton->isVisible() && finalButton->isEnabled());
    ClickAsAPerson(finalButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        std::string out;
        if (FILE* pipe = popen(("tiffinfo '" + target + "' 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        EXPECT_NE(out.find("Image Width: 320 Image Length: 160"), std::string::npos) << out;
    }
    std::filesystem::remove(target);
    window.hide();
}

} // namespace prescan_screen_test
