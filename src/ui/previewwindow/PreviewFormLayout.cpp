// The form's layout: the monitor list and the fit of the form to its monitor (with a vertical
// scroll bar ending at control 1444 when the form is taller), the measures against flicker
// while the user drags the window's size, the view's fit to the client area, the auto-focus
// group's four arrangements and the lookup of controls.
#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "color/MonitorInfo.h"
#include "core/AppState.h"
#include "core/WindowsVersion.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerModels.h"
#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/NotifySliderCtrl.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ScreenProfileX11.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kFormAutoFocusToggle = 1373;
constexpr int kFormFocusIndicator = 1375;
constexpr int kFormFocusValue = 1377;
constexpr int kFormComboEdit = 1001;
constexpr int kFormAfFamily = 2;
constexpr int kFormAfExcludedModel = 11;
// The debug value that shows the focus indicator in camera-file layout 2, and its value.
constexpr int kFormFocusDebugEntry = 18;
constexpr int kFormFocusDebugShown = 3;
constexpr int kFormPreviewMargin = 5;
constexpr int kFormChildWindowGap = 5;
// Controls repainted when the group boxes come back after a resize.
constexpr int kFormRepaintedAfterResize[] = {1009, 1952, 1953, kFormAnchorControl};

// Group boxes were hidden for a resize; child drawing is off; a group box style changed.
bool gFormGroupBoxesHidden = false;
bool gFormRedrawOff = false;
bool gFormGroupBoxStyleChanged = false;
// The re-entry guard of the background erase.
bool gFormEraseGuard = false;

std::string FormScreenProfileName() {
    IAppLink* app = GetAppLink();
    const std::u16string name = app ? app->GetAssociateColorProfileFromCurrentDevice(false) : std::u16string();
    return QString::fromStdU16String(name).toStdString();
}

// One monitor of the enumeration: its rectangle and the file name of its colour profile (the
// one colour-managed X11 programs publish for its screen, else the screen's profile) join the
// list. The enumeration always goes on.
bool CollectMonitorProfiles(std::vector<CMonitorInfo>& monitors, const QScreen* screen, int index,
                            const std::string& screenProfile) {
    const QRect g = screen->geometry();
    std::string own = StoreX11ScreenProfile(index);
    monitors.emplace_back(CXRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height()),
                          own.empty() ? screenProfile : own);
    return true;
}

// The monitors as the display reports them, each with the profile that colour-managed X11
// programs publish for its screen (in the display's screen order); a screen without one
// takes the screen's profile.
class CQtMonitorEnvironment : public CMonitorEnvironment {
public:
    bool HasMainWindow() override {
        IAppLink* app = GetAppLink();
        return app && app->GetMainFrame();
    }
    int GetMainWindowMonitor() override {
        IAppLink* app = GetAppLink();
        QWidget* frame = app ? app->GetMainFrame() : nullptr;
        if (!frame)
            return -1;
        const QPoint centre = frame->mapToGlobal(frame->rect().center());
        const std::vector<CMonitorInfo> monitors = GetMonitorList();
        int nearest = -1;
        long best = 0;
        for (int i = 0; i < static_cast<int>(monitors.size()); ++i) {
            const CXRect& r = monitors[static_cast<std::size_t>(i)].GetRect();
            const long dx = centre.x() < r.m_left ? r.m_left - centre.x() : centre.x() >= r.m_right ? centre.x() - r.m_right + 1 : 0;
            const long dy = centre.y() < r.m_top ? r.m_top - centre.y() : centre.y() >= r.m_bottom ? centre.y() - r.m_bottom + 1 : 0;
            const long distance = dx * dx + dy * dy;
            if (nearest < 0 || distance < best) {
                nearest = i;
                best = distance;
            }
        }
        return nearest;
    }
    std::string GetMonitorProfilePath(int monitor) override {
        const std::vector<CMonitorInfo> monitors = GetMonitorList();
        return monitor >= 0 && monitor < static_cast<int>(monitors.size())
                   ? monitors[static_cast<std::size_t>(monitor)].GetName()
                   : std::string();
    }
    std::string GetScreenProfilePath() override { return FormScreenProfileName(); }
    std::vector<CMonitorInfo> EnumerateMonitors() override {
        std::vector<CMonitorInfo> monitors;
        std::string version;
        int id = 0;
        GetWindowsVersion(version, id);
        const bool enumerate = id == 2 || id == 3 || (id >= 5 && id <= 7) || (id >= 9 && id <= 11);
        const std::string profile = FormScreenProfileName();
        if (enumerate) {
            int index = 0;
            for (QScreen* screen : QGuiApplication::screens())
                if (!CollectMonitorProfiles(monitors, screen, index++, profile))
                    break;
        }
        if (monitors.empty()) {
            const QScreen* primary = QGuiApplication::primaryScreen();
            const QSize size = primary ? primary->size() : QSize(0, 0);
            monitors.emplace_back(CXRect(0, 0, size.width(), size.height()), profile);
        }
        return monitors;
    }
};

