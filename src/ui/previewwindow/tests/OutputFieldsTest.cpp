// The output fields below the preview over a scanner of fixed geometry: height, width, zoom
// and file size computed from the description in every unit, entries turned back into the
// crop and zoom, the resolution list, the range messages and the delayed commit.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/DPICombo.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace output_fields_test {

class OutputFieldsTest : public testing::Test {
protected:
    void SetUp() override {
        m_data.SetCorrection(&m_rig.m_correction);
        m_data.SetDescription(&m_rig.m_description);
        m_data.SetColorManager(&m_rig.m_colorManager);
        m_data.UseSource(&m_scanner);
        m_window = m_rig.MakeWindow();
        m_window->SetImageData(&m_data);
        m_window->m_showMessage = [this](const QString& text) { m_messages.push_back(text); };
        CImageDescription& d = m_rig.m_description;
        d.m_zoom = 100.0f;
        d.m_resolution = 300;
        d.m_cropTop = 0.0f;
        d.m_cropBottom = 2.54f;
        d.m_cropLeft = 0.0f;
        d.m_cropRight = 3.81f;
        d.m_rotation = 0;
        m_rig.Preferences().SetMeasureUnit(0);
    }
    void TearDown() override { m_rig.Preferences().SetMeasureUnit(0); }
    QString Field(int id) { return m_window->GetOutputField(id)->text(); }
    QStringList ResolutionItems() {
        QStringList items;
        auto* combo = dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo));
        for (int i = 0; combo && i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    QComboBox* ResolutionCombo() { return dynamic_cast<QComboBox*>(m_window->GetControl(kResolutionCombo)); }

    CWindowRig m_rig;
    CFixedGeometryScanner m_scanner;
    CSourcedImageData m_data;
    std::unique_ptr<CPreviewWindow> m_window;
    QStringList m_messages;
};

TEST_F(OutputFieldsTest, HeightAndWidthInEveryUnitAndSwappedByAQuarterTurn) {
    const struct {
        int unit;
        int rotation;
        const char* height;
        const char* width;
    } cases[] = {
        {0, 0, "2.54", "3.81"}, {2, 0, "300", "450"}, {1, 0, "1.00", "1.50"},
        {0, 90, "3.81", "2.54"}, {2, 270, "450", "300"}, {1, 180, "1.00", "1.50"},
    };
    for (const auto& c : cases) {
        m_rig.Preferences().SetMeasureUnit(c.unit);
        m_rig.m_description.m_rotation = static_cast<std::int16_t>(c.rotation);
        m_window->UpdateOutputSize(true);
        EXPECT_EQ(Field(kCroppedHeightField), c.height) << c.unit << " " << c.rotation;
        EXPECT_EQ(Field(kCroppedWidthField), c.width) << c.unit << " " << c.rotation;
        EXPECT_EQ(Field(kZoomField), "100");
    }
}

TEST_F(OutputFieldsTest, AnEntryInTheHeightFieldOfATurnedImageIsCommittedAsAWidth) {
    m_rig.m_description.m_rotation = 90;
    m_window->UpdateOutputSize(true);
    m_window->GetOutputField(kCroppedHeightField)->setText("5.00");
    m_window->OnOutputFieldKillFocus(kCroppedHeightField);
    const CImageDescription& d = m_rig.m_description;
    // The width axis now gives 5 cm of output; the crop itself stays.
    EXPECT_NEAR(d.m_zoom * (d.m_cropRight - d.m_cropLeft) / 100.0f, 5.0f, 0.001f);
    EXPECT_FLOAT_EQ(d.m_cropRight, 3.81f);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 2.54f);
    EXPECT_EQ(Field(kCroppedHeightField), "5.00");
}

TEST_F(OutputFieldsTest, APixelEntryWithinATenthOfAMillimetreChangesNothing) {
    m_rig.Preferences().SetMeasureUnit(2);
    m_window->UpdateOutputSize(true);
    const CImageDescription before = m_rig.m_description;
    m_window->GetOutputField(kCroppedHeightField)->setText("301");
    m_window->OnOutputFieldKillFocus(kCroppedHeightField);
    EXPECT_TRUE(m_rig.m_description == before);

    m_window->GetOutputField(kCroppedHeightField)->setText("302");
    m_window->OnOutputFieldKillFocus(kCroppedHeightField);
    EXPECT_FALSE(m_rig.m_description == before);
    EXPECT_EQ(Field(kCroppedHeightField), "302");
}

