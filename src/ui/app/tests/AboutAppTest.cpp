// The application's splash and About command: Caps Lock (read from the keyboard LEDs)
// suppresses the splash, the About command shows the about box with the scanner-only note.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include "core/DebugSettings.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/app/PostMortemDebugDialog.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/AppSettings.h"
#include "ui/kit/ResourceImages.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace about_app_test {

namespace fs = std::filesystem;

class CAboutAppPicture : public IResourceImageSource {
public:
    CAboutAppPicture() { SetResourceImageSource(this); }
    ~CAboutAppPicture() override { SetResourceImageSource(nullptr); }
    QPixmap LoadBitmap(const QString&) override {
        QPixmap pixmap(200, 100);
        pixmap.fill(Qt::gray);
        return pixmap;
    }
    QPixmap LoadIcon(int) override { return {}; }
};

class AboutApp : public testing::Test {
protected:
    void SetUp() override {
        m_leds = fs::temp_directory_path() / ("vantrel-leds-" + std::to_string(::getpid()));
        fs::remove_all(m_leds);
        fs::create_directories(m_leds / "input3::numlock");
        fs::create_directories(m_leds / "input3::capslock");
        std::ofstream(m_leds / "input3::numlock" / "brightness") << "1\n";
        SetCapsLock(false);
        SetKeyboardLedsFolder(m_leds.string());
        m_savedSplash = GetDebugSettings()->m_ShowSplashDialog;
    }
    void TearDown() override {
        if (CAboutDlg* about = CAboutDlg::GetCurrent())
            about->CloseNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GetDebugSettings()->m_ShowSplashDialog = m_savedSplash;
        SetKeyboardLedsFolder("/sys/class/leds");
        fs::remove_all(m_leds);
    }
    void SetCapsLock(bool on) { std::ofstream(m_leds / "input3::capslock" / "brightness") << (on ? "1\n" : "0\n"); }

    fs::path m_leds;
    bool m_savedSplash = false;
    CAboutAppPicture m_picture;
};

TEST_F(AboutApp, CapsLockIsReadFromTheKeyboardLeds) {
    EXPECT_FALSE(IsCapsLockOn()); // only Num Lock is lit
    SetCapsLock(true);
    EXPECT_TRUE(IsCapsLockOn());
    SetKeyboardLedsFolder((m_leds / "missing").string());
    EXPECT_FALSE(IsCapsLockOn());
}

TEST_F(AboutApp, TheSplashShowsOnlyWhenEnabledAndCapsLockIsOff) {
    CApp app;
    GetDebugSettings()->m_ShowSplashDialog = false;
    EXPECT_FALSE(app.ShowStartUpSplash());
    EXPECT_EQ(CAboutDlg::GetCurrent(), nullptr);
    GetDebugSettings()->m_ShowSplashDialog = true;
    SetCapsLock(true);
    EXPECT_FALSE(app.ShowStartUpSplash());
    EXPECT_EQ(CAboutDlg::GetCurrent(), nullptr);
    SetCapsLock(false);
    EXPECT_TRUE(app.ShowStartUpSplash());
    ASSERT_NE(CAboutDlg::GetCurrent(), nullptr);
    EXPECT_FALSE(CAboutDlg::GetCurrent()->IsAboutMode());
    // The step texts reach it.
    SetStartupTextOfAboutWindow(QStringLiteral("preferences and processing"));
    EXPECT_EQ(CAboutDlg::GetCurrent()->GetStartupText(), QStringLiteral("preferences and processing"));
}

TEST_F(AboutApp, TheAboutCommandShowsTheAboutBoxWithoutARedLineOutsideTheScannerOnlyScheme) {
    CApp app;
    EXPECT_EQ(GetScannerOnlyText(), u"");
    EXPECT_EQ(GetScanCountText(), u""); // no scanner
    app.ShowAboutBox();
    CAboutDlg* about = CAboutDlg::GetCurrent();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->IsAboutMode());
    EXPECT_EQ(about->GetDisplayTime(), CAboutDlg::kAboutDisplayTime);
    EXPECT_TRUE(about->GetText().isEmpty());
}

TEST_F(AboutApp, TheSplashIsShownAgainOrMadeAnew) {
    CApp app;
    ShowSplashAgain();
    CAboutDlg* splash = CAboutDlg::GetCurrent();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->IsAboutMode());
    EXPECT_TRUE(splash->GetText().isEmpty()); // no note, no scanner
    EXPECT_TRUE(HideAboutWindow());
    EXPECT_FALSE(splash->isVisible());
    ShowSplashAgain();
    EXPECT_EQ(CAboutDlg::GetCurrent(), splash);
    EXPECT_TRUE(splash->isVisible());
}

// The crash report dialog hides the start-up splash while it shows (and, being modal, ends
// it); afterwards a new splash is made, with the scanner-only note as its red line. Without a
// splash before the dialog none comes after it.
TEST_F(AboutApp, AfterTheCrashReportANewSplashIsMade) {
    CApp app;
    GetDebugSettings()->m_ShowSplashDialog = true;
    SetScannerOnlyScheme(true);
    const fs::path log = m_leds / "qvbomblog.txt";
    std::ofstream(log) << "crash\n";
    for (const bool splash : {true, false}) {
        QPointer<CAboutDlg> first;
        if (splash) {
            ASSERT_TRUE(app.ShowStartUpSplash());
            first = CAboutDlg::GetCurrent();
        }
        bool hiddenMeanwhile = false;
        QTimer::singleShot(0, [&] {
            hiddenMeanwhile = first.isNull() || !first->isVisible();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        std::u16string user, remarks;
        bool sent = false, deleted = false;
        ShowCrashReportDialog(log.u16string(), user, remarks, u"Vantrel", sent, deleted);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(hiddenMeanwhile) << splash;
        CAboutDlg* after = CAboutDlg::GetCurrent();
        if (!splash) {
            EXPECT_EQ(after, nullptr);
            continue;
        }
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, first.data());
        const QWidget* shown = after->GetFadingSplash() ? after->GetFadingSplash() : after;
        EXPECT_TRUE(shown->isVisible());
        EXPECT_FALSE(after->IsAboutMode());
        EXPECT_EQ(after->GetText(), QString::fromStdU16String(GetScannerOnlyText()));
        EXPECT_FALSE(after->GetText().isEmpty());
        after->CloseNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SetScannerOnlyScheme(false);
}

} // namespace about_app_test
