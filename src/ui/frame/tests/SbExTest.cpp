// The main status bar: pane set-up, the approval button, the two progress bars and the
// device state, driven through a recording preview window.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QProgressBar>
#include <QTimer>
#include <QToolTip>
#include <QTest>

#include "core/TraceLog.h"
#include "ui/frame/SbEx.h"
#include "core/ResourceText.h"

#include "FrameTestSupport.h"

namespace {

// The preview window as the bar sees it: an image or not, a file that holds the levels it
// accepts, and a camera connection.
class CStatusPreviewWindow : public CFakePreviewWindow {
public:
    bool HasPreviewImage() override { return m_hasImage; }
    bool IsImageDataEmpty() override { return m_imageDataEmpty; }
    int WriteApprovalLevel(int level) override {
        m_written.push_back(level);
        if (m_acceptsLevels)
            m_fileLevel = level;
        return m_fileLevel;
    }
    bool HasCameraController() override { return m_controller; }
    bool HasConnectedCamera() override { return m_camera; }

    bool m_hasImage = true;
    bool m_imageDataEmpty = true;
    bool m_acceptsLevels = true;
    int m_fileLevel = -1;
    bool m_controller = false;
    bool m_camera = false;
    std::vector<int> m_written;
};

} // namespace

class SbExTest : public testing::Test {
protected:
    SbExTest() {
        m_images.m_icons[CSbEx::kDeviceIcon] = Qt::darkGreen;
        m_bar.SetSources({[this] { return m_hasWindow ? &m_window : nullptr; }, [this] { return m_scannerOnly; },
                          [this] { return m_cameraModel; }});
        m_bar.resize(900, 24);
    }
    void Click() {
        QWidget* pane = m_bar.GetPane(1);
        QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier, pane->rect().center());
    }

    CSolidImages m_images;
    CStatusPreviewWindow m_window;
    bool m_hasWindow = true;
    bool m_scannerOnly = false;
    int m_cameraModel = 1;
    CSbEx m_bar;
};

TEST_F(SbExTest, SetupPanesGivesTheWidthsOnceAndMakesControlsOnlyWhenAsked) {
    EXPECT_TRUE(m_bar.SetupPanes(-1, false));
    for (int pane = 0; pane < CSbEx::kPaneCount; ++pane)
        EXPECT_EQ(m_bar.GetPaneWidth(pane), CSbEx::kPaneWidths[static_cast<std::size_t>(pane)]) << pane;
    EXPECT_EQ(m_bar.GetPreviewBar(), nullptr);
    EXPECT_EQ(m_bar.GetTaskBar(), nullptr);

    // The same first width again: nothing changes.
    m_bar.SetPaneWidth(3, 50);
    EXPECT_TRUE(m_bar.SetupPanes(176, false));
    EXPECT_EQ(m_bar.GetPaneWidth(3), 50);
    EXPECT_EQ(m_bar.GetTaskBar(), nullptr);

    // Another width re-lays every pane, and the controls come.
    EXPECT_TRUE(m_bar.SetupPanes(240, true));
    EXPECT_EQ(m_bar.GetPaneWidth(0), 240);
    EXPECT_EQ(m_bar.GetPaneWidth(3), 300);
    ASSERT_NE(m_bar.GetPreviewBar(), nullptr);
    ASSERT_NE(m_bar.GetTaskBar(), nullptr);
    EXPECT_EQ(m_bar.GetPreviewBar()->objectName(), QStringLiteral("2100"));
    EXPECT_EQ(m_bar.GetTaskBar()->objectName(), QStringLiteral("2101"));
    EXPECT_FALSE(m_bar.GetTaskBar()->isVisibleTo(&m_bar));
}

TEST_F(SbExTest, ApprovalPaneTipWaitsASecondAndGoesWhenThePointerLeaves) {
    const auto saved = GetResourceStringTable();
    auto table = std::make_shared<CResourceStringTable>();
    table->Set(46091, u"Approval of the raw file");
    SetResourceStringTable(table);
    m_bar.SetupPanes(-1, true);
    m_bar.SetupPanes(-1, true); // one tip however often the controls are made
    m_bar.show();
    QWidget* pane = m_bar.GetPane(1);
    const QList<QTimer*> timers = pane->findChildren<QTimer*>(QStringLiteral("paneToolTipDelay"));
    ASSERT_EQ(timers.size(), 1);
    QTimer* delay = timers.front();
    EXPECT_EQ(delay->interval(), 1000);
    EXPECT_TRUE(pane->toolTip().isEmpty()); // not Qt's shorter shared delay
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), pane->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(pane, &enter);
    EXPECT_TRUE(delay->isActive());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(pane, &leave);
    EXPECT_FALSE(delay->isActive());
    QCoreApplication::sendEvent(pane, &enter);
    QElapsedTimer clock;
    clock.start();
    while (!QToolTip::isVisible() && clock.elapsed() < 3000)
        QTest::qWait(20);
    EXPECT_GE(clock.elapsed(), 900);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Approval of the raw file"));
    QCoreApplication::sendEvent(pane, &leave);
    clock.restart();
    while (QToolTip::isVisible() && clock.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_FALSE(QToolTip::isVisible());
    SetResourceStringTable(saved);
}