bool FormSetGroupBoxFlag(QGroupBox* box, int flag, bool on) {
    if (flag == CPreviewWindow::eGroupBoxVisible) {
        if (box->isHidden() != on)
            return false;
        // A hidden box keeps its place, so that the form's layout does not move for it.
        QSizePolicy policy = box->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        box->setSizePolicy(policy);
        box->setVisible(on);
        return true;
    }
    if (box->testAttribute(Qt::WA_NoSystemBackground) == on)
        return false;
    box->setAttribute(Qt::WA_NoSystemBackground, on);
    return true;
}

} // namespace

// --- Monitors and scroll mode ---

void CPreviewWindow::BuildMonitorList() {
    SetMonitorEnvironment(std::make_shared<CQtMonitorEnvironment>());
    RefreshMonitorList();
}

QRect CPreviewWindow::GetAnchorRect() const {
    QWidget* anchor = GetControl(kFormAnchorControl);
    if (!anchor || !isAncestorOf(anchor))
        return {};
    return QRect(anchor->mapTo(this, QPoint(0, 0)), anchor->size());
}

QRect CPreviewWindow::FitRectToMonitor(const QRect& clientRect) {
    const QRect anchor = GetAnchorRect();
    QRect rect(mapToGlobal(clientRect.topLeft()), clientRect.size());
    const std::vector<CMonitorInfo> monitors = GetMonitorList();
    if (monitors.empty())
        return clientRect;
    // The bottom-right corner just outside the rectangle, as the system's rectangles have it.
    const QPoint corner(rect.left() + rect.width(), rect.top() + rect.height());
    const auto monitorHolding = [&monitors](const QPoint& point) -> const CMonitorInfo* {
        for (const CMonitorInfo& monitor : monitors) {
            const CXRect& r = monitor.GetRect();
            if (point.x() >= r.m_left && point.x() < r.m_right && point.y() >= r.m_top && point.y() < r.m_bottom)
                return &monitor;
        }
        return nullptr;
    };
    // A form taller than its monitor ends below every monitor: then the monitor that holds
    // its top-left corner is the one it must fit.
    const CMonitorInfo* found = monitorHolding(corner);
    if (!found)
        found = monitorHolding(rect.topLeft());
    if (!found)
        return clientRect;
    const CXRect& m = found->GetRect();
    const int anchorBottom = anchor.isEmpty() ? 0 : anchor.top() + anchor.height();
    const bool tooTall = m.m_bottom - m.m_top < rect.height() && m.m_bottom < anchorBottom;
    QRect result;
    if (tooTall) {
        if (corner.y() > m.m_bottom && corner.x() > m.m_right) {
            rect.setBottom(m.m_bottom - 1);
            rect.setRight(m.m_right - 1);
        }
        result = QRect(mapFromGlobal(rect.topLeft()), rect.size());
        if (m_bScrollMode && m_pFormScroll)
            result.setWidth(result.width() + m_pFormScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    SetScrollMode(tooTall);
    return result;
}

void CPreviewWindow::FitFormToMonitor() {
    if (!m_pToolArea)
        return;
    // The form's full client area: as wide as the window, as tall as its controls need.
    QLayout* grid = m_pToolArea->layout();
    const int formHeight = std::max(height(), grid ? grid->sizeHint().height() : m_pToolArea->height());
    const QRect fitted = FitRectToMonitor(QRect(0, 0, width(), formHeight));
    QWidget* frame = window();
    if (fitted.isEmpty() || !frame || frame == this)
        return;
    // The main frame gives up what the form has beyond the cut rectangle.
    const int excess = height() - fitted.height();
    if (excess > 0)
        frame->resize(frame->width(), std::max(frame->minimumHeight(), frame->height() - excess));
}

void CPreviewWindow::SetScrollMode(bool on) {
    if (!m_pFormScroll || !m_pToolArea)
        return;
    if (on != m_bScrollMode) {
        m_pFormScroll->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        m_pFormScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int bar = on ? m_pFormScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        m_pFormScroll->setFixedWidth(m_pToolArea->width() + bar);
        m_bScrollMode = on;
    }
    if (m_bScrollMode) {
        // The range ends at the anchor's bottom edge (the form's height without one).
        QWidget* anchor = GetControl(kFormAnchorControl);
        const int height = anchor && !anchor->geometry().isEmpty() ? anchor->geometry().bottom() + 1 : m_pToolArea->height();
        m_pToolArea->setMinimumHeight(height);
    } else {
        m_pToolArea->setMinimumHeight(0);
    }
    if (layout())
        layout()->activate();
    if (CPreferencesPC* preferences = GetAppPreferences())
        preferences->SetPreviewScrollMode(m_bScrollMode);
    if (m_pPreview)
        m_pPreview->UpdateNavigator(0, 0);
}

void CPreviewWindow::PlaceFormAnchor() {
    QWidget* anchor = GetControl(kFormAnchorControl);
    if (!anchor || !m_pToolArea)
        return;
    // The form's natural height (the window may still be shorter than its form).
    QLayout* grid = m_pToolArea->layout();
    const int bottom = grid ? grid->sizeHint().height() - grid->contentsMargins().bottom() : m_pToolArea->height();
    anchor->setGeometry(0, 0, m_pToolArea->width(), bottom);
    anchor->lower();
}

// --- Resizing without flicker ---

bool CPreviewWindow::IsPrimaryButtonDown() const {
    if (m_isPrimaryButtonDown)
        return m_isPrimaryButtonDown();
    // The buttons Qt reports are already the logical ones (swapped buttons included).
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

bool CPreviewWindow::SetGroupBoxStyles(int remove, int add) {
    bool changed = false;
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        for (int flag : {eGroupBoxVisible, eGroupBoxTransparent}) {
            if (remove & flag)
                changed |= FormSetGroupBoxFlag(box, flag, false);
            if (add & flag)
                changed |= FormSetGroupBoxFlag(box, flag, true);
        }
    }
    if (changed)
        gFormGroupBoxStyleChanged = true;
    return changed;
}

void CPreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_bScrollMode)
        SetScrollMode(true);
    else if (m_pPreview)
        m_pPreview->UpdateNavigator(0, 0);
    m_bResizing = true;
    if (IsPrimaryButtonDown()) {
        if (SetGroupBoxStyles(eGroupBoxVisible | eGroupBoxTransparent, 0))
            gFormGroupBoxesHidden = true;
        SetChildRedraw(false);
    }
    FitPreviewToClient();
}

