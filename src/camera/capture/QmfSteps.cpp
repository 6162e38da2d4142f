#include "camera/capture/QmfSteps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint8_t kCamera = 0x84;
constexpr std::uint8_t kSerialModule = 0x28;
constexpr std::uint32_t kBulkLimit = 120000;
constexpr std::uint32_t kBulkPoll = 200;
constexpr char kBulkTitle[] = "TORVENMARK CAMERA BULK DOWNLOAD";

void ShowWithError(int number, std::int32_t code) {
    QmfShowMessage(number, nullptr, ErrorLine(code));
}

// The comparison of a measured value; `known` is false for an unknown comparator.
bool Compare(std::uint32_t value, std::uint32_t expected, int comparator, bool& known) {
    known = true;
    switch (comparator) {
    case 0: return value == expected;
    case 1: return value != expected;
    case 2: return value < expected;
    case 3: return value <= expected;
    case 4: return value > expected;
    case 5: return value >= expected;
    default: known = false; return false;
    }
}

bool UnknownComparator(const CQmfLib& library, int comparator) {
    QmfLog(library, "Unknown comparator: %d", comparator);
    QmfShowMessage(22, nullptr);
    return false;
}

// The blocks of a file in chain order (the chain was checked with the package).
std::vector<std::uint32_t> Blocks(const SQmfImage& image, std::uint32_t fileRecord) {
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t block = image.U32(std::uint64_t{fileRecord} + 10);
         block != 0 && image.Holds(block, kQmfBlockSize) && blocks.size() <= image.size / kQmfBlockSize;
         block = image.U32(std::uint64_t{block} + 12))
        blocks.push_back(block);
    return blocks;
}

struct SBlock {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t data;
    std::uint32_t next;
};

SBlock ReadBlock(const SQmfImage& image, std::uint32_t block) {
    return {image.U32(block), image.U32(std::uint64_t{block} + 4), image.U32(std::uint64_t{block} + 8),
            image.U32(std::uint64_t{block} + 12)};
}

// Starts the progress reporter of a download and hands it to the command object.
void StartProgress(CQmfLib& library, std::uint32_t total, const std::string& description, const char* fallback) {
    CProgress* progress = library.GetProgress();
    if (progress == nullptr)
        return;
    progress->Begin(total, description.empty() ? fallback : description.c_str());
    progress->SetPosition(0);
    if (CCamera* camera = library.GetCamera(); camera != nullptr && camera->GetHW() != nullptr)
        camera->GetHW()->m_progress = progress;
}

void SetProgress(CQmfLib& library, std::uint32_t position) {
    if (library.GetProgress() != nullptr)
        library.GetProgress()->SetPosition(position);
}

void LogDownloadTime(const CQmfLib& library, std::uint32_t start) {
    QmfLog(library, "Download time = %.2f s.", (library.Now() - start) / 1000.0);
}

// A bulk status: 0 busy, 1 busy with the progress byte shown, 2 done, 3 a failure with its
// own line and message.
struct SBulkStatus {
    std::uint8_t status;
    int kind;
    const char* line;
    int message;
};

const SBulkStatus kEepromStatuses[] = {
    {1, 0, nullptr, 0},
    {4, 1, nullptr, 0},
    {5, 2, nullptr, 0},
    {16, 3, "Invalid checksum on bulk download data.", 51},
    {17, 3, "Invalid header on bulk download data.", 52},
    {48, 3, "Error when writing EEPROM during bulk download.", 59},
    {49, 3, "Timeout when writing EEPROM during bulk download.", 60},
};

const SBulkStatus kFlashStatuses[] = {
    {1, 0, nullptr, 0},
    {2, 0, nullptr, 0},
    {3, 1, nullptr, 0},
    {5, 2, nullptr, 0},
    {16, 3, "Invalid checksum on bulk download data.", 51},
    {17, 3, "Invalid header on bulk download data.", 52},
    {32, 3, "Timeout when erasing flash during bulk download.", 53},
    {33, 3, "Error when writing flash during bulk download.", 54},
    {34, 3, "Error when finalizing flash during bulk download.", 55},
    {35, 3, "Timeout when writing flash during bulk download.", 56},
};

