// CCameraHW: the identity and back information records, how a connection fills and checks
// them, the getters over them and the sensor tables by CCD type.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/commands/ModePageEEPROM.h"
#include "camera/commands/ModePageMemory.h"
#include "camera/commands/ModePageStatus.h"
#include "settings/DebugManager.h"

namespace {

constexpr std::int32_t kUnsetIdentitySerial = 1234567;

void CopyText(std::array<char, 10>& out, const std::string& text) {
    out.fill('\0');
    std::memcpy(out.data(), text.data(), std::min<std::size_t>(text.size(), out.size() - 1));
}

std::uint32_t TextWord(const std::array<char, 10>& text, std::size_t at, std::size_t width) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < width; ++i)
        word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[at + i])) << (8 * i);
    return word;
}

// The level 0 to 3 of a value between the smallest and the largest of its column.
int Level(int value, int low, int high) {
    const int mid = (low + high) / 2;
    const int third = (high - low) / 3;
    if (value < mid - third)
        return 0;
    if (value < mid)
        return 1;
    if (value < mid + third)
        return 2;
    return 3;
}

} // namespace

// ---- filling and checking ----

int CCameraHW::ReadDeviceInfo() {
    m_device.valid = false;
    SDeviceIdentity& d = m_device;
    switch (m_backType) {
    case kBackCalvex:
    case kBackCalvexOld: {
        d.disk = SDiskRecord{};
        CardDirectoryFree();
        CModePageDeviceID page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return kCamCommandFailed;
        d.controllerType = page.GetControllerType();
        d.firmwareVersion = page.GetControllerVersion();
        d.serialNumber = page.GetControllerSerialNumber();
        d.memorySize = page.GetMemorySize();
        d.vendor = page.GetVendor();
        d.serialBufferSizes = {page.GetSerialBufferSize(false), page.GetSerialBufferSize(true)};
        d.disk.blockSize = page.GetDiskBlockSize();
        d.disk.blockCount = 0;
        d.disk.blockUnit = 512;
        std::uint32_t flags = 0;
        const bool running = ReadStatusBits(flags) == kCamOK && (flags & 2) != 0;
        d.versionWords[0] = page.GetFPGAVersion(0, true);
        d.versionWords[1] = page.GetFPGAVersion(1, running);
        d.versionWords[2] = page.GetFPGAVersion(2, running);
        for (int i = 0; i < 3; ++i)
            d.versionWords[static_cast<std::size_t>(3 + i)] = page.GetFPGAVersion(i, false);
        d.valid = true;
        if (m_backType == kBackCalvexOld) {
            if (d.firmwareVersion < 100)
                return kCamOK;
            // The back's firmware was updated: it is served as the newer family from now on.
            SDeviceIdentity kept = d;
            SetBackType(kBackCalvex);
            m_device = kept;
        }
        CModePageDisk disk;
        if (ReadModePage(disk, kPageDisk) == kCamOK)
            d.disk.blockCount = disk.GetNoOfSectors();
        CModePageMemory memory;
        if (ReadModePage(memory, kPageMemory) == kCamOK) {
            d.slotCount = memory.GetSlotCount();
            d.headerSize = memory.GetHeaderSize();
            d.previewSize = memory.GetPreviewSize();
            d.pictureSize = memory.GetPictureSize();
        }
        return kCamOK;
    }
    case kBackLeica: {
        d.disk = SDiskRecord{};
        CModePageLeicaID page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return kCamCommandFailed;
        d.controllerType = page.GetControllerType();
        d.firmwareVersion = page.GetFirmwareVersion();
        d.serialNumber = page.GetSerialNumber();
        d.identificationByte = page.GetIdentificationByte();
        for (int i = 0; i < 4; ++i)
            d.versionWords[static_cast<std::size_t>(i)] = page.GetVersionWord(i);
        d.versionBytes = {page.GetVersionByteA(), page.GetVersionByteB()};
        CopyText(d.identificationText, page.GetIdentificationText());
        d.valid = true;
        CModePageLogicalDisk disk(true);
        if (ReadModePage(disk, kPageDataSelection) == kCamOK) {
            d.disk.diskId = disk.GetDiskWord1();
            d.disk.capacity = disk.GetCapacity() / d.disk.blockUnit;
            d.disk.thirdValue = disk.GetDiskValueA();
        }
        return kCamOK;
    }
    case kBackLater:
    case kBackLaterOld: {
        d.disk = SDiskRecord{};
        d.card.readTime = 0;
        d.invalidSerial = false;
        CModePageDeviceID2 page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return kCamCommandFailed;
        d.controllerType = page.GetControllerType();
        d.firmwareVersion = page.GetFirmwareVersion();
        const std::int32_t serial = page.GetSerialNumber();
        if (serial < 0 || serial == kUnsetIdentitySerial) {
            d.serialNumber = 1;
            d.invalidSerial = true;
        } else {
            d.serialNumber = static_cast<std::uint32_t>(serial);
        }
        for (int i = 0; i < 3; ++i)
            d.versionWords[static_cast<std::size_t>(i)] = page.GetVersionWord(i);
        d.versionWords[3] = page.GetVersionWord3();
        d.versionByte = page.GetVersionByte();
        d.revisionByte = page.GetRevisionByte();
        CopyText(d.identificationText, page.GetIdentificationText());
        if (m_state.shootingTarget == 0) {
            d.valid = true;
            return kCamOK;
        }
        std::uint32_t word = 0;
        if (ReadBackWord(word) == kCamOK) {
            d.backWordReply = static_cast<std::uint8_t>(word);
            d.valid = true;
        }
        RefreshDiskInfo(nullptr, false);
        d.slotCount = 0;
        if (d.firmwareVersion >= 133) {
            CModePageMemory2 memory;
            if (ReadModePage(memory, kPageMemory) == kCamOK)
                d.slotCount = memory.GetSlotCount();
        }
        return kCamOK;
    }
    case kBackLegacy:
        return kCamOK;
    default:
        return kCamWrongState;
    }
}

