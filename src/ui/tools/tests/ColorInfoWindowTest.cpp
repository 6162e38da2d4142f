// The colour info window: readings by output colour mode, the five measuring points with
// their rows (adding, removing, the Backspace selection), a drag ended by Escape, and the
// compact rows of a scanner source.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include "color/ColorManager.h"
#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "color/tests/ColorTestProfiles.h"
#include "core/FileSpec.h"
#include "settings/ImageCorrection.h"
#include "pipeline/ImageData.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/tools/tests/ToolsTestSupport.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/tools/ColorInfoWindow.h"
#include "ui/frame/ToolManager.h"

namespace color_info_window_test {

// A colour manager whose CMYK conversion and RGB conversion the test sets.
class CFixedConversions : public CColorManager {
public:
    void RGB16ToCMYK8(int, const std::uint16_t*, std::uint8_t* cmyk, int) override {
        for (int c = 0; c < 4; ++c)
            cmyk[c] = m_cmyk[c];
    }
    void ConvertLine(int, std::uint16_t* pixels, int, int) override {
        for (int c = 0; c < 3; ++c)
            pixels[c] = static_cast<std::uint16_t>(16383 - pixels[c]);
    }
    std::uint8_t m_cmyk[4] = {128, 255, 0, 1};
};

TEST(ColorReading, ChannelsFollowTheOutputColourMode) {
    CFixedConversions manager;
    const std::uint16_t black[3] = {0, 0, 0};
    const std::uint16_t white[3] = {16383, 16383, 16383};
    const std::uint16_t some[3] = {64 * 10, 64 * 20, 64 * 30};
    struct Case {
        int mode;
        const std::uint16_t* sample;
        bool convert;
        std::array<float, 4> channels;
    };
    const Case cases[] = {
        {0, some, false, {10, 20, 30, 0}},
        {1, some, true, {245, 235, 225, 0}}, // through the manager's conversion
        {4, some, false, {50, 100, 0, 0}},   // 128 -> 50 %, 255 -> 100 %, 1 -> 0 %
        {2, black, false, {0, 0, 0, 255}},   // inverted grey
        {2, white, false, {0, 0, 0, 0}},
        {5, white, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const CColorReading reading = ComputeColorReading(c.mode, c.sample, c.convert, &manager, 1.5f);
        EXPECT_EQ(reading.channels, c.channels) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(reading.value, 1.5f);
    }
}

// Runs the colour engine's command-line calculator on one 8-bit-scale RGB triple between two
// profile files; false when the tool is not installed or gives no answer.
bool ConvertWithTransicc(const std::string& input, const std::string& output, const double in[3], double out[3]) {
    if (std::system("command -v transicc >/dev/null 2>&1") != 0)
        return false;
    std::ostringstream command;
    command.precision(10);
    command << "printf '%s\\n' '" << in[0] << " " << in[1] << " " << in[2] << "' | transicc -t0 -n -i'" << input
            << "' -o'" << output << "' 2>/dev/null";
    FILE* pipe = popen(command.str().c_str(), "r");
    if (!pipe)
        return false;
    char line[256] = {};
    std::string last;
    while (std::fgets(line, sizeof line, pipe))
        last = line;
    pclose(pipe);
    std::istringstream values(last);
    return static_cast<bool>(values >> out[0] >> out[1] >> out[2]);
}

// RGB readings with conversion on agree with an independent conversion of the same sample
// between the same input and output profiles.
TEST(ColorReading, ConvertedRgbAgreesWithTheEnginesCalculator) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "vantrel-colorinfo-icc";
    fs::remove_all(folder);
    fs::create_directories(folder);
    SetSystemProfileFolders({folder.string()});
    auto save = [&](cmsHPROFILE profile, const std::string& name, cmsProfileClassSignature kind) {
        cmsSetDeviceClass(profile, kind);
        const std::string path = (folder / (name + ".icc")).string();
        cmsSaveProfileToFile(profile, path.c_str());
        cmsCloseProfile(profile);
        return path;
    };
    const std::string input = save(cmsCreate_sRGBProfile(), "Info Input", cmsSigInputClass);
    const std::string output = save(colortest::CreateWideGamut(), "Info Wide", cmsSigDisplayClass);

    CICMColorManager manager;
    manager.SetOutputProfilesOn(true);
    manager.SetInputProfile(CFileSpec(std::string("Info Input")));
    manager.SetRGBProfile(CFileSpec(std::string("Info Wide")));
    const std::uint16_t samples[][3] = {{64 * 200, 64 * 100, 64 * 50}, {16383, 16383, 16383}, {16383, 0, 0},
                                        {1000, 9000, 15000},           {8192, 8192, 8192},    {300, 12000, 40}};
    bool compared = false;
    for (const auto& sample : samples) {
        double in[3];
        double out[3];
        for (int c = 0; c < 3; ++c)
            in[c] = (sample[c] << 2) * 255.0 / 65535.0;
        if (!ConvertWithTransicc(input, output, in, out))
            break;
        compared = true;
        const CColorReading reading = ComputeColorReading(0, sample, true, &manager, 0.0f);
        for (int c = 0; c < 3; ++c) {
            // The reading shows the converted 14-bit value's top eight bits.
            const double expected = std::clamp(out[c], 0.0, 255.0) * 65535.0 / 255.0 / 256.0;
            EXPECT_NEAR(reading.channels[static_cast<std::size_t>(c)], expected, 1.0)
                << sample[0] << "," << sample[1] << "," << sample[2] << " channel " << c;
        }
        const CColorReading plain = ComputeColorReading(0, sample, false, &manager, 0.0f);
        EXPECT_EQ(plain.channels[0], sample[0] >> 6) << "no conversion without the flag";
    }
    SetSystemProfileFolders({});
    fs::remove_all(folder);
    if (!compared)
        GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
}

class CInfoView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return &m_widget; }
    IPreviewWindowLink* GetPreviewWindow() override { return nullptr; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    QWidget m_widget;
};