template <std::size_t N>
const SBulkStatus* FindStatus(const SBulkStatus (&table)[N], std::uint8_t status) {
    for (const SBulkStatus& entry : table)
        if (entry.status == status)
            return &entry;
    return nullptr;
}

void UnexpectedStatus(const CQmfLib& library, bool flash, std::uint8_t status, std::uint8_t progress) {
    if (flash)
        QmfLog(library, "Unexpected status received during bulk download. Status=%d, Progres=%d.", status, progress);
    else
        QmfLog(library, "Unexpected status received during bulk download. Status=%d, Progress=%d.", status, progress);
    QmfShowMessage(57, nullptr);
}

// The bulk path of both downloads.
bool BulkDownloadFile(CQmfLib& library, const SQmfImage& image, std::uint32_t fileRecord, bool flash,
                      const std::string& description, std::uint32_t start) {
    std::vector<std::uint8_t> message = BuildBulkMessage(image, fileRecord, flash ? 0 : 1);
    StartProgress(library, 100, description,
                  flash ? "Performing Flash Download please wait..." : "Performing EEprom Download...");
    const std::int32_t started = library.BulkDownload(message.data(), static_cast<std::uint32_t>(message.size()));
    message.clear();
    if (started != kQmfNoError) {
        QmfLog(library, "Error %d when starting bulk download.", started);
        ShowWithError(49, started);
        return false;
    }
    std::uint8_t status = 1;
    std::uint8_t progress = 0;
    for (;;) {
        const std::int32_t read = library.GetBulkStatus(&status, &progress);
        if (read != kQmfNoError) {
            if (flash) {
                QmfLog(library, "Error %d when downloading flash data.", read);
                QmfShowMessage(50, nullptr);
            } else {
                QmfLog(library, "Error %d when downloading EEPROM data.", read);
                ShowWithError(58, read);
            }
            return false;
        }
        const SBulkStatus* entry = flash ? FindStatus(kFlashStatuses, status) : FindStatus(kEepromStatuses, status);
        if (entry == nullptr) {
            UnexpectedStatus(library, flash, status, progress);
            return false;
        }
        if (entry->kind == 3) {
            QmfLog(library, "%s", entry->line);
            QmfShowMessage(entry->message, nullptr);
            return false;
        }
        if (entry->kind == 1)
            SetProgress(library, progress);
        if (library.GetProgress() != nullptr)
            library.GetProgress()->IsCancelled();
        library.Sleep(kBulkPoll);
        if (entry->kind == 2)
            break;
        if (library.Now() - start >= kBulkLimit) {
            // The back never reported the end of the download: that is no success.
            UnexpectedStatus(library, flash, status, progress);
            return false;
        }
    }
    SetProgress(library, 100);
    LogDownloadTime(library, start);
    return true;
}

} // namespace

