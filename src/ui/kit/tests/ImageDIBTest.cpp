// The 32-bit picture: creation, sizes, conversions, copies out and its drawing, compared
// with what a plain QPainter draws.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QImage>
#include <QPainter>

#include "core/DebugSettings.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/PixelStretch.h"

namespace {

// Switches a diagnostic setting of the picture for a scope.
class CSwitchScope {
public:
    CSwitchScope(bool CDebugSettings::*field, bool value) : m_field(field) {
        CDebugSettings* settings = GetDebugSettings();
        m_old = settings->*m_field;
        settings->*m_field = value;
    }
    ~CSwitchScope() { GetDebugSettings()->*m_field = m_old; }

private:
    bool CDebugSettings::*m_field;
    bool m_old;
};

std::vector<std::uint8_t> Bytes(const CImageDIB& dib) {
    return std::vector<std::uint8_t>(dib.GetPixels(), dib.GetPixels() + dib.GetUsedBytes());
}

void PaintGradient(CImageDIB& dib) {
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x) {
            std::uint8_t* p = dib.GetPixels() + (static_cast<std::size_t>(y) * dib.GetWidth() + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 3);
            p[1] = static_cast<std::uint8_t>(y * 7);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = 0xFF;
        }
}

TEST(ImageDIBTest, ANewPictureIsMidGreyAndKeepsItsPixelsOnAnUnchangedCreate) {
    CImageDIB dib;
    EXPECT_FALSE(dib.HasPixels());
    ASSERT_TRUE(dib.Create(32, 4, 2));
    EXPECT_EQ(dib.GetBounds(), CRect(0, 0, 4, 2));
    EXPECT_EQ(dib.GetByteCount(), 32u);
    EXPECT_EQ(Bytes(dib), std::vector<std::uint8_t>(32, 100));
    EXPECT_EQ(dib.GetHeader().height, -2);
    EXPECT_EQ(dib.GetHeader().size, 40u);
    dib.GetPixels()[5] = 7;
    const std::uint8_t* before = dib.GetPixels();
    ASSERT_TRUE(dib.Create(32, 4, 2));
    EXPECT_EQ(dib.GetPixels(), before);
    EXPECT_EQ(dib.GetPixels()[5], 7);
}

TEST(ImageDIBTest, SetSizeRefusesEmptySidesAndChangesNothing) {
    CImageDIB dib;
    ASSERT_TRUE(dib.SetSize(4, 2));
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, 5}}) {
        EXPECT_FALSE(dib.SetSize(w, h));
        EXPECT_EQ(dib.GetBounds(), CRect(0, 0, 4, 2));
        EXPECT_EQ(dib.GetUsedBytes(), 32u);
    }
    EXPECT_TRUE(dib.IsSizeChanged());
    dib.ClearSizeChanged();
    ASSERT_TRUE(dib.SetSize(2, 2));
    EXPECT_TRUE(dib.IsSizeChanged());
    EXPECT_EQ(dib.GetUsedBytes(), 16u);
}

TEST(ImageDIBTest, APictureBeyondFourGigabytesFailsWithoutPixels) {
    CImageDIB dib;
    EXPECT_FALSE(dib.SetSize(70000, 70000));
    EXPECT_FALSE(dib.HasPixels());
    EXPECT_EQ(dib.GetByteCount(), 19600000000ull);
    EXPECT_EQ(dib.GetUsedBytes(), 0u);
}

