#include "ui/frame/SbEx.h"

#include <algorithm>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QLabel>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionButton>

#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/TransparentBitmap.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGlobals.h"

namespace {

// Trace category of the preview's lines.
constexpr std::uint32_t kPreviewTraceCategory = 0x10;
constexpr unsigned kTaskProgressText = 41545;
constexpr unsigned kApprovalToolTipText = 46091;
constexpr int kCameraModelUnknown = 99;
// The preview bar's moving segment runs through this many steps.
constexpr int kPreviewBarSteps = 20;

// The tip of pane 1: shown once the pointer rested 1000 ms over the pane; a move starts the
// wait anew, leaving or pressing takes the tip away. Qt's own wake-up delay is not per widget.
class CPaneToolTip : public QObject {
public:
    static constexpr int kDelay = 1000;

    CPaneToolTip(QWidget* pane, const QString& text) : QObject(pane), m_pane(pane), m_text(text) {
        setObjectName(QStringLiteral("paneToolTip"));
        m_timer.setParent(this);
        m_timer.setObjectName(QStringLiteral("paneToolTipDelay"));
        m_timer.setSingleShot(true);
        m_timer.setInterval(kDelay);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_pane && m_pane->isVisible())
                QToolTip::showText(m_point, m_text, m_pane, m_pane->rect());
        });
        pane->installEventFilter(this);
    }
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ToolTip:
            return true; // the pane's own delay decides
        case QEvent::Enter:
            m_point = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
            m_timer.start();
            break;
        case QEvent::MouseMove:
            m_point = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!QToolTip::isVisible())
                m_timer.start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            m_timer.stop();
            QToolTip::hideText();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_pane;
    QString m_text;
    QPoint m_point; // where the pointer came to rest, on the screen
    QTimer m_timer; // a child as well, destroyed here before the object's children go
};

// A pane that the bar paints itself, and whose mouse presses it handles.
class COwnerDrawnPane : public QWidget {
public:
    using Painter = void (CSbEx::*)(QWidget*);
    COwnerDrawnPane(CSbEx* bar, Painter painter) : QWidget(bar), m_bar(bar), m_painter(painter) {}

protected:
    void paintEvent(QPaintEvent*) override { (m_bar->*m_painter)(this); }
    void mousePressEvent(QMouseEvent* event) override {
        if (m_painter == &CSbEx::PaintApprovalPane)
            m_bar->OnApprovalPress(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_painter == &CSbEx::PaintApprovalPane)
            m_bar->OnApprovalRelease(event->position().toPoint());
    }
    void enterEvent(QEnterEvent*) override {
        if (m_painter == &CSbEx::PaintApprovalPane)
            m_bar->OnApprovalHover(true);
    }
    void leaveEvent(QEvent*) override {
        if (m_painter == &CSbEx::PaintApprovalPane)
            m_bar->OnApprovalHover(false);
    }

private:
    CSbEx* m_bar;
    Painter m_painter;
};

QProgressBar* MakePaneBar(QWidget* pane, int id, const QColor& from, const QColor& to) {
    auto* bar = new QProgressBar(pane);
    SetDlgItemId(bar, id);
    bar->setTextVisible(true);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFormat(QString());
    // Opaque: over its pane the bar is all that shows (the pane's own text waits beneath).
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: palette(window); color: black; }"
                                      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                      "stop:0 %1, stop:1 %2); }")
                           .arg(from.name(), to.name()));
    bar->setGeometry(pane->rect());
    bar->hide();
    return bar;
}

} // namespace

CSbEx::CSbEx(QWidget* parent) : QStatusBar(parent), m_taskText(ResourceQString("", kTaskProgressText)) {
    setSizeGripEnabled(false);
    m_pTextPane = new QLabel(this);
    m_pTextPane->setFrameShape(QFrame::NoFrame);
    m_panes[0] = m_pTextPane;
    m_panes[1] = new COwnerDrawnPane(this, &CSbEx::PaintApprovalPane);
    m_pStatusPane = new QLabel(this);
    m_panes[2] = m_pStatusPane;
    m_panes[3] = new QWidget(this);
    m_panes[4] = new COwnerDrawnPane(this, &CSbEx::PaintDevicePane);
    for (int pane = 0; pane < kPaneCount; ++pane) {
        SetDlgItemId(m_panes[pane], pane);
        addWidget(m_panes[pane], pane == 4 ? 1 : 0);
    }
    m_sources.previewWindow = [] {
        IAppLink* app = GetAppLink();
        return app ? app->GetPreviewWindow() : nullptr;
    };
    m_sources.scannerOnly = [] { return IsScannerOnlyScheme(); };
    m_sources.cameraModel = [] {
        IAppLink* app = GetAppLink();
        return app ? app->GetPreferredCameraModel() : kCameraModelUnknown;
    };
}

