// The service folder's tool-window factory: it builds the scan-to-file window and the two
// live video windows for their kinds and hands every other kind to the factory installed
// before it.
#pragma once

#include <memory>

#include "ui/frame/ToolWindowFactory.h"

class IAppLink;
class CImageData;

class CServiceToolWindowFactory : public IToolWindowFactory {
public:
    // `next` builds the other kinds (the default factory when null); `owner` is the image
    // data the scan-to-file window works for.
    CServiceToolWindowFactory(std::unique_ptr<IToolWindowFactory> next, CImageData* owner);
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override;

private:
    std::unique_ptr<IToolWindowFactory> m_next;
    CImageData* m_owner;
};

// Installs the factory in the application, in front of the one it had, and the correction
// tool services (reload tools, correction-UI flag) of the correction windows.
void InstallServiceToolWindowFactory(IAppLink& app);
void InstallCorrectionToolServices();