void QmfLog(const CQmfLib& library, const char* format, ...) {
    QmfLogCallback log = library.GetLog();
    if (log == nullptr)
        return;
    char text[3000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log(0, "%s", text);
}

std::int32_t RebootCamera(CQmfLib& library) {
    if (library.GetDevice() == nullptr)
        return -1;
    const std::int32_t result = library.GetDevice()->Reconnect();
    if (result == 0)
        QmfLog(library, "Camera rebooted successfully!");
    else
        QmfLog(library, "Camera rebooting failed res:%i!", result);
    return result;
}

bool WakeUp(CQmfLib& library, int& mode) {
    mode = 0;
    std::int32_t result = library.SetRelayMode(true);
    if (result != kQmfNoError) {
        QmfLog(library, "Error %d when setting the WUP.", result);
        ShowWithError(33, result);
        return false;
    }
    std::uint8_t reply[kQmfMessageArea] = {};
    result = library.WaitForReply(reply, 1000, 0, kCamera, 0xE5, 1);
    const std::uint8_t host = library.GetHostAddress();
    if (result == kQmfNoError) {
        mode = kQmfModeNormal;
        const std::uint8_t address = reply[0];
        const std::uint8_t acknowledge[5] = {kCamera, address, 2, 0xF6, 0};
        result = library.SendMessage(acknowledge);
        if (result != kQmfNoError) {
            QmfLog(library, "Error %d when sending message", result);
            ShowWithError(33, result);
            library.SetRelayMode(false);
            return false;
        }
        result = library.WaitForReply(reply, 2000, address, kCamera, 0xE5, 0);
        if (result != kQmfNoError) {
            QmfLog(library, "Error %d when waiting for wakeup reply.", result);
            ShowWithError(33, result);
            library.SetRelayMode(false);
            return false;
        }
        result = library.SetRelayMode(false);
        if (result != kQmfNoError) {
            QmfLog(library, "Error %d when setting the WUP.", result);
            ShowWithError(33, result);
            return false;
        }
        std::uint8_t r1 = 0, r2 = 0, r3 = 0;
        result = ModTestRequest(library, kCamera, host, 50, 0, 0, 0, &r1, &r2, &r3);
        if (result == kQmfNoError)
            result = ModTestRequest(library, kCamera, host, 67, 78, 71, 0, &r1, &r2, &r3);
        if (result != kQmfNoError) {
            QmfLog(library, "Error %d when sending ModTestRequest.", result);
            ShowWithError(33, result);
            return false;
        }
        return true;
    }
    if (result != kQmfReplyTimeout) {
        QmfLog(library, "Error %d when waiting for wakeup reply.", result);
        ShowWithError(33, result);
        library.SetRelayMode(false);
        return false;
    }
    // The camera did not wake: find out why.
    library.SetRelayMode(false);
    library.Sleep(1000);
    const std::uint8_t probe[8] = {kCamera, host, 5, 0xB1, 0, 0, 0, 0};
    result = library.SendMessage(probe);
    if (result != kQmfNoError) {
        QmfLog(library, "Error %d when sending ModTestRequest.", result);
        ShowWithError(33, result);
        return false;
    }
    result = library.WaitIdle();
    if (result == kQmfNotAcknowledged) {
        mode = kQmfModeNoCamera;
        return true;
    }
    if (result != kQmfNoError) {
        QmfLog(library, "Error %d when checking send.", result);
        ShowWithError(33, result);
        return false;
    }
    result = library.WaitForReply(reply, 1000, host, kCamera, 0xA1, 0);
    if (result == kQmfNoError) {
        mode = kQmfModeService;
        return true;
    }
    if (result == kQmfReplyTimeout) {
        mode = kQmfModeBoot;
        return true;
    }
    QmfLog(library, "Error %d when waiting for ModTestReply.", result);
    ShowWithError(33, result);
    return false;
}

bool EepromReadoutTest(CQmfLib& library, SQmfImage& image, std::uint32_t record, std::uint32_t fileTable) {
    const std::uint8_t module = image.U8(record);
    const std::uint32_t address = image.U32(std::uint64_t{record} + 1);
    const std::uint32_t size = image.U32(std::uint64_t{record} + 5);
    const std::uint32_t mask = image.U32(std::uint64_t{record} + 18);
    const unsigned fileIndex = image.U8(std::uint64_t{record} + 22);
    const unsigned blockIndex = image.U8(std::uint64_t{record} + 23);
    const std::uint32_t fileRecord = fileTable + 1 + fileIndex * kQmfFileEntrySize;
    const std::vector<std::uint32_t> blocks = Blocks(image, fileRecord);
    const std::uint8_t host = library.GetHostAddress();
    std::int32_t result = kQmfInvalidParameter;
    std::uint32_t data = 0;
    if (fileIndex < image.U8(fileTable) && blockIndex < blocks.size()) {
        data = ReadBlock(image, blocks[blockIndex]).data;
        result = image.Holds(data, size) ? kQmfNoError : kQmfInvalidParameter;
    }
    std::uint8_t read[4] = {};
    if (result == kQmfNoError && size > 4) {
        for (std::uint32_t position = 0; position < size && result == kQmfNoError; position += 8)
            result = TransferMemory(image.data + data + position, library, nullptr, module, host, 2,
                                    std::min<std::uint32_t>(8, size - position), address + position);
    } else if (result == kQmfNoError) {
        result = TransferMemory(read, library, nullptr, module, host, 2, size, address);
    }
    if (result != kQmfNoError) {
        QmfLog(library, "Error %d when reading EEPROM.", result);
        ShowWithError(24, result);
        return false;
    }
    if (size > 4)
        return true;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t m = mask == 0xFFFFFFFFu ? 0xFF : static_cast<std::uint8_t>(mask >> (8 * i));
        std::uint8_t& old = image.data[data + i];
        old = static_cast<std::uint8_t>((m & read[i]) | (~m & old));
    }
    std::uint32_t value = read[0] | (read[1] << 8) | (read[2] << 16) | (static_cast<std::uint32_t>(read[3]) << 24);
    QmfLog(library, "Value before filtering: %08x", value);
    value &= image.U32(std::uint64_t{record} + 13);
    QmfLog(library, "Value after filtering: %08x", value);
    const std::uint32_t expected = image.U32(std::uint64_t{record} + 9);
    const int comparator = image.U8(std::uint64_t{record} + 17);
    QmfLog(library, "Comparision value: %08x, comparator: %d", expected, comparator);
    bool known = true;
    const bool equal = Compare(value, expected, comparator, known);
    if (!known)
        return UnknownComparator(library, comparator);
    QmfLog(library, equal ? "Comparison TRUE." : "Comparison FALSE.");
    return equal;
}