void CPreviewWindow::EndResize() {
    if (!m_bResizing || IsPrimaryButtonDown())
        return;
    m_bResizing = false;
    if (gFormGroupBoxesHidden) {
        SetChildRedraw(true);
        SetGroupBoxStyles(0, eGroupBoxVisible | eGroupBoxTransparent);
        gFormGroupBoxesHidden = false;
        for (int id : kFormRepaintedAfterResize)
            if (QWidget* control = GetControl(id))
                control->update();
    }
    if (m_pPreview && m_pPreview->m_bOverlayMode)
        m_pPreview->viewport()->update();
}

int CPreviewWindow::OnEraseBkgnd(QPainter& painter) {
    if ((!IsPrimaryButtonDown() || !m_bResizing) && !gFormRedrawOff) {
        painter.fillRect(rect(), palette().window());
        return 1;
    }
    // A size drag or child drawing off: the flicker-free painting, not re-entered.
    if (gFormEraseGuard)
        return 1;
    gFormEraseGuard = true;
    EraseBackgroundFlickerFree(painter);
    gFormRedrawOff = false;
    gFormEraseGuard = false;
    return 1;
}

void CPreviewWindow::SetChildRedraw(bool on) {
    gFormRedrawOff = !on;
    if (m_ChildWindows.empty() || m_bChildWindowsCollected)
        return;
    for (auto& [key, window] : m_ChildWindows)
        if (window)
            window->setUpdatesEnabled(on);
}

void CPreviewWindow::CollectChildWindows() {
    m_ChildWindows.clear();
    QWidget* comboEdit = nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(GetControl(kResolutionCombo)))
        comboEdit = combo->lineEdit();
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->isWindow() || qobject_cast<QGroupBox*>(child) || child == m_pPreview ||
            (m_pPreview && m_pPreview->isAncestorOf(child)) || child == m_pOpacitySlider || child == comboEdit ||
            child->objectName() == QString::number(kFormComboEdit))
            continue;
        if (child->isVisible())
            m_ChildWindows[child] = child;
        else
            m_ChildWindows.erase(child);
    }
    m_bChildWindowsCollected = true;
}

