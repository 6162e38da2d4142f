// CSplashWnd: a frameless, top-most picture window (bitmap 430 of the language pack) that
// shows for a given time and ends itself then, or at the first key or mouse press over it
// (deleting itself; its owner must not use it afterwards). The about window derives from it
// and may set a text line, which makes the window 14 pixels taller than the picture.
// Showing and placing the window is the creator's.
#pragma once

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

class CSplashWnd : public QWidget {
public:
    static constexpr int kBitmapId = 430;
    static constexpr int kTextLineHeight = 14;
    static constexpr int kDisplayTimerId = 1;

    explicit CSplashWnd(int displayTime);
    ~CSplashWnd() override;

    // Loads the picture, sizes the window and starts the display timer; false (and no
    // window) when the picture is missing.
    virtual bool Create();
    // Whether a key or mouse press may end the window; true here.
    virtual bool AcceptsDismiss(const QEvent* message);

    void SetText(const QString& text) { m_text = text; }
    const QString& GetText() const { return m_text; }
    bool IsClosed() const { return m_bClosed; }
    bool IsCreated() const { return m_bCreated; }
    // The display timer's id while it runs, else 0.
    int GetDisplayTimer() const { return m_timer.isActive() ? kDisplayTimerId : 0; }
    int GetDisplayTime() const { return m_nDisplayTime; }
    // What the display timer does when it fires: the window ends itself.
    virtual void OnDisplayTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    // Stops the timer, marks the window closed and has it deleted.
    virtual void EndSelf();
    // The display timer fires again after each display time (the about box's credits).
    // Loads bitmap 430 of the language pack; false when it is missing.
    bool LoadSplashBitmap();
    void SetDisplayTimerRepeating(bool repeating) { m_timer.setSingleShot(!repeating); }
    void StopDisplayTimer() { m_timer.stop(); }

    QString m_text;
    QPixmap m_bitmap;

private:

    int m_nDisplayTime;
    bool m_bClosed = false;
    bool m_bCreated = false;
    QTimer m_timer;
};
