// CScannerSCSI: the firmware and logic images of the program's "Firmware" folder, the version
// checks of the opening and the downloads: SEND (generation 2 from revision 178), the flash
// areas of the older generation 2 path and WRITE BUFFER (older scanners). Every image is read
// whole and checked before the first command of its download; an image that fails the check
// counts as missing and the scanner keeps its firmware.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "devices/HWInterface.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/FirmwareImage.h"
#include "scanner/ScannerProgressWindow.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"

namespace {

using namespace firmware_image;

constexpr std::int16_t kSectionProcessing = 18;
// Revision field of INQUIRY: family letter at 32, digits at 33 to 35.
constexpr std::size_t kRevisionAt = 32;
// The product line names that the identification compares the product id with.
constexpr std::string_view kProductLines[] = {"Sindral ", "Vega "};
constexpr std::uint32_t kLogicTimeout = 30000;
constexpr std::uint32_t kDefaultTimeout = 10000;
// The flash areas of the older download path and the bytes a write of each carries.
constexpr std::uint8_t kAreaBootLoader = 18;
constexpr std::uint8_t kAreaFirmwareLow = 1;
constexpr std::uint8_t kAreaFirmwareHigh = 2;
constexpr std::uint8_t kModeErase = 0;
constexpr std::uint8_t kModeWrite = 2;

int FirmwareDigit(std::uint8_t c) {
    return static_cast<int>(c) - '0';
}

// `size` bytes of the image from `offset`, zeros past its end.
std::vector<std::uint8_t> Area(const std::vector<std::uint8_t>& image, std::size_t offset, std::size_t size) {
    std::vector<std::uint8_t> area(size, 0);
    if (offset < image.size())
        std::memcpy(area.data(), image.data() + offset, std::min(size, image.size() - offset));
    return area;
}

} // namespace

std::string CScannerSCSI::GetFirmwareFileName(int type) const {
    if (GetGeneration() != 2)
        return {};
    const bool family540 = fModel == 12 || fModel == 13 || fModel == 15;
    switch (type) {
    case kTypeFirmware:
        return "OSCode.BIN";
    case kTypeMainLogic:
        return family540 ? "540Main.bit" : "A3Main.bit";
    case kTypeCCDLogic:
        return family540 ? "540CCD.bit" : "A3CCD.bit";
    case kTypeBootLoader:
        return "osloader2.bin";
    default:
        return {};
    }
}

bool CScannerSCSI::ReadFirmwareFile(int type, std::vector<std::uint8_t>& image) {
    image.clear();
    const std::string name = GetFirmwareFileName(type);
    // Only the installed folder below the program folder: never a path relative to the
    // working folder.
    CFileSpec spec = GetAppFolderSpec();
    if (name.empty() || (spec.GetPath().empty() && spec.GetName().empty()))
        return false;
    spec.AppendToName("Firmware");
    spec.AppendToName(name);
    const std::string path = spec.GetFullPath();
    if (path.empty() || path.front() != '/')
        return false;
    std::error_code error;
    const auto size = std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
    if (error || size == 0 || size > kMaxFileSize)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // One byte more than the size tells a file that grew meanwhile apart.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0 || got != size;
    std::fclose(file);
    bytes.resize(got);
    if (failed || !IsUsableImage(type, bytes))
        return false;
    image = std::move(bytes);
    if (type == kTypeFirmware)
        fFirmwarePresent = true;
    return true;
}

bool CScannerSCSI::CanUploadFirmware() {
    std::vector<std::uint8_t> image;
    return ReadFirmwareFile(kTypeFirmware, image) && fFirmwarePresent;
}

