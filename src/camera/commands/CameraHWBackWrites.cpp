// Calibration and identity values written into the back's EEPROM and identity pages, the
// reboot and reconnect that follow such writes, and the back's log text.
#include <algorithm>

#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageEEPROM.h"
#include "camera/commands/ModePageStatus.h"
#include "devices/HWInterface.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint16_t kNeutralReferenceGray = 10000;
constexpr std::uint32_t kReconnectLimit = 8000;
constexpr std::uint32_t kReconnectTick = 250;
constexpr int kReconnectTimedOut = 251;
constexpr std::uint8_t kBackTextBuffer = 90;
// Firmware from which a type-7 back keeps a log text.
constexpr std::uint32_t kBackTextFirmware = 183;
// The log a back reports is cut to this size; the size comes from the back.
constexpr std::uint32_t kLargestBackText = 64u << 20;

} // namespace

int CCameraHW::WriteGainTable(const SBackEEPROMTable& table, std::uint32_t imageId) {
    if (m_backType != kBackCalvex)
        return -1;
    CModePageBackEEPROM page;
    if (ReadModePage(page, kPageEEPROM) != kCamOK)
        return -1;
    page.SetTable(table);
    page.SetImageID(imageId);
    return WriteModePage(page, kPageEEPROM) == kCamOK ? kCamOK : -1;
}

