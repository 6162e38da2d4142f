// The raw scan file thumbnail as a picture and window icon, and the drop target: the names
// a drag offers, the drag picture or icon it shows, and where a drop goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "imagefiles/tests/TiffTestSupport.h"
#include "ui/frame/AppOleDropTarget.h"
#include "ui/frame/DropFileList.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/RawScanIcon.h"

using namespace tifftest;

namespace {

const std::string kPrivateFormat = "application/x-qv-clipboard-format";

// A raw scan file whose record (version 3, tag 46273) holds a width x height thumbnail
// whose pixels are red, or a file without a record (width 0). Big-endian when asked.
std::u16string RawScanFile(const std::string& name, int width, int height, bool big = false) {
    TiffBuilder b(big);
    b.FirstIFD(8);
    std::vector<Entry> entries = ImageEntries(2, 2, 8, 1, 1, 0);
    const std::uint32_t bytes = 6 + std::uint32_t(width) * height * 3;
    if (width)
        entries.push_back({46273, 7, bytes, 0});
    const std::uint32_t data = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    for (Entry& e : entries)
        e.value = e.number == 273 ? data : e.number == 46273 ? data + 4 : e.value;
    b.IFD(8, entries);
    b.Put32(data, 0);
    if (width) {
        b.Put16(data + 4, 3);
        b.Put16(data + 6, static_cast<std::uint16_t>(width));
        b.Put16(data + 8, static_cast<std::uint16_t>(height));
        b.Grow(data + 4 + bytes);
        for (std::uint32_t i = 0; i < std::uint32_t(width) * height; ++i)
            b.Put8(data + 10 + 3 * i, 255);
    }
    const std::string path = TempPath(name);
    SaveFile(path, b.bytes);
    return std::u16string(path.begin(), path.end());
}

// An 8-bit grey TIFF of that size.
std::u16string GreyTiff(const std::string& name, std::uint32_t width, std::uint32_t height) {
    TiffBuilder b(false);
    b.FirstIFD(8);
    const std::vector<Entry> entries = ImageEntries(width, height, 8, 1, 1, 8 + 2 + 12 * 8 + 4);
    b.IFD(8, entries);
    b.Grow(8 + 2 + 12 * 8 + 4 + std::size_t(width) * height);
    const std::string path = TempPath(name);
    SaveFile(path, b.bytes);
    return std::u16string(path.begin(), path.end());
}

std::u16string Png(const std::string& name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    const std::string path = TempPath(name);
    image.save(QString::fromStdString(path), "PNG");
    return std::u16string(path.begin(), path.end());
}

QMimeData* UriDrag(const std::vector<std::u16string>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::u16string& f : files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdU16String(f)));
    data->setUrls(urls);
    return data;
}

TEST(RawScanIconTest, ThumbnailPictureIconAndWindowIcon) {
    for (bool big : {false, true}) {
        const QImage picture = LoadRawScanThumbnail(RawScanFile("vantrel_icon.ruv", 101, 2, big));
        ASSERT_EQ(picture.size(), QSize(100, 2));
        // Red stays red: the record's bytes are R, G, B.
        EXPECT_EQ(picture.pixel(5, 1), qRgb(255, 0, 0));
    }
    EXPECT_EQ(MakeIconPicture(QImage(510, 300, QImage::Format_RGB888)).size(), QSize(254, 150));
    EXPECT_EQ(MakeIconPicture(QImage(300, 510, QImage::Format_RGB888)).size(), QSize(150, 254));
    EXPECT_EQ(MakeIconPicture(QImage(200, 100, QImage::Format_RGB888)).size(), QSize(200, 100));
    QWidget frame;
    const QIcon before = frame.windowIcon();
    EXPECT_FALSE(CMainFrame::SetIconFromRawScanFile(&frame, RawScanFile("vantrel_noicon.ruv", 0, 0)));
    EXPECT_EQ(frame.windowIcon().cacheKey(), before.cacheKey());
    EXPECT_TRUE(CMainFrame::SetIconFromRawScanFile(&frame, RawScanFile("vantrel_icon.ruv", 8, 8)));
    EXPECT_NE(frame.windowIcon().cacheKey(), before.cacheKey());
}

