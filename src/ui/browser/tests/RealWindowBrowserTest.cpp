// The image browser on a real (virtual) display: four scan files written with the project's
// raw file writer, each with a stored preview of one colour (two 8-bit, one 16-bit, one
// turned by 90 degrees), are listed by the image browser window the program's factory builds,
// through its desktop image list, the capture flow's folder read and thumbnail reads and the
// thumbnail cache; the window's grab shows each file's colour in the middle of its thumbnail,
// and the TIFF and JPEG files beside them are not listed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "camera/capture/CaptureFlow.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageCache.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/TaskManagerPC.h"
#include "testing/run/TestPaths.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/FolderWatch.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/DialogHelpers.h"

using vantrel::testing::TestPath;

namespace fs = std::filesystem;

namespace {

// A scan file with an 8 x 8 main image and a stored preview of one colour.
// A cropped file's current setting keeps the right half of its image.
void WriteScanFile(const CFileSpec& spec, std::uint16_t red, std::uint16_t green, std::uint16_t blue, bool sixteen,
                   bool turned, bool cropped = false) {
    {
        CRawImageFile file(spec);
        file.SetWidth(8);
        file.SetHeight(8);
        ASSERT_EQ(file.Open(false), 0);
        std::vector<std::uint8_t> lines(8 * 8 * 6, 0x40);
        ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
        CSourceInfo source;
        source.SetKind(2);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    CRawImageFile file(spec);
    const std::uint32_t width = 120, height = 80;
    std::vector<std::uint16_t> samples(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        samples[3 * i] = red;
        samples[3 * i + 1] = green;
        samples[3 * i + 2] = blue;
    }
    // The 16-bit preview directory follows the 8-bit one.
    ASSERT_EQ(file.WritePreviewImage(0, samples.data(), width, height, false), 0);
    if (sixteen) {
        ASSERT_EQ(file.WritePreviewImage(1, samples.data(), width, height, false), 0);
    }
    if (turned || cropped) {
        auto* description = new CImageDescription();
        description->m_rotation = turned ? 90 : 0;
        if (cropped) {
            // 100 pixels a centimetre: the crop is (4, 0, 8, 8) of the 8 x 8 image.
            description->m_resolution = 254;
            description->m_cropLeft = 0.04f;
            description->m_cropTop = 0.0f;
            description->m_cropRight = 0.08f;
            description->m_cropBottom = 0.08f;
        }
        auto* setting = new CImageSetting(new CImageCorrection(), description);
        setting->SetName(turned ? "Turned" : "Cropped");
        file.AddSetting(setting);
        ASSERT_EQ(file.Save(), 0);
    }
}

} // namespace

TEST(RealWindowBrowser, AFolderOfScanFilesShowsTheirThumbnails) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    SetStreamFactory(new CStreamFactoryPC);
    const fs::path folder = fs::temp_directory_path() / ("vantrel-browser-xvfb-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);

    CTaskManagerPC tasks;
    CCaptureFlow flow;
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    // The image browser as the program builds it, with its desktop image list.
    CBrowserToolWindowFactory factory(nullptr);
    std::unique_ptr<CToolWindow> made(
        factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eIconViewer), nullptr, nullptr, nullptr));
    auto* browser = dynamic_cast<CIconWindow*>(made.get());
    ASSERT_NE(browser, nullptr);
    CIconWindow& window = *browser;
    ASSERT_NE(window.GetDesktopList(), nullptr);
    CThumbnailHandlerPC& list = *window.GetDesktopList();
    auto in = [&folder](const char* name) {
        CFileSpec spec;
        spec.SetPath(folder.string() + "/");
        spec.SetName(name);
        return spec;
    };
    struct Picture {
        const char* name;
        QRgb colour;
        bool sixteen;
        bool turned;
        bool cropped;
    };
    // The 16-bit samples hold 14 bits; the stored 8-bit preview takes the high byte of those.
    const Picture pictures[] = {
        {"A red.ruv", qRgb(255, 0, 0), false, false, true},
        {"B green.ruv", qRgb(0, 200, 0), false, false, false},
        {"C blue.ruv", qRgb(0, 0, 255), true, false, false},
        {"D yellow.ruv", qRgb(250, 220, 0), false, true, false},
    };
    for (const Picture& p : pictures)
        WriteScanFile(in(p.name), static_cast<std::uint16_t>(qRed(p.colour) * 16383 / 255),
                      static_cast<std::uint16_t>(qGreen(p.colour) * 16383 / 255),
                      static_cast<std::uint16_t>(qBlue(p.colour) * 16383 / 255), p.sixteen, p.turned, p.cropped);
    std::ofstream(folder / "other.tif") << "II*";
    std::ofstream(folder / "photo.jpg") << "\xFF\xD8";

    list.SetFlow(&flow);
    list.EnsureThumbnailCache();

    ASSERT_TRUE(window.CreateWindow());
    window.resize(760, 560);
    window.show();
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    window.GetViewer()->SetFolder(spec, true);

    // The folder read and the thumbnail reads run on the task server's worker; the view's
    // timer work is done here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto allShown = [&] {
        if (list.GetImageCount() != 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            std::int32_t w = 300, h = 300;
            std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
            if (list.GetThumbnailPixels(i, &w, &h, buffer.data(), true) != 0)
                return false;
        }
        return true;
    };
    while (!allShown() && std::chrono::steady_clock::now() < deadline) {
        flow.PollTasks();
        tasks.PollTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(list.GetImageCount(), 4) << "the folder read did not list the four scan files";
    ASSERT_TRUE(allShown()) << "thumbnails did not arrive";
    window.GetViewer()->SettleLayout();
    window.GetViewer()->viewport()->repaint();
    QCoreApplication::processEvents();

    const QImage grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::string out = std::string(TestPath("VANTREL_TEST_OUTPUT_FOLDER")) + "/browser-thumbnails.png";
    grab.save(QString::fromStdString(out));
    EXPECT_EQ(GetItemText(&window, CThumbnailHandlerPC::kCountId), QStringLiteral("4"))
        << "the desktop list writes its count into the window";
    const QPoint viewerOrigin = window.GetViewer()->viewport()->mapTo(&window, QPoint(0, 0));
    for (int i = 0; i < 4; ++i) {
        CFileSpec file;
        ASSERT_TRUE(list.GetFileSpec(i, file));
        const Picture* picture = nullptr;
        for (const Picture& p : pictures)
            if (file.GetName() == p.name)
                picture = &p;
        ASSERT_NE(picture, nullptr) << file.GetName();
        std::int32_t w = 300, h = 300;
        std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
        ASSERT_EQ(list.GetThumbnailPixels(i, &w, &h, buffer.data(), true), 0);
        if (picture->turned) {
            EXPECT_GT(h, w) << "the turned preview stands upright";
        }
        const CRect rect = window.GetViewer()->FitThumbnailRect(w, h, window.GetViewer()->GetCellRect(i));
        const QPoint centre = viewerOrigin + QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        const QRgb seen = grab.pixel(centre);
        EXPECT_NEAR(qRed(seen), qRed(picture->colour), 2) << picture->name;
        EXPECT_NEAR(qGreen(seen), qGreen(picture->colour), 2) << picture->name;
        EXPECT_NEAR(qBlue(seen), qBlue(picture->colour), 2) << picture->name;
    }
    // With the crop shown, the cropped file's thumbnail keeps its right half bright and dims
    // its left half to 100/255; the others stay as they are.
    window.GetViewer()->SetShowCrop(true);
    window.GetViewer()->viewport()->repaint();
    QCoreApplication::processEvents();
    const QImage cropped = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 4; ++i) {
        CFileSpec file;
        ASSERT_TRUE(list.GetFileSpec(i, file));
        std::int32_t w = 300, h = 300;
        std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
        ASSERT_EQ(list.GetThumbnailPixels(i, &w, &h, buffer.data(), true), 0);
        const CRect rect = window.GetViewer()->FitThumbnailRect(w, h, window.GetViewer()->GetCellRect(i));
        const int midY = (rect.top + rect.bottom) / 2;
        const QRgb left = cropped.pixel(viewerOrigin + QPoint(rect.left + rect.Width() / 4, midY));
        const QRgb right = cropped.pixel(viewerOrigin + QPoint(rect.left + rect.Width() * 3 / 4, midY));
        if (file.GetName() == "A red.ruv") {
            EXPECT_NEAR(qRed(left), 100, 2) << "the part outside the crop is dimmed";
            EXPECT_NEAR(qRed(right), 255, 2) << "the crop stays bright";
        } else {
            EXPECT_EQ(left, grab.pixel(viewerOrigin + QPoint(rect.left + rect.Width() / 4, midY))) << file.GetName();
        }
    }
    window.GetViewer()->SetShowCrop(false);
    // The folder watch: a fifth scan file copied in slowly by another thread (three chunks,
    // the file open throughout) gets its thumbnail once it is closed, without reopening
    // anything; a deleted scan file loses its cell.
    ASSERT_NE(window.GetViewer()->GetDirectoryWatch(), nullptr);
    ASSERT_FALSE(window.GetViewer()->GetDirectoryWatch()->GetWatchedFolder().empty()) << "the folder is watched";
    const fs::path staged = folder.parent_path() / (folder.filename().string() + "-staged.ruv");
    {
        CFileSpec stagedSpec;
        stagedSpec.SetPath(folder.parent_path().string() + "/");
        stagedSpec.SetName(staged.filename().string());
        WriteScanFile(stagedSpec, 16383, 0, 16383, false, false);
    }
    std::ifstream stagedIn(staged, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stagedIn)), std::istreambuf_iterator<char>());
    std::atomic<bool> copied{false};
    std::thread writer([&] {
        std::ofstream out(folder / "E magenta.ruv", std::ios::binary);
        const std::size_t third = bytes.size() / 3;
        for (int chunk = 0; chunk < 3; ++chunk) {
            const std::size_t from = chunk * third;
            const std::size_t size = chunk == 2 ? bytes.size() - from : third;
            out.write(bytes.data() + from, static_cast<std::streamsize>(size));
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        out.close();
        copied = true;
    });
    auto shown = [&](int count) {
        if (list.GetImageCount() != count)
            return false;
        for (int i = 0; i < count; ++i) {
            std::int32_t w = 300, h = 300;
            std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
            if (list.GetThumbnailPixels(i, &w, &h, buffer.data(), true) != 0)
                return false;
        }
        return true;
    };
    const auto watchDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(copied && shown(5)) && std::chrono::steady_clock::now() < watchDeadline) {
        if (!copied) {
            EXPECT_EQ(list.GetImageCount(), 4) << "the file is not listed while it is written";
        }
        flow.PollTasks();
        tasks.PollTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writer.join();
    ASSERT_TRUE(shown(5)) << "the fifth thumbnail did not appear: " << list.GetImageCount() << " listed, "
                          << window.GetViewer()->GetDirectoryWatch()->GetQueueSize() << " queued, timer "
                          << window.GetViewer()->GetDirectoryTimer();
    window.GetViewer()->viewport()->repaint();
    QCoreApplication::processEvents();
    const QImage five = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    five.save(QString::fromStdString(std::string(TestPath("VANTREL_TEST_OUTPUT_FOLDER")) +
                                     "/browser-watch-added.png"));
    EXPECT_EQ(GetItemText(&window, CThumbnailHandlerPC::kCountId), QStringLiteral("5"));
    CFileSpec added = in("E magenta.ruv");
    const int addedIndex = list.FindImageIndex(added);
    ASSERT_GE(addedIndex, 0);
    {
        std::int32_t w = 300, h = 300;
        std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
        ASSERT_EQ(list.GetThumbnailPixels(addedIndex, &w, &h, buffer.data(), true), 0);
        const CRect rect = window.GetViewer()->FitThumbnailRect(w, h, window.GetViewer()->GetCellRect(addedIndex));
        const QPoint centre = viewerOrigin + QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        const QRgb seen = five.pixel(centre);
        EXPECT_NEAR(qRed(seen), 255, 2);
        EXPECT_NEAR(qGreen(seen), 0, 2);
        EXPECT_NEAR(qBlue(seen), 255, 2);
    }

    fs::remove(folder / "B green.ruv");
    const auto removeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (list.GetImageCount() != 4 && std::chrono::steady_clock::now() < removeDeadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(list.GetImageCount(), 4) << "the deleted file keeps its cell";
    EXPECT_EQ(list.FindImageIndex(in("B green.ruv")), -1);
    window.GetViewer()->viewport()->repaint();
    QCoreApplication::processEvents();
    const QImage four = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    four.save(QString::fromStdString(std::string(TestPath("VANTREL_TEST_OUTPUT_FOLDER")) +
                                     "/browser-watch-removed.png"));
    for (int i = 0; i < 4; ++i) {
        std::int32_t w = 300, h = 300;
        std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
        ASSERT_EQ(list.GetThumbnailPixels(i, &w, &h, buffer.data(), true), 0);
        const CRect rect = window.GetViewer()->FitThumbnailRect(w, h, window.GetViewer()->GetCellRect(i));
        const QRgb seen = four.pixel(viewerOrigin + QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
        EXPECT_FALSE(qGreen(seen) > 150 && qRed(seen) < 60) << "no green cell is left";
    }

    window.hide();
    made.reset();
    fs::remove(staged);
    fs::remove_all(folder);
}