bool CCameraHW::DeviceInfoUnchanged() {
    std::uint16_t controller = 0;
    std::uint32_t serial = 0;
    switch (m_backType) {
    case kBackCalvex: {
        CModePageDeviceID page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return false;
        controller = page.GetControllerType();
        serial = page.GetControllerSerialNumber();
        break;
    }
    case kBackLeica: {
        CModePageLeicaID page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return false;
        controller = page.GetControllerType();
        serial = page.GetSerialNumber();
        break;
    }
    case kBackLater: {
        CModePageDeviceID2 page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return false;
        controller = page.GetControllerType();
        const std::int32_t value = page.GetSerialNumber();
        // The record keeps a missing serial as 1.
        serial = value < 0 || value == kUnsetIdentitySerial ? 1 : static_cast<std::uint32_t>(value);
        break;
    }
    default:
        return false;
    }
    return m_device.valid && controller == m_device.controllerType && serial == m_device.serialNumber;
}

void CCameraHW::RefreshDeviceInfo() {
    if (!m_device.valid) {
        ReadDeviceInfo();
        return;
    }
    m_inquiry[0] = 0;
    if (m_backType == kBackCalvex || m_backType == kBackCalvexOld) {
        CModePageDeviceID page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return;
        m_device.controllerType = page.GetControllerType();
        m_device.firmwareVersion = page.GetControllerVersion();
        std::uint32_t flags = 0;
        const bool running = ReadStatusBits(flags) == kCamOK && (flags & 2) != 0;
        m_device.versionWords[0] = page.GetFPGAVersion(0, true);
        m_device.versionWords[1] = page.GetFPGAVersion(1, running);
        m_device.versionWords[2] = page.GetFPGAVersion(2, running);
        for (int i = 0; i < 3; ++i)
            m_device.versionWords[static_cast<std::size_t>(3 + i)] = page.GetFPGAVersion(i, false);
        if (m_backType == kBackCalvexOld && m_device.firmwareVersion >= 100 && ReadDeviceInfo() == kCamOK)
            ReadBackInfo();
    } else if (m_backType == kBackLater || m_backType == kBackLaterOld) {
        CModePageDeviceID2 page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return;
        m_device.firmwareVersion = page.GetFirmwareVersion();
        for (int i = 0; i < 3; ++i)
            m_device.versionWords[static_cast<std::size_t>(i)] = page.GetVersionWord(i);
        m_device.versionWords[3] = page.GetVersionWord3();
        m_device.versionByte = page.GetVersionByte();
        std::uint32_t word = 0;
        if (ReadBackWord(word) == kCamOK)
            m_device.backWordReply = static_cast<std::uint8_t>(word);
        m_device.slotCount = 0;
        if (m_device.firmwareVersion >= 133) {
            CModePageMemory2 memory;
            if (ReadModePage(memory, kPageMemory) == kCamOK)
                m_device.slotCount = memory.GetSlotCount();
        }
    }
}

