// The owner-drawn list template: item pointers on the lines, deletion of their objects, the
// list-box answers and the line drawing.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "ui/kit/GenericListBox.h"

namespace {

// Counts the objects alive, so that a double or missing deletion shows.
struct CCounted {
    CCounted() { ++s_live; }
    ~CCounted() { --s_live; }
    static int s_live;
};
int CCounted::s_live = 0;

// A list whose line deletion fails at a scripted call (0 = the first).
class CFailingList : public CGenericListBox<CCounted> {
public:
    int DeleteLine(int index) override {
        if (m_calls++ == m_failAt)
            return LB_ERR;
        return CGenericListBox<CCounted>::DeleteLine(index);
    }
    int m_failAt = -1;
    int m_calls = 0;
};

void FillCounted(CGenericListBox<CCounted>& list, int lines) {
    for (int i = 0; i < lines; ++i)
        EXPECT_EQ(list.AddItem(new CCounted), i);
}

} // namespace

TEST(GenericListBox, LinesCarryTheirItemsAndDeleteThemOnce) {
    CGenericListBox<CCounted> list;
    FillCounted(list, 3);
    EXPECT_EQ(CCounted::s_live, 3);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(3), nullptr);
    CCounted* second = list.GetItem(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(list.item(1)->text().isEmpty());

    EXPECT_EQ(list.DeleteItem(1), 2);
    EXPECT_EQ(CCounted::s_live, 2);
    EXPECT_EQ(list.DeleteItem(2), 0); // past the end: nothing
    EXPECT_EQ(list.DeleteItem(-1), LB_ERR);
    EXPECT_EQ(CCounted::s_live, 2);

    // Lines without their objects: the objects stay with their owner.
    std::vector<std::unique_ptr<CCounted>> owned;
    for (int i = 0; i < list.GetCount(); ++i)
        owned.emplace_back(list.GetItem(i));
    EXPECT_EQ(list.DetachAllItems(), 0);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.ClearLines(), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(CCounted::s_live, 2);
    owned.clear();
    EXPECT_EQ(CCounted::s_live, 0);
}

TEST(GenericListBox, SelectionsAndFailingDeletionsStopTheWalk) {
    CFailingList list;
    FillCounted(list, 5);
    EXPECT_EQ(list.GetFirstSelected(), -1);
    for (int index : {1, 2, 4})
        list.item(index)->setSelected(true);
    EXPECT_TRUE(list.IsSelected(2));
    EXPECT_FALSE(list.IsSelected(3));
    EXPECT_FALSE(list.IsSelected(9));
    EXPECT_EQ(list.GetFirstSelected(), 1);

    // From the last selected line up: 4 goes, 2 fails, 1 stays.
    list.m_failAt = 1;
    EXPECT_EQ(list.DeleteSelectedItems(), LB_ERR);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_NE(list.GetItem(1), nullptr);

    // Removing everything stops at a failing deletion too.
    list.m_calls = 0;
    list.m_failAt = 2;
    EXPECT_EQ(list.RemoveAllItems(), LB_ERR);
    EXPECT_EQ(list.GetCount(), 2);
    list.m_failAt = -1;
    EXPECT_EQ(list.RemoveAllItems(), 0);
    EXPECT_EQ(list.GetCount(), 0);
    // The failed deletions freed their objects before the line refused to go.
    EXPECT_EQ(CCounted::s_live, 0);

    FillCounted(list, 3);
    list.item(0)->setSelected(true);
    list.item(2)->setSelected(true);
    EXPECT_EQ(list.ClearSelectedLines(), 1);
    EXPECT_EQ(list.GetCount(), 1);
    list.RemoveAllItems();
}

namespace {

// Draws each line in a colour of its index, 20 pixels high.
class CColourList : public CGenericListBox<int> {
public:
    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override {
        painter.fillRect(rect, selected ? Qt::black : (index == 0 ? Qt::red : Qt::blue));
    }
    int MeasureItem(int) const override { return 20; }
};

} // namespace

TEST(GenericListBox, LinesAreDrawnByTheList) {
    CColourList list;
    int a = 1;
    int b = 2;
    list.AddItem(&a);
    list.AddItem(&b);
    list.resize(120, 80);
    list.setFrameShape(QFrame::NoFrame);
    list.item(1)->setSelected(true);
    const QImage image = list.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 30), QColor(Qt::black));
    EXPECT_EQ(list.visualItemRect(list.item(1)).height(), 20);
    list.DetachAllItems();
}

namespace generic_list_box_short_operations {

// A short list of the kind the frame and setup lists use, with 18-pixel lines.
class CShortList : public CGenericListBox<short> {
public:
    int MeasureItem(int) const override { return 18; }
};

void Fill(CShortList& list, int lines) {
    for (int i = 0; i < lines; ++i)
        list.AddItem(new short(static_cast<short>(i)));
}

TEST(GenericListBoxShortTest, SelectionIsReadClearedAndSetBackWithinTheLineCount) {
    CShortList list;
    Fill(list, 6);
    std::vector<int> selection{99}; // appended to, never replaced
    list.GetSelection(selection);
    EXPECT_EQ(selection, (std::vector<int>{99}));
    EXPECT_EQ(list.GetFirstSelected(), -1);

    list.SelectIndices({4, 1, 6, 9});
    selection.clear();
    list.GetSelection(selection);
    EXPECT_EQ(selection, (std::vector<int>{1, 4})); // ascending; 6 and 9 are past the end
    EXPECT_EQ(list.GetFirstSelected(), 1);

    list.ClearSelection();
    selection.clear();
    list.GetSelection(selection);
    EXPECT_TRUE(selection.empty());
    EXPECT_EQ(list.GetItem(6), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(*list.GetItem(5), 5);
    list.DeleteAll();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(GenericListBoxShortTest, TopIndexScrollsByWholeLines) {
    CShortList list;
    list.resize(120, 5 * 18 + 2 * list.frameWidth());
    Fill(list, 30);
    list.show();
    EXPECT_EQ(list.GetTopIndex(), 0);
    list.SetTopIndex(10);
    EXPECT_EQ(list.GetTopIndex(), 10);
    EXPECT_EQ(list.GetVisibleLineCount(), 5);
    list.SetTopIndex(40); // past the end: no change
    EXPECT_EQ(list.GetTopIndex(), 10);
    list.DeleteAll();
}

} // namespace generic_list_box_short_operations