CSbEx::~CSbEx() = default;

void CSbEx::SetSources(CSources sources) {
    m_sources = std::move(sources);
}

IPreviewWindowLink* CSbEx::GetPreviewWindow() const {
    return m_sources.previewWindow ? m_sources.previewWindow() : nullptr;
}

// --- Panes ---

QWidget* CSbEx::GetPane(int pane) const {
    return pane >= 0 && pane < kPaneCount ? m_panes[static_cast<std::size_t>(pane)] : nullptr;
}

int CSbEx::GetPaneWidth(int pane) const {
    QWidget* widget = GetPane(pane);
    return widget ? widget->minimumWidth() : 0;
}

void CSbEx::SetPaneWidth(int pane, int width) {
    QWidget* widget = GetPane(pane);
    if (!widget)
        return;
    if (pane == kPaneCount - 1) {
        widget->setMinimumWidth(width); // the last pane stretches
    } else {
        widget->setFixedWidth(width);
    }
    for (QProgressBar* bar : {m_pPreviewBar, m_pTaskBar}) {
        if (bar && bar->parentWidget() == widget)
            bar->setGeometry(0, 0, width, widget->height());
    }
}

void CSbEx::SetPaneText(int pane, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(GetPane(pane)))
        label->setText(text);
}

QString CSbEx::GetPaneText(int pane) const {
    auto* label = qobject_cast<QLabel*>(GetPane(pane));
    return label ? label->text() : QString();
}

bool CSbEx::SetupPanes(int firstPaneWidth, bool createControls) {
    const int width = firstPaneWidth == -1 ? kPaneWidths[0] : firstPaneWidth;
    if (width != GetPaneWidth(0)) {
        SetPaneWidth(0, width);
        for (int pane = 1; pane < kPaneCount; ++pane)
            SetPaneWidth(pane, kPaneWidths[static_cast<std::size_t>(pane)]);
    }
    if (createControls) {
        if (!m_pPreviewBar)
            m_pPreviewBar = MakePaneBar(m_panes[2], kPreviewBarId, QColor(0x32, 0x32, 0x32),
                                        palette().color(QPalette::Button));
        if (!m_pTaskBar)
            m_pTaskBar = MakePaneBar(m_panes[3], kTaskBarId, QColor(0x32, 0x32, 0x32), QColor(0xC0, 0xC0, 0xC0));
        if (m_deviceIcons[2].isNull())
            m_deviceIcons[2] = LoadResourceIcon(kDeviceIcon);
        if (!m_panes[1]->findChild<CPaneToolTip*>(QString(), Qt::FindDirectChildrenOnly)) {
            m_panes[1]->setMouseTracking(true);
            new CPaneToolTip(m_panes[1], ResourceQString("", kApprovalToolTipText));
        }
    }
    return true;
}

int CSbEx::GetRepaintCount(int pane) const {
    return pane >= 0 && pane < kPaneCount ? m_repaints[static_cast<std::size_t>(pane)] : 0;
}

void CSbEx::RepaintPane(int pane) {
    ++m_repaints[static_cast<std::size_t>(pane)];
    m_panes[static_cast<std::size_t>(pane)]->update();
}

// --- Pane 1: the approval button ---

bool CSbEx::UpdateApprovalEnabled() {
    IPreviewWindowLink* window = GetPreviewWindow();
    const bool enabled = window && window->HasPreviewImage() && window->IsImageDataEmpty();
    if (enabled == !m_bDisabled)
        return false;
    m_bDisabled = !enabled;
    // A button that comes alive shows its lit level at once, whatever mouse event found it.
    if (enabled) {
        m_bHover = false;
        RepaintPane(1);
    }
    return true;
}

void CSbEx::SetApprovalLevel(int level) {
    const bool levelChanged = level != m_nApprovalLevel;
    m_nApprovalLevel = level;
    const bool changed = UpdateApprovalEnabled();
    const bool repainted = changed && !m_bDisabled;
    if (!repainted && (changed || levelChanged))
        RepaintPane(1);
}

void CSbEx::CycleApprovalLevel() {
    IPreviewWindowLink* window = GetPreviewWindow();
    if (!window)
        return;
    const int next = (m_nApprovalLevel + 1) % 3;
    const int held = window->WriteApprovalLevel(next);
    if (held != m_nApprovalLevel) {
        m_nApprovalLevel = held;
        RepaintPane(1);
    }
}

