#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/KeyCoder.h"
#include "core/ResourceText.h"
#include "core/StreamDirectMemory.h"
#include "testing/ManualClock.h"
#include "settings/KeyFileAccess.h"
#include "settings/MessageFactory.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/ProgressPC.h"

namespace {

struct CCall {
    std::int32_t position, minimum, maximum;
};
std::vector<CCall> g_calls;
void RecordCall(std::int32_t position, std::int32_t minimum, std::int32_t maximum) {
    g_calls.push_back({position, minimum, maximum});
}

// A catalogue whose ScannerProgress section has the texts the progress window asks for.
class CTestCatalogue : public CMessageFactory {
public:
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return true; }
    CProgress* CreateProgress() override { return nullptr; }
};

class ProgressWindowTest : public testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        RegisterAppWindow(&m_frame);
    }
    void TearDown() override {
        UnregisterAppWindow(&m_frame);
        SetAppQuitting(false);
    }
    QWidget m_frame;
};

} // namespace

TEST_F(ProgressWindowTest, PercentTextsAndTheCallback) {
    CProgressPC progress(-1, &RecordCall, nullptr, true);
    progress.Begin(1000, "R");
    struct Case {
        std::uint32_t position;
        const char* text;
    };
    for (const Case& c : {Case{0, ""}, Case{1, "1%"}, Case{500, "51%"}, Case{999, "100%"}, Case{1000, "100%"}}) {
        progress.SetPosition(c.position);
        EXPECT_EQ(progress.GetPercentLabel()->text(), QString::fromLatin1(c.text)) << c.position;
        EXPECT_EQ(progress.GetProgressBar()->value(), static_cast<int>(c.position));
    }
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().position, 1000);
    EXPECT_EQ(g_calls.back().maximum, 1000);

    // The same position again does not touch the text; the callback still hears it.
    progress.GetPercentLabel()->setText(QStringLiteral("untouched"));
    const std::size_t calls = g_calls.size();
    progress.SetPosition(1000);
    EXPECT_EQ(progress.GetPercentLabel()->text(), QStringLiteral("untouched"));
    EXPECT_EQ(g_calls.size(), calls + 1);

    // A nested step from 0.5 to 0.75 at half its way reports position 625.
    progress.SetSubRange(0.5, 0.75);
    progress.SetFraction(0.5);
    EXPECT_EQ(progress.GetProgressBar()->value(), 625);
    EXPECT_EQ(progress.GetPercentLabel()->text(), QStringLiteral("63%"));
    EXPECT_EQ(CProgressPC::PercentText(7, 0), QStringLiteral("100%")); // an empty range is complete
    progress.End();
}

TEST_F(ProgressWindowTest, BeginShowsTheTitleAndDisablesTheApplicationUntilEnd) {
    CProgressPC progress(-1, nullptr, nullptr, true);
    EXPECT_FALSE(progress.isVisible());
    progress.SetText("left over");
    EXPECT_EQ(progress.Begin(10, "Copying 3 images"), 0);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_FALSE(m_frame.isEnabled());
    EXPECT_EQ(progress.GetSecondLine()->text(), QStringLiteral("Copying 3 images"));
    EXPECT_TRUE(progress.GetFirstLine()->text().isEmpty());
    EXPECT_EQ(progress.GetText(), "");
    EXPECT_EQ(progress.GetCaption(), "Copying 3 images");
    EXPECT_EQ(progress.GetProgressBar()->maximum(), 10);
    EXPECT_TRUE(progress.IsActive());
    progress.SetText("Reading frame 1");
    EXPECT_EQ(progress.GetFirstLine()->text(), QStringLiteral("Reading frame 1"));
    EXPECT_EQ(progress.GetText(), "Reading frame 1") << "the text the window shows is the one it answers";
    progress.End();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_TRUE(m_frame.isEnabled());
    EXPECT_FALSE(progress.IsActive());

    // Deleted without End: the windows come back.
    {
        CProgressPC forgotten(-1, nullptr, nullptr, true);
        forgotten.Begin(5, "W");
        EXPECT_FALSE(m_frame.isEnabled());
    }
    EXPECT_TRUE(m_frame.isEnabled());
}

