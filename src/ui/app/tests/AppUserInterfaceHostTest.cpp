// The application's host of the main frame's Setup and Preferences commands: what it answers
// and changes of the process-wide language, locale and scanner-only state.
#include <gtest/gtest.h>

#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/app/AppUserInterfaceHost.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/PrefsWindowLink.h"

namespace app_user_interface_host_test {

TEST(AppUserInterfaceHost, AnswersAndChangesTheProcessWideStateOfTheApplication) {
    CApp app;
    IUserInterfaceHost& host = GetAppUserInterfaceHost();
    const unsigned language = GetCurrentLanguage();
    const int locale = GetLocaleMode();

    for (const auto& [current, expected] : {std::pair{kNoLanguage, 1033}, std::pair{1031u, 1031}}) {
        SetCurrentLanguage(current);
        EXPECT_EQ(host.GetLanguageId(), expected);
    }
    host.ApplyLocaleChoice(kLocaleModeSystem);
    EXPECT_EQ(host.GetProcessLocaleChoice(), kLocaleModeSystem);
    EXPECT_EQ(host.GetLocaleChoice(), kLocaleModeSystem);

    for (const bool on : {true, false}) {
        host.SetScannerOnlyMode(on);
        EXPECT_EQ(IsScannerOnlyScheme(), on);
        EXPECT_EQ(host.IsScannerOnlyMode(), on);
    }
    // A pending restart makes the next language choice rebuild the user interface.
    EXPECT_FALSE(app.IsLanguageChangePending());
    host.SetRestartPending();
    EXPECT_TRUE(app.IsLanguageChangePending());
    app.SetLanguageChangePending(false);

    SetCurrentLanguage(language);
    SetLocaleMode(locale);
}

bool gThreadedAnswer = true;
bool ThreadedAnswer() { return gThreadedAnswer; }

TEST(AppUserInterfaceHost, AsksTheDetailViewsThreadedSwitchThroughTheInstalledQuery) {
    IUserInterfaceHost& host = GetAppUserInterfaceHost();
    EXPECT_TRUE(host.IsDetailThreaded());
    SetDetailThreadedQuery(&ThreadedAnswer);
    for (const bool threaded : {false, true, false}) {
        gThreadedAnswer = threaded;
        EXPECT_EQ(host.IsDetailThreaded(), threaded);
    }
    SetDetailThreadedQuery(nullptr);
    EXPECT_TRUE(host.IsDetailThreaded());
}

} // namespace app_user_interface_host_test
