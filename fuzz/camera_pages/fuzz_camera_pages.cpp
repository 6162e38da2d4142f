// Fuzzes the camera mode page readers and the calibration key lookup. The first byte picks
// the page class and whether it is read fixed or variable; the rest is the device's answer to
// every MODE SENSE (header included), delivered as far as it goes, so pages arrive short,
// long, with any announced length. Every getter then runs over what arrived. The same bytes
// are also scanned as a "Calibration.txt" text with a key taken from its first line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/commands/ModePageDisplay.h"
#include "camera/commands/ModePageEEPROM.h"
#include "camera/commands/ModePageLiveVideo.h"
#include "camera/commands/ModePageMemory.h"
#include "camera/commands/ModePageRelay.h"
#include "camera/commands/ModePageService.h"
#include "camera/commands/ModePageStatus.h"
#include "devices/HWInterface.h"
#include "imagefiles/K40Date.h"

namespace {

class CPagesTransport : public CHWInterface {
public:
    CPagesTransport(const std::uint8_t* data, std::size_t size) : fData(data), fSize(size) {}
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

volatile std::uint64_t gPagesSink;

void UsePageValue(std::uint64_t value) {
    gPagesSink = gPagesSink + value;
}

template <typename Page> Page& Read(Page& page, CPagesTransport& transport) {
    page.Read(&transport, 0);
    UsePageValue(page.GetLength());
    return page;
}

void RunPages(std::uint8_t choice, CPagesTransport& transport) {
    const bool variable = (choice & 0x80) != 0;
    switch (choice & 0x0F) {
    case 0: {
        CModePageDeviceID p;
        Read(p, transport);
        UsePageValue(p.GetControllerSerialNumber() + p.GetFPGAVersion(2, true) + p.GetDiskBlockCount() + p.GetSerialBufferSize(true));
        CModePageDeviceID2 q;
        Read(q, transport);
        UsePageValue(q.GetIdentificationText().size() + q.GetStorageBlockLimit() + q.GetVersionWord(2));
        CModePageLeicaID r;
        Read(r, transport);
        UsePageValue(r.GetIdentificationText().size() + r.GetVersionByteB() + r.GetVersionWord(3));
        break;
    }
    case 1: {
        CModePageStatus p(variable);
        Read(p, transport);
        UsePageValue(static_cast<std::uint64_t>(p.GetOrientation()) + p.GetTemperature(1) + p.GetAdapter() + p.GetDate().m_year +
            static_cast<std::uint64_t>(p.GetADCVoltage()));
        CModePageStatus2 q(variable);
        Read(q, transport);
        UsePageValue(static_cast<std::uint64_t>(q.GetOrientation()) + q.GetLogSize() + static_cast<std::uint64_t>(q.GetVoltage(7)) +
            q.GetDate().m_second);
        CModePageShortStatus s(8);
        Read(s, transport);
        s.CopyStatusFrom(p);
        s.ClearState();
        UsePageValue(s.GetStatusBits());
        break;
    }
    case 2: {
        CModePageMemory p = variable ? CModePageMemory() : CModePageMemory(choice >> 4);
        Read(p, transport);
        for (int i = 0; i < 300; ++i)
            UsePageValue(p.GetSlot(i).fileId);
        CModePageMemory2 q;
        Read(q, transport);
        UsePageValue(MemoryPageText(q).size());
        q.SetSlotState(3, 1);
        break;
    }
    case 3: {
        CModePageCapture2 p(variable);
        Read(p, transport);
        UsePageValue(p.GetCaptureFlags() + p.GetMultiShotMode() + p.GetDeliveredValueB() + p.GetCaptureValues()[3]);
        p.SetOrientation(90);
        p.SetMultiShotMode(2);
        CModePageCapture c;
        Read(c, transport);
        UsePageValue(c.GetStatusLastTakePicture() + c.GetCrop(3));
        CModePageLeicaCapture l;
        Read(l, transport);
        UsePageValue(l.GetExtendedCaptureByte() + l.GetCaptureValues()[0]);
        break;
    }
    case 4: {
        CModePageLiveVideo p;
        Read(p, transport);
        UsePageValue(p.GetDarkLines() + p.GetCrop(3));
        CModePageLiveVideoCF q;
        Read(q, transport);
        UsePageValue(q.GetFrameValue());
        break;
    }
    case 5: {
        CModePageBackEEPROM p;
        Read(p, transport);
        const SBackEEPROMTable t = p.GetTable();
        UsePageValue(p.IsProgrammed() + p.ComputeCheckSum() + p.GetProductionSignature().size() + p.GetStatistics(4) +
            static_cast<std::uint64_t>(static_cast<std::int64_t>(t.columnC[15] * 64 + t.piezo2 * 256)));
        p.SetTable(t);
        CModePageEEPROM q(!variable);
        Read(q, transport);
        SEEPROMTable table;
        UsePageValue(q.GetTable(table) + table.values[2] + q.GetEEPROMByte() + q.GetProductionSignature().size());
        CModePageLeicaEEPROM l;
        Read(l, transport);
        UsePageValue(l.IsCheckSumGood() + l.GetStatistics(2));
        l.Erase();
        break;
    }
    case 6: {
        CModePageCameraBody p;
        Read(p, transport);
        UsePageValue(static_cast<std::uint64_t>(p.ApertureCodeToValue(choice) + p.ShutterTimeToCode(p.GetMaxShutterMicroSecs()) +
                                       CModePageCameraBody::RationalToApertureValue(p.GetShutterMicroSecs())));
        p.SetAperture(56);
        CModePageCameraBody2 q(variable);
        Read(q, transport);
        UsePageValue(q.GetExposureRanges()[5] + q.GetExposureValue() + q.GetBodyValue(8));
        CModePageLeicaBody l;
        Read(l, transport);
        UsePageValue(static_cast<std::uint64_t>(l.GetShutterCode() + CModePageLeicaBody::ApertureCode(l.GetAperture())));
        break;
    }
    case 7: {
        CModePageDisplaySetup p;
        Read(p, transport);
        UsePageValue(p.GetName().size() + p.GetWriteToCamera());
        CModePageDisplaySetupCF q;
        Read(q, transport);
        const SDisplayMessage m = q.GetMessage();
        UsePageValue(m.line1.size() + m.line2.size());
        CModePageLeicaDisplay l;
        Read(l, transport);
        UsePageValue(l.GetDisplayWord(8));
        CModePageI2Crelay r;
        Read(r, transport);
        for (std::uint8_t b : r.GetMessageData())
            UsePageValue(b);
        CModePageI2Crelay2 s(!variable);
        Read(s, transport);
        for (std::uint8_t b : s.GetMessageData())
            UsePageValue(b);
        UsePageValue(s.GetExtendedValue() + s.GetExtendedWord() + s.GetReplyByte(4));
        CModePageLCD lcd;
        Read(lcd, transport);
        CModePageCalibration c;
        Read(c, transport);
        CModePageDebugFeatures d;
        Read(d, transport);
        UsePageValue(lcd.GetHeight() + c.GetValue(1) + d.GetField(2));
        break;
    }
    default: {
        CModePageDisk d;
        Read(d, transport);
        UsePageValue(d.GetSerialNumber().size() + d.GetModelNumber().size() + static_cast<std::uint8_t>(d.GetTemperature()));
        CModePageCard c;
        Read(c, transport);
        UsePageValue(c.GetCardText().size() + c.GetCardValue(12));
        CModePageFAT f;
        Read(f, transport);
        UsePageValue(f.GetIdentification().size() + f.IsUsable());
        CModePageCardFAT n;
        Read(n, transport);
        UsePageValue(n.GetCardName().size());
        CModePageLogicalDisk g(!variable);
        Read(g, transport);
        UsePageValue(g.GetDiskValueC());
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    CPagesTransport transport(data + 1, size - 1);
    RunPages(data[0], transport);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t end = std::min(text.find_first_of("\r\n"), std::size_t{12});
    std::string line;
    UsePageValue(FindCalibrationKey(text, text.substr(0, std::min(end, text.size())), &line));
    UsePageValue(line.size());
    return 0;
}