int CCameraHW::ReadBackInfo() {
    m_backInfo.valid = false;
    SBackInfo& b = m_backInfo;
    switch (m_backType) {
    case kBackCalvex: {
        std::uint32_t flags = 0;
        if (ReadStatusBits(flags) != kCamOK || (flags & 2) == 0)
            return -1;
        CModePageBackEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -1;
        const std::uint32_t blockSize = m_device.disk.blockSize;
        if (blockSize == 0)
            return -1; // a back that reports no block size cannot hold a picture
        b.serialNumber = static_cast<std::int32_t>(page.GetSerialNumber() & 0x7FFFFFFF);
        b.modelNumber = page.GetHWType();
        b.firmwareValue = m_device.versionWords[1];
        for (int i = 0; i < 16; ++i) {
            b.gainTable[static_cast<std::size_t>(i)] = page.GetColumnA(i);
            b.offsetTable[static_cast<std::size_t>(i)] = page.GetColumnB(i);
        }
        b.ccdSerialNumber = page.GetCCDSerialNumber();
        b.sensorWidth = page.GetCCDWidth();
        b.sensorHeight = page.GetCCDHeight();
        b.ccdType = page.GetCCDType();
        b.orientation = page.GetCCDOrientation();
        b.adcOffset = page.GetADCOffset() == 0 ? 17 : page.GetADCOffset();
        b.adcGain = page.GetADCGain() == 1 ? 27 : page.GetADCGain();
        for (int i = 0; i < 3; ++i)
            b.referenceGray[static_cast<std::size_t>(i)] = page.GetReferenceGray(i);
        b.vendor = page.GetVendor();
        b.backValues = {b.adcOffset, b.adcGain, b.referenceGray[0]};
        const std::uint64_t width = b.sensorWidth;
        const std::uint64_t height = b.sensorHeight;
        const std::uint64_t blocks = width * height * 2 / blockSize < 22000 ? 16693 : 22189;
        m_state.pictureSize = static_cast<std::uint32_t>(blocks * blockSize);
        const std::int64_t needed = static_cast<std::int64_t>(width) * (static_cast<std::int64_t>(height) - 50) * 2;
        b.memoryLargeEnough = static_cast<std::int64_t>(m_device.pictureSize) >= needed;
        b.valid = true;
        // Both legacy memory slot records start empty.
        for (LegacySlotRecord& slot : m_legacySlots)
            slot[0] = 255;
        SetShootingTarget(1, false);
        return kCamOK;
    }
    case kBackLeica: {
        CModePageLeicaEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -1;
        b.modelNumber = page.GetHWType();
        b.orientationStep = 0;
        b.ccdSerialNumber = page.GetEEPROMValue();
        b.sensorWidth = page.GetSensorWidth() == 0 ? 4012 : page.GetSensorWidth();
        b.sensorValue3 = page.GetSensorValue3() == 0 ? 50 : page.GetSensorValue3();
        b.sensorValue4 = page.GetSensorValue4() == 0 ? 165 : page.GetSensorValue4();
        b.ccdType = 7;
        b.backValues = {b.sensorValue3, b.sensorValue4, 0};
        b.valid = true;
        m_state.captureValues[0] = 3876;
        m_state.captureValues[1] = 2584;
        m_state.pictureSize = 0x131A6C0;
        CModePageLeicaBody body;
        if (ReadModePage(body, kPageCameraBody) == kCamOK) {
            const std::uint8_t code = body.GetLensByte();
            if (code != 250)
                OnBackReset();
            SetBodyCode(code == 132 || code == 250 ? code : 133);
        }
        SetShootingTarget(1, false);
        return kCamOK;
    }
    case kBackLater: {
        const std::uint16_t firmware = m_connected ? m_device.firmwareVersion : 0;
        CModePageEEPROM page(firmware < 160);
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -1;
        b.serialNumber = static_cast<std::int32_t>(m_device.serialNumber);
        b.modelNumber = page.GetHWType();
        b.firmwareValue = m_device.firmwareVersion;
        b.orientationStep = 1;
        b.ccdSerialNumber = page.GetEEPROMValue() & 0xFFFF;
        b.sensorWidth = page.GetSensorValue(1);
        b.sensorHeight = page.GetSensorValue(2);
        b.sensorValue3 = page.GetSensorValue(3);
        b.sensorValue4 = page.GetSensorValue(4);
        b.ccdType = page.GetSensorCode();
        b.sensorVariant = page.GetEEPROMByte();
        b.eepromWord = page.GetEEPROMWord();
        b.productionYear = page.GetProductionYear();
        b.productionMonth = page.GetProductionMonth();
        b.productionDay = page.GetProductionDay();
        SEEPROMTable table;
        b.hasTable = page.GetTable(table);
        b.tableEntries = {};
        b.tableColumnA = {};
        b.tableColumnB = {};
        b.tableValues = {};
        if (b.hasTable) {
            for (std::size_t i = 0; i < 16; ++i) {
                b.tableEntries[i] = {static_cast<std::uint8_t>(table.columnA[i]),
                                     static_cast<std::uint8_t>(table.columnB[i]), table.columnC[i]};
                b.tableColumnA[i] = static_cast<std::int16_t>(table.columnA[i]);
                b.tableColumnB[i] = static_cast<std::int16_t>(table.columnB[i]);
            }
            b.tableValues = {table.values[0], table.values[1]};
        }
        if (b.modelNumber != 17 && b.modelNumber != 24 && b.modelNumber != 27)
            b.multiShotSupport = false;
        const bool implausible =
            m_device.invalidSerial || page.GetSensorCode() == 0xFF || b.eepromWord == 0xFFFF ||
            (page.GetEEPROMValue() & 0xFFFF) == 0xFFFF ||
            static_cast<std::uint16_t>(b.productionYear - 2005) > 45 || b.productionMonth == 0 ||
            b.productionMonth > 12 || b.productionDay == 0 || b.productionDay >= 32;
        if (implausible) {
            m_device.invalidSerial = true;
            b.eepromWord = 0;
            b.sensorWidth = 4192;
            b.modelNumber = 0;
            b.orientationStep = 0;
            b.ccdSerialNumber = 0;
            b.ccdType = 6;
            b.sensorHeight = 5520;
            b.sensorValue3 = 0;
            b.sensorValue4 = 194;
            b.multiShotSupport = false;
        }
        if (b.ccdType == 9) {
            b.sensorWidth = 7680;
            b.sensorHeight = 5504;
            b.orientationStep = 0;
        }
        b.hardwareType = static_cast<std::uint16_t>(b.modelNumber);
        b.backValues = {b.sensorValue3, b.sensorValue4, b.eepromWord};
        b.valid = true;
        if (IsConnected() != nullptr && m_device.firmwareVersion == 165) {
            CModePageCapture2 capture(true);
            b.longCapturePage = ReadModePage(capture, kPageCapture) == kCamOK && capture.Holds(75, 1);
        }
        return kCamOK;
    }
    default:
        return -1;
    }
}

