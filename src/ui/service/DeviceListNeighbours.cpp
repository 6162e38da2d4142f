#include "ui/service/DeviceListNeighbours.h"

#include <QPointer>

#include "core/MessageBox.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/kit/ModalDialog.h"
#include "ui/service/DeviceListDialog.h"
#include "ui/service/QmfFirmwareDialog.h"

namespace {

class CDeviceListNeighbours : public IPreviewDeviceNeighbours {
public:
    bool RunDeviceListDialog(CDeviceManager& manager) override {
        CDeviceListDialog dialog(&manager, GetAppMainWindow());
        m_open = &dialog;
        const int result = RunModalDialog(&dialog);
        m_open = nullptr;
        return result == IDOK;
    }
    void RefreshDeviceListDialog(CDeviceManager& manager) override {
        if (m_open == nullptr || !m_open->isVisible())
            return;
        m_open->SetManager(&manager);
        m_open->Refill();
    }
    // The package upload of the firmware command: a plain file choice and progress window, the
    // upload dialog with Alt held.
    void RunCameraSystemUpdate(CCamera* camera, QWidget* parent) override {
        UpdateFirmwareFromPackage(camera, parent);
    }

private:
    QPointer<CDeviceListDialog> m_open;
};

} // namespace

IPreviewDeviceNeighbours& GetDeviceListNeighbours() {
    static CDeviceListNeighbours neighbours;
    return neighbours;
}