void CPreviewWindow::FitPreviewToClient() {
    QLayout* main = layout();
    if (!m_pPreview || !main)
        return;
    const QMargins margins = main->contentsMargins();
    if (margins.right() == kFormPreviewMargin && margins.bottom() == kFormPreviewMargin)
        return;
    const QSize before = m_pPreview->size();
    main->setContentsMargins(margins.left(), margins.top(), kFormPreviewMargin, kFormPreviewMargin);
    main->activate();
    if (m_pPreview->size() != before)
        m_pPreview->viewport()->update();
}

QWidget* CPreviewWindow::FindControl(int id) const {
    if (QWidget* control = GetControl(id))
        return control;
    if (m_pColorTempWindow)
        return GetDlgItem(m_pColorTempWindow, id);
    return nullptr;
}

// --- The auto-focus group ---

bool CPreviewWindow::IsAutoFocusScanner() {
    if (!m_pDeviceManager)
        return false;
    CDevice* device = GetCurrentDevice();
    if (!device || device->GetType() == kDeviceTypeCamera)
        return false;
    auto* scanner = dynamic_cast<CScanner*>(device->GetScanner());
    if (!scanner)
        return false;
    const int model = scanner->GetModel();
    return static_cast<int>(GetScannerModelRow(model).generation) == kFormAfFamily && model != kFormAfExcludedModel;
}

void CPreviewWindow::SetColorTempWindow(QWidget* window) {
    QWidget* previous = m_pColorTempWindow;
    m_pColorTempWindow = window;
    if (previous != window) {
        InstallNeutralPickTool();
        delete previous;
    }
    if (!window || !m_pToolArea)
        return;
    window->setParent(m_pToolArea);
    window->hide();
    if (auto* grid = qobject_cast<QGridLayout*>(m_pToolArea->layout()); grid && m_ColorTempRow >= 0)
        grid->addWidget(window, m_ColorTempRow, 0, 1, grid->columnCount());
}

void CPreviewWindow::PlaceColorTempWindow(int layout) {
    QWidget* window = m_pColorTempWindow;
    if (!window)
        return;
    const bool shown = layout == 1 || layout == 2;
    // The grid puts the window in its row below the auto-focus group: where toggle 1373 was
    // when the group is hidden, below the group when it shows.
    SetControlVisible(shown ? 5 : 0, window);
    SetControlEnabled(window, shown);
    if (m_pToolArea && m_pToolArea->layout())
        m_pToolArea->layout()->activate();
}

void CPreviewWindow::ArrangeAutoFocusGroup() {
    if (IsAppClosing())
        return;
    CDevice* device = GetCurrentDevice();
    const bool cameraDevice = m_pCamera && device && device->GetType() == kDeviceTypeCamera;
    const int layout = ChooseAutoFocusLayout(IsCameraMode(), cameraDevice, IsAutoFocusScanner());
    QWidget* toggle = GetControl(kFormAutoFocusToggle);
    if (toggle && toggle->isHidden() && (layout == 2 || layout == 3))
        m_AutoFocusLayout = 1;
    if (layout == m_AutoFocusLayout)
        return;
    if ((layout == 1 || layout == 2) && !m_pColorTempWindow)
        return;
    const bool group = layout == 2 || layout == 3;
    auto set = [this](int id, bool shown, bool enabled) {
        if (QWidget* control = GetControl(id)) {
            SetControlVisible(shown ? 5 : 0, control);
            SetControlEnabled(control, enabled);
        }
    };
    set(kFormAutoFocusToggle, group, group);
    set(kFormFocusValue, group, false);
    set(kFormFocusIndicator, group && debugValue[kFormFocusDebugEntry].load() == kFormFocusDebugShown, false);
    PlaceColorTempWindow(layout);
    const auto rectOf = [this](int id) {
        const auto it = m_layoutRects.find(id);
        return it == m_layoutRects.end() ? QRect() : it->second;
    };
    QRect target;
    if (layout == 1 || layout == 2) {
        QWidget* window = m_pColorTempWindow;
        target = QRect(window->mapTo(this, QPoint(0, 0)), window->size());
        target.translate(0, target.height() + kFormChildWindowGap);
    } else {
        target = rectOf(layout == 3 ? kToolAreaTopButton : kFormAutoFocusToggle);
    }
    MoveLowerPanel(target);
    m_AutoFocusLayout = layout;
}

void CPreviewWindow::MoveLowerPanel(const QRect& target) {
    if (m_LowerPanelIds.empty())
        return;
    QWidget* top = GetControl(kToolAreaTopButton);
    if (!top)
        return;
    const int dy = target.top() - top->mapTo(this, QPoint(0, 0)).y();
    if (dy == 0)
        return;
    for (int id : m_LowerPanelIds) {
        QWidget* control = GetControl(id);
        if (control && control->parentWidget() == this)
            control->move(control->pos() + QPoint(0, dy));
    }
}