bool CCameraHW::VerifyBackInfo() {
    switch (m_backType) {
    case kBackCalvex: {
        CModePageBackEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return false;
        return m_backInfo.valid &&
               static_cast<std::int32_t>(page.GetSerialNumber() & 0x7FFFFFFF) == m_backInfo.serialNumber &&
               page.GetHWType() == m_backInfo.modelNumber;
    }
    case kBackLeica: {
        CModePageLeicaEEPROM page;
        return ReadModePage(page, kPageEEPROM) == kCamOK && m_backInfo.valid &&
               page.GetHWType() == m_backInfo.modelNumber;
    }
    case kBackLater: {
        CModePageEEPROM page(!m_connected || m_device.firmwareVersion < 160);
        return ReadModePage(page, kPageEEPROM) == kCamOK && m_backInfo.valid &&
               page.GetHWType() == m_backInfo.modelNumber;
    }
    default:
        return false;
    }
}

int CCameraHW::EnsureBackInfo() {
    return VerifyBackInfo() ? kCamOK : ReadBackInfo();
}

// ---- getters ----

const CCameraHW::SBackInfo* CCameraHW::GetBackInfo() const {
    return m_connected && m_backInfo.valid ? &m_backInfo : nullptr;
}

std::uint32_t CCameraHW::GetSerialNumber() const {
    if (m_backType == kBackLeica || m_backType == kBackLater)
        return m_connected && m_device.valid ? m_device.serialNumber : 0;
    return m_backInfo.valid ? static_cast<std::uint32_t>(m_backInfo.serialNumber) : 0;
}

std::uint32_t CCameraHW::GetDeviceSerial() const {
    return m_connected && m_device.valid ? m_device.serialNumber : 0;
}

std::uint32_t CCameraHW::GetControllerType() const {
    return m_connected && m_device.valid ? m_device.controllerType : 0;
}

