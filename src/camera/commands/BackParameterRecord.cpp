#include "camera/commands/BackParameterRecord.h"

#include <cmath>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageEEPROM.h"
#include "imagefiles/K40Date.h"

namespace {

constexpr std::uint32_t kUnsetSerial = 1234567;

} // namespace

void CBackParameterRecord::ClearTable() {
    entries = {};
    tableValues = {};
    tableKind = kNoTable;
}

void CBackParameterRecord::CopyFullEntries() {
    for (std::size_t i = 0; i < fullEntries.size(); ++i)
        fullEntries[i] = SBackFullEntry{entries[i].a, entries[i].b, entries[i].c, 0};
}

bool CBackParameterRecord::ReadEEPROMData(CCameraHW& hw, bool readFromBack) {
    const CCameraHW::SBackInfo& info = hw.BackInfo();
    if (!info.valid)
        return false;
    const int type = hw.GetBackType();
    ccdSerialNumber = static_cast<std::uint16_t>(info.ccdSerialNumber);
    backValue1 = info.backValues[0];
    backValue2 = info.backValues[1];
    orientation = info.orientation;

    if (type == 3) {
        backValue3 = info.backValues[2];
        ccdType = info.ccdType;
        CModePageBackEEPROM page;
        if (hw.ReadModePage(page, kPageEEPROM) != 0 || !page.IsProgrammed())
            return false;
        hardwareType = page.GetHWType();
        pageVersion = page.GetVersion();
        const SBackEEPROMTable table = page.GetTable();
        if (table.valid) {
            for (std::size_t i = 0; i < 16; ++i) {
                entries[i].a = static_cast<std::uint8_t>(table.columnA[i] >> 4);
                entries[i].b = static_cast<std::uint8_t>(table.columnB[i] >> 4);
                entries[i].c = static_cast<std::uint8_t>(static_cast<int>(table.columnC[i]));
                if (i < 4)
                    fullEntries[i] = SBackFullEntry{table.columnA[i], table.columnB[i], entries[i].c, 0};
            }
            const auto piezo1 = static_cast<std::uint16_t>(static_cast<int>(table.piezo1));
            const auto piezo2 = static_cast<std::uint16_t>(static_cast<int>(table.piezo2));
            tableValues = {piezo1, piezo2, piezo1, piezo2};
            tableKind = table.secondForm ? kTableSecondForm : kTable;
        } else {
            ClearTable();
            fullEntries = {};
        }
        signature = page.GetSignatureNumber();
        productionYear = page.GetProductionYear();
        productionMonth = page.GetProductionMonth();
        productionDay = page.GetProductionDay();
        activeHours = page.GetStatistics(0) / 3600;
        statistics1 = page.GetStatistics(1);
        statistics23 = page.GetStatistics(2) + page.GetStatistics(3);
        lastValue = page.GetImageID();
        return true;
    }

    if (type == 5) {
        ccdType = 7;
        backValue3 = 0;
        CModePageLeicaEEPROM page;
        if (hw.ReadModePage(page, kPageEEPROM) != 0)
            return false;
        hardwareType = page.GetHWType();
        pageVersion = page.GetVersion();
        ClearTable();
        fullEntries = {};
        signature = page.GetSignatureNumber();
        productionYear = page.GetProductionYear();
        productionMonth = page.GetProductionMonth();
        productionDay = page.GetProductionDay();
        activeHours = page.GetStatistics(0) / 3600;
        statistics1 = page.GetStatistics(1);
        statistics23 = 0;
        lastValue = 0;
        return true;
    }

    if (type == 7) {
        backValue3 = info.backValues[2];
        ccdType = info.ccdType;
        if (!readFromBack) {
            hardwareType = info.hardwareType;
            pageVersion = hw.DeviceIdentity().firmwareVersion;
            if (info.hasTable) {
                for (std::size_t i = 0; i < 16; ++i)
                    entries[i] = SBackTableEntry{info.tableEntries[i][0], info.tableEntries[i][1], info.tableEntries[i][2]};
                tableValues = {info.tableValues[0], info.tableValues[1], info.tableValues[0], info.tableValues[1]};
                tableKind = kTable;
            } else {
                ClearTable();
            }
            CopyFullEntries();
            return info.valid;
        }
        const unsigned firmware = hw.IsConnected() != nullptr ? hw.DeviceIdentity().firmwareVersion : 0;
        CModePageEEPROM page(firmware < 160);
        if (hw.ReadModePage(page, kPageEEPROM) != 0)
            return false;
        hardwareType = page.GetHWType();
        pageVersion = page.GetVersion();
        ClearTable();
        SEEPROMTable table;
        if (page.GetTable(table)) {
            for (std::size_t i = 0; i < 16; ++i)
                entries[i] = SBackTableEntry{static_cast<std::uint8_t>(table.columnA[i]),
                                             static_cast<std::uint8_t>(table.columnB[i]), table.columnC[i]};
            tableValues = {table.values[0], table.values[1], table.values[0], table.values[1]};
            tableKind = kTable;
        }
        // The identity record's flag, which an identity write clears: a copy taken when the
        // back information was read would outlive it.
        if (hw.DeviceIdentity().invalidSerial || hw.DeviceIdentity().serialNumber == kUnsetSerial) {
            CK40_Date now;
            if (hw.GetOwner() != nullptr)
                hw.GetOwner()->GetDateTime(now);
            signature = 0;
            productionYear = now.m_year;
            productionMonth = now.m_month;
            productionDay = now.m_day;
        } else {
            signature = page.GetSignatureNumber();
            productionYear = page.GetProductionYear();
            productionMonth = page.GetProductionMonth();
            productionDay = page.GetProductionDay();
        }
        activeHours = page.GetStatistics(0) / 3600;
        statistics1 = page.GetStatistics(1);
        statistics23 = 0;
        lastValue = page.GetStatistics(2);
        CopyFullEntries();
        return true;
    }
    return false;
}