TEST_F(ProgressWindowTest, CatalogueTitlesAndStepTexts) {
    CTestCatalogue catalogue;
    DeleteAllGroups();
    SetMessageFactory(&catalogue);
    // A ScannerProgress section whose texts all differ from the built-in ones.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "<key>Messages</key>\n<dict>\n<key>ScannerProgress</key>\n<array>\n";
    for (const char* text : {"Abtasten", "b", "c", "d", "# Nr. # von #", "Vorschau", "Arbeiten", "Kalibrieren"})
        xml += std::string("<string>") + text + "</string>\n";
    xml += "</array>\n</dict>\n</dict>\n</plist>\n";
    CStreamDirectMemory stream(xml.data(), static_cast<int>(xml.size()));
    std::unique_ptr<CKeyCoder> document = ReadKeyDocument(&stream);
    ASSERT_TRUE(document);
    document->ReadObject("Messages", &catalogue);

    CProgressPC progress(-1, nullptr, nullptr, true);
    const QString frame = QString::fromStdU16String(LoadResourceText("Frame", CProgressPC::kStepWordSet));
    const struct {
        const char* kind;
        const char* title;
    } titles[] = {{"R", "Abtasten"}, {"P", "Vorschau"}, {"W", "Arbeiten"}, {"C", "Kalibrieren"}};
    for (const auto& t : titles) {
        progress.Begin(1000, t.kind);
        EXPECT_EQ(progress.GetSecondLine()->text(), QString::fromUtf8(t.title)) << t.kind;
        progress.End();
    }
    progress.Begin(1000, "P");
    progress.ShowStateText(true, 3, 12);
    EXPECT_EQ(progress.GetSecondLine()->text(), frame + " Nr. 3 von 12");
    // A text changed by name in the loaded catalogue is the one shown.
    SetMessageByName("ScannerProgress", 4, u"# # / #", 7);
    progress.ShowStateText(true, 4, 9);
    EXPECT_EQ(progress.GetSecondLine()->text(), frame + " 4 / 9");
    progress.End();
    DeleteAllGroups();
    SetMessageFactory(nullptr);

    // Without a catalogue the step format of the language pack is used, safely.
    progress.ShowStateText(false, 2, 5);
    EXPECT_EQ(progress.GetSecondLine()->text(),
              QString::fromStdU16String(LoadResourceText("Step", CProgressPC::kStepWordClear)) + " 2 of 5");
}

TEST(ProgressStepText, TemplatesNeverReadMoreThanTheirThreeValues) {
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"%s %d of %d", "Frame 3 of 12"},
        {"%s: %i/%u (100%%)", "Frame: 3/12 (100%)"},
        {"%-10s|%5d", "Frame|3"},   // flags and widths are read over
        {"%s %s %s %s %n %p", "Frame 3 12   "}, // extra conversions take nothing
        {"50%", "50%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatStepText(QString::fromLatin1(c.format), QStringLiteral("Frame"), 3, 12),
                  QString::fromLatin1(c.expected))
            << c.format;
}

TEST_F(ProgressWindowTest, CancelQuittingAndTheCancelButton) {
    CProgressPC progress(-1, nullptr, nullptr, true);
    progress.Begin(100, "R");
    EXPECT_FALSE(progress.IsCancelled());
    GetDebugSettings()->m_LoopFlags = kLoopPreviewBit;
    QTest::mouseClick(progress.GetCancelButton(), Qt::LeftButton);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_EQ(GetDebugSettings()->m_LoopFlags, 0); // Cancel stops looped previews and scans
    EXPECT_TRUE(m_frame.isEnabled());
    progress.Begin(100, "R");
    EXPECT_FALSE(progress.IsCancelled());

    SetAppQuitting(true);
    EXPECT_TRUE(progress.IsCancelled());
    SetAppQuitting(false);

    progress.EnableCancel(false);
    EXPECT_TRUE(progress.GetCancelButton()->isHidden());
    EXPECT_EQ(progress.windowTitle(), QStringLiteral("Vantrel message"));
    EXPECT_FALSE(progress.IsCancelEnabled());
    progress.setWindowTitle(QStringLiteral("Mine"));
    progress.EnableCancel(true);
    EXPECT_FALSE(progress.GetCancelButton()->isHidden());
    EXPECT_EQ(progress.windowTitle(), QStringLiteral("Mine"));
    progress.End();
}

