// Readers of what a SCSI device sends back: sense data (fixed or descriptor format) and the texts
// of INQUIRY data. Both read only the bytes that arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SSenseInfo {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// False for sense data that is too short or of an unknown format (response codes 0x70 and 0x71
// are fixed, 0x72 and 0x73 descriptor format).
bool ParseSenseData(const std::uint8_t* sense, std::size_t length, SSenseInfo& info);
// The sense code that the transports collect: ((key & 0x0F) << 8) + additional sense code; 0 for
// sense data that cannot be read.
std::uint32_t SenseCodeFromSense(const std::uint8_t* sense, std::size_t length);

struct SInquiryText {
    std::string vendor;   // bytes 8..15
    std::string product;  // bytes 16..31
    std::string revision; // bytes 32..35
};

// The texts of INQUIRY data as far as `length` reaches (a short reply gives short or empty texts),
// with non-printable bytes replaced by '?'. The fields keep their padding.
SInquiryText ReadInquiryText(const std::uint8_t* inquiry, std::size_t length);
// "<vendor 8> <product 16> <revision 4>", the name the driver library gives a device.
std::string InquiryDeviceName(const std::uint8_t* inquiry, std::size_t length);
