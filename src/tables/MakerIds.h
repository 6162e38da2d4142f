// The vendor names by which the scanner driver's device search recognises a device of a
// supported maker, and the test it applies to a device's INQUIRY data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr char kMakerIdCameraBack[] = "QLVRNS"; // first six characters of the backs' vendor id
inline constexpr char kMakerIdFormerName[] = "QUORAX"; // the maker's older company name
inline constexpr char kMakerIdLeica[] = "LEICA";       // the camera maker
inline constexpr char kMakerIdShortName[] = "TORVEN";  // the maker's name cut to six characters

// The ids in the order the test compares them.
inline constexpr std::array<std::string_view, 4> kDeviceMakerIds{kMakerIdCameraBack, kMakerIdFormerName,
                                                                 kMakerIdLeica, kMakerIdShortName};

// Where the vendor text lies in INQUIRY data: six bytes from byte 8.
inline constexpr std::size_t kInquiryVendorOffset = 8;
inline constexpr std::size_t kInquiryVendorLength = 6;

// The first six characters of the INQUIRY vendor field as a text: the bytes from offset 8
// that the data holds (at most 6), up to the first zero byte. Empty for data too short to
// reach the field.
std::string GetInquiryVendorText(std::span<const std::uint8_t> inquiry);

// True when the vendor text, with leading and trailing blanks removed and converted to
// upper case, equals one of kDeviceMakerIds. An empty text is refused.
bool IsSupportedMakerId(std::string_view vendorText);

// The test as the device search applies it to a device's INQUIRY data.
bool IsSupportedMakerInquiry(std::span<const std::uint8_t> inquiry);
