// The application's host of the main frame's Setup and Preferences commands: what it answers
// and changes of the process-wide language, locale and scanner-only state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QTimer>

#include "core/MessageBox.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/app/AppUserInterfaceHost.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/tests/FrameTestSupport.h"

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

// Preferences (command 32960) with Alt held shows the "Delete preferences at exit" box;
// checking it sets the application's flag that deletes the preferences folder when the
// program quits, with the warning. The flag set, the box opens checked (and shown without
// Alt); unchecking it clears the flag without a warning.
TEST(AppUserInterfaceHost, ThePreferencesBoxDecidesWhetherThePreferencesFolderIsDeletedAtExit) {
    CApp app;
    CPreferencesPC preferences;
    CPreferencesPC* savedPreferences = GetAppPreferences();
    SetAppPreferences(&preferences);
    CHeadlessMessageBoxPresenter presenter;
    CMessageBoxPresenter* savedPresenter = &GetMessageBoxPresenter();
    SetMessageBoxPresenter(&presenter);
    CMainFrame frame;
    frame.SetUserInterfaceHost(&GetAppUserInterfaceHost());
    CScriptedKeys keys;
    CApp::SetZapPreferencesFolder(false);

    struct {
        bool alt, openedChecked, zapAfter, warned;
    } const cases[] = {{true, false, true, true}, {false, true, false, false}};
    for (const auto& c : cases) {
        keys.m_held[eHeldKeyAlt] = c.alt;
        presenter.TakeShown();
        bool found = false, openedChecked = !c.openedChecked;
        QTimer::singleShot(0, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* sheet = dynamic_cast<CPrefsWindow*>(window);
                if (!sheet)
                    continue;
                if (auto* box = sheet->findChild<QAbstractButton*>(QStringLiteral("1009"))) {
                    found = box->isVisible() && box->isEnabled();
                    openedChecked = box->isChecked();
                    box->click();
                }
                sheet->reject();
                return;
            }
        });
        EXPECT_TRUE(frame.ExecuteCommand(32960));
        EXPECT_TRUE(found) << c.alt;
        EXPECT_EQ(openedChecked, c.openedChecked) << c.alt;
        EXPECT_EQ(CApp::IsZapPreferencesFolderSet(), c.zapAfter) << c.alt;
        const std::vector<CMessageBoxRequest> shown = presenter.TakeShown();
        ASSERT_EQ(shown.size(), c.warned ? 1u : 0u) << c.alt;
        if (c.warned) {
            EXPECT_EQ(shown[0].m_text,
                      u"WARNING! The Vantrel Preferences Folder will be deleted when the application quits");
            EXPECT_EQ(shown[0].m_type, MB_ICONWARNING);
        }
    }
    CApp::SetZapPreferencesFolder(false);
    SetMessageBoxPresenter(savedPresenter);
    SetAppPreferences(savedPreferences);
}

} // namespace app_user_interface_host_test