TEST_F(SbExTest, ApprovalClicksCycleThroughTheLevelsTheFileHolds) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    m_bar.SetApprovalLevel(0);
    EXPECT_TRUE(m_bar.IsApprovalEnabled());
    std::vector<int> shown;
    for (int i = 0; i < 3; ++i) {
        Click();
        shown.push_back(m_bar.GetApprovalLevel());
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 0}));

    // From no level the first click gives 0.
    m_bar.SetApprovalLevel(-1);
    Click();
    EXPECT_EQ(m_bar.GetApprovalLevel(), 0);

    // A file that keeps its level 1 keeps the shown level at 1.
    m_window.m_acceptsLevels = false;
    m_window.m_fileLevel = 1;
    m_bar.SetApprovalLevel(1);
    m_window.m_written.clear();
    Click();
    EXPECT_EQ(m_window.m_written, std::vector<int>{2});
    EXPECT_EQ(m_bar.GetApprovalLevel(), 1);

    // What a person sees: the lit second bitmap between two unlit ones.
    m_images.m_names.clear();
    m_bar.GetPane(1)->grab();
    EXPECT_EQ(m_images.m_names, (std::vector<std::string>{"578", "569", "578"}));
}

TEST_F(SbExTest, WithoutAnImageTheButtonIsUnlitAndClicksDoNothing) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    m_window.m_hasImage = false;
    m_bar.SetApprovalLevel(1);
    EXPECT_FALSE(m_bar.IsApprovalEnabled());
    Click();
    EXPECT_TRUE(m_window.m_written.empty());
    EXPECT_EQ(m_bar.GetApprovalLevel(), 1);
    m_images.m_names.clear();
    m_bar.GetPane(1)->grab();
    EXPECT_EQ(m_images.m_names, (std::vector<std::string>{"578", "578", "578"}));

    // An image arrives: the next press on the pane, even one beside the button's inside,
    // lights the level at once.
    m_window.m_hasImage = true;
    const int repaints = m_bar.GetRepaintCount(1);
    m_bar.OnApprovalPress(QPoint(0, 0));
    EXPECT_TRUE(m_bar.IsApprovalEnabled());
    EXPECT_EQ(m_bar.GetRepaintCount(1), repaints + 1);
    m_bar.OnApprovalRelease(QPoint(0, 0));
    EXPECT_TRUE(m_window.m_written.empty());
    m_bar.SetApprovalLevel(1);

    // No preview window at all: the same.
    m_hasWindow = false;
    Click();
    EXPECT_TRUE(m_window.m_written.empty());
}

// The bar as the main frame lays it out, at its own height: the button and its three level
// pictures (the pack's are larger than their places) show whole inside pane 1.
TEST_F(SbExTest, TheApprovalButtonShowsWholeInABarOfItsOwnHeight) {
    CSbEx bar;
    bar.SetSources({[this] { return &m_window; }, [] { return false; }, [] { return 1; }});
    bar.SetupPanes(-1, true);
    bar.resize(900, bar.sizeHint().height());
    bar.show();
    bar.SetApprovalLevel(1);
    QWidget* pane = bar.GetPane(1);
    const QImage seen = pane->grab().toImage();
    const QColor unlit = CSolidImages::ColorOfName(QStringLiteral("578"));
    const QColor lit = CSolidImages::ColorOfName(QStringLiteral("569"));
    int unlitCount = 0, litCount = 0;
    QRect litBox, allBox;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            const QColor color = seen.pixelColor(x, y);
            if (color != unlit && color != lit)
                continue;
            allBox |= QRect(x, y, 1, 1);
            if (color == lit) {
                ++litCount;
                litBox |= QRect(x, y, 1, 1);
            } else {
                ++unlitCount;
            }
        }
    // The lit picture is a whole square in the middle, the two unlit ones as large, and none
    // reaches the pane's edges.
    EXPECT_GE(litBox.width(), 6);
    EXPECT_EQ(litBox.width(), litBox.height());
    EXPECT_EQ(litCount, litBox.width() * litBox.height());
    EXPECT_EQ(unlitCount, 2 * litCount);
    EXPECT_TRUE(QRect(1, 1, seen.width() - 2, seen.height() - 2).contains(allBox)) << allBox.x() << "," << allBox.y()
                                                                                   << " " << allBox.width() << "x"
                                                                                   << allBox.height();
}