std::uint32_t CCameraHW::GetFirmwareVersion() const {
    return m_connected && m_device.valid ? m_device.firmwareVersion : 0;
}

std::uint32_t CCameraHW::GetMemoryMegabytes() const {
    return m_connected && m_device.valid ? m_device.memorySize >> 20 : 0;
}

bool CCameraHW::GetSerialText(std::string& text) {
    text.clear();
    switch (m_backType) {
    case kBackCalvex:
        if (m_backInfo.valid) {
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "KZ%08ld", static_cast<long>(m_backInfo.serialNumber));
            text = buffer;
        }
        break;
    case kBackLeica: {
        CModePageLeicaID page;
        if (ReadModePage(page, kPageDeviceID) == kCamOK)
            text = page.GetIdentificationText();
        break;
    }
    case kBackLater:
        if (!m_backInfo.valid)
            break;
        if (m_backInfo.modelNumber == 19 || m_backInfo.modelNumber == 20)
            text = m_device.identificationText.data();
        else if (m_owner != nullptr)
            text = m_owner->GetBackNameText();
        break;
    default:
        break;
    }
    return !text.empty();
}

bool CCameraHW::GetRevisionText(std::string& text) const {
    text.clear();
    if (!m_connected || !m_device.valid)
        return false;
    if (m_inquiry[0] != 0) {
        for (std::size_t i = 32; i < m_inquiry.size() && m_inquiry[i] >= 32; ++i)
            text.push_back(static_cast<char>(m_inquiry[i]));
    } else {
        text = std::to_string(m_device.firmwareVersion);
    }
    return true;
}

std::uint32_t CCameraHW::GetModelNumber() const {
    return m_backInfo.valid ? m_backInfo.modelNumber : 0;
}

int CCameraHW::GetModelCode() const {
    if (!m_backInfo.valid)
        return 0;
    switch (m_backType) {
    case kBackLegacy:
        return 4;
    case kBackCalvex:
        return m_backInfo.ccdType == 4 ? 10 : m_backInfo.ccdType == 6 ? 12 : 0;
    case kBackLeica:
        return 13;
    case kBackLater:
        if (m_backInfo.modelNumber == 15)
            return 17;
        return m_backInfo.modelNumber > 15 ? static_cast<int>(m_backInfo.modelNumber) : 15;
    default:
        return 0;
    }
}

int CCameraHW::GetCCDType() const {
    switch (m_backType) {
    case kBackCalvex:
    case kBackLater:
        return m_backInfo.valid ? m_backInfo.ccdType : 4;
    case kBackLeica:
        return 7;
    default:
        return 2;
    }
}

std::uint32_t CCameraHW::GetCCDSerialNumber() const {
    if (!m_backInfo.valid)
        return 0;
    return m_backType == kBackCalvex ? m_backInfo.ccdSerialNumber : (m_backInfo.ccdSerialNumber & 0xFFFF);
}

int CCameraHW::GetSensorVariant() const {
    switch (m_backType) {
    case kBackCalvex:
        return 1;
    case kBackLeica:
        return 3;
    case kBackLater:
        return m_backInfo.valid ? m_backInfo.sensorVariant : 0;
    default:
        return 0;
    }
}

int CCameraHW::GetCalibrationGeneration() const {
    switch (m_backType) {
    case kBackLegacy:
    case kBackLegacy2:
        return 1;
    case kBackCalvex:
    case kBackCalvexOld:
    case 6:
        return 2;
    case kBackLeica:
    case kBackLater:
    case kBackLaterOld: {
        const int ccd = GetCCDType();
        return ccd == 8 || ccd == 9 || ccd == 10 ? 4 : 3;
    }
    default:
        return 0;
    }
}

int CCameraHW::GetImageWidth() const {
    if (m_backType == kBackLegacy)
        return GetCCDPictureWidth(GetCCDType(), false);
    if (!m_backInfo.valid)
        return 0;
    if (m_backType == kBackCalvex || m_backType == kBackLeica || m_backType == kBackLater)
        return m_backInfo.sensorWidth;
    return 0;
}

bool CCameraHW::GetSensorSize(int& width, int& height) const {
    if (m_backType != kBackLater || !m_backInfo.valid)
        return false;
    width = m_backInfo.sensorWidth;
    height = m_backInfo.sensorHeight;
    return true;
}