TEST_F(OutputFieldsTest, AWantedExtentBeyondTheSourceCropsFivePercentInEachSide) {
    CImageDescription& d = m_rig.m_description;
    d.m_cropTop = d.m_cropBottom = d.m_cropLeft = d.m_cropRight = 0.0f;
    m_window->UpdateOutputSize(true);
    m_window->CommitOutputHeight(3000.0f, 0.01f);
    EXPECT_FLOAT_EQ(d.m_cropTop, 0.05f * 24.0f);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 0.95f * 24.0f);
    EXPECT_NEAR(d.m_zoom * (d.m_cropBottom - d.m_cropTop) / 100.0f, 30.0f, 0.001f);
}

TEST_F(OutputFieldsTest, ATypedWidthShowsItsCropFrameOverTheWholeHeight) {
    CImageDescription& d = m_rig.m_description;
    d.m_cropTop = d.m_cropBottom = d.m_cropLeft = d.m_cropRight = 0.0f;
    CPreview* view = m_window->GetPreview();
    ASSERT_TRUE(view && view->m_pCropTracker);
    view->m_pCropTracker->m_pImageData = &m_data;
    // The preview shows the 36 x 24 cm source at 10 pixels a centimetre.
    view->m_rcImage = CRect(0, 0, 360, 240);
    m_window->UpdateOutputSize(true);
    ASSERT_TRUE(view->m_pCropTracker->m_rect.IsRectEmpty());
    m_window->GetOutputField(kCroppedWidthField)->setText("12.00");
    m_window->OnOutputFieldKillFocus(kCroppedWidthField);
    // 12 cm centred across, the whole height along.
    EXPECT_FLOAT_EQ(d.m_cropLeft, 12.0f);
    EXPECT_FLOAT_EQ(d.m_cropRight, 24.0f);
    EXPECT_EQ(view->m_pCropTracker->m_rect, CRect(120, 0, 240, 240));
}

TEST_F(OutputFieldsTest, TheResolutionListFollowsTheZoomAndTheDeviceLevels) {
    const struct {
        float zoom;
        const char* items;
    } cases[] = {
        {200.0f, "72,200,300,400,600,667,1000,1200,1500,2000,3000"},
        {100.0f, "72,200,300,400,600,1000,1200,1333,1500,2000,3000,4000"},
    };
    for (const auto& c : cases) {
        m_rig.m_description.m_zoom = c.zoom;
        m_window->FillResolutionCombo();
        EXPECT_EQ(ResolutionItems().join(','), c.items) << c.zoom;
        EXPECT_EQ(ResolutionCombo()->currentText(), "300");
    }
}

TEST_F(OutputFieldsTest, TypedResolutionsAreRaisedToThirtyOrRefusedAboveTheMaximum) {
    m_rig.m_description.m_zoom = 200.0f;
    m_window->FillResolutionCombo();
    ResolutionCombo()->setEditText("29");
    m_window->OnOutputFieldKillFocus(kResolutionCombo);
    EXPECT_EQ(m_rig.m_description.m_resolution, 30);
    EXPECT_EQ(ResolutionCombo()->currentText(), "30");
    EXPECT_TRUE(m_messages.isEmpty());

    ResolutionCombo()->setEditText("5000");
    m_window->OnOutputFieldKillFocus(kResolutionCombo);
    EXPECT_EQ(m_rig.m_description.m_resolution, 30);
    EXPECT_EQ(ResolutionCombo()->currentText(), "30");
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("30") && m_messages[0].contains("4000")) << m_messages[0].toStdString();
}

TEST_F(OutputFieldsTest, NativeResolutionsLieWithinOnePercentOfAnOpticalLevel) {
    m_scanner.m_levels = {3200.0f};
    m_scanner.SetImageDescription(&m_rig.m_description);
    for (const auto& [dpi, native] : {std::pair{3169, true}, {3231, true}, {3167, false}, {3233, false}, {3200, true}})
        EXPECT_EQ(IsNativeResolution(dpi), native) << dpi;
    m_rig.m_description.m_zoom = 200.0f;
    EXPECT_TRUE(IsNativeResolution(1600));
    EXPECT_FALSE(IsNativeResolution(3200));
}

