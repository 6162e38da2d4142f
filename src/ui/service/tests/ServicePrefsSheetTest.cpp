// The preferences sheet with the service pages installed: Alt brings the tools and local server
// pages, a timer period out of range keeps the sheet open, and the menu colour button runs the
// installed dialog on Windows XP.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "core/WindowsVersion.h"
#include "devices/LocalServerManager.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/service/LocalServerPage.h"
#include "ui/service/MiscToolsPage.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace service_prefs_sheet_test {

struct CLocalServerEnvironment : IPrefsEnvironment {
    bool UsesLocalServer() override { return true; }
};

TEST(ServicePrefsSheetTest, AltAddsTheServicePagesAndTheirChecksHoldTheSheet) {
    CServiceTestKeys keys;
    keys.m_held[eHeldKeyAlt] = true;
    CServiceTestBoxes boxes;
    const CPrefsPageFactory previous = GetPrefsPageFactory();
    InstallMiscToolsPage();
    InstallLocalServerPage();
    int menuColorRuns = 0;
    CPrefsWindow::SetMenuColorRunner([&](QWidget*) { ++menuColorRuns; });
    CLocalServerEnvironment environment;
    // The menu appearance button is on the sheet only on Windows XP.
    SetWindowsVersionCache("Windows XP", eWindowsXP);
    {
        CPrefsWindow sheet(nullptr, nullptr, nullptr, &environment);
        ResetWindowsVersionCache();
        CMiscToolsPropPage* tools = nullptr;
        CLocalServerPropPage* server = nullptr;
        for (int i = 0; i < sheet.GetTabs()->count(); ++i) {
            tools = tools ? tools : dynamic_cast<CMiscToolsPropPage*>(sheet.GetTabs()->widget(i));
            server = server ? server : dynamic_cast<CLocalServerPropPage*>(sheet.GetTabs()->widget(i));
        }
        ASSERT_NE(tools, nullptr);
        ASSERT_NE(server, nullptr);
        EXPECT_TRUE(server->IsInitialized());
        EXPECT_EQ(server->GetControlText(CLocalServerPropPage::kStateText), QStringLiteral("Not connected"));

        sheet.findChild<QPushButton*>(QStringLiteral("1015"))->click();
        EXPECT_EQ(menuColorRuns, 1);

        sheet.show();
        auto* period = static_cast<QLineEdit*>(tools->GetControl(CMiscToolsPropPage::kTimerPeriodEdit));
        period->setText(QStringLiteral("1999"));
        sheet.accept();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(boxes.m_asked.size(), 1u);
        period->setText(QStringLiteral("2500"));
        sheet.accept();
        EXPECT_FALSE(sheet.isVisible());
        server->OnCancel();
    }
    EXPECT_TRUE(GetLocalServerAutoRestart());
    CPrefsWindow::SetMenuColorRunner({});
    SetPrefsPageFactory(previous);
}

} // namespace service_prefs_sheet_test
