// The image browser's tool-window factory: it builds the image browser window for the icon
// viewer kind (bank flag 0) and the image bank window for the card browser kind (bank flag
// 1), and hands every other kind to the factory installed before it.
#pragma once

#include <memory>

#include "ui/frame/ToolWindowFactory.h"

class IAppLink;

class CBrowserToolWindowFactory : public IToolWindowFactory {
public:
    // `next` builds the other kinds (the default factory when null).
    explicit CBrowserToolWindowFactory(std::unique_ptr<IToolWindowFactory> next);
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override;

private:
    std::unique_ptr<IToolWindowFactory> m_next;
};

// Installs the factory in the application, in front of the one it had.
void InstallBrowserToolWindowFactory(IAppLink& app);
