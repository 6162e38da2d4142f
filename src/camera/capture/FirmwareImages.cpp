#include "camera/capture/FirmwareImages.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "devices/HWInterface.h"
#include "platform/XdgFolders.h"
#include "settings/Progress.h"

namespace {

std::atomic<int> gFwSensorUnitKey{-1};
constexpr std::uint32_t kFwMaxImageBytes = 64u * 1024 * 1024;
constexpr std::uint32_t kFwPieceWait = 200;
constexpr std::uint32_t kFwClosingWait = 300;
constexpr char kFwIdentification[] = "TORVENMARK FIRMWARE IMAGE";

std::uint32_t FwLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint8_t FwReverseBits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool FwAskYes(const char16_t* text) { return AppMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES; }

// Type 5: the back's debug buffers as text into "Dbg.txt" of the per-user firmware folder.
void FwWriteDebugText(CCameraHW& hw) {
    struct SPart {
        std::uint8_t id;
        std::uint32_t bytes;
    };
    const SPart parts[] = {{60, 61440}, {65, 16384}, {63, 4096}};
    std::vector<std::string> texts;
    for (const SPart& part : parts) {
        std::vector<std::uint8_t> data(part.bytes);
        if (hw.Read10(part.id, 0, part.bytes, data.data(), false) < 0) {
            if (texts.empty())
                return;
            continue;
        }
        for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
        std::size_t n = 0;
        while (n < data.size() && n < 30000 && data[n] != 0)
            ++n;
        texts.emplace_back(reinterpret_cast<const char*>(data.data()), n);
    }
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return;
    const std::string folder = data + "/Vantrel/Firmware";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::FILE* file = std::fopen((folder + "/Dbg.txt").c_str(), "wb");
    if (file == nullptr)
        return;
    for (const std::string& text : texts) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fputs("\n\n--------------\n\n", file);
    }
    std::fclose(file);
}

} // namespace

const char* FirmwareImageFileName(int type) {
    switch (type) {
    case 0: return "FwDebug.bin";
    case 1:
    case 2: return "PgaDebug.bin";
    case 3: return "OSCodeCC.bin";
    case 4: return "Bank.bit";
    case 5: return "Link.bit";
    case 7: return "Chinese_1.bit";
    case 8: return "Chinese_2.bit";
    case 9: return "Chinese_3.bit";
    case 11: return "LeicaDMR_OSCode.bin";
    case 12: return "LeicaDMR_FPGA.bit";
    case 13: return "LeicaDMR_CygnalA.bin";
    case 14: return "LeicaDMR_CygnalB.bin";
    case 15: return "LeicaDMR_DSP.bin";
    case 17: return "LeicaDMR_CPLD.bit";
    case 18: return "LeicaDMR_BootCode.bin";
    case 19: return "LeicaDMR_LoaderCode.bin";
    case 25: return "ccdcpld.xsvf";
    case 26: return "TORVNK71.CIM";
    default: return "CCD.bit";
    }
}

int FirmwareImageSlot(int type, const std::array<bool, 10>& taken) {
    if (type >= 0 && type < 10)
        return type;
    for (int i = 0; i < 10; ++i)
        if (!taken[static_cast<std::size_t>(i)])
            return i;
    return 0;
}

std::uint8_t* CCamera::GetFirmwareImage(int type, std::uint32_t& length) {
    length = 0;
    std::array<bool, kFirmwareImageCount> taken{};
    for (int i = 0; i < kFirmwareImageCount; ++i)
        taken[static_cast<std::size_t>(i)] = m_firmwareImages[static_cast<std::size_t>(i)] != nullptr;
    const int slot = FirmwareImageSlot(type, taken);
    std::uint8_t*& image = m_firmwareImages[static_cast<std::size_t>(slot)];
    if (image != nullptr) {
        Free(image);
        image = nullptr;
    }
    m_firmwareLengths[static_cast<std::size_t>(slot)] = 0;
    CFileSpec spec = GetAppFolderSpec();
    if (spec.GetPath().empty() && spec.GetName().empty())
        return nullptr;
    spec.AppendToName("Firmware");
    spec.AppendToName(FirmwareImageFileName(type));
    const std::string path = spec.GetFullPath();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return nullptr;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kFwMaxImageBytes)
        return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    std::uint8_t* buffer = Allocate(static_cast<std::size_t>(size));
    const bool read = buffer != nullptr && std::fread(buffer, 1, size, file) == size;
    std::fclose(file);
    if (!read) {
        Free(buffer);
        return nullptr;
    }
    image = buffer;
    m_firmwareLengths[static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(size);
    length = static_cast<std::uint32_t>(size);
    return image;
}

