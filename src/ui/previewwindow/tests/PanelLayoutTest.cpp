// The maximised preview area: the controls stacked in one column at the left edge, the column
// sliding out to a strip of 7 pixels and back when the pointer enters the strip, the wanted
// states kept in the controls' records while the column holds them, and the form given back
// as it was, even after a resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QMetaObject>
#include <QMouseEvent>
#include <QSet>
#include <QTest>

#include "camera/capture/CaptureWindowSide.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/SetupSheetLink.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/service/ColorTempPanel.h"

namespace panel_layout_test {

struct SFormPlace {
    QRect rect;
    QWidget* parent = nullptr;
    bool visible = false;
};

class PanelLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        m_window = m_rig.MakeWindow();
        m_window->AttachView();
        m_window->resize(900, 700);
        m_window->show();
        QCoreApplication::processEvents();
        m_toolArea = m_window->GetControl(kPanelButton)->parentWidget();
    }

    QAbstractButton* Button(int id) const { return qobject_cast<QAbstractButton*>(m_window->GetControl(id)); }
    int PreviewLeft() const { return m_window->GetPreview()->mapTo(m_window.get(), QPoint(0, 0)).x(); }
    QRect PreviewRect() const {
        CPreview* preview = m_window->GetPreview();
        return QRect(preview->mapTo(m_window.get(), QPoint(0, 0)), preview->size());
    }
    // Every child of the form's tool area as it stands.
    std::map<QWidget*, SFormPlace> FormPlaces() const {
        std::map<QWidget*, SFormPlace> places;
        for (QObject* child : m_toolArea->children())
            if (auto* control = qobject_cast<QWidget*>(child))
                places[control] = {QRect(control->mapTo(m_window.get(), QPoint(0, 0)), control->size()),
                                   control->parentWidget(), !control->isHidden()};
        return places;
    }
    void Maximise(bool locked) {
        Button(kLockPanelButton)->setChecked(locked);
        m_window->OnLockPanel();
        Button(kPanelButton)->click();
    }
    void PointerAt(int x, int y) {
        QWidget* target = m_window->GetPreview()->viewport();
        const QPoint at = target->mapFrom(m_window->GetPreview(), QPoint(x, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
    }
    // The column's controls that are shown on the screen, top to bottom.
    std::vector<QWidget*> StackedControls() const {
        std::vector<QWidget*> stacked;
        for (const auto& record : m_window->GetPanelLayout()) {
            QWidget* control = record.control;
            if (control && !control->isHidden() && control->geometry().right() >= 0 &&
                record.controlId != kPanelButton && record.controlId != kLockPanelButton)
                stacked.push_back(control);
        }
        return stacked;
    }

    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
    QWidget* m_toolArea = nullptr;
};

// The Setup command's sheet: OK, asking for a preview refresh.
class CRefreshingSheet : public ISetupSheet {
public:
    bool RunModal() override { return true; }
    std::int32_t GetSetupId() override { return -1; }
    bool GetPreviewRefresh() override { return true; }
    void ClearPreviewRefresh() override {}
};

class CSetupCommandHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override { return 1033; }
    int GetLocaleChoice() override { return 1; }
    bool IsScannerOnlyMode() override { return false; }
    void StoreScannerOnlyMode(bool) override {}
    void SetRestartPending() override {}
    bool SetLanguage(int, int, bool) override { return false; }
    int GetProcessLocaleChoice() override { return 1; }
    void ApplyLocaleChoice(int) override {}
};

// A setup applied by the main frame's Setup command while the preview area is maximised marks
// the sliding column for a restack on the next tick; in the normal layout nothing is marked.
TEST_F(PanelLayoutTest, ASetupAppliedInTheMaximisedLayoutMarksTheColumnForARestack) {
    SetSetupSheetFactory([](CImageCorrection*, CImageDescription*, std::int32_t, bool) {
        return std::make_unique<CRefreshingSheet>();
    });
    m_rig.m_frame.SetPreviewWindowLink(m_window.get());
    CSetupCommandHost host;
    EXPECT_TRUE(m_rig.m_frame.RunSetup(host));
    EXPECT_FALSE(m_window->IsPanelLayoutDirty());
    Maximise(true);
    ASSERT_TRUE(m_window->IsMaximisedLayout());
    m_window->RestackPanel();
    ASSERT_FALSE(m_window->IsPanelLayoutDirty());
    EXPECT_TRUE(m_rig.m_frame.RunSetup(host));
    EXPECT_TRUE(m_window->IsPanelLayoutDirty());
    // The next tick restacks the column and clears the mark.
    m_window->RestackPanel();
    EXPECT_FALSE(m_window->IsPanelLayoutDirty());
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
    SetSetupSheetFactory({});
}

