// The tool window base: key routing to the preview window, the size grip's picture and hit
// rule, laying out once a frame drag ends, closing (alone, with Alt, raising the next
// window), posted undo commands and control handlers, disclosure by an anchor control,
// opening again where it stood.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "core/AppState.h"
#include "core/WindowMessagePoster.h"
#include "ui/frame/BorderlessStatusBar.h"
#include "ui/frame/ControlLayout.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/kit/WindowPlacement.h"
#include "FrameTestSupport.h"

namespace {

// A tool window with two line edits and a default button.
class CKeyWindow : public CToolWindow {
public:
    using CToolWindow::CToolWindow;
    void InitControls() override {
        m_first = new QLineEdit(this);
        SetDlgItemId(m_first, 1001);
        m_first->setGeometry(10, 10, 100, 20);
        m_second = new QLineEdit(this);
        SetDlgItemId(m_second, 1002);
        m_second->setGeometry(10, 40, 100, 20);
        m_ok = new QPushButton(QStringLiteral("OK"), this);
        SetDlgItemId(m_ok, 1);
        m_ok->setGeometry(10, 70, 60, 20);
        m_ok->setDefault(true);
        QObject::connect(m_ok, &QPushButton::clicked, [this] { ++m_okClicks; });
    }
    QLineEdit* m_first = nullptr;
    QLineEdit* m_second = nullptr;
    QPushButton* m_ok = nullptr;
    int m_okClicks = 0;
};

struct CKeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool alt;
    bool ctrl;
    std::vector<CRecordedMessage> expected;
};

} // namespace

TEST(ToolWindowKeys, PreviewKeysAndAltDigitsReachThePreviewWindow) {
    const std::vector<CKeyCase> cases{
        {"F5", Qt::Key_F5, Qt::NoModifier, false, false, {{0x0100, 0x74, 0}}},
        {"Shift", Qt::Key_Shift, Qt::NoModifier, false, false, {{0x0100, 0x10, 0}}},
        {"numpad +", Qt::Key_Plus, Qt::KeypadModifier, false, false, {}},
        {"Ctrl numpad +", Qt::Key_Plus, Qt::KeypadModifier, false, true, {{0x0100, 0x6B, 0}}},
        {"Ctrl S", Qt::Key_S, Qt::NoModifier, false, true, {{0x0100, 'S', 0}}},
        {"plain S", Qt::Key_S, Qt::NoModifier, false, false, {}},
        {"Alt 1", Qt::Key_1, Qt::NoModifier, true, false, {{8937, 0x31, 0}}},
        {"Alt 2", Qt::Key_2, Qt::NoModifier, true, false, {{8938, 0x32, 0}}},
        {"plain 1", Qt::Key_1, Qt::NoModifier, false, false, {}},
    };
    CFakePreviewView view;
    CKeyWindow window(nullptr, &view, 2);
    window.Create(133, nullptr);
    window.show();
    CScriptedKeys keys;
    for (const CKeyCase& c : cases) {
        view.m_window.m_posted.clear();
        keys.m_held[eHeldKeyAlt] = c.alt;
        keys.m_held[eHeldKeyCtrl] = c.ctrl;
        QTest::keyClick(window.m_first, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(view.m_window.m_posted, c.expected) << c.name;
    }
}

TEST(ToolWindowKeys, ReturnInATextFieldMovesTheFocusOnInsteadOfPressingTheDefaultButton) {
    CFakePreviewView view;
    CKeyWindow window(nullptr, &view, 2);
    window.Create(133, nullptr);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.m_first->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window.m_first->hasFocus(); }));
    QTest::keyClick(window.m_first, Qt::Key_Return);
    EXPECT_TRUE(window.m_second->hasFocus());
    EXPECT_EQ(window.m_okClicks, 0);
    EXPECT_TRUE(view.m_window.m_posted.empty());
}

