// The maximised preview area: the form's controls stacked in one narrow column at the window's
// left edge, the preview filling the rest, and the column sliding out to a strip of 7 pixels
// while it is not locked. Each control of the column keeps a record of where it was on the
// form and of the state the rest of the window wants for it, so that showing, hiding,
// enabling and disabling go through the records while the column holds the controls.
#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollArea>

#include "core/AppState.h"
#include "ui/frame/AppLink.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kPanelEdgeTolerance = 5;
// The preview's left edge while the column is slid out.
constexpr int kPanelSlidOutX = 7;
// The preview's margin to the window's right and bottom edges in the maximised layout.
constexpr int kPanelPreviewMargin = 5;
// How far left of its own right edge a control that is not in the column is put.
constexpr int kPanelOffLeft = 1000;
// The gap either side of toggle 1379 in the column.
constexpr int kPanelButtonGap = 4;
constexpr int kPanelFitCommand = 1025;

// The window as a button, else as a combo box, else none.
const QWidget* AsButtonOrCombo(const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button;
    return qobject_cast<const QComboBox*>(control);
}

// Buttons that take the height of toggle 1379 in the column.
bool PanelTakesSlotHeight(int id) {
    return id == 2024 || id == 2023 || id == 32773;
}

QRect PanelMovedOffLeft(QRect rect) {
    if (rect.right() > 0)
        rect.translate(-(rect.right() + 1) - kPanelOffLeft, 0);
    return rect;
}

// Passes the pointer's moves over the preview to the window's column rule.
class CPanelPointerFilter : public QObject {
public:
    CPanelPointerFilter(CPreviewWindow* window, QWidget* preview) : QObject(window), m_window(window), m_preview(preview) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            auto* widget = qobject_cast<QWidget*>(watched);
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (widget && m_preview)
                m_window->OnPreviewPointerMove(widget == m_preview ? at : widget->mapTo(m_preview, at));
        } else if (event->type() == QEvent::Leave) {
            m_window->OnPreviewPointerLeave();
        }
        return false;
    }

private:
    CPreviewWindow* m_window;
    QPointer<QWidget> m_preview;
};

} // namespace

void CPreviewWindow::InitPanelLayout() {
    if (m_bPanelLayoutReady || !m_pPreview)
        return;
    QWidget* panel = GetControl(kPanelButton);
    if (!panel)
        return;
    m_bPanelLayoutReady = true;
    if (layout())
        layout()->activate();
    m_PanelGap = kPanelButtonGap;
    m_PanelX = panel->width() + 2 * m_PanelGap;
    m_NormalPreviewX = PreviewLeftEdge();
    // The pointer's moves reach the preview's viewport (the preview itself only without one).
    QWidget* target = m_pPreview->viewport() ? m_pPreview->viewport() : static_cast<QWidget*>(m_pPreview);
    target->installEventFilter(new CPanelPointerFilter(this, m_pPreview));
    // The window hears the pointer over its own background without a button held.
    setMouseTracking(true);
}

int CPreviewWindow::PreviewLeftEdge() const {
    if (m_pPreview && isAncestorOf(m_pPreview))
        return m_pPreview->mapTo(this, QPoint(0, 0)).x();
    return m_pViewPlace ? m_pViewPlace->x() : 0;
}

bool CPreviewWindow::IsMaximisedLayout() const {
    const auto* toggle = qobject_cast<const QAbstractButton*>(GetControl(kPanelButton));
    return toggle && toggle->isChecked();
}

bool CPreviewWindow::IsPanelShown() const {
    if (!m_pPreview || !isAncestorOf(m_pPreview))
        return false;
    const int left = PreviewLeftEdge();
    return left >= m_PanelX - kPanelEdgeTolerance && left <= m_PanelX + kPanelEdgeTolerance;
}

QRect CPreviewWindow::GetPanelStripRect(bool previewCoordinates) const {
    if (!m_pPreview)
        return {};
    QRect strip(0, 0, m_PanelX, m_pPreview->height());
    if (!previewCoordinates && isAncestorOf(m_pPreview))
        strip.translate(m_pPreview->mapTo(this, QPoint(0, 0)));
    return strip;
}

CPreviewWindow::PanelLayoutRecord* CPreviewWindow::FindLayoutRecord(const QWidget* control) {
    for (PanelLayoutRecord& record : m_PanelLayout)
        if (control && record.control == control)
            return &record;
    return nullptr;
}