std::int16_t CCameraHW::GetOrientationAngle() const {
    if (!m_backInfo.valid)
        return 0;
    switch (m_backType) {
    case kBackCalvex:
        return static_cast<std::int16_t>(m_backInfo.orientation * 90 - 180);
    case kBackLeica:
        return static_cast<std::int16_t>(m_backInfo.orientationStep * 90 - 180);
    case kBackLater:
        return static_cast<std::int16_t>(m_backInfo.orientationStep * 90);
    default:
        return 0;
    }
}

std::uint16_t CCameraHW::GetHardwareRevision() {
    switch (m_backType) {
    case kBackCalvex: {
        CModePageDeviceID page;
        if (ReadModePage(page, kPageDeviceID) != kCamOK)
            return 0;
        std::uint16_t revision = static_cast<std::uint16_t>(page.GetVendor() * 256);
        std::uint32_t flags = 0;
        if (ReadStatusBits(flags) == kCamOK && (flags & 2) != 0) {
            CModePageBackEEPROM eeprom;
            if (ReadModePage(eeprom, kPageEEPROM) == kCamOK)
                revision = static_cast<std::uint16_t>(revision + eeprom.GetVendor());
        }
        return revision;
    }
    case kBackLeica:
        return 0x0303;
    case kBackLater:
        return static_cast<std::uint16_t>(m_device.revisionByte * 257);
    default:
        return 0;
    }
}

int CCameraHW::GetBoardIds(std::array<std::uint32_t, 3>& ids) {
    ids = {};
    if (m_backType == kBackLeica) {
        CModePageLeicaID page;
        const int result = ReadModePage(page, kPageDeviceID);
        if (result == kCamOK) {
            std::array<char, 10> text{};
            CopyText(text, page.GetIdentificationText());
            ids = {TextWord(text, 0, 4), TextWord(text, 4, 4), 0};
        }
        return result;
    }
    if (m_backType == kBackLater) {
        const std::array<char, 10>& text = m_device.identificationText;
        ids = {TextWord(text, 0, 4), TextWord(text, 4, 4), TextWord(text, 8, 2)};
        return kCamOK;
    }
    return kCamWrongState;
}

int CCameraHW::ReadBackIdentityRecord(SBackIdentityRecord& record) {
    record = SBackIdentityRecord{};
    if (m_backType != kBackLater)
        return kCamWrongState;
    CModePageDeviceID2 id;
    if (ReadModePage(id, kPageDeviceID) != kCamOK)
        return kCamCommandFailed;
    CModePageEEPROM eeprom(!m_connected || m_device.firmwareVersion < 160);
    if (ReadModePage(eeprom, kPageEEPROM) != kCamOK)
        return kCamCommandFailed;
    record.valid = true;
    record.serialNumber = id.GetSerialNumber();
    std::array<char, 10> text{};
    CopyText(text, id.GetIdentificationText());
    record.identificationWords = {TextWord(text, 0, 4), TextWord(text, 4, 4)};
    record.revisionByte = id.GetRevisionByte();
    record.productionYear = eeprom.GetProductionYear();
    record.productionMonth = eeprom.GetProductionMonth();
    record.productionDay = eeprom.GetProductionDay();
    record.modelNumber = eeprom.GetHWType();
    record.ccdSerialNumber = eeprom.GetEEPROMValue();
    record.eepromWord = eeprom.GetEEPROMWord();
    record.ccdType = eeprom.GetSensorCode();
    for (int i = 0; i < 4; ++i)
        record.sensorValues[static_cast<std::size_t>(i)] = eeprom.GetSensorValue(i + 1);
    return kCamOK;
}

int CCameraHW::GetBaseISO() const {
    if (m_backType == kBackLater && m_state.baseISO != 0)
        return static_cast<int>(m_state.baseISO);
    const int ccd = GetCCDType();
    return ccd == 7 || ccd == 8 ? 100 : 50;
}

double CCameraHW::GetMaxISO() const {
    double value = 0.0;
    if (CDebugManager* debug = GetDebugManager(); debug != nullptr && debug->GetKeyDouble("maxiso", value))
        return value;
    if (m_backType == kBackLater && m_state.baseISO != 0 && m_state.isoLimit != 0)
        return static_cast<double>(m_state.baseISO) * m_state.isoLimit;
    const int ccd = GetCCDType();
    return ccd == 7 || ccd == 8 ? 800.0 : 400.0;
}

double CCameraHW::GetChannelGainFactor() const {
    if (m_backType == kBackCalvex)
        return 1.56;
    if (m_backType == kBackLeica || m_backType == kBackLater)
        return 2.85;
    return 1.0;
}