TEST(ToolWindowKeys, ReturnInADialogTheWindowOpenedPressesThatDialogsDefaultButton) {
    CFakePreviewView view;
    CKeyWindow window(nullptr, &view, 2);
    window.Create(133, nullptr);
    window.show();
    // A text question over the window, its field with the id of one of the window's fields.
    CGetText ask(QStringLiteral("Add keyword:"), &window);
    SetDlgItemId(ask.GetEdit(), 1001);
    bool shown = false;
    QTimer::singleShot(0, &window, [&] {
        shown = ask.isVisible();
        ask.GetEdit()->setText(QStringLiteral("harbour"));
        QTest::keyClick(ask.GetEdit(), Qt::Key_Return);
        if (ask.isVisible())
            ask.reject(); // Return did not end it
    });
    EXPECT_EQ(ask.Ask(QString()), QStringLiteral("harbour"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(window.m_okClicks, 0);
    EXPECT_TRUE(view.m_window.m_posted.empty());
}

TEST(ToolWindowKeys, AWindowOfATemplateAndParentHasNoLinksAndPostsNothing) {
    GetHeadlessWindowMessagePoster().TakePosted();
    QWidget parent;
    CKeyWindow window(502, &parent);
    window.Create(502, &parent);
    EXPECT_EQ(window.GetToolManager(), nullptr);
    EXPECT_EQ(window.GetView(), nullptr);
    EXPECT_EQ(window.GetToolIndex(), -1);
    window.show();
    CScriptedKeys keys;
    QTest::keyClick(window.m_first, Qt::Key_F5);
    keys.m_held[eHeldKeyAlt] = true;
    QTest::keyClick(window.m_first, Qt::Key_1);
    keys.m_held[eHeldKeyAlt] = false;
    keys.m_held[eHeldKeyCtrl] = true;
    QTest::keyClick(window.m_first, Qt::Key_Plus, Qt::KeypadModifier);
    QApplication::processEvents();
    EXPECT_TRUE(GetHeadlessWindowMessagePoster().TakePosted().empty());
}

namespace {

// A resizable tool window that records grip presses and whose mouse button a test holds.
class CGripWindow : public CToolWindow {
public:
    CGripWindow() : CToolWindow(nullptr, nullptr, -1) {
        SetResizableFrame(true);
        resize(200, 150);
    }
    void StartGripResize() override { ++m_resizeStarts; }
    bool IsPrimaryButtonDown() const override { return m_buttonDown; }
    void InitControls() override {
        m_label = new QLabel(QStringLiteral("x"), this);
        SetDlgItemId(m_label, 1001);
        m_label->setGeometry(20, 10, 100, 30);
    }
    void DefineLayout() override { m_pLayout->AddControl(m_label); }

    QLabel* m_label = nullptr;
    int m_resizeStarts = 0;
    bool m_buttonDown = false;
};

QPalette GripPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(200, 200, 200));
    palette.setColor(QPalette::Dark, QColor(128, 128, 128));
    return palette;
}

} // namespace

TEST(ToolWindowGrip, DrawsRaisedDotsAndAnEmptyCornerWhenMaximised) {
    CGripWindow window;
    window.setPalette(GripPalette());
    window.Create(133, nullptr);
    window.show();
    ASSERT_TRUE(window.HasSizeGrip());
    CBorderlessStatusBar* grip = window.GetSizeGrip();
    EXPECT_EQ(grip->geometry(), QRect(188, 138, 12, 12));
    EXPECT_EQ(window.GetStatusBarRect(), QRect(0, 0, 12, 12));

    const QImage image = grip->grab().toImage();
    ASSERT_EQ(image.size(), QSize(12, 12));
    const QRgb white = qRgb(255, 255, 255);
    const QRgb dark = qRgb(128, 128, 128);
    const QRgb face = qRgb(200, 200, 200);
    int whites = 0;
    int darks = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            whites += pixel == (white & 0xFFFFFF);
            darks += pixel == (dark & 0xFFFFFF);
        }
    }
    EXPECT_EQ(whites, 18);
    EXPECT_EQ(darks, 24);
    for (QPoint p : {QPoint(10, 1), QPoint(9, 2), QPoint(1, 10)})
        EXPECT_EQ(image.pixel(p), white) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(8, 0), QPoint(9, 1), QPoint(0, 9)})
        EXPECT_EQ(image.pixel(p), dark) << p.x() << "," << p.y();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(image.pixel(i, 11), face) << "row 11 at " << i;
        EXPECT_EQ(image.pixel(11, i), face) << "column 11 at " << i;
    }

    window.showMaximized();
    ASSERT_TRUE(WaitFor([&] { return window.isMaximized(); }));
    const QImage maximised = grip->grab().toImage();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(maximised.pixel(x, y), face) << x << "," << y;
}

