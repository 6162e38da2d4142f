#include "camera/commands/BackDiagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <string>

#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/commands/ModePageDisplay.h"
#include "camera/commands/ModePageEEPROM.h"
#include "camera/commands/ModePageLiveVideo.h"
#include "camera/commands/ModePageMemory.h"
#include "camera/commands/ModePageService.h"
#include "camera/commands/ModePageStatus.h"
#include "imagefiles/K40Date.h"
#include "platform/Clock.h"

namespace {

constexpr std::uint32_t kBytesPerLine = 32;
constexpr std::uint32_t kMaximumLines = 300;

const char* AdapterName(int code) {
    static const char* const kNames[] = {"UnknownAdapter", "MamiyaRZ67", "Mamiya645Pro", "FujiGX680",
                                         "Torvenmark5TT",  "Rollei600X", "MamiyaRB"};
    return code >= 0 && code <= 6 ? kNames[code] : nullptr;
}

// The body names of the camera body page (the codes of its body table).
const char* BodyName(int code) {
    switch (code) {
    case 100: return "Torvenmark KLX";
    case 101: return "Mamiya RZ67";
    case 108: return "Rollei 6008Int";
    case 110: return "Fuji GX680 1 or 2";
    case 112: return "Mamiya 645Pro";
    case 113: return "Fuji GX680 3";
    case 115: return "Rollei Others";
    case 119: return "Torvenmark KLD";
    case 120: return "Torvenmark KW";
    case 122: return "Horsemann Digiflex II";
    case 123: return "Rollei 6008AF";
    case 124: return "Mamiya RB";
    case 125: return "Manual";
    case 132: return "Leica R8";
    case 133: return "Leica R9";
    case 250: return "Black Box";
    default: return nullptr;
    }
}

} // namespace

CBackDiagnostics::CBackDiagnostics(CCameraHW* hw, CMillisecondClock* clock, std::FILE* file)
    : m_hw(hw), m_clock(clock), m_file(file) {}

void CBackDiagnostics::StartPhase(std::uint32_t expectedMilliseconds) {
    m_phaseStart = m_clock != nullptr ? m_clock->Now() : 0;
    m_phaseLength = expectedMilliseconds;
}

double CBackDiagnostics::GetProgress() const {
    if (m_clock == nullptr || m_phaseLength == 0)
        return 1.0;
    return std::min(1.0, double(m_clock->Now() - m_phaseStart) / m_phaseLength);
}

void CBackDiagnostics::Print(const char* format, ...) {
    if (m_file == nullptr)
        return;
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(needed));
    } else if (needed > 0) {
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(copy);
    for (char c : text) {
        if (c == '\n')
            std::fputc('\r', m_file);
        std::fputc(c, m_file);
    }
}

void CBackDiagnostics::HexDump(const void* data, std::uint32_t length, bool swapPairs) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t lines = 0;
    for (std::uint32_t position = 0; position < length && lines < kMaximumLines; position += kBytesPerLine, ++lines) {
        const std::uint32_t count = std::min(kBytesPerLine, length - position);
        std::uint8_t line[kBytesPerLine];
        std::copy_n(bytes + position, count, line);
        if (swapPairs)
            for (std::uint32_t i = 0; i + 1 < count; i += 2)
                std::swap(line[i], line[i + 1]);
        Print("%08X:", position);
        for (std::uint32_t i = 0; i < count; ++i)
            Print(" %02X", line[i]);
        for (std::uint32_t i = count; i < kBytesPerLine; ++i)
            Print("   ");
        Print("   '");
        for (std::uint32_t i = 0; i < count; ++i)
            Print("%c", line[i] >= 0x21 && line[i] <= 0x7E ? line[i] : ' ');
        Print("'\n");
    }
}

