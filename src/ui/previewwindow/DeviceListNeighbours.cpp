#include "ui/previewwindow/DeviceListNeighbours.h"

#include <QPointer>

#include "core/MessageBox.h"
#include "ui/kit/ModalDialog.h"
#include "ui/previewwindow/PreviewDeviceNeighbours.h"
#include "ui/service/DeviceListDialog.h"

namespace {

class CDeviceListNeighbours : public IPreviewDeviceNeighbours {
public:
    bool RunDeviceListDialog(CDeviceManager& manager) override {
        CDeviceListDialog dialog(&manager);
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

private:
    QPointer<CDeviceListDialog> m_open;
};

} // namespace

IPreviewDeviceNeighbours& GetDeviceListNeighbours() {
    static CDeviceListNeighbours neighbours;
    return neighbours;
}
