// Develops arbitrary bytes as a DNG shot file into a raw file: the TIFF header, the raw data
// offsets, the lossless data and the file head with its calibration block. The first two
// bytes give the record's width and height (in units of 8 and 6 samples) and whether its
// data are compressed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "camera/storage/ShotFileDevelop.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"

namespace {

class CNoBack : public IK40TransferCamera {
public:
    std::uint32_t GetTickCount() override { return m_clock += 5; }
    void SetCameraBusy(bool) override {}
    int GetSensorType() override { return 7; }
    bool SetSensorType(int, int) override { return true; }
    std::uint32_t GetSensorPixelCount() override { return 0; }
    std::string GetSoftwareName() override { return "fuzz"; }
    bool WaitCalibrationTask(std::uint32_t) override { return false; }
    int SyncCalibrationFiles(std::uint32_t, CProgress*) override { return -1; }
    int LoadBackCalibration(std::uint32_t, CProgress*) override { return -1; }
    CRawShotCorrection* LoadCalibrationFile(std::uint32_t) override { return nullptr; }
    bool HasCommandLayer() override { return false; }
    int GetBackType() override { return 0; }
    bool IsBackConnected() override { return false; }
    std::uint32_t GetBackSerial() override { return 0; }
    std::uint32_t GetFirmwareVersion() override { return 0; }
    std::uint32_t GetMaxTransferSize() override { return 0; }
    int ReadDataBuffer(std::uint32_t, std::uint8_t, void*, std::uint32_t, bool) override { return -1; }
    int WriteDataSelection(std::uint32_t, std::uint32_t) override { return -1; }
    bool IsCommandPending() override { return false; }
    bool IsReadyForTransfer() override { return true; }
    bool LookupDiskTable(std::uint32_t, std::uint32_t&, const void*&) override { return false; }
    bool HasCardDirectory() override { return false; }
    CK40_ImageDirectory* GetImageDirectory() override { return nullptr; }

private:
    std::uint32_t m_clock = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 2)
        return 0;
    fuzz::WriteScratchFile("shot.dng", data + 2, size - 2);
    const std::string out = fuzz::ScratchFolder() + "/shot.ruvr";
    std::remove(out.c_str());
    CK40_ImageData record;
    record.m_sequence = 1;
    record.m_sourceKind = (data[1] & 0x80) != 0 ? 13 : 2;
    record.m_compressed = (data[1] & 0x40) != 0;
    record.m_width = static_cast<std::uint16_t>(8 * (data[0] % 64 + 1));
    record.m_height = static_cast<std::uint16_t>(6 * (data[1] % 32 + 1));
    record.m_cropRight = record.m_width;
    record.m_cropBottom = record.m_height;
    CNoBack camera;
    K40Transfer transfer(&camera);
    SK40ShotSource source;
    source.record = &record;
    source.spec = fuzz::ScratchFileSpec("shot.dng");
    CRawImageFile destination(fuzz::ScratchFileSpec("shot.ruvr", false));
    DevelopShotFile(transfer, source, &destination, nullptr);
    return 0;
}