// A control moved while the column holds it is hidden and shown through its record: the
// record still wants it shown and the next tick puts it back into its slot.
TEST_F(PanelLayoutTest, AControlMovedInTheMaximisedLayoutGoesThroughItsRecord) {
    Maximise(true);
    ASSERT_TRUE(m_window->IsMaximisedLayout());
    m_window->RestackPanel();
    const std::vector<QWidget*> stacked = StackedControls();
    ASSERT_FALSE(stacked.empty());
    QWidget* control = stacked.front();
    const QRect slot = control->geometry();
    ASSERT_FALSE(m_window->IsPanelLayoutDirty());
    m_window->MoveControl(control, slot.translated(40, 300));
    EXPECT_EQ(control->geometry(), slot.translated(40, 300));
    EXPECT_TRUE(m_window->FindLayoutRecord(control)->visible);
    EXPECT_FALSE(control->isHidden());
    EXPECT_TRUE(m_window->IsPanelLayoutDirty());
    m_window->RestackPanel();
    EXPECT_EQ(control->geometry(), slot);
}

TEST_F(PanelLayoutTest, TheLockedColumnStacksTheControlsAndTheUnlockedOneSlidesOutAndBack) {
    Maximise(true);
    ASSERT_TRUE(m_window->IsMaximisedLayout());
    // The final scan button, disabled without a device, goes through its record: the next
    // heartbeat takes it out of the column instead of enabling it again.
    QWidget* final = m_window->GetControl(kScanFinalButton);
    EXPECT_FALSE(m_window->FindLayoutRecord(final)->enabled);
    m_window->RestackPanel();
    EXPECT_FALSE(final->isEnabled());
    EXPECT_LT(final->geometry().right(), 0) << "a disabled control is not stacked";
    const int panelX = m_window->GetPanelX();
    QWidget* panel = m_window->GetControl(kPanelButton);
    QAbstractButton* lock = Button(kLockPanelButton);
    EXPECT_EQ(panelX, panel->width() + 8);
    EXPECT_EQ(PreviewLeft(), panelX);
    EXPECT_TRUE(m_window->IsPanelShown());
    EXPECT_FALSE(m_toolArea->isVisible());
    EXPECT_EQ(PreviewRect().right(), m_window->width() - 6) << "5 pixels from the right edge";
    EXPECT_EQ(PreviewRect().bottom(), m_window->height() - 6);
    ASSERT_FALSE(lock->isHidden());
    EXPECT_EQ(lock->x(), panel->x());

    // Under 1379 and 2008 the shown buttons and combos follow one another, one slot each.
    const int dy = panel->height() + 2;
    const std::vector<QWidget*> stacked = StackedControls();
    ASSERT_GT(stacked.size(), 5u);
    int top = panel->y() + dy + 3 * dy / 2;
    QSet<QWidget*> column;
    for (QWidget* control : stacked) {
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control))
            << control->objectName().toStdString();
        EXPECT_EQ(control->x(), panel->x()) << control->objectName().toStdString();
        EXPECT_EQ(control->width(), panel->width()) << control->objectName().toStdString();
        EXPECT_EQ(control->y(), top) << control->objectName().toStdString();
        EXPECT_EQ(control->parentWidget(), m_window.get());
        top += dy;
        column.insert(control);
    }
    // Nothing of the form lies over the preview.
    for (QObject* child : m_window->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && !control->isHidden() && control != m_window->GetPreview()->parentWidget()) {
            EXPECT_FALSE(control->geometry().intersects(PreviewRect())) << control->objectName().toStdString();
        }
    }

    // Unlocking slides the column out at once.
    lock->click();
    EXPECT_EQ(PreviewLeft(), 7);
    EXPECT_FALSE(m_window->IsPanelShown());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(lock->isHidden());
    for (QWidget* control : column)
        EXPECT_LT(control->geometry().right(), 0) << control->objectName().toStdString();

    // The pointer entering the strip brings the column back; moving on into the image slides
    // it out again.
    PointerAt(3, 100);
    EXPECT_EQ(PreviewLeft(), panelX);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(StackedControls().size(), stacked.size());
    PointerAt(panelX + 50, 100);
    EXPECT_EQ(PreviewLeft(), 7);
    // Locked again, the pointer leaves it alone.
    lock->click();
    PointerAt(3, 100);
    EXPECT_EQ(PreviewLeft(), panelX);
    PointerAt(panelX + 50, 100);
    EXPECT_EQ(PreviewLeft(), panelX);
}