void SetSensorUnitImageKey(int key) { gFwSensorUnitKey = key >= 0 && key <= 255 ? key : -1; }
int GetSensorUnitImageKey() { return gFwSensorUnitKey; }

bool ParseSensorUnitHeader(const std::uint8_t* image, std::uint32_t length, int key, SSensorUnitHeader& header) {
    if (image == nullptr || length < kSensorUnitHeaderBytes || key < 0 || key > 255)
        return false;
    std::array<std::uint8_t, kSensorUnitHeaderBytes> plain{};
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(image[i] ^ key);
    if (std::memcmp(plain.data() + 8, kFwIdentification, sizeof(kFwIdentification) - 1) != 0)
        return false;
    header.kind = FwLe32(plain.data() + 40);
    header.moduleCount = FwLe32(plain.data() + 48);
    if ((header.kind != 2 && header.kind != 3) || header.moduleCount == 0 || header.moduleCount > 10)
        return false;
    for (std::uint32_t i = 0; i < header.moduleCount; ++i) {
        const std::uint8_t* entry = plain.data() + 88 + i * 44;
        header.modules[i].code = FwLe32(entry);
        header.modules[i].version = FwLe32(entry + 8);
    }
    return true;
}

int SensorUnitBackModule(std::uint32_t code, int sensorType) {
    const bool later = sensorType == 8 || sensorType == 9;
    switch (code) {
    case 52: return later ? -1 : 25;
    case 54: return 23;
    case 62: return 21;
    case 64: return 22;
    case 68: return 20;
    case 85: return 27;
    case 87: return later ? 25 : -1;
    default: return -1;
    }
}

bool CheckSensorUnitImage(bool& sensorUnit, const std::uint8_t* image, std::uint32_t length, CCamera& camera) {
    CCameraHW* hw = camera.GetHW();
    SSensorUnitHeader header;
    if (hw == nullptr || !ParseSensorUnitHeader(image, length, GetSensorUnitImageKey(), header))
        return false;
    bool differs = false;
    bool older = false;
    for (std::uint32_t i = 0; i < header.moduleCount; ++i) {
        const int module = SensorUnitBackModule(header.modules[i].code, hw->GetCCDType());
        if (module < 0)
            continue;
        const std::uint32_t current = hw->GetComponentVersion(module, false);
        if (header.modules[i].code == 85)
            sensorUnit = true;
        if (current != header.modules[i].version)
            differs = true;
        if (header.modules[i].version < current)
            older = true;
    }
    if (older) {
        if (!FwAskYes(u"Do you want to download an older firmware?")) {
            sensorUnit = false;
            return false;
        }
    } else if (differs) {
        if (!FwAskYes(u"An upgrade of the camera sensor unit firmware is necessary to ensure compatibility with "
                      u"this version of Vantrel. Proceed?")) {
            hw->DetachInterface();
            sensorUnit = false;
            return false;
        }
    }
    return differs;
}

std::array<std::uint8_t, 8> MakeUploadBlockHeader(const std::uint8_t* image, std::uint32_t length, bool type7) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += image[i];
    const std::uint32_t announced = type7 ? (length + 511) / 512 * 512 : length;
    std::array<std::uint8_t, 8> header{};
    for (int i = 0; i < 4; ++i) {
        header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(announced >> (8 * i));
        header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    return header;
}

