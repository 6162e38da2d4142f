// Disclosure panels: sections that start closed, open and close moving the sections below
// and resizing the window, show and hide, and the triangle button's picture and click.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <type_traits>

#include "ui/frame/DisclosureWindow.h"
#include "ui/kit/Dialog.h"
#include "FrameTestSupport.h"

namespace {

QWidget* AddControl(QWidget* parent, int id, QRect rect, bool button = false) {
    QWidget* control = button ? static_cast<QWidget*>(new CDisclosureButton(parent)) : new QLabel(parent);
    SetDlgItemId(control, id);
    control->setGeometry(rect);
    return control;
}

// Section A (button 100, body to y 120) above section B (button 200 at y 130); a label
// above the first section and an ignored label inside A.
class CTwoSectionWindow : public CDisclosureWindow<CToolWindow> {
public:
    CTwoSectionWindow() : CDisclosureWindow<CToolWindow>(nullptr) {
        resize(240, 210);
        m_title = AddControl(this, 50, QRect(10, 2, 50, 12));
        m_buttonA = AddControl(this, 100, QRect(4, 20, 16, 16), true);
        m_bodyA = AddControl(this, 102, QRect(10, 40, 100, 80));
        m_ignored = AddControl(this, 300, QRect(120, 60, 40, 20));
        m_buttonB = AddControl(this, 200, QRect(4, 130, 16, 16), true);
        m_bodyB = AddControl(this, 202, QRect(10, 150, 100, 50));
    }
    void SubclassControls() override {}
    std::unique_ptr<CDisclosureManager> CreateDisclosureManager() override {
        auto manager = std::make_unique<CDisclosureManager>();
        manager->IgnoreId(300);
        manager->AddGroup(&m_groupA, this, {100}, QStringLiteral("A"));
        manager->AddGroup(&m_groupB, this, {200}, QStringLiteral("B"));
        return manager;
    }

    CDisclosureGroup m_groupA;
    CDisclosureGroup m_groupB;
    QWidget* m_title;
    QWidget* m_buttonA;
    QWidget* m_bodyA;
    QWidget* m_ignored;
    QWidget* m_buttonB;
    QWidget* m_bodyB;
};

std::vector<QRect> Geometries(const CTwoSectionWindow& w) {
    return {w.geometry(), w.m_title->geometry(), w.m_buttonA->geometry(), w.m_bodyA->geometry(),
            w.m_ignored->geometry(), w.m_buttonB->geometry(), w.m_bodyB->geometry()};
}

} // namespace

TEST(Disclosure, SectionsStartClosedAndOpeningOneMovesTheSectionsBelow) {
    CTwoSectionWindow window;
    window.Create(kDisclosureWindowTemplate, nullptr);
    CDisclosureManager* manager = window.GetDisclosureManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(window.m_groupA.IsCollected(102));
    EXPECT_TRUE(window.m_groupB.IsCollected(202));
    EXPECT_FALSE(window.m_groupA.IsCollected(300));
    EXPECT_FALSE(window.m_groupA.IsCollected(50));

    // Both sections closed: A's body (100 - 16 = 84) and B's (70 - 16 = 54) are gone.
    EXPECT_FALSE(window.IsGroupOpen(0));
    EXPECT_FALSE(window.IsGroupOpen(1));
    EXPECT_EQ(window.height(), 210 - 84 - 54);
    EXPECT_EQ(window.m_buttonB->y(), 130 - 84);
    EXPECT_TRUE(window.m_bodyA->isHidden());
    EXPECT_TRUE(window.m_bodyB->isHidden());
    const std::vector<QRect> closed = Geometries(window);

    window.SetGroupOpen(true, 0);
    EXPECT_TRUE(window.IsGroupOpen(0));
    EXPECT_FALSE(window.m_bodyA->isHidden());
    EXPECT_EQ(window.m_buttonB->y(), 130);
    EXPECT_EQ(window.m_bodyB->y(), 150);
    EXPECT_EQ(window.height(), closed[0].height() + 84);
    EXPECT_EQ(window.m_title->geometry(), QRect(10, 2, 50, 12));
    EXPECT_EQ(window.m_ignored->geometry(), QRect(120, 60, 40, 20));
    EXPECT_EQ(manager->GetOpenStates(), (std::vector<bool>{true, false}));

    window.SetGroupOpen(false, 0);
    EXPECT_EQ(Geometries(window), closed);
    EXPECT_TRUE(window.m_bodyA->isHidden());
}