TEST(ToolWindowGrip, OnlyAPressInTheLowerRightTriangleStartsAResize) {
    CGripWindow window;
    window.Create(133, nullptr);
    window.show();
    struct Case {
        QPoint point;
        bool starts;
    };
    for (const Case& c : {Case{{3, 8}, true}, Case{{11, 11}, true}, Case{{8, 3}, false}, Case{{11, 10}, false}}) {
        const int before = window.m_resizeStarts;
        QTest::mousePress(window.GetSizeGrip(), Qt::LeftButton, Qt::NoModifier, c.point);
        QTest::mouseRelease(window.GetSizeGrip(), Qt::LeftButton, Qt::NoModifier, c.point);
        EXPECT_EQ(window.m_resizeStarts - before, c.starts ? 1 : 0) << c.point.x() << "," << c.point.y();
    }
}

TEST(ToolWindowGrip, AFrameDragMovesOnlyTheGripUntilTheButtonIsReleased) {
    CGripWindow window;
    window.Create(133, nullptr);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.m_label->geometry(), QRect(20, 10, 100, 30));

    window.m_buttonDown = true;
    window.resize(300, 150);
    QApplication::processEvents();
    EXPECT_EQ(window.GetSizeGrip()->geometry(), QRect(288, 138, 12, 12));
    EXPECT_EQ(window.m_label->geometry(), QRect(20, 10, 100, 30));

    // The drag ends: the controls follow once.
    window.m_buttonDown = false;
    CWindowMessageEvent end(kWmExitSizeMove, 0, 0);
    QApplication::sendEvent(&window, &end);
    EXPECT_EQ(window.m_label->geometry(), QRect(30, 10, 150, 30));
}

namespace {

struct CCloseWindows {
    CFakePreviewView view;
    CToolWindow a{nullptr, &view, 0};
    CToolWindow b{nullptr, &view, 1};
    CToolWindow c{nullptr, &view, 2};
    CCloseWindows() {
        for (CToolWindow* window : {&a, &b, &c}) {
            window->Create(133, nullptr);
            window->resize(100, 80);
            window->show();
        }
    }
};

} // namespace

TEST(ToolWindowClose, AltCloseHidesTheWindowAndAsksThePreviewWindowToCloseTheOthers) {
    CCloseWindows windows;
    CScriptedKeys keys;
    keys.m_held[eHeldKeyAlt] = true;
    windows.a.close();
    EXPECT_FALSE(windows.a.isVisible());
    EXPECT_FALSE(windows.a.IsClosing());
    ASSERT_EQ(windows.view.m_window.m_sent.size(), 1u);
    EXPECT_EQ(windows.view.m_window.m_sent[0],
              (CRecordedMessage{30338, reinterpret_cast<std::uintptr_t>(&windows.a), 0}));
    // The close-all mark is gone again: the next Alt+close asks once more.
    windows.c.close();
    EXPECT_EQ(windows.view.m_window.m_sent.size(), 2u);

    // A window that does not close the others with Alt only hides, unchecking its button.
    windows.b.SetCloseAllWithAlt(false);
    windows.b.close();
    EXPECT_FALSE(windows.b.isVisible());
    EXPECT_EQ(windows.view.m_window.m_sent.size(), 2u);
    EXPECT_EQ(windows.view.m_window.m_buttons[1], false);
}

