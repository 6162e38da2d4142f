#include "ui/frame/SplashWnd.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/ResourceImages.h"

CSplashWnd::CSplashWnd(int displayTime)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_nDisplayTime(displayTime) {
    // A splash or about picture never keeps the program running once its main window has
    // closed (a Ctrl+C during start-up closes the main window while the splash still shows).
    setAttribute(Qt::WA_QuitOnClose, false);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnDisplayTimer(); });
}

CSplashWnd::~CSplashWnd() {
    m_timer.stop();
    m_bClosed = true;
}

bool CSplashWnd::LoadSplashBitmap() {
    // The picture of the language pack (its own colours: the display's palette needs no care).
    m_bitmap = LoadResourceBitmap(QString::number(kBitmapId));
    return !m_bitmap.isNull();
}

bool CSplashWnd::Create() {
    if (!LoadSplashBitmap())
        return false;
    const int height = m_bitmap.height() + (m_text.isEmpty() ? 0 : kTextLineHeight);
    setFixedSize(m_bitmap.width(), height);
    m_bCreated = true;
    m_timer.start(m_nDisplayTime);
    return true;
}

bool CSplashWnd::AcceptsDismiss(const QEvent*) {
    return true;
}

void CSplashWnd::EndSelf() {
    m_timer.stop();
    m_bClosed = true;
    hide();
    deleteLater();
}

void CSplashWnd::OnDisplayTimer() {
    if (!m_bClosed)
        EndSelf();
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_bitmap);
}

void CSplashWnd::keyPressEvent(QKeyEvent* event) {
    if (AcceptsDismiss(event)) {
        event->accept();
        EndSelf();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CSplashWnd::mousePressEvent(QMouseEvent* event) {
    if (AcceptsDismiss(event)) {
        event->accept();
        EndSelf();
        return;
    }
    QWidget::mousePressEvent(event);
}