TEST_F(PanelLayoutTest, ThePointerOverTheWindowOutsideTheStripSlidesTheColumnOut) {
    Maximise(false);
    ASSERT_EQ(PreviewLeft(), 7);
    const int panelX = m_window->GetPanelX();
    const auto moveOverWindow = [this](QWidget* target, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
    };
    PointerAt(3, 100);
    ASSERT_EQ(PreviewLeft(), panelX);
    // Inside the strip (window coordinates) the column stays.
    m_window->OnMouseMove(QPoint(panelX + 2, 100));
    EXPECT_EQ(PreviewLeft(), panelX);
    // A move over a control of the column is the control's: the column stays.
    QWidget* stacked = StackedControls().front();
    moveOverWindow(stacked, QPoint(2, 2));
    EXPECT_EQ(PreviewLeft(), panelX);
    // Over the window's own margin below the preview, outside the strip: it slides out.
    moveOverWindow(m_window.get(), QPoint(m_window->width() - 2, m_window->height() - 2));
    EXPECT_EQ(PreviewLeft(), 7);
    // Locked, the window's own moves leave it alone.
    Button(kLockPanelButton)->click();
    PointerAt(panelX + 50, 100);
    PointerAt(3, 100);
    ASSERT_EQ(PreviewLeft(), panelX);
    moveOverWindow(m_window.get(), QPoint(m_window->width() - 2, m_window->height() - 2));
    EXPECT_EQ(PreviewLeft(), panelX);
}

TEST_F(PanelLayoutTest, ThePanelCountsAsShownWithinFivePixels) {
    Maximise(true);
    QWidget* place = m_window->GetPreview()->parentWidget();
    const int panelX = m_window->GetPanelX();
    const int base = place->x() - PreviewLeft();
    const struct {
        int offset;
        bool shown;
    } cases[] = {{-5, true}, {5, true}, {-6, false}, {6, false}, {0, true}};
    for (const auto& c : cases) {
        place->move(base + panelX + c.offset, place->y());
        EXPECT_EQ(m_window->IsPanelShown(), c.shown) << c.offset;
    }
}

TEST_F(PanelLayoutTest, StatesSetWhileTheColumnHoldsTheControlsGoIntoTheirRecords) {
    Maximise(true);
    std::vector<QWidget*> stacked = StackedControls();
    ASSERT_GT(stacked.size(), 3u);
    // Hiding a control of the shown column hides it and restacks at the next heartbeat.
    QWidget* hidden = stacked[1];
    const int slot = hidden->y();
    m_window->SetControlVisible(0, hidden);
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(m_window->FindLayoutRecord(hidden)->visible);
    EXPECT_TRUE(m_window->IsPanelLayoutDirty());
    m_window->RestackPanel();
    EXPECT_FALSE(m_window->IsPanelLayoutDirty());
    EXPECT_EQ(stacked[2]->y(), slot) << "the next control moves up";

    // Enabling a control that is hidden and recorded hidden changes only its record.
    m_window->SetControlEnabled(hidden, false);
    m_window->SetControlEnabled(hidden, true);
    EXPECT_TRUE(m_window->FindLayoutRecord(hidden)->enabled);
    EXPECT_FALSE(m_window->IsPanelLayoutDirty());
    EXPECT_TRUE(hidden->isHidden());

    // Slid out, a control hidden changes its record and stays where it is, off the screen;
    // it stays hidden when the column comes back.
    Button(kLockPanelButton)->click();
    ASSERT_FALSE(m_window->IsPanelShown());
    QWidget* second = stacked[3];
    const QRect out = second->geometry();
    m_window->SetControlVisible(0, second);
    EXPECT_FALSE(m_window->FindLayoutRecord(second)->visible);
    EXPECT_EQ(second->geometry(), out);
    m_window->RestackPanel();
    EXPECT_EQ(second->geometry(), out) << "no restack while the column is out";
    m_window->SlidePanel(true);
    EXPECT_TRUE(second->isHidden());
    EXPECT_TRUE(hidden->isHidden());

    // Outside the maximised layout the general operations act on the control itself.
    Button(kPanelButton)->click();
    ASSERT_FALSE(m_window->IsMaximisedLayout());
    m_window->SetControlVisible(5, second);
    EXPECT_FALSE(second->isHidden());
    m_window->SetControlEnabled(second, false);
    EXPECT_FALSE(second->isEnabled());
}