bool ModTestTest(CQmfLib& library, const SQmfImage& image, std::uint32_t record, const std::string& text) {
    std::uint8_t r1 = 0, r2 = 0, r3 = 0;
    const std::int32_t result =
        ModTestRequest(library, image.U8(record), library.GetHostAddress(), image.U8(std::uint64_t{record} + 1),
                       image.U8(std::uint64_t{record} + 2), image.U8(std::uint64_t{record} + 3),
                       image.U8(std::uint64_t{record} + 4), &r1, &r2, &r3);
    if (result != kQmfNoError) {
        QmfLog(library, "Error %d when doing the ModTest test.", result);
        ShowWithError(21, result);
        return false;
    }
    std::uint32_t value = (std::uint32_t{r1} << 16) | (std::uint32_t{r2} << 8) | r3;
    QmfLog(library, "Value before filtering: %06x", value);
    value &= image.U32(std::uint64_t{record} + 9);
    const std::uint32_t expected = image.U32(std::uint64_t{record} + 5);
    const int comparator = image.U8(std::uint64_t{record} + 13);
    QmfLog(library, "Value after filtering: %06x", value);
    QmfLog(library, "Comparision value: %06x, comparator: %d", expected, comparator);
    bool known = true;
    const bool passed = Compare(value, expected, comparator, known);
    if (!known)
        return UnknownComparator(library, comparator);
    if (passed) {
        QmfLog(library, "Comparison true.");
        return true;
    }
    return ActionOnFalse(library, image.U8(std::uint64_t{record} + 14), text);
}

bool AttachedModuleTest(CQmfLib& library, const SQmfImage& image, std::uint32_t record, const std::string& text) {
    const std::uint8_t expected = image.U8(record);
    const std::uint8_t filter = image.U8(std::uint64_t{record} + 1);
    const int action = image.U8(std::uint64_t{record} + 2);
    for (;;) {
        std::uint8_t information[9] = {};
        const std::int32_t result = ReadModuleInfo(library, library.GetHostAddress(), information);
        if (result != kQmfNoError) {
            QmfLog(library, "Error %d when doing the Attached Module test.", result);
            ShowWithError(21, result);
            return false;
        }
        if ((filter & information[6]) == expected)
            return true;
        const bool answer = ActionOnFalse(library, action, text);
        if (!answer || action != kQmfActionRetry)
            return answer;
    }
}

