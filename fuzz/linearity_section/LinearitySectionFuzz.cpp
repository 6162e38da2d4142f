// The "Linearity" section of the calibration store as a calibration reads it back: into a
// caller's buffer of a given size, and without a buffer (applied at once to the look-up
// tables). The first input byte picks the buffer size, the channels and the expected gain
// code; the rest is the stored item.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "testing/ManualClock.h"

namespace {

// A calibration whose store holds one item, served from memory.
class CFuzzCalibration : public CCameraCalibration {
public:
    explicit CFuzzCalibration(CCamera* camera) : CCameraCalibration(camera) {}
    void SetItem(const std::uint8_t* data, std::size_t size) { m_item.assign(data, data + size); }

    bool OpenSection(const char*, int forWriting, int) override {
        if (forWriting != 0) return false;
        m_position = 0;
        m_open = true;
        return true;
    }
    void CloseSection(int) override { m_open = false; }
    void WriteSection(const void*, std::uint32_t, int) override {}
    bool ReadSection(void* data, std::uint32_t length, int) override {
        if (!m_open || length > m_item.size() - m_position) return false;
        std::memcpy(data, m_item.data() + m_position, length);
        m_position += length;
        return true;
    }
    CStream* OpenCalibrationStream(const char*) override { return nullptr; }
    void OnRestart() override {}
    std::int64_t GetItemTime(const char*, int) override { return 0; }
    bool OpenSectionForAppend(const char*, int) override { return false; }
    std::uint32_t GetSectionSize(int) override { return m_open ? static_cast<std::uint32_t>(m_item.size()) : 0; }
    void DeleteSection(int) override {}
    void OnCalibrationShot(int, int) override {}
    void CopyShot(std::uint16_t*, int, int, int, int) override {}
    void WriteNamedFile(const char*, const void*, std::uint32_t, const void*, std::uint32_t) override {}
    void LogText(const char*, int) override {}
    void ReleaseDarkFrame(int, int) override {}

private:
    std::vector<std::uint8_t> m_item;
    std::size_t m_position = 0;
    bool m_open = false;
};

CFuzzCalibration& Calibration() {
    static CManualClock clock{1000};
    static CClockedTestCamera camera{clock};
    static CFuzzCalibration calibration(&camera);
    return calibration;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    CFuzzCalibration& cal = Calibration();
    cal.SetItem(data + 1, size - 1);
    const int channels = 1 + (selector & 1);
    const std::uint16_t expected = (selector & 2) != 0 ? 0 : static_cast<std::uint16_t>(selector >> 2);
    // A buffer of 0 to 255 pairs, its size told through the count.
    int count = (selector >> 2) * 4;
    std::vector<std::uint16_t> buffer(static_cast<std::size_t>(count) * 2 + 1);
    cal.ReadLinearitySection(buffer.data(), expected, channels, &count);
    cal.ReadLinearitySection(nullptr, expected, channels, nullptr);
    int unlimited = 0x7FFFFFFF;
    cal.ReadLinearitySection(nullptr, 0, channels, &unlimited);
    return 0;
}
