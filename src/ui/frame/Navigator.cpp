#include "ui/frame/Navigator.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "core/IniFile.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/kit/Geometry.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/MemDC.h"

namespace {

CNavigator* g_navigator = nullptr;
long g_savedStyle = -1;
long g_savedExStyle = -1;

// The navigator's own frame: a top-most tool window with a caption.
constexpr Qt::WindowFlags kNavigatorFlags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowStaysOnTopHint;

// A one-pixel frame on the rectangle's own pixels (left..right-1, top..bottom-1).
void DrawNavigatorFrame(QPainter* painter, const CRect& r, const QColor& colour) {
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    painter->fillRect(QRect(r.left, r.top, r.Width(), 1), colour);
    painter->fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), colour);
    painter->fillRect(QRect(r.left, r.top, 1, r.Height()), colour);
    painter->fillRect(QRect(r.right - 1, r.top, 1, r.Height()), colour);
}

CRect ClipNavigatorRect(const CRect& r, const CRect& bounds) {
    CRect clipped(std::max(r.left, bounds.left), std::max(r.top, bounds.top), std::min(r.right, bounds.right),
                  std::min(r.bottom, bounds.bottom));
    if (clipped.IsRectEmpty())
        clipped = CRect();
    return clipped;
}

// The flags with the saved styles applied (those that are not -1).
Qt::WindowFlags StyledFlags(Qt::WindowFlags flags) {
    if (g_savedStyle != -1)
        flags = Qt::WindowFlags(static_cast<int>(g_savedStyle));
    if (g_savedExStyle != -1) {
        flags &= ~Qt::WindowStaysOnTopHint;
        flags |= Qt::WindowFlags(static_cast<int>(g_savedExStyle)) & Qt::WindowStaysOnTopHint;
    }
    return flags;
}

// Moves the window's rectangle onto the screen it mostly lies on (the primary one when it
// lies on none).
void KeepOnScreen(QWidget* window, QPoint topLeft) {
    // Far-off values are brought near first, so that the rectangle's arithmetic stays sound.
    constexpr int kFar = 1 << 20;
    topLeft = QPoint(std::clamp(topLeft.x(), -kFar, kFar), std::clamp(topLeft.y(), -kFar, kFar));
    const QSize size = window->frameGeometry().size();
    QRect wanted(topLeft, size);
    QScreen* screen = QGuiApplication::screenAt(wanted.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect s = screen->geometry();
        CRect r(wanted.left(), wanted.top(), wanted.left() + size.width(), wanted.top() + size.height());
        KeepRectInside(r, CRect(s.left(), s.top(), s.left() + s.width(), s.top() + s.height()));
        wanted.moveTopLeft(QPoint(r.left, r.top));
    }
    window->move(wanted.topLeft());
}

} // namespace

CNavigator::CNavigator() : QWidget(nullptr, kNavigatorFlags) {
    setWindowTitle(QStringLiteral("Navigator"));
}

CNavigator::~CNavigator() {
    if (g_navigator == this)
        g_navigator = nullptr;
}

void CNavigator::CreateNavigatorWnd(QWidget* parent) {
    setParent(parent, StyledFlags(kNavigatorFlags));
    resize(kInitialSize, kInitialSize);
    if (parent) {
        const QRect owner = parent->frameGeometry();
        const QPoint centre = parent->mapToGlobal(QPoint(parent->width() / 2, parent->height() / 2));
        move(owner.isValid() ? centre - QPoint(kInitialSize / 2, kInitialSize / 2) : pos());
    }
    setEnabled(true);
    m_bWindowCreated = true;
}

INavigatorView* CNavigator::GetView() const {
    return m_bViewGuarded && !m_viewObject ? nullptr : m_pView;
}

void CNavigator::SetPreviewBitmap(CImageDIB* bitmap, INavigatorView* view) {
    m_pPreviewBitmap = bitmap;
    m_pView = view;
    m_viewObject = view ? view->GetLinkObject() : nullptr;
    m_bViewGuarded = m_viewObject != nullptr;
}

void CNavigator::ForgetView(const INavigatorView* view) {
    if (view && view == m_pView)
        SetPreviewBitmap(nullptr, nullptr);
}

void CNavigator::Update(QWidget* parent, QPoint position, const CRect& image, const CRect& visible, bool force,
                        bool show) {
    if (!m_bWindowCreated) {
        CreateNavigatorWnd(parent);
        if (show)
            ShowNavigator(position);
    } else if (show && !isVisible()) {
        ShowNavigator(position);
    }
    const bool changed = image != m_rcImage || visible != m_rcVisible;
    m_rcImage = image;
    m_rcVisible = visible;
    if ((force || changed) && isVisible())
        repaint();
}

void CNavigator::ShowNavigator(QPoint position) {
    if (m_bFirstShow) {
        move(position);
        bool visible = false;
        const bool read = ReadPlacement(visible);
        m_bFirstShow = false;
        if (read && !visible)
            return;
    }
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
}

bool CNavigator::ReadPlacement(bool& visible) {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return false;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return false;
    const QPoint current = pos();
    const int left = ini.GetInt(kSection, kLeftKey, current.x());
    const int top = ini.GetInt(kSection, kTopKey, current.y());
    KeepOnScreen(this, QPoint(left, top));
    visible = ini.GetInt(kSection, kShowKey, 0) == 1;
    return true;
}