TEST(Disclosure, AClickOnTheTriangleTogglesItsSectionOnlyWhenReleasedOnIt) {
    CTwoSectionWindow window;
    window.Create(kDisclosureWindowTemplate, nullptr);
    window.show();
    const int closedHeight = window.height();
    QTest::mouseClick(window.m_buttonB, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_TRUE(window.IsGroupOpen(1));
    EXPECT_EQ(window.height(), closedHeight + 54);

    QTest::mousePress(window.m_buttonA, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    QTest::mouseRelease(window.m_buttonA, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_FALSE(window.IsGroupOpen(0));
}

TEST(Disclosure, DisablingAnOpenSectionClosesItAndEnablingShowsItsHeaderAgain) {
    CTwoSectionWindow window;
    window.Create(kDisclosureWindowTemplate, nullptr);
    CDisclosureManager* manager = window.GetDisclosureManager();
    const int closedHeight = window.height();
    window.SetGroupOpen(true, 0);

    manager->SetGroupEnabled(&window.m_groupA, false);
    EXPECT_FALSE(window.IsGroupOpen(0));
    EXPECT_EQ(window.height(), closedHeight);
    EXPECT_EQ(window.m_buttonB->y(), 130 - 84);
    EXPECT_FALSE(window.m_buttonA->isEnabled());
    EXPECT_FALSE(window.m_bodyA->isEnabled());
    EXPECT_TRUE(window.m_buttonB->isEnabled()) << "the other section is left alone";

    // Disabling a closed section moves nothing; enabling shows a hidden header.
    manager->SetGroupEnabled(&window.m_groupA, false);
    EXPECT_EQ(window.height(), closedHeight);
    window.m_buttonA->hide();
    manager->SetGroupEnabled(&window.m_groupA, true);
    EXPECT_FALSE(window.m_buttonA->isHidden());
    EXPECT_TRUE(window.m_buttonA->isEnabled() && window.m_bodyA->isEnabled());
    EXPECT_FALSE(window.IsGroupOpen(0)) << "enabling does not open the section";
    EXPECT_TRUE(window.m_bodyA->isHidden());
}

namespace {

// Section A hidden, its follower B's header row exactly where A's is.
struct CStackedSections {
    explicit CStackedSections(int headerHeight) {
        owner.resize(240, 200);
        const int side = std::min(headerHeight, 16);
        buttonA = AddControl(&owner, 100, QRect(4, 20, side, side), true);
        labelA = AddControl(&owner, 101, QRect(24, 20, 100, headerHeight));
        buttonB = AddControl(&owner, 200, QRect(4, 20, side, side), true);
        labelB = AddControl(&owner, 201, QRect(24, 20, 100, headerHeight));
        bodyB = AddControl(&owner, 202, QRect(10, 20 + headerHeight + 4, 100, 40));
        buttonA->hide();
        labelA->hide();
        manager.AddGroup(&groupA, &owner, {100, 101});
        manager.AddGroup(&groupB, &owner, {200, 201});
        groupA.SetControlKind(100, CIDTypeGroup::kHeader);
        groupA.SetControlKind(101, CIDTypeGroup::kHeader);
        groupB.SetControlKind(200, CIDTypeGroup::kHeader);
        groupB.SetControlKind(201, CIDTypeGroup::kHeader);
        groupB.SetControlKind(202, CIDTypeGroup::kBody);
    }

    QWidget owner;
    CDisclosureManager manager;
    CDisclosureGroup groupA;
    CDisclosureGroup groupB;
    QWidget* buttonA;
    QWidget* labelA;
    QWidget* buttonB;
    QWidget* labelB;
    QWidget* bodyB;
};

} // namespace

TEST(Disclosure, ShowingAHiddenSectionMakesRoomEvenWhenItsFollowerSitsAtTheSamePlace) {
    struct Case {
        int headerHeight;
        int shift;
    };
    for (const Case& c : {Case{24, 23}, Case{12, 19}}) {
        CStackedSections sections(c.headerHeight);
        const int height = sections.owner.height();
        const int bodyTop = sections.bodyB->y();
        sections.manager.ShowGroup(&sections.groupA, true);
        EXPECT_FALSE(sections.buttonA->isHidden()) << c.headerHeight;
        EXPECT_FALSE(sections.labelA->isHidden()) << c.headerHeight;
        EXPECT_EQ(sections.buttonB->y(), 20 + c.shift) << c.headerHeight;
        EXPECT_EQ(sections.labelB->y(), 20 + c.shift) << c.headerHeight;
        EXPECT_EQ(sections.bodyB->y(), bodyTop + c.shift) << c.headerHeight;
        EXPECT_EQ(sections.owner.height(), height + c.shift) << c.headerHeight;

        // Showing it again changes nothing; hiding it pulls the follower back up.
        sections.manager.ShowGroup(&sections.groupA, true);
        EXPECT_EQ(sections.buttonB->y(), 20 + c.shift);
        sections.manager.ShowGroup(&sections.groupA, false);
        EXPECT_TRUE(sections.buttonA->isHidden());
        EXPECT_EQ(sections.buttonB->y(), 20) << c.headerHeight;
        EXPECT_EQ(sections.owner.height(), height) << c.headerHeight;
    }
}

TEST(DisclosureButton, DrawsTheIconOfItsStateInTheMiddle) {
    CSolidImages images;
    const QColor closed(200, 0, 0), open(0, 200, 0), closedFocus(0, 0, 200), openFocus(200, 200, 0);
    images.m_icons = {{2042, closed}, {167, open}, {169, closedFocus}, {170, openFocus}};
    QWidget window;
    window.resize(60, 40);
    auto* button = new CDisclosureButton(&window);
    button->setGeometry(0, 0, 20, 20);
    auto* other = new QLabel(&window);
    other->setGeometry(30, 0, 20, 20);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor background = QColor(window.grab().toImage().pixel(25, 30));

    struct Case {
        bool open;
        bool focus;
        QColor icon;
    };
    for (const Case& c : {Case{false, false, closed}, Case{true, false, open}, Case{false, true, closedFocus},
                          Case{true, true, openFocus}}) {
        button->SetMode(c.open);
        if (c.focus)
            button->setFocus();
        else
            other->setFocus();
        ASSERT_TRUE(WaitFor([&] { return button->hasFocus() == c.focus; }));
        const QImage image = button->grab().toImage();
        for (QPoint p : {QPoint(3, 3), QPoint(18, 18), QPoint(10, 10)})
            EXPECT_EQ(QColor(image.pixel(p)), c.icon) << c.open << c.focus << " at " << p.x() << "," << p.y();
        for (QPoint p : {QPoint(2, 2), QPoint(19, 19)})
            EXPECT_EQ(QColor(image.pixel(p)), background) << c.open << c.focus << " at " << p.x() << "," << p.y();
    }
}

namespace {

// One section (button 100, body 102) on either base; `groups` false gives a manager without.
template <class Base>
class COneSectionWindow : public CDisclosureWindow<Base> {
public:
    explicit COneSectionWindow(bool groups) : CDisclosureWindow<Base>(kDisclosureWindowTemplate, nullptr), m_groups(groups) {
        this->resize(200, 160);
        m_button = AddControl(this, 100, QRect(4, 20, 16, 16), true);
        m_body = AddControl(this, 102, QRect(10, 40, 100, 80));
    }
    void SubclassControls() override {}
    std::unique_ptr<CDisclosureManager> CreateDisclosureManager() override {
        auto manager = std::make_unique<CDisclosureManager>();
        if (m_groups)
            manager->AddGroup(&m_group, this, {100}, QStringLiteral("A"));
        return manager;
    }
    bool Open() {
        if constexpr (std::is_same_v<Base, CDialog>)
            return this->Create(nullptr);
        else
            return this->Create(kDisclosureWindowTemplate, nullptr);
    }

    bool m_groups;
    CDisclosureGroup m_group;
    QWidget* m_button;
    QWidget* m_body;
};

template <class Base>
void CheckDisclosureBase() {
    COneSectionWindow<Base> bare(false);
    ASSERT_TRUE(bare.Open());
    bool handled = true;
    bare.WindowProc(kDisclosureButtonMessage, reinterpret_cast<std::uintptr_t>(bare.m_button), 0, handled);
    EXPECT_FALSE(handled) << "without groups the message goes to the base";
    EXPECT_FALSE(bare.IsDisclosureButton(100));

    COneSectionWindow<Base> window(true);
    ASSERT_TRUE(window.Open());
    EXPECT_FALSE(window.IsGroupOpen(0)) << "every group starts closed";
    EXPECT_TRUE(window.m_body->isHidden());
    EXPECT_TRUE(window.IsDisclosureButton(100));
    EXPECT_FALSE(window.IsDisclosureButton(102));
    const int height = window.height();
    window.ToggleGroupOfButton(555);
    EXPECT_FALSE(window.IsGroupOpen(0));
    EXPECT_EQ(window.height(), height);
    handled = false;
    EXPECT_EQ(window.WindowProc(kDisclosureButtonMessage, reinterpret_cast<std::uintptr_t>(window.m_button), 0, handled), 0);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(window.IsGroupOpen(0));
    EXPECT_FALSE(window.m_body->isHidden());
    window.GetDisclosureManager()->SetGroupOpen(0, false);
    window.RestoreGroupStates(true);
    EXPECT_FALSE(window.IsGroupOpen(0));
}

} // namespace

TEST(Disclosure, TheDialogAndTheToolWindowInstanceBehaveAlike) {
    {
        SCOPED_TRACE("dialog");
        CheckDisclosureBase<CDialog>();
    }
    {
        SCOPED_TRACE("tool window");
        CheckDisclosureBase<CToolWindow>();
    }
}
