// The preview folder's tool-window factory: it builds the detail window, tied to the preview
// view it is given, and hands every other kind to the factory installed before it.
#pragma once

#include <memory>

#include "ui/app/ToolWindowFactory.h"

class CApp;

class CDetailToolWindowFactory : public IToolWindowFactory {
public:
    // `next` builds the other kinds (the default factory when null).
    explicit CDetailToolWindowFactory(std::unique_ptr<IToolWindowFactory> next);
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override;

private:
    std::unique_ptr<IToolWindowFactory> m_next;
};

// Installs the factory in the application, in front of the one it had.
void InstallDetailToolWindowFactory(CApp& app);