void CPreviewWindow::CollectPanelLayout() {
    m_PanelLayout.clear();
    if (!m_pToolArea)
        return;
    const int previewLeft = PreviewLeftEdge();
    auto* grid = qobject_cast<QGridLayout*>(m_pToolArea->layout());
    for (QObject* child : m_pToolArea->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow())
            continue;
        PanelLayoutRecord record;
        record.rect = QRect(control->mapTo(this, QPoint(0, 0)), control->size());
        if (record.rect.left() > previewLeft)
            continue;
        record.controlId = control->objectName().toInt();
        record.control = control;
        record.parent = m_pToolArea;
        record.visible = !control->isHidden();
        record.enabled = control->isEnabledTo(m_pToolArea);
        record.minimum = control->minimumSize();
        const int index = grid ? grid->indexOf(control) : -1;
        if (index >= 0)
            grid->getItemPosition(index, &record.row, &record.column, &record.rowSpan, &record.columnSpan);
        m_PanelLayout.push_back(record);
        // The colour-temperature panel's buttons and combos join the column one by one.
        if (control == m_pColorTempWindow)
            for (QObject* inner : control->children()) {
                auto* own = qobject_cast<QWidget*>(inner);
                if (!own || own->isWindow() || !AsButtonOrCombo(own))
                    continue;
                PanelLayoutRecord part;
                part.rect = QRect(own->mapTo(this, QPoint(0, 0)), own->size());
                part.controlId = own->objectName().toInt();
                part.control = own;
                part.parent = control;
                part.enabled = own->isEnabledTo(control);
                part.visible = part.enabled || !own->isHidden();
                part.minimum = own->minimumSize();
                m_PanelLayout.push_back(part);
            }
    }
    // The column holds the controls itself.
    for (const PanelLayoutRecord& record : m_PanelLayout) {
        QWidget* control = record.control;
        control->setParent(this);
        control->setMinimumSize(0, 0);
        control->setGeometry(record.rect);
    }
}

void CPreviewWindow::RestorePanelParents() {
    for (auto it = m_PanelLayout.rbegin(); it != m_PanelLayout.rend(); ++it) {
        QWidget* control = it->control;
        QWidget* parent = it->parent;
        if (!control || !parent || control->parentWidget() == parent)
            continue;
        control->setParent(parent);
        control->setMinimumSize(it->minimum);
        auto* grid = qobject_cast<QGridLayout*>(parent->layout());
        if (grid && it->row >= 0)
            grid->addWidget(control, it->row, it->column, it->rowSpan, it->columnSpan);
    }
}

void CPreviewWindow::StackPanelControls(bool maximised, int targetX, bool repaint) {
    QWidget* panel = GetControl(kPanelButton);
    QWidget* lock = GetControl(kLockPanelButton);
    if (!panel)
        return;
    const int dy = panel->height() + 2;
    if (maximised) {
        // Toggle 1379 keeps its gap to the preview's left edge.
        const PanelLayoutRecord* own = FindLayoutRecord(panel);
        const int top = own ? own->rect.top() : panel->y();
        panel->move(targetX - m_PanelGap - panel->width(), top);
    }
    QRect slot = panel->geometry().translated(0, dy);
    if (maximised && lock) {
        lock->setGeometry(slot);
        lock->show();
        slot.translate(0, 3 * dy / 2);
    }
    for (const PanelLayoutRecord& record : m_PanelLayout) {
        QWidget* control = record.control;
        if (!control || !record.parent)
            continue;
        const bool toggle = control == panel || control == lock;
        const bool wanted = AsButtonOrCombo(control) && (record.enabled || control->isEnabledTo(this)) &&
                            (record.visible || !control->isHidden());
        if (maximised && !toggle) {
            QRect place;
            if (wanted) {
                place = QRect(slot.left(), slot.top(), slot.width(),
                              PanelTakesSlotHeight(record.controlId) ? slot.height() : control->height());
                slot.translate(0, dy);
            } else {
                place = PanelMovedOffLeft(record.rect);
            }
            if (targetX == kPanelSlidOutX)
                place = PanelMovedOffLeft(place);
            control->setGeometry(place);
        } else if (maximised) {
            if (targetX == kPanelSlidOutX)
                control->hide();
            else if (control == panel)
                control->show();
        } else {
            // Back where it was on the form (the form's layout keeps the shown ones there).
            QWidget* parent = control->parentWidget() ? control->parentWidget() : this;
            control->setGeometry(QRect(parent->mapFrom(this, record.rect.topLeft()), record.rect.size()));
            if (toggle) {
                panel->show();
                if (lock)
                    lock->hide();
            }
        }
        if (repaint)
            control->update();
        if (!toggle) {
            control->setVisible(record.visible);
            control->setEnabled(record.enabled);
        }
    }
}