TEST(ToolWindowClose, APlainCloseUnchecksItsButtonAndRaisesTheWindowBelowIt) {
    CCloseWindows windows;
    windows.view.m_window.m_buttons[2] = true;
    // The last activated window leads the registry.
    windows.c.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &windows.c; }));
    std::vector<QWidget*> visible;
    for (QWidget* window : GetAppWindowsByActivation()) {
        if (window && window->isVisible())
            visible.push_back(window);
    }
    auto self = std::find(visible.begin(), visible.end(), &windows.c);
    ASSERT_NE(self, visible.end());
    ASSERT_NE(self + 1, visible.end());
    QWidget* below = *(self + 1);

    windows.c.close();
    EXPECT_FALSE(windows.c.isVisible());
    EXPECT_FALSE(windows.c.IsClosing());
    EXPECT_EQ(windows.view.m_window.m_buttons[2], false);
    EXPECT_TRUE(windows.view.m_window.m_sent.empty());
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == below; }));
}

TEST(ToolWindowMessages, PostedUndoCommandsRunAndAreOwnedByTheUndoListOrDeleted) {
    CFakePreviewView view;
    CToolWindow linked(nullptr, &view, 0);
    linked.Create(133, nullptr);
    int runs = 0;
    bool deleted = false;
    PostUndoCommand(&linked, kRunUndoCommandMessage, std::make_unique<CTrackedCommand>(&runs, &deleted));
    ASSERT_TRUE(WaitFor([&] { return runs == 1; }));
    ASSERT_EQ(view.m_undoList.size(), 1u);
    EXPECT_FALSE(deleted);

    // No undo list takes it: the command goes after it ran.
    CToolWindow alone(502, nullptr);
    alone.Create(502, nullptr);
    int aloneRuns = 0;
    bool aloneDeleted = false;
    PostUndoCommand(&alone, kRunUndoCommandMessage2, std::make_unique<CTrackedCommand>(&aloneRuns, &aloneDeleted));
    EXPECT_TRUE(WaitFor([&] { return aloneDeleted; }));
    EXPECT_EQ(aloneRuns, 1);

    // The window is gone before the message arrives: the command goes unrun.
    int lateRuns = 0;
    bool lateDeleted = false;
    {
        auto* doomed = new CToolWindow(nullptr, &view, 0);
        PostUndoCommand(doomed, kRunUndoCommandMessage, std::make_unique<CTrackedCommand>(&lateRuns, &lateDeleted));
        delete doomed;
    }
    EXPECT_TRUE(lateDeleted);
    QApplication::processEvents();
    EXPECT_EQ(lateRuns, 0);
}

TEST(ToolWindowMessages, BoundControlHandlersRunByPostedControlId) {
    CKeyWindow window(nullptr, nullptr, -1);
    window.Create(133, nullptr);
    int calls = 0;
    EXPECT_FALSE(window.BindControlHandler(4711, [&] { ++calls; })); // no such control
    EXPECT_FALSE(window.BindControlHandler(1001, nullptr));
    ASSERT_TRUE(window.BindControlHandler(1001, [&] { ++calls; }));
    EXPECT_EQ(window.CallControlHandler(kNumberEditChangedMessage, 1002, 0), 0);
    CWindowMessageEvent message(kNumberEditChangedMessage, 1001, 0);
    QApplication::sendEvent(&window, &message);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(window.UnbindControlHandler(1001));
    EXPECT_EQ(window.CallControlHandler(kNumberEditChangedMessage, 1001, 0), 0);
    EXPECT_EQ(calls, 1);
}

TEST(ToolWindowDisclose, TheBottomEdgeFollowsTheAnchorControlAndTheButtonShowsTheState) {
    CToolWindow window(nullptr, nullptr, 0);
    window.resize(240, 200);
    auto* anchor = new QWidget(&window);
    SetDlgItemId(anchor, 1188);
    anchor->setGeometry(0, 120, 240, 60);
    auto* button = new CModeButton(&window);
    SetDlgItemId(button, 1187);
    window.Create(132, nullptr);

    window.Disclose(true, 1188, 1187);
    EXPECT_EQ(window.height(), 180);
    EXPECT_TRUE(button->IsDown());
    window.Disclose(false, 1188, 1187);
    EXPECT_EQ(window.height(), 120);
    EXPECT_FALSE(button->IsDown());
    window.Disclose(true, 4711, 1187); // no such control: nothing
    EXPECT_EQ(window.height(), 120);
}

