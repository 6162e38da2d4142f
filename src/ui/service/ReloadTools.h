// The reload tools of a correction section: a strip of two buttons that the correction tool
// windows place beside each section. The menu button reloads the section from the entry
// selected in its menu on a short click (the section as stored in the current setup, or a
// named preset of the section), and opens that menu when held for half a second; the menu
// also creates and deletes presets. The action button switches the section on and off.
// A reload is one undoable step: a checkpoint goes into the preview's undo list at once and
// the change is posted to the tool window (30324); the on/off state is posted as 30325.
//
// CReloadCorrBehavior holds the menu logic and the section's preset store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QSize>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QKeyEvent;

#include "ui/frame/PreviewLinks.h"
#include "ui/kit/Buddy.h"

class CImageCorrection;
class CReloadActionButtonST;
class CReloadTools;
class CSetupHandlerPart;
class QAction;
class QMenu;
class QTimer;

// Command ids and positions of the reload menu.
inline constexpr int kReloadCreatePresetId = 32882;
inline constexpr int kReloadCreatePresetId2 = 32883;
inline constexpr int kReloadDeletePresetId = 33020;
inline constexpr int kReloadCurrentSetupId = 33022;
inline constexpr int kReloadFirstPresetId = 33023;
inline constexpr int kReloadCurrentSetupPosition = 3;
inline constexpr int kReloadFirstPresetPosition = 5;
// Codes of CReloadCorrBehavior::HandleMessage.
inline constexpr int kReloadStateCode = 30325;
inline constexpr int kReloadClickCode = 30326;
// Controls of the strip.
inline constexpr int kReloadMenuButtonId = 2030;
inline constexpr int kReloadActionButtonId = 2031;
inline constexpr int kReloadFirstDialogId = 495;
inline constexpr int kReloadLongPressTimerId = 9998;
inline constexpr int kReloadLongPressMs = 500;

// The section title of a kind for the preset dialogs; empty for kind 6 and unknown kinds.
std::u16string GetPresetTitle(int kind);

// The size of the most recently initialised reload tools, 35 x 23 when there is none.
QSize GetReloadToolsSize();

class CMenuButtonST : public QToolButton, public CBuddy<CReloadActionButtonST> {
public:
    explicit CMenuButtonST(QWidget* parent);
    ~CMenuButtonST() override;

    // The reload menu (made on first use).
    QMenu* GetMenu();
    bool IsLongPress() const { return m_bLongPress; }
    int GetTimerId() const { return m_nTimerId; }
    // The long press found the primary button still down: the menu opens.
    void OnLongPressTimer();

    // Whether the primary button is still down; the button's own pressed state by default.
    std::function<bool()> m_primaryButtonDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnClicked();

    int m_nTimerId = -1;
    bool m_bLongPress = false;
    QTimer* m_pTimer = nullptr;
    QMenu* m_pMenu = nullptr;
};

class CReloadActionButtonST : public QToolButton, public CBuddy<CMenuButtonST> {
public:
    explicit CReloadActionButtonST(QWidget* parent);
    ~CReloadActionButtonST() override;
};

class CReloadCorrBehavior {
public:
    CReloadCorrBehavior();
    virtual ~CReloadCorrBehavior();
    CReloadCorrBehavior(const CReloadCorrBehavior&) = delete;
    CReloadCorrBehavior& operator=(const CReloadCorrBehavior&) = delete;

    void Init(CReloadTools* owner, int kind);
    void RebuildMenu();
    void CheckSelection(bool checked);
    void UpdateDeleteItem();
    void ApplySelectedPreset();
    void ReloadCurrentSetup();
    void CreatePreset();
    void DeletePreset();
    bool HandleMessage(int code, int commandId);
    // A command of the reload menu (the tool window's command path); always handled (1).
    int OnMenuCommand(int commandId);

    int GetSelection() const { return m_nSelection; }
    void SetSelection(int selection) { m_nSelection = selection; }
    int GetKind() const { return m_nKind; }
    CSetupHandlerPart* GetPresetStore() const { return m_pPresetStore.get(); }

    // Makes the preset store of a kind (null: no store); the default names it after the
    // catalogue's part name when the catalogue is loaded. For tests.
    using StoreFactory = std::function<std::unique_ptr<CSetupHandlerPart>(int kind)>;
    static void SetStoreFactory(StoreFactory factory);
    // Asks for a preset name (prompt, title, initial text, parent); empty when cancelled.
    // The default runs CGetText. For tests.
    using NamePrompt = std::function<QString(const QString&, const QString&, const QString&, QWidget*)>;
    static void SetNamePrompt(NamePrompt prompt);

private:
    // The menu line at a position: its action, null when there is none.
    QAction* LineAt(int position) const;
    // Reads part `kind` of the entry into the current record as one undoable step.
    void ApplyEntry(int entryId, CSetupHandlerPart* store, std::intptr_t lParam);
    CImageCorrection* Context() const;
    void AppendLine(const QString& text, int commandId, int itemData);

    CReloadTools* m_pOwner = nullptr;
    int m_nSelection = -1;
    int m_nNextId = -1;
    int m_nFirstPresetId = -1;
    std::unique_ptr<CSetupHandlerPart> m_pPresetStore;
    int m_nKind = 0;
    CImageCorrection* m_pContext = nullptr;
};

class CReloadTools : public QWidget, public IReloadToolsPanel {
public:
    static constexpr int kTemplateId = 494;

    CReloadTools();
    ~CReloadTools() override;

    // Creates the strip as a child of the parent at the position with the section's state;
    // false when it could not be made.
    bool Attach(QWidget* parent, bool state, QPoint position, int kind);
    void SetActionState(bool state);
    bool EnableTools(bool enable);
    // The framework's refresh after a change of the current setup.
    void RefreshPresetsMenu() override;

    CMenuButtonST* GetMenuButton() const { return m_pMenuButton; }
    CReloadActionButtonST* GetActionButton() const { return m_pActionButton; }
    CReloadCorrBehavior& GetBehavior() { return m_Behavior; }
    // The menu button was clicked (command 2030).
    void OnMenuButton();
    // The action button changed (command 2031).
    void OnActionButton();
    // A key pressed on the strip, ahead of its buttons: inside a tool window Tab and Return
    // keep their usual handling and any other key goes on to the tool window (while the
    // notification flag is on). True when the key was taken.
    bool PreTranslateMessage(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool OnInitDialog();

    bool m_bFirstSync = true;
    CMenuButtonST* m_pMenuButton = nullptr;
    CReloadActionButtonST* m_pActionButton = nullptr;
    CReloadCorrBehavior m_Behavior;
};

// The process-wide flag that lets the reload tools notify their tool window (cleared while
// the histogram shows a preview with the corrections switched off for a moment).
bool IsToolWindowNotifyOn();
void SetToolWindowNotify(bool on);
