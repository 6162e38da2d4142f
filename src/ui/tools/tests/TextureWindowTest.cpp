// The texture window: typed and spun values reach the record with their ranges, a held spin
// refreshes only the detail views until its release renders once, switched-off groups store
// without rendering, Velorim never renders, the lens controls follow the capture file, the
// disclosure states come from the user links file, and a scanner keeps the colour noise value.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/CorrectionRefreshHold.h"
#include "ui/frame/CorrectionToolServices.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/tools/TextureWindow.h"

namespace texture_window_test {

class CTextureFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
};

class CTexturePreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_camera ? 1 : 0; }
    bool IsCameraMode() override { return m_camera; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    bool m_camera = false;
    CTextureFlow m_flow;
};

class CTextureView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int kind, int) override { m_renders.push_back(kind); }
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void KillUpdate() override { ++m_kills; }
    CTexturePreview m_window;
    std::vector<int> m_renders;
    int m_kills = 0;
};

class CRecordingDetails : public ITextureDetailViews {
public:
    bool IsShown() override { return true; }
    bool HasActiveUnlockedView() override { return true; }
    void UpdateDetailViews(bool rebuild) override { m_calls.push_back(rebuild ? "views rebuild" : "views"); }
    void UpdateFeedback(int kind) override { m_calls.push_back("feedback " + std::to_string(kind)); }
    std::vector<std::string> m_calls;
};

// Reload strips as plain widgets where the window asks for them.
class CStripTools : public ICorrectionReloadTools {
public:
    explicit CStripTools(QWidget* strip) : m_strip(strip) {}
    QWidget* GetWidget() override { return m_strip; }
    IReloadToolsPanel* GetPanel() override { return nullptr; }
    void SetState(bool) override {}
    void Enable(bool enable) override { m_enables.push_back(enable); }
    QWidget* m_strip;
    std::vector<bool> m_enables;
};

class CStripServices : public ICorrectionToolServices {
public:
    std::unique_ptr<ICorrectionReloadTools> CreateReloadTools(QWidget* parent, bool, QPoint position,
                                                              int kind) override {
        auto* strip = new QWidget(parent);
        strip->setGeometry(QRect(position, m_stripSize));
        auto tools = std::make_unique<CStripTools>(strip);
        m_byKind[kind] = tools.get();
        return tools;
    }
    QSize GetReloadToolsSize() override { return m_stripSize; }
    bool IsCorrectionUiOn() override { return true; }
    void SetCorrectionUiOn(bool) override {}
    std::map<int, CStripTools*> m_byKind; // owned by the window
    QSize m_stripSize{35, 23};
};

// Pixels that differ between two pictures of one size, compared in one format.
int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            count += x.pixel(column, row) != y.pixel(column, row) ? 1 : 0;
    return count;
}

class CTestTextureWindow : public CTextureWindow {
public:
    using CTextureWindow::CTextureWindow;
    bool IsPrimaryButtonDown() const override { return m_down; }
    bool HasCaptureFileLensData() override { return m_lensData; }
    bool m_down = false;
    bool m_lensData = false;
};

class TextureWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = std::filesystem::temp_directory_path() /
                   ("vantrel-texture-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        CFileSpec folder;
        folder.SetPath(m_folder.string() + "/");
        SetPrefsFolderSpec(folder);
        // A fresh, empty user links file.
        std::ofstream(GetUserLinksIniPath()).flush();
        m_previousPreferences = GetAppPreferences();
        SetAppPreferences(&m_preferences);
        m_record.m_usmAmount = 100;
        m_record.m_usmRadius = 10;
        m_record.m_usmDarkLimit = 5;
        m_record.m_usmNoiseLimit = 6;
        m_record.m_applyUSM = 1;
        m_record.m_applyDust = 1;
        m_record.m_applyCNFilter = 1;
        m_record.m_dustLevel = 20;
        m_record.m_noiseFilterBias = 0;
        m_record.m_colorNoiseRadius = 7;
        m_record.m_lensCorrection = 4;
        m_record.m_vignetteAmount = 30;
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    void TearDown() override {
        m_window.reset();
        SetAppPreferences(m_previousPreferences);
        SetPrefsFolderSpec(CFileSpec());
        std::filesystem::remove_all(m_folder);
    }
    CTestTextureWindow& Open() {
        m_window = std::make_unique<CTestTextureWindow>(nullptr, &m_view);
        m_window->SetDetailWindow(&m_details);
        m_window->AttachOnCreate(&m_record);
        EXPECT_TRUE(m_window->Create(135, nullptr));
        m_view.m_renders.clear();
        m_details.m_calls.clear();
        return *m_window;
    }
    void Type(int editId, const char* text) { m_window->GetEdit(editId)->setText(QString::fromUtf8(text)); }
    int Boxes() { return static_cast<int>(GetHeadlessMessageBoxPresenter().TakeShown().size()); }

    std::filesystem::path m_folder;
    CPreferencesPC* m_previousPreferences = nullptr;
    CPreferencesPC m_preferences;
    CImageCorrection m_record;
    CTextureView m_view;
    CRecordingDetails m_details;
    std::unique_ptr<CTestTextureWindow> m_window;
};

