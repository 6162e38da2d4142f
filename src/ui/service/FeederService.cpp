#include "ui/service/FeederService.h"

#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"

namespace {

constexpr std::int16_t kFeederSectionModelSpec = 16;
constexpr std::int16_t kFeederSectionScanner = 19;
constexpr int kFirstFeederName = 7;

} // namespace

void MoveMotorAndWait(CScannerSCSI* scanner, std::uint8_t motor, std::int32_t position, std::uint8_t command,
                      std::uint8_t flags) {
    if (scanner == nullptr)
        return;
    scanner->MoveMotor(motor, position, command, flags);
    scanner->WaitWhileBusy();
    scanner->HandlePendingEvents();
}

CScannerSCSI* GetCurrentFeederScanner(CDeviceManager* manager) {
    CDevice* device = manager != nullptr ? manager->GetCurrentDevice() : nullptr;
    return device != nullptr ? dynamic_cast<CScannerSCSI*>(device->GetScanner()) : nullptr;
}

QString GetFeederName(int feederType) {
    return QString::fromStdU16String(LocalizeMessage(kFeederSectionModelSpec, kFirstFeederName + feederType, u""));
}

QString GetScannerMessage(int number) {
    return QString::fromStdU16String(LocalizeMessage(kFeederSectionScanner, number, u""));
}
