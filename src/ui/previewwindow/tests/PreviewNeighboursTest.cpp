// The preview window's device list runs modally over the manager and is refilled while open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "devices/DeviceManager.h"
#include "testing/RecordingLayers.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/DeviceListDialog.h"
#include "ui/service/PreviewNeighbours.h"
#include "ui/service/QmfFirmwareDialog.h"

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

TEST(PreviewNeighbours, RunsTheDialogModallyAndRefillsItWhileOpen) {
    CFileSpec::SetWindowsSeparator();
    CRecordingCamera camera;
    CFolderManager manager(&camera);
    manager.m_names = {"C KZ1"};
    manager.AddFolderDevices();
    IPreviewDeviceNeighbours& neighbours = GetPreviewNeighbours();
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
    // The caller is told of the dialog before it runs and of its end.
    std::vector<bool> told;
    EXPECT_TRUE(neighbours.RunDeviceListDialog(
        manager, [&](QWidget* dialog) { told.push_back(dynamic_cast<CDeviceListDialog*>(dialog) != nullptr); }));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(linesBefore, 1);
    EXPECT_EQ(linesAfter, 2);
    // Nothing is open now: a refresh does nothing.
    neighbours.RefreshDeviceListDialog(manager);
}

TEST(PreviewNeighbours, TheCameraSystemUpdateUploadsTheChosenPackageToTheCamera) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::TempDir()) / "neighbours-firmware";
    fs::create_directories(folder);
    std::ofstream(folder / "back.qmf") << "package";
    const char savedSeparator = GetFileSpecSeparator();
    SetFileSpecSeparator('/');
    QString chosen = QString::fromStdString((folder / "back.qmf").string());
    std::vector<QWidget*> parents;
    std::vector<std::pair<CCamera*, std::string>> runs;
    SetFirmwareFileChooser([&](QWidget* parent) { return parents.push_back(parent), chosen; });
    SetFirmwarePackageRunner([&](CCamera* device, const CFileSpec& package, CProgress*, FirmwareLogCallback) {
        runs.emplace_back(device, package.GetFullPath());
        return 0;
    });
    int cameraStandIn = 0;
    CCamera* camera = reinterpret_cast<CCamera*>(&cameraStandIn);
    QWidget parent;
    IPreviewDeviceNeighbours& neighbours = GetPreviewNeighbours();
    neighbours.RunCameraSystemUpdate(camera, &parent);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, camera);
    EXPECT_EQ(runs[0].second, (folder / "back.qmf").string());
    EXPECT_EQ(parents, std::vector<QWidget*>{&parent});
    // Without a camera object nothing is chosen or run; a cancelled choice runs nothing.
    neighbours.RunCameraSystemUpdate(nullptr, &parent);
    chosen.clear();
    neighbours.RunCameraSystemUpdate(camera, &parent);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(parents.size(), 2u);
    SetFirmwarePackageRunner({});
    SetFirmwareFileChooser({});
    SetFileSpecSeparator(savedSeparator);
    fs::remove_all(folder);
}

} // namespace device_list_neighbours_test