TEST_F(OutputFieldsTest, WithACameraSelectedNoResolutionIsNative) {
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    {
        CDeviceSearchScope startUp;
        m_window->InitializeHardware();
    }
    ASSERT_TRUE(m_window->IsCameraDeviceSelected());
    m_data.UseSource(&m_scanner);
    m_scanner.m_levels = {3200.0f};
    m_scanner.SetImageDescription(&m_rig.m_description);
    m_window->FillResolutionCombo();
    auto* combo = dynamic_cast<CDPICombo*>(m_window->GetControl(kResolutionCombo));
    ASSERT_NE(combo, nullptr);
    ASSERT_GT(combo->count(), 0);
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_FALSE(combo->IsNativeItem(i)) << combo->itemText(i).toStdString();
    EXPECT_FALSE(combo->IsNativeItem(-1));
    EXPECT_FALSE(combo->IsNativeItem(combo->count()));
}

TEST_F(OutputFieldsTest, AZoomOutOfRangeShowsItsMessageOnceAndTheLastValidZoomComesBack) {
    m_window->SetZoom(150.0f);
    EXPECT_EQ(m_window->GetLastValidZoom(), 150);
    m_window->SetZoom(0.0f);
    ASSERT_EQ(m_messages.size(), 1);
    // The maximum zoom at 300 ppi: twice the first level, times 100, over the resolution.
    EXPECT_TRUE(m_messages[0].contains("1") && m_messages[0].contains("2666")) << m_messages[0].toStdString();
    EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, 150.0f);
    EXPECT_EQ(Field(kZoomField), "150");
    m_window->SetZoom(5000.0f);
    EXPECT_EQ(m_messages.size(), 2);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, 150.0f);

    // While the message shows, a second refusal neither shows one nor restores; the guard is
    // down again afterwards.
    m_window->m_showMessage = [this](const QString& text) {
        m_messages.push_back(text);
        m_rig.m_description.m_zoom = 120.0f;
        m_window->SetZoom(0.0f);
        EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, 120.0f);
    };
    m_window->SetZoom(0.0f);
    EXPECT_EQ(m_messages.size(), 3);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, 150.0f);
    m_window->SetZoom(0.0f);
    EXPECT_EQ(m_messages.size(), 4);
}

// A message of the window hides the image data's progress window first.
TEST_F(OutputFieldsTest, AZoomMessageHidesTheProgressWindowFirst) {
    QWidget progress;
    progress.show();
    m_rig.m_app.SetProgressWindowSource([&progress] { return &progress; });
    bool hiddenWhenShown = false;
    m_window->m_showMessage = [&](const QString&) { hiddenWhenShown = !progress.isVisible(); };
    COutputEditUpDownArrow* zoom = m_window->GetOutputField(kZoomField);
    zoom->setText("0");
    m_window->OnOutputFieldKillFocus(kZoomField);
    EXPECT_TRUE(hiddenWhenShown);
    EXPECT_FALSE(progress.isVisible());
    m_rig.m_app.SetProgressWindowSource(nullptr);
}

TEST_F(OutputFieldsTest, FileSizesOutsideTheRangeAndDegenerateCropsAreRefused) {
    const struct {
        float cropTop, cropBottom, cropLeft, cropRight;
        const char* typed;
        const char* message;
    } cases[] = {
        {0.0f, 2.54f, 0.0f, 3.81f, "0", "0.01"},
        {0.0f, 2.54f, 0.0f, 3.81f, "4097", "4096"},
        {1.0f, 0.0f, 0.0f, 0.0f, "5", "The output size is not valid. The height and width must be larger than zero!."},
    };
    for (const auto& c : cases) {
        m_messages.clear();
        CImageDescription& d = m_rig.m_description;
        d.m_cropTop = c.cropTop;
        d.m_cropBottom = c.cropBottom;
        d.m_cropLeft = c.cropLeft;
        d.m_cropRight = c.cropRight;
        d.m_zoom = 100.0f;
        m_window->UpdateOutputSize(true);
        const QString shown = Field(kFileSizeField);
        m_window->GetOutputField(kFileSizeField)->setText(c.typed);
        m_window->OnOutputFieldKillFocus(kFileSizeField);
        ASSERT_EQ(m_messages.size(), 1) << c.typed;
        EXPECT_TRUE(m_messages[0].contains(c.message)) << m_messages[0].toStdString();
        EXPECT_FLOAT_EQ(d.m_zoom, 100.0f);
        EXPECT_EQ(Field(kFileSizeField), shown);
    }
}

