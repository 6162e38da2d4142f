// The about box and the start-up splash: the text line's place, the credits one per tick,
// the red scanner-only line, and which of the two a tool window's appearance closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "ui/frame/AboutDlg.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/ResourceImages.h"

namespace {

// A 400 x 300 product picture: grey with a magenta border.
class CAboutTestPicture : public IResourceImageSource {
public:
    CAboutTestPicture() { SetResourceImageSource(this); }
    ~CAboutTestPicture() override { SetResourceImageSource(nullptr); }
    QPixmap LoadBitmap(const QString&) override {
        QPixmap pixmap(400, 300);
        pixmap.fill(QColor(255, 0, 255));
        QPainter painter(&pixmap);
        painter.fillRect(QRect(10, 10, 380, 280), QColor(128, 128, 128));
        return pixmap;
    }
    QPixmap LoadIcon(int) override { return {}; }
};

void DeleteClosedWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int CountRedPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor color = image.pixelColor(x, y);
            count += color.red() > 200 && color.green() < 60 && color.blue() < 60;
        }
    return count;
}

TEST(AboutDlg, TheTextLineIsAtLeast160PixelsWide) {
    const struct {
        int textWidth;
        bool fading;
        QRect expected; // left, top, right and bottom edges exclusive
    } cases[] = {
        {100, false, QRect(QPoint(7, 282), QPoint(167, 298))},
        {200, false, QRect(QPoint(7, 282), QPoint(214, 298))},
        {0, false, QRect(QPoint(7, 282), QPoint(167, 298))},
        {100, true, QRect(QPoint(7, 284), QPoint(167, 300))},
    };
    for (const auto& c : cases) {
        const QRect line = AboutTextLineRect(QSize(400, 300), c.textWidth, c.fading);
        EXPECT_EQ(line.left(), c.expected.left()) << c.textWidth;
        EXPECT_EQ(line.top(), c.expected.top()) << c.textWidth;
        EXPECT_EQ(line.left() + line.width(), c.expected.right()) << c.textWidth;
        EXPECT_EQ(line.top() + line.height(), c.expected.bottom()) << c.textWidth;
    }
}

TEST(AboutDlg, TheAboutBoxShowsOneCreditPerTickAndClosesAfterTheEighteenth) {
    CAboutTestPicture picture;
    QPointer<CAboutDlg> about = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "Back S/N:7");
    ASSERT_TRUE(about->Create());
    EXPECT_EQ(CAboutDlg::GetCurrent(), about.data());
    EXPECT_EQ(about->GetStartupText(), QStringLiteral("Back S/N:7"));
    std::vector<QString> shown;
    for (int tick = 1; tick < CAboutDlg::kCreditTicks; ++tick) {
        about->OnDisplayTimer();
        ASSERT_FALSE(about->IsClosed()) << tick;
        if (tick > 1)
            shown.push_back(about->GetStartupText());
    }
    ASSERT_EQ(shown.size(), 16u);
    EXPECT_EQ(shown[0], QStringLiteral("Windows software by:"));
    EXPECT_EQ(shown[9], QStringLiteral("Firmware by:"));
    EXPECT_EQ(shown[14], QStringLiteral("Photo by:"));
    about->OnDisplayTimer(); // the 18th: the empty end of the last list, then the end
    EXPECT_TRUE(about->IsClosed());
    EXPECT_EQ(CAboutDlg::GetCurrent(), nullptr);
    DeleteClosedWindows();
    EXPECT_TRUE(about.isNull());
}

