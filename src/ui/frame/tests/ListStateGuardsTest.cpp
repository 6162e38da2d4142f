// The drawing lock and the list guards shared by the frame, setup and service lists.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QWidget>

#include "ui/frame/PreserveListState.h"
#include "ui/frame/WindowRedrawLock.h"

namespace list_state_guards_test {

class CCountingWidget : public QWidget {
public:
    int m_paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++m_paints; }
};

class CShortList : public CGenericListBox<short> {
public:
    ~CShortList() override { DeleteAll(); }
    int MeasureItem(int) const override { return 18; }
    void Fill(int lines) {
        for (int i = 0; i < lines; ++i)
            AddItem(new short(static_cast<short>(i)));
    }
};

TEST(WindowRedrawLockTest, EachLockSwitchesDrawingOffAndTheFirstToEndRedraws) {
    CCountingWidget window;
    window.resize(50, 50);
    window.show();
    QApplication::processEvents();
    const int before = window.m_paints;
    auto first = std::make_unique<CWindowRedrawLock>(&window);
    CWindowRedrawLock second(&window);
    EXPECT_FALSE(window.updatesEnabled());
    EXPECT_EQ(first->GetLockCount(), 1);
    first.reset();
    EXPECT_TRUE(window.updatesEnabled()); // the first to end switches drawing on ...
    EXPECT_EQ(window.m_paints, before + 1); // ... and repaints at once
    second.Unlock();
    EXPECT_EQ(window.m_paints, before + 2); // the second does so again
    second.Unlock();                        // a spent lock does nothing more
    EXPECT_EQ(window.m_paints, before + 2);
}

TEST(WindowRedrawLockTest, ALockOnAMissingWindowDoesNothing) {
    CWindowRedrawLock none(nullptr);
    EXPECT_EQ(none.GetLockCount(), 0);
    auto window = std::make_unique<QWidget>();
    CWindowRedrawLock gone(window.get());
    window.reset(); // the window goes before the lock ends
    gone.Unlock();
    EXPECT_EQ(gone.GetLockCount(), 0);
}

TEST(PreserveListSelectionTest, SelectionAndTopLineComeBackAfterARefill) {
    CShortList list;
    list.resize(100, 4 * 18 + 2 * list.frameWidth());
    list.show();
    list.Fill(20);
    list.SelectIndices({3, 7, 12});
    list.SetTopIndex(6);
    {
        CPreserveListSelection<short> keep(&list);
        list.DeleteAll();
        list.Fill(10); // line 12 is gone
    }
    std::vector<int> selection;
    list.GetSelection(selection);
    EXPECT_EQ(selection, (std::vector<int>{3, 7}));
    EXPECT_EQ(list.GetTopIndex(), 6);
}

TEST(PreserveListTopIndexTest, ATopLineBeyondTheRefilledListIsNotRestored) {
    CShortList list;
    list.resize(100, 4 * 18 + 2 * list.frameWidth());
    list.show();
    list.Fill(30);
    list.SetTopIndex(12);
    {
        CPreserveListTopIndex<short> keep(&list);
        list.DeleteAll();
        list.Fill(30);
        list.SetTopIndex(0); // the refill scrolled elsewhere
        EXPECT_EQ(list.GetTopIndex(), 0);
    }
    EXPECT_EQ(list.GetTopIndex(), 12);
    int left = -1;
    {
        CPreserveListTopIndex<short> keep(&list);
        list.DeleteAll();
        list.Fill(8); // fewer lines than the remembered top
        left = list.GetTopIndex();
    }
    EXPECT_EQ(list.GetTopIndex(), left); // stays where the refill left it
    EXPECT_LT(left, 8);
    CPreserveListTopIndex<short> none(nullptr); // no list: nothing at all
}

} // namespace list_state_guards_test