TEST(ToolWindowState, TranslucencyOnlyWhenAllowedAndTheViewUpdatesOnlyWhileRunning) {
    CFakePreviewView view;
    CToolWindow window(nullptr, &view, 0);
    window.Create(132, nullptr);
    window.SetTranslucent(true);
    EXPECT_EQ(window.windowOpacity(), 1.0);
    window.SetAllowTranslucency(true);
    window.SetTranslucent(true);
    EXPECT_NEAR(window.windowOpacity(), 150.0 / 255.0, 0.01);
    window.SetTranslucent(false);
    EXPECT_EQ(window.windowOpacity(), 1.0);

    window.UpdatePreview(3);
    SetAppQuitting(true);
    window.UpdatePreview(4);
    SetAppQuitting(false);
    EXPECT_EQ(view.m_updates, std::vector<int>{3});
}

namespace {
class CCountingPanel : public IReloadToolsPanel {
public:
    void RefreshPresetsMenu() override { ++m_refreshes; }
    int m_refreshes = 0;
};
} // namespace

TEST(ToolWindowLinks, AViewThatWentAndAPanelThatWentAreForgotten) {
    CFakePreviewView view;
    auto* viewWidget = new QWidget;
    view.m_linkObject = viewWidget;
    CKeyWindow window(nullptr, &view, 2);
    window.Create(133, nullptr);
    window.show();
    QTest::keyClick(window.m_first, Qt::Key_F5);
    ASSERT_EQ(view.m_window.m_posted.size(), 1u);
    delete viewWidget;
    EXPECT_EQ(window.GetView(), nullptr);
    QTest::keyClick(window.m_first, Qt::Key_F5);
    window.UpdatePreview(1);
    window.close();
    EXPECT_EQ(view.m_window.m_posted.size(), 1u);
    EXPECT_TRUE(view.m_updates.empty());
    EXPECT_TRUE(view.m_window.m_buttonCalls.empty());

    CCountingPanel kept;
    auto* gone = new CCountingPanel;
    window.RegisterReloadTools(&kept);
    window.RegisterReloadTools(&kept);
    window.RegisterReloadTools(gone);
    delete gone;
    window.UpdateControls();
    EXPECT_EQ(kept.m_refreshes, 1);
}

TEST(ToolWindowState, HidingTemporarilyComesBackOnlyForAWindowThatWasShown) {
    CFakePreviewView view;
    CToolWindow shown(nullptr, &view, 0);
    CToolWindow hidden(nullptr, &view, 1);
    shown.Create(132, nullptr);
    hidden.Create(133, nullptr);
    shown.show();
    shown.HideTemporarily();
    hidden.HideTemporarily();
    EXPECT_FALSE(shown.isVisible());
    EXPECT_TRUE(shown.IsHiddenTemporarily());
    EXPECT_FALSE(hidden.IsHiddenTemporarily());
    shown.RestoreHidden();
    hidden.RestoreHidden();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(shown.IsHiddenTemporarily());
    EXPECT_FALSE(hidden.isVisible());
}

namespace {

QPoint FrameCorner(const QWidget& window) {
    return window.windowHandle()->framePosition();
}

} // namespace

