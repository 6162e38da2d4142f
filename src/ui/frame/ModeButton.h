// CModeButton: a two-state picture button, up or down. Its pictures come from the language
// pack by name, formed from its picture name T (the button's text unless given one of its
// own, so that the text a screen reader reads need not be a picture's name): up shows T+"U" (pressed T+"D", focused
// T+"F"), down shows T+"D" (pressed T+"U", focused T+"DF" when the button had the focus at
// the switch, else T+"F"); disabled is T+"X" in both states. A new button is up and has no
// pictures; until its first switch it is drawn with T+"U" (or T+"D") of the pack, and with
// its text where the pack has no such picture.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class CModeButton : public QAbstractButton {
public:
    explicit CModeButton(QWidget* parent = nullptr);
    ~CModeButton() override;

    // Nothing when the state does not change; otherwise loads the state's pictures (none
    // for an empty text), sets the state and repaints.
    void SetMode(bool down);
    bool IsDown() const { return m_bDown; }

    // The name the pictures' names are formed from; empty: the button's text.
    void SetPictureName(const QString& name);
    QString GetPictureName() const { return m_pictureName.isEmpty() ? text() : m_pictureName; }

    // The loaded pictures (null when none).
    const QPixmap& GetNormalPicture() const { return m_normal; }
    const QPixmap& GetSelectedPicture() const { return m_selected; }
    const QPixmap& GetFocusedPicture() const { return m_focused; }
    const QPixmap& GetDisabledPicture() const { return m_disabled; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the picture of the current look over the rectangle.
    virtual void DrawItem(QPainter& painter, const QRect& rect);

    bool m_bDown = false;

private:
    // The pack's picture of the state before the first switch, looked up once per name.
    QString m_pictureName;
    QString m_initialName;
    QPixmap m_initial;
    QPixmap m_normal;
    QPixmap m_selected;
    QPixmap m_focused;
    QPixmap m_disabled;
};