TEST_F(TextureWindowTest, RadiusIsStoredInTenthsWithinItsRange) {
    Open();
    EXPECT_EQ(m_window->GetEdit(CTextureWindow::eRadiusEdit)->text(), "1.0");
    struct Case {
        const char* typed;
        int stored;
        const char* shown;
        int boxes;
    };
    const Case cases[] = {
        {"2.5", 25, "2.5", 0},
        {"0", 1, "0", 0},     // 0 becomes 0.1
        {"5.05", 1, "0.1", 1}, // refused: the record's value comes back
        {"3,5", 35, "3,5", 0}, // a comma is taken as the separator
        {"5.0", 50, "5.0", 0},
    };
    for (const Case& c : cases) {
        Type(CTextureWindow::eRadiusEdit, c.typed);
        EXPECT_EQ(m_record.m_usmRadius, c.stored) << c.typed;
        EXPECT_EQ(m_window->GetEdit(CTextureWindow::eRadiusEdit)->text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(Boxes(), c.boxes) << c.typed;
    }
    m_window->UpdateControls();
    EXPECT_EQ(m_window->GetEdit(CTextureWindow::eRadiusEdit)->text(), "5.0");
}

TEST_F(TextureWindowTest, AHeldAmountSpinRefreshesOnlyTheDetailViewsUntilItsRelease) {
    Open();
    CNotifySpinButtonCtrl* spin = m_window->GetSpin(CTextureWindow::eAmountSpin);
    m_window->m_down = true;
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    EXPECT_EQ(m_record.m_usmAmount, 101);
    EXPECT_TRUE(m_view.m_renders.empty());
    EXPECT_FALSE(m_details.m_calls.empty());
    EXPECT_NE(m_window->GetPendingFields() & CTextureWindow::eAmountBit, 0u);
    const std::size_t refreshes = m_details.m_calls.size();
    m_window->m_down = false;
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view.m_renders, std::vector<int>{0});
    EXPECT_EQ(m_window->GetPendingFields(), 0u);
    EXPECT_GT(m_details.m_calls.size(), refreshes);
    // A typed amount with the button up renders at once.
    Type(CTextureWindow::eAmountEdit, "120");
    EXPECT_EQ(m_view.m_renders, (std::vector<int>{0, 0}));
    // Out of range: the range message and the stored value back.
    Type(CTextureWindow::eAmountEdit, "1000");
    EXPECT_EQ(Boxes(), 1);
    EXPECT_EQ(m_record.m_usmAmount, 120);
    EXPECT_EQ(m_window->GetEdit(CTextureWindow::eAmountEdit)->text(), "120");
}

TEST_F(TextureWindowTest, AReleasedColourNoiseSpinRefreshesTheDetailViewsOnlyWithDebugValue36) {
    Open();
    CNotifySpinButtonCtrl* spin = m_window->GetSpin(CTextureWindow::eColorNoiseSpin);
    ASSERT_NE(spin, nullptr);
    ASSERT_EQ(debugValue[36].load(), 1) << "on by default";
    for (const int value : {1, 0}) {
        debugValue[36] = static_cast<std::int16_t>(value);
        m_window->m_down = true;
        QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
        ASSERT_NE(m_window->GetPendingFields() & CTextureWindow::eColorNoiseBit, 0u) << value;
        const std::size_t before = m_details.m_calls.size();
        const std::size_t renders = m_view.m_renders.size();
        m_window->m_down = false;
        QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_details.m_calls.size() > before, value != 0) << value;
        EXPECT_EQ(m_view.m_renders.size(), renders + 1) << "the preview renders either way";
    }
    debugValue[36] = 1;
}

