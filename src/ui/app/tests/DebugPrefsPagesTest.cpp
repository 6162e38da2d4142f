// The debug pages of the preferences sheet: what opening shows and changes, the immediate
// click actions of the heap-buffer and Windows 98 boxes, and what OK stores.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QLineEdit>

#include "core/DebugSettings.h"
#include "ui/app/DebugPrefsPages.h"
#include "ui/frame/PrefsDevices.h"
#include "ui/kit/DialogHelpers.h"

namespace debug_prefs_pages_test {

class CRecordingPageLinks : public IDebugPageLinks {
public:
    bool IsOffScreenParamWindowVisible() override { return m_offScreen; }
    void ShowOffScreenParamWindow(bool show) override { m_offScreen = show; }
    bool IsDebugDescriptionWindowVisible() override { return m_description; }
    void ShowDebugDescriptionWindow(bool show, int mask) override { m_shown.push_back({show, mask}); }
    bool m_offScreen = false;
    bool m_description = false;
    std::vector<std::pair<bool, int>> m_shown;
};

class DebugPrefsPagesTest : public testing::Test {
protected:
    void SetUp() override {
        ResetDebugSettings();
        m_settings = GetDebugSettings();
        ASSERT_NE(m_settings, nullptr);
    }
    void TearDown() override { ResetDebugSettings(); }
    bool Checked(const CDebugPrefsPage& page, int id) const { return page.GetButton(id)->isChecked(); }
    bool Enabled(const CDebugPrefsPage& page, int id) const { return page.GetButton(id)->isEnabled(); }