// Samples whose red channel is the x position, green the y position (8-bit units) of a
// 200 x 100 picture, whatever size it is displayed at; the zoom and the displayed size are
// the test's.
class CTestInfoWindow : public CColorInfoWindow {
public:
    using CColorInfoWindow::CColorInfoWindow;
    bool TakeSamples(int x, int y, int width, int height, std::uint16_t stage1[3], std::uint16_t stage0[3]) override {
        if (width <= 0 || height <= 0)
            return false;
        stage1[0] = stage0[0] = static_cast<std::uint16_t>(x * 200 / width * 64);
        stage1[1] = stage0[1] = static_cast<std::uint16_t>(y * 100 / height * 64);
        stage1[2] = stage0[2] = 0;
        return true;
    }
    float GetZoom() override { return m_zoom; }
    QSize GetDisplayedSize() override { return m_displayed; }
    float m_zoom = 1.0f;
    QSize m_displayed{200, 100};
};

class ColorInfoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<CTestInfoWindow>(nullptr, &m_view);
        ASSERT_TRUE(m_window->Create(187, nullptr));
    }
    // The red channel each point row shows.
    std::vector<int> RowReds() {
        std::vector<int> reds;
        for (int row = 1; row <= m_window->GetPointCount(); ++row)
            reds.push_back(m_window->GetRow(row)->GetChannels()[0]);
        return reds;
    }
    CInfoView m_view;
    std::unique_ptr<CTestInfoWindow> m_window;
};

TEST_F(ColorInfoWindowTest, FivePointsAtMostEachWithItsRow) {
    for (int i = 0; i < 6; ++i)
        m_window->AddPoint(10 * (i + 1), 5, 200, 100);
    EXPECT_EQ(m_window->GetPointCount(), 5);
    EXPECT_EQ(RowReds(), (std::vector<int>{10, 20, 30, 40, 50}));
    // The point rows show the numbers 1..5.
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(m_window->GetRow(row)->GetPointNumber() - 1, row);
    EXPECT_EQ(m_window->GetRow(0)->GetPointNumber(), 0);
}

TEST_F(ColorInfoWindowTest, MarkerAreasAroundThePointAndTheClicks) {
    m_window->AddPoint(100, 60, 200, 100);
    m_window->AddPoint(5, 8, 200, 100);
    EXPECT_EQ(m_window->MarkerArea(0, nullptr), QRect(84, 44, 32, 32));
    EXPECT_EQ(m_window->MarkerArea(1, nullptr), QRect(0, 0, 21, 24)) << "left and top raised to 0";
    EXPECT_TRUE(m_window->MarkerArea(2, nullptr).isEmpty()) << "no such point";
    const int dx = m_window->fontMetrics().horizontalAdvance(QStringLiteral("5")) + 26;
    // The first click joins the box of the last click (0,0) and the click.
    const QPoint click(110, 70);
    EXPECT_EQ(m_window->MarkerArea(0, &click), QRect(QPoint(-dx, -16), QPoint(110 + dx - 1, 70 + 16 - 1)));
    m_window->InvalidateMarker(0, &click);
    // Now the click is the last click: the box of the point and the click.
    EXPECT_EQ(m_window->MarkerArea(0, &click), QRect(QPoint(100 - dx, 60 - 16), QPoint(110 + dx - 1, 70 + 16 - 1)));
    // A click on the point's row or column gives an empty box: nothing to invalidate.
    const QPoint level(120, 60);
    m_window->InvalidateMarker(0, &level);
    EXPECT_TRUE(m_window->MarkerArea(0, &level).isEmpty());
}