TEST_F(PanelLayoutTest, ThePanelControlsMessageTakesTheCropLockAndResolutionStatesIntoTheirRecords) {
    Maximise(true);
    m_window->RestackPanel();
    ASSERT_FALSE(m_window->IsPanelLayoutDirty());
    ASSERT_TRUE(m_window->IsPanelShown());
    QWidget* lock = m_window->GetControl(2019);
    QWidget* resolution = m_window->GetControl(kResolutionCombo);
    ASSERT_NE(m_window->FindLayoutRecord(lock), nullptr);
    ASSERT_NE(m_window->FindLayoutRecord(resolution), nullptr);
    ASSERT_TRUE(m_window->FindLayoutRecord(resolution)->visible);
    // Changed on the widgets themselves, past the records.
    resolution->hide();
    lock->setEnabled(!lock->isEnabled());
    const bool lockEnabled = lock->isEnabled();
    m_window->SendMessage(30320, 0, 0);
    EXPECT_FALSE(m_window->FindLayoutRecord(resolution)->visible);
    EXPECT_EQ(m_window->FindLayoutRecord(lock)->enabled, lockEnabled);
    EXPECT_TRUE(m_window->IsPanelLayoutDirty());
    m_window->RestackPanel();
    EXPECT_TRUE(resolution->isHidden()) << "the restack keeps the list hidden";

    // Slid out, the message leaves the records alone.
    Button(kLockPanelButton)->click();
    ASSERT_FALSE(m_window->IsPanelShown());
    const bool dirty = m_window->IsPanelLayoutDirty();
    resolution->show();
    m_window->SendMessage(30320, 0, 0);
    EXPECT_FALSE(m_window->FindLayoutRecord(resolution)->visible);
    EXPECT_EQ(m_window->IsPanelLayoutDirty(), dirty);
}

TEST_F(PanelLayoutTest, LeavingGivesEveryControlItsPlaceAndParentBackEvenAfterAResize) {
    // A control hidden on the form stays hidden; a disabled one stays disabled.
    m_window->GetControl(32921)->hide();
    m_window->GetControl(1067)->setEnabled(false);
    const std::map<QWidget*, SFormPlace> before = FormPlaces();
    ASSERT_GT(before.size(), 10u);
    const int normalLeft = PreviewLeft();
    Maximise(false);
    ASSERT_EQ(PreviewLeft(), 7) << "unlocked: the column starts slid out";
    m_window->resize(1100, 820);
    QCoreApplication::processEvents();
    Button(kPanelButton)->click();
    ASSERT_FALSE(m_window->IsMaximisedLayout());
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_toolArea->isHidden());
    EXPECT_EQ(PreviewLeft(), normalLeft);
    const std::map<QWidget*, SFormPlace> after = FormPlaces();
    for (const auto& [control, place] : before) {
        const auto found = after.find(control);
        ASSERT_NE(found, after.end()) << control->objectName().toStdString();
        EXPECT_EQ(found->second.parent, place.parent) << control->objectName().toStdString();
        EXPECT_EQ(found->second.rect, place.rect) << control->objectName().toStdString();
        if (control != m_window->GetControl(kLockPanelButton)) {
            EXPECT_EQ(found->second.visible, place.visible) << control->objectName().toStdString();
        }
    }
    EXPECT_TRUE(m_window->GetControl(kLockPanelButton)->isHidden());
    EXPECT_FALSE(m_window->GetControl(kPanelButton)->isHidden());
    EXPECT_FALSE(m_window->GetControl(1067)->isEnabled());
}

