// Reads arbitrary bytes as a type-5 back's card file and builds its shot record the way the
// card listing asks for it: the header read from the back, its TIFF structure parsed as the
// card file's, the raw data or a 16-bit full image located, the thumbnail read. The first byte
// picks the file's extension (bit 0: ".TIF", else ".DNG") and the card file's size (the
// input's length times 1 + bits 1..7).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "imagefiles/K40ImageData.h"

namespace {

class CRecordsCardBack : public IK40TransferCamera {
public:
    CRecordsCardBack(const std::uint8_t* data, std::size_t size) : m_file(data, data + size) {}

    std::uint32_t GetTickCount() override { return m_clock += 5; }
    void SetCameraBusy(bool) override {}
    int GetSensorType() override { return 4; }
    bool SetSensorType(int, int) override { return true; }
    std::uint32_t GetSensorPixelCount() override { return 1u << 26; }
    std::string GetSoftwareName() override { return "fuzz"; }
    bool WaitCalibrationTask(std::uint32_t) override { return false; }
    int SyncCalibrationFiles(std::uint32_t, CProgress*) override { return -1; }
    int LoadBackCalibration(std::uint32_t, CProgress*) override { return -1; }
    CRawShotCorrection* LoadCalibrationFile(std::uint32_t) override { return nullptr; }
    bool HasCommandLayer() override { return true; }
    int GetBackType() override { return 5; }
    bool IsBackConnected() override { return true; }
    std::uint32_t GetBackSerial() override { return 1; }
    std::uint32_t GetFirmwareVersion() override { return 200; }
    std::uint32_t GetMaxTransferSize() override { return 65536; }
    // The card file from its start, zeros where it ends.
    int ReadDataBuffer(std::uint32_t, std::uint8_t, void* data, std::uint32_t length, bool) override {
        std::memset(data, 0, length);
        if (!m_file.empty())
            std::memcpy(data, m_file.data(), std::min<std::size_t>(length, m_file.size()));
        return 0;
    }
    int WriteDataSelection(std::uint32_t, std::uint32_t) override { return -1; }
    bool IsCommandPending() override { return false; }
    bool IsReadyForTransfer() override { return true; }
    bool LookupDiskTable(std::uint32_t, std::uint32_t&, const void*&) override { return false; }
    bool HasCardDirectory() override { return true; }
    CK40_ImageDirectory* GetImageDirectory() override { return &m_directory; }
    SK40MemoryGeometry GetMemoryGeometry() override {
        SK40MemoryGeometry geometry;
        geometry.bytesPerBlock = 512;
        geometry.maxHeaderBytes = static_cast<std::uint32_t>(m_file.size());
        return geometry;
    }

    CK40_ImageDirectory m_directory{nullptr};

private:
    std::vector<std::uint8_t> m_file;
    std::uint32_t m_clock = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 1 || size > (1u << 22))
        return 0;
    CRecordsCardBack back(data + 1, size - 1);
    CK40_CardFile* card = back.m_directory.CreateCardFiles(1);
    const std::string name = (data[0] & 1) != 0 ? "DCIM\\SHOT0001.TIF" : "DCIM\\SHOT0001.DNG";
    std::copy(name.begin(), name.end(), card->name.begin());
    card->value2 = static_cast<std::uint32_t>((size - 1) * (1u + (data[0] >> 1)));
    back.m_directory.SetEntryCount(1);
    K40Transfer transfer(&back);
    CK40_ImageData record;
    transfer.ReadShotRecord(&record, 0);
    return 0;
}