TEST_F(ColorInfoWindowTest, RemovingPointTwoOfFourMovesTheLaterRowsUp) {
    for (int x : {10, 20, 30, 40})
        m_window->AddPoint(x, 5, 200, 100);
    const int heightWithFour = m_window->height();
    m_window->SelectPoint(1, nullptr);
    EXPECT_TRUE(m_window->RemoveSelectedPoint(true));
    EXPECT_EQ(RowReds(), (std::vector<int>{10, 30, 40}));
    EXPECT_LT(m_window->height(), heightWithFour);
    EXPECT_EQ(m_window->GetSelected(), -1);
    EXPECT_FALSE(m_window->RemoveSelectedPoint(true));
}

TEST_F(ColorInfoWindowTest, BackspaceWithoutASelectionSelectsTheLastPoint) {
    for (int x : {10, 20, 30})
        m_window->AddPoint(x, 5, 200, 100);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window.get(), &backspace);
    EXPECT_EQ(m_window->GetPointCount(), 3);
    EXPECT_EQ(m_window->GetSelected(), 2);
    // With the last one selected, Backspace removes it and selects the new last one.
    QCoreApplication::sendEvent(m_window.get(), &backspace);
    EXPECT_EQ(m_window->GetPointCount(), 2);
    EXPECT_EQ(m_window->GetSelected(), 1);
}

TEST_F(ColorInfoWindowTest, EscapeEndsADragWhereTheLastMovePutThePoint) {
    m_window->AddPoint(10, 5, 200, 100);
    m_window->SelectPoint(0, nullptr);
    m_window->BeginDrag(QPoint(10, 5), QSize(200, 100));
    ASSERT_TRUE(m_window->IsDragging());
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 40), QPointF(70, 40), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&m_view.m_widget, &move);
    EXPECT_EQ(m_window->GetRow(1)->GetChannels()[0], 70);
    QMouseEvent negative(QEvent::MouseMove, QPointF(-3, 40), QPointF(-3, 40), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
    QCoreApplication::sendEvent(&m_view.m_widget, &negative); // ignored
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_view.m_widget, &escape);
    EXPECT_FALSE(m_window->IsDragging());
    float x = 0, y = 0;
    ASSERT_TRUE(m_window->GetPoint(0, x, y));
    EXPECT_FLOAT_EQ(x, 70.0f);
    EXPECT_FLOAT_EQ(y, 40.0f);
    // Moves after the drag change nothing.
    QCoreApplication::sendEvent(&m_view.m_widget, &move);
    ASSERT_TRUE(m_window->GetPoint(0, x, y));
    EXPECT_FLOAT_EQ(x, 70.0f);
}

TEST_F(ColorInfoWindowTest, AfterAZoomThePointsAreReadAtTheirPlaceInTheNewlyDisplayedImage) {
    m_window->AddPoint(10, 20, 200, 100);
    m_window->AddPoint(30, 40, 200, 100);
    // The preview now shows the picture twice as large; a finished rendering refreshes.
    m_window->m_zoom = 2.0f;
    m_window->m_displayed = QSize(400, 200);
    m_window->RefreshPoints();
    EXPECT_EQ(RowReds(), (std::vector<int>{10, 30}));
    EXPECT_EQ(m_window->GetRow(2)->GetChannels()[1], 40);
    std::uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<std::uint8_t>(i);
    m_window->RefreshThroughTables(identity, identity, identity);
    EXPECT_EQ(RowReds(), (std::vector<int>{10, 30}));
}

// Hidden, the window gives the crop tool back, also when another picker was chosen after it.
TEST_F(ColorInfoWindowTest, HidingTheWindowGivesTheCropToolBackWhicheverToolIsChosen) {
    CToolManager manager;
    for (const int slot : {0, 3, int(CToolManager::kColorInfoPickTool)})
        manager.SetTool(slot, new CToolHandler(nullptr, QCursor(), nullptr));
    m_window->SetLinks(&manager, nullptr, 9);
    for (const int chosen : {3, int(CToolManager::kColorInfoPickTool)}) {
        m_window->show();
        manager.SelectTool(static_cast<std::uint8_t>(chosen));
        ASSERT_EQ(manager.GetCurrentIndex(), chosen);
        m_window->hide();
        EXPECT_EQ(manager.GetCurrentIndex(), 0) << chosen;
    }
    m_window->SetLinks(nullptr, nullptr, 9);
}

