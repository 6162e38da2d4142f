#include "devices/ScsiReplies.h"

namespace {

std::string Field(const std::uint8_t* data, std::size_t length, std::size_t offset, std::size_t width) {
    std::string text;
    for (std::size_t i = offset; i < offset + width && i < length; ++i) {
        const std::uint8_t c = data[i];
        text.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
    }
    return text;
}

} // namespace

bool ParseSenseData(const std::uint8_t* sense, std::size_t length, SSenseInfo& info) {
    if (sense == nullptr || length < 3)
        return false;
    const std::uint8_t responseCode = sense[0] & 0x7F;
    if (responseCode == 0x70 || responseCode == 0x71) {
        info.key = sense[2] & 0x0F;
        // The additional sense code counts only when the device said it sent it (byte 7).
        const std::size_t present = length >= 8 ? 8u + sense[7] : length;
        info.asc = length > 12 && present > 12 ? sense[12] : 0;
        info.ascq = length > 13 && present > 13 ? sense[13] : 0;
        return true;
    }
    if (responseCode == 0x72 || responseCode == 0x73) {
        info.key = sense[1] & 0x0F;
        info.asc = sense[2];
        info.ascq = length > 3 ? sense[3] : 0;
        return true;
    }
    return false;
}

std::uint32_t SenseCodeFromSense(const std::uint8_t* sense, std::size_t length) {
    SSenseInfo info;
    if (!ParseSenseData(sense, length, info))
        return 0;
    return (static_cast<std::uint32_t>(info.key & 0x0F) << 8) + info.asc;
}

SInquiryText ReadInquiryText(const std::uint8_t* inquiry, std::size_t length) {
    SInquiryText text;
    if (inquiry == nullptr)
        return text;
    text.vendor = Field(inquiry, length, 8, 8);
    text.product = Field(inquiry, length, 16, 16);
    text.revision = Field(inquiry, length, 32, 4);
    return text;
}

std::string InquiryDeviceName(const std::uint8_t* inquiry, std::size_t length) {
    const SInquiryText text = ReadInquiryText(inquiry, length);
    return text.vendor + " " + text.product + " " + text.revision;
}