bool SerialNumberTest(CQmfLib& library, SQmfImage& image, std::uint32_t record, std::uint32_t serialOffset,
                      const std::string& text) {
    char serial[17] = {};
    std::uint8_t bytes[16] = {};
    const std::uint8_t host = library.GetHostAddress();
    std::int32_t result = TransferMemory(bytes, library, nullptr, kSerialModule, host, 2, 8, 0x840);
    if (result == kQmfNoError)
        result = TransferMemory(bytes + 8, library, nullptr, kSerialModule, host, 2, 8, 0x848);
    if (result != kQmfNoError) {
        QmfLog(library, "Error %d when doing the Serial number test.", result);
        ShowWithError(23, result);
        return false;
    }
    std::memcpy(serial, bytes, 16);
    QmfLog(library, "Serial number read: %s", serial);
    for (char& c : serial)
        c = static_cast<char>(c & ~0x20);
    std::string expected;
    if (serialOffset != 0 && image.HoldsText(serialOffset))
        for (std::uint8_t* c = image.data + serialOffset; *c != 0; ++c) {
            *c = static_cast<std::uint8_t>(*c & ~0x20);
            expected += static_cast<char>(*c);
        }
    if (expected == std::string(serial)) {
        QmfLog(library, "The serial number was correct");
        return true;
    }
    return ActionOnFalse(library, image.U8(std::uint64_t{record} + 4), text);
}

bool TestCmd(CQmfLib& library, const SQmfImage& image, std::uint32_t fileRecord) {
    QmfLog(library, "TestCmd: %s", image.Text(image.U32(std::uint64_t{fileRecord} + 6)).c_str());
    const std::uint8_t module = image.U8(fileRecord);
    for (std::uint32_t offset : Blocks(image, fileRecord)) {
        const SBlock block = ReadBlock(image, offset);
        if (block.length != 3 || !image.Holds(block.data, 3)) {
            QmfLog(library, "Error in TestCmd. Size=%d, shall be 3.", static_cast<int>(block.length));
            QmfShowMessage(25, nullptr);
            return false;
        }
        std::uint8_t r1 = 0, r2 = 0, r3 = 0;
        const std::int32_t result =
            ModTestRequest(library, module, library.GetHostAddress(), static_cast<std::uint8_t>(block.start),
                           image.U8(block.data), image.U8(std::uint64_t{block.data} + 1),
                           image.U8(std::uint64_t{block.data} + 2), &r1, &r2, &r3);
        if (result != kQmfNoError) {
            QmfLog(library, "Error %d when send ModTestRequest.", result);
            ShowWithError(26, result);
            return false;
        }
    }
    return true;
}

bool EepromDownload(CQmfLib& library, const SQmfImage& image, std::uint32_t fileRecord) {
    if (library.GetCamera() == nullptr)
        return false;
    const std::string description = image.Text(image.U32(std::uint64_t{fileRecord} + 6));
    QmfLog(library, "EepromDownload: %s", description.c_str());
    const std::uint32_t start = library.Now();
    if (library.CanBulkDownload())
        return BulkDownloadFile(library, image, fileRecord, false, description, start);
    StartProgress(library, image.U32(std::uint64_t{fileRecord} + 2), description, "Performing EEprom Download...");
    const std::uint8_t module = image.U8(fileRecord);
    const std::uint8_t host = library.GetHostAddress();
    std::uint32_t sent = 0;
    for (std::uint32_t offset : Blocks(image, fileRecord)) {
        const SBlock block = ReadBlock(image, offset);
        if (!image.Holds(block.data, block.length))
            return false;
        for (std::uint32_t position = 0; position < block.length; position += 8) {
            const std::uint32_t piece = std::min<std::uint32_t>(8, block.length - position);
            const std::int32_t result = TransferMemory(nullptr, library, image.data + block.data + position, module,
                                                       host, 3, piece, block.start + position);
            if (result != kQmfNoError) {
                QmfLog(library, "Error %d when downloading Eeprom data.", result);
                ShowWithError(24, result);
                return false;
            }
            sent += piece;
            SetProgress(library, sent);
        }
    }
    LogDownloadTime(library, start);
    return true;
}