// An operation that reports its position or texts but rarely asks about cancel still keeps
// the window answering: during a run a report lets waiting events run once the pump interval
// has passed since they last ran; outside a run only the cancel query does.
TEST_F(ProgressWindowTest, ReportsLetWaitingEventsRunOncePerInterval) {
    CManualClock clock(1000);
    CProgressPC progress(-1, nullptr, nullptr, true);
    progress.SetClock(&clock);
    int handled = 0;
    const auto post = [&progress, &handled] {
        QMetaObject::invokeMethod(&progress, [&handled] { ++handled; }, Qt::QueuedConnection);
    };
    struct Report {
        const char* what;
        void (*make)(CProgressPC&);
    };
    const Report reports[] = {
        {"position", [](CProgressPC& p) { p.SetPosition(p.GetProgressBar()->value() + 1); }},
        {"same position", [](CProgressPC& p) { p.SetPosition(p.GetProgressBar()->value()); }},
        {"text", [](CProgressPC& p) { p.SetText("Reading"); }},
        {"info text", [](CProgressPC& p) { p.SetInfoText("Frame 2"); }},
        {"step text", [](CProgressPC& p) { p.ShowStateText(true, 2, 6); }},
    };
    progress.Begin(1000, "R");
    for (const Report& report : reports) {
        handled = 0;
        post();
        clock.Advance(CProgressPC::kReportPumpInterval);
        report.make(progress);
        EXPECT_EQ(handled, 1) << report.what << " after the interval";
        post();
        clock.Advance(CProgressPC::kReportPumpInterval - 1);
        report.make(progress);
        EXPECT_EQ(handled, 1) << report.what << " within the interval";
        EXPECT_FALSE(progress.IsCancelled());
        EXPECT_EQ(handled, 2) << "the cancel query after " << report.what;
    }
    progress.End();
    handled = 0;
    post();
    clock.Advance(CProgressPC::kReportPumpInterval * 10);
    progress.SetPosition(5);
    progress.SetText("after the run");
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_EQ(handled, 1);
}

// The bar is repainted as soon as its fill has grown by a pixel, not only by the style's
// chunk of several pixels: in a long scan a chunk takes seconds.
TEST_F(ProgressWindowTest, TheBarIsRepaintedForEveryPixelOfFill) {
    CProgressPC progress(-1, nullptr, nullptr, true);
    const std::uint32_t steps = 100000;
    progress.Begin(steps, "R");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    QProgressBar* bar = progress.GetProgressBar();
    struct CPaints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    bar->installEventFilter(&paints);
    QApplication::processEvents();
    const std::uint32_t pixel = steps / static_cast<std::uint32_t>(bar->width()) + 1;
    for (std::uint32_t i = 1; i <= 4; ++i) {
        const int before = paints.count;
        progress.SetPosition(i * pixel);
        QApplication::processEvents();
        EXPECT_GT(paints.count, before) << "a pixel of fill at step " << i << " of a bar " << bar->width() << " wide";
    }
    // Less than a pixel more asks for nothing.
    const int before = paints.count;
    progress.SetPosition(4 * pixel + 1);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, before);
    bar->removeEventFilter(&paints);
    progress.End();
}

TEST_F(ProgressWindowTest, TheMainWindowIsTheDefaultParent) {
    QWidget main;
    SetAppMainWindow(&main);
    {
        CProgressPC progress(-1, nullptr, nullptr, true);
        EXPECT_EQ(progress.parentWidget(), &main);
    }
    SetAppQuitting(true);
    {
        CProgressPC progress(-1, nullptr, nullptr, true);
        EXPECT_EQ(progress.parentWidget(), nullptr);
    }
    SetAppQuitting(false);
    SetAppMainWindow(nullptr);
}

// Opens the window on a real display and measures the bar that was drawn. Runs under
// xvfb-run (the ui_kit_xvfb test); skipped on the off-screen platform.
TEST(RealWindowProgress, BarFillMatchesThePercentage) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (run through xvfb-run)";
    CProgressPC progress(-1, nullptr, nullptr, true);
    progress.Begin(1000, "R");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    QProgressBar* bar = progress.GetProgressBar();
    const QColor fill = bar->palette().color(QPalette::Active, QPalette::Highlight);
    for (std::uint32_t position : {250u, 600u, 1000u}) {
        progress.SetPosition(position);
        QApplication::processEvents();
        const QImage image = bar->grab().toImage();
        const int row = image.height() / 2;
        int filled = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, row);
            if (std::abs(pixel.red() - fill.red()) + std::abs(pixel.green() - fill.green()) +
                    std::abs(pixel.blue() - fill.blue()) < 90)
                ++filled;
        }
        const double expected = image.width() * position / 1000.0;
        EXPECT_NEAR(filled, expected, image.width() * 0.05 + 3) << position << " of " << image.width();
    }
    progress.End();
}