TEST_F(OutputFieldsTest, AFileSizeFindsItsZoomAndASourceThatNeverGrowsEndsWithTheRangeMessage) {
    // 2.54 x 3.81 cm at 300 ppi in RGB: 300 x 450 pixels, 6 bytes each at zoom 100.
    m_rig.m_correction.m_mode = 1;
    m_window->UpdateOutputSize(true);
    const double atHundred = 300.0 * 450.0 * 6.0 / 1048576.0;
    m_window->SetZoomFromFileSize(static_cast<float>(atHundred * 4.0));
    EXPECT_NEAR(m_rig.m_description.m_zoom, 200.0f, 0.02f);
    EXPECT_TRUE(m_messages.isEmpty());

    // More than the largest zoom gives.
    m_window->SetZoomFromFileSize(4000.0f);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_NEAR(m_rig.m_description.m_zoom, 200.0f, 0.02f);
    m_messages.clear();

    m_scanner.m_heightExtent = m_scanner.m_widthExtent = 0.0f;
    CImageDescription& d = m_rig.m_description;
    d.m_cropTop = d.m_cropBottom = d.m_cropLeft = d.m_cropRight = 0.0f;
    const float zoom = d.m_zoom;
    m_window->SetZoomFromFileSize(10.0f);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_FLOAT_EQ(d.m_zoom, zoom);
}

TEST_F(OutputFieldsTest, TypingInTheZoomFieldCommitsWhenTheTimerFires) {
    m_window->show();
    m_window->UpdateOutputSize(true);
    COutputEditUpDownArrow* zoom = m_window->GetOutputField(kZoomField);
    zoom->setFocus();
    zoom->selectAll();
    QTest::keyClicks(zoom, "150");
    EXPECT_TRUE(m_window->IsCommitPending());
    EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, 100.0f);
    // The window's timer 1 fires.
    m_window->OnTimer(kFieldCommitTimerId);
    EXPECT_FALSE(m_window->IsCommitPending());
    EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, 150.0f);
    EXPECT_EQ(zoom->text(), "150");

    // A refresh of the fields cancels a pending commit.
    zoom->selectAll();
    QTest::keyClicks(zoom, "180");
    ASSERT_TRUE(m_window->IsCommitPending());
    m_window->UpdateOutputSize(true);
    EXPECT_FALSE(m_window->IsCommitPending());
    EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, 150.0f);
}

TEST_F(OutputFieldsTest, CtrlAInTheWidthFieldSelectsItsTextAndTheTypedWidthReplacesIt) {
    m_window->show();
    m_window->UpdateOutputSize(true);
    QLineEdit* width = m_window->GetOutputField(kCroppedWidthField);
    ASSERT_EQ(width->text(), QStringLiteral("3.81"));
    width->setFocus();
    width->end(false); // where a click past the text leaves the caret
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(width->selectedText(), QStringLiteral("3.81"));
    QTest::keyClicks(width, QStringLiteral("1.5"));
    EXPECT_EQ(width->text(), QStringLiteral("1.5"));
}