TEST(DropFileListTest, PrivateBlocksAndUriLists) {
    const QByteArray block = MakePrivateFormatBlock({u"a.ruv", u"b.tif"});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.constData());
    EXPECT_EQ(ReadPrivateFormatNames(bytes, block.size()), (std::vector<std::u16string>{u"a.ruv", u"b.tif"}));
    // Cut inside "b.tif": only the whole name is kept; a block shorter than its header is empty.
    EXPECT_EQ(ReadPrivateFormatNames(bytes, 4 + 12 + 6), (std::vector<std::u16string>{u"a.ruv"}));
    EXPECT_TRUE(ReadPrivateFormatNames(bytes, 3).empty());
    EXPECT_EQ(ReadUriListNames("# comment\r\nfile:///tmp/x%20y.jpg\r\nhttp://host/z.jpg\r\n"),
              (std::vector<std::u16string>{u"/tmp/x y.jpg"}));
    CAppOleDropTarget target;
    target.m_clipboardFormat = kPrivateFormat;
    QMimeData data;
    data.setData(QString::fromStdString(kPrivateFormat), block);
    EXPECT_EQ(target.ReadDroppedFileNames(&data), u"a.ruv");
    EXPECT_EQ(target.m_fileNames.size(), 2u);
}

TEST(DropTargetTest, DragPicturesAndIcons) {
    QWidget window;
    CAppOleDropTarget target;
    target.Register(&window, kPrivateFormat);
    struct Case {
        const char* name;
        std::vector<std::u16string> files;
        QSize size;
        int icon;
    } cases[] = {
        {"png", {Png("vantrel_drag.png", {400, 200})}, {80, 40}, 0},
        {"big tiff", {GreyTiff("vantrel_big.tif", 4000, 1)}, {32, 32}, CAppOleDropTarget::kImageFileIcon},
        {"raw files",
         {RawScanFile("vantrel_a.ruv", 0, 0), RawScanFile("vantrel_b.ruv", 0, 0), RawScanFile("vantrel_c.ruv", 0, 0)},
         {48, 48},
         CAppOleDropTarget::kRawScanFilesIcon},
        {"raw thumbnail", {RawScanFile("vantrel_t.ruv", 8, 4)}, {8, 4}, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMimeData> data(UriDrag(c.files));
        ASSERT_TRUE(target.OnDragEnter(&window, data.get(), 0, QPoint(50, 50))) << c.name;
        EXPECT_EQ(target.m_dragImage.m_picture.size(), c.size) << c.name;
        EXPECT_EQ(target.m_dragImage.m_iconId, c.icon) << c.name;
        EXPECT_TRUE(target.m_dragImage.isVisible()) << c.name;
        target.OnDragLeave(&window);
        EXPECT_FALSE(target.m_dragImage.isVisible());
        EXPECT_TRUE(target.m_fileNames.empty());
    }
    EXPECT_FALSE(CAppOleDropTarget::IsSmallTiff(GreyTiff("vantrel_big.tif", 4000, 1)));
    EXPECT_TRUE(CAppOleDropTarget::IsSmallTiff(GreyTiff("vantrel_small.tif", 1000, 1000)));
    EXPECT_FALSE(CAppOleDropTarget::IsSmallTiff(u"/nonexistent/x.tif"));
    QMimeData text;
    text.setText(QStringLiteral("no files"));
    EXPECT_FALSE(target.OnDragEnter(&window, &text, 0, QPoint()));
}

TEST(DropTargetTest, ADropOntoThePreviewOpensTheFirstFile) {
    QWidget preview;
    QWidget other;
    CAppOleDropTarget target;
    target.Register(&preview, kPrivateFormat);
    target.m_pPreviewWindow = &preview;
    std::vector<std::u16string> opened;
    target.m_openDroppedFile = [&](const std::u16string& path) {
        opened.push_back(path);
        return true;
    };
    std::unique_ptr<QMimeData> data(UriDrag({u"/tmp/one.jpg", u"/tmp/two.jpg"}));
    target.OnDragEnter(&preview, data.get(), 0, QPoint());
    EXPECT_TRUE(target.OnDrop(&preview, data.get(), QPoint()));
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"/tmp/one.jpg"}));
    EXPECT_TRUE(target.m_fileNames.empty());
    EXPECT_EQ(target.m_nHotSpotX, -10);
    EXPECT_FALSE(target.m_dragImage.isVisible());
    EXPECT_FALSE(target.OnDrop(&other, data.get(), QPoint()));
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
