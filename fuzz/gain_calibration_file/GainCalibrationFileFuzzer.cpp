// Reads arbitrary bytes as the calibration file "KZ00001234.CCD" of a type-7 back's card: the
// back delivers the input piece by piece (zeros past its end), and what is accepted is
// written to a memory stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "camera/storage/K40CalibrationFile.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"

namespace {

class CFileBack : public IK40TransferCamera {
public:
    CFileBack(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {
        CK40_CardFile* files = m_directory.CreateCardFiles(1);
        std::memcpy(files[0].name.data(), "KZ00001234.CCD", 14);
        files[0].fatIndex = 3;
        m_directory.SetEntryCount(1);
    }
    std::uint32_t GetTickCount() override { return m_clock += 5; }
    void SetCameraBusy(bool) override {}
    int GetSensorType() override { return 8; }
    bool SetSensorType(int, int) override { return true; }
    std::uint32_t GetSensorPixelCount() override { return 0; }
    std::string GetSoftwareName() override { return "fuzz"; }
    bool WaitCalibrationTask(std::uint32_t) override { return false; }
    int SyncCalibrationFiles(std::uint32_t, CProgress*) override { return -1; }
    int LoadBackCalibration(std::uint32_t, CProgress*) override { return -1; }
    CRawShotCorrection* LoadCalibrationFile(std::uint32_t) override { return nullptr; }
    bool HasCommandLayer() override { return true; }
    int GetBackType() override { return 7; }
    bool IsBackConnected() override { return true; }
    std::uint32_t GetBackSerial() override { return 1234; }
    std::uint32_t GetFirmwareVersion() override { return 200; }
    std::uint32_t GetMaxTransferSize() override { return 2048000; }
    int ReadDataBuffer(std::uint32_t, std::uint8_t id, void* data, std::uint32_t length, bool) override {
        if (id == 8)
            m_position = 0;
        auto* out = static_cast<std::uint8_t*>(data);
        const std::size_t available = m_position < m_size ? std::min<std::size_t>(length, m_size - m_position) : 0;
        std::memcpy(out, m_data + m_position, available);
        std::memset(out + available, 0, length - available);
        m_position += length;
        return 0;
    }
    int WriteDataSelection(std::uint32_t, std::uint32_t) override { return 0; }
    bool IsCommandPending() override { return false; }
    bool IsReadyForTransfer() override { return true; }
    bool LookupDiskTable(std::uint32_t, std::uint32_t&, const void*&) override { return false; }
    bool HasCardDirectory() override { return false; }
    CK40_ImageDirectory* GetImageDirectory() override { return &m_directory; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    std::uint32_t m_clock = 0;
    CK40_ImageDirectory m_directory{nullptr};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Sizes the file announces beyond this are refused by the reader's own limits; the
    // fuzzer keeps its inputs small.
    if (size > (1u << 20))
        return 0;
    CFileBack back(data, size);
    K40Transfer transfer(&back);
    fuzz::COutputStream out;
    transfer.ReadCalibrationData(nullptr, nullptr, out.get(), 3, 1234);
    (void)CheckGainFile(data, size);
    return 0;
}