void CPreviewWindow::ApplyPreviewAreaLayout() {
    if (!m_pPreview)
        return;
    InitPanelLayout();
    QLayout* main = layout();
    if (!m_bPanelLayoutReady || !main)
        return;
    const bool maximised = IsMaximisedLayout();
    if (maximised && m_bLayoutUserToggle)
        CollectPanelLayout();
    m_bPanelLayoutDirty = false;
    int targetX = maximised ? m_PanelX : m_NormalPreviewX;
    if (!m_bLayoutShowsPanel)
        targetX = kPanelSlidOutX;
    if (maximised) {
        if (m_pFormScroll)
            m_pFormScroll->hide();
        main->setContentsMargins(targetX, 0, kPanelPreviewMargin, kPanelPreviewMargin);
        main->activate();
        StackPanelControls(true, targetX, true);
    } else {
        RestorePanelParents();
        if (m_pFormScroll)
            m_pFormScroll->show();
        main->setContentsMargins(0, 0, kPanelPreviewMargin, kPanelPreviewMargin);
        main->activate();
        if (m_pToolArea && m_pToolArea->layout())
            m_pToolArea->layout()->activate();
        StackPanelControls(false, targetX, true);
        if (QWidget* lock = GetControl(kLockPanelButton))
            lock->hide();
    }
    if (m_bLayoutUserToggle)
        OnZoomCommand(kPanelFitCommand);
    UpdateScanButtonCaptions();
    UpdateScanButtonToolTips();
    UpdateFinalScanButton();
    update();
}

void CPreviewWindow::SlidePanel(bool show) {
    if (!IsMaximisedLayout() || !m_pPreview)
        return;
    if (show) {
        if (IsPanelShown())
            return;
    } else if (!IsPanelShown() || !m_bPanelAutoHide) {
        return;
    }
    const bool previous = m_bLayoutShowsPanel;
    m_bLayoutShowsPanel = show;
    ApplyPreviewAreaLayout();
    m_bLayoutShowsPanel = previous;
}

void CPreviewWindow::RestackPanel() {
    if (!m_bPanelLayoutDirty || !IsPanelShown())
        return;
    m_bPanelLayoutDirty = false;
    if (!IsAppClosing() && IsMaximisedLayout()) {
        StackPanelControls(true, m_PanelX, false);
        update();
    }
    UpdateScanButtonCaptions();
    UpdateScanButtonToolTips();
    UpdateFinalScanButton();
}

void CPreviewWindow::SetPanelControlState(int show, QWidget* control, int enable) {
    if (!IsMaximisedLayout())
        return;
    PanelLayoutRecord* record = FindLayoutRecord(control);
    if (!record)
        return;
    if (show >= 0)
        record->visible = show == 5;
    if (enable >= 0)
        record->enabled = enable != 0;
    if (AsButtonOrCombo(control) && (enable != 0 || control->isEnabledTo(this)) &&
        (show == 5 || !control->isHidden())) {
        m_bPanelLayoutDirty = true;
        if (show >= 0 && (show == 0 || IsPanelShown()))
            control->setVisible(show == 5);
        if (enable >= 0 && IsPanelShown())
            control->setEnabled(enable != 0);
    }
}

void CPreviewWindow::SetControlVisible(int show, QWidget* control) {
    if (IsMaximisedLayout()) {
        SetPanelControlState(show, control, -1);
        return;
    }
    if (!control)
        return;
    if (show == 0) {
        if (!control->isHidden())
            control->hide();
    } else if (control->isHidden()) {
        control->show();
    }
}

void CPreviewWindow::SetControlEnabled(QWidget* control, bool enable) {
    if (IsMaximisedLayout()) {
        SetPanelControlState(-1, control, enable ? 1 : 0);
        return;
    }
    if (control && control->testAttribute(Qt::WA_Disabled) == enable)
        control->setEnabled(enable);
}

void CPreviewWindow::OnMaximisePreviewArea() {
    m_bLayoutShowsPanel = true;
    m_bLayoutUserToggle = true;
    if (IsMaximisedLayout())
        m_bLayoutShowsPanel = !m_bPanelAutoHide;
    ApplyPreviewAreaLayout();
    m_bLayoutUserToggle = false;
}

void CPreviewWindow::OnLockPanel() {
    const auto* lock = qobject_cast<const QAbstractButton*>(GetControl(kLockPanelButton));
    m_bPanelAutoHide = !(lock && lock->isChecked());
    if (m_bPanelAutoHide && IsMaximisedLayout())
        SlidePanel(false);
}

void CPreviewWindow::OnPreviewPointerMove(const QPoint& point) {
    if (!IsMaximisedLayout())
        return;
    const bool inStrip = GetPanelStripRect(true).contains(point);
    const bool shown = IsPanelShown();
    // Only the first move after the pointer entered the strip acts.
    if (inStrip && !m_bPointerInPanelStrip)
        SlidePanel(!shown);
    else if (!inStrip && shown)
        SlidePanel(false);
    m_bPointerInPanelStrip = inStrip;
}

void CPreviewWindow::OnMouseMove(const QPoint& point) {
    if (IsAppClosing() || !IsMaximisedLayout())
        return;
    if (!GetPanelStripRect(false).contains(point) && IsPanelShown())
        SlidePanel(false);
}

void CPreviewWindow::mouseMoveEvent(QMouseEvent* event) {
    // Only moves over the window's own background: a control's moves are the control's,
    // even when Qt hands them on to this window.
    const QPoint at = event->position().toPoint();
    if (!childAt(at))
        OnMouseMove(at);
    QWidget::mouseMoveEvent(event);
}