TEST_F(PanelLayoutTest, TheColourTemperaturePanelsButtonsAndChoiceJoinTheColumnAndGoBack) {
    auto* panel = new CColorTempECChildWindow(nullptr);
    panel->setFixedSize(panel->size());
    m_window->SetColorTempWindow(panel);
    m_window->SetControlVisible(5, panel);
    m_window->layout()->activate();
    m_toolArea->layout()->activate();
    QCoreApplication::processEvents();
    QWidget* pick = GetDlgItem(panel, kNeutralPickButtonId);
    QWidget* choice = GetDlgItem(panel, kWhiteBalanceBoxId);
    QWidget* slider = GetDlgItem(panel, kTemperatureSliderId);
    ASSERT_TRUE(pick && choice && slider);
    const QRect pickPlace = pick->geometry();
    const QRect choicePlace = choice->geometry();
    Maximise(true);
    const int panelX = m_window->GetPanelX();
    const std::vector<QWidget*> stacked = StackedControls();
    for (QWidget* control : {pick, choice}) {
        EXPECT_EQ(control->parentWidget(), m_window.get()) << control->objectName().toStdString();
        EXPECT_NE(std::find(stacked.begin(), stacked.end(), control), stacked.end()) << control->objectName().toStdString();
        EXPECT_LT(control->geometry().right(), panelX);
    }
    // The panel's sliders are not buttons or combos: they stay with the panel, off the column.
    EXPECT_EQ(slider->parentWidget(), panel);
    EXPECT_LT(panel->mapTo(m_window.get(), QPoint(panel->width() - 1, 0)).x(), 0);
    Button(kPanelButton)->click();
    ASSERT_FALSE(m_window->IsMaximisedLayout());
    QCoreApplication::processEvents();
    EXPECT_EQ(pick->parentWidget(), panel);
    EXPECT_EQ(choice->parentWidget(), panel);
    EXPECT_EQ(pick->geometry(), pickPlace);
    EXPECT_EQ(choice->geometry(), choicePlace);
    EXPECT_FALSE(pick->isHidden());
}

// Under a real display (the xvfb run): the grabbed maximised window shows the column at the
// left edge and the preview, with no control drawn over it.
TEST_F(PanelLayoutTest, RealWindowMaximisedShowsTheColumnAtTheLeftEdge) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    Maximise(true);
    QCoreApplication::processEvents();
    const QImage grab = m_window->grab().toImage();
    ASSERT_FALSE(grab.isNull());
    const QRect preview = PreviewRect();
    EXPECT_EQ(preview.left(), m_window->GetPanelX());
    // Every point of the preview belongs to the preview.
    for (int y = preview.top() + 2; y < preview.bottom(); y += 37)
        for (int x = preview.left() + 2; x < preview.right(); x += 41) {
            QWidget* at = m_window->childAt(x, y);
            EXPECT_TRUE(at && (at == m_window->GetPreview() || m_window->GetPreview()->isAncestorOf(at) ||
                               at->isAncestorOf(m_window->GetPreview())))
                << x << "," << y << " " << (at ? at->objectName().toStdString() : "none");
        }
    // The column is drawn: its strip holds more than one colour down to the last control.
    const std::vector<QWidget*> stacked = StackedControls();
    ASSERT_FALSE(stacked.empty());
    const int bottom = stacked.back()->geometry().bottom();
    QSet<QRgb> colours;
    for (int y = 0; y < bottom && y < grab.height(); y += 2)
        for (int x = 0; x < m_window->GetPanelX() && x < grab.width(); x += 2)
            colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 1);
}

// The heartbeat that fires while the application pumps events itself (a capture waiting on
// the back) runs no idle work and leaves the column to the outer loop's next tick.
TEST_F(PanelLayoutTest, AHeartbeatInsideTheApplicationsOwnPumpRunsNoIdleWorkNorRestacksTheColumn) {
    Maximise(true);
    int idleRounds = 0;
    m_rig.m_app.SetIdleDllCheck([&idleRounds](std::int64_t) { ++idleRounds; });
    // The final scan button, disabled without a device, is out of the column; its record is
    // then enabled, which leaves the column to be stacked again.
    QWidget* final = m_window->GetControl(kScanFinalButton);
    m_window->RestackPanel();
    ASSERT_LT(final->geometry().right(), 0);
    m_window->SetPanelControlState(-1, final, 1);
    ASSERT_TRUE(m_window->IsPanelLayoutDirty());

    std::unique_ptr<ICaptureWindowSide> side = m_rig.m_app.MakeCaptureWindowSide();
    bool ticked = false;
    QMetaObject::invokeMethod(
        m_window.get(),
        [this, &ticked] {
            EXPECT_TRUE(m_rig.m_app.IsPumpingMessages());
            m_window->OnTimer(kPreviewWindowTimerId);
            ticked = true;
        },
        Qt::QueuedConnection);
    side->PumpEvents(50);
    ASSERT_TRUE(ticked);
    EXPECT_FALSE(m_rig.m_app.IsPumpingMessages());
    EXPECT_EQ(idleRounds, 0);
    EXPECT_LT(final->geometry().right(), 0) << "restacked inside the pump";

    m_window->OnTimer(kPreviewWindowTimerId);
    EXPECT_EQ(idleRounds, 1);
    EXPECT_EQ(final->x(), m_window->GetControl(kPanelButton)->x()) << "the outer tick stacks the enabled button";
    m_rig.m_app.SetIdleDllCheck(nullptr);
}

} // namespace panel_layout_test
