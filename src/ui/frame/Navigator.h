// CNavigator: the small top-most window that shows the whole preview picture in miniature
// with a red frame round the part the preview shows; dragging in it with the left button
// scrolls the preview. There is one navigator in the program (CreateNavigatorWindow,
// GetNavigator, DestroyNavigator). Its screen position and visibility are kept in
// UserLinks.ini, section "kNavigatorSection". The preview feeds it (Update) whenever it
// scrolls, zooms or redraws, handing over its off-screen picture and itself as the view
// that the navigator scrolls. User-interface thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "ui/kit/Rect.h"

class CImageDIB;
class QPainter;

// The preview view as the navigator reads and scrolls it.
class INavigatorView {
public:
    virtual ~INavigatorView() = default;
    // The object whose end ends the view (null: it lives as long as its users).
    virtual QObject* GetLinkObject() = 0;
    // The view shows an image.
    virtual bool HasImage() = 0;
    virtual QPoint GetScrollPosition() = 0;
    // The view's client area and its total scroll size.
    virtual QSize GetClientSize() = 0;
    virtual QSize GetTotalSize() = 0;
    // Ends a running detail pick of the view.
    virtual void CancelDetailPick() = 0;
    virtual void ScrollTo(QPoint position) = 0;
    // Feeds the navigator again (force: repaint even when nothing changed; show: show it).
    virtual void UpdateNavigator(bool force, bool show) = 0;
};

class CNavigator : public QWidget {
public:
    // Settings of UserLinks.ini.
    static constexpr const char* kSection = "kNavigatorSection";
    static constexpr const char* kLeftKey = "kNavigatorLeftKey";
    static constexpr const char* kTopKey = "kNavigatorTopKey";
    static constexpr const char* kShowKey = "kNavigatorShowKey";
    static constexpr int kInitialSize = 100;
    static constexpr int kNoMousePosition = -10000;

    CNavigator();
    // Clears the process-wide instance when it is this one.
    ~CNavigator() override;
    CNavigator(const CNavigator&) = delete;
    CNavigator& operator=(const CNavigator&) = delete;

    // Makes the window, hidden: a top-most tool window of 100 x 100 pixels owned by the
    // parent, with the saved styles applied, centred on its owner and enabled.
    void CreateNavigatorWnd(QWidget* parent);
    bool IsWindowCreated() const { return m_bWindowCreated; }

    // The preview's picture (not owned) and the view it belongs to; both are forgotten when
    // the view's link object ends or ForgetView is called for it.
    void SetPreviewBitmap(CImageDIB* bitmap, INavigatorView* view);
    void ForgetView(const INavigatorView* view);
    // Makes the window when it does not exist (showing it when `show`), or shows a hidden
    // one when `show`; then stores the rectangles and repaints at once when `force` or a
    // rectangle changed. `position` is the preview window's top-left corner on the screen.
    void Update(QWidget* parent, QPoint position, const CRect& image, const CRect& visible, bool force, bool show);
    // On the first show the window goes to the position and then to the saved placement,
    // staying hidden when the saved visibility is 0; otherwise it is shown without activation.
    void ShowNavigator(QPoint position);

    // The saved placement: read moves the window there (kept on a screen) and answers the
    // saved visibility; false (nothing changed) when the file cannot be read.
    bool ReadPlacement(bool& visible);
    // Writes the position and visibility; false when the file cannot be read.
    bool SavePlacement();

    // Paints the miniature and the frame of the visible part into the client area.
    virtual void Draw(QPainter* painter);

    // The mouse, as its events drive it (client coordinates).
    void OnLButtonDown(QPoint point);
    void OnMouseMove(QPoint point, bool primaryButtonDown);
    void OnLButtonUp();

    const CRect& GetImageRect() const { return m_rcImage; }
    const CRect& GetVisibleRect() const { return m_rcVisible; }
    bool IsDragging() const { return m_bDragging; }
    bool IsFirstShowPending() const { return m_bFirstShow; }
    // The miniature's rectangle in the client area (the image fitted, centred).
    CRect GetFittedRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Closing only hides the window.
    void closeEvent(QCloseEvent* event) override;
    // Any show (the application's toggle shows the window itself) ends the first-show state.
    void showEvent(QShowEvent* event) override;

private:
    INavigatorView* GetView() const;

    CImageDIB* m_pPreviewBitmap = nullptr;
    bool m_bFirstShow = true;
    CRect m_rcImage;
    CRect m_rcVisible;
    bool m_bDragging = false;
    QPoint m_ptLastMouse{kNoMousePosition, kNoMousePosition};
    INavigatorView* m_pView = nullptr;
    QPointer<QObject> m_viewObject;
    bool m_bViewGuarded = false;
    bool m_bWindowCreated = false;
};

// The one navigator: made (with its window, hidden) when there is none, placed where it was
// saved and shown when it was visible then.
CNavigator* CreateNavigatorWindow(QWidget* parent);
// Saves the placement, destroys the window and the navigator.
void DestroyNavigator();
CNavigator* GetNavigator();

// The styles the navigator takes over from the exposure window: window flags (as
// Qt::WindowFlags values) and the top-most hint of the extended style; -1 keeps the
// navigator's own. ApplyNavigatorStyles gives an existing navigator window the saved ones.
void SetNavigatorStyles(long style, long exStyle);
void GetNavigatorStyles(long& style, long& exStyle);
void ApplyNavigatorStyles();