TEST_F(ColorInfoWindowTest, ReadingsThroughTheDisplayTables) {
    m_window->AddPoint(10, 20, 200, 100);
    m_window->AddPoint(30, 40, 200, 100);
    std::uint8_t inverse[256];
    std::uint8_t identity[256];
    for (int i = 0; i < 256; ++i) {
        inverse[i] = static_cast<std::uint8_t>(255 - i);
        identity[i] = static_cast<std::uint8_t>(i);
    }
    m_window->RefreshThroughTables(inverse, identity, identity);
    EXPECT_EQ(m_window->GetRow(1)->GetChannels()[0], 245);
    EXPECT_EQ(m_window->GetRow(1)->GetChannels()[1], 20);
    EXPECT_EQ(m_window->GetRow(2)->GetChannels()[0], 225);
    // A missing table changes nothing.
    m_window->RefreshThroughTables(identity, nullptr, identity);
    EXPECT_EQ(m_window->GetRow(1)->GetChannels()[0], 245);
}

TEST_F(ColorInfoWindowTest, AScannerSourceGivesCompactRows) {
    m_window->SetCompactReadouts(true);
    for (int row = 0; row < 6; ++row) {
        const CColorInfoView* view = m_window->GetRow(row);
        EXPECT_FALSE(view->m_bShowSign);
        EXPECT_FALSE(view->m_bShowValueBox);
        EXPECT_EQ(view->m_Gaps, (std::array<std::int16_t, 4>{3, 3, 3, 3}));
    }
    // No preview window: no camera, the value is 0.
    m_window->AddPoint(10, 5, 200, 100);
    EXPECT_FLOAT_EQ(m_window->GetRow(1)->GetValue(), 0.0f);
    m_window->SetCompactReadouts(false);
    EXPECT_TRUE(m_window->GetRow(0)->m_bShowValueBox);
    EXPECT_EQ(m_window->GetRow(0)->m_Gaps, (std::array<std::int16_t, 4>{6, 3, 3, 3}));
}

// Image data without a preview picture of its own.
class CEmptyImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
};

class CDataPreview : public tools_test::CFakePreview {
public:
    CImageData* GetImageData() override { return m_data; }
    CImageData* m_data = nullptr;
};

class CHiresView : public CInfoView {
public:
    IPreviewWindowLink* GetPreviewWindow() override { return &m_preview; }
    bool IsHiresActive() const override { return m_hires; }
    CDataPreview m_preview;
    bool m_hires = false;
};

// The capture flow's full-resolution picture: 4 x 4 pixels of (4000, 8000, 12000).
class CHiresInfoWindow : public CColorInfoWindow {
public:
    using CColorInfoWindow::CColorInfoWindow;
    bool GetHiresSamplePicture(const std::uint16_t*& pixels, int& width, int& height) override {
        ++m_asked;
        pixels = m_picture.data();
        width = height = 4;
        return true;
    }
    std::vector<std::uint16_t> m_picture = [] {
        std::vector<std::uint16_t> picture;
        for (int i = 0; i < 16; ++i)
            picture.insert(picture.end(), {4000, 8000, 12000});
        return picture;
    }();
    int m_asked = 0;
};

// While the preview renders at full resolution a point is read from the capture flow's
// picture; otherwise from the image data's own preview (here none: a black reading).
TEST(ColorInfoHiresTest, APointIsReadFromTheFullResolutionPictureOnlyWhileItIsShown) {
    CImageCorrection correction;
    CEmptyImageData data;
    data.SetCorrection(&correction);
    CHiresView view;
    view.m_preview.m_data = &data;
    CHiresInfoWindow window(nullptr, &view);
    ASSERT_TRUE(window.Create(187, nullptr));

    window.AddPoint(10, 10, 40, 40);
    EXPECT_EQ(window.m_asked, 0);
    EXPECT_EQ(window.GetRow(1)->GetChannels()[0], 0);

    view.m_hires = true;
    window.RefreshPoints();
    EXPECT_EQ(window.m_asked, 1);
    const auto channels = window.GetRow(1)->GetChannels();
    EXPECT_GT(channels[0], 0);
    EXPECT_LT(channels[0], channels[1]);
    EXPECT_LT(channels[1], channels[2]);
    data.SetCorrection(nullptr);
}

} // namespace color_info_window_test
