// The preview window's device list runs modally over the manager and is refilled while open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "devices/DeviceManager.h"
#include "testing/RecordingLayers.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/previewwindow/DeviceListNeighbours.h"
#include "ui/previewwindow/PreviewDeviceNeighbours.h"
#include "ui/service/DeviceListDialog.h"

namespace device_list_neighbours_test {

class CFolderManager : public CDeviceManager {
public:
    explicit CFolderManager(IDeviceCamera* camera) : CDeviceManager(camera, nullptr) {}
    void EnumerateDeviceFolders(std::vector<std::string>& names) override { names = m_names; }
    CHWInterface* CreateInterface(CDeviceID) override { return nullptr; }
    void CreateDeviceFolder(const CFileSpec&) override {}
    std::int16_t Rescan(bool, const CDeviceID*) override { return 0; }
    std::vector<std::string> m_names;
};

TEST(DeviceListNeighbours, RunsTheDialogModallyAndRefillsItWhileOpen) {
    CFileSpec::SetWindowsSeparator();
    CRecordingCamera camera;
    CFolderManager manager(&camera);
    manager.m_names = {"C KZ1"};
    manager.AddFolderDevices();
    IPreviewDeviceNeighbours& neighbours = GetDeviceListNeighbours();
    int linesBefore = -1;
    int linesAfter = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CDeviceListDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        linesBefore = dialog->GetList()->GetCount();
        manager.m_names = {"C KZ2"};
        manager.AddFolderDevices();
        neighbours.RefreshDeviceListDialog(manager);
        linesAfter = dialog->GetList()->GetCount();
        static_cast<QPushButton*>(GetDlgItem(dialog, IDOK))->click();
    });
    EXPECT_TRUE(neighbours.RunDeviceListDialog(manager));
    EXPECT_EQ(linesBefore, 1);
    EXPECT_EQ(linesAfter, 2);
    // Nothing is open now: a refresh does nothing.
    neighbours.RefreshDeviceListDialog(manager);
}

} // namespace device_list_neighbours_test