TEST(AboutDlg, TheAboutBoxErasesThePreviousTextFromItsEndsInTurnBeforeTheNewOne) {
    CAboutTestPicture picture;
    auto* about = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "");
    about->SetUseFadingSplash(false);
    ASSERT_TRUE(about->Create());
    about->SetStartupText(QStringLiteral("ABCDE"));
    about->SetStartupText(QStringLiteral("Next"));
    std::vector<QString> shown{about->GetShownText()};
    while (about->IsErasing() && shown.size() < 10) {
        about->OnEraseStep();
        shown.push_back(about->GetShownText());
    }
    EXPECT_EQ(shown, (std::vector<QString>{"ABCDE", "ABCD", "BCD", "BC", "C", "Next"}));
    // The line on screen is the shortened text while erasing: its drawn width shrinks.
    about->SetStartupText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    while (about->IsErasing())
        about->OnEraseStep();
    about->SetStartupText(QStringLiteral("x"));
    const QRect line = AboutTextLineRect(about->size(), 0, false);
    const auto inked = [&] {
        const QImage image = about->grab().toImage();
        int count = 0;
        for (int y = line.top(); y < line.bottom(); ++y)
            for (int x = line.left(); x < about->width() / 2; ++x)
                count += image.pixelColor(x, y).lightness() < 128;
        return count;
    };
    const int full = inked();
    for (int i = 0; i < 20; ++i)
        about->OnEraseStep();
    const int shortened = inked();
    EXPECT_GT(full, 0);
    EXPECT_LT(shortened, full);
    about->CloseNow();
    // The splash shows the new text at once.
    auto* splash = new CAboutDlg(CAboutDlg::kSplashDisplayTime, false, "1.0", "");
    splash->SetUseFadingSplash(false);
    ASSERT_TRUE(splash->Create());
    splash->SetStartupText(QStringLiteral("Initialize preferences..."));
    splash->SetStartupText(QStringLiteral("Initialize tools..."));
    EXPECT_FALSE(splash->IsErasing());
    EXPECT_EQ(splash->GetShownText(), QStringLiteral("Initialize tools..."));
    splash->CloseNow();
    DeleteClosedWindows();
}

std::vector<std::string> gOpened;
int RecordOpen(const std::string& path) {
    gOpened.push_back(path);
    return 0;
}

TEST(AboutDlg, ReadMeOpensTheFirstTextFileOfTheProgramFolder) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vantrel-readme-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "Misc");
    { std::ofstream(folder / "Notes.rtf") << "not this"; }
    { std::ofstream(folder / "Misc" / "Deeper.txt") << "nor this"; }
    const CFileSpec saved = GetAppFolderSpec();
    CFileSpec program;
    program.SetPath(folder.string() + "/");
    SetAppFolderSpec(program);
    CAboutTestPicture picture;
    auto* about = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "");
    about->SetUseFadingSplash(false);
    ASSERT_TRUE(about->Create());
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(about, kAboutReadMeCommand));
    ASSERT_NE(button, nullptr);
    SetReadMeOpener(&RecordOpen);
    gOpened.clear();
    // Without a text file in the folder itself nothing is opened.
    button->click();
    EXPECT_TRUE(gOpened.empty());
    { std::ofstream(folder / "Read Me.txt") << "read me"; }
    { std::ofstream(folder / "Versions.TXT") << "second"; }
    button->click();
    ASSERT_EQ(gOpened.size(), 1u);
    EXPECT_EQ(fs::path(gOpened.front()), folder / "Read Me.txt");
    // With the fading splash the button is on the picture that is shown.
    auto* fading = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "");
    fading->SetUseFadingSplash(true);
    ASSERT_TRUE(fading->Create());
    ASSERT_NE(fading->GetFadingSplash(), nullptr);
    EXPECT_NE(GetDlgItem(fading->GetFadingSplash(), kAboutReadMeCommand), nullptr);
    fading->CloseNow();
    SetReadMeOpener(nullptr);
    SetAppFolderSpec(saved);
    about->CloseNow();
    DeleteClosedWindows();
    fs::remove_all(folder);
}

