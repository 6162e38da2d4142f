// CXPStyleComboBoxST: a combo box of the button kit that draws itself as a themed push-button
// panel (pressed, hot, disabled) and leaves its content to a hook of a derived class.
#pragma once

#include <QComboBox>

class QPainter;
class QRect;

class CXPStyleComboBoxST : public QComboBox {
public:
    // Item state bits the drawing reads.
    static constexpr unsigned kItemSelected = 0x1;
    static constexpr unsigned kItemDisabled = 0x4;
    static constexpr unsigned kItemFocus = 0x10;

    explicit CXPStyleComboBoxST(QWidget* parent = nullptr);

    // Records pressed, focused and disabled from the item state, fills the rectangle (one
    // pixel larger to the right and the bottom) with the button face, draws the themed panel
    // when themed drawing is on and the application is themed, then calls DrawItemContent.
    void DrawItem(QPainter& painter, const QRect& rect, unsigned itemState);
    // Stores the flag; when on, answers whether the application is themed, else false.
    bool SetThemed(bool on);
    // The hook for the content; draws nothing here.
    virtual int DrawItemContent(QPainter* painter, const QRect* rect);

    bool IsPressed() const { return m_bPressed != 0; }
    bool IsFocused() const { return m_bFocused != 0; }
    bool IsDrawnDisabled() const { return m_bDisabled != 0; }
    bool IsHot() const { return m_bHot != 0; }
    void SetHot(bool hot) { m_bHot = hot ? 1 : 0; }
    // The theme state of the panel: 4 disabled, else 3 pressed, else 2 hot, else 1.
    int PanelState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_bPressed = 0;
    int m_bFocused = 0;
    int m_bDisabled = 0;
    int m_bHot = 0;
    int m_bThemed = 0;
};