bool CScannerSCSI::CheckFirmwareRevision() {
    static constexpr char kAcceptedFamilies[] = "8ABMR";
    const std::uint8_t family = fInquiry[kRevisionAt];
    const std::string_view product(reinterpret_cast<const char*>(fInquiry.data()) + 16, 16);
    bool current = family != 0 && std::strchr(kAcceptedFamilies, family) != nullptr;
    for (const std::string_view line : kProductLines)
        current = current || product.starts_with(line);
    std::vector<std::uint8_t> image;
    if (GetGeneration() == 2 && ReadFirmwareFile(kTypeFirmware, image)) {
        const int imageRevision = FindRevision(image).value_or(0);
        const int scannerRevision = 100 * FirmwareDigit(fInquiry[33]) + 10 * FirmwareDigit(fInquiry[34]) + FirmwareDigit(fInquiry[35]);
        sImageRevision = imageRevision;
        sRevisionBeforeDownload = scannerRevision;
        if (imageRevision != scannerRevision && imageRevision > 129)
            current = false;
    }
    if (IsKeyDown(kKeyAlt) && IsKeyDown(kKeyCtrl))
        current = false;
    return current;
}

bool CScannerSCSI::IsFirmwareAcceptable() {
    return CheckFirmwareRevision();
}

std::int16_t CScannerSCSI::UpdateFirmware() {
    return UploadFirmware();
}

void CScannerSCSI::UpdateModuleFirmware() {
    CheckLogicImage(kTypeMainLogic);
    CheckLogicImage(kTypeCCDLogic);
}

std::int16_t CScannerSCSI::SendRestart() {
    return SendSimple(0xD0, 0, 6, nullptr);
}

std::int16_t CScannerSCSI::UploadFirmware() {
    if (fInterface == nullptr)
        return -1;
    std::vector<std::uint8_t> image;
    if (!ReadFirmwareFile(kTypeFirmware, image))
        return -2;
    const auto length = static_cast<std::uint32_t>(image.size());
    std::int16_t result = 0;
    if (GetGeneration() == 2) {
        const int scannerRevision = 100 * FirmwareDigit(fInquiry[33]) + 10 * FirmwareDigit(fInquiry[34]) + FirmwareDigit(fInquiry[35]);
        const int imageRevision = FindRevision(image).value_or(0);
        std::string text = GetCatalogueMessage(kSectionProcessing, 3) +
                           FormatCatalogueText(" from R%i to R%i please wait...", {scannerRevision, imageRevision});
        if (text.size() >= 500)
            text = GetCatalogueMessage(kSectionProcessing, 3);
        CScannerProgressWindow window(fProgress, text);
        if (scannerRevision >= 178) {
            if (!SendImage(image.data(), length, kTypeBootLoader))
                return -1;
            WaitUntilReady(false);
            SendRestart();
            fInterface->Disconnect();
            fInterface->SetConnected(false);
            StartTimer(1, fModel == 9 ? 2400 : 1500);
            while (!TimerExpired(1)) {
                window.Pump();
                Idle();
            }
        } else {
            result = DownloadToFlash(image);
        }
    } else {
        result = WriteFirmwareImage(image.data(), length);
    }
    if (result != 0)
        return result;
    Delay(330, true);
    fInterface->Connect();
    Delay(20, true);
    return 0;
}

std::int16_t CScannerSCSI::WriteFirmwareImage(const std::uint8_t* data, std::uint32_t length) {
    if (fInterface == nullptr)
        return -1;
    if (data == nullptr || length == 0 || length > kMaxWriteBufferImage)
        return -2;
    std::vector<std::uint8_t> buffer(10 + kWriteBufferBlock);
    for (std::uint32_t offset = 0; offset < length; offset += kWriteBufferBlock) {
        const std::uint32_t count = std::min<std::uint32_t>(kWriteBufferBlock, length - offset);
        const auto address = static_cast<std::uint16_t>(0x3000 + offset / 16);
        std::fill(buffer.begin(), buffer.begin() + 10, std::uint8_t{0});
        buffer[0] = 1;
        buffer[1] = static_cast<std::uint8_t>(address >> 8);
        buffer[2] = static_cast<std::uint8_t>(address);
        std::memcpy(buffer.data() + 10, data + offset, count);
        if (SendSimple(0x3B, count + 10, 0, buffer.data(), 1) != 0)
            return -1;
    }
    std::uint8_t start[10] = {0, 0x30, 0x01, 0, 14, 0, 0, 0, 0, 0};
    return SendSimple(0x3B, sizeof start, 0, start, 1) == 0 ? 0 : -1;
}

