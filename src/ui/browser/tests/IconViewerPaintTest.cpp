// The painting of the thumbnail grid as a person sees it: the crop dimmed or masked in the
// thumbnail, the thumbnail's place in its cell, the selection fill with and without visual
// styles, the approval lights, the count and the bank badge, the caption colour, and the
// placeholder or the request when no thumbnail is at hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/PreferencesPC.h"
#include "testing/SmallRawFile.h"
#include "ui/browser/IconImageDIB.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/kit/ThemedButton.h"

#include "BrowserTestSupport.h"

namespace {
class IconViewerPaintTest : public testing::Test {
protected:
    void SetUp() override {
        SetResourceImageSource(&m_bitmaps);
        SetAppPreferences(&m_preferences);
        m_parent.resize(580, 1000);
        m_viewer = new CIconViewer(&m_parent);
        m_viewer->SetThumbnailHandler(&m_list);
    }
    void TearDown() override {
        SetAppPreferences(nullptr);
        SetResourceImageSource(nullptr);
        SetVisualStylesActive(true);
    }
    void Add(CFakeEntry entry) { m_list.entries.push_back(std::move(entry)); }
    QImage Paint() {
        m_viewer->SettleLayout();
        QImage image(580, 1000, QImage::Format_RGB32);
        image.fill(QColor(240, 240, 240));
        QPainter painter(&image);
        m_viewer->OnDraw(painter, CRect(0, 0, 580, 1000));
        return image;
    }
    static void Crop(CFakeEntry& e, float l, float t, float r, float b) {
        e.hasCrop = true;
        e.description.m_resolution = 254;
        e.description.m_rotation = 0;
        e.description.m_mirror = false;
        e.description.m_cropLeft = l;
        e.description.m_cropTop = t;
        e.description.m_cropRight = r;
        e.description.m_cropBottom = b;
    }
    QRgb DibPixel(int x, int y) { return m_viewer->GetIconDIB()->AsQImage().pixel(x, y); }

    CSolidBitmaps m_bitmaps;
    CPreferencesPC m_preferences;
    QWidget m_parent;
    CFakeIconList m_list;
    CIconViewer* m_viewer = nullptr;
};
} // namespace

TEST_F(IconViewerPaintTest, TheCropIsShownDimmedOrMasked) {
    CFakeEntry entry{"Crop.ruv"};
    Crop(entry, 1.0f, 0.5f, 4.0f, 2.5f);
    Add(entry);
    CRect crop;
    ASSERT_TRUE(m_viewer->GetThumbnailCropRect(0, 150, 100, crop));
    EXPECT_EQ(crop, CRect(25, 13, 100, 63));

    m_viewer->SetShowCrop(true);
    m_preferences.SetCropMaskTransparency(true);
    Paint();
    for (const QPoint p : {QPoint(24, 50), QPoint(100, 62), QPoint(50, 63), QPoint(0, 0)})
        EXPECT_EQ(DibPixel(p.x(), p.y()) & 0xFFFFFF, 0x4E4E4Eu) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(25, 50), QPoint(99, 62), QPoint(25, 13)})
        EXPECT_EQ(DibPixel(p.x(), p.y()) & 0xFFFFFF, 0xC8C8C8u) << p.x() << "," << p.y();
    // The thumbnail's place in the cell, as drawn.
    EXPECT_EQ(m_viewer->GetLastImageRect(), CRect(11, 34, 86, 84));
    EXPECT_EQ(m_viewer->FitThumbnailRect(150, 100, CRect(6, 6, 91, 113)), CRect(11, 34, 86, 84));

    m_preferences.SetCropMaskTransparency(false);
    m_preferences.SetCropMaskColor(1, 10, 120, 250);
    Paint();
    EXPECT_EQ(DibPixel(24, 50), qRgb(10, 120, 250));
    EXPECT_EQ(DibPixel(25, 50) & 0xFFFFFF, 0xC8C8C8u);

    // Crop display off: nothing changes.
    m_viewer->SetShowCrop(false);
    Paint();
    EXPECT_EQ(DibPixel(24, 50) & 0xFFFFFF, 0xC8C8C8u);
}