QRect CSbEx::ApprovalInnerRect() const {
    return m_panes[1]->rect().adjusted(3, 3, -3, -3);
}

void CSbEx::OnApprovalPress(const QPoint& point) {
    UpdateApprovalEnabled();
    if (!ApprovalInnerRect().contains(point))
        return;
    m_clickRect = QRect(point - QPoint(1, 1), QSize(2, 2));
    m_bHot = true;
    m_bButtonDown = true;
    m_bPressed = true;
    if (!m_bDisabled)
        m_bHover = true;
    RepaintPane(1);
}

void CSbEx::OnApprovalRelease(const QPoint& point) {
    UpdateApprovalEnabled();
    m_bButtonDown = false;
    m_bPressed = false;
    if (ApprovalInnerRect().contains(point) && !m_bDisabled) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CycleApprovalLevel();
        QApplication::restoreOverrideCursor();
    } else {
        m_bHover = false;
    }
    RepaintPane(1);
}

void CSbEx::OnApprovalHover(bool over) {
    UpdateApprovalEnabled();
    const bool hover = over && !m_bDisabled;
    if (over == m_bHot && hover == m_bHover)
        return;
    m_bHot = over;
    m_bHover = hover;
    RepaintPane(1);
}

void CSbEx::PaintApprovalPane(QWidget* pane) {
    QPainter painter(pane);
    const QRect area = pane->rect();
    // The button keeps within the pane, so that a bar lower than the button still shows it
    // whole (the bar's height comes from its text panes).
    const QRect button = QRect(area.left(), area.top() + (area.height() - kApprovalButtonHeight) / 2, area.width(),
                               kApprovalButtonHeight)
                             .adjusted(-1, -1, 1, 1)
                             .intersected(area);
    QStyleOptionButton option;
    option.initFrom(pane);
    option.rect = button;
    option.state = QStyle::State_Raised;
    if (!m_bDisabled)
        option.state |= QStyle::State_Enabled;
    if (m_bPressed)
        option.state |= QStyle::State_Sunken;
    else if (m_bHot || m_bHover)
        option.state |= QStyle::State_MouseOver;
    pane->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, pane);

    // The three level pictures side by side inside the button shrunk by 3 pixels, each in a
    // square of at most 10 pixels that fits three abreast, larger pictures scaled down into it.
    const QRect inner = button.adjusted(3, 3, -3, -3);
    const int size = std::min({kLevelBitmapSize, inner.width() / 3, inner.height()});
    const int left = inner.left() + (inner.width() - 3 * size) / 2;
    const int top = inner.top() + (inner.height() - size) / 2;
    for (int slot = 0; slot < 3; ++slot) {
        const int id = !m_bDisabled && slot == m_nApprovalLevel ? kFirstLevelBitmap + slot : kUnlitBitmap;
        QPixmap bitmap = LoadResourceBitmap(QString::number(id));
        if (!bitmap.isNull() && (bitmap.width() > size || bitmap.height() > size))
            bitmap = bitmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        DrawTransparentBitmap(painter, bitmap, left + slot * size, top, kBitmapKeyColor);
    }
}

// --- Pane 2: the preview-update progress ---

void CSbEx::BeginPreviewProgress(const QString& text) {
    if (m_bPreviewProgress || !m_pPreviewBar)
        return;
    m_bPreviewProgress = true;
    m_pPreviewBar->setFormat(text);
    m_pPreviewBar->setRange(0, kPreviewBarSteps);
    m_pPreviewBar->setValue(0);
    m_pPreviewBar->setGeometry(m_panes[2]->rect());
    m_pPreviewBar->show();
    RepaintPane(2);
    gPreviewUpdateStopWatch.Start();
}

void CSbEx::StepPreviewProgress() {
    if (!m_bPreviewProgress || !m_pPreviewBar)
        return;
    m_pPreviewBar->setValue((m_pPreviewBar->value() + 1) % (kPreviewBarSteps + 1));
    RepaintPane(2);
}

void CSbEx::EndPreviewProgress() {
    const std::uint32_t elapsed = gPreviewUpdateStopWatch.Stop();
    if (GetTraceMask() & kPreviewTraceCategory) {
        unsigned radius = 0;
        IPreviewWindowLink* window = GetPreviewWindow();
        const bool applyCN = window && window->GetColorNoiseSettings(radius);
        TraceLog(kPreviewTraceCategory, "%s", PreviewUpdateTraceLine(applyCN, radius, elapsed).toUtf8().constData());
    }
    if (!m_bPreviewProgress)
        return;
    m_bPreviewProgress = false;
    if (m_pPreviewBar) {
        m_pPreviewBar->setFormat(GetPaneText(2));
        m_pPreviewBar->hide();
    }
    RepaintPane(2);
}