TEST_F(OutputFieldsTest, TheZoomCommandsZoomTheViewAndShowItsScale) {
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    auto* label = dynamic_cast<QLabel*>(m_window->GetControl(2027));
    ASSERT_NE(label, nullptr);
    const float before = view->GetZoomFactor();
    m_window->RunCommand(1024);
    EXPECT_GT(view->GetZoomFactor(), before);
    EXPECT_EQ(label->text(), QString::asprintf("%d%%", static_cast<int>(view->GetZoomFactor() * 100.0f)));
    const float zoomedIn = view->GetZoomFactor();
    m_window->RunCommand(1023);
    EXPECT_LT(view->GetZoomFactor(), zoomedIn);
    EXPECT_EQ(label->text(), QString::asprintf("%d%%", static_cast<int>(view->GetZoomFactor() * 100.0f)));
    // View > Actual Size (the application's command reaches the window's link): the view at
    // 100 %, and its text.
    IPreviewWindowLink* link = m_window.get();
    link->ZoomPreviewTo100();
    EXPECT_FLOAT_EQ(view->GetZoomFactor(), 1.0f);
    EXPECT_EQ(label->text(), QStringLiteral("100%"));
}


class CLimitsDetailWindow : public IPreviewDetailWindow {
public:
    bool IsWindowVisible() override { return false; }
    bool HasView() override { return false; }
    void KillUpdate(std::uint32_t) override {}
    void UpdateFeedbackAll(int, int, int) override {}
    void UpdateCorrected_TS(int, int) override {}
    bool IsFullRefreshMarked() override { return false; }
    void ClearFullRefreshMark() override {}
    void InvalidateCentreLimits() override { ++m_invalidations; }
    void MarkFullRefresh() override { ++m_fullRefreshes; }
    int m_invalidations = 0;
    int m_fullRefreshes = 0;
};

class CCursorReadout : public IPreviewColorInfo {
public:
    void RefreshMeasuringPoints() override {}
    void UpdateReadout(QPoint position, QSize, const std::uint16_t*, const std::uint16_t*) override {
        m_positions.push_back(position);
    }
    std::vector<QPoint> m_positions;
};

// The refresh after a refused resolution drops the detail views' centre limits when the zoom
// moved, and reads the colour under the resting cursor again for the changed corrections.
TEST_F(OutputFieldsTest, TheControlsRefreshDropsStaleDetailLimitsAndReadsTheColourUnderTheCursorAgain) {
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    CLimitsDetailWindow detail;
    CCursorReadout readout;
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.detailWindow = &detail;
    neighbours.colorInfo = &readout;
    view->SetNeighbours(neighbours);
    view->SetHasImage(true);
    const CRect image = view->GetImageRectCopy();
    const QPoint cursor(image.left + image.Width() / 2, image.top + image.Height() / 2);
    view->OnMouseMove(0, cursor.x(), cursor.y());
    ASSERT_EQ(readout.m_positions.size(), 1u);
    m_window->FillResolutionCombo();
    const struct {
        float zoom;
        int invalidations;
    } cases[] = {{250.0f, 1}, {250.0f, 1}, {100.0f, 2}};
    for (const auto& c : cases) {
        m_rig.m_description.m_zoom = c.zoom;
        readout.m_positions.clear();
        ResolutionCombo()->setEditText("50000");
        m_window->OnOutputFieldKillFocus(kResolutionCombo);
        EXPECT_EQ(detail.m_invalidations, c.invalidations) << c.zoom;
        ASSERT_FALSE(readout.m_positions.empty()) << c.zoom;
        EXPECT_EQ(readout.m_positions.back(), readout.m_positions.front());
    }
    // A zoom committed from its field drops them when the shown zoom moves, not otherwise.
    COutputEditUpDownArrow* zoom = m_window->GetOutputField(kZoomField);
    // A zoom that changes also marks the detail views for a full refresh.
    const struct {
        const char* typed;
        int invalidations, fullRefreshes;
    } typedZooms[] = {{"150", 3, 1}, {"150", 3, 1}, {"90", 4, 2}};
    for (const auto& c : typedZooms) {
        zoom->setText(c.typed);
        m_window->OnOutputFieldKillFocus(kZoomField);
        EXPECT_EQ(m_window->GetOutputField(kZoomField)->text(), c.typed);
        EXPECT_EQ(detail.m_invalidations, c.invalidations) << c.typed;
        EXPECT_EQ(detail.m_fullRefreshes, c.fullRefreshes) << c.typed;
    }
    neighbours.detailWindow = nullptr;
    neighbours.colorInfo = nullptr;
    view->SetNeighbours(neighbours);
}

} // namespace output_fields_test
