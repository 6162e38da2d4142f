// The application's side of the Ctrl+Tab window switcher: making, showing and hiding it, and
// the tool windows it lists.
#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include "ui/app/App.h"
#include "ui/frame/ToolWindow.h"

void CApp::ShowWindowSwitcher() {
    if (!m_windowSwitcher) {
        if (!m_windowSwitcherFactory)
            return;
        m_windowSwitcher = m_windowSwitcherFactory();
        QWidget* window = m_windowSwitcher ? m_windowSwitcher->GetWindow() : nullptr;
        if (!window) {
            m_windowSwitcher.reset();
            return;
        }
        const QWidget* main = GetMainWnd();
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = main ? main->frameGeometry() : screen ? screen->availableGeometry() : QRect();
        window->adjustSize();
        window->move(area.center() - window->rect().center());
    }
    QWidget* window = m_windowSwitcher->GetWindow();
    if (window->isVisible())
        m_windowSwitcher->SelectNextRow();
    else
        window->show();
}

void CApp::HideWindowSwitcher() {
    if (IsWindowSwitcherVisible())
        m_windowSwitcher->GetWindow()->hide();
}

bool CApp::IsWindowSwitcherVisible() const {
    QWidget* window = m_windowSwitcher ? m_windowSwitcher->GetWindow() : nullptr;
    return window && window->isVisible();
}

namespace {
constexpr int kSwitcherLogWindowCommand = 33065;
}

void CApp::AddApplicationToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) {
    if (!m_pLogProgressWindow && m_logProgressFactory &&
        QueryCommandState(kSwitcherLogWindowCommand, {this}).m_enabled)
        m_pLogProgressWindow = m_logProgressFactory();
    if (QWidget* log = m_pLogProgressWindow.data();
        log && std::find(listed.begin(), listed.end(), log) == listed.end()) {
        listed.push_back(log);
        commands.push_back(kSwitcherLogWindowCommand);
    }
    for (int i = 0; i < kToolWindowCount; ++i) {
        const auto kind = static_cast<EToolWindow>(i);
        QWidget* window = GetToolWindow(kind);
        if (!window || std::find(listed.begin(), listed.end(), window) != listed.end())
            continue;
        const int command = GetToolWindowSpec(kind).m_toggleCommand;
        listed.push_back(window);
        commands.push_back(command != 0 ? command : -1);
    }
}
