// The form's buttons and the application's menu commands reach the window's handlers: the
// scan buttons scan, the tool-window toggles show their windows, and the view commands of the
// menus change the view and answer the menus' checks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "pipeline/ImageDescription.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

namespace window_commands_test {

QAbstractButton* ButtonOf(CPreviewWindow& window, int id) {
    return dynamic_cast<QAbstractButton*>(window.GetControl(id));
}

class WindowCommandsTest : public testing::Test {
protected:
    CScannerRoadRig m_road;
    CPreviewWindow& m_window = *m_road.m_window;
    CApp& m_app = m_road.m_rig.m_app;
};

TEST_F(WindowCommandsTest, ClickingTheScanButtonsPrescansAndScansToTheChosenFile) {
    QAbstractButton* preview = ButtonOf(m_window, kScanPreviewButton);
    QAbstractButton* final = ButtonOf(m_window, kScanFinalButton);
    ASSERT_TRUE(preview && final);
    ASSERT_FALSE(m_window.GetPreview()->ShowsImage());
    preview->click();
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    EXPECT_TRUE(m_window.GetPreview()->ShowsImage());
    EXPECT_GT(m_road.m_data->GetPreviewPixelCount(), 0u);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);

    m_road.SetSmallCrop();
    const std::string target = (std::filesystem::temp_directory_path() / "vantrel-click-scan.tif").string();
    std::filesystem::remove(target);
    int asked = 0;
    m_window.m_saveDialog = [&](const SSaveScanDialog&, std::u16string& path) {
        ++asked;
        path = QString::fromStdString(target).toStdU16String();
        return true;
    };
    final->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    std::filesystem::remove(target);
}

TEST_F(WindowCommandsTest, MenuCommandsOfTheViewRunTheWindowsHandlersAndAnswerTheirChecks) {
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    CImageDescription* description = m_road.m_data->GetDescription();
    CPreview* view = m_window.GetPreview();

    // Grid (32967 runs 2032) and crop mask (32969 runs 32923): on, then off again.
    const struct {
        int appCommand;
        int windowCommand;
    } toggles[] = {{32967, 2032}, {32969, 32923}};
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(toggle.appCommand);
        EXPECT_FALSE(m_window.IsCommandOptionOn(toggle.windowCommand));
        EXPECT_TRUE(m_app.ExecuteCommand(toggle.appCommand));
        EXPECT_TRUE(m_window.IsCommandOptionOn(toggle.windowCommand));
        m_app.ExecuteCommand(toggle.appCommand);
        EXPECT_FALSE(m_window.IsCommandOptionOn(toggle.windowCommand));
    }
    m_app.ExecuteCommand(32967);
    EXPECT_TRUE(view->m_bShowGrid);

    // Mirror (32975 runs 1078) and the quarter turns (32973 runs 32921, 32974 runs 1067).
    const bool mirrored = description->m_mirror;
    m_app.ExecuteCommand(32975);
    EXPECT_NE(description->m_mirror, mirrored);
    EXPECT_EQ(m_window.IsCommandOptionOn(1078), description->m_mirror);
    const int rotation = description->m_rotation;
    m_app.ExecuteCommand(32973);
    EXPECT_NE(description->m_rotation, rotation);
    m_app.ExecuteCommand(32974);
    EXPECT_EQ(description->m_rotation, rotation);
    // A command the window does not carry out has no check.
    EXPECT_FALSE(m_window.IsCommandOptionOn(kScanPreviewButton));
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(WindowCommandsTest, APrescanOfTheSameFrameIsNotRepeatedAndResetsTheTitle) {
    CMainFrame& frame = m_road.m_rig.m_frame;
    frame.setWindowTitle(QStringLiteral("/films/earlier.tif"));
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    EXPECT_NE(frame.windowTitle(), QStringLiteral("/films/earlier.tif"));

    // The frame was just previewed: no second scan unless a refit is asked for.
    const std::size_t requests = m_road.m_scsi.m_nodes.requests.size();
    EXPECT_FALSE(m_window.NeedsPreviewRescan());
    EXPECT_EQ(m_window.RescanPreview(false), -1);
    EXPECT_EQ(m_road.m_scsi.m_nodes.requests.size(), requests);
    EXPECT_EQ(m_window.RescanPreview(true), 0);
    EXPECT_GT(m_road.m_scsi.m_nodes.requests.size(), requests);
    // Another frame needs a new preview.
    m_road.m_data->GetDescription()->m_frame += 1;
    EXPECT_TRUE(m_window.NeedsPreviewRescan());
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

} // namespace window_commands_test