bool CNavigator::SavePlacement() {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return false;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return false;
    ini.SetInt(kSection, kLeftKey, x());
    ini.SetInt(kSection, kTopKey, y());
    ini.SetInt(kSection, kShowKey, isVisible() ? 1 : 0);
    return true;
}

CRect CNavigator::GetFittedRect() const {
    CRect fitted = m_rcImage;
    FitRectInRect(fitted, CRect(0, 0, width(), height()), true);
    return fitted;
}

void CNavigator::Draw(QPainter* painter) {
    painter->fillRect(rect(), palette().color(QPalette::Button));
    if (m_rcImage.IsRectEmpty() || m_rcVisible.IsRectEmpty())
        return;
    const CRect visible = ClipNavigatorRect(m_rcVisible, m_rcImage);
    const CRect fitted = GetFittedRect();
    DrawNavigatorFrame(painter, fitted, Qt::black);
    const CRect inner(fitted.left + 1, fitted.top + 1, fitted.right - 1, fitted.bottom - 1);
    INavigatorView* view = GetView();
    if (view && view->HasImage() && m_pPreviewBitmap && m_pPreviewBitmap->HasPixels())
        m_pPreviewBitmap->Draw(painter, inner, m_pPreviewBitmap->GetBounds());
    else if (!inner.IsRectEmpty())
        painter->fillRect(QRect(inner.left, inner.top, inner.Width(), inner.Height()), Qt::white);
    const float sx = static_cast<float>(fitted.Width()) / static_cast<float>(m_rcImage.Width());
    const float sy = static_cast<float>(fitted.Height()) / static_cast<float>(m_rcImage.Height());
    CRect frame(RoundToInt(static_cast<float>(visible.left) * sx), RoundToInt(static_cast<float>(visible.top) * sy),
                RoundToInt(static_cast<float>(visible.right) * sx),
                RoundToInt(static_cast<float>(visible.bottom) * sy));
    frame.OffsetRect(fitted.left, fitted.top);
    DrawNavigatorFrame(painter, frame, QColor(255, 0, 0));
}

void CNavigator::OnLButtonDown(QPoint point) {
    m_bDragging = true;
    m_ptLastMouse = point;
}

void CNavigator::OnMouseMove(QPoint point, bool primaryButtonDown) {
    if (!m_bDragging)
        return;
    if (!primaryButtonDown) {
        m_bDragging = false;
        return;
    }
    const QPoint delta = point - m_ptLastMouse;
    INavigatorView* view = GetView();
    if (delta != QPoint(0, 0) && view && !m_rcImage.IsRectEmpty()) {
        const CRect fitted = GetFittedRect();
        if (fitted.Width() > 0 && fitted.Height() > 0) {
            const float fx = static_cast<float>(m_rcImage.Width()) / static_cast<float>(fitted.Width());
            const float fy = static_cast<float>(m_rcImage.Height()) / static_cast<float>(fitted.Height());
            const QPoint current = view->GetScrollPosition();
            QPoint target(RoundToInt(static_cast<float>(current.x()) + static_cast<float>(delta.x()) * fx),
                          RoundToInt(static_cast<float>(current.y()) + static_cast<float>(delta.y()) * fy));
            const QSize client = view->GetClientSize();
            const QSize total = view->GetTotalSize();
            if (client.width() >= total.width())
                target.setX(0);
            if (client.height() >= total.height())
                target.setY(0);
            if (target != current) {
                view->CancelDetailPick();
                view->ScrollTo(target);
                // The scroll may have ended the view.
                if (INavigatorView* still = GetView())
                    still->UpdateNavigator(true, true);
            }
        }
    }
    m_ptLastMouse = point;
}

void CNavigator::OnLButtonUp() {
    m_bDragging = false;
}

void CNavigator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CMemDC memory(&painter, rect(), false);
    Draw(memory.GetPainter());
}

void CNavigator::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void CNavigator::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event->position().toPoint(), (event->buttons() & Qt::LeftButton) != 0);
    QWidget::mouseMoveEvent(event);
}

void CNavigator::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonUp();
    QWidget::mouseReleaseEvent(event);
}

void CNavigator::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void CNavigator::showEvent(QShowEvent* event) {
    m_bFirstShow = false;
    QWidget::showEvent(event);
}

CNavigator* CreateNavigatorWindow(QWidget* parent) {
    if (!g_navigator)
        g_navigator = new CNavigator();
    CNavigator* navigator = g_navigator;
    if (!navigator->IsWindowCreated()) {
        navigator->CreateNavigatorWnd(parent);
        bool visible = false;
        if (navigator->ReadPlacement(visible) && visible)
            navigator->ShowNavigator(navigator->pos());
    }
    return navigator;
}

void DestroyNavigator() {
    CNavigator* navigator = g_navigator;
    if (!navigator)
        return;
    navigator->SavePlacement();
    navigator->hide();
    g_navigator = nullptr;
    delete navigator;
}

CNavigator* GetNavigator() {
    return g_navigator;
}

void SetNavigatorStyles(long style, long exStyle) {
    g_savedStyle = style;
    g_savedExStyle = exStyle;
}

void GetNavigatorStyles(long& style, long& exStyle) {
    style = g_savedStyle;
    exStyle = g_savedExStyle;
}

void ApplyNavigatorStyles() {
    CNavigator* navigator = g_navigator;
    if (!navigator || !navigator->IsWindowCreated())
        return;
    const bool shown = navigator->isVisible();
    navigator->setWindowFlags(StyledFlags(navigator->windowFlags()));
    if (shown)
        navigator->show();
}
