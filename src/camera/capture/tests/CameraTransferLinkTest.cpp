// The shot transfers reach a connected camera and its simulated back through the camera's
// link: busy marks, the back's figures, and the base camera's answers for calibration files.
#include <gtest/gtest.h>

#include "camera/capture/CameraTransferLink.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/storage/K40Transfer.h"
#include "imagefiles/K40ImageData.h"

namespace camera_transfer_link_test {

class CameraTransferLinkTest : public CameraFixture {};

TEST_F(CameraTransferLinkTest, TransfersSeeTheCameraAndItsBack) {
    CFixtureCamera& camera = ConnectedCamera(3);
    CCameraTransferLink link(camera);
    EXPECT_TRUE(link.HasCommandLayer());
    EXPECT_EQ(link.GetBackType(), 3);
    EXPECT_EQ(link.GetBackSerial(), camera.GetHW()->GetSerialNumber());
    EXPECT_EQ(link.GetMaxTransferSize(), camera.GetHW()->GetMaxTransferSize());
    // Without a preferences folder no calibration is held and none can be fetched.
    EXPECT_FALSE(link.WaitCalibrationTask(link.GetBackSerial()));
    EXPECT_LT(link.SyncCalibrationFiles(link.GetBackSerial(), nullptr), 0);
    EXPECT_EQ(link.LoadCalibrationFile(link.GetBackSerial()), nullptr);
    {
        K40Transfer transfer(&link);
        EXPECT_TRUE(transfer.MarkCameraBusy());
        EXPECT_TRUE(camera.IsBusy());
        // No calibration table entry for the back: nothing is read.
        EXPECT_EQ(transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 3, -1), -2);
    }
    // The transfer gives the camera back when it ends.
    EXPECT_FALSE(camera.IsBusy());

    // With bit 15 of its state word the camera may not be made busy: the transfers and the
    // card back's export (through the command layer) see the refusal.
    camera.SetStateFlags(camera.GetStateFlags() | 0x8000);
    EXPECT_TRUE(camera.GetHW()->IsCameraBusyLocked());
    {
        K40Transfer transfer(&link);
        EXPECT_FALSE(transfer.MarkCameraBusy());
    }
    EXPECT_FALSE(camera.IsBusy());
    camera.SetStateFlags(camera.GetStateFlags() & ~0x8000u);
    EXPECT_FALSE(camera.GetHW()->IsCameraBusyLocked());
}

} // namespace camera_transfer_link_test