double CCameraHW::GetPixelValueScale() const {
    if (m_backType == kBackCalvex || m_backType == kBackLeica || m_backType == kBackLater)
        return (1.0 / 32768.0) / GetChannelGainFactor();
    return 3.0 / 65536.0;
}

double CCameraHW::GetSignalScale() const {
    return GetPixelValueScale() / (GetCCDType() == 3 ? 1.3e-5 : 7.5e-6);
}

// ---- sensor tables ----

int CCameraHW::GetCCDPictureWidth(int ccdType, bool later) {
    switch (ccdType) {
    case 3: return 4090;
    case 4:
    case 6: return later ? 4096 : 4090;
    case 7: return 3884;
    case 8: return 6542;
    case 9: return 7262;
    default: return 3120;
    }
}

int CCameraHW::GetCCDPictureHeight(int ccdType, bool later, bool second) {
    switch (ccdType) {
    case 3: return 4090;
    case 4:
        if (second)
            return 3070;
        return later ? 4096 : 4090;
    case 6: return later ? 5456 : 5450;
    case 7: return 2592;
    case 8: return 4916;
    case 9: return 5456;
    default: return 2060;
    }
}

int CCameraHW::GetRawWidth(int ccdType) {
    switch (ccdType) {
    case 4:
    case 6: return 4192;
    case 7: return 4012;
    case 8: return 6960;
    case 9: return 7680;
    default: return 0;
    }
}

int CCameraHW::GetRawHeight(int ccdType) {
    switch (ccdType) {
    case 4: return 4160;
    case 6: return 5520;
    case 7: return 2684;
    case 8: return 4964;
    case 9: return 5504;
    default: return 0;
    }
}

int CCameraHW::GetFirstColumn(int ccdType, bool flag) {
    switch (ccdType) {
    case 4:
    case 6: return flag ? 22 : 30;
    case 7: return flag ? 44 : 48;
    case 8:
    case 9: return flag ? 18 : 38;
    default: return 0;
    }
}

int CCameraHW::GetDarkColumnCount(int ccdType) {
    switch (ccdType) {
    case 4:
    case 6: return 44;
    case 7: return 64;
    case 8: return 65;
    case 9: return 66;
    default: return 0;
    }
}

int CCameraHW::GetLastDarkColumn(int ccdType) {
    switch (ccdType) {
    case 4:
    case 6: return 44 + 4080;
    case 7: return 64 + 3876;
    case 8: return 65 + 6496;
    case 9: return 66 + 7216;
    default: return 0;
    }
}

int CCameraHW::GetFirstRow(int ccdType) {
    switch (ccdType) {
    case 4:
    case 6: return 22;
    case 7: return 29;
    case 8:
    case 9: return 19;
    default: return 0;
    }
}

int CCameraHW::GetRawStride(int ccdType) {
    switch (ccdType) {
    case 4:
    case 6: return 4144;
    case 8: return 6626;
    case 9: return 7346;
    default: return -1;
    }
}

int CCameraHW::GetLiveLineLimit(int ccdType, bool later) {
    const int base = GetCCDPictureHeight(ccdType, later, false) + GetFirstColumn(ccdType, true);
    switch (ccdType) {
    case 3: return 4090;
    case 4:
    case 6: return base - 8;
    case 7: return base - 4;
    case 8:
    case 9: return base - 24;
    default: return 2060;
    }
}

// ---- capabilities ----