std::int16_t CScannerSCSI::SendFlashCommand(std::uint8_t mode, std::uint8_t area, const std::uint8_t* data,
                                            std::uint32_t length) {
    if (fInterface == nullptr)
        return -1;
    const std::uint8_t cdb[6] = {0xD8, 0, mode, area, 0, 0};
    std::vector<std::uint8_t> copy(data, data + length);
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        Send(cdb, length, length != 0 ? copy.data() : nullptr);
        WaitUntilReady(false);
        if (fInterface->SenseCodeCount() == 0)
            return 0;
        if (attempt < kTries)
            fInterface->ClearSenseCodes();
    }
    ReportSenseCodes();
    return -1;
}

std::int16_t CScannerSCSI::DownloadToFlash(const std::vector<std::uint8_t>& firmware) {
    // Both images are checked before the first area is erased.
    std::vector<std::uint8_t> bootLoader;
    if (!ReadFirmwareFile(kTypeBootLoader, bootLoader) || firmware.empty() || firmware.size() > 2 * kFirmwareAreaSize)
        return -2;
    struct SStep {
        std::uint8_t area;
        std::vector<std::uint8_t> data; // empty: erase only
    };
    const SStep steps[] = {
        {kAreaBootLoader, Area(bootLoader, 0, kBootLoaderAreaSize)},
        {kAreaFirmwareLow, Area(firmware, 0, kFirmwareAreaSize)},
        {kAreaFirmwareHigh, Area(firmware, kFirmwareAreaSize, kFirmwareAreaSize)},
        {12, {}},
        {9, {}},
    };
    for (const SStep& step : steps) {
        if (SendFlashCommand(kModeErase, step.area, nullptr, 0) != 0)
            return -1;
        if (!step.data.empty() &&
            SendFlashCommand(kModeWrite, step.area, step.data.data(), static_cast<std::uint32_t>(step.data.size())) != 0)
            return -1;
    }
    SendRestart();
    fInterface->Disconnect();
    Delay(1000, true);
    return 0;
}

bool CScannerSCSI::CheckLogicImage(int type) {
    if ((type != kTypeMainLogic && type != kTypeCCDLogic) || fInterface == nullptr)
        return false;
    // The image is read and checked before any command.
    std::vector<std::uint8_t> image;
    if (!ReadFirmwareFile(type, image))
        return false;
    const int fileVersion = image[0];
    // The scanner's version: two reads in a row that agree, at most ten; a page that does
    // not arrive whole leaves it unknown, and nothing is downloaded.
    const std::size_t at = type == kTypeMainLogic ? 15 : 16;
    int scannerVersion = 0;
    int previous = -1;
    for (int read = 0; read < 10; ++read) {
        const std::int16_t status = fExtConfPage.ReadCopy(fInterface, 1);
        const std::uint8_t* page = fExtConfPage.GetData();
        const bool good = status == kHwiStatusGood || status == kHwiStatusAccepted;
        if (!good || page == nullptr || fExtConfPage.GetLength() <= at ||
            static_cast<std::uint32_t>(page[0] | (page[1] << 8)) + 8u <= at)
            return false;
        if (page[at] == previous) {
            scannerVersion = previous;
            break;
        }
        previous = page[at];
    }
    const bool forced = IsKeyDown(kKeyAlt) && IsKeyDown(kKeyCtrl) && fileVersion != 0;
    if (!(scannerVersion < fileVersion || forced))
        return false;
    CScannerProgressWindow window(fProgress, GetCatalogueMessage(kSectionProcessing, type == kTypeMainLogic ? 4 : 5));
    const std::size_t start = FindLogicDataStart(image).value_or(0);
    fInterface->SetTimeout(kLogicTimeout);
    ReportSenseCodes();
    const bool sent = SendImage(image.data() + start, static_cast<std::uint32_t>(image.size() - start),
                                static_cast<std::uint8_t>(type));
    WaitUntilReady(false);
    ReportSenseCodes();
    fInterface->SetTimeout(kDefaultTimeout);
    return sent;
}
