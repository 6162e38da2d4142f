// Fuzzes the film scanner's page readers. The first byte picks the page class; the rest is the
// scanner's answer to every MODE SENSE and LOG SENSE (header included), delivered as far as it
// goes, so pages arrive short, long, blank or with any announced length, counts and texts.
// Every getter and the fault and entry lists then run over what arrived.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "devices/HWInterface.h"
#include "scanner/LogPage.h"
#include "scanner/ScannerModePages.h"

namespace {

class CScannerPagesTransport : public CHWInterface {
public:
    CScannerPagesTransport(const std::uint8_t* data, std::size_t size) : fData(data), fSize(size) {}
    std::int16_t SendCommand(const std::uint8_t[], std::uint32_t length, void* data, bool) override {
        const std::size_t count = std::min<std::size_t>(length, fSize);
        if (data != nullptr && count != 0)
            std::memcpy(data, fData, count);
        fLastDataInCount = static_cast<std::int32_t>(count);
        fLastStatus = 0;
        return 0;
    }

private:
    const std::uint8_t* fData;
    std::size_t fSize;
};

volatile std::uint64_t gScannerPagesSink;

void UseScannerPageValue(std::uint64_t value) {
    gScannerPagesSink = gScannerPagesSink + value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    CScannerPagesTransport transport(data + 1, size - 1);
    switch (data[0] % 8) {
    case 0: {
        CModePageCCD page;
        page.ReadCopy(&transport, 0);
        SPixelFaults faults;
        if (page.UnpackFaults(faults)) {
            UseScannerPageValue(faults.list.size());
            UseScannerPageValue(page.PackFaults(faults));
        }
        UseScannerPageValue(page.GetCCDCenter() + page.GetFaultCount(2));
        break;
    }
    case 1: {
        CModePageFocus page;
        page.ReadCopy(&transport, data[0] >> 4);
        for (int k = 0; k < 256; ++k)
            UseScannerPageValue(static_cast<std::uint32_t>(page.GetEntryValue(k, k % 3)));
        UseScannerPageValue(static_cast<std::uint64_t>(page.GetUsableEntryCount()));
        break;
    }
    case 2: {
        CModePageConf page;
        page.ReadCopy(&transport, 0);
        for (EConfText t : {EConfText::eIdentity, EConfText::eScannerSerial, EConfText::eMainBoardSerial,
                            EConfText::eCCDSerial})
            UseScannerPageValue(page.GetText(t).size());
        break;
    }
    case 3: {
        CModePageDrum page;
        page.ReadCopy(&transport, 0);
        for (int wire = 11; wire <= 95; wire += 4)
            UseScannerPageValue(static_cast<std::uint32_t>(page.GetPosition(static_cast<EDrumPosition>(wire))));
        break;
    }
    case 4: {
        CModePageMainboard page;
        page.ReadCopy(&transport, 0);
        UseScannerPageValue(page.GetIntegrationTime() + page.GetScannedLines() + page.GetOffset(2) + page.GetShutter(0));
        CModePageMotorConv conv;
        conv.ReadCopy(&transport, 0);
        UseScannerPageValue(conv.GetWord(9));
        break;
    }
    case 5: {
        CModePageExtConf page;
        page.ReadCopy(&transport, 0);
        UseScannerPageValue(page.GetScid() + page.GetRsiz());
        CModePageScannerStatus status;
        status.ReadCopy(&transport, 0);
        UseScannerPageValue(status.GetByte19() + status.IsFilmStripLoaded());
        break;
    }
    case 6: {
        CModePageTiming page;
        page.ReadCopy(&transport, 0);
        UseScannerPageValue(page.GetTimeMinutes() + page.GetSecondSetting());
        CModePageMotorTable table;
        table.ReadCopy(&transport, 0);
        UseScannerPageValue(table.GetSelector());
        break;
    }
    default: {
        CLogPageInfo page;
        ReadLogPage(&transport, page);
        for (std::size_t at = 0; at < 56; ++at)
            UseScannerPageValue(page.GetCounter(at));
        UseScannerPageValue(page.GetNumberOfScans());
        break;
    }
    }
    return 0;
}
