// The form's layout: the monitor list from the display, the fit to the monitor with the scroll
// bar ending at control 1444, the anchor following the opacity slider, the measures of a size
// drag (group boxes and child drawing), the view's 5-pixel fit and the control lookup.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "color/MonitorInfo.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace {

class CFixedMonitors : public CMonitorEnvironment {
public:
    explicit CFixedMonitors(std::vector<CMonitorInfo> monitors) : m_monitors(std::move(monitors)) {}
    std::vector<CMonitorInfo> EnumerateMonitors() override { return m_monitors; }
    std::vector<CMonitorInfo> m_monitors;
};

void UseMonitors(std::vector<CMonitorInfo> monitors) {
    SetMonitorEnvironment(std::make_shared<CFixedMonitors>(std::move(monitors)));
    RefreshMonitorList();
}

class FormLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        m_window = m_rig.MakeWindow();
        m_window->AttachView();
        m_window->resize(900, 700);
        m_window->layout()->activate();
    }
    void TearDown() override {
        m_window.reset();
        SetMonitorEnvironment(nullptr);
        RefreshMonitorList();
    }
    QScrollArea* FormScroll() const { return m_window->findChild<QScrollArea*>(); }

    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
};

} // namespace

TEST_F(FormLayoutTest, TheMonitorListComesFromTheScreens) {
    CPreviewWindow::BuildMonitorList();
    const std::vector<CMonitorInfo> monitors = GetMonitorList();
    ASSERT_FALSE(monitors.empty());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const CXRect& first = monitors.front().GetRect();
    EXPECT_EQ(QRect(first.m_left, first.m_top, first.m_right - first.m_left, first.m_bottom - first.m_top), primary);
}

TEST_F(FormLayoutTest, AFormTallerThanItsMonitorScrollsToTheAnchor) {
    const QRect anchor = m_window->GetAnchorRect();
    ASSERT_FALSE(anchor.isEmpty());
    ASSERT_GT(anchor.bottom(), 350) << "the anchor reaches down the form";
    const QRect client(0, 0, 800, 500);
    // The window's bottom-right corner lies on the monitor in every case.
    m_window->move(0, -201);
    const struct {
        CXRect monitor;
        bool scroll;
    } cases[] = {
        {CXRect(0, -100, 1280, 300), true},   // 400 high, its bottom above the anchor's
        {CXRect(0, -300, 1280, 900), false},  // the form fits
        {CXRect(0, -150, 1280, 1300), false}, // taller than the form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.monitor.m_bottom);
        UseMonitors({CMonitorInfo(c.monitor, {})});
        const QRect fitted = m_window->FitRectToMonitor(client);
        EXPECT_EQ(m_window->IsScrollMode(), c.scroll);
        EXPECT_EQ(fitted, c.scroll ? client : QRect());
    }
    // A rectangle no monitor holds is given back as it is.
    UseMonitors({CMonitorInfo(CXRect(2000, 0, 3000, 800), {})});
    EXPECT_EQ(m_window->FitRectToMonitor(client), client);
}

TEST_F(FormLayoutTest, TheScrollRangeEndsAtTheAnchorsBottom) {
    QScrollArea* scroll = FormScroll();
    ASSERT_NE(scroll, nullptr);
    QWidget* anchor = m_window->GetControl(kFormAnchorControl);
    const int anchorBottom = anchor->geometry().bottom() + 1;
    m_window->show();
    m_window->resize(900, anchorBottom / 2);
    m_window->SetScrollMode(true);
    QCoreApplication::processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), anchorBottom - scroll->viewport()->height());
    EXPECT_TRUE(scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);

    EXPECT_TRUE(bar->isVisible());

    m_window->SetScrollMode(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    m_window->hide();
}

TEST_F(FormLayoutTest, TheAnchorsBottomFollowsTheOpacitySlider) {
    QWidget* anchor = m_window->GetControl(kFormAnchorControl);
    QWidget* slider = m_window->GetControl(kOpacitySlider);
    CPreview* preview = m_window->GetPreview();
    ASSERT_TRUE(anchor && slider && preview);
    const QRect before = anchor->geometry();
    const int height = slider->sizeHint().height();
    ASSERT_GT(height, 0);
    preview->m_bOverlayMode = true;
    m_window->UpdateOverlayControls();
    EXPECT_EQ(anchor->geometry(), before.adjusted(0, 0, 0, height));
    // Asking again changes nothing.
    m_window->UpdateOverlayControls();
    EXPECT_EQ(anchor->geometry(), before.adjusted(0, 0, 0, height));
    preview->m_bOverlayMode = false;
    m_window->UpdateOverlayControls();
    EXPECT_EQ(anchor->geometry(), before);
}