TEST(ImageDIBTest, GreyAndRgbConversions) {
    CImageDIB dib;
    ASSERT_TRUE(dib.SetSize(1, 1));
    std::uint8_t* p = dib.GetPixels();
    p[0] = 0;
    p[1] = 0;
    p[2] = 255;
    p[3] = 9;
    dib.ToGrey();
    EXPECT_EQ(Bytes(dib), (std::vector<std::uint8_t>{54, 54, 54, 9}));

    struct Case {
        int type;
        std::vector<std::uint8_t> source;
        std::vector<std::uint8_t> stored;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {2, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {3, {10, 20, 30}, {30, 20, 10, 9}},
        {4, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {5, {10, 20, 30, 40}, {54, 54, 54, 9}},
    };
    for (const Case& c : cases) {
        CImageDIB target;
        ASSERT_TRUE(target.SetSize(2, 1));
        std::uint8_t start[8] = {54, 54, 54, 9, 0, 0, 0, 0};
        std::memcpy(target.GetPixels(), start, 8);
        // Into a picture of another size: converted pixel by pixel.
        target.SetFromRGB(c.source.data(), c.type, CRect(0, 0, 1, 1));
        EXPECT_EQ(target.GetBounds(), CRect(0, 0, 1, 1));
        EXPECT_EQ(Bytes(target), c.stored) << c.type;
    }
}

TEST(ImageDIBTest, CopyRectToCopiesInsideTheBitmapOnly) {
    CImageDIB dib;
    ASSERT_TRUE(dib.SetSize(3, 2));
    PaintGradient(dib);
    std::vector<std::uint8_t> out(64, 0);
    EXPECT_TRUE(dib.CopyRectTo(out.data(), CRect(1, 1, 3, 2)));
    EXPECT_EQ(std::memcmp(out.data(), dib.GetPixels() + (3 + 1) * 4, 8), 0);
    EXPECT_TRUE(dib.CopyRectTo(out.data(), dib.GetBounds()));
    EXPECT_EQ(std::memcmp(out.data(), dib.GetPixels(), 24), 0);
    for (const CRect& outside : {CRect(0, 0, 4, 2), CRect(0, 0, 3, 3), CRect(-1, 0, 2, 2), CRect()})
        EXPECT_FALSE(dib.CopyRectTo(out.data(), outside));
    EXPECT_FALSE(dib.CopyRectTo(nullptr, CRect(0, 0, 1, 1)));
}

TEST(ImageDIBTest, CopyAndMirror) {
    CImageDIB source;
    ASSERT_TRUE(source.SetSize(5, 3));
    PaintGradient(source);
    CImageDIB copy(source);
    EXPECT_EQ(Bytes(copy), Bytes(source));
    std::vector<std::uint8_t> scratch(5 * 4);
    for (std::uint8_t* buffer : {scratch.data(), static_cast<std::uint8_t*>(nullptr)}) {
        CImageDIB mirrored(source);
        mirrored.GetPixels()[3] = 0x11;
        ASSERT_TRUE(mirrored.MirrorHorizontal(buffer));
        // The colour bytes move, the fourth byte of each pixel stays.
        EXPECT_EQ(std::memcmp(mirrored.GetPixels(), source.GetPixels() + 4 * 4, 3), 0);
        EXPECT_EQ(mirrored.GetPixels()[3], 0x11);
        EXPECT_EQ(std::memcmp(mirrored.GetPixels() + 2 * 4, source.GetPixels() + 2 * 4, 3), 0);
    }
}

// A turn keeps the picture in place about its middle: a half turn shows every pixel at the
// opposite corner, a quarter turn of a square moves column n-1-y of row x to (x, y); too small
// or negative angles leave it as it is. The fourth bytes stay where they were.
TEST(ImageDIBTest, TurnsAboutTheMiddle) {
    const struct {
        float angle;
        int w, h;
        int kind;  // 0 unchanged, 1 half turn, 2 quarter turn
    } cases[] = {{180.0f, 5, 3, 1}, {180.0f, 4, 4, 1}, {90.0f, 4, 4, 2}, {-90.0f, 4, 4, 0}, {1e-8f, 5, 3, 0}};
    for (const auto& c : cases) {
        CImageDIB source;
        ASSERT_TRUE(source.SetSize(c.w, c.h));
        PaintGradient(source);
        for (int i = 0; i < c.w * c.h; ++i)
            source.GetPixels()[i * 4 + 3] = static_cast<std::uint8_t>(i);
        CImageDIB turned(source);
        std::vector<std::uint8_t> scratch(source.GetUsedBytes());
        turned.RotateByAngle(c.angle, scratch.data());
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                int sx = x, sy = y;
                if (c.kind == 1) {
                    sx = c.w - 1 - x;
                    sy = c.h - 1 - y;
                } else if (c.kind == 2) {
                    sx = c.w - 1 - y;
                    sy = x;
                }
                const std::uint8_t* got = turned.GetPixels() + (y * c.w + x) * 4;
                const std::uint8_t* want = source.GetPixels() + (sy * c.w + sx) * 4;
                EXPECT_EQ(std::memcmp(got, want, 3), 0) << c.angle << " at " << x << "," << y;
                EXPECT_EQ(got[3], y * c.w + x) << c.angle;
            }
    }
}

QImage Canvas(int w, int h) {
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    return canvas;
}

TEST(ImageDIBTest, DrawStretchesWithoutSmoothingAndBandsDrawTheSamePicture) {
    CImageDIB dib;
    ASSERT_TRUE(dib.SetSize(100, 80));
    PaintGradient(dib);
    QImage plain = Canvas(400, 320);
    {
        QPainter painter(&plain);
        ASSERT_TRUE(dib.Draw(&painter, CRect(0, 0, 400, 320), dib.GetBounds()));
    }
    const QImage reference = dib.AsQImage().scaled(400, 320, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_EQ(plain, reference);
    QImage banded = Canvas(400, 320);
    {
        // Bands of 16384 / (400 x 4) = 10 rows.
        CSwitchScope banding(&CDebugSettings::m_PreviewSwitch3, true);
        QPainter painter(&banded);
        CImageDIB::CStretch stretch = dib.CalcStretchParams(CRect(0, 0, 400, 320), dib.GetBounds());
        EXPECT_EQ(CImageDIB::kBandBytes / (stretch.dw * 4), 10);
        ASSERT_TRUE(dib.Draw(&painter, CRect(0, 0, 400, 320), dib.GetBounds()));
    }
    EXPECT_EQ(banded, plain);
}

// The renderers leave each pixel's fourth byte 0. Through an off-screen memory paint (a
// target that keeps alpha) every way of drawing still shows the picture, opaque.
TEST(ImageDIBTest, APictureWithUnusedFourthBytesIsOpaqueOnATargetThatKeepsAlpha) {
    CImageDIB dib;
    ASSERT_TRUE(dib.SetSize(100, 80));
    PaintGradient(dib);
    for (std::size_t i = 3; i < dib.GetUsedBytes(); i += 4)
        dib.GetPixels()[i] = 0;
    struct SWay {
        const char* name;
        bool banded;
        QSize size;
        bool masked;
    };
    for (const SWay& way : {SWay{"reduced", false, QSize(25, 20), false}, SWay{"same size", false, QSize(100, 80), false},
                            SWay{"enlarged in bands", true, QSize(400, 320), false},
                            SWay{"masked", false, QSize(50, 40), true}}) {
        CSwitchScope banding(&CDebugSettings::m_PreviewSwitch3, way.banded);
        const CRect target(0, 0, way.size.width(), way.size.height());
        QImage canvas(way.size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            ASSERT_TRUE(way.masked ? dib.DrawCropMask(&painter, target, dib.GetBounds(), CRect(0, 0, 50, 80), target,
                                                      ECropMaskMode::eFill, 0x00F8F0E8)
                                   : dib.Draw(&painter, target, dib.GetBounds()))
                << way.name;
        }
        const QImage reference = dib.AsQImage().scaled(way.size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        for (QPoint at : {QPoint(0, 0), QPoint(way.size.width() / 3, way.size.height() / 2),
                          QPoint(way.size.width() - 1, way.size.height() - 1)}) {
            EXPECT_EQ(qAlpha(canvas.pixel(at)), 255) << way.name << " at " << at.x() << "," << at.y();
            if (!way.masked || at.x() < way.size.width() / 2) {
                EXPECT_EQ(canvas.pixel(at) & 0xFFFFFF, reference.pixel(at) & 0xFFFFFF) << way.name;
            }
        }
    }
}

TEST(ImageDIBTest, ADimmedCropMaskDarkensOnlyOutsideTheCrop) {
    CImageDIB dib;
    ASSERT_TRUE(dib.SetSize(20, 10));
    for (std::size_t i = 0; i < dib.GetUsedBytes(); i += 4) {
        dib.GetPixels()[i] = 50;
        dib.GetPixels()[i + 1] = 100;
        dib.GetPixels()[i + 2] = 200;
    }
    const CRect crop(5, 2, 15, 8);
    for (ECropMaskMode mode : {ECropMaskMode::eDim, ECropMaskMode::eFill}) {
        QImage canvas = Canvas(20, 10);
        {
            QPainter painter(&canvas);
            ASSERT_TRUE(dib.DrawCropMask(&painter, CRect(0, 0, 20, 10), dib.GetBounds(), crop, CRect(0, 0, 20, 10),
                                         mode, 0x00F8F0E8));
        }
        const QRgb outside = mode == ECropMaskMode::eDim ? qRgb(78, 39, 20) : qRgb(0xE8, 0xF0, 0xF8);
        EXPECT_EQ(canvas.pixel(0, 0), outside);
        EXPECT_EQ(canvas.pixel(19, 9), outside);
        EXPECT_EQ(canvas.pixel(4, 5), outside);
        EXPECT_EQ(canvas.pixel(5, 2), qRgb(200, 100, 50));
        EXPECT_EQ(canvas.pixel(14, 7), qRgb(200, 100, 50));
        EXPECT_EQ(canvas.pixel(15, 7), outside);
    }
    // The picture itself is not masked.
    EXPECT_EQ(dib.GetPixels()[0], 50);
}

TEST(ImageDIBTest, NearestStretchMatchesAFastQtScale) {
    QImage source(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            source.setPixel(x, y, qRgb(x * 30, y * 40, 9));
    for (QSize size : {QSize(14, 10), QSize(3, 2), QSize(7, 5), QSize(21, 15)}) {
        QImage out(size, QImage::Format_RGB32);
        StretchPixelsNearest(source.constBits(), 7, 5, static_cast<std::uint32_t>(source.bytesPerLine()), out.bits(),
                             size.width(), size.height(), static_cast<std::uint32_t>(out.bytesPerLine()));
        EXPECT_EQ(out, source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)) << size.width();
    }
}

} // namespace