void CBackDiagnostics::DumpDeviceID() {
    CModePageDeviceID page;
    const int result = m_hw->ReadModePage(page, kPageDeviceID);
    Print("DeviceID (0x%x) %d:\n", kPageDeviceID, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" ControllerType: %d\n", page.GetControllerType());
    Print(" ControllerVersion: %d\n", page.GetControllerVersion());
    Print(" ControllerSerialNumber: %d\n", static_cast<int>(page.GetControllerSerialNumber()));
    Print(" Vendor: %d\n", page.GetVendor());
    Print(" Saved FPGAVersion: %d 0x%x 0x%x\n", page.GetFPGAVersion(0, false), page.GetFPGAVersion(1, false),
          page.GetFPGAVersion(2, false));
    Print(" Running FPGAVersion: %d 0x%x 0x%x\n", page.GetFPGAVersion(0, true), page.GetFPGAVersion(1, true),
          page.GetFPGAVersion(2, true));
    Print(" MemorySize: %d\n", static_cast<int>(page.GetMemorySize()));
    Print(" DiskBlockCount: %d\n", static_cast<int>(page.GetDiskBlockCount()));
    Print(" DiskBlockSize: %d\n", static_cast<int>(page.GetDiskBlockSize()));
    Print(" SerialBufferSize: %d\n", page.GetSerialBufferSize(false));
    Print(" SerialBufferSize: %d\n", page.GetSerialBufferSize(true));
}

void CBackDiagnostics::DumpStatus() {
    CModePageStatus page(true);
    const int result = m_hw->ReadModePage(page, kPageStatus);
    Print("Status (0x%x) %d:\n", kPageStatus, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" Bank state: %d\n", page.GetBankState());
    Print(" Back state: %d\n", page.GetBackState());
    Print(" Status bits: 0x%x\n", page.GetStatusBits());
    const CK40_Date date = page.GetDate();
    Print(" Date: %d/%d/%d %d:%02d:%02d\n", date.m_year, date.m_month, date.m_day, date.m_hour, date.m_minute,
          date.m_second);
    Print(" Orientation: %f\n", page.GetOrientation() / 64.0);
    Print(" BatteryStatus: %d\n", page.GetBatteryStatus());
    Print(" Temperature: %f %f %f\n", page.GetTemperature(0) / 256.0, page.GetTemperature(1) / 256.0, 0.0);
    const int adapter = page.GetAdapter();
    if (const char* name = AdapterName(adapter))
        Print(" Adapter: %s\n", name);
    else
        Print(" Adapter: %d\n", adapter);
    Print(" ADCVoltage: %f - Range >= 6.5\n", page.GetADCVoltage());
    const CCameraHW::SBackState& s = m_hw->State();
    Print(" Saved:\n");
    Print("   Rebooted: %d\n", m_hw->GetResetFlag() ? 1 : 0);
    Print("   RemoteExposure: %d\n", s.exposureSeen ? 1 : 0);
    Print("   PreviewReady: %d\n", s.previewFlags[0] ? 1 : 0);
    Print("   LiveVideoReady: %d\n", s.liveFrame ? 1 : 0);
    Print("   ButtonWasDown: %d\n", s.statusBit0 ? 1 : 0);
    Print("   RemoteSetupChanged: %d\n", s.remoteSetupChanged ? 1 : 0);
}

void CBackDiagnostics::DumpMemory() {
    const int type = m_hw->GetBackType();
    const int slots = type == kBackLegacy ? 2 : type == kBackCalvex ? m_hw->GetSlotCount() : 0;
    CModePageMemory page(slots);
    const int result = m_hw->ReadModePage(page, kPageMemory);
    Print("Memory (0x%x) %d:\n", kPageMemory, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" HeaderSize: %d\n", static_cast<int>(page.GetHeaderSize()));
    Print(" PreviewSize: %d\n", static_cast<int>(page.GetPreviewSize()));
    Print(" PictureSize: %d\n", static_cast<int>(page.GetPictureSize()));
    Print(" SlotCount: %d\n", page.GetSlotCount());
    static const char* const kStates[] = {"Free", "Filling", "Holding", "InUse", "Reading", "Writing"};
    const int held = std::min<int>(page.GetSlotCount(), slots);
    for (int i = 0; i < held; ++i) {
        const CModePageMemory::SSlot slot = page.GetSlot(i);
        Print("  %d: ", i);
        if (slot.state < 6)
            Print("%s ", kStates[slot.state]);
        else
            Print("%d ", slot.state);
        Print("%d %d\n", static_cast<int>(slot.backId), static_cast<int>(slot.fileId));
    }
}