TEST_F(FormLayoutTest, ASizeDragHidesGroupBoxesAndFreezesChildrenUntilTheButtonIsUp) {
    bool buttonDown = true;
    m_window->m_isPrimaryButtonDown = [&buttonDown] { return buttonDown; };
    QWidget* toolArea = m_window->GetControl(kPanelButton)->parentWidget();
    auto* box = new QGroupBox(toolArea);
    static_cast<QGridLayout*>(toolArea->layout())->addWidget(box, 30, 0);
    m_window->show();
    QWidget* zoom = m_window->GetControl(kZoomField);
    m_window->CollectChildWindows();
    EXPECT_EQ(m_window->GetChildWindows().count(box), 0u) << "group boxes are left out";
    EXPECT_EQ(m_window->GetChildWindows().count(m_window->GetPreview()), 0u);
    ASSERT_EQ(m_window->GetChildWindows().count(zoom), 1u);
    // The map is used once painted with; a first paint clears the fresh mark.
    m_window->SetChildRedraw(true);
    m_window->grab();

    m_window->resize(920, 720);
    EXPECT_TRUE(m_window->IsResizing());
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(zoom->updatesEnabled());

    m_window->EndResize();
    EXPECT_TRUE(box->isHidden()) << "the button is still down";
    buttonDown = false;
    m_window->EndResize();
    EXPECT_FALSE(m_window->IsResizing());
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(zoom->updatesEnabled());

    // Without the button a resize leaves the group boxes alone.
    m_window->resize(940, 720);
    EXPECT_TRUE(m_window->IsResizing());
    EXPECT_FALSE(box->isHidden());
    m_window->hide();
    m_window->m_isPrimaryButtonDown = nullptr;
}

TEST_F(FormLayoutTest, TheViewEndsFivePixelsBeforeTheClientsEdges) {
    m_window->show();
    m_window->resize(1000, 760);
    QCoreApplication::processEvents();
    CPreview* preview = m_window->GetPreview();
    ASSERT_TRUE(preview && m_window->isAncestorOf(preview));
    const QRect rect(preview->mapTo(m_window.get(), QPoint(0, 0)), preview->size());
    EXPECT_EQ(rect.right(), 1000 - 5 - 1);
    EXPECT_EQ(rect.bottom(), 760 - 5 - 1);
    m_window->hide();
}

TEST_F(FormLayoutTest, FindControlLooksInTheColourTemperatureWindowToo) {
    auto* window = new QWidget;
    auto* pick = new QWidget(window);
    SetDlgItemId(pick, 1811);
    m_window->SetColorTempWindow(window);
    EXPECT_EQ(m_window->FindControl(kCropToolButton), m_window->GetControl(kCropToolButton));
    EXPECT_EQ(m_window->FindControl(1811), pick);
    EXPECT_EQ(m_window->FindControl(4242), nullptr);
    EXPECT_EQ(window->parentWidget(), m_window->GetControl(kPanelButton)->parentWidget());
}

TEST_F(FormLayoutTest, AFormEndingBelowEveryMonitorScrollsOnTheMonitorOfItsTop) {
    const QRect anchor = m_window->GetAnchorRect();
    ASSERT_GT(anchor.bottom(), 350);
    m_window->move(0, 0);
    // The form's bottom-right corner (800, 500) is below the 300-pixel monitor.
    UseMonitors({CMonitorInfo(CXRect(0, 0, 1280, 300), {})});
    const QRect client(0, 0, 800, 500);
    EXPECT_EQ(m_window->FitRectToMonitor(client), client);
    EXPECT_TRUE(m_window->IsScrollMode());
    EXPECT_TRUE(m_rig.Preferences().GetPreviewScrollMode()) << "the preferences keep the mode";
    // On a monitor taller than the form the bar goes, and the preferences follow.
    UseMonitors({CMonitorInfo(CXRect(0, 0, 1280, 1400), {})});
    EXPECT_EQ(m_window->FitRectToMonitor(client), QRect());
    EXPECT_FALSE(m_window->IsScrollMode());
    EXPECT_FALSE(m_rig.Preferences().GetPreviewScrollMode());
}

TEST_F(FormLayoutTest, TheFlickerFreeEraseRunsOnlyDuringASizeDrag) {
    bool buttonDown = false;
    m_window->m_isPrimaryButtonDown = [&buttonDown] { return buttonDown; };
    m_window->show();
    QCoreApplication::processEvents();
    QImage image(m_window->size(), QImage::Format_RGB32);
    const auto erase = [&] {
        QPainter painter(&image);
        return m_window->OnEraseBkgnd(painter);
    };
    // Ordinary painting erases the whole background and keeps no child rectangles.
    image.fill(Qt::black);
    EXPECT_EQ(erase(), 1);
    EXPECT_TRUE(m_window->GetKnownChildRects().empty());
    EXPECT_EQ(image.pixel(m_window->width() - 1, m_window->height() - 1), m_window->palette().window().color().rgb());
    // While the button holds a resize, the flicker-free erase learns where the children are.
    m_window->resize(920, 720);
    ASSERT_TRUE(m_window->IsResizing());
    buttonDown = true;
    EXPECT_EQ(erase(), 1);
    EXPECT_EQ(m_window->GetKnownChildRects().count(m_window->GetControl(kZoomField)), 1u);
    buttonDown = false;
    m_window->EndResize();
    m_window->hide();
    m_window->m_isPrimaryButtonDown = nullptr;
}
