// CEnumOpenAppWindows: the Ctrl+Tab window switcher. Shown, it lists the visible top-level
// windows of the application in the order they were made, then the tool windows that exist but
// are hidden, and, unless the preview window is in camera mode, entries for the custom frames
// and setup menu windows when they are not open. Hidden, it activates the selected row: a
// visible window comes to the front; a hidden or missing one is opened through its menu
// command, posted to the application.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QListWidget>
#include <QPointer>

#include "ui/frame/ToolWindowLinks.h"

class IAppLink;

// What the switcher asks of the application.
class IWindowSwitcherHost {
public:
    virtual ~IWindowSwitcherHost() = default;
    // Appends the application's tool windows that exist and are not listed, with their menu
    // commands.
    virtual void AddApplicationToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) = 0;
    // The main frame and preview window exist and the preview window is in camera mode.
    virtual bool IsCameraMode() = 0;
    virtual QIcon GetMainWindowIcon() = 0;
    // Posts the menu command to the application.
    virtual void PostCommand(int command) = 0;
    // The application's hiding of the switcher (a click on a row).
    virtual void HideSwitcher() = 0;
};

// The list: fixed 16-pixel rows and a pointing-hand cursor; releasing the mouse on a row hides
// the switcher.
class CEnumOpenAppWindowsView : public QListWidget {
public:
    static constexpr int kRowHeight = 16;
    explicit CEnumOpenAppWindowsView(QWidget* parent = nullptr);
    std::function<void()> m_onRowReleased;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class CEnumOpenAppWindows : public QDialog, public IWindowSwitcherLink {
public:
    static constexpr int kTemplateId = 600;
    static constexpr int kListId = 1043;
    static constexpr int kCustomFramesCommand = 33333;
    static constexpr int kSetupMenuCommand = 33334;

    explicit CEnumOpenAppWindows(IWindowSwitcherHost* host, QWidget* parent = nullptr);
    ~CEnumOpenAppWindows() override;

    // IWindowSwitcherLink
    QWidget* GetWindow() override { return this; }
    void SelectNextRow() override;

    CEnumOpenAppWindowsView* GetList() const { return m_list; }
    // What row i shows now: a listed window that still exists by its title (semi-bold when
    // visible, else italic and marked closed) and its icon; an entry without a window (or
    // whose window is gone) by its command's text, italic, with the main window's icon.
    void DescribeRow(int index, QString& text, QFont& font, QIcon& icon) const;
    const std::vector<int>& GetCommandIds() const { return m_commandIds; }
    // The window the last hiding activated (none when it posted a command or did nothing).
    QWidget* GetActivatedWindow() const { return m_activate.data(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Clear();
    void Fill();
    void AddRow(int index);
    void Activate();

    IWindowSwitcherHost* m_host;
    QPointer<QWidget> m_activate;
    std::vector<QPointer<QWidget>> m_windows;
    std::vector<int> m_commandIds;
    CEnumOpenAppWindowsView* m_list;
};

// Makes the switcher the application's, over the application itself.
void InstallWindowSwitcher(IAppLink& app);