TEST_F(IconViewerPaintTest, AWholeImageCropDimsNothing) {
    CFakeEntry entry{"Whole.ruv"};
    Crop(entry, 0.0f, 0.0f, 6.0f, 4.0f);
    Add(entry);
    CRect crop;
    EXPECT_FALSE(m_viewer->GetThumbnailCropRect(0, 150, 100, crop));
    m_viewer->SetShowCrop(true);
    Paint();
    EXPECT_EQ(DibPixel(0, 0) & 0xFFFFFF, 0xC8C8C8u);
    EXPECT_EQ(DibPixel(149, 99) & 0xFFFFFF, 0xC8C8C8u);
}

TEST_F(IconViewerPaintTest, SelectionFillWithAndWithoutVisualStyles) {
    CFakeEntry entry{"Selected.ruv"};
    entry.selected = true;
    Add(entry);
    const QRgb fill = qRgb(220, 220, 255);
    SetVisualStylesActive(false);
    QImage classic = Paint();
    EXPECT_EQ(classic.pixel(6 + 1, 6 + 20), fill);
    EXPECT_EQ(classic.pixel(6 + 84, 6 + 20), qRgb(0, 0, 0)); // outline / frame
    SetVisualStylesActive(true);
    QImage themed = Paint();
    EXPECT_NE(themed.pixel(6 + 1, 6 + 20), fill);
    EXPECT_EQ(themed.pixel(6 + 4, 6 + 20), fill);
    EXPECT_EQ(themed.pixel(6 + 80, 6 + 20), fill);
    EXPECT_NE(themed.pixel(6 + 81, 6 + 20), fill);
}

TEST_F(IconViewerPaintTest, ApprovalLightsStandWhereTheStyleSaysWithTheLevelLit) {
    struct Case {
        bool styles;
        int level;
        int lit;
    };
    for (const Case c : {Case{true, 2, 2}, Case{false, 2, 2}, Case{true, 0, 0}, Case{false, 1, 1}}) {
        m_list.entries.clear();
        CFakeEntry entry{"Lights.ruv"};
        entry.level = c.level;
        Add(entry);
        SetVisualStylesActive(c.styles);
        const QImage image = Paint();
        const int inset = c.styles ? 5 : 3;
        const QRgb litColours[] = {CSolidBitmaps::ColourOf(568), CSolidBitmaps::ColourOf(569),
                                     CSolidBitmaps::ColourOf(570)};
        for (int i = 0; i < 3; ++i) {
            const QRgb expected = i == c.lit ? litColours[i] : CSolidBitmaps::ColourOf(578);
            EXPECT_EQ(image.pixel(6 + inset + 10 * i, 6 + inset), expected)
                << "light " << i << " level " << c.level << " styles " << c.styles;
        }
    }
}

