// Transfers arbitrary bytes as a later back's card file into a raw file, as the capture
// folder's load of a card shot does: the file's head with the calibration block it carries
// (parsed while the head arrives), the reference area and the samples the calibration then
// corrects, or the lossless data. The first 12 bytes are the shot's record: width and height
// (in units of 8 and 6 samples), flags (bit 0 compressed data, bits 1 and 2 the sample-layout
// bits 0x800 and 0x1000), the calibration block's offset (16 bits) and length (24 bits), the
// data start (24 bits), the reference area's width and height; the rest is the card file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"

namespace {

constexpr std::uint32_t kCardFileIndex = 9;

// A type-7 back whose card holds one file: buffer 8 restarts it, buffers 9 and 13 go on
// where the last read ended; bytes past its end read as zero.
class CCalibrationCardBack : public IK40TransferCamera {
public:
    CCalibrationCardBack(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {
        m_directory = std::make_unique<CK40_ImageDirectory>(nullptr);
        CK40_CardFile* files = m_directory->CreateCardFiles(1);
        const std::string name = "DCIM\\SHOT0001.TIF";
        std::copy(name.begin(), name.end(), files[0].name.begin());
        files[0].fatIndex = kCardFileIndex;
        files[0].value2 = static_cast<std::uint32_t>(size);
        m_directory->SetEntryCount(1);
    }

    std::uint32_t GetTickCount() override { return m_clock += 5; }
    void SetCameraBusy(bool) override {}
    int GetSensorType() override { return 4; }
    bool SetSensorType(int, int) override { return true; }
    std::uint32_t GetSensorPixelCount() override { return 1u << 24; }
    std::string GetSoftwareName() override { return "fuzz"; }
    bool WaitCalibrationTask(std::uint32_t) override { return true; }
    int SyncCalibrationFiles(std::uint32_t, CProgress*) override { return 0; }
    int LoadBackCalibration(std::uint32_t, CProgress*) override { return 0; }
    CRawShotCorrection* LoadCalibrationFile(std::uint32_t) override { return nullptr; }
    bool HasCommandLayer() override { return true; }
    int GetBackType() override { return 7; }
    bool IsBackConnected() override { return true; }
    std::uint32_t GetBackSerial() override { return 1234; }
    std::uint32_t GetFirmwareVersion() override { return 200; }
    std::uint32_t GetMaxTransferSize() override { return 4096; }
    int ReadDataBuffer(std::uint32_t offset, std::uint8_t id, void* data, std::uint32_t length, bool) override {
        if (offset != kCardFileIndex || (id != 8 && id != 9 && id != 13))
            return -1;
        if (id == 8)
            m_position = 0;
        auto* out = static_cast<std::uint8_t*>(data);
        for (std::uint32_t i = 0; i < length; ++i, ++m_position)
            out[i] = m_position < m_size ? m_bytes[m_position] : 0;
        return 0;
    }
    int WriteDataSelection(std::uint32_t, std::uint32_t) override { return 0; }
    bool IsCommandPending() override { return false; }
    bool IsReadyForTransfer() override { return true; }
    bool LookupDiskTable(std::uint32_t, std::uint32_t&, const void*&) override { return false; }
    bool HasCardDirectory() override { return false; }
    CK40_ImageDirectory* GetImageDirectory() override { return m_directory.get(); }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_position = 0;
    std::uint32_t m_clock = 0;
    std::unique_ptr<CK40_ImageDirectory> m_directory;
};

std::uint32_t Little(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    constexpr std::size_t kRecordBytes = 12;
    if (size < kRecordBytes)
        return 0;
    CK40_ImageData record;
    record.m_sequence = 1;
    record.m_imageID = 1;
    record.m_backSN = 1234;
    record.m_ccd = 4;
    record.m_width = static_cast<std::uint16_t>(8 * (data[0] % 64 + 1));
    record.m_height = static_cast<std::uint16_t>(6 * (data[1] % 64 + 1));
    record.m_cropRight = record.m_width;
    record.m_cropBottom = record.m_height;
    record.m_compressed = (data[2] & 1) != 0;
    record.m_corrections = (data[2] & 2 ? 0x800u : 0u) | (data[2] & 4 ? 0x1000u : 0u);
    record.m_calibrationOffset = Little(data + 3, 2);
    record.m_calibrationLength = Little(data + 5, 3);
    record.m_dataStart = Little(data + 8, 3);
    record.m_referenceWidth = data[11] & 0x0F;
    record.m_referenceHeight = data[11] >> 4;
    record.SetImageName("SHOT0001");
    CCalibrationCardBack back(data + kRecordBytes, size - kRecordBytes);
    K40Transfer transfer(&back);
    const std::string out = fuzz::ScratchFolder() + "/card.ruvr";
    std::remove(out.c_str());
    CRawImageFile destination(fuzz::ScratchFileSpec("card.ruvr", false));
    transfer.TransferImage(nullptr, &destination, &record);
    return 0;
}