// --- Pane 3: the task progress ---

int CSbEx::SetTaskProgress(int position, const QString& text, int range, bool hide) {
    const int shown = !hide && position > 0 ? 1 : 0;
    if (text == m_taskText && position == m_nTaskPosition && range == m_nTaskRange && shown == m_nTaskShown)
        return 1;
    m_taskText = text;
    m_nTaskPosition = position;
    m_nTaskRange = range;
    m_nTaskShown = shown;
    if (!m_pTaskBar)
        return 1;
    if (shown && position != -1) {
        m_pTaskBar->setRange(0, range);
        m_pTaskBar->setGeometry(m_panes[3]->rect());
        m_pTaskBar->show();
        if (position != m_pTaskBar->value()) {
            // The text first: a new value repaints the bar at once, with the text it has then.
            m_pTaskBar->setFormat(text);
            m_pTaskBar->setValue(position);
            RepaintPane(3);
        }
    } else {
        m_pTaskBar->setFormat(QString());
        m_pTaskBar->hide();
        m_pTaskBar->setValue(0);
        RepaintPane(3);
    }
    return 1;
}

// --- Pane 4: the device state ---

void CSbEx::SetDeviceStatus(const QString& text, int state, bool force) {
    m_deviceText = text;
    if (state != m_nDeviceState || force) {
        m_nDeviceState = state;
        RepaintPane(4);
    }
}

int CSbEx::GetDeviceIconSlot() const {
    int slot = 0;
    switch (m_nDeviceState) {
    case 2:
    case 3:
    case 5:
    case 8:
        slot = 2;
        break;
    case 1:
    case 6:
    case 7:
        slot = 1;
        break;
    default:
        break;
    }
    return m_deviceIcons[static_cast<std::size_t>(slot)].isNull() ? -1 : slot;
}

QString CSbEx::GetDeviceStateText() const {
    const QString suffix = m_deviceText.isEmpty() ? QString() : QStringLiteral(" (") + m_deviceText + u')';
    switch (m_nDeviceState) {
    case 3: {
        IPreviewWindowLink* window = GetPreviewWindow();
        const bool controller = window && window->HasCameraController();
        const bool camera = window && window->HasConnectedCamera();
        if (!controller)
            return ResourceQString("Controller not found.", 41718);
        if (!camera)
            return ResourceQString("Controller online.", 41782);
        const int model = m_sources.cameraModel ? m_sources.cameraModel() : kCameraModelUnknown;
        if (model == kCameraModelUnknown)
            return ResourceQString("Camera is online. Please select model!.", 41717) + suffix;
        return ResourceQString("Camera is online.", 41703) + suffix;
    }
    case 4:
        return ResourceQString("Controller not found.", 41718);
    case 5:
        return ResourceQString("Scanner is online.", 41701) + suffix;
    case 8:
        return ResourceQString("Controller online.", 41782);
    default:
        return QString();
    }
}

QString CSbEx::GetScannerOnlyText() const {
    if (!m_sources.scannerOnly || !m_sources.scannerOnly())
        return QString();
    const QString lead = GetDeviceStateText().isEmpty() ? QString() : QStringLiteral(" - ");
    return lead + ResourceQString("Scanner only", 46096) + QStringLiteral(" version");
}

void CSbEx::PaintDevicePane(QWidget* pane) {
    QPainter painter(pane);
    const int slot = GetDeviceIconSlot();
    if (slot >= 0) {
        const QPixmap& icon = m_deviceIcons[static_cast<std::size_t>(slot)];
        const int inset = slot == 1 ? 0 : 3;
        painter.drawPixmap(inset, std::max(0, (pane->height() - icon.height()) / 2), icon);
    }
    // The text is drawn also where the state has no icon.
    painter.setPen(Qt::black);
    const QString text = GetDeviceStateText();
    QRect area = pane->rect().adjusted(25, 0, 0, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
    const QString scannerOnly = GetScannerOnlyText();
    if (!scannerOnly.isEmpty()) {
        area.setLeft(area.left() + painter.fontMetrics().horizontalAdvance(text) + 5);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, scannerOnly);
    }
    // What a screen reader reads of the drawn pane.
    const QString shown = scannerOnly.isEmpty() ? text : text + u' ' + scannerOnly;
    if (pane->accessibleName() != shown)
        pane->setAccessibleName(shown);
}