TEST_F(TextureWindowTest, ARefreshOfAllCorrectionWindowsLeavesTheDetailViewsAlone) {
    Open();
    m_details.m_calls.clear();
    {
        const CCorrectionRefreshHold hold;
        m_window->UpdateControls();
        EXPECT_TRUE(m_details.m_calls.empty());
        EXPECT_TRUE(m_window->m_bRefreshOnUpdate) << "the window's own switch is untouched";
    }
    m_window->UpdateControls();
    EXPECT_FALSE(m_details.m_calls.empty());
}

TEST_F(TextureWindowTest, WithApplyUsmOffValuesAreStoredAndNothingRenders) {
    m_record.m_applyUSM = 0;
    Open();
    Type(CTextureWindow::eAmountEdit, "150");
    Type(CTextureWindow::eDarkEdit, "40");
    Type(CTextureWindow::eGrainEdit, "41");
    Type(CTextureWindow::eRadiusEdit, "2.0");
    EXPECT_EQ(m_record.m_usmAmount, 150);
    EXPECT_EQ(m_record.m_usmDarkLimit, 40);
    EXPECT_EQ(m_record.m_usmNoiseLimit, 41);
    EXPECT_EQ(m_record.m_usmRadius, 20);
    EXPECT_TRUE(m_view.m_renders.empty());
    EXPECT_TRUE(m_details.m_calls.empty());
}

TEST_F(TextureWindowTest, VelorimRangesFollowTheSourceAndNeverRenderThePreview) {
    struct Case {
        bool camera;
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {
        {false, "80", true}, {false, "0", true}, {false, "81", false}, {false, "-5", false},
        {true, "-10", true}, {true, "10", true}, {true, "11", false},  {true, "-11", false},
    };
    for (const Case& c : cases) {
        m_view.m_window.m_camera = c.camera;
        m_record.m_dustLevel = 20;
        m_record.m_noiseFilterBias = 3;
        Open();
        EXPECT_EQ(m_window->GetEdit(CTextureWindow::eVelorimEdit)->text(), c.camera ? "3" : "20");
        Type(CTextureWindow::eVelorimEdit, c.typed);
        const int stored = c.camera ? m_record.m_noiseFilterBias : m_record.m_dustLevel;
        const int expected = c.accepted ? QString::fromUtf8(c.typed).toInt() : (c.camera ? 3 : 20);
        EXPECT_EQ(stored, expected) << c.camera << " " << c.typed;
        EXPECT_EQ(Boxes(), c.accepted ? 0 : 1) << c.camera << " " << c.typed;
        EXPECT_TRUE(m_view.m_renders.empty()) << c.camera << " " << c.typed;
        if (c.accepted) {
            EXPECT_EQ(m_details.m_calls, std::vector<std::string>{c.camera ? "feedback 2" : "views rebuild"});
        }
    }
}

TEST_F(TextureWindowTest, LensControlsNeedLensDataInTheCaptureFile) {
    m_view.m_window.m_camera = true;
    Open();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_window->GetLensOption(i)->isEnabled());
    EXPECT_FALSE(m_window->GetVignettingSlider()->isEnabled());
    m_window->m_lensData = true;
    m_window->UpdateControls();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_window->GetLensOption(i)->isEnabled());
    EXPECT_TRUE(m_window->GetLensOption(2)->isChecked()); // bit 2 of the record
    EXPECT_TRUE(m_window->GetVignettingSlider()->isEnabled());
    EXPECT_EQ(m_window->GetVignettingSlider()->value(), 30);
    // A lens option click sets its bit and renders.
    m_window->GetLensOption(0)->click();
    EXPECT_EQ(m_record.m_lensCorrection, 5);
    EXPECT_EQ(m_view.m_renders, std::vector<int>{0});
    // Scanner: the lens controls are hidden.
    m_view.m_window.m_camera = false;
    m_window->UpdateControls();
    EXPECT_FALSE(m_window->GetLensOption(0)->isVisibleTo(m_window.get()));
}

