// The browser windows' small helper classes.
#include "ui/browser/BrowserHelpers.h"

#include <utility>

#include <QApplication>
#include <QWidget>

#include "core/AppState.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/MainFrame.h"

namespace {
std::function<QWidget*()>& ZOrderMainWindowSource() {
    static std::function<QWidget*()> source;
    return source;
}
} // namespace

void CPreverveZOrder::SetMainWindowSource(std::function<QWidget*()> source) {
    ZOrderMainWindowSource() = std::move(source);
}

CPreverveZOrder::CPreverveZOrder(QWidget* window) : m_pWindow(window ? window : QApplication::activeWindow()) {
    EnableOtherWindows(false);
}

CPreverveZOrder::~CPreverveZOrder() {
    if (QWidget* window = m_pWindow.data()) {
        window->raise();
        window->activateWindow();
    }
    EnableOtherWindows(true);
}

void CPreverveZOrder::EnableOtherWindows(bool enable) {
    IAppLink* app = GetAppLink();
    const bool hooked = static_cast<bool>(GetBrowserContext().findBrowserWindow);
    if ((!app && !hooked) || IsAppQuitting())
        return;
    QWidget* main = nullptr;
    if (ZOrderMainWindowSource())
        main = ZOrderMainWindowSource()();
    else if (app)
        main = app->GetMainFrame();
    if (main)
        main->setEnabled(enable);
    for (bool bank : {true, false}) {
        QWidget* browser = hooked ? GetBrowserContext().findBrowserWindow(bank) : app->GetBrowserWindow(bank);
        if (!browser)
            continue;
        if (auto* iconWindow = dynamic_cast<CIconWindow*>(browser)) {
            CIconViewer* viewer = iconWindow->GetViewer();
            if (viewer && viewer->GetThumbnailHandler())
                if (auto* list = dynamic_cast<CThumbnailHandlerPC*>(viewer->GetThumbnailHandler()))
                    list->EnableInfoWindows(enable);
        }
        if (browser != m_pWindow.data() && browser->isEnabled() != enable)
            browser->setEnabled(enable);
    }
}

CIconWindowTargetBorder::CIconWindowTargetBorder(QWidget* parent) : CTargetBorder(parent) {
    SetBorderWidth(1);
}

void CIconWindowTargetBorder::DrawBorder(QPainter* painter) {
    CTargetBorder::DrawBorder(painter);
}

CLocationComboBox::CLocationComboBox(QWidget* parent) : CThemeComboBox(QStringLiteral("<!-!>"), parent) {}

CLocationComboBox::~CLocationComboBox() = default;

void CImageDragDropItem::AddFileName(const QString& path) {
    AddUniqueDragPath(m_FileNames, path);
}

void CImageDragDropItem::RemoveFileName(const QString& path) {
    m_FileNames.removeOne(path);
}
