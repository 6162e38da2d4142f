// What the sensor calibration asks of the back beyond the capture: the header rows and the
// layout of a raw picture, the synchronisation column, the status values and checksum flags.
#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageStatus.h"

int CCameraHW::GetCcdHeaderLines() const {
    switch (GetCCDType()) {
    case 4:
    case 6: return 22;
    case 7: return 29;
    case 8:
    case 9: return 19;
    default: return 0;
    }
}

bool CCameraHW::GetPictureLayout(std::uint32_t& total, std::uint32_t& imageOffset, std::uint32_t& imageBytes,
                                 int reserved) {
    (void)reserved;
    if (m_backType != kBackLater) return false;
    total = m_state.pictureSize;
    const std::uint64_t header = 2ull * static_cast<std::uint32_t>(GetRawWidth()) * GetCcdHeaderLines();
    imageOffset = header < total ? static_cast<std::uint32_t>(header) : 0;
    imageBytes = total - imageOffset;
    return true;
}

bool CCameraHW::GetSyncColumnCheck(int& column, std::uint16_t& expected) const {
    if (m_backType != kBackCalvex || m_device.firmwareVersion < 135) return false;
    column = 0;
    expected = 0xAA55;
    return true;
}

void CCameraHW::SetPictureReadOffset(std::uint32_t value) {
    if (m_backType == kBackCalvex || m_backType == kBackLeica || m_backType == kBackLater)
        m_state.transferPosition = value;
}

int CCameraHW::ReadBackStatusValues(std::array<std::uint32_t, 4>& values) {
    CModePageShortStatus page(8);
    const int result = ReadModePage(page, kPageStatus);
    if (result != kCamOK) return result;
    values = {page.GetStatusBits(), page.GetBankState(), page.GetBackState(), page.GetVersion()};
    return kCamOK;
}

int CCameraHW::ReadTransferChecksumStatus(std::uint32_t& flags) {
    if (m_backType != kBackCalvex) return kCamNotAvailable;
    CModePageShortStatus page(8);
    const int result = ReadModePage(page, kPageStatus);
    if (result != kCamOK) return result;
    const std::uint16_t bits = page.GetStatusBits();
    flags = ((bits >> 10) & 1u) | (((bits >> 11) & 1u) << 1);
    return kCamOK;
}
