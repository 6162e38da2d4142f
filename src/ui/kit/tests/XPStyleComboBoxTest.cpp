// The themed combo box of the button kit: the item state it records, the panel state it
// draws, and what a person sees: a button-face panel, themed only while asked and while
// visual styles are active, with the content left to the derived class.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/kit/ThemedButton.h"
#include "ui/kit/XPStyleComboBox.h"

namespace {

class CCountingCombo : public CXPStyleComboBoxST {
public:
    int DrawItemContent(QPainter* painter, const QRect* rect) override {
        ++m_calls;
        m_lastRect = *rect;
        painter->fillRect(QRect(rect->center(), QSize(2, 2)), Qt::red);
        return CXPStyleComboBoxST::DrawItemContent(painter, rect);
    }
    int m_calls = 0;
    QRect m_lastRect;
};

QImage Drawn(CXPStyleComboBoxST& box, unsigned state) {
    QImage image(60, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    box.DrawItem(painter, QRect(0, 0, 59, 23), state);
    return image;
}

} // namespace

TEST(XPStyleComboBox, RecordsTheItemStateAndDrawsThePanelStateOfIt) {
    CCountingCombo box;
    struct Case {
        unsigned state;
        bool hot;
        bool pressed, focused, disabled;
        int panel;
    } cases[] = {
        {0, false, false, false, false, 1},
        {0, true, false, false, false, 2},
        {CXPStyleComboBoxST::kItemSelected, true, true, false, false, 3},
        {CXPStyleComboBoxST::kItemFocus, false, false, true, false, 1},
        {CXPStyleComboBoxST::kItemDisabled | CXPStyleComboBoxST::kItemSelected, true, true, false, true, 4},
    };
    for (const Case& c : cases) {
        box.SetHot(c.hot);
        Drawn(box, c.state);
        EXPECT_EQ(box.IsPressed(), c.pressed) << c.state;
        EXPECT_EQ(box.IsFocused(), c.focused) << c.state;
        EXPECT_EQ(box.IsDrawnDisabled(), c.disabled) << c.state;
        EXPECT_EQ(box.PanelState(), c.panel) << c.state << " " << c.hot;
    }
    EXPECT_EQ(box.m_calls, 5);
    EXPECT_EQ(box.m_lastRect, QRect(0, 0, 59, 23));
}

TEST(XPStyleComboBox, ThePanelIsButtonFaceAndThemedOnlyWhenAskedAndStylesAreActive) {
    CCountingCombo box;
    const QColor face = box.palette().color(QPalette::Active, QPalette::Button);
    SetVisualStylesActive(true);
    EXPECT_FALSE(box.SetThemed(false));
    const QImage plain = Drawn(box, 0);
    // The fill reaches one pixel beyond the rectangle to the right and the bottom.
    for (QPoint at : {QPoint(0, 0), QPoint(59, 23), QPoint(30, 5)})
        EXPECT_EQ(plain.pixelColor(at), face) << at.x() << "," << at.y();
    EXPECT_EQ(plain.pixelColor(29, 11), QColor(Qt::red)); // the hook's content
    EXPECT_TRUE(box.SetThemed(true));
    const QImage themed = Drawn(box, 0);
    EXPECT_NE(themed, plain);
    EXPECT_NE(Drawn(box, CXPStyleComboBoxST::kItemSelected), themed); // pressed differs from normal
    SetVisualStylesActive(false);
    EXPECT_FALSE(box.SetThemed(true));
    EXPECT_EQ(Drawn(box, 0), plain);
    ForgetVisualStylesDecision();
}
