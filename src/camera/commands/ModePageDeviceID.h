// The identity pages (code 0x20) of the three back families: controller type and firmware
// version, serial number, identification text, logic versions and storage geometry.
#pragma once

#include <cstdint>
#include <string>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageDeviceID = 0x20;

// Back type 3, 39 bytes.
class CModePageDeviceID : public CModePage {
public:
    CModePageDeviceID();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetControllerType() const { return Get16(4); }
    std::uint16_t GetControllerVersion() const { return Get16(6); }
    std::uint32_t GetControllerSerialNumber() const { return Get32(8); }
    void SetControllerSerialNumber(std::uint32_t serial) { Set32(8, serial); }
    std::uint8_t GetVendor() const { return Get8(12); }
    void SetVendor(std::uint8_t vendor) { Set8(12, vendor); }
    // Logic image versions 0 to 2, running or saved in the back; 0 for a larger index.
    std::uint16_t GetFPGAVersion(int index, bool running) const;
    void SetFPGAVersion(int index, std::uint16_t version);
    std::uint32_t GetMemorySize() const { return Get32(19); }
    std::uint32_t GetDiskBlockSize() const { return Get32(23); }
    std::uint32_t GetDiskBlockCount() const { return Get32(27); }
    std::uint8_t GetSerialBufferSize(bool second) const { return Get8(second ? 32 : 31); }
};

// Back type 7, 37 bytes.
class CModePageDeviceID2 : public CModePage {
public:
    CModePageDeviceID2();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetControllerType() const { return Get16(4); }
    std::uint16_t GetFirmwareVersion() const { return Get16(6); }
    // A negative value or 1234567 means that no serial number is stored.
    std::int32_t GetSerialNumber() const { return static_cast<std::int32_t>(Get32(8)); }
    void SetSerialNumber(std::int32_t serial) { Set32(8, static_cast<std::uint32_t>(serial)); }
    // The nine characters up to the first zero byte.
    std::string GetIdentificationText() const;
    std::uint8_t GetRevisionByte() const { return Get8(20); }
    std::uint16_t GetVersionWord(int index) const { return index >= 0 && index < 3 ? Get16(21 + 2 * index) : 0; }
    std::uint8_t GetVersionWord3() const { return Get8(27); }
    std::uint8_t GetVersionByte() const { return Get8(28); }
    std::uint32_t GetStorageBlockSize() const { return Get32(29); }
    std::uint32_t GetStorageBlockLimit() const { return Get32(33); }
};

// Back type 5, 31 bytes.
class CModePageLeicaID : public CModePage {
public:
    CModePageLeicaID();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetControllerType() const { return Get16(4); }
    std::uint16_t GetFirmwareVersion() const { return Get16(6); }
    std::uint32_t GetSerialNumber() const { return Get32(8); }
    void SetSerialNumber(std::uint32_t serial) { Set32(8, serial); }
    std::string GetIdentificationText() const;
    std::uint8_t GetIdentificationByte() const { return Get8(20); }
    std::uint16_t GetVersionWord(int index) const { return index >= 0 && index < 4 ? Get16(21 + 2 * index) : 0; }
    std::uint8_t GetVersionByteA() const { return Get8(29); }
    std::uint8_t GetVersionByteB() const { return Get8(30); }
};