TEST_F(TextureWindowTest, AFreshUserLinksFileOpensColourNoiseAndClosesUsm) {
    Open();
    EXPECT_FALSE(m_window->IsDisclosureOpen(0));
    EXPECT_TRUE(m_window->IsDisclosureOpen(1));
    EXPECT_FALSE(m_window->GetEdit(CTextureWindow::eDarkEdit)->isVisibleTo(m_window.get()));
    // Opened and saved, the next window opens it again.
    m_window->ShowUsmDetails(true);
    EXPECT_TRUE(m_window->GetEdit(CTextureWindow::eDarkEdit)->isVisibleTo(m_window.get()));
    m_window.reset();
    EXPECT_EQ(ReadUserIniString("", "USM", "Disclosure0"), "1");
    EXPECT_EQ(ReadUserIniString("", "USM", "Disclosure1"), "0");
    Open();
    EXPECT_TRUE(m_window->IsDisclosureOpen(0));
}

// Each section's strip is placed by the strip size the services report: right-aligned in the
// window.
TEST_F(TextureWindowTest, TheReloadStripsArePlacedByTheReportedStripSize) {
    std::map<int, QPoint> placed[2];
    const QSize sizes[2] = {{35, 23}, {50, 31}};
    for (int run = 0; run < 2; ++run) {
        CStripServices services;
        services.m_stripSize = sizes[run];
        SetCorrectionToolServices(&services);
        Open();
        SetCorrectionToolServices(nullptr);
        for (const auto& [kind, tools] : services.m_byKind)
            placed[run][kind] = tools->GetWidget()->pos();
        m_window.reset();
    }
    ASSERT_EQ(placed[0].size(), 3u);
    for (const auto& [kind, at] : placed[0]) {
        ASSERT_EQ(placed[1].count(kind), 1u) << kind;
        EXPECT_EQ(placed[1][kind].x() - at.x(), -15) << kind;
    }
}

// A refresh that finds a new Velorim or colour noise value or switch in the record (a setup
// chosen) refreshes what the group drives, once: Velorim rebuilds the detail views, colour
// noise renders the preview.
TEST_F(TextureWindowTest, ARefreshWithANewVelorimOrColourNoiseSettingRefreshesItsGroupOnce) {
    struct Case {
        const char* what;
        void (*change)(CImageCorrection&);
        std::vector<std::string> details;
        std::vector<int> renders;
    };
    const Case cases[] = {
        {"Velorim amount", [](CImageCorrection& r) { r.m_dustLevel = 35; }, {"views rebuild"}, {}},
        {"Velorim off", [](CImageCorrection& r) { r.m_applyDust = 0; }, {"views rebuild"}, {}},
        {"colour noise amount", [](CImageCorrection& r) { r.m_colorNoiseRadius = 9; }, {}, {0}},
        {"colour noise off", [](CImageCorrection& r) { r.m_applyCNFilter = 0; }, {}, {0}},
        {"sharpening amount", [](CImageCorrection& r) { r.m_usmAmount = 150; }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_record.m_dustLevel = 20;
        m_record.m_applyDust = 1;
        m_record.m_colorNoiseRadius = 7;
        m_record.m_applyCNFilter = 1;
        m_record.m_usmAmount = 100;
        m_record.m_applyUSM = 0; // no detail refresh of its own
        Open();
        m_window->UpdateControls();
        EXPECT_TRUE(m_details.m_calls.empty());
        EXPECT_TRUE(m_view.m_renders.empty());
        c.change(m_record);
        m_window->UpdateControls();
        EXPECT_EQ(m_details.m_calls, c.details);
        EXPECT_EQ(m_view.m_renders, c.renders);
        m_window->UpdateControls();
        EXPECT_EQ(m_details.m_calls, c.details);
        EXPECT_EQ(m_view.m_renders, c.renders);
    }
}

// Each spin shows its field's tip; the Velorim field and spin show the Velorim label's text,
// which names the scanner's or the camera's form.
TEST_F(TextureWindowTest, SpinsShareTheirFieldsTipsAndVelorimTakesItsLabel) {
    for (bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "camera" : "scanner");
        m_view.m_window.m_camera = camera;
        Open();
        CMyToolTipCtrl& tips = m_window->GetToolTip();
        const struct {
            int spin, edit;
        } pairs[] = {{1032, 1063}, {1034, 1067}, {1099, 1064}, {1098, 1065}, {1723, 1724}, {1730, 1729}};
        for (const auto& pair : pairs) {
            QWidget* spin = GetDlgItem(m_window.get(), pair.spin);
            ASSERT_NE(spin, nullptr);
            EXPECT_FALSE(tips.GetToolText(spin).isEmpty()) << pair.spin;
            EXPECT_EQ(tips.GetToolText(spin), tips.GetToolText(m_window->GetEdit(pair.edit))) << pair.spin;
        }
        EXPECT_EQ(tips.GetToolText(m_window->GetEdit(1063)), "USM Amount");
        auto* label = dynamic_cast<QLabel*>(GetDlgItem(m_window.get(), 1725));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(tips.GetToolText(m_window->GetEdit(1724)), label->text());
    }
}

