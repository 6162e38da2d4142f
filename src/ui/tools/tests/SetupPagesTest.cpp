// The General, contrast, texture and colour-correction pages: value mapping, ranges and
// limits, the spin buttons and what counts as a change.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include "film/FrameManager.h"
#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "settings/ImageDescription.h"
#include "ui/frame/MirrorMenu.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/ResourceImages.h"
#include "ui/tools/SetupPageCorrections.h"
#include "ui/tools/SetupPageGeneral.h"
#include "ui/tools/tests/ToolsTestSupport.h"

namespace setup_pages_test {

using namespace tools_test;

class SetupPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context.preview = &m_preview;
        m_description.m_resolution = 600;
        m_description.m_zoom = 100.0f;
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    // The page filled from the records and set up as the sheet does it.
    template <class Page>
    std::unique_ptr<Page> MakePage() {
        auto page = std::make_unique<Page>(&m_scratch, m_context);
        page->SetFromRecord(&m_correction, &m_description);
        page->OnInitDialog();
        return page;
    }
    std::size_t CountBoxes() { return GetHeadlessMessageBoxPresenter().TakeShown().size(); }
    // The user leaves an edit field of the page.
    static void Leave(CSetupPage* page, int id) { emit page->Item<QLineEdit>(id)->editingFinished(); }
    // The user picks an entry of a list of the page.
    static void Choose(CSetupPage* page, int id, int index) {
        SetComboSelIndex(page, id, index);
        emit page->Item<QComboBox>(id)->activated(index);
    }

    CFakePreview m_preview;
    CSetupSheetContext m_context;
    CSetupPageScratch m_scratch;
    CImageCorrection m_correction;
    CImageDescription m_description;
};

TEST_F(SetupPagesTest, GeneralColourModeComboMapsToTheCorrectionMode) {
    const int modes[] = {0, 1, 2, 5, 3, 4};
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(CSetupPageGeneral::ModeFromIndex(index), modes[index]);
        EXPECT_EQ(CSetupPageGeneral::IndexFromMode(modes[index]), index);
    }
    EXPECT_EQ(CSetupPageGeneral::ModeFromIndex(-1), 0);
    m_correction.m_mode = 3;
    auto page = MakePage<CSetupPageGeneral>();
    EXPECT_EQ(GetComboSelIndex(page.get(), 1070), 4);
    SetComboSelIndex(page.get(), 1070, 3);
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_description, &m_correction);
    EXPECT_EQ(m_correction.m_mode, 5);
    EXPECT_EQ(GetCurrentColorMode(), 5);
    EXPECT_TRUE(page->IsChanged());
}

TEST_F(SetupPagesTest, GeneralZoomPassesTheFieldCheckButNotThePageRange) {
    auto page = MakePage<CSetupPageGeneral>();
    SetItemText(page.get(), 1079, QStringLiteral("9700"));
    Leave(page.get(), 1079);
    EXPECT_EQ(CountBoxes(), 0u);
    EXPECT_FALSE(page->DoDataExchange(true));
    EXPECT_EQ(CountBoxes(), 1u);
    SetItemText(page.get(), 1079, QStringLiteral("10000"));
    Leave(page.get(), 1079);
    EXPECT_EQ(CountBoxes(), 1u);
    EXPECT_EQ(GetItemText(page.get(), 1079), QStringLiteral("100"));
}

TEST_F(SetupPagesTest, GeneralResolutionStaysInsideTheLimitOfTheSource) {
    CLimitImageData data;
    m_context.imageData = &data;
    auto page = MakePage<CSetupPageGeneral>();
    // Above the source's 4000 at 100 %: the range message and the previous value.
    SetItemText(page.get(), 1073, QStringLiteral("5000"));
    Leave(page.get(), 1073);
    EXPECT_EQ(CountBoxes(), 1u);
    EXPECT_EQ(GetItemText(page.get(), 1073), QStringLiteral("600"));
    SetItemText(page.get(), 1073, QStringLiteral("3000"));
    Leave(page.get(), 1073);
    EXPECT_EQ(CountBoxes(), 0u);
    // Doubling the zoom halves the limit: the resolution follows it down.
    SetItemText(page.get(), 1079, QStringLiteral("200"));
    Leave(page.get(), 1079);
    EXPECT_EQ(GetItemText(page.get(), 1073), QStringLiteral("2000"));
    EXPECT_EQ(page->Spin(1026)->GetUpper(), 2000);
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_description, &m_correction);
    EXPECT_EQ(m_description.m_resolution, 2000);
    EXPECT_EQ(m_description.m_zoom, 200.0f);
}