TEST_F(SbExTest, TaskProgressShowsHidesAndSkipsRepeats) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    QProgressBar* bar = m_bar.GetTaskBar();
    m_bar.SetTaskProgress(40, QStringLiteral("40%"), 100, false);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->text(), QStringLiteral("40%"));

    const int repaints = m_bar.GetRepaintCount(3);
    m_bar.SetTaskProgress(40, QStringLiteral("40%"), 100, false);
    EXPECT_EQ(m_bar.GetRepaintCount(3), repaints);

    m_bar.SetTaskProgress(0, QStringLiteral("0%"), 100, false);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(m_bar.GetRepaintCount(3), repaints + 1);
    m_bar.SetTaskProgress(0, QStringLiteral("0%"), 100, false);
    EXPECT_EQ(m_bar.GetRepaintCount(3), repaints + 1);
    m_bar.SetTaskProgress(70, QStringLiteral("70%"), 100, true); // hidden when the work ended
    EXPECT_FALSE(bar->isVisible());
}

// Records the text and value the bar has each time it paints.
class CPaintedBar : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* bar = qobject_cast<QProgressBar*>(object))
                m_painted.emplace_back(bar->value(), bar->text());
        return false;
    }
    std::vector<std::pair<int, QString>> m_painted;
};

TEST_F(SbExTest, TaskProgressPaintsEachValueWithItsOwnText) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    QApplication::processEvents();
    QProgressBar* bar = m_bar.GetTaskBar();
    CPaintedBar painted;
    bar->installEventFilter(&painted);
    // A shot's run: each step repaints the bar at once (a long transfer pumps no events).
    for (const int percent : {4, 20, 100, 20})
        m_bar.SetTaskProgress(percent, QStringLiteral("Capturing image...%1%").arg(percent), 100, false);
    ASSERT_GE(painted.m_painted.size(), 4U);
    for (const auto& [value, text] : painted.m_painted)
        EXPECT_EQ(text.toStdString(), QStringLiteral("Capturing image...%1%").arg(value).toStdString());
}

TEST_F(SbExTest, PreviewProgressRunsFromBeginToEnd) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    m_bar.SetPaneText(2, QStringLiteral("Ready"));
    m_bar.BeginPreviewProgress(QStringLiteral("Updating"));
    QProgressBar* bar = m_bar.GetPreviewBar();
    EXPECT_TRUE(m_bar.IsPreviewProgressRunning());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("Updating"));
    m_bar.BeginPreviewProgress(QStringLiteral("Other")); // already running
    EXPECT_EQ(bar->text(), QStringLiteral("Updating"));
    m_bar.StepPreviewProgress();
    m_bar.StepPreviewProgress();
    EXPECT_EQ(bar->value(), 2);
    m_bar.EndPreviewProgress();
    EXPECT_FALSE(m_bar.IsPreviewProgressRunning());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(m_bar.GetPaneText(2), QStringLiteral("Ready"));
    const int repaints = m_bar.GetRepaintCount(2);
    m_bar.StepPreviewProgress();
    m_bar.EndPreviewProgress();
    EXPECT_EQ(m_bar.GetRepaintCount(2), repaints);
}

// While the preview progress runs the pane shows the bar alone: a text given to the pane
// meanwhile (kept for when the bar goes) does not show through it.
TEST_F(SbExTest, ThePreviewProgressCoversThePanesText) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    m_bar.BeginPreviewProgress(QStringLiteral("Updating..."));
    QApplication::processEvents();
    QWidget* pane = m_bar.GetPane(2);
    const QImage alone = pane->grab().toImage();
    m_bar.SetPaneText(2, QStringLiteral("Opening the image..."));
    QApplication::processEvents();
    EXPECT_EQ(pane->grab().toImage(), alone) << "the pane's text shows through the preview progress";
    m_bar.EndPreviewProgress();
    QApplication::processEvents();
    EXPECT_EQ(m_bar.GetPaneText(2), QStringLiteral("Opening the image..."));
    EXPECT_NE(pane->grab().toImage(), alone);
}