void WaitOnCameraClock(CCamera& camera, std::uint32_t milliseconds) {
    const std::uint32_t start = camera.GetTickCount();
    while (camera.GetTickCount() - start < milliseconds)
        camera.OnIdle();
}

void WaitWithProgress(CProgress* progress, CCamera& camera, std::uint32_t milliseconds, std::uint32_t horizon) {
    const std::uint32_t start = camera.GetTickCount();
    const std::uint32_t span = horizon != 0 ? horizon : milliseconds;
    for (;;) {
        const std::uint32_t elapsed = camera.GetTickCount() - start;
        if (progress != nullptr && span > 0)
            progress->SetFraction(std::min(1.0, static_cast<double>(std::min(elapsed, milliseconds)) / span));
        if (elapsed >= milliseconds)
            break;
        camera.OnIdle();
    }
}

bool UploadFirmwareImage(const std::uint8_t* image, CCamera& camera, std::uint32_t length, int code) {
    CCameraHW* hw = camera.GetHW();
    if (hw == nullptr || image == nullptr || length == 0 || length > kFwMaxImageBytes)
        return false;
    const int backType = hw->GetBackType();
    const int id = code & 0x7F;
    int module = -1;
    std::uint16_t version = 0;
    if (id >= 61 && id <= 66) {
        if (length < 2)
            return false;
        version = static_cast<std::uint16_t>(image[0] | (image[1] << 8));
        std::uint32_t skip = 0;
        while (length - skip > 3 && !(image[skip] == 0xFF && image[skip + 1] == 0xFF && image[skip + 2] == 0xFF &&
                                      image[skip + 3] == 0xFF))
            ++skip;
        // A logic image without its start word is damaged: flashing its tail would leave the
        // back without working logic.
        if (length - skip <= 3)
            return false;
        image += skip;
        length -= skip;
        if (id == 62)
            module = backType == kBackLeica ? 12 : 4;
        else if (id == 64)
            module = 6;
        else if (id == 66)
            module = 5;
    }
    const bool type7 = backType == kBackLater || backType == kBackLaterOld;
    std::vector<std::uint32_t> storage((std::size_t{length} + 516 + 3) / 4, 0);
    auto* data = reinterpret_cast<std::uint8_t*>(storage.data());
    std::memcpy(data, image, length);
    if (module == 12)
        for (std::uint32_t i = 0; i < length; ++i)
            data[i] = FwReverseBits(data[i]);
    const std::array<std::uint8_t, 8> header = MakeUploadBlockHeader(data, length, type7);
    const std::uint32_t announced = FwLe32(header.data());

    const int attempts = type7 ? 1 : 3;
    bool success = false;
    for (int attempt = 0; attempt < attempts && !success; ++attempt) {
        const std::uint8_t headerBuffer = static_cast<std::uint8_t>(code == 13 ? 20 : id - 1);
        success = hw->Write10(headerBuffer, 0, 8, header.data()) == 0;
        if (success && code == 13) {
            const std::uint32_t piece = std::max<std::uint32_t>(hw->GetMaxTransferSize() & ~511u, 512);
            std::uint32_t offset = 0;
            while (success && offset < announced) {
                const std::uint32_t count = std::min(piece, announced - offset);
                WaitOnCameraClock(camera, kFwPieceWait);
                success = hw->Write10(offset == 0 ? 13 : 14, 0, count, data + offset) == 0;
                offset += count;
            }
            if (success) {
                WaitOnCameraClock(camera, kFwClosingWait);
                success = hw->Write10(150, 0, 0, nullptr) == 0;
            }
        } else if (success) {
            success = hw->WriteBufferAndWait(data, 0, static_cast<std::uint8_t>(code), length) == 0;
        }
        if (backType == kBackLeica)
            FwWriteDebugText(*hw);
    }
    if (success && (backType == kBackCalvex) && (code & 0x80) != 0 && module >= 4 && module <= 6)
        hw->SetSavedLogicVersion(module, version);
    return success;
}