// A tool window the program never placed (its first show centres it), moved by the person,
// closed and opened again by its command, comes back where it stood: a dialog's show would
// centre it again. It is not held there (a move after the show wins), and a place given while
// it was hidden (a stored place, the cascade) is the one it opens at.
TEST(ToolWindowState, ShownAgainItComesBackWhereItStoodUnlessPlacedAnew) {
    CFakePreviewView view;
    CToolWindow window(nullptr, &view, 0);
    window.Create(132, nullptr);
    window.resize(300, 200);
    window.Show(kSwShow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.windowHandle()->frameMargins().isNull(); }, 5000))
        << "the platform draws no frame";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto movedTo = [&](QPoint place) {
        // As the window manager moves it: the program asks for nothing.
        window.windowHandle()->setFramePosition(place);
        return QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == place; }, 5000);
    };
    const QPoint stood = area.topLeft() + QPoint(60, 80);
    ASSERT_TRUE(movedTo(stood));
    window.Show(kSwHide);
    window.Show(kSwShow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCorner(window) == stood; }, 5000))
        << "the frame is at " << FrameCorner(window).x() << ", " << FrameCorner(window).y();

    EXPECT_TRUE(movedTo(area.topLeft() + QPoint(40, 30)));
    QTest::qWait(200);
    EXPECT_EQ(FrameCorner(window), area.topLeft() + QPoint(40, 30));

    window.Show(kSwHide);
    const QPoint placed = area.topLeft() + QPoint(320, 240);
    MoveWindowFrame(&window, placed.x(), placed.y());
    window.Show(kSwShow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCorner(window) == placed; }, 5000))
        << "the frame is at " << FrameCorner(window).x() << ", " << FrameCorner(window).y();
}

TEST(ControlLayout, ReadyMadeAnchorsPinTheirEdgesAndValuesAreSetOnlyOnce) {
    QWidget owner;
    owner.resize(200, 100);
    const auto child = [&](QRect geometry) {
        auto* widget = new QWidget(&owner);
        widget->setGeometry(geometry);
        return widget;
    };
    QWidget* topLeft = child(QRect(30, 40, 20, 10));
    QWidget* topRight = child(QRect(150, 5, 30, 10));
    QWidget* bottomLeft = child(QRect(10, 70, 40, 10));
    QWidget* stretched = child(QRect(0, 50, 200, 20));
    CControlLayout layout;
    EXPECT_FALSE(AnchorTopLeft(5, topLeft, &layout, 7)); // no owner yet
    layout.m_pOwner = &owner;
    layout.m_nBaseWidth = 200;
    layout.m_nBaseHeight = 100;
    EXPECT_FALSE(AnchorTopLeft(5, nullptr, &layout, 7));
    EXPECT_FALSE(AnchorTopLeft(5, topLeft, nullptr, 7));
    ASSERT_TRUE(AnchorTopLeft(5, topLeft, &layout, 7));
    ASSERT_TRUE(AnchorTopRight(topRight, &layout, 4));
    ASSERT_TRUE(AnchorBottomLeft(12, bottomLeft, &layout, 8));
    ASSERT_TRUE(AddStretchedControl(30, stretched, &layout, 20));

    owner.resize(300, 200);
    EXPECT_EQ(layout.Relayout(), 0);
    EXPECT_EQ(topLeft->geometry(), QRect(5, 7, 20, 10));
    EXPECT_EQ(topRight->geometry(), QRect(266, 6, 30, 10));
    EXPECT_EQ(bottomLeft->geometry(), QRect(12, 182, 40, 10));
    EXPECT_EQ(stretched->geometry(), QRect(-1, 30, 302, 150));
    QRect client;
    GetLayoutClientRect(&owner, client);
    EXPECT_EQ(client, QRect(0, 0, 300, 200));

    // A value already set stays; a cleared one can be set again.
    EXPECT_FALSE(SetAnchorValue(&layout, topLeft, CLayoutAnchor::eMaxWidth, 40));
    EXPECT_FALSE(SetAnchorValue(&layout, topLeft, -1, 40));
    EXPECT_TRUE(ClearAnchorValue(&layout, topLeft, CLayoutAnchor::eMaxWidth));
    EXPECT_FALSE(ClearAnchorValue(&layout, topLeft, CLayoutAnchor::eMaxWidth));
    EXPECT_TRUE(SetAnchorValue(&layout, topLeft, CLayoutAnchor::eMaxWidth, 40));
    CLayoutAnchor stored;
    ASSERT_TRUE(layout.GetAnchor(topLeft, stored));
    int value = 0;
    EXPECT_TRUE(stored.GetValue(CLayoutAnchor::eMaxWidth, value));
    EXPECT_EQ(value, 40);
    EXPECT_FALSE(SetAnchorValue(&layout, &owner, CLayoutAnchor::eMaxWidth, 40)); // no anchor

    // Without its width limits the pinned control's width follows the window (200 to 300
    // wide: 20 becomes 30); its left and top stay where they were pinned.
    EXPECT_TRUE(ClearAnchorValue(&layout, topLeft, CLayoutAnchor::eMinWidth));
    EXPECT_TRUE(ClearAnchorValue(&layout, topLeft, CLayoutAnchor::eMaxWidth));
    layout.Relayout();
    EXPECT_EQ(topLeft->geometry(), QRect(5, 7, 30, 10));
}