int CCameraHW::SetReferenceGray(const std::array<std::uint16_t, 3>& values) {
    if (m_backType != kBackCalvex)
        return -1;
    CModePageBackEEPROM page;
    if (ReadModePage(page, kPageEEPROM) != kCamOK)
        return -1;
    for (int i = 0; i < 3; ++i) {
        m_backInfo.referenceGray[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
        page.SetReferenceGray(i, values[static_cast<std::size_t>(i)]);
    }
    return WriteModePage(page, kPageEEPROM) == kCamOK ? kCamOK : -1;
}

int CCameraHW::SetSerialAndVendor(std::uint32_t serial, std::uint8_t vendor) {
    if ((m_backType != kBackCalvex && m_backType != kBackCalvexOld) || !m_device.valid)
        return -1;
    CModePageDeviceID page;
    if (ReadModePage(page, kPageDeviceID) != kCamOK)
        return -1;
    m_device.serialNumber = serial;
    page.SetControllerSerialNumber(serial);
    page.SetVendor(vendor);
    return WriteModePage(page, kPageDeviceID) == kCamOK ? kCamOK : -1;
}

int CCameraHW::SetModelNumber(std::uint8_t model) {
    if (m_backType != kBackLater)
        return -1;
    CModePageEEPROM page(!m_connected || m_device.firmwareVersion < 160);
    if (ReadModePage(page, kPageEEPROM) != kCamOK)
        return -1;
    page.SetHWType(model);
    m_backInfo.modelNumber = model;
    return WriteModePage(page, kPageEEPROM) == kCamOK ? kCamOK : -1;
}

int CCameraHW::WriteBackIdentity(const char* signature, std::uint8_t model, std::uint8_t ccdType) {
    SBackInfo& info = m_backInfo;
    switch (m_backType) {
    case kBackCalvex: {
        CModePageBackEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -1;
        page.SetSerialNumber(static_cast<std::uint32_t>(info.serialNumber));
        page.SetCCDSerialNumber(info.ccdSerialNumber);
        page.SetADCOffset(info.adcOffset);
        page.SetADCGain(info.adcGain);
        page.SetVendor(info.vendor);
        if (signature != nullptr)
            page.SetProductionSignature(signature);
        page.SetTable(page.GetTable());
        const bool changed = page.GetHWType() != model || page.GetCCDType() != ccdType;
        page.SetHWType(model);
        page.SetCCDType(ccdType);
        if (ccdType == 4 || ccdType == 6) {
            page.SetVendor(ccdType == 4 ? 2 : 3);
            page.SetCCDWidth();
            page.SetCCDHeight(ccdType == 4 ? 4130 : 5491);
        }
        page.SetVendor(0);
        page.SetIRFilter();
        for (int i = 0; i < 3; ++i) {
            info.referenceGray[static_cast<std::size_t>(i)] = kNeutralReferenceGray;
            page.SetReferenceGray(i, kNeutralReferenceGray);
        }
        const int result = WriteModePage(page, kPageEEPROM);
        if (result == kCamOK && changed) {
            RebootBack(0);
            Wait(m_progress, 5000);
        }
        return result;
    }
    case kBackLeica: {
        CModePageLeicaID id;
        if (ReadModePage(id, kPageDeviceID) != kCamOK)
            return -1;
        const auto serial = static_cast<std::uint32_t>(info.serialNumber);
        const bool serialChanged = id.GetSerialNumber() != serial;
        id.SetSerialNumber(serial);
        const int idResult = WriteModePage(id, kPageDeviceID);
        if (idResult != kCamOK)
            return idResult;
        CModePageLeicaEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -1;
        if (signature != nullptr)
            page.SetProductionSignature(signature);
        if (serialChanged) {
            page.ClearEEPROMWord();
            page.ClearHWType();
            page.SetSensorCode();
            page.SetSensorWidth();
            page.SetSensorHeight();
            page.SetSensorValue3(14);
            page.SetSensorValue4(185);
            info.sensorValue3 = 14;
            info.sensorValue4 = 185;
        }
        // The checksum covers every value written above.
        page.UpdateCheckSum();
        const int result = WriteModePage(page, kPageEEPROM);
        if (result == kCamOK && serialChanged) {
            RebootBack(0);
            Wait(m_progress, 4500);
            ReapplyTargetAndBody();
        }
        return result;
    }
    case kBackLater: {
        CModePageDeviceID2 id;
        if (ReadModePage(id, kPageDeviceID) != kCamOK)
            return -1;
        id.SetSerialNumber(info.serialNumber);
        const int idResult = WriteModePage(id, kPageDeviceID);
        if (idResult != kCamOK)
            return idResult;
        m_device.serialNumber = static_cast<std::uint32_t>(info.serialNumber);
        info.firmwareValue = m_device.firmwareVersion;
        CModePageEEPROM page(!m_connected || m_device.firmwareVersion < 160);
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -1;
        const bool changed = page.GetSensorCode() != ccdType || page.GetHWType() != model;
        if (signature != nullptr)
            page.SetProductionSignature(signature);
        page.SetHWType(model);
        info.hardwareType = model;
        page.SetEEPROMValue(info.ccdSerialNumber);
        page.SetEEPROMWord(info.eepromWord);
        page.SetSensorCode(ccdType);
        page.ClearEEPROMByte();
        const int result = WriteModePage(page, kPageEEPROM);
        m_device.invalidSerial = false;
        if (result == kCamOK && changed) {
            RebootBack(0);
            Wait(m_progress, 6500);
            ReapplyTargetAndBody();
        }
        return result;
    }
    default:
        return -1;
    }
}

int CCameraHW::RebootAndReconnect(bool reboot) {
    if (reboot) {
        CardDirectoryFree();
        m_state.shootingTarget = 0;
        if (m_backType == kBackLater)
            m_device.card.readTime = 0;
        RebootBack(6);
        if (m_interface != nullptr) {
            m_interface->Disconnect();
            m_interface->SetConnected(false);
        }
        return 1;
    }
    if (m_interface == nullptr)
        return kReconnectTimedOut;
    if (!m_interface->IsConnected()) {
        const std::uint32_t start = Now();
        while (!m_interface->Connect()) {
            const std::uint32_t waited = Now() - start;
            if (waited >= kReconnectLimit || m_clock == nullptr)
                return kReconnectTimedOut;
            if (m_progress != nullptr) {
                m_progress->SetFraction(static_cast<double>(waited) / kReconnectLimit);
                m_progress->IsCancelled();
            }
            Wait(nullptr, kReconnectTick);
        }
    }
    RefreshDeviceInfo();
    if (m_backType != kBackLater) {
        SetShootingTarget(1, false);
        if (m_backType == kBackLeica)
            m_state.bodyCode = 99;
        SetCameraBody(m_state.bodyCode, false);
    }
    return kCamOK;
}

int CCameraHW::SetRebootWait(bool prepare) {
    if (!prepare)
        return RebootAndReconnect(false);
    CardDirectoryFree();
    m_state.shootingTarget = 0;
    if (m_backType == kBackLater)
        m_device.card.readTime = 0;
    if (m_interface != nullptr) {
        m_interface->Disconnect();
        m_interface->SetConnected(false);
    }
    return 1;
}

void CCameraHW::ReapplyTargetAndBody() {
    if (m_backType != kBackLeica && m_backType != kBackLater)
        return;
    SetShootingTarget(m_state.shootingTarget, false);
    const std::int32_t previous = m_state.bodyCode;
    m_state.bodyCode = 99;
    SetCameraBody(previous, false);
}

std::unique_ptr<char[]> CCameraHW::ReadBackText(std::uint32_t& size) {
    const std::uint32_t wanted = size;
    size = 0;
    if (m_backType != kBackLater || !m_connected || !m_device.valid || m_device.firmwareVersion < kBackTextFirmware)
        return nullptr;
    CModePageStatus2 page(true);
    if (ReadModePage(page, kPageStatus) != kCamOK)
        return nullptr;
    UpdateFromStatus2(page);
    const std::uint32_t textSize = std::min(page.GetLogSize(), kLargestBackText) & ~511u;
    if (textSize == 0 || textSize < wanted)
        return nullptr;
    auto text = std::make_unique<char[]>(std::size_t{textSize} + 1);
    if (ReadDataBuffer(0, kBackTextBuffer, text.get(), textSize, false) < 0)
        return nullptr;
    text[textSize] = '\0';
    size = textSize;
    return text;
}
