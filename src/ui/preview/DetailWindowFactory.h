// The preview folder's tool-window factory: it builds the detail window, tied to the preview
// view it is given, and hands every other kind to the factory installed before it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/frame/ToolWindowFactory.h"

class IAppLink;

class CDetailToolWindowFactory : public IToolWindowFactory {
public:
    // `next` builds the other kinds (the default factory when null); `iniPath` names the
    // user links ini file the window keeps its arrangement in (none without it).
    explicit CDetailToolWindowFactory(std::unique_ptr<IToolWindowFactory> next,
                                      std::function<std::string()> iniPath = {});
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override;

private:
    std::unique_ptr<IToolWindowFactory> m_next;
    std::function<std::string()> m_iniPath;
};

// Installs the factory in the application, in front of the one it had; the window keeps its
// arrangement in the program's UserLinks.ini.
void InstallDetailToolWindowFactory(IAppLink& app);