    CDebugSettings* m_settings = nullptr;
    std::shared_ptr<CRecordingPageLinks> m_links = std::make_shared<CRecordingPageLinks>();
};

TEST_F(DebugPrefsPagesTest, OpeningFollowsTheWindowsAndTheTransportsThatArePossible) {
    m_settings->m_ShowLogMessageDialog = true;
    m_settings->m_TransportKind = 2;
    m_settings->m_AspiAvailable = false;
    m_settings->m_DriverAvailable = false;
    m_links->m_offScreen = true;
    CPrefsCamDebugWindow page(m_links);
    page.OnInitDialog();
    // The description window is hidden: the setting follows it.
    EXPECT_FALSE(m_settings->m_ShowLogMessageDialog);
    EXPECT_FALSE(Checked(page, CDebugPrefsPage::kShowLogMessageBox));
    EXPECT_TRUE(Checked(page, CDebugPrefsPage::kOffScreenParamBox));
    for (int id : {CDebugPrefsPage::kAspiRadio, CDebugPrefsPage::kIoctlRadio}) {
        EXPECT_FALSE(Enabled(page, id)) << id;
        EXPECT_FALSE(Checked(page, id)) << id;
    }
    EXPECT_EQ(GetItemText(&page, CDebugPrefsPage::kSerialText), QStringLiteral("Unknown"));
    EXPECT_EQ(GetItemText(&page, CDebugPrefsPage::kMaxTransferEdit), QStringLiteral("65536"));
    page.OnOK();
    EXPECT_EQ(m_settings->m_TransportKind, 2);
    EXPECT_FALSE(page.IsTransportChanged());

    // Both possible: each radio button by its bit of the kind.
    m_settings->m_AspiAvailable = m_settings->m_DriverAvailable = true;
    m_settings->m_TransportKind = 1;
    CPrefsScanDebugWindow scanner(m_links);
    scanner.OnInitDialog();
    EXPECT_TRUE(Checked(scanner, CDebugPrefsPage::kAspiRadio));
    EXPECT_FALSE(Checked(scanner, CDebugPrefsPage::kIoctlRadio));
    scanner.GetButton(CDebugPrefsPage::kIoctlRadio)->click();
    EXPECT_FALSE(Checked(scanner, CDebugPrefsPage::kAspiRadio));
    // The scanner page's click changes nothing until OK.
    EXPECT_EQ(m_settings->m_TransportKind, 1);
    scanner.OnOK();
    EXPECT_EQ(m_settings->m_TransportKind, 2);
    EXPECT_TRUE(scanner.IsTransportChanged());
}

TEST_F(DebugPrefsPagesTest, SimulatingWindows98TakesTheHeapBuffersAwayAndGivesThemBack) {
    CPrefsCamDebugWindow page(m_links);
    page.OnInitDialog();
    ASSERT_TRUE(Checked(page, CDebugPrefsPage::kHeapImageBuffersBox));
    page.GetButton(CDebugPrefsPage::kSimulateWin98Box)->click();
    EXPECT_TRUE(m_settings->m_SimulateWin98SE);
    EXPECT_FALSE(m_settings->m_HeapImageBuffers);
    EXPECT_FALSE(Checked(page, CDebugPrefsPage::kHeapImageBuffersBox));
    EXPECT_FALSE(Enabled(page, CDebugPrefsPage::kHeapImageBuffersBox));
    page.GetButton(CDebugPrefsPage::kSimulateWin98Box)->click();
    EXPECT_FALSE(m_settings->m_SimulateWin98SE);
    EXPECT_TRUE(m_settings->m_HeapImageBuffers);
    EXPECT_TRUE(Checked(page, CDebugPrefsPage::kHeapImageBuffersBox));
    EXPECT_TRUE(Enabled(page, CDebugPrefsPage::kHeapImageBuffersBox));

    // Checking the heap buffers switches the simulation off again.
    m_settings->m_SimulateWin98SE = false;
    page.GetButton(CDebugPrefsPage::kSimulateWin98Box)->click();
    page.GetButton(CDebugPrefsPage::kHeapImageBuffersBox)->setEnabled(true);
    page.GetButton(CDebugPrefsPage::kHeapImageBuffersBox)->click();
    EXPECT_TRUE(m_settings->m_HeapImageBuffers);
    EXPECT_FALSE(m_settings->m_SimulateWin98SE);
    EXPECT_FALSE(Checked(page, CDebugPrefsPage::kSimulateWin98Box));

    // A page opened while the simulation is on clears it (the version test then answers
    // Windows 9x) and disables its box.
    m_settings->m_SimulateWin98SE = true;
    CPrefsCamDebugWindow reopened(m_links);
    reopened.OnInitDialog();
    EXPECT_FALSE(m_settings->m_SimulateWin98SE);
    EXPECT_FALSE(Enabled(reopened, CDebugPrefsPage::kSimulateWin98Box));
}

TEST_F(DebugPrefsPagesTest, OkStoresTheBoxesTheLoopBitsAndTheTransferSize) {
    m_settings->m_LoopFlags = kLoopCameraBit | kLoopPreviewBit | kLoopFinalScanBit;
    int remembered = 0;
    CPrefsCamDebugWindow camera(m_links);
    camera.SetRememberActivePage([&remembered] { ++remembered; });
    camera.OnInitDialog();
    ASSERT_TRUE(Checked(camera, CDebugPrefsPage::kLoopCameraBox));
    camera.GetButton(CDebugPrefsPage::kLoopCameraBox)->click();
    camera.GetButton(CDebugPrefsPage::kBandedDrawBox)->click();
    camera.GetButton(CDebugPrefsPage::kClampDrawSourceBox)->click();
    qobject_cast<QLineEdit*>(GetDlgItem(&camera, CDebugPrefsPage::kMaxTransferEdit))->setText(QStringLiteral("x"));
    // Boxes without a click action wait for OK.
    EXPECT_FALSE(m_settings->m_BandedDraw);
    camera.OnOK();
    EXPECT_EQ(remembered, 1);
    EXPECT_EQ(m_settings->m_LoopFlags, kLoopPreviewBit | kLoopFinalScanBit);
    EXPECT_TRUE(m_settings->m_BandedDraw);
    EXPECT_FALSE(m_settings->m_ClampDrawSource);
    EXPECT_EQ(m_settings->m_IoctlMaxTransfer, 0u);
    EXPECT_EQ(m_settings->m_AspiMaxTransfer, 0x10000u);

    // The scanner page: its own loop bits, SCSIMask and the ASPI transfer size.
    CPrefsScanDebugWindow scanner(m_links);
    scanner.OnInitDialog();
    EXPECT_EQ(scanner.GetButton(CDebugPrefsPage::kLoopCameraBox), nullptr);
    scanner.GetButton(CDebugPrefsPage::kLoopFinalScanBox)->click();
    scanner.GetButton(CDebugPrefsPage::kScsiMaskBox)->click();
    qobject_cast<QLineEdit*>(GetDlgItem(&scanner, CDebugPrefsPage::kMaxTransferEdit))->setText(QStringLiteral("4096"));
    scanner.OnCancel();
    EXPECT_FALSE(m_settings->m_SCSIMask);
    scanner.OnOK();
    EXPECT_EQ(m_settings->m_LoopFlags, kLoopPreviewBit);
    EXPECT_TRUE(m_settings->m_SCSIMask);
    EXPECT_EQ(m_settings->m_AspiMaxTransfer, 4096u);
}

TEST_F(DebugPrefsPagesTest, LoggingClickRefreshesAShownDescriptionWindowAndTheFactoryMakesBothPages) {
    m_links->m_description = true;
    m_settings->m_DebugMessageLevels = 0x30;
    CPrefsCamDebugWindow page(m_links);
    page.OnInitDialog();
    ASSERT_TRUE(m_settings->m_ShowLogMessageDialog);
    page.GetButton(CDebugPrefsPage::kLogEventBox)->click();
    EXPECT_TRUE(m_settings->m_LogEvent);
    ASSERT_EQ(m_links->m_shown.size(), 1u);
    EXPECT_EQ(m_links->m_shown[0], std::make_pair(true, 0x30));
    page.GetButton(CDebugPrefsPage::kOffScreenParamBox)->click();
    EXPECT_TRUE(m_links->m_offScreen);

    InstallDebugPrefsPageFactory();
    QWidget sheet;
    for (EDebugPrefsPage kind : {EDebugPrefsPage::eScannerPage, EDebugPrefsPage::eCameraPage}) {
        IDebugPrefsPage* made = CreateDebugPrefsPage(kind, &sheet);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetPageWidget()->parentWidget(), &sheet);
        EXPECT_EQ(GetDlgItem(made->GetPageWidget(), CDebugPrefsPage::kLoopCameraBox) != nullptr,
                  kind == EDebugPrefsPage::eCameraPage);
    }
    SetDebugPrefsPageFactory({});
}

