// The preview window's view neighbours (the navigator link and the process-wide grid
// spacing), the grid and overlay options editors it offers its commands, and the grid
// settings' load and save through the hooks the program installs.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "core/AppState.h"
#include "ui/frame/Navigator.h"
#include "ui/frame/PrefsDevices.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/OverlayOptionsDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNavigatorLink.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace preview_window_neighbours_test {

// Runs the action on the dialog of the type once it runs modally.
template <class Dialog>
void WhenModal(std::function<void(Dialog&)> action) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, poll] {
        if (auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget()))
            action(*dialog);
        else
            QTimer::singleShot(0, *poll);
    };
    QTimer::singleShot(0, *poll);
}

class PreviewWindowNeighboursTest : public testing::Test {
protected:
    void SetUp() override {
        m_window = m_rig.MakeWindow();
        m_preview = m_window->GetPreview();
        ASSERT_NE(m_preview, nullptr);
    }
    void TearDown() override {
        m_window.reset();
        DestroyNavigator();
        CGridOptionsDialog::m_bUseXYGridPixels = false;
        CGridOptionsDialog::m_nXGridPixels = 0;
        CGridOptionsDialog::m_nYGridPixels = 0;
    }
    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
    CPreview* m_preview = nullptr;
};

TEST_F(PreviewWindowNeighboursTest, TheViewFeedsTheNavigatorThroughItsLinkAndReadsTheProcessWideGridSpacing) {
    const CPreviewNeighbours& neighbours = m_preview->GetNeighbours();
    EXPECT_EQ(neighbours.gridSpacing, CGridOptionsDialog::GetSpacingSource());
    auto* link = dynamic_cast<CPreviewNavigatorLink*>(neighbours.navigator);
    ASSERT_NE(link, nullptr);
    // The link answers for this view: the navigator scrolls what the view shows.
    EXPECT_EQ(link->GetLinkObject(), m_preview);

    // The dialog's spacing reaches the view's grid.
    CGridOptionsDialog::m_bUseXYGridPixels = true;
    CGridOptionsDialog::m_nXGridPixels = 40;
    CGridOptionsDialog::m_nYGridPixels = 30;
    const CGridSpacing spacing = neighbours.gridSpacing->GetGridSpacing();
    EXPECT_TRUE(spacing.useXYGridPixels);
    EXPECT_EQ(spacing.xGridPixels, 40);
    EXPECT_EQ(spacing.yGridPixels, 30);
}

TEST_F(PreviewWindowNeighboursTest, GridOptionsOpenWithTheLimitsAndValuesOfThePreferencesAndStoreThemOnOk) {
    struct Case {
        bool ok;
        int storedLines;
        int expectedShownLines;
    };
    for (const Case c : {Case{true, 0, 2}, Case{true, 7, 7}, Case{false, 5, 5}}) {
        SCOPED_TRACE(c.storedLines);
        CPreferencesPC& preferences = m_rig.Preferences();
        preferences.SetGridLines(static_cast<std::int16_t>(c.storedLines));
        preferences.SetGridColor(0x10, 0x20, 0x30);
        m_preview->m_rcImage = CRect(0, 0, 600, 301);
        int shownLines = -1;
        int maxX = -1;
        int maxY = -1;
        std::uint32_t shownColour = 0;
        WhenModal<CGridOptionsDialog>([&](CGridOptionsDialog& dialog) {
            shownLines = dialog.m_nGridLines;
            maxX = dialog.m_nMaxXSpacing;
            maxY = dialog.m_nMaxYSpacing;
            shownColour = dialog.m_crGridColor;
            dialog.GetLinesEdit()->setText(QStringLiteral("9"));
            dialog.m_crGridColor = 0x00C0B0A0;
            c.ok ? dialog.accept() : dialog.reject();
        });
        m_window->m_onGridOptions();
        EXPECT_EQ(maxX, 200);
        EXPECT_EQ(maxY, 100);
        EXPECT_EQ(m_preview->m_szMaxGridCell, QSize(200, 100));
        EXPECT_EQ(shownLines, c.expectedShownLines);
        EXPECT_EQ(shownColour, 0x00302010u);
        const CRGBPixel colour = preferences.GetGridColor();
        if (c.ok) {
            EXPECT_EQ(preferences.GetGridLines(), 9);
            EXPECT_EQ(colour.m_red, 0xA0);
            EXPECT_EQ(colour.m_green, 0xB0);
            EXPECT_EQ(colour.m_blue, 0xC0);
        } else {
            EXPECT_EQ(preferences.GetGridLines(), c.storedLines);
            EXPECT_EQ(colour.m_red, 0x10);
            EXPECT_EQ(colour.m_blue, 0x30);
        }
    }
}

TEST_F(PreviewWindowNeighboursTest, OverlayOptionsOpenWithTheViewsOpacityAndStoreItOnOkOnly) {
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        m_preview->m_nOverlayOpacity = 100;
        int shown = -1;
        WhenModal<COverlayOptionsDialog>([&](COverlayOptionsDialog& dialog) {
            shown = dialog.m_nOpacity;
            dialog.GetOpacityEdit()->setText(QStringLiteral("200"));
            ok ? dialog.accept() : dialog.reject();
        });
        m_window->m_onOverlayOptions();
        EXPECT_EQ(shown, 100);
        EXPECT_EQ(m_preview->m_nOverlayOpacity, ok ? 200 : 100);
    }
}

TEST(PreviewWindowGridSettings, LoadAtTheEndOfTheHardwareStartAndSaveWhenTheWindowGoes) {
    CWindowRig rig;
    int loads = 0;
    int saves = 0;
    CPreviewWindow::SetGridSettingsHooks([&] { ++loads; }, [&] { ++saves; });
    {
        auto window = rig.MakeWindow();
        window->m_askYesNo = [](const QString&) { return false; };
        window->m_showMessage = [](const QString&) {};
        EXPECT_EQ(loads, 0);
        CDeviceSearchScope startUp;
        window->InitializeHardware();
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(saves, 0);
    }
    EXPECT_EQ(saves, 1);
    CPreviewWindow::SetGridSettingsHooks(nullptr, nullptr);
}

TEST(PreviewWindowPrefsDevices, TheSheetSeesTheCurrentFilmScannerOnceTheHardwareStarted) {
    CWindowRig rig;
    rig.m_parts.AddScanner(2, 3);
    auto window = rig.MakeWindow();
    window->m_askYesNo = [](const QString&) { return false; };
    window->m_showMessage = [](const QString&) {};
    IPrefsDevices* before = window->GetPrefsDevices();
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->HasCurrentDevice());
    CDeviceSearchScope startUp;
    window->InitializeHardware();
    IPrefsDevices* devices = window->GetPrefsDevices();
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(devices->HasCurrentDevice());
    EXPECT_FALSE(devices->IsCameraDeviceSelected());
    EXPECT_FALSE(devices->HasCamera());
}

} // namespace preview_window_neighbours_test