TEST_F(TextureWindowTest, AScannerShowsNoColourNoiseAndKeepsTheStoredValue) {
    CStripServices services;
    SetCorrectionToolServices(&services);
    Open();
    SetCorrectionToolServices(nullptr);
    ASSERT_EQ(services.m_byKind.count(6), 1u);
    CStripTools* colourNoiseStrip = services.m_byKind[6];
    EXPECT_EQ(m_window->GetEdit(CTextureWindow::eColorNoiseEdit)->text(), "7");
    m_window->SetColorNoiseEnabled(false);
    m_window->UpdateControls();
    EXPECT_EQ(m_window->GetEdit(CTextureWindow::eColorNoiseEdit)->text(), "0");
    EXPECT_FALSE(m_window->GetEdit(CTextureWindow::eColorNoiseEdit)->isEnabled());
    EXPECT_EQ(m_record.m_colorNoiseRadius, 7);
    // The section's reload strip goes with the row, through its own enable.
    EXPECT_EQ(colourNoiseStrip->m_enables, std::vector<bool>{false});
    m_window->SetColorNoiseEnabled(true);
    m_window->UpdateControls();
    EXPECT_EQ(m_window->GetEdit(CTextureWindow::eColorNoiseEdit)->text(), "7");
    EXPECT_EQ(colourNoiseStrip->m_enables, (std::vector<bool>{false, true}));
}

// The sections follow the disclosure manager's arithmetic: the window is laid out open and the
// closed "USM" section takes its height (rows 8..134 less the 16-pixel header margin: 110) out
// of the Velorim row, the "CN" section, their reload strips and the window; its button
// opens and closes it again, and the state opened last comes back in the next window.
TEST_F(TextureWindowTest, TheUsmSectionMovesEverythingBelowItByItsBodyHeight) {
    CStripServices services;
    SetCorrectionToolServices(&services);
    Open();
    auto y = [this](int id) { return GetDlgItem(m_window.get(), id)->y(); };
    QWidget* button = GetDlgItem(m_window.get(), CTextureWindow::eUsmButton);
    ASSERT_NE(dynamic_cast<CDisclosureButton*>(button), nullptr);
    struct SLayout {
        bool open;
        int velorim, velorimStrip, colorNoise, colorNoiseStrip, vignetting, height;
    };
    const SLayout closed{false, 32, 32, 68, 69, 96, 172};
    const SLayout open{true, 142, 142, 178, 179, 206, 282};
    int step = 0;
    auto check = [&](const SLayout& layout) {
        SCOPED_TRACE(++step);
        QWidget* window = m_window.get();
        EXPECT_EQ(m_window->IsDisclosureOpen(0), layout.open);
        EXPECT_EQ(m_window->GetEdit(CTextureWindow::eDarkEdit)->isVisibleTo(window), layout.open);
        EXPECT_EQ(m_window->GetSpin(CTextureWindow::eGrainSpin)->isVisibleTo(window), layout.open);
        EXPECT_EQ(y(CTextureWindow::eVelorimEdit), layout.velorim);
        EXPECT_EQ(y(CTextureWindow::eVelorimLabel), layout.velorim);
        EXPECT_EQ(y(CTextureWindow::eVelorimReloadTools), layout.velorimStrip);
        EXPECT_EQ(y(CTextureWindow::eColorNoiseEdit), layout.colorNoise);
        EXPECT_EQ(y(CTextureWindow::eColorNoiseButton), layout.colorNoise);
        EXPECT_EQ(y(CTextureWindow::eColorNoiseReloadTools), layout.colorNoiseStrip);
        EXPECT_EQ(y(CTextureWindow::eVignettingEdit), layout.vignetting);
        EXPECT_EQ(window->height(), layout.height);
        // The header row and its strip never move.
        EXPECT_EQ(y(CTextureWindow::eUsmButton), 8);
        EXPECT_EQ(y(CTextureWindow::eUsmReloadTools), 9);
    };
    check(closed);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    check(open);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    check(closed);
    m_window->ShowUsmDetails(true);
    check(open);
    m_window.reset();
    Open();
    check(open);
    SetCorrectionToolServices(nullptr);
}