TEST_F(SbExTest, DeviceStateTexts) {
    m_bar.SetupPanes(-1, true);
    struct Case {
        int state;
        const char* deviceText;
        bool controller, camera, scannerOnly;
        int model;
        const char* text;
        const char* scannerOnlyText;
        int iconSlot;
    };
    const Case cases[] = {
        {5, "X", false, false, false, 1, "Scanner is online. (X)", "", 2},
        {5, "", false, false, false, 1, "Scanner is online.", "", 2},
        {0, "", false, false, true, 1, "", "Scanner only version", -1},
        {5, "X", false, false, true, 1, "Scanner is online. (X)", " - Scanner only version", 2},
        {4, "X", false, false, false, 1, "Controller not found.", "", -1},
        {8, "", false, false, false, 1, "Controller online.", "", 2},
        {3, "K", false, false, false, 1, "Controller not found.", "", 2},
        {3, "K", true, false, false, 1, "Controller online.", "", 2},
        {3, "K", true, true, false, 1, "Camera is online. (K)", "", 2},
        {3, "K", true, true, false, 99, "Camera is online. Please select model!. (K)", "", 2},
        {1, "K", true, true, false, 1, "", "", -1},
        {7, "", false, false, false, 1, "", "", -1},
    };
    for (const Case& c : cases) {
        m_window.m_controller = c.controller;
        m_window.m_camera = c.camera;
        m_scannerOnly = c.scannerOnly;
        m_cameraModel = c.model;
        m_bar.SetDeviceStatus(QString::fromUtf8(c.deviceText), c.state, true);
        EXPECT_EQ(m_bar.GetDeviceStatus(), c.state);
        EXPECT_EQ(m_bar.GetDeviceStateText(), QString::fromUtf8(c.text)) << c.state;
        EXPECT_EQ(m_bar.GetScannerOnlyText(), QString::fromUtf8(c.scannerOnlyText)) << c.state;
        EXPECT_EQ(m_bar.GetDeviceIconSlot(), c.iconSlot) << c.state;
    }

    // A repaint only for a new state or when forced.
    m_bar.SetDeviceStatus(QString(), 5, false);
    const int repaints = m_bar.GetRepaintCount(4);
    m_bar.SetDeviceStatus(QStringLiteral("Y"), 5, false);
    EXPECT_EQ(m_bar.GetRepaintCount(4), repaints);
    EXPECT_EQ(m_bar.GetDeviceStateText(), QStringLiteral("Scanner is online. (Y)"));
    m_bar.SetDeviceStatus(QStringLiteral("Y"), 5, true);
    EXPECT_EQ(m_bar.GetRepaintCount(4), repaints + 1);

    // What a person sees: the icon 3 pixels in, and black text from 25 pixels on.
    m_scannerOnly = false;
    m_bar.show();
    const QImage seen = m_bar.GetPane(4)->grab().toImage();
    EXPECT_EQ(seen.pixelColor(5, seen.height() / 2), QColor(Qt::darkGreen));
    bool textDrawn = false;
    for (int x = 25; x < seen.width() && !textDrawn; ++x)
        for (int y = 0; y < seen.height() && !textDrawn; ++y)
            textDrawn = seen.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_TRUE(textDrawn);
}

TEST_F(SbExTest, AStateWithoutIconStillShowsItsText) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    m_bar.SetDeviceStatus(QString(), 4, true);
    EXPECT_EQ(m_bar.GetDeviceIconSlot(), -1);
    const QImage seen = m_bar.GetPane(4)->grab().toImage();
    bool textDrawn = false;
    for (int x = 25; x < seen.width() && !textDrawn; ++x)
        for (int y = 0; y < seen.height() && !textDrawn; ++y)
            textDrawn = seen.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_TRUE(textDrawn);
    EXPECT_NE(seen.pixelColor(5, seen.height() / 2), QColor(Qt::darkGreen));
}

TEST_F(SbExTest, ThePointerOverTheButtonMakesItHot) {
    m_bar.SetupPanes(-1, true);
    m_bar.show();
    m_bar.SetApprovalLevel(0);
    const int repaints = m_bar.GetRepaintCount(1);
    m_bar.OnApprovalHover(true);
    EXPECT_TRUE(m_bar.IsApprovalHot());
    m_bar.OnApprovalHover(true); // no change, no repaint
    EXPECT_EQ(m_bar.GetRepaintCount(1), repaints + 1);
    m_bar.OnApprovalHover(false);
    EXPECT_FALSE(m_bar.IsApprovalHot());
    EXPECT_EQ(m_bar.GetRepaintCount(1), repaints + 2);
}
