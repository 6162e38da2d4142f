// The undoable steps of a reload of one correction section. CChangeSetupCommand keeps the
// state before the change (the base's snapshot of the correction record and image
// description, and the preview window's current setup id), the window to notify and the
// reload tools that made it; CRedoSetupCommand adds the state after the change, captured
// by DoIt, and puts it back on Undo.
//
// A reload makes two of them: a checkpoint added to the undo list at once, whose DoIt never
// runs (its after snapshot stays empty, so re-establishing it leaves its before state), and
// the change, posted to the tool window (message 30324), which runs DoIt and records it.
#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "ui/frame/UndoCommand.h"

class CStream;
class IPreviewWindowLink;

class CChangeSetupCommand : public CUndoCommand {
public:
    static constexpr int kNotifyMessage = 30324;

    ~CChangeSetupCommand() override;

    // False while the application quits, without message or preview window; otherwise
    // whether the current image data holds a correction record and a description.
    bool CanUndo() const override;
    // Nothing to do: true.
    bool DoIt() override;
    // The before snapshot back into the current record (when restoring corrections), then
    // the correction windows and the preview refreshed. True.
    bool Undo() override;

    // Posts the command (wParam) with lParam to the notify window, which takes it; false
    // (and the command deleted) without a notify window or message.
    static bool Notify(std::unique_ptr<CChangeSetupCommand> command, std::intptr_t lParam);

    IPreviewWindowLink* GetContext() const { return m_pContext; }
    int GetSetupIdBefore() const { return m_nSetupIdBefore; }
    int GetSetupIdAfter() const { return m_nSetupIdAfter; }
    QWidget* GetNotifyWindow() const { return m_pNotifyWindow; }
    QWidget* GetOwner() const { return m_pOwner; }

    bool m_bRestoreCorrections = true;
    bool m_bRestoreDescription = true;

protected:
    // Snapshot of the current image data; the preview window as context; the owner's
    // parent as the window to notify.
    explicit CChangeSetupCommand(QWidget* owner);

    IPreviewWindowLink* m_pContext = nullptr;
    int m_nSetupIdBefore = -1;
    int m_nSetupIdAfter = -1;
    QPointer<QWidget> m_pNotifyWindow;
    QPointer<QWidget> m_pOwner;
    int m_nMessage = kNotifyMessage;
};

class CRedoSetupCommand : public CChangeSetupCommand {
public:
    explicit CRedoSetupCommand(QWidget* owner);
    ~CRedoSetupCommand() override;

    // Captures the state after the change (setup id and snapshot), refreshes the windows and
    // the preview and loads the new setup when the setup id changed. False when CanUndo is.
    bool DoIt() override;
    // Puts the after snapshot back (an empty one changes nothing), re-applies profiles and
    // camera settings, syncs the description toggle and refreshes as DoIt. True.
    bool Undo() override;

    bool HasAfterState() const;

private:
    void RefreshAfterChange();

    std::unique_ptr<CStream> m_pAfterStream;
};