TEST(ControlLayout, ScalesFreeControlsKeepsAnchoredOnesAndSkipsSmallChangesWithinTheTolerance) {
    QWidget owner;
    owner.resize(200, 100);
    auto* free = new QWidget(&owner);
    free->setGeometry(20, 10, 100, 30);
    auto* corner = new QWidget(&owner);
    corner->setGeometry(170, 80, 20, 10);
    CControlLayout layout;
    layout.m_pOwner = &owner;
    layout.m_nBaseWidth = 200;
    layout.m_nBaseHeight = 100;
    ASSERT_TRUE(layout.AddControl(free));
    ASSERT_TRUE(AnchorBottomRight(corner, &layout, 10, 10));
    EXPECT_FALSE(layout.RemoveControl(&owner));

    owner.resize(300, 200);
    layout.Resize(0, 300, 200);
    EXPECT_EQ(free->geometry(), QRect(30, 20, 150, 60));
    EXPECT_EQ(corner->geometry(), QRect(270, 180, 20, 10));

    layout.m_nTolerance = 3;
    owner.resize(302, 200);
    layout.Resize(0, 302, 200);
    EXPECT_EQ(corner->geometry(), QRect(270, 180, 20, 10));
    owner.resize(306, 200);
    layout.Resize(0, 306, 200);
    EXPECT_EQ(corner->geometry(), QRect(276, 180, 20, 10));
    layout.Resize(1, 306, 200); // minimised: nothing
    EXPECT_TRUE(layout.RemoveControl(corner));
}

// Mode 1 keeps every control at its design size and centres their block in the client area
// (from its left and top edges when the window is smaller than the block; not in a
// direction whose threshold the new size does not pass). A group line is never registered.
TEST(ControlLayout, TheCentringModeMovesTheBlockOfControlsAndGroupLinesStayOut) {
    QWidget owner;
    owner.resize(200, 100);
    auto* first = new QWidget(&owner);
    first->setGeometry(20, 10, 50, 20);
    auto* second = new QWidget(&owner);
    second->setGeometry(100, 40, 30, 20);
    auto* line = new QLabel(QStringLiteral("CGroupLine"), &owner);
    line->setGeometry(0, 90, 200, 2);
    CControlLayout layout;
    layout.m_pOwner = &owner;
    layout.m_nMode = 1;
    layout.m_nBaseWidth = 200;
    layout.m_nBaseHeight = 100;
    ASSERT_TRUE(layout.AddAllChildren());
    EXPECT_FALSE(layout.HasAnchor(line));
    EXPECT_TRUE(layout.HasAnchor(first));

    struct Case {
        QSize client;
        int thresholdWidth;
        QPoint first, second;
    };
    // The block is 110 x 50 at (20, 10).
    const Case cases[] = {
        {QSize(300, 200), 0, QPoint(95, 75), QPoint(175, 105)},
        {QSize(100, 40), 0, QPoint(0, 0), QPoint(80, 30)},
        {QSize(300, 200), 400, QPoint(20, 75), QPoint(100, 105)},
    };
    for (const Case& c : cases) {
        layout.m_nThresholdWidth = c.thresholdWidth;
        owner.resize(c.client);
        layout.Relayout();
        EXPECT_EQ(first->geometry(), QRect(c.first, QSize(50, 20))) << c.client.width() << " " << c.thresholdWidth;
        EXPECT_EQ(second->geometry(), QRect(c.second, QSize(30, 20))) << c.client.width() << " " << c.thresholdWidth;
    }
    EXPECT_EQ(line->geometry(), QRect(0, 90, 200, 2));
}