// A scan source that throws: the zoom check reports it (once, in a box), the resolution check
// keeps quiet; both leave the page's values as they were.
TEST_F(SetupPagesTest, GeneralLimitChecksSurviveAFailingSource) {
    CLimitImageData data;
    m_context.imageData = &data;
    auto page = MakePage<CSetupPageGeneral>();
    data.m_scanner->m_failing = true;
    SetItemText(page.get(), 1079, QStringLiteral("200"));
    Leave(page.get(), 1079);
    const auto boxes = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].m_text.find(u"the scanner does not answer"), std::u16string::npos);
    SetItemText(page.get(), 1073, QStringLiteral("3000"));
    Leave(page.get(), 1073);
    EXPECT_EQ(CountBoxes(), 0u);
    EXPECT_EQ(GetItemText(page.get(), 1073), QStringLiteral("600"));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_description, &m_correction);
    EXPECT_EQ(m_description.m_resolution, 600);
}

TEST_F(SetupPagesTest, GeneralCameraListsTheIsoValuesOfTheBackAndSnapsBackFromPreview) {
    m_preview.m_camera = true;
    struct Case {
        float low, high;
        QStringList list;
    };
    const Case cases[] = {{100.0f, 400.0f, {"100", "200", "400"}}, {0.0f, 0.0f, {"50", "100", "200", "400"}}};
    for (const Case& c : cases) {
        m_preview.m_isoLow = c.low;
        m_preview.m_isoHigh = c.high;
        m_description.m_iso = 100.0f;
        m_description.m_captureType = 0;
        auto page = MakePage<CSetupPageGeneral>();
        auto* iso = page->Item<QComboBox>(1072);
        QStringList shown;
        for (int i = 0; i < iso->count(); ++i)
            shown << iso->itemText(i);
        EXPECT_EQ(shown, c.list);
        EXPECT_EQ(iso->currentText(), QStringLiteral("100"));
        EXPECT_EQ(page->Item<QComboBox>(1445)->currentText(), QStringLiteral("Single Shot"));
        Choose(page.get(), 1445, 0);
        EXPECT_EQ(page->Item<QComboBox>(1445)->currentText(), QStringLiteral("Single Shot"));
        ASSERT_TRUE(page->DoDataExchange(true));
        page->StoreToRecord(&m_description, &m_correction);
        EXPECT_EQ(m_description.m_iso, 100.0f);
        EXPECT_EQ(m_description.m_captureType, 0u);
        EXPECT_FALSE(page->IsChanged());
    }
}

// A field that the device does not use hides with its label (a scanner's page showed "ISO"
// beside nothing, a camera's "Descreen" and the other scanner rows); each label names its
// field, and the spin arrows have names.
TEST_F(SetupPagesTest, GeneralRowLabelsShowExactlyWithTheirFields) {
    for (bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "camera" : "scanner");
        m_preview.m_camera = camera;
        auto page = MakePage<CSetupPageGeneral>();
        page->show();
        auto* grid = page->findChild<QGridLayout*>();
        ASSERT_NE(grid, nullptr);
        int rows = 0;
        for (int row = 0; row < grid->rowCount(); ++row) {
            QLayoutItem* left = grid->itemAtPosition(row, 0);
            QLayoutItem* right = grid->itemAtPosition(row, 1);
            auto* label = left ? qobject_cast<QLabel*>(left->widget()) : nullptr;
            // A number row's field sits in a cell with its spin button.
            QWidget* field = !right ? nullptr
                             : right->widget() ? right->widget()
                             : right->layout() && right->layout()->count() > 0 ? right->layout()->itemAt(0)->widget()
                                                                               : nullptr;
            if (!label || !field || field == label)
                continue;
            ++rows;
            EXPECT_EQ(label->isVisible(), field->isVisible()) << label->text().toStdString();
            // A screen reader names the field by its label.
            EXPECT_EQ(label->buddy(), field) << label->text().toStdString();
        }
        for (QToolButton* arrow : page->findChildren<QToolButton*>())
            EXPECT_FALSE(arrow->accessibleName().isEmpty());
        EXPECT_GE(rows, 9);
        EXPECT_EQ(page->Item<QWidget>(1072)->isVisible(), camera);
        EXPECT_EQ(page->Item<QWidget>(1074)->isVisible(), !camera);
    }
}

