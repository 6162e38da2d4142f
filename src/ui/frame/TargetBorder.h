// CTargetBorder: a frame drawn round another control (the current or drop target of the
// detail views and the image browser). It is a widget beside its target, in the target's
// parent, grown by the frame width on every side; it paints only the frame, black, or in
// the button-face colour while it is erasing.
#pragma once

#include <QPointer>
#include <QWidget>

class QPainter;

class CTargetBorder : public QWidget {
public:
    explicit CTargetBorder(QWidget* parent = nullptr);

    void SetTarget(QWidget* target) { m_pTarget = target; }
    QWidget* GetTarget() const { return m_pTarget.data(); }
    void SetBorderWidth(int width) { m_nWidth = width; }
    int GetBorderWidth() const { return m_nWidth; }
    bool IsErasing() const { return m_bErasing; }

    // Erases the frame.
    virtual void HideBorder(QPainter* painter);
    // Draws the frame, moving round the target first when asked.
    virtual void ShowBorder(QPainter* painter, bool reposition);
    // Moves the border round its target (into the target's parent); false when nothing
    // moved, or without a target or its parent.
    virtual bool UpdatePosition(QPainter* painter);
    // Puts the border over its siblings (the frame lies on the target's edge); then repaints
    // the frame while erasing or shown, otherwise shows the window, whose painting draws it.
    virtual void DrawBorder(QPainter* painter);
    // Repaints the window at once; when it did not paint (hidden, covered), draws the frame
    // with the painter when one is given.
    void Redraw(QPainter* painter);
    // The frame in the painter's coordinates: the rectangle shrunk by the width, outlined with
    // a pen of that width.
    void PaintFrame(QPainter& painter) const;

    // Set by every border's painting, cleared around a repaint.
    static bool IsBorderPainted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nWidth = 1;
    QPointer<QWidget> m_pTarget;
    bool m_bErasing = false;
};