bool CCameraHW::GetSixteenShotPattern(std::array<std::int8_t, 16>& first, std::array<std::int8_t, 16>& second) const {
    if ((m_backType != kBackCalvex && m_backType != kBackLater) || !SupportsMultiShot())
        return false;
    if (m_backType == kBackCalvex) {
        static constexpr std::array<std::int8_t, 16> kFirst6{1, 1, -1, -1, 1, 1, -1, -1, 0, 0, -2, -2, 0, 0, -2, -2};
        static constexpr std::array<std::int8_t, 16> kSecond6{3, 1, 3, 1, 2, 0, 2, 0, 3, 1, 3, 1, 2, 0, 2, 0};
        static constexpr std::array<std::int8_t, 16> kFirst{1, -1, 1, -1, 0, -2, 0, -2, 1, -1, 1, -1, 0, -2, 0, -2};
        static constexpr std::array<std::int8_t, 16> kSecond{0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 3, 3, 1, 1, 3, 3};
        const bool six = GetCCDType() == 6;
        first = six ? kFirst6 : kFirst;
        second = six ? kSecond6 : kSecond;
        return true;
    }
    const auto& xs = m_backInfo.tableColumnA;
    const auto& ys = m_backInfo.tableColumnB;
    const auto [xMin, xMax] = std::minmax_element(xs.begin(), xs.end());
    const auto [yMin, yMax] = std::minmax_element(ys.begin(), ys.end());
    for (std::size_t i = 0; i < 16; ++i) {
        const int lx = Level(xs[i], *xMin, *xMax);
        const int ly = Level(ys[i], *yMin, *yMax);
        switch (m_backInfo.orientationStep) {
        case 0: first[i] = static_cast<std::int8_t>(3 - ly); second[i] = static_cast<std::int8_t>(lx); break;
        case 1: first[i] = static_cast<std::int8_t>(3 - lx); second[i] = static_cast<std::int8_t>(3 - ly); break;
        case 2: first[i] = static_cast<std::int8_t>(ly); second[i] = static_cast<std::int8_t>(3 - lx); break;
        case 3: first[i] = static_cast<std::int8_t>(lx); second[i] = static_cast<std::int8_t>(ly); break;
        default: break;
        }
    }
    return true;
}

bool CCameraHW::SupportsMultiShot() const {
    switch (m_backType) {
    case kBackLater:
        return m_backInfo.valid && m_backInfo.multiShotSupport && m_connected && m_device.valid &&
               m_device.firmwareVersion >= 162;
    case kBackLegacy:
        return m_backInfo.valid;
    case kBackCalvex:
        return m_device.firmwareVersion >= 135 && m_backInfo.valid;
    default:
        return false;
    }
}

bool CCameraHW::HasLiveVideo() const {
    const bool capable = (m_backType == kBackCalvex && m_device.firmwareVersion > 135) ||
                         (m_backType == kBackLater && BodyControlCanRunLiveVideo());
    return capable && m_backInfo.valid;
}

bool CCameraHW::CanAdjustDuringLiveVideo() const {
    return m_backType == kBackLater && BodyControlCanRunLiveVideo() && BodyControlCanAdjustLiveVideo() &&
           m_backInfo.valid;
}

int CCameraHW::GetLiveVideoMode() const {
    if (!m_backInfo.valid)
        return 0;
    if (m_backType == kBackCalvex && m_device.firmwareVersion >= 136)
        return 385;
    if (m_backType == kBackLater && BodyControlCanRunLiveVideo())
        return 65;
    return 0;
}

int CCameraHW::GetProtocolLevel() const {
    if (m_backType == kBackLeica)
        return 0x30;
    if (m_backType == kBackLater)
        return m_device.firmwareVersion > 133 ? 0x31 : 0x30;
    return 0;
}

bool CCameraHW::StoresCalibrationInBack() const {
    if (m_backType != kBackLater)
        return false;
    const int ccd = GetCCDType();
    if (ccd == 4 || ccd == 8 || ccd == 9)
        return true;
    if (ccd == 6) {
        if (m_device.firmwareVersion >= 166)
            return true;
        if (m_device.firmwareVersion == 165)
            return m_backInfo.longCapturePage;
    }
    return false;
}

bool CCameraHW::CanCapture(bool flag, int kind) {
    switch (m_backType) {
    case kBackLegacy:
        return true;
    case kBackLeica:
        return kind != 1 && kind != 2;
    case kBackCalvex:
        if (!m_backInfo.valid || !m_backInfo.memoryLargeEnough)
            return false;
        return kind == 1 || kind == 2 ? SupportsMultiShot() : true;
    case kBackLater: {
        if ((kind == 1 || kind == 2) && !SupportsMultiShot())
            return false;
        if (!BodyControlIsBlackBox() && BodyControlRefusesCheckedCapture() && flag)
            return false;
        bool answer = true;
        if (SupportsBodyModeSetting())
            answer = (ExposureSettingsStoredShutterTime() & 0xFFFF) != 0;
        if (answer && m_state.statusBit14) {
            std::uint32_t flags = 0;
            answer = ReadStatusBits(flags) == kCamOK && !m_state.statusBit14;
        }
        return answer;
    }
    default:
        return false;
    }
}

bool CCameraHW::HasUsableBackInfo() const {
    if (!m_backInfo.valid)
        return false;
    if (m_backType == kBackCalvex)
        return m_backInfo.orientationStep == 0;
    return m_backType == kBackLeica || m_backType == kBackLater;
}