// Each rotation entry shows the picture of its turn; the mirror box switches all four to
// their mirrored pictures, and the chosen turn stays chosen.
TEST_F(SetupPagesTest, GeneralRotationEntriesShowTheirTurnMirroredWithTheMirrorBox) {
    // Icon n is one colour, its red and green parts naming n.
    class CNumberedIcons : public IResourceImageSource {
    public:
        CNumberedIcons() { SetResourceImageSource(this); }
        ~CNumberedIcons() override { SetResourceImageSource(nullptr); }
        QPixmap LoadBitmap(const QString&) override { return {}; }
        QPixmap LoadIcon(int id) override {
            QPixmap pixmap(16, 16);
            pixmap.fill(QColor(id / 256, id % 256, 7));
            return pixmap;
        }
    } icons;
    auto imageIdAt = [](CThemeComboBox* combo, int position) {
        const CMirrorEntry* entry = combo->GetMirror()->Find(position, kComboByPosition);
        if (!entry || entry->image.isNull())
            return -1;
        const QColor colour = entry->image.toImage().pixelColor(8, 8);
        return colour.red() * 256 + colour.green();
    };
    m_description.m_rotation = 90;
    m_description.m_mirror = false;
    auto page = MakePage<CSetupPageGeneral>();
    page->DoDataExchange(false);
    auto* rotation = page->Item<CThemeComboBox>(2035);
    ASSERT_NE(rotation, nullptr);
    const int plain[] = {2056, 2058, 2054, 2057};
    const int mirrored[] = {2055, 2049, 2053, 2051};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(imageIdAt(rotation, i), plain[i]) << i;
    EXPECT_EQ(rotation->currentIndex(), 1);

    page->Item<QCheckBox>(1078)->click();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(imageIdAt(rotation, i), mirrored[i]) << i;
    EXPECT_EQ(rotation->currentIndex(), 1);
    EXPECT_EQ(rotation->itemText(1), QStringLiteral("90"));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_description, &m_correction);
    EXPECT_EQ(m_description.m_rotation, 90);
    EXPECT_TRUE(m_description.m_mirror);

    page->Item<QCheckBox>(1078)->click();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(imageIdAt(rotation, i), plain[i]) << i;
}

TEST_F(SetupPagesTest, GeneralScannerFrameComboFollowsTheFrameIds) {
    // The frame manager's list, which the preview window's frame list shows line for line.
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vantrel-frame-ids";
    std::filesystem::create_directories(folder);
    CFileSpec prefs;
    prefs.SetPath(folder.string());
    CFrameManager frames(prefs);
    frames.GetFrameMenu() = {1, 7, 9, -1};
    CFrameManager* previousFrames = GetFrameManager();
    SetFrameManager(&frames);
    m_description.m_frame = 7;
    auto page = MakePage<CSetupPageGeneral>();
    EXPECT_EQ(page->Item<QComboBox>(1445)->currentText(), QStringLiteral("6 x 6"));
    Choose(page.get(), 1445, 2);
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_description, &m_correction);
    EXPECT_EQ(m_description.m_frame, 9u);
    EXPECT_EQ(m_description.m_framePosition, 255);
    SetFrameManager(previousFrames);
}

// The resize-level list marks each level available (item data 1) or not (0): level 2 where
// the scanner device's step changes with the level or its model is of the newest family,
// level 3 where the scan source has a variable-width sensor and the image's frame is not one
// of the frames with their own type. The note on level 3 shows only without a variable-width
// sensor.
TEST_F(SetupPagesTest, GeneralResizeLevelsAreAvailableAsTheScannerAndTheFrameAllow) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vantrel-resize-levels";
    std::filesystem::create_directories(folder);
    CFileSpec prefs;
    prefs.SetPath(folder.string());
    CFrameManager frames(prefs);
    CFrameManager* previousFrames = GetFrameManager();
    SetFrameManager(&frames);
    struct Case {
        int model;
        bool stepAtLevel2;
        std::uint32_t frame;
        std::uint8_t imageLevel;
        int level2, level3;
        bool note;
    };
    // Model 2: older family, fixed-width sensor; model 5: newest family, variable width;
    // frame 4 has its own type, frame 1 not.
    const Case cases[] = {
        {2, false, 1, 2, 0, 0, true},
        {2, true, 1, 2, 1, 0, true},
        {5, false, 1, 3, 1, 1, false},
        {5, false, 4, 3, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " frame " << c.frame);
        CLimitImageData data;
        CImageDescription image;
        image.m_frame = c.frame;
        image.m_resizeLevel = c.imageLevel;
        data.SetDescription(&image);
        CImageDescription own;
        own.m_resizeLevel = 0;
        data.m_scanner->SetImageDescription(&own);
        data.m_scanner->SetModel(c.model);
        data.m_scanner->m_stepAtLevel2 = c.stepAtLevel2;
        m_context.imageData = &data;
        m_description.m_resizeLevel = 3;
        auto page = MakePage<CSetupPageGeneral>();
        page->show();
        auto* levels = page->Item<CThemeComboBox>(1080);
        ASSERT_EQ(levels->count(), 3);
        EXPECT_EQ(levels->itemData(0, kResizeLevelAvailableRole).toInt(), 1);
        EXPECT_EQ(levels->itemData(1, kResizeLevelAvailableRole).toInt(), c.level2);
        EXPECT_EQ(levels->itemData(2, kResizeLevelAvailableRole).toInt(), c.level3);
        // The page's own level is selected last, available or not.
        EXPECT_EQ(levels->currentIndex(), 2);
        EXPECT_EQ(page->Item<QWidget>(2084)->isVisible(), c.note);
        EXPECT_EQ(own.m_resizeLevel, 0) << "the scanner's own description keeps its level";
        m_context.imageData = nullptr;
    }
    // Without a frame manager only the first level is listed.
    SetFrameManager(nullptr);
    CLimitImageData data;
    m_context.imageData = &data;
    auto page = MakePage<CSetupPageGeneral>();
    EXPECT_EQ(page->Item<QComboBox>(1080)->count(), 1);
    m_context.imageData = nullptr;
    SetFrameManager(previousFrames);
}