TEST(AboutDlg, AToolWindowClosesTheAboutBoxButNotTheSplash) {
    CAboutTestPicture picture;
    QPointer<CAboutDlg> splash = new CAboutDlg(CAboutDlg::kSplashDisplayTime, false, "1.0", "ignored");
    ASSERT_TRUE(splash->Create());
    EXPECT_EQ(splash->GetStartupText(), QString()); // the splash shows no serial numbers
    SetStartupTextOfAboutWindow(QStringLiteral("Initialize tools..."));
    EXPECT_EQ(splash->GetStartupText(), QStringLiteral("Initialize tools..."));
    EXPECT_FALSE(CloseSplashWindow());
    EXPECT_FALSE(splash->IsClosed());
    splash->OnDisplayTimer(); // its 2 seconds
    EXPECT_TRUE(splash->IsClosed());

    QPointer<CAboutDlg> about = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "");
    ASSERT_TRUE(about->Create());
    EXPECT_TRUE(CloseSplashWindow());
    EXPECT_TRUE(about->IsClosed());
    EXPECT_EQ(CAboutDlg::GetCurrent(), nullptr);
    EXPECT_FALSE(CloseSplashWindow());
    DeleteClosedWindows();
    EXPECT_TRUE(about.isNull());
    EXPECT_TRUE(splash.isNull());
}

// The start-up picture stays on top of everything: a window that opens while it shows ends it
// (without an application every start-up counts as over), a picture or a menu does not, and the
// about box is left to its own rules.
TEST(AboutDlg, TheStartUpSplashGivesWayToAWindowThatOpens) {
    CAboutTestPicture picture;
    const auto shownWhileUp = [](const std::function<void(QWidget*)>& show) {
        QPointer<CAboutDlg> splash = new CAboutDlg(CAboutDlg::kSplashDisplayTime, false, "1.0", "");
        EXPECT_TRUE(splash->Create());
        auto* window = new QWidget;
        show(window);
        QCoreApplication::processEvents();
        const bool ended = splash.isNull() || splash->IsClosed();
        delete window;
        if (splash && !splash->IsClosed())
            splash->CloseNow();
        DeleteClosedWindows();
        return ended;
    };
    EXPECT_TRUE(shownWhileUp([](QWidget* w) {
        w->setWindowFlags(Qt::Dialog);
        w->setWindowModality(Qt::ApplicationModal);
        w->show();
    })) << "a modal window";
    EXPECT_TRUE(shownWhileUp([](QWidget* w) {
        w->setWindowFlags(Qt::Tool);
        w->show();
    })) << "a tool window";
    EXPECT_FALSE(shownWhileUp([](QWidget* w) {
        w->setWindowFlags(Qt::SplashScreen);
        w->show();
    })) << "another picture";
    EXPECT_FALSE(shownWhileUp([](QWidget* w) {
        w->setWindowFlags(Qt::Popup);
        w->show();
    })) << "a menu";

    QPointer<CAboutDlg> about = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "");
    ASSERT_TRUE(about->Create());
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(about->IsClosed());
    about->CloseNow();
    DeleteClosedWindows();
}

TEST(AboutDlg, TheScannerOnlyNoteIsTheRedLineAboveTheText) {
    CAboutTestPicture picture;
    for (const QString& note : {QString(), QStringLiteral("(Scanner only)")}) {
        auto* about = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "Ctl S/N:4711");
        about->SetUseFadingSplash(false);
        about->SetText(note);
        ASSERT_TRUE(about->Create());
        const QImage image = about->grab().toImage();
        const QRect line = AboutTextLineRect(about->size(), 0, false);
        const int red = CountRedPixels(image, QRect(0, line.top() - 14, 300, 14));
        if (note.isEmpty())
            EXPECT_EQ(red, 0);
        else
            EXPECT_GT(red, 5);
        about->CloseNow();
    }
    DeleteClosedWindows();
}

TEST(AboutDlg, TheFadingSplashIsMaskedWhereThePictureIsMagenta) {
    CAboutTestPicture picture;
    QPointer<CAboutDlg> about = new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, "1.0", "S/N");
    about->SetUseFadingSplash(true);
    ASSERT_TRUE(about->Create());
    QWidget* fading = about->GetFadingSplash();
    ASSERT_NE(fading, nullptr);
    EXPECT_TRUE(fading->isVisible());
    EXPECT_FALSE(about->isVisible());
    EXPECT_FALSE(fading->mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(fading->mask().contains(QPoint(200, 150)));
    about->CloseNow();
    DeleteClosedWindows();
    EXPECT_TRUE(about.isNull());
}

} // namespace