bool FlashDownload(CQmfLib& library, const SQmfImage& image, std::uint32_t fileRecord) {
    if (library.GetCamera() == nullptr)
        return false;
    const std::string description = image.Text(image.U32(std::uint64_t{fileRecord} + 6));
    QmfLog(library, "FlashDownload: %s", description.c_str());
    const std::uint32_t start = library.Now();
    if (library.CanBulkDownload())
        return BulkDownloadFile(library, image, fileRecord, true, description, start);
    StartProgress(library, image.U32(std::uint64_t{fileRecord} + 2), description,
                  "Performing Flash Download please wait...");
    const std::uint8_t module = image.U8(fileRecord);
    const std::uint8_t host = library.GetHostAddress();
    EnterFlashMode(library, module, host);
    std::uint32_t sent = 0;
    int number = 0;
    for (std::uint32_t offset : Blocks(image, fileRecord)) {
        const SBlock block = ReadBlock(image, offset);
        QmfLog(library, "Flash block %d: Start=%06x, Stop=%06x, Size=%06x, Next=%06x", number++, block.start,
               block.start + block.length - 1, block.length, block.next);
        if (!image.Holds(block.data, block.length))
            return false;
        for (std::uint32_t position = 0; position < block.length; position += 16) {
            const std::uint32_t piece = std::min<std::uint32_t>(16, block.length - position);
            const std::int32_t result = WriteFlashChunk(image.data + block.data + position, library, module, host,
                                                        piece, block.start + position);
            if (result != kQmfNoError) {
                QmfLog(library, "Error %d when downloading flash data.", result);
                ShowWithError(19, result);
                return false;
            }
            sent += piece;
            SetProgress(library, sent);
        }
    }
    const auto& guard = GetQmfFirmwareValues().closingGuard;
    const std::int32_t result = WriteFlashChunk(guard.data(), library, module, host, 2, kQmfClosingAddress);
    if (result != kQmfNoError) {
        QmfLog(library, "Error %d when finalising the download to the flash memory.", result);
        ShowWithError(20, result);
        return false;
    }
    LogDownloadTime(library, start);
    return true;
}

bool Recover(CQmfLib& library, const SQmfImage& image, std::uint32_t fileTable, int& mode) {
    const unsigned count = image.U8(fileTable);
    std::uint32_t firmware = 0;
    for (unsigned i = 0; i < count && firmware == 0; ++i) {
        const std::uint32_t entry = fileTable + 1 + i * kQmfFileEntrySize;
        if (image.U8(entry) == kCamera && image.U8(std::uint64_t{entry} + 1) == kQmfFlashFile)
            firmware = entry;
    }
    if (firmware == 0) {
        QmfLog(library, "No firmware found in this package");
        QmfShowMessage(32, nullptr);
        return false;
    }
    if (!ActionOnFalse(library, kQmfActionAsk, QmfMessageText(28, nullptr)))
        return false;
    if (!FlashDownload(library, image, firmware)) {
        QmfLog(library, "Flash download failed in recover sequence");
        QmfShowMessage(31, nullptr);
        return false;
    }
    if (!WakeUp(library, mode))
        return false;
    switch (mode) {
    case kQmfModeNormal: QmfLog(library, "Normal mode after recover"); return true;
    case kQmfModeService: QmfLog(library, "Service mode after recover"); return true;
    case kQmfModeBoot:
        QmfLog(library, "Boot mode after reover");
        QmfShowMessage(29, nullptr);
        return false;
    case kQmfModeNoCamera:
        QmfLog(library, "No camera connected after recover");
        QmfShowMessage(6, nullptr);
        return false;
    default:
        QmfLog(library, "Unknown nMode=%d", mode);
        QmfShowMessage(30, nullptr);
        return false;
    }
}