TEST_F(SetupPagesTest, ContrastGammaIsShownLessOneAndItsSpinStaysInsideZeroToThree) {
    m_correction.m_gamma = 1.0f;
    auto page = MakePage<CSetupPageContrast>();
    SetItemText(page.get(), 1051, QStringLiteral("0.5"));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_FLOAT_EQ(m_correction.m_gamma, 1.5f);
    const struct {
        const char* start;
        int step;
        const char* shown;
    } steps[] = {{"2.99", 1, "3.00"}, {"3.00", 1, "3.00"}, {"0.01", -1, "0.00"}, {"0.00", -1, "0.00"}, {"1.5", 1, "1.51"}};
    for (const auto& s : steps) {
        SetItemText(page.get(), 1051, QString::fromUtf8(s.start));
        page->Spin(1031)->Step(s.step);
        EXPECT_EQ(GetItemText(page.get(), 1051), QString::fromUtf8(s.shown)) << s.start;
    }
}

// The contrast page's lightness reaches a record's luminance curve: its lift point follows
// 2 + 2.5 x lightness and its upper point goes to 50; a record without render curves gets none.
TEST_F(SetupPagesTest, ContrastLightnessMovesTheRecordsLuminanceCurve) {
    auto page = MakePage<CSetupPageContrast>();
    SetItemText(page.get(), 1052, QStringLiteral("40"));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.m_lightness, 40);
    EXPECT_EQ(m_correction.GetLuminanceCurve(), nullptr);

    m_correction.CreateRenderCurves();
    ASSERT_NE(m_correction.GetLuminanceCurve(), nullptr);
    SetItemText(page.get(), 1052, QStringLiteral("41"));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    const CPointCurve& curve = *m_correction.GetLuminanceCurve();
    ASSERT_GT(curve.GetPointCount(), 2);
    EXPECT_EQ(curve.GetPoint(1).m_x, 2);
    EXPECT_EQ(curve.GetPoint(1).m_y, 104) << "2 + 41 x 250 / 100";
    EXPECT_EQ(curve.GetPoint(2).m_x, 50);
    EXPECT_EQ(curve.GetPoint(2).m_y, 50);
}

TEST_F(SetupPagesTest, TextureRadiusIsStoredInTenthsAndRefusedBelowATenth) {
    auto page = MakePage<CSetupPageTexture>();
    SetItemText(page.get(), 1020, QStringLiteral("0.25"));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.m_usmRadius, 3);
    page->SetFromRecord(&m_correction, &m_description);
    page->DoDataExchange(false);
    EXPECT_EQ(GetItemText(page.get(), 1020), QStringLiteral("0.3"));
    SetItemText(page.get(), 1020, QStringLiteral("0.05"));
    EXPECT_FALSE(page->DoDataExchange(true));
    EXPECT_EQ(CountBoxes(), 1u);
    SetItemText(page.get(), 1020, QStringLiteral("4.95"));
    page->Spin(1034)->Step(1);
    EXPECT_EQ(GetItemText(page.get(), 1020), QStringLiteral("5.0"));
}