// A scan file in the desktop list whose level another writer changed: the next paint reads the
// level from the file again and lights the new light.
TEST_F(IconViewerPaintTest, TheLightsShowTheLevelAnotherWriterStoredInTheFile) {
    namespace fs = std::filesystem;
    SetStreamFactory(new CStreamFactoryPC);
    const fs::path root = fs::temp_directory_path() /
                          ("vantrel-paint-level-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root);
    CFileSpec spec;
    spec.SetPath(root.string() + "/");
    spec.SetName("Level.ruv");
    {
        CRawImageFile file(spec);
        ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(0);
        source.SetApprovalLevel(0);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    SetVisualStylesActive(false);
    {
        CThumbnailHandlerPC list(m_viewer);
        list.AddImage(new CRawImageFile(spec));
        m_viewer->SetThumbnailHandler(&list);
        auto lightAt = [&](const QImage& image, int i) { return image.pixel(6 + 3 + 10 * i, 6 + 3); };
        QImage image = Paint();
        EXPECT_EQ(lightAt(image, 0), CSolidBitmaps::ColourOf(568));
        EXPECT_EQ(lightAt(image, 2), CSolidBitmaps::ColourOf(578));
        {
            CRawImageFile other(spec);
            ASSERT_EQ(other.SetApprovalLevel(2), 0);
        }
        image = Paint();
        EXPECT_EQ(lightAt(image, 0), CSolidBitmaps::ColourOf(578));
        EXPECT_EQ(lightAt(image, 2), CSolidBitmaps::ColourOf(570)) << "the level stored by the other writer";
        m_viewer->SetThumbnailHandler(&m_list);
    }
    std::error_code error;
    fs::remove_all(root, error);
}

namespace {
int DarkPixels(const QImage& image, const QRect& rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return n;
}
} // namespace

TEST_F(IconViewerPaintTest, CountOnlyForCountingImagesAndBadgesInTheBank) {
    SetVisualStylesActive(false);
    CFakeEntry counted{"Counted.ruv"};
    counted.kind = 1;
    counted.count = 7;
    CFakeEntry zero{"Zero.ruv"};
    zero.kind = 1;
    CFakeEntry other{"Other.ruv"};
    other.count = 5; // not of kind 1
    Add(counted);
    Add(zero);
    Add(other);
    const QImage image = Paint();
    auto countBand = [&](int index) {
        const CRect cell = m_viewer->GetCellRect(index);
        return QRect(cell.right - 20, cell.top + 2, 15, 12);
    };
    EXPECT_GT(DarkPixels(image, countBand(0)), 0);
    EXPECT_EQ(DarkPixels(image, countBand(1)), 0);
    EXPECT_EQ(DarkPixels(image, countBand(2)), 0);

    // In the bank a raw file named ".RUVR" shows badge 595 at the thumbnail's right edge.
    m_list.entries.clear();
    m_list.bank = true;
    Add(CFakeEntry{"X.RUVR"});
    Add(CFakeEntry{"Y.ruv"});
    const QImage bank = Paint();
    const CRect first = m_viewer->GetCellRect(0);
    EXPECT_EQ(bank.pixel(86 - 20 + 1, first.top + 6), CSolidBitmaps::ColourOf(595));
    const CRect second = m_viewer->GetCellRect(1);
    EXPECT_EQ(bank.pixel(second.left + 80 - 20 + 1, second.top + 6), CSolidBitmaps::ColourOf(592));
    EXPECT_FALSE(m_list.lastFromCache); // the bank does not ask the cache
}

TEST_F(IconViewerPaintTest, OnlyTheBankSwitchesTheColourManagerToCaptureRenderingBeforeAndAfterItsCells) {
    CBrowserContextGuard guard;
    std::vector<int> resets; // the thumbnails asked for by each switch
    GetBrowserContext().resetColorManagerForCapture = [&] { resets.push_back(m_list.pixelCalls); };
    Add(CFakeEntry{"A.ruv"});
    Add(CFakeEntry{"B.ruv"});
    Paint();
    EXPECT_TRUE(resets.empty()) << "the folder viewer leaves the colour manager alone";
    m_list.bank = true;
    m_list.pixelCalls = 0;
    Paint();
    EXPECT_EQ(resets, (std::vector<int>{0, 2}));
}

TEST_F(IconViewerPaintTest, AShotFromTheBackCarriesTheBacksBadgeOnlyWhileTheCameraIsABackOfKindThree) {
    // The bank browser's viewer under a tool window of the preview window.
    CFakePreviewView view;
    CRecordingParent parent(&view);
    parent.resize(580, 1000);
    CFakeIconList list;
    list.bank = true;
    CFakeEntry shot{"Shot.ruvr"};
    shot.origin = 2;
    list.entries.push_back(shot);
    auto* viewer = new CIconViewer(&parent);
    viewer->SetThumbnailHandler(&list);
    struct Case {
        int backType;
        int badge;
    } cases[] = {{3, 593}, {-1, 595}, {7, 595}};
    for (const Case& c : cases) {
        view.m_window.m_backType = c.backType;
        viewer->SettleLayout();
        QImage image(580, 1000, QImage::Format_RGB32);
        image.fill(QColor(240, 240, 240));
        {
            QPainter painter(&image);
            viewer->OnDraw(painter, CRect(0, 0, 580, 1000));
        }
        const CRect cell = viewer->GetCellRect(0);
        EXPECT_EQ(image.pixel(cell.left + 80 - 20 + 1, cell.top + 6), CSolidBitmaps::ColourOf(c.badge)) << c.backType;
    }
    delete viewer;
}

TEST_F(IconViewerPaintTest, CaptionColourOfSelectedCells) {
    EXPECT_TRUE(m_viewer->IsSelectionLight());
    EXPECT_EQ(m_viewer->GetSelectedTextColor(), 0x262121u); // (33, 33, 38)
    m_viewer->SetSelectionColor(0x400000);                   // dark blue
    EXPECT_FALSE(m_viewer->IsSelectionLight());
    EXPECT_EQ(m_viewer->GetSelectedTextColor(), (226u << 16) | (216u << 8) | 216u);
}

TEST_F(IconViewerPaintTest, NoThumbnailShowsThePlaceholderAndAnUncachedOneIsRequested) {
    CFakeEntry none{"None.ruv"};
    none.result = -1;
    CFakeEntry later{"Later.ruv"};
    later.result = -2;
    Add(none);
    Add(later);
    const QImage image = Paint();
    const CRect cell = m_viewer->GetCellRect(0);
    const int x = (cell.left + cell.right) / 2 - 8;
    const int y = (cell.top + cell.bottom) / 2 - 8;
    EXPECT_EQ(image.pixel(x, y), CSolidBitmaps::ColourOf(607));
    EXPECT_EQ(image.pixel(x + 7, y + 5), CSolidBitmaps::ColourOf(607));
    EXPECT_EQ(m_list.requested, std::vector<int>{1});
    EXPECT_TRUE(m_list.lastFromCache);
}

TEST_F(IconViewerPaintTest, ThumbnailColourAtTheCentreOfItsRectangle) {
    CFakeEntry a{"A.ruv"};
    a.rgb[0] = 255;
    a.rgb[1] = 0;
    a.rgb[2] = 0;
    CFakeEntry b{"B.ruv"};
    b.width = 100;
    b.height = 150;
    b.rgb[0] = 0;
    b.rgb[1] = 0;
    b.rgb[2] = 255;
    Add(a);
    Add(b);
    const QImage image = Paint();
    for (int i = 0; i < 2; ++i) {
        const CRect cell = m_viewer->GetCellRect(i);
        const CRect r = m_viewer->FitThumbnailRect(m_list.entries[i].width, m_list.entries[i].height, cell);
        const QRgb c = image.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        EXPECT_EQ(c, qRgb(m_list.entries[i].rgb[0], m_list.entries[i].rgb[1], m_list.entries[i].rgb[2])) << i;
    }
}

// Every pixel of a small picture of distinct colours, for crops inside, past the edges and
// empty, dimmed and masked: the inside keeps its colour, the outside is dimmed to 100/255 or
// takes the mask colour (0x00BBGGRR), at exactly the crop's edges.
TEST(IconImageDIBTest, CropsPastThePictureOrEmptyMarkExactlyTheirInside) {
    constexpr int kWidth = 5, kHeight = 3;
    std::uint8_t rgb[kWidth * kHeight * 3];
    for (int i = 0; i < kWidth * kHeight * 3; ++i)
        rgb[i] = static_cast<std::uint8_t>(17 * i + 5);
    const std::uint32_t mask = 0x00332211;
    struct Case {
        const char* name;
        bool cropped;
        CRect crop;
    };
    const Case cases[] = {
        {"no crop", false, CRect()},
        {"inside", true, CRect(1, 1, 4, 2)},
        {"past every edge", true, CRect(-3, -2, 9, 7)},
        {"past the right and bottom", true, CRect(2, 1, 40, 30)},
        {"empty", true, CRect(3, 1, 2, 2)},
    };
    for (const Case& c : cases) {
        for (const bool dim : {true, false}) {
            CIconImageDIB dib;
            ASSERT_TRUE(dib.CopyThumbnailPixels(rgb, kWidth, kHeight, c.cropped ? &c.crop : nullptr, dim, mask));
            const QImage image = dib.AsQImage();
            ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint8_t* p = rgb + (y * kWidth + x) * 3;
                    const bool inside = !c.cropped || (x >= c.crop.left && x < c.crop.right && y >= c.crop.top &&
                                                       y < c.crop.bottom);
                    auto dimmed = [](int v) { return (v * 100 + 127) / 255; };
                    const QRgb expected = inside ? qRgb(p[0], p[1], p[2])
                                          : dim  ? qRgb(dimmed(p[0]), dimmed(p[1]), dimmed(p[2]))
                                                 : qRgb(0x11, 0x22, 0x33);
                    EXPECT_EQ(image.pixel(x, dib.IsBottomUp() ? kHeight - 1 - y : y), expected) << c.name << (dim ? " dimmed" : " masked") << " at " << x
                                                           << "," << y;
                }
            }
        }
    }
}
