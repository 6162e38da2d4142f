// Lists a card from an arbitrary FAT: the first bytes choose the back type, firmware and card
// layout, the rest is what the back delivers for its FAT or card FAT (possibly less than
// asked). The same bytes are also tested as the bad-sector list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "camera/storage/K40BadSectors.h"
#include "camera/storage/K40CardBack.h"
#include "camera/storage/K40ImageDirectory.h"

namespace {

class CFuzzBack : public IK40CardBack {
public:
    CFuzzBack(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    int GetBackType() const override { return m_type; }
    bool GetConnectedSerial(std::uint32_t& serial) override {
        serial = 1234567;
        return true;
    }
    std::uint32_t GetFirmwareVersion() const override { return m_firmware; }
    bool IsSecondBrandBack() const override { return false; }
    SK40CardLayout GetCardLayout() const override { return m_layout; }
    void SetCalibrationPairs(std::vector<SK40CalibrationPair> pairs) override { m_pairs = std::move(pairs); }
    CFileSpec GetCameraFolder() const override { return {}; }
    int ReadDataBuffer(std::uint32_t offset, std::uint8_t, void* data, std::uint32_t length, bool) override {
        if (offset < m_size)
            std::memcpy(data, m_data + offset, std::min<std::size_t>(length, m_size - offset));
        return 0;
    }
    int DeleteFile(std::uint32_t, std::uint32_t) override { return 0; }
    int DeleteFiles(const std::uint32_t*, int) override { return 0; }
    int SetCardFileFlag(std::uint16_t, std::uint8_t) override { return 0; }
    int CompactCard() override { return 0; }

    int m_type = 3;
    std::uint32_t m_firmware = 0;
    SK40CardLayout m_layout;
    std::vector<SK40CalibrationPair> m_pairs;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    static constexpr int kTypes[] = {3, 5, 7, 7};
    CFuzzBack back(data + 8, size - 8);
    back.m_type = kTypes[data[0] & 3];
    back.m_firmware = data[1] < 128 ? 134 : 120;
    back.m_layout.fatEntries = (std::uint32_t{data[2]} | (std::uint32_t{data[3]} << 8)) % 5000;
    back.m_layout.smallLength = data[4];
    back.m_layout.largeLength = data[5];
    back.m_layout.firstDataSector = 0;
    back.m_layout.endSector = 0xFFFFFFFFu;
    back.m_layout.fatFormat = data[6] & 3;
    const bool clean = (data[7] & 1) != 0;
    CK40_ImageDirectory directory(nullptr, &back, nullptr);
    directory.Refresh(clean, true);
    const int count = static_cast<int>(directory.GetEntryCount());
    for (int i = 0; i < count; ++i) {
        directory.GetCardFileInfo(i);
        directory.IsNonImageEntry(i);
    }
    directory.FindEntry(1, 2, "IMG_0001.TIF");
    if (count > 0)
        directory.DeleteEntry(count - 1, (data[7] & 2) != 0);
    directory.ApplyPendingDeletes();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    K40BadSectorsHit(text, 100, 21);
    return 0;
}