TEST_F(SetupPagesTest, TextureEnablesDustForAScannerAndColourNoiseForACamera) {
    for (bool camera : {true, false}) {
        m_preview.m_camera = camera;
        auto page = MakePage<CSetupPageTexture>();
        for (int id : {1025, 1039, 1128})
            EXPECT_EQ(IsDlgItemEnabled(page.get(), id), !camera) << id;
        for (int id : {1040, 1026, 1129})
            EXPECT_EQ(IsDlgItemEnabled(page.get(), id), camera) << id;
    }
}

TEST_F(SetupPagesTest, ColourCorrectionMatrixIdsAndColumnSpins) {
    EXPECT_EQ(CSetupPageCC::MatrixEditId(5, 4), 1117);
    EXPECT_EQ(CSetupPageCC::MatrixEditId(5, 5), 1116);
    EXPECT_EQ(CSetupPageCC::MatrixEditId(3, 2), 1101);
    EXPECT_EQ(CSetupPageCC::MatrixEditId(0, 0), 1081);
    auto page = MakePage<CSetupPageCC>();
    page->Item<QRadioButton>(1130)->setChecked(true);
    SetItemText(page.get(), 1101, QStringLiteral("499"));
    page->Spin(1123)->Step(1);
    EXPECT_EQ(GetItemText(page.get(), 1101), QStringLiteral("500"));
    page->Spin(1123)->Step(1);
    EXPECT_EQ(GetItemText(page.get(), 1101), QStringLiteral("500"));
    EXPECT_EQ(GetItemText(page.get(), 1100), QStringLiteral("0"));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.m_colorCorr[6 * 3 + 2], 500);
}

// Each edit that an older changed test missed now counts as a change; no edit, none.
TEST_F(SetupPagesTest, EveryRealEditMarksItsPageChanged) {
    m_correction.m_gamma = 1.2f;
    m_correction.m_usmRadius = 10;
    m_description.m_iso = 100.0f;
    const auto contrast = [this](const std::function<void(QWidget*)>& edit) {
        auto page = MakePage<CSetupPageContrast>();
        edit(page.get());
        page->DoDataExchange(true);
        page->StoreToRecord(&m_correction);
        return page->IsChanged();
    };
    const auto texture = [this](const std::function<void(QWidget*)>& edit) {
        auto page = MakePage<CSetupPageTexture>();
        edit(page.get());
        page->DoDataExchange(true);
        page->StoreToRecord(&m_correction);
        return page->IsChanged();
    };
    const auto cc = [this](const std::function<void(QWidget*)>& edit) {
        auto page = MakePage<CSetupPageCC>();
        edit(page.get());
        page->DoDataExchange(true);
        page->StoreToRecord(&m_correction);
        return page->IsChanged();
    };
    const auto general = [this](bool camera, const std::function<void(QWidget*)>& edit) {
        m_preview.m_camera = camera;
        auto page = MakePage<CSetupPageGeneral>();
        edit(page.get());
        page->DoDataExchange(true);
        page->StoreToRecord(&m_description, &m_correction);
        return page->IsChanged();
    };
    const auto nothing = [](QWidget*) {};
    EXPECT_FALSE(contrast(nothing));
    EXPECT_TRUE(contrast([](QWidget* p) { SetItemText(p, 1051, QStringLiteral("0.5")); }));
    EXPECT_FALSE(texture(nothing));
    EXPECT_TRUE(texture([](QWidget* p) { SetItemText(p, 1020, QStringLiteral("1.2")); }));
    EXPECT_TRUE(texture([](QWidget* p) { SetDlgItemCheck(p, 1128, true); }));
    EXPECT_TRUE(texture([](QWidget* p) { SetDlgItemCheck(p, 1129, false); }));
    EXPECT_FALSE(cc(nothing));
    EXPECT_TRUE(cc([](QWidget* p) { SetItemText(p, 1052, QStringLiteral("15")); }));
    EXPECT_TRUE(cc([](QWidget* p) { SetItemText(p, 1117, QStringLiteral("-3")); }));
    EXPECT_FALSE(general(false, nothing));
    EXPECT_TRUE(general(false, [](QWidget* p) { SetDlgItemCheck(p, 1078, true); }));
    EXPECT_FALSE(general(true, nothing));
    EXPECT_TRUE(general(true, [](QWidget* p) { SetComboSelIndex(p, 1445, 2); }));
    EXPECT_TRUE(general(true, [](QWidget* p) { SetComboSelIndex(p, 1072, 2); }));
}

} // namespace setup_pages_test