TEST_F(DebugPrefsPagesTest, TheSheetsDebugPagesOpenWhenShownAndStoreOnlyOnItsOk) {
    InstallDebugPrefsPageFactory();
    InstallPrefsSheetDebugPages();
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        m_settings->m_TransportKind = 1;
        m_settings->m_AspiAvailable = true;
        m_settings->m_DriverAvailable = true;
        std::unique_ptr<IPrefsPage> page = MakePrefsPage(ePrefsScanDebugPage);
        auto* debug = dynamic_cast<CDebugPrefsPage*>(page->GetWidget());
        ASSERT_NE(debug, nullptr);
        EXPECT_FALSE(debug->IsCameraPage());
        // Shown: filled from the settings.
        EXPECT_TRUE(Checked(*debug, CDebugPrefsPage::kAspiRadio));
        debug->GetButton(CDebugPrefsPage::kIoctlRadio)->click();
        EXPECT_EQ(page->GetRefreshRequest(), 0);
        ok ? page->OnOK() : page->OnCancel();
        EXPECT_EQ(m_settings->m_TransportKind, ok ? 2 : 1);
        EXPECT_EQ(page->GetRefreshRequest(), ok ? 1 : 0);
    }
    const std::unique_ptr<IPrefsPage> cameraPage = MakePrefsPage(ePrefsCamDebugPage);
    auto* camera = dynamic_cast<CDebugPrefsPage*>(cameraPage->GetWidget());
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->IsCameraPage());
    // The sheet's other pages are not debug pages.
    const std::unique_ptr<IPrefsPage> tools = MakePrefsPage(ePrefsMiscToolsPage);
    EXPECT_EQ(dynamic_cast<CDebugPrefsPage*>(tools->GetWidget()), nullptr);
    SetPrefsPageFactory({});
    SetDebugPrefsPageFactory({});
}

} // namespace debug_prefs_pages_test
