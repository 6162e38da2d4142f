#include "scanner/LogPage.h"

#include <algorithm>

#include "devices/HWInterface.h"

std::uint32_t CLogPage::Get32(std::size_t offset) const {
    if (offset > kSize - 4)
        return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | m_buffer[offset + i];
    return value;
}

std::int16_t ReadLogPage(CHWInterface* hwInterface, CLogPage& page) {
    if (hwInterface == nullptr)
        return 0;
    std::fill(page.GetData(), page.GetData() + CLogPage::kSize, std::uint8_t{0});
    const std::uint8_t cdb[10] = {0x4D, 0, CLogPage::kCode, 0, 0, 0, 0, 0, CLogPage::kSize, 0};
    hwInterface->fLastDataInCount = -1;
    hwInterface->SendCommand(cdb, CLogPage::kSize, page.GetData(), false);
    return 0;
}
