// CSetupMenuWindow: the modal tool window in which the user chooses which setups the preview
// window's setup menu lists: every setup of the setup handler under its category line, marked
// when listed, included and excluded with the mouse, the keyboard and the include button, the
// default selection back with the default button, OK and Cancel. The window keeps its
// rectangle in the user links ini file ([CustomSetupMenuSection]).
#pragma once

#include <cstdint>
#include <string>

#include "ui/frame/CustomSetupList.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/kit/ThemedButton.h"

class CPPToolTip;
class CSetupListHandler;

class CSetupMenuWindow : public CToolWindow, public CIDTypeMap, public ICustomSetupListOwner {
public:
    static constexpr int kTemplateId = 2174;
    static constexpr int kListId = 2246;
    static constexpr int kIncludeId = 2247;
    static constexpr int kDefaultId = 1289;
    static constexpr int kToolIndex = 13;
    static constexpr std::int16_t kButtonSection = 9;
    static constexpr int kExcludeMessage = 12;
    static constexpr int kIncludeMessage = 11;
    static constexpr int kMinimumHeight = 187;

    CSetupMenuWindow(CSetupListHandler* handler, std::int32_t currentSetupId, QWidget* parent = nullptr);
    ~CSetupMenuWindow() override;

    // The window's handler while one exists, else null.
    static CSetupListHandler* GetActiveHandler();

    bool OnInitDialog() override;
    void InitControls() override;
    void FillMap() override;
    virtual void OnOK();
    virtual void OnCancel();
    // The default button: the default selection, which OK then applies.
    void OnDefault();
    void OnInclude();

    // ICustomSetupListOwner
    CSetupListHandler* GetSetupHandler() override { return m_handler; }
    std::int32_t GetCurrentSetupId() override { return m_currentSetupId; }
    void UpdateIncludeButton() override;
    void UpdateDefaultButton() override;

    CCustomSetupList* GetList() const { return m_list; }
    CXPStyleButtonST* GetIncludeButton() const { return m_include; }
    CXPStyleButtonST* GetDefaultButton() const { return m_default; }
    CXPStyleButtonST* GetOkButton() const { return m_ok; }
    CXPStyleButtonST* GetCancelButton() const { return m_cancel; }
    int GetMinimumWidth() const { return m_minimumWidth; }
    CPPToolTip* GetSetupToolTip() const { return m_toolTip; }

    // The tool tip's display request for the list: the name of the line under the point when
    // it is at least 250 pixels wide, shown 32 pixels right of the line.
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;

protected:
    // The ini file of the window rectangle; empty until the preferences are loaded.
    virtual std::string GetRectIniPath() const;
    void SaveWindowRect();
    void RestoreWindowRect();

private:
    CPPToolTip* m_toolTip = nullptr;
    CThemeHelperST m_theme;
    CCustomSetupList* m_list = nullptr;
    CXPStyleButtonST* m_include = nullptr;
    CXPStyleButtonST* m_default = nullptr;
    CXPStyleButtonST* m_ok = nullptr;
    CXPStyleButtonST* m_cancel = nullptr;
    std::int32_t m_currentSetupId;
    int m_minimumWidth = 0;
    bool m_shownOnce = false;
    bool m_titleDoubleClicked = false;
    CSetupListHandler* m_handler;
};

// Runs the window modally for the handler: 1 after OK, else 0.
int ShowCustomSetupMenu(CSetupListHandler* handler, std::int32_t currentSetupIndex, QWidget* parent);