void CBackDiagnostics::DumpCapture() {
    CModePageCapture page;
    const int result = m_hw->ReadModePage(page, kPageCapture);
    Print("Capture (0x%x) %d:\n", kPageCapture, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" ExposureTime: %d\n", static_cast<int>(page.GetExposureTime()));
    static const char* const kSequences[] = {"Idle", "Single shot", "Black shot", "4 shot", "16 shot", "Live video"};
    const int sequence = page.GetSequenceType();
    if (sequence <= 5)
        Print(" SequenceType: %s\n", kSequences[sequence]);
    else
        Print(" SequenceType: %d\n", sequence);
    Print(" ShotIndex: %d\n", page.GetShotIndex());
    Print(" PreDelay: %d\n", page.GetPreDelay());
    Print(" PostDelay: %d\n", page.GetPostDelay());
    Print(" FlashRechargeTime: %d\n", page.GetFlashRechargeTime());
    Print(" PiezoDelay: %d\n", page.GetPiezoDelay());
    // Column start, column end, row start, row end.
    Print(" Crop: %d %d %d %d\n", page.GetCrop(0), page.GetCrop(2), page.GetCrop(1), page.GetCrop(3));
    Print(" AdcOffset: %d\n", page.GetAdcOffset());
    Print(" AdcGain: %d\n", page.GetAdcGain());
    Print(" PreviewScale: %d\n", page.GetPreviewScale());
    Print(" GetPiezoCtrl: %d\n", page.GetPiezoControl());
    Print(" HPiezo: %d\n", page.GetHPiezo());
    Print(" VPiezo: %d\n", page.GetVPiezo());
    Print(" FanCtrl: %d\n", page.GetFanCtrl());
    Print(" StatusLastTakePicture: %d\n", static_cast<int>(page.GetStatusLastTakePicture()));
}

void CBackDiagnostics::DumpBackEEPROM() {
    CModePageBackEEPROM page;
    const int result = m_hw->ReadModePage(page, kPageEEPROM);
    Print("EEPROM (0x%x) %d:\n", kPageEEPROM, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" PiezoStuff: %f %f %d %d\n", double(page.GetPiezoStuff(0)), double(page.GetPiezoStuff(1)),
          page.GetTableFlags() & 1, (page.GetTableFlags() >> 1) & 1);
    for (int i = 0; i < 16; ++i)
        Print("  %d: %d %d %f\n", i, page.GetColumnA(i), page.GetColumnB(i), double(page.GetColumnC(i)));
    Print(" SerialNumber: %d\n", static_cast<int>(page.GetSerialNumber()));
    Print(" CCDOrientation: %d\n", page.GetCCDOrientation());
    Print(" ProductionSignature: %s %d/%d/%d\n", page.GetProductionSignature().c_str(), page.GetProductionYear(),
          page.GetProductionMonth(), page.GetProductionDay());
    Print(" HWType: %d\n", page.GetHWType());
    Print(" CCDSerialNumber: %d\n", static_cast<int>(page.GetCCDSerialNumber()));
    const int ccd = page.GetCCDType();
    if (ccd == 4)
        Print(" CCDType: Kodak KAF 16802C\n");
    else if (ccd == 6)
        Print(" CCDType: Kodak KAF 22000C\n");
    else
        Print(" CCDType: %d\n", ccd);
    Print(" CCDWidth: %d\n", page.GetCCDWidth());
    Print(" CCDHeight: %d\n", page.GetCCDHeight());
    Print(" ADCOffset: %d\n", page.GetADCOffset());
    Print(" ADCGain: %d\n", page.GetADCGain());
    Print(" Vendor: %d\n", page.GetVendor());
    const int filter = page.GetIRFilter();
    if (filter == 1)
        Print(" IRFilter: BG39\n");
    else if (filter == 2)
        Print(" IRFilter: BG40\n");
    else
        Print(" IRFilter: %d\n", filter);
    Print(" ReferenceGray: %d %d %d\n", page.GetReferenceGray(0), page.GetReferenceGray(1), page.GetReferenceGray(2));
    Print(" CheckSum: %d\n", page.GetCheckSum());
    Print(" Statistics: %d %d %d %d %d\n", static_cast<int>(page.GetStatistics(0)),
          static_cast<int>(page.GetStatistics(1)), static_cast<int>(page.GetStatistics(2)),
          static_cast<int>(page.GetStatistics(3)), static_cast<int>(page.GetStatistics(4)));
    Print(" ImageID: %d\n", static_cast<int>(page.GetImageID()));
}

