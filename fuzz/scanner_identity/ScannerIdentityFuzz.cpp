// Fuzzes the SCSI scanner's identification and configuration load. The input is the scanner's
// side of the conversation: every data-in command (INQUIRY, the busy word, MODE SENSE of the
// status, CCD, Focus and Conf pages, READ BUFFER of the parameter block) takes the next bytes
// of the input as its answer, as far as they go, and a byte of the input picks each command's
// status. So the model, the firmware digits, the page counts and texts and the parameter rows
// all come from the input; the buffer gauge computed from the inquiry must stay a percentage.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "devices/HWInterface.h"
#include "scanner/ScannerSCSI.h"

namespace {

class CScannerIdentityTransport : public CHWInterface {
public:
    CScannerIdentityTransport(const std::uint8_t* data, std::size_t size) : fData(data), fSize(size) {}

    std::int16_t SendCommand(const std::uint8_t cdb[], std::uint32_t length, void* data, bool) override {
        fLastStatus = 0;
        fLastDataInCount = 0;
        if (fSize == 0)
            return 0;
        // The first byte of each answer: status 2 (with a sense code) when its low bits are 3.
        const std::uint8_t control = Take(1)[0];
        if ((control & 3) == 3) {
            AddSenseCode(static_cast<std::uint32_t>(control) << 4);
            fLastStatus = 2;
            return 2;
        }
        if (SendsDataOut(cdb) || data == nullptr || length == 0)
            return 0;
        const std::size_t count = std::min<std::size_t>({length, fSize, 2048});
        std::memcpy(data, Take(count), count);
        fLastDataInCount = static_cast<std::int32_t>(count);
        return 0;
    }

private:
    const std::uint8_t* Take(std::size_t count) {
        const std::uint8_t* at = fData;
        fData += count;
        fSize -= count;
        return at;
    }

    const std::uint8_t* fData;
    std::size_t fSize;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 96) {
        CScannerSCSI probe;
        std::string serial;
        std::string name;
        probe.SetAllowedModels(0);
        probe.IdentifyDevice(nullptr, data, serial, name);
    }
    CScannerIdentityTransport transport(data, size);
    transport.SetTimeout(100);
    CScannerSCSI scanner;
    scanner.SetInterface(&transport);
    char name[29];
    scanner.GetDeviceName(name);
    // The buffer gauge from the answered inquiry's line counters stays a percentage.
    const int gauge = scanner.GetBufferFree();
    if (gauge < 0 || gauge > 100)
        __builtin_trap();
    scanner.ReportSenseCodes();
    scanner.SetInterface(nullptr);
    return 0;
}