bool ActionOnFalse(CQmfLib& library, int action, const std::string& text) {
    QmfLog(library, "Comparison false. Checking Action: %d", action);
    switch (action) {
    case kQmfActionCancel:
        QmfLog(library, "Action CANCEL. Just return false");
        QmfShowText(text + QmfMessageText(15, nullptr));
        return false;
    case kQmfActionAsk: {
        QmfLog(library, "Action ASK. Ask the operator");
        const bool yes = QmfAsk(text + QmfMessageText(16, nullptr));
        QmfLog(library, yes ? "Operator answered YES. Return true." : "Operator answered NO. Return false.");
        return yes;
    }
    case kQmfActionRetry: {
        QmfLog(library, "Action RETRY. Ask the operator");
        const bool yes = QmfAsk(text + QmfMessageText(48, nullptr));
        QmfLog(library, yes ? "Operator answered RETRY. Return TRUE." : "Operator answered CANCEL. Return FALSE.");
        return yes;
    }
    case kQmfActionNone:
        return false;
    default:
        QmfLog(library, "Unknown action: %d", action);
        QmfShowMessage(17, nullptr);
        return false;
    }
}

bool CompareFiltered(const SQmfImage& image, std::uint32_t record, CQmfLib& library, std::uint32_t value) {
    QmfLog(library, "Value before filtering: %06x", value);
    value &= image.U32(std::uint64_t{record} + 4);
    const std::uint32_t expected = image.U32(record);
    const int comparator = image.U8(std::uint64_t{record} + 8);
    QmfLog(library, "Value after filtering: %06x", value);
    QmfLog(library, "Comparision value: %06x, comparator: %d", expected, comparator);
    bool known = true;
    const bool passed = Compare(value, expected, comparator, known);
    if (!known)
        return UnknownComparator(library, comparator);
    QmfLog(library, passed ? "Comparison TRUE." : "Comparison FALSE.");
    return passed;
}

bool TextEquals(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

bool AskQuestion(const std::string& text) {
    return QmfAsk(text);
}

bool InfoMessage(const std::string& text) {
    QmfShowText(text, kQmfInfoIcon);
    return true;
}

std::vector<std::uint8_t> BuildBulkMessage(const SQmfImage& image, std::uint32_t fileRecord, std::uint8_t kind) {
    const std::vector<std::uint32_t> blocks = Blocks(image, fileRecord);
    std::uint64_t total = 0;
    for (std::uint32_t block : blocks)
        total += ReadBlock(image, block).length;
    // Each entry may be followed by up to 3 bytes of alignment.
    const std::uint64_t length = (total + 16 * blocks.size() + 48 + 511) / 512 * 512;
    std::vector<std::uint8_t> message(length, 0);
    auto put32 = [&message](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            message[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    std::memcpy(message.data(), kBulkTitle, sizeof kBulkTitle);
    put32(32, static_cast<std::uint32_t>(total + 12 * blocks.size()));
    put32(36, static_cast<std::uint32_t>(total));
    message[40] = kind;
    message[41] = image.U8(fileRecord);
    put32(44, 48);
    std::size_t at = 48;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SBlock block = ReadBlock(image, blocks[i]);
        const std::size_t next = (at + 12 + block.length + 3) / 4 * 4;
        put32(at, block.start);
        put32(at + 4, block.length);
        put32(at + 8, i + 1 < blocks.size() ? static_cast<std::uint32_t>(next) : 0);
        if (image.Holds(block.data, block.length))
            std::memcpy(message.data() + at + 12, image.data + block.data, block.length);
        at = next;
    }
    return message;
}