void CBackDiagnostics::DumpCameraBody() {
    CModePageCameraBody page;
    const int result = m_hw->ReadModePage(page, kPageCameraBody);
    Print("CameraBody (0x%x) %d:\n", kPageCameraBody, result);
    if (result != 0)
        return;
    // The bytes as they stand, whatever the page version.
    const auto u16 = [&page](std::size_t offset) { return static_cast<int>(page.GetRaw16(offset)); };
    const auto u32 = [&page](std::size_t offset) { return static_cast<int>(page.GetRaw32(offset)); };
    Print(" Version: %d\n", page.GetVersion());
    Print(" Action: 0x%x\n", page.GetAction());
    const int body = page.GetCameraBody();
    if (const char* name = BodyName(body))
        Print(" CameraBody: %s\n", name);
    else
        Print(" CameraBody: %d\n", body);
    Print(" Aperture: %d\n", u16(7));
    Print(" ShutterMicroSecs: %d\n", u32(9));
    Print(" CurrentAperture: %d\n", u16(13));
    Print(" MaxAperture: %d\n", u16(17));
    Print(" MinAperture: %d\n", u16(15));
    Print(" ApertureType: %d\n", page.GetApertureType());
    Print(" CurrentShutterMicroSecs: %d\n", u32(20));
    Print(" MaxShutterMicroSecs: %d\n", u32(28));
    Print(" MinShutterMicroSecs: %d\n", u32(24));
    Print(" ShutterType: %d\n", page.GetShutterType());
    Print(" BatteryStatus: %d\n", page.GetBatteryStatus());
}

void CBackDiagnostics::DumpLiveVideo() {
    CModePageLiveVideo page;
    const int result = m_hw->ReadModePage(page, kPageLiveVideo);
    Print("LiveVideo (0x%x) %d:\n", kPageLiveVideo, result);
    if (result != 0)
        return;
    Print(" ImageType: %d\n", page.GetImageType());
    Print(" Crop: %d %d %d %d\n", page.GetCrop(0), page.GetCrop(1), page.GetCrop(2), page.GetCrop(3));
    Print(" SubsamplingCount: %d\n", page.GetSubsamplingCount());
    Print(" ExposureTime: %d\n", static_cast<int>(page.GetExposureTime()));
    Print(" PictuteByteSize: %d\n", static_cast<int>(page.GetPictureByteSize()));
    Print(" PixelsPerLine: %d\n", page.GetPixelsPerLine());
    Print(" ImageLines: %d\n", page.GetImageLines());
    Print(" DarkLines: %d\n", page.GetDarkLines());
}

void CBackDiagnostics::DumpDisk() {
    CModePageDisk page;
    const int result = m_hw->ReadModePage(page, kPageDisk);
    Print("Disk (0x%x) %d:\n", kPageDisk, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" InUse: %d\n", page.IsInUse() ? 1 : 0);
    Print(" DriveClassification: %d\n", page.GetDriveClassification());
    Print(" SerialNumber: %s\n", page.GetSerialNumber().c_str());
    Print(" ModelNumber: %s\n", page.GetModelNumber().c_str());
    Print(" NoOfCylinders: %d\n", page.GetNoOfCylinders());
    Print(" NoOfHeads: %d\n", page.GetNoOfHeads());
    Print(" NoOfSectorsPerTrack: %d\n", page.GetNoOfSectorsPerTrack());
    Print(" NoOfSectors: %d\n", static_cast<int>(page.GetNoOfSectors()));
    Print(" HWResetResults: %d\n", page.GetHWResetResults());
    Print(" Temperature: %d\n", page.GetTemperature());
}