// What a person sees: with "USM" closed the Velorim field is drawn right under the section's
// header row, where the open window draws the amount field; the window's picture is 110 pixels
// shorter.
TEST_F(TextureWindowTest, TheClosedUsmSectionIsNotDrawn) {
    Open();
    m_window->GetEdit(CTextureWindow::eVelorimEdit)->setText(QStringLiteral("77"));
    const QImage closed = m_window->grab().toImage();
    const QImage velorim = m_window->GetEdit(CTextureWindow::eVelorimEdit)->grab().toImage();
    m_window->ShowUsmDetails(true);
    const QImage open = m_window->grab().toImage();
    const QImage amount = m_window->GetEdit(CTextureWindow::eAmountEdit)->grab().toImage();
    EXPECT_EQ(open.height() - closed.height(), 110);
    EXPECT_EQ(DifferingPixels(closed.copy(QRect(130, 32, 60, 22)), velorim), 0);
    EXPECT_EQ(DifferingPixels(open.copy(QRect(130, 142, 60, 22)), velorim), 0);
    EXPECT_EQ(DifferingPixels(open.copy(QRect(130, 34, 60, 22)), amount), 0);
    EXPECT_GT(DifferingPixels(closed.copy(QRect(130, 34, 60, 22)), amount), 100);
}

// The "CN" section holds the vignetting and lens rows: closing it hides them and shrinks the
// window by the section's height (178..272 less the margin: 78); for a scanner they stay hidden when
// the section opens again.
TEST_F(TextureWindowTest, TheColourNoiseSectionHoldsTheLensRowsAndKeepsThemHiddenForAScanner) {
    m_view.m_window.m_camera = true;
    Open();
    QWidget* window = m_window.get();
    QWidget* button = GetDlgItem(window, CTextureWindow::eColorNoiseButton);
    ASSERT_TRUE(m_window->IsDisclosureOpen(1));
    EXPECT_TRUE(m_window->GetVignettingSlider()->isVisibleTo(window));
    const int height = window->height();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_FALSE(m_window->IsDisclosureOpen(1));
    EXPECT_FALSE(m_window->GetVignettingSlider()->isVisibleTo(window));
    EXPECT_FALSE(m_window->GetLensOption(1)->isVisibleTo(window));
    EXPECT_TRUE(m_window->GetEdit(CTextureWindow::eColorNoiseEdit)->isVisibleTo(window));
    EXPECT_EQ(window->height(), height - 78);
    m_view.m_window.m_camera = false;
    m_window->UpdateControls();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_TRUE(m_window->IsDisclosureOpen(1));
    EXPECT_EQ(window->height(), height);
    EXPECT_FALSE(m_window->GetVignettingSlider()->isVisibleTo(window));
    EXPECT_FALSE(m_window->GetLensOption(1)->isVisibleTo(window));
    m_view.m_window.m_camera = true;
    m_window->UpdateControls();
    EXPECT_TRUE(m_window->GetLensOption(1)->isVisibleTo(window));
}

} // namespace texture_window_test
