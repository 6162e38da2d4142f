// What the correction tool windows of this folder take from the folders above it: the reload
// tools strip of a correction section, the process-wide flag that lets correction windows
// follow the record, and the colour pick tools of the preview. The application installs the
// services when its libraries load; without them the windows work without those parts.
#pragma once

#include <memory>

#include <QPoint>
#include <QSize>

class CModeButton;
class CToolHandler;
class IPreviewViewLink;
class IReloadToolsPanel;
class QWidget;

// A reload tools strip placed in a tool window (the widget belongs to the window).
class ICorrectionReloadTools {
public:
    virtual ~ICorrectionReloadTools() = default;
    virtual QWidget* GetWidget() = 0;
    // The panel the window registers, so that the strip's on/off reaches it.
    virtual IReloadToolsPanel* GetPanel() = 0;
    // Shows the section's on/off state on the action button.
    virtual void SetState(bool on) = 0;
    // Enables or disables the strip when its section becomes available or unavailable;
    // disabling also clears the action button.
    virtual void Enable(bool enable) = 0;
};

class ICorrectionToolServices {
public:
    virtual ~ICorrectionToolServices() = default;
    // The strip of section `kind` as a child of `parent` at `position`; null when none.
    virtual std::unique_ptr<ICorrectionReloadTools> CreateReloadTools(QWidget* parent, bool state, QPoint position,
                                                                      int kind) = 0;
    // The size of a reload strip, by which a window places its strips before making them.
    virtual QSize GetReloadToolsSize() { return {35, 23}; }
    // The correction windows follow the record while the flag is on.
    virtual bool IsCorrectionUiOn() = 0;
    virtual void SetCorrectionUiOn(bool on) = 0;
    // A pick tool of the preview that shows its mode on `button` and reports to `target`:
    // kind 0 shadow, 1 neutralisation, 2 highlight point (the levels window), 3 dominant
    // colour (the colour correction window), 4 gradation point (the curve view); null when
    // the preview offers none.
    virtual CToolHandler* CreatePickTool(int kind, IPreviewViewLink* view, CModeButton* button, int cursorId,
                                         QWidget* target) {
        (void)kind, (void)view, (void)button, (void)cursorId, (void)target;
        return nullptr;
    }
};

// Not owned; null removes them.
void SetCorrectionToolServices(ICorrectionToolServices* services);
ICorrectionToolServices* GetCorrectionToolServices();
// The flag through the services; on without them.
bool IsCorrectionUiOn();
void SetCorrectionUiOn(bool on);