void CBackDiagnostics::DumpFileTable() {
    CModePageFAT page;
    const int result = m_hw->ReadModePage(page, kPageFAT);
    Print("FAT (0x%x) %d:\n", kPageFAT, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" Identification: %s\n", page.GetIdentification().c_str());
    Print(" MaximumFileCount: %d\n", static_cast<int>(page.GetMaximumFileCount()));
    Print(" FileCount: %d\n", static_cast<int>(page.GetFileCount()));
    Print(" SmallSize: %d\n", static_cast<int>(page.GetSmallSize()));
    Print(" LargeSize: %d\n", static_cast<int>(page.GetLargeSize()));
    Print(" FirstBlock: %d\n", static_cast<int>(page.GetFirstBlock()));
    Print(" LastBlock: %d\n", static_cast<int>(page.GetLastBlock()));
    Print(" FATVersion: %d\n", static_cast<int>(page.GetFATVersion()));
}

void CBackDiagnostics::DumpDataSelection() {
    CModePageDataSelection page;
    const int result = m_hw->ReadModePage(page, kPageDataSelection);
    Print("DataSelection (0x%x) %d:\n", kPageDataSelection, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" BackID: %d\n", static_cast<int>(page.GetBackID()));
    Print(" FileID: %d\n", static_cast<int>(page.GetFileID()));
}

void CBackDiagnostics::DumpLCD() {
    CModePageLCD page;
    const int result = m_hw->ReadModePage(page, kPageLCD);
    Print("LCD (0x%x) %d:\n", kPageLCD, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" SamplesPerPixel: %d\n", page.GetSamplesPerPixel());
    Print(" BitsPerPixel: %d\n", page.GetBitsPerPixel());
    Print(" Width: %d\n", page.GetWidth());
    Print(" Height: %d\n", page.GetHeight());
}

void CBackDiagnostics::DumpDisplaySetup() {
    CModePageDisplaySetup page;
    const int result = m_hw->ReadModePage(page, kPageDisplaySetup);
    Print("DisplaySetup (0x%x) %d:\n", kPageDisplaySetup, result);
    if (result != 0)
        return;
    Print(" Version: %d\n", page.GetVersion());
    Print(" CameraBody: %d\n", page.GetCameraBody());
    Print(" ApertureIndex: %d\n", page.GetApertureIndex());
    Print(" ShutterIndex: %d\n", page.GetShutterIndex());
    Print(" WhiteBalance: %d\n", page.GetWhiteBalance());
    Print(" ISO: %d\n", page.GetISO());
    Print(" Name: %s\n", page.GetName().c_str());
    Print(" CameraDelay: %d\n", page.GetCameraDelay());
    Print(" Invert: %d\n", page.GetInvert() ? 1 : 0);
    Print(" Orientation: %d\n", page.GetOrientation());
    Print(" Sound: %d\n", page.GetSound() ? 1 : 0);
    Print(" ExposeFromBack: %d\n", page.GetExposeFromBack() ? 1 : 0);
    Print(" Adapter: %d\n", page.GetAdapter());
    Print(" LightOffDelay: %d\n", page.GetLightOffDelay());
    Print(" Splash: %d\n", page.GetSplash() ? 1 : 0);
    Print(" PostDelay: %d\n", page.GetPostDelay());
    Print(" FastCameraExpose: %d\n", page.GetFastCameraExpose() ? 1 : 0);
    Print(" ReadFromCamera: %d\n", page.GetReadFromCamera() ? 1 : 0);
    Print(" FlashSync: %d\n", page.GetFlashSync() ? 1 : 0);
    Print(" ContinuousFlushTimeout: %d\n", page.GetContinuousFlushTimeout());
    Print(" WriteToCamera: %d\n", page.GetWriteToCamera() ? 1 : 0);
}

void CBackDiagnostics::ListModePages() {
    if (m_file == nullptr)
        return;
    Print("List Mode Pages:\n");
    DumpStatus();
    DumpDeviceID();
    DumpMemory();
    DumpCapture();
    DumpBackEEPROM();
    DumpCameraBody();
    DumpLiveVideo();
    DumpDisk();
    DumpFileTable();
    DumpDataSelection();
    DumpLCD();
    DumpDisplaySetup();
}
