// CIconWindow: the image browser's tool window (and, with the bank flag, the image bank's):
// the thumbnail grid with the controls the user drives it by: command buttons that follow
// the selection, the sort key and direction, the icon size, approval buttons and the
// approval filter, crop display, the image name and name filter fields, the image count and
// the free-space warning drawn in red italics while space is low.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFont>
#include <QString>

#include "ui/frame/ToolWindowFactory.h"
#include "ui/browser/IconViewer.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/browser/IconToolTip.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/ThemedButton.h"

class CCropMaskOptionDialog;
class CIconWindowTargetBorder;
class CLocationComboBox;
class CThemeComboBox;
class IIconViewerList;
class CThumbnailHandlerPC;
class QCheckBox;
class QComboBox;
class QFontMetrics;
class QPoint;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;

class CIconWindow : public CToolWindow, public IBrowserWindowLink, public IBrowserSettingsSource {
public:
    // Templates, tool-window indexes and window-state indexes of the two instances.
    static constexpr int kBrowserTemplate = 131;
    static constexpr int kBankTemplate = 2028;
    static constexpr int kBrowserToolIndex = 7;
    static constexpr int kBankToolIndex = 5;
    static constexpr int kBrowserWindowState = 8;
    static constexpr int kBankWindowState = 14;
    static constexpr int kWritableIcon = 110;
    static constexpr int kNotWritableIcon = 2048;
    static constexpr unsigned kRButtonDownMessage = 0x0204;
    static constexpr unsigned kGreyMenuMessage = 30330;
    // The window's menus: the image browser's and the image bank's.
    static constexpr int kBrowserMenu = 471;
    static constexpr int kBankMenu = 472;

    CIconWindow(CToolManager* toolManager, IPreviewViewLink* view, int toolIndex, bool bankWindow);
    ~CIconWindow() override;

    // Creates the window of the instance's template and initialises it.
    bool CreateWindow(QWidget* parent = nullptr);

    CIconViewer* GetIconViewer() override;
    CIconViewer* GetViewer() const { return m_pIconViewer; }

    // --- What the application asks of a browser window ---
    // Prints contact sheets of the viewer's print range after the print dialog.
    bool PrintThumbnails() override;
    // Icons of the bank dropped on the image browser: the bank's handler loads its selected
    // images, this window over the progress window.
    void RunBankDropOperation();
    // Bank images were dropped on the first browser's view: the bank loads its selection.
    void NotifyDrop() override { RunBankDropOperation(); }
    void OpenSelected() override { OpenSelectedImages(); }
    void UpdateButtons() override;
    CBrowserViewerSettings GetViewerSettings() override;
    IIconViewerList* GetThumbnailHandler() const;
    QWidget* FindVisibleImageWindow() override;
    QWidget* FindImageWindowOfCommand(int command) override;
    void OnThumbnailsPurged() override;
    // Enabled, shown (restored when minimised) and brought to the top.
    void ShowRestored() override;
    void SetThumbnailHandler(IIconViewerList* list, bool owns);
    // The desktop image list of the image browser, kept by the window (not the viewer, whose
    // ownership marks the bank browser) and shown by its viewer; it outlives the viewer.
    void AdoptDesktopList(std::unique_ptr<CThumbnailHandlerPC> list);
    CThumbnailHandlerPC* GetDesktopList() const { return m_pDesktopList.get(); }
    bool IsBankWindow() const;
    bool HasImages() const;
    bool IsApprovalFilterActive() const override;
    int GetApprovalFilterMask() const;
    // The small window icon now shown (110, or 2048 for a folder that is not writable).
    int GetWindowIconId() const { return m_nWindowIconId; }
    bool IsSortAscending() const { return m_bSortAscending; }
    int GetSortButtonIcon() const { return m_nSortIcon; }

    // --- Commands ---
    bool OnCommand(int id, int notifyCode = 0);
    void ApplySortOrder();
    void FlipSortOrder();
    void OnIconSize();
    void OnApprovalFilter();
    void OnCropButton();
    void OnNameFilterKillFocus();
    void OpenSelectedImages();
    // The image bank's load from a folder: the folder asked for, then the bank list loads its
    // selected images with that folder given and a progress window over the viewer's frame.
    void LoadBankFromFolder();
    // Runs the crop mask options dialog (true for OK); tests put their own runner here.
    void SetCropMaskOptionsRunner(std::function<bool(CCropMaskOptionDialog&)> runner) {
        m_runCropMaskOptions = std::move(runner);
    }
    // Sets the red italic look of 1677 and 2131 from the viewer's low-space flag.
    void UpdateLowSpaceLook();

