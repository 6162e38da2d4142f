#include "scanner/ScannerSCSI.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "devices/HWInterface.h"
#include "film/FilmDetector.h"
#include "film/FrameManager.h"
#include "kernels/Resize.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ReadBuffer.h"
#include "scanner/ScannerModels.h"
#include "settings/DebugManager.h"
#include "settings/Progress.h"

namespace {

constexpr char kVendor[] = "Quorax";
constexpr std::size_t kVendorSize = 6;
// The vendor text of the stored parameter block (bytes 44 to 54, zero included).
constexpr char kBlockVendor[] = "QUORAX    ";
constexpr std::size_t kBlockVendorAt = 44;
constexpr std::uint32_t kParameterBlockSize = 1024;
constexpr std::uint32_t kIdentityBlockSize = 7072;
constexpr std::uint16_t kCopy1Address = 0xE000;
constexpr std::uint16_t kCopy2Address = 0xD800;
constexpr std::size_t kTripleRowsAt = 66;
constexpr std::size_t kTripleRowSize = 24;
// The stored triple that Focus page entry k carries.
constexpr std::array<int, 8> kFocusEntryTriple = {3, 16, 7, 18, 9, 17, 19, 14};
// Sense codes by the SenseErrors message they show (position 1 first); 0x9F0 is silent.
constexpr std::array<std::uint32_t, 16> kSenseTable = {0x400, 0x401, 0x525, 0x800, 0x900, 0x901,
                                                       0x902, 0x910, 0x911, 0x912, 0x920, 0x921,
                                                       0x932, 0x9F0, 0x930, 0x931};
constexpr std::uint32_t kSilentSense = 0x9F0;
// Ticks the readiness poll waits between polls, and polls between attention checks.
constexpr std::uint32_t kPollTicks = 15;
constexpr int kPollsPerAttentionCheck = 6;

int Digit(std::uint8_t c) {
    return static_cast<int>(c) - '0';
}

bool ProductIs(const std::uint8_t* inquiry, const char* text) {
    const std::size_t length = std::strlen(text);
    return length <= 16 && std::memcmp(inquiry + 16, text, length) == 0;
}

bool NoGammaMarkerExists() {
    CFileSpec spec = GetAppFolderSpec();
    if (spec.GetPath().empty() && spec.GetName().empty())
        return false;
    spec.AppendToName("Firmware");
    spec.AppendToName("NoScannerGamma");
    std::error_code error;
    return std::filesystem::exists(spec.GetFullPath(), error);
}

// A text of at most `size` characters from a field that may lack its terminating zero.
std::string BoundedText(const std::uint8_t* bytes, std::size_t size) {
    std::size_t length = 0;
    while (length < size && bytes[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

} // namespace

CScannerSCSI::CScannerSCSI() {
    if (CFrameManager* frames = GetFrameManager())
        frames->SetScanner(this);
    fLineBufferStore.assign(48096 / 2, 0);
    fWorkBufferStore.assign(96192 / 2, 0);
    fLineBuffer = fLineBufferStore.data();
    fWorkBuffer = fWorkBufferStore.data();
    fModel = 5;
    fOpticsKind = 0;
    fStepCount = 4;
    fMinPixels = 900;
    fInverseGamma = std::make_unique<std::uint16_t[]>(kGammaSize);
    if (!NoGammaMarkerExists())
        fGamma = std::make_unique<std::uint16_t[]>(kGammaSize);
    for (int i = 0; i < kGammaSize; ++i) {
        const double x = static_cast<double>(i) / 16383.0;
        if (fGamma)
            fGamma[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::min(16383.0, std::sqrt(x) * 16383.0));
        fInverseGamma[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::min(16383.0, x * x * 16383.0));
    }
}

CScannerSCSI::~CScannerSCSI() {
    if (fDarkLevelLog != nullptr)
        std::fclose(fDarkLevelLog);
    if (fRawlineLog != nullptr)
        std::fclose(fRawlineLog);
    delete fResize;
    fResize = nullptr;
    if (CFrameManager* frames = GetFrameManager(); frames != nullptr && frames->GetScanner() == this)
        frames->SetScanner(nullptr);
}

// ---------------------------------------------------------------------------------------
// Commands

std::int16_t CScannerSCSI::Send(const std::uint8_t* cdb, std::uint32_t length, void* data, bool async) {
    if (fInterface == nullptr)
        return 0;
    return fInterface->SendCommand(cdb, length, data, async);
}

std::int16_t CScannerSCSI::SendSimple(std::uint8_t opcode, std::uint32_t length, std::uint32_t address, void* data,
                                      std::uint8_t byte1) {
    if (fInterface == nullptr)
        return 0;
    return fInterface->SendSimpleCommand(opcode, length, address, data, false, byte1);
}

std::int16_t CScannerSCSI::MoveMotor(std::uint8_t motor, std::int32_t position, std::uint8_t command,
                                     std::uint8_t flag) {
    if (fInterface == nullptr)
        return 0;
    if (motor == 1 && IsStripTransportActive())
        motor = 8;
    std::uint8_t data[4];
    const auto value = static_cast<std::uint32_t>(position);
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    const std::uint32_t address = (static_cast<std::uint32_t>(command) << 24) | (static_cast<std::uint32_t>(motor) << 16) |
                                  (static_cast<std::uint32_t>(flag) << 8);
    SendSimple(0xE0, 4, address, data);
    WaitUntilReady(false);
    return 0;
}

std::int32_t CScannerSCSI::GetMotorPosition(std::uint8_t motor, std::uint8_t flag) {
    if (fInterface == nullptr || GetGeneration() != 2)
        return 0;
    std::uint8_t data[4] = {};
    SendSimple(0xE1, 4, (static_cast<std::uint32_t>(flag) << 8) | motor, data);
    return static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                     (static_cast<std::uint32_t>(data[3]) << 24));
}

std::int16_t CScannerSCSI::SetScanMode(std::uint8_t mode, std::uint8_t position, bool moveDrum) {
    if (fInterface == nullptr || GetGeneration() != 2)
        return 0;
    // Wait until idle, bounded like every wait by cancel, the abort flag and the time-out.
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(fInterface->GetTimeout(), 0)) / (5 * kTickMilliseconds) + 1;
    for (std::uint32_t i = 0; PollBusy() != 0; ++i) {
        if (IsScanAborted() || CancelRequested())
            break;
        if (i >= limit) {
            SetScanAbort();
            break;
        }
    }
    std::uint8_t data[2] = {};
    const std::uint32_t address = (static_cast<std::uint32_t>(position >> 1) << 24) |
                                  (static_cast<std::uint32_t>(mode) << 16) |
                                  (static_cast<std::uint32_t>(position & 1) << 8) | (moveDrum ? 1u : 0u);
    const std::int16_t result = SendSimple(0xF0, 2, address, data);
    WaitUntilReady(false);
    if (result == 0)
        fKnownScanMode = mode;
    return result;
}

// The read is ours: opcode 0xF1, the counterpart of the mode set (0xF0), answers two bytes
// whose first is the scan mode.
bool CScannerSCSI::ReadScanMode(std::uint8_t& mode) {
    if (fInterface == nullptr || GetGeneration() != 2)
        return false;
    std::uint8_t data[2] = {};
    if (SendSimple(0xF1, 2, 0, data) != 0)
        return false;
    mode = data[0];
    return true;
}

bool CScannerSCSI::RefreshScanMode() {
    if (fInterface == nullptr || GetGeneration() != 2 || (PollBusy() & 0xFF) != 0)
        return false;
    std::uint8_t mode = 0;
    if (!ReadScanMode(mode))
        return false;
    const bool changed = fKnownScanMode >= 0 && fKnownScanMode != mode;
    fKnownScanMode = mode;
    return changed;
}

bool CScannerSCSI::IsScanButtonPressed() {
    if (fInterface == nullptr || fInterface->fAsyncPending || !HasCapability(kCapabilityScanButton))
        return false;
    std::uint8_t data[2] = {};
    SendSimple(0xD3, 2, 0, data);
    return data[0] != 0;
}

std::int16_t CScannerSCSI::SetControlBit(std::uint8_t value, std::uint8_t line) {
    if (fInterface == nullptr || GetGeneration() != 2 || line > 7)
        return 0;
    const std::int16_t result =
        SendSimple(0xCF, 0, (static_cast<std::uint32_t>(value) << 8) | (1u << line), nullptr);
    WaitUntilReady(false);
    return result;
}

std::int16_t CScannerSCSI::ReadBuffer(std::uint16_t addressHigh, std::uint32_t length, std::uint16_t addressLow,
                                      void* data) {
    if (fInterface == nullptr)
        return -1;
    return SendSimple(0x3C, length, (static_cast<std::uint32_t>(addressHigh) << 16) | addressLow, data, 0);
}

std::int16_t CScannerSCSI::WriteBuffer(std::uint16_t addressWord, std::uint8_t subCode, const void* data,
                                       std::uint32_t length) {
    if (fInterface == nullptr)
        return -1;
    std::vector<std::uint8_t> buffer(length + 10, 0);
    buffer[0] = '0';
    buffer[1] = static_cast<std::uint8_t>(addressWord >> 8);
    buffer[2] = static_cast<std::uint8_t>(addressWord);
    buffer[8] = subCode;
    if (length != 0)
        std::memcpy(buffer.data() + 10, data, length);
    return SendSimple(0x3B, length + 10, 0, buffer.data(), 1);
}

bool CScannerSCSI::CheckStopButton() {
    if (HasCapability(kCapabilityScanButton) && fStatusPage.GetFeederKind() == 0 && IsScanButtonPressed())
        SetScanAbort();
    return IsScanAborted();
}

bool CScannerSCSI::IsScanButtonUsable() {
    return fInterface != nullptr && fConnected && fProgress == nullptr && HasCapability(kCapabilityScanButton) &&
           fStatusPage.GetFeederKind() == 0;
}

void CScannerSCSI::GoHome() {
    if (!fConnected || fInterface == nullptr)
        return;
    if (GetGeneration() == 2) {
        SetScanMode(kModeHome, 0, true);
        const std::uint32_t limit =
            static_cast<std::uint32_t>(std::max(fInterface->GetTimeout(), 0)) / (5 * kTickMilliseconds) + 1;
        for (std::uint32_t i = 0; PollBusy() != 0; ++i)
            if (IsScanAborted() || CancelRequested() || i >= limit)
                break;
        return;
    }
    SendEmptyWindow();
    WaitUntilReady(false);
}

// ---------------------------------------------------------------------------------------
// Waits

bool CScannerSCSI::CancelRequested() {
    return fProgress != nullptr && fProgress->IsCancelled();
}

void CScannerSCSI::CaptionProgressForScan() {
    if (fProgress != nullptr && fProgress->GetCaption().empty())
        fProgress->Begin(0, "P");
}

bool CScannerSCSI::PollReady(std::uint8_t& statusByte, bool useTestUnitReady) {
    if (fInterface == nullptr)
        return false;
    std::int16_t result = 0;
    std::uint8_t busy = 0;
    if (useTestUnitReady) {
        result = SendSimple(0x00, 0, 0, nullptr);
    } else {
        std::uint8_t data[2] = {};
        result = SendSimple(0xDF, 2, 0, data);
        busy = data[0];
        statusByte = data[1];
    }
    if (busy == 0 && result == 0 && fInterface->GetLastStatus() == 0)
        return true;
    StartTimer(1, kPollTicks);
    while (!TimerExpired(1))
        Idle();
    return false;
}

std::uint16_t CScannerSCSI::WaitUntilReady(bool useTestUnitReady) {
    // Nothing to wait for without a scanner.
    if (fInterface == nullptr)
        return 0;
    // A scanner that stays busy (or in CHECK CONDITION) ends the wait after the transport's
    // time-out, counted in polls of kPollTicks each, and aborts the running scan.
    const std::uint32_t pollLimit =
        static_cast<std::uint32_t>(std::max(fInterface->GetTimeout(), 0)) / (kPollTicks * kTickMilliseconds) + 1;
    std::uint32_t polls = 0;
    std::uint8_t statusByte = 0;
    bool attentionShown = false;
    std::uint16_t result = 0;
    do {
        if (CancelRequested()) {
            result = 1;
            break;
        }
        if (PollReady(statusByte, useTestUnitReady))
            break;
        const std::int16_t status = fInterface->GetLastStatus();
        if (status == 4 || status == 7)
            SetScanAbort();
        if (fProgress != nullptr && ++fPollCount > kPollsPerAttentionCheck) {
            fPollCount = 0;
            if (HandleStatus(0x8000, true) || (statusByte & 0x80) != 0) {
                fProgress->SetText(GetCatalogueMessage(kSectionScannerProgress, 19).c_str());
                attentionShown = true;
            }
        }
        if (++polls >= pollLimit) {
            SetScanAbort();
            break;
        }
    } while (!IsScanAborted());
    if (attentionShown && fProgress != nullptr)
        fProgress->SetText("");
    return result;
}

std::uint16_t CScannerSCSI::PollBusy() {
    std::uint8_t data[2] = {};
    if (fInterface == nullptr)
        return 0;
    SendSimple(0xDF, 2, 0, data);
    if (data[0] != 0)
        Delay(5, false);
    return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
}

bool CScannerSCSI::Delay(std::uint32_t ticks, bool noCancel) {
    StartTimer(1, ticks);
    while (!TimerExpired(1)) {
        if (!noCancel && CancelRequested())
            return true;
        Idle();
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Asynchronous data

bool CScannerSCSI::CheckAsyncData(bool& resent) {
    resent = false;
    if (fInterface == nullptr || !fInterface->DataReady()) {
        CancelRequested();
        return false;
    }
    const std::int16_t status = fInterface->GetLastStatus();
    if (status == kHwiStatusBusy || (status == kHwiStatusCheckCondition && !HasExtendedCommands())) {
        fInterface->Resend();
        resent = true;
        return false;
    }
    if (status == kHwiStatusCheckCondition) {
        if (GetGeneration() == 2 && !fInterface->HasSenseCode(kSilentSense))
            return true;
        SetScanAbort();
        return true;
    }
    return true;
}

bool CScannerSCSI::WaitForData() {
    StartTimer(2, 600);
    bool resent = false;
    // A scanner that answers busy (or no data) for ever is resent to for the transport's
    // time-out, counted in resends of 2 ticks, or until the user cancels; then the scan ends.
    const std::uint32_t limit = fInterface != nullptr
                                    ? static_cast<std::uint32_t>(std::max(fInterface->GetTimeout(), 0)) /
                                              (2 * kTickMilliseconds) + 1
                                    : 1;
    std::uint32_t resends = 0;
    while (!CheckAsyncData(resent)) {
        if (resent) {
            if (++resends > limit || CancelRequested()) {
                SetScanAbort();
                return false;
            }
            StartTimer(2, 600);
        } else if (TimerExpired(2)) {
            return false;
        }
        Idle();
    }
    return true;
}

bool CScannerSCSI::CheckDataReady(int /*data*/) {
    // A scan with the block reader asks it: its lines are there while its next block is still
    // being read. Once every input line has been read the next lines need no read.
    if (fReadBuffer) {
        if (fInputEnded || fInputLine >= static_cast<std::uint32_t>(std::max(fInputLines, 0)) ||
            fLinesDelivered >= GetLineCount())
            return true;
        return fReadBuffer->IsLineReady("CheckDataReady");
    }
    if (fInterface != nullptr && fInterface->fAsyncPending) {
        bool resent = false;
        return CheckAsyncData(resent);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Sense codes and pages

bool CScannerSCSI::ReportSenseCodes() {
    if (fInterface == nullptr)
        return false;
    bool taken = false;
    while (fInterface->SenseCodeCount() != 0) {
        const std::uint32_t code = fInterface->PopSenseCode();
        if (code == 0)
            break;
        taken = true;
        if (code == kSilentSense)
            continue;
        const auto it = std::find(kSenseTable.begin(), kSenseTable.end(), code);
        if (it != kSenseTable.end())
            ShowCatalogueText(GetCatalogueMessage(kSectionSenseErrors, static_cast<int>(it - kSenseTable.begin()) + 1));
        else
            ShowCatalogueText(GetCatalogueMessage(kSectionScanner, 9, {(code >> 8) & 0xF, code & 0xFF}));
        ++fSenseMessagesShown;
    }
    return taken;
}

std::int16_t CScannerSCSI::WriteModePage(CModePage& page, std::uint8_t copy, bool save) {
    ReportSenseCodes();
    if (fInterface == nullptr)
        return 2;
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        page.Write(fInterface, copy, save);
        WaitUntilReady(false);
        if (fInterface->SenseCodeCount() == 0)
            return 0;
        if (attempt < kTries)
            fInterface->ClearSenseCodes();
        else
            ReportSenseCodes();
    }
    return 2;
}

void CScannerSCSI::ReadIdleTimers(std::uint16_t& lightOffMinutes, std::uint16_t& powerOff) {
    if (HasTimingPage() && fInterface != nullptr && fTimingPage.Read(fInterface, 1) == 0 &&
        fTimingPage.GetLength() > 0) {
        fLightOffMinutes = fTimingPage.GetTimeMinutes();
        fPowerOff = fTimingPage.GetSecondSetting();
    }
    lightOffMinutes = fLightOffMinutes;
    powerOff = fPowerOff;
}

void CScannerSCSI::WriteIdleTimers() {
    if (!HasTimingPage() || fInterface == nullptr)
        return;
    if (fTimingPage.Read(fInterface, 1) != 0 || fTimingPage.GetLength() == 0)
        return;
    if (fTimingPage.GetTimeMinutes() == fLightOffMinutes && fTimingPage.GetSecondSetting() == fPowerOff)
        return;
    fTimingPage.SetTimeMinutes(fLightOffMinutes);
    fTimingPage.SetSecondSetting(fPowerOff);
    WriteModePage(fTimingPage, 1, true);
}

void CScannerSCSI::SetIdentityText(int index, const std::string& text) {
    if (index >= 0 && index < kIdentityTexts)
        fIdentityTexts[static_cast<std::size_t>(index)] = text.substr(0, kIdentityTextSize);
}

void CScannerSCSI::SetIdentityRecord(const SIdentityRecord& record) {
    for (int i = 0; i < kIdentityTexts; ++i)
        SetIdentityText(i, record.texts[static_cast<std::size_t>(i)]);
    fIdentityValue = record.value;
}

bool CScannerSCSI::ReadMotorTable() {
    return fInterface != nullptr && fOpticsKind == 2 && fMotorTablePage.ReadCopy(fInterface, 1) == 0;
}

void CScannerSCSI::BuildFocusPage() {
    const int count = (fModel == 11 ? 0 : 4) + (fOpticsKind == 2 ? 4 : 0);
    fFocusPage.SetEntryCount(static_cast<std::uint8_t>(count));
    for (int k = 0; k < count; ++k)
        for (int v = 0; v < 3; ++v)
            fFocusPage.SetEntryValue(k, v, fFocusTable[static_cast<std::size_t>(kFocusEntryTriple[static_cast<std::size_t>(k)])]
                                                         [static_cast<std::size_t>(v)]);
}

std::int16_t CScannerSCSI::SyncModePages(bool writeIdentity, bool writeSaved, bool keepCCD) {
    const bool savedCopies = (serviceAccessBits.load() & 0x01) != 0 && IsUsable(2) &&
                             (writeIdentity || writeSaved || keepCCD != writeIdentity);
    if (GetGeneration() == 2) {
        BuildFocusPage();
        WriteModePage(fFocusPage, 1, true);
        if (fOpticsKind == 2)
            WriteModePage(fMotorTablePage, 1, true);
        if (writeIdentity) {
            fConfPage.SetText(EConfText::eMainBoardSerial, fIdentityTexts[0]);
            fConfPage.SetText(EConfText::eCCDSerial, fIdentityTexts[1]);
            fConfPage.SetText(EConfText::eScannerSerial, fIdentityTexts[5]);
            WriteModePage(fConfPage, 1, true);
        }
        PackPixelFaults(nullptr);
        WriteModePage(fCCDPage, 1, true);
        if (!savedCopies)
            return 0;
        if (writeSaved) {
            WriteModePage(fFocusPage, 2, true);
            if (fOpticsKind == 2)
                WriteModePage(fMotorTablePage, 2, true);
        }
        if (!writeSaved && !keepCCD) {
            // The stored copy keeps its own contents and takes the current fault list.
            CModePageCCD stored;
            stored.ReadCopy(fInterface, 2);
            stored.PackFaults(fPixelFaults);
            WriteModePage(stored, 2, true);
        } else if (writeSaved) {
            // The current page goes out as copy 2 with copy 2's own fault list.
            CModePageCCD stored;
            stored.ReadCopy(fInterface, 2);
            SPixelFaults storedFaults;
            stored.UnpackFaults(storedFaults);
            fCCDPage.PackFaults(storedFaults);
            WriteModePage(fCCDPage, 2, true);
            PackPixelFaults(nullptr);
        }
        if (writeIdentity)
            WriteModePage(fConfPage, 2, true);
        return 0;
    }
    if (!HasExtendedCommands())
        return 0;
    // What this program does not keep of the block (the areas of other procedures) stays as
    // the scanner last delivered it.
    std::vector<std::uint8_t> block = BuildParameterBlock(true, true, true, fParameterBlock);
    if (!WriteAndVerifyBlock(kCopy1Address, 5, block))
        return -1;
    if (savedCopies) {
        std::vector<std::uint8_t> stored(kIdentityBlockSize, 0);
        ReadBuffer(kCopy2Address, kIdentityBlockSize, 0, stored.data());
        stored = BuildParameterBlock(writeIdentity, writeSaved, keepCCD, std::move(stored));
        if (!WriteAndVerifyBlock(kCopy2Address, 4, stored))
            return -1;
    }
    return 0;
}

std::vector<std::uint8_t> CScannerSCSI::BuildParameterBlock(bool identity, bool focus, bool faults,
                                                            std::vector<std::uint8_t> block) {
    if (faults) {
        // The text block goes into the parameter block image; a shorter block grows only by
        // what the text needs.
        const std::size_t kept = block.size();
        if (kept < kParameterImageSize)
            block.resize(kParameterImageSize, 0);
        const std::uint32_t length = PackPixelFaults(block.data());
        if (kept < kParameterImageSize)
            block.resize(std::max<std::size_t>(kept, kFaultBlockOffset + length));
    }
    if (block.size() < kParameterBlockSize)
        block.resize(kParameterBlockSize, 0);
    if (identity) {
        // Each text ends with a zero when it is shorter than its field; what follows the zero
        // (the flags inside the fourth field) stays as it is.
        for (std::size_t i = 0; i < fIdentityTexts.size(); ++i) {
            std::uint8_t* field = block.data() + i * kIdentityTextSize;
            const std::size_t length = std::min(fIdentityTexts[i].size(), kIdentityTextSize);
            std::memcpy(field, fIdentityTexts[i].data(), length);
            if (length < kIdentityTextSize)
                field[length] = 0;
        }
    }
    std::memcpy(block.data() + kBlockVendorAt, kBlockVendor, sizeof kBlockVendor);
    if (focus) {
        for (std::size_t i = 0; i < fFocusTable.size(); ++i) {
            char row[kTripleRowSize + 16];
            const auto& t = fFocusTable[i];
            // Seven-digit fields fill the 24-byte row; its text is not terminated then.
            std::snprintf(row, sizeof row, "%7ld,%7ld,%7ld,", static_cast<long>(t[0]), static_cast<long>(t[1]),
                          static_cast<long>(t[2]));
            std::uint8_t* field = block.data() + kTripleRowsAt + i * kTripleRowSize;
            std::memset(field, 0, kTripleRowSize);
            std::memcpy(field, row, std::min(std::strlen(row), kTripleRowSize));
        }
        // The 3200 dpi mark; the debug key "focus3200Bit" forces it on (1) or off (0).
        const int key = IsDebugKeySet("focus3200Bit") ? GetDebugKeyInt("focus3200Bit") : -1;
        block[41] = key == 1 || (key != 0 && fFocus3200) ? '1' : '0';
    }
    return block;
}

bool CScannerSCSI::WriteAndVerifyBlock(std::uint16_t addressWord, std::uint8_t subCode,
                                       const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> readBack(block.size());
    for (int attempt = 0; attempt < 5; ++attempt) {
        WriteBuffer(addressWord, subCode, block.data(), static_cast<std::uint32_t>(block.size()));
        WaitUntilReady(false);
        std::fill(readBack.begin(), readBack.end(), 0);
        ReadBuffer(addressWord, static_cast<std::uint32_t>(block.size()), 0, readBack.data());
        if (readBack == block)
            return true;
    }
    return false;
}

bool CScannerSCSI::ReadStoredParameters(int copy, std::array<std::array<std::int32_t, 3>, kStoredTriples>& triples) {
    for (auto& t : triples)
        t = {0, 0, 0};
    if (fInterface == nullptr)
        return false;
    return GetGeneration() == 2 ? ReadStoredParametersGen2(copy, triples) : ReadStoredParametersBlock(copy, triples);
}

bool CScannerSCSI::ReadStoredParametersGen2(int copy,
                                            std::array<std::array<std::int32_t, 3>, kStoredTriples>& triples) {
    const auto pageCopy = static_cast<std::uint8_t>(copy);
    CModePageCCD storedCCD;
    CModePageFocus storedFocus;
    CModePageCCD& ccd = copy == 1 ? fCCDPage : storedCCD;
    CModePageFocus& focus = copy == 1 ? fFocusPage : storedFocus;
    ccd.ReadCopy(fInterface, pageCopy);
    triples[15][2] = ccd.GetCCDCenter();
    focus.ReadCopy(fInterface, pageCopy);
    const int expected = (fModel == 11 ? 0 : 4) + (fOpticsKind == 2 ? 4 : 0);
    const bool accepted = focus.GetEntryCount() == expected && focus.GetUsableEntryCount() >= expected;
    if (accepted)
        for (int k = 0; k < expected; ++k)
            for (int v = 0; v < 3; ++v)
                triples[static_cast<std::size_t>(kFocusEntryTriple[static_cast<std::size_t>(k)])][static_cast<std::size_t>(v)] =
                    focus.GetEntryValue(k, v);
    const bool model1550 = fModel == 5 || fModel == 10 || (fModel >= 12 && fModel <= 15);
    triples[1][0] = model1550 ? 15500 : fModel == 11 ? 48500 : 16000;
    if (fModel == 11)
        triples[0][0] = 20500;
    triples[4][0] = -7000;
    triples[10][0] = 0;

    CModePageConf storedConf;
    CModePageConf& conf = copy == 1 ? fConfPage : storedConf;
    conf.ReadCopy(fInterface, pageCopy);
    const std::string serial = conf.GetText(EConfText::eScannerSerial);
    if (serial != fSerialNumber) {
        for (auto& text : fIdentityTexts)
            text.clear();
        fSerialNumber = serial;
    }
    fIdentityTexts[0] = conf.GetText(EConfText::eMainBoardSerial);
    fIdentityTexts[1] = conf.GetText(EConfText::eCCDSerial);
    fIdentityTexts[5] = serial;
    fSecondVersion = false;
    return accepted;
}

bool CScannerSCSI::ReadStoredParametersBlock(int copy,
                                             std::array<std::array<std::int32_t, 3>, kStoredTriples>& triples) {
    std::vector<std::uint8_t> block(kParameterBlockSize, 0);
    ReadBuffer(copy == 1 ? kCopy1Address : kCopy2Address, kParameterBlockSize, 0, block.data());
    if (std::memcmp(block.data() + kBlockVendorAt, kBlockVendor, sizeof kBlockVendor) != 0)
        return false;
    fStoredTables = block[42] != '1' && fOpticsKind == 0;
    if (copy == 1) {
        fParameterBlock = block;
        fFocus3200 = block[41] == '1';
        fSecondVersion = block[39] == '1';
    }
    for (std::size_t i = 0; i < fIdentityTexts.size(); ++i)
        fIdentityTexts[i] = BoundedText(block.data() + i * kIdentityTextSize, kIdentityTextSize);
    for (std::size_t i = 0; i < triples.size(); ++i) {
        char row[kTripleRowSize + 1] = {};
        std::memcpy(row, block.data() + kTripleRowsAt + i * kTripleRowSize, kTripleRowSize);
        long a = 0, b = 0, c = 0;
        if (std::sscanf(row, "%7ld,%7ld,%7ld", &a, &b, &c) == 3)
            triples[i] = {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), static_cast<std::int32_t>(c)};
    }
    return true;
}

void CScannerSCSI::SetPositionTables(const std::array<std::int32_t, kStoredTriples>& drum,
                                     const std::array<std::int32_t, kStoredTriples>& optic,
                                     const std::array<std::int32_t, kStoredTriples>& ccd) {
    for (std::size_t i = 0; i < fFocusTable.size(); ++i)
        fFocusTable[i] = {ccd[i], optic[i], drum[i]};
}

void CScannerSCSI::LoadConfiguration() {
    ReloadPixelFaults();
    if (fModel == 9)
        fMotorTablePage.ReadCopy(fInterface, 1);
    std::array<std::array<std::int32_t, 3>, kStoredTriples> triples{};
    if (ReadStoredParameters(1, triples) || ReadStoredParameters(2, triples)) {
        fFocusTable = triples;
        fOwnPositionTables = true;
        if (!CheckFocusDefaults()) {
            ApplyFocusDefaults(false);
            if (!fFocusWarningShown) {
                fFocusWarningShown = true;
                ShowMessage(7);
            }
        }
        return;
    }
    if (HasExtendedCommands() && IsUsable(3)) {
        ApplyFocusDefaults(true);
        SyncModePages(true, true, false);
    }
}

// ---------------------------------------------------------------------------------------
// Attaching and identifying

void CScannerSCSI::SetInterface(CHWInterface* hwInterface) {
    if (hwInterface != fInterface)
        fInterfaceChanged = true;
    if (hwInterface == nullptr && fInterface != nullptr && fInterface->IsConnected() &&
        HasCapability(kCapabilityScanButton))
        SendSimple(0xD2, 0, 0, nullptr);
    fInterface = hwInterface;
    if (fInterface == nullptr || !InquireDevice()) {
        fConnected = false;
        return;
    }
    fInterface->fReportCommands = IsDebugKeySet("ReportCommands");
    SetFeederVariant();
    fConnected = true;
    CheckFirmware();
    if (HasCapability(kCapabilityScanButton))
        SendSimple(0xD2, 0, 1, nullptr);
    if (IsMaintenanceDue() && fModel != 11)
        ShowServiceWindow();
}

void CScannerSCSI::SetFeederVariant() {
    fFeederVariant = fModel == 13 ? (fStatusPage.GetByte19() == 2 ? 7 : 6) : -2;
}

int CScannerSCSI::GetFeederType() const {
    return HasCapability(kCapabilityFeeder) ? fStatusPage.GetFeederKind() : 0;
}

bool CScannerSCSI::InquireDevice() {
    if (fInterface == nullptr)
        return false;
    std::uint8_t buffer[100] = {};
    const bool answered = fInterface->CheckDevice(buffer, kInquirySize);
    std::memcpy(fInquiry.data(), buffer, kInquirySize);
    if (!answered || std::memcmp(fInquiry.data() + 8, kVendor, kVendorSize) != 0)
        return false;
    fCCDSetting = fInquiry[48] & 1;
    const int model = IdentifyModel(fInquiry.data());
    const bool modelChanged = model != fModel;
    fModel = model;
    fOpticsKind = static_cast<std::int32_t>(GetScannerModelRow(model).opticsKind);
    if (modelChanged || fInterfaceChanged) {
        ResetStepThresholds();
        fInterfaceChanged = false;
    }
    if (GetGeneration() == 2)
        fCCDSetting = 1;
    if (fCCDSetting == 0) {
        fStepCount = 4;
        fMinPixels = 748;
        fLineLength = 5984;
    } else {
        fLineLength = 7992;
        fStepCount = GetGeneration() == 2 ? 4 : 6;
        fMinPixels = 666;
    }
    if (GetGeneration() == 2)
        fStatusPage.ReadCopy(fInterface, 1);
    return true;
}

int CScannerSCSI::IdentifyModel(const std::uint8_t* inquiry) {
    const std::uint8_t family = inquiry[32];
    if (family == 'L') {
        const int v = inquiry[59] == ' ' ? 0 : Digit(inquiry[59]);
        switch (v) {
        case 0:
            return inquiry[33] < '3' ? 1 : 2;
        case 1:
            return 6;
        case 2:
            return 7;
        default:
            return 0;
        }
    }
    if (family == 'R') {
        static constexpr std::pair<const char*, int> kProducts[] = {
            {"Sindral N5", 15},  {"Sindral N1", 14},  {"Sindral KT", 13},  {"Sindral 540", 12}, {"Sindral 510", 5},
            {"Sindral 520", 10}, {"Sindral 550", 9},  {"Sindral 535", 11}, {"Sindral 530", 11},
        };
        for (const auto& [product, model] : kProducts)
            if (ProductIs(inquiry, product))
                return model;
        return 0;
    }
    switch (inquiry[33]) {
    case '3':
        return ProductIs(inquiry, "Sindral III") ? 4 : 2 + (inquiry[48] & 1);
    case '4':
        return 6;
    case '5':
        return ProductIs(inquiry, "Vega III") ? 8 : 7;
    default:
        return 0;
    }
}

std::int16_t CScannerSCSI::CheckFirmware() {
    const auto versionOf = [this](bool threeDigits) {
        if (threeDigits)
            return static_cast<std::int16_t>(100 * Digit(fInquiry[33]) + 10 * Digit(fInquiry[34]) + Digit(fInquiry[35]));
        return static_cast<std::int16_t>(10 * Digit(fInquiry[33]) + Digit(fInquiry[35]));
    };
    const auto acceptable = [this] { return IsFirmwareAcceptable() && !(IsKeyDown(kKeyAlt) && IsKeyDown(kKeyCtrl)); };
    fFirmwareVersion = versionOf(fInquiry[32] == 'R');
    fFirmwareCurrent = acceptable();
    if (fFirmwareVersion < 13 && fModel == 1)
        fDarkLineCount = 30;
    else
        fDarkLineCount = HasExtendedCommands() ? 180 : 60;
    if (GetGeneration() == 2 && !IsDebugKeySet("LoopForever"))
        UpdateModuleFirmware();
    if (!fFirmwareCurrent) {
        UpdateFirmware();
        WaitUntilReady(false);
        InquireDevice();
        fFirmwareVersion = versionOf(false);
        fFirmwareCurrent = acceptable();
        if (!fFirmwareCurrent)
            return fFirmwareVersion;
    }
    if (HasExtendedCommands())
        LoadConfiguration();
    return fFirmwareVersion;
}

void CScannerSCSI::RefreshIdentity() {
    if (!fConnected)
        return;
    if (InquireDevice())
        CheckFirmware();
    else
        MarkDisconnected();
}

std::uint16_t CScannerSCSI::GetDeviceName(char name[29]) {
    if (fConnected)
        RefreshIdentity();
    if (!fConnected)
        Reconnect();
    if (fConnected) {
        std::memcpy(name, fInquiry.data() + 8, 28);
        name[28] = '\0';
    } else {
        const std::string text = GetCatalogueMessage(kSectionScannerErrors, 3);
        const std::size_t length = std::min<std::size_t>(text.size(), 28);
        std::memcpy(name, text.data(), length);
        name[length] = '\0';
    }
    return fInterface != nullptr ? static_cast<std::uint16_t>(fInterface->GetDeviceID().unit) : 0xFFFF;
}

bool CScannerSCSI::IdentifyDevice(CHWInterface* hwInterface, const std::uint8_t* inquiry, std::string& serial,
                                  std::string& modelName) {
    if (inquiry == nullptr || std::memcmp(inquiry + 8, kVendor, kVendorSize) != 0)
        return false;
    const int model = IdentifyModel(inquiry);
    if (model == 0)
        return false;
    if (fAllowedModels != 0 && (GetScannerModelRow(model).mask & fAllowedModels) == 0)
        return false;
    serial.clear();
    if (hwInterface != nullptr) {
        if (GetScannerModelRow(model).generation == 2) {
            CModePageConf conf;
            conf.ReadCopy(hwInterface, 1);
            serial = conf.GetText(EConfText::eScannerSerial);
        } else {
            std::uint8_t identity[66] = {};
            hwInterface->SendSimpleCommand(0x3C, sizeof identity, 0xD8000000u, identity, false, 0);
            if (std::memcmp(identity + kBlockVendorAt, kBlockVendor, 10) == 0)
                serial = BoundedText(identity + 5 * kIdentityTextSize, kIdentityTextSize);
        }
    }
    modelName = ::GetScannerModelName(model);
    return true;
}

std::string CScannerSCSI::GetScannerModelName(int modelNumber) {
    return ::GetScannerModelName(modelNumber);
}

// ---------------------------------------------------------------------------------------
// The scanner base

bool CScannerSCSI::HasExtendedCommands() {
    return fFirmwareVersion >= 30 || fOpticsKind != 0 || GetGeneration() == 2;
}

void CScannerSCSI::ApplyGamma(std::uint16_t* samples, std::uint32_t pixelCount) {
    if (!fGamma || samples == nullptr)
        return;
    for (std::uint32_t i = 0; i < 3 * pixelCount; ++i)
        samples[i] = fGamma[std::min<std::uint16_t>(samples[i], 16383)];
}

void CScannerSCSI::ApplyInverseGamma(std::uint16_t* samples, std::uint32_t pixelCount) {
    if (!fInverseGamma || samples == nullptr)
        return;
    for (std::uint32_t i = 0; i < 3 * pixelCount; ++i)
        samples[i] = fInverseGamma[std::min<std::uint16_t>(samples[i], 16383)];
}

bool CScannerSCSI::CheckServiceDate(const std::uint8_t* /*record*/, std::int32_t& /*daysLeft*/,
                                    std::int32_t* /*percent*/) {
    return false;
}

CDateTime CScannerSCSI::GetCurrentDateTime() {
    return CDateTime::Now();
}