    // --- Locations: the location combo 1969 (IconWindowLocations.cpp) ---
    void UpdateLocationCombo(bool rebuild, bool chooseDefault, bool preferFolder) override;
    // Rebuilds the combo, keeping the chosen entry.
    void OnLocationSelected();
    void OnLocationKillFocus();
    // The shown folder went away: the first reachable recent folder, else favourite, else
    // entry 0 is chosen.
    void CheckFolderReachable() override;
    void OnIdleUpdate() override { CheckFolderReachable(); }
    // Ctrl+Alt+digit; false (left to the framework) when no such favourite is listed.
    bool SelectFavoriteByNumber(int key);
    void InvokeChooseLocation();
    void InvokeExploreLocation();
    bool ChooseLocation();
    bool ExploreLocation();
    bool ShowCameraBank();
    std::string GetLocationPath(int index) const;
    int FindLocationEntry(const std::string& path, int start) const;
    void ClearLocationCombo();
    bool ConfirmFolderWritable();
    void SwitchFolder(const std::string& path);
    // "Calvex Image Bank", or the model name of the connected back when the preview's current
    // device is a camera whose back (not of type 3) has an image directory.
    QString GetBankEntryText() const;
    CLocationComboBox* GetLocationCombo() const;
    // The frame round the grid (control 1719), hidden at start.
    CIconWindowTargetBorder* GetTargetBorder() const { return m_pTargetBorder; }
    int GetFavoriteCount() const { return m_nFavoriteCount; }
    int GetLastLocationSel() const { return m_nLastLocationSel; }
    void SetWindowIcon(int id);

    // --- Information tool tips (IconWindowToolTips.cpp) ---
    // The tool tip kit's display request (WM_NOTIFY 1124): the grid's card while Alt is held,
    // an edit field's full text when it does not fit.
    void OnToolTipDisplay(CPPToolTipDisplay* display);
    // The card of the icon under a point of the grid (document coordinates); empty for none.
    QString BuildIconInfoText(const QPoint& documentPoint, const QFontMetrics& metrics);
    CPPToolTip& GetTextToolTip() { return m_TextToolTip; }
    CPPIconViewerToolTip& GetIconToolTip() { return m_IconToolTip; }

    // --- The window's menu (IconWindowMenu.cpp) ---
    // Lets the viewer finish its first showing, then gives the window its menu bar (471 or
    // 472, with the pictures of toolbar 110) above the controls, which move down by its
    // height as the window grows by it.
    void AttachMenu() override;
    QMenuBar* GetMenuBar() const { return m_pMenuBar; }
    // Image browser: the submenu holding 32883 becomes a copy of the main menu's submenu
    // holding 32882 (the presets), then the menu bar is redrawn.
    void SyncSubmenuFromMainMenu() override;
    // Message 30330: greys each item of the menu (and its submenus) whose button is disabled.
    void UpdateMenuItemStates(QWidget* menu);
    // The update rule of one of the window's menu commands.
    bool IsMenuCommandEnabled(int command);
    // A popup of the window's menu about to show: each item follows its update rule, a
    // submenu's entry its first item's.
    void OnInitMenuPopup(QMenu* popup);
    // A command chosen in the window's menu.
    void OnMenuCommand(int command);

    bool OnInitDialog() override;
    bool IsTextControl(int controlId, bool* stop) override;
    bool IsTextFocused() override;
    bool PreTranslateMessage(CKeyMessage& message) override;
    // The window's keys: Backspace, Delete, the digits 1 to 3 and (in the grid with a
    // selection) Return and the moving keys go to the viewer; Ctrl+Alt+digit picks a listed
    // favourite, Ctrl+Shift+L and +O the choose and explore commands, Ctrl+8 and Ctrl+I
    // toggle a browser window, Alt+E/F/H/M/W are the preview window's menu keys.
    bool HandleViewKey(CKeyMessage& message) override;
    // Ctrl+8 and Ctrl+I (Ctrl+Shift+I for the image bank in camera mode): the target browser
    // window is hidden when it is this one, brought up when it is hidden; false without it.
    bool ToggleBrowserWindow(bool bank);
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    void ApplyLayout(bool repaint) override;

    // A size change (0 restored, 1 minimised, 2 maximised): after a title-bar double click or
    // into the maximised size, unless it is a restore with the primary button up, the end of
    // sizing is posted so the layout follows; true when it was.
    bool OnIconWindowSize(int sizeType);
    bool IsTitleDoubleClicked() const { return m_bTitleDoubleClick; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    CXPStyleButtonST* MakeButton(int id, const QString& text, const QRect& rect);
    void UpdateWindowIcon();
    int ContextCommand(int id) const;

    CIconViewer* m_pIconViewer = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    int m_nMenuWalks = 0;
    bool m_bTitleDoubleClick = false;
    int m_nFavoriteCount = 0;
    bool m_bSortAscending = false;
    bool m_bBankWindow = false;
    std::unique_ptr<CThumbnailHandlerPC> m_pDesktopList;
    CPPToolTip m_TextToolTip;
    CPPIconViewerToolTip m_IconToolTip;
    QComboBox* m_pLocationCombo = nullptr;
    CIconWindowTargetBorder* m_pTargetBorder = nullptr;
    CThemeComboBox* m_pSortCombo = nullptr;
    CThemeComboBox* m_pSizeCombo = nullptr;
    QLineEdit* m_pImageNameEdit = nullptr;
    QLineEdit* m_pNameFilterEdit = nullptr;
    QLabel* m_pCountLabel = nullptr;
    QLabel* m_pSelectionLabel = nullptr;
    QLabel* m_pFreeSpaceLabel = nullptr;
    QLabel* m_pSpaceWarningLabel = nullptr;
    QCheckBox* m_pCheck1013 = nullptr;
    CThemeHelperST m_Theme;
    std::unique_ptr<CXPStyleButtonST> m_Buttons[20];
    int m_nButtons = 0;
    int m_nWindowIconId = kWritableIcon;
    int m_nSortIcon = 0;
    QFont m_normalFont;
    std::function<bool(CCropMaskOptionDialog&)> m_runCropMaskOptions;
    int m_nLastLocationSel = -1;
};
