#include "camera/capture/FirmwarePackage.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/QmfSequence.h"
#include "camera/capture/QmfSteps.h"
#include "camera/commands/CameraHW.h"
#include "core/FileSpec.h"
#include "settings/MessageFactoryPC.h"
#include "settings/Progress.h"

namespace {

constexpr int kQSystemBodies[] = {128, 135, 137, 138, 142, 143, 144};

bool IsQSystem(CCamera* camera) {
    if (camera == nullptr || camera->GetHW() == nullptr)
        return false;
    const int type = camera->GetHW()->GetBackType();
    if (type != kBackCalvex && type != kBackLater)
        return false;
    for (int body : kQSystemBodies)
        if (camera->GetCameraBodyCode() == body)
            return true;
    return false;
}

void Log(QmfLogCallback log, const std::string& text) {
    if (log != nullptr)
        log(0, "%s", text.c_str());
}

// Reads the whole package: kQmfRunDone, or 128 after the message.
int ReadPackage(const CFileSpec& packageFile, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(packageFile.GetFullPath().c_str(), "rb");
    if (file == nullptr) {
        QmfShowMessage(45, "Failed to open the file!");
        return kQmfRunUnreadable;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    bool good = size > 0;
    if (good) {
        bytes.resize(static_cast<std::size_t>(size));
        good = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!good) {
        QmfShowMessage(44, "Failed to read the file!");
        return kQmfRunUnreadable;
    }
    return kQmfRunDone;
}

// The checks of both runs after the file was read: magic, version, descrambling and the
// records. kQmfRunDone, or the result after its log line and message.
int PreparePackage(SQmfImage& image, SQmfHeader& header, QmfLogCallback log, bool descrambleNote) {
    if (!HasQmfMagic(image)) {
        Log(log, "Incorrect file identifier!");
        QmfShowMessage(1, nullptr);
        return kQmfRunWrongMagic;
    }
    Log(log, "Correct file identifier!");
    const std::uint16_t version = image.U16(4);
    if (version >= 6) {
        Log(log, "Incorrect file version!. Please use the lastest version of Vantrel.");
        QmfShowMessage(43, "Incorrect file version!. Please use the lastest version of Vantrel.");
        return kQmfRunTooNew;
    }
    if (version >= 4) {
        if (!DescrambleQmf(image, GetQmfFirmwareValues().keyStream)) {
            Log(log, FormatText("No descrambler is set for packages of version %d", version));
            QmfShowMessage(44, "Failed to read the file!");
            return kQmfRunUnreadable;
        }
        if (descrambleNote)
            Log(log, "File decrypted!");
    }
    std::string problem = "the header or directory lies outside the file";
    if (ReadQmfHeader(image, header))
        problem = CheckQmfPackage(image, header);
    if (!problem.empty()) {
        Log(log, "Damaged package: " + problem);
        QmfShowMessage(44, "Failed to read the file!");
        return kQmfRunUnreadable;
    }
    return kQmfRunDone;
}

// Activates the camera and reads its mode: false when that failed.
bool Activate(SQmfRun& run) {
    return WakeUp(run.library, run.mode);
}

int FixedFlow(SQmfRun& run, CProgress* progress) {
    CQmfLib& library = run.library;
    if (!Activate(run))
        return kQmfRunNoActivation;
    switch (run.mode) {
    case kQmfModeNormal: QmfLog(library, "Normal mode"); break;
    case kQmfModeService: QmfLog(library, "Service mode"); break;
    case kQmfModeBoot:
        QmfLog(library, "Boot mode");
        if (!Recover(library, run.image, run.header.fileList, run.mode))
            return kQmfRunRecoveryFailed;
        break;
    case kQmfModeNoCamera:
        QmfLog(library, "No camera connected");
        QmfShowMessage(3, nullptr);
        return kQmfRunNoCamera;
    default:
        QmfLog(library, "Unknown nMode=%d", run.mode);
        QmfShowMessage(4, nullptr);
        return kQmfRunNotQSystem;
    }
    const unsigned tests = QmfTestCount(run.image, run.header);
    QmfLog(library, "Number of tests in TestList: %d", tests);
    for (unsigned i = 0; i < tests; ++i)
        if (RunPackageTest(run, i, false) != EQmfOutcome::kPassed) {
            QmfLog(library, "Test %d failed. Aborting sequence", i + 1);
            return kQmfRunTestFailed;
        }
    const unsigned files = QmfFileCount(run.image, run.header);
    for (unsigned i = 0; i < files; ++i) {
        const std::uint32_t entry = QmfFileEntry(run.header, i);
        const std::uint8_t type = run.image.U8(std::uint64_t{entry} + 1);
        QmfLog(library, "File entry: %d, File type: %d, Total size: %d", i, type,
               static_cast<int>(run.image.U32(std::uint64_t{entry} + 2)));
        QmfLog(library, "Description: %s", run.image.Text(run.image.U32(std::uint64_t{entry} + 6)).c_str());
        bool done = false;
        if (type == kQmfFlashFile)
            done = FlashDownload(library, run.image, entry);
        else if (type == kQmfEepromFile)
            done = EepromDownload(library, run.image, entry);
        else if (type == kQmfTestCommandFile)
            done = TestCmd(library, run.image, entry);
        else {
            QmfLog(library, "Unknown file type %d in file entry %d", type, i);
            QmfShowMessage(5, nullptr);
        }
        if (!done) {
            QmfLog(library, "File download %d failed. Aborting sequence.", i);
            return kQmfRunDownloadFailed;
        }
        if (!Activate(run))
            return kQmfRunNoActivation;
        switch (run.mode) {
        case kQmfModeNormal: QmfLog(library, "Normal mode after download entry %d", i); break;
        case kQmfModeService: QmfLog(library, "Service mode after download entry %d", i); break;
        case kQmfModeBoot:
            QmfLog(library, "Boot mode after download entry %d", i);
            QmfShowMessage(7, nullptr);
            return kQmfRunBootMode;
        case kQmfModeNoCamera:
            QmfLog(library, "No camera connected after download entry %d", i);
            QmfShowMessage(6, nullptr);
            return kQmfRunCameraGone;
        default:
            QmfLog(library, "Unknown nMode=%d", run.mode);
            QmfShowMessage(8, nullptr);
            return kQmfRunNotQSystem;
        }
    }
    const std::int32_t reset = SendReset(library);
    if (reset != kQmfNoError) {
        QmfLog(library, "Error %d when sending a Reset", reset);
        QmfShowMessage(9, nullptr, ErrorLine(reset));
        return kQmfRunResetFailed;
    }
    library.Sleep(1000);
    if (!Activate(run))
        return kQmfRunNoActivation;
    switch (run.mode) {
    case kQmfModeNormal:
        QmfLog(library, "Normal mode after reset");
        SendReset(library);
        library.Sleep(1000);
        if (progress != nullptr)
            progress->End();
        ShowFirmwareMessage();
        QmfLog(library, "Download completed successfully");
        return kQmfRunDone;
    case kQmfModeService:
        QmfLog(library, "Service mode after reset");
        QmfShowMessage(11, nullptr);
        return kQmfRunServiceMode;
    case kQmfModeBoot:
        QmfLog(library, "Boot mode after reset");
        QmfShowMessage(12, nullptr);
        return kQmfRunBootMode;
    case kQmfModeNoCamera:
        QmfLog(library, "No camera connected after reset");
        QmfShowMessage(6, nullptr);
        return kQmfRunCameraGone;
    default:
        QmfLog(library, "Unknown nMode=%d", run.mode);
        QmfShowMessage(13, nullptr);
        return kQmfRunNotQSystem;
    }
}

std::string Question(const SQmfHeader& header, const std::string& name, const std::string& description) {
    std::string text = QmfMessageText(34, nullptr) +
                       FormatText(" %d-%02d-%02d @ %02d:%02d\n", header.year, header.month, header.day, header.hour,
                                  header.minute);
    if (!name.empty())
        text += QmfMessageText(35, nullptr) + " " + name + "\n";
    if (!description.empty())
        text += QmfMessageText(36, nullptr) + " " + description;
    return text + "\n\n" + QmfMessageText(37, nullptr);
}

// The part of a run between the busy mark and its release.
int RunPackage(CCamera* camera, const CFileSpec& packageFile, CProgress* progress, QmfLogCallback log,
               std::vector<std::uint8_t>& bytes) {
    if (int read = ReadPackage(packageFile, bytes); read != kQmfRunDone)
        return read;
    if (progress != nullptr)
        progress->Begin(100, QmfMessageText(38, "Verifying firmware file please wait...").c_str());
    SQmfImage image{bytes.data(), bytes.size()};
    SQmfHeader header;
    if (int prepared = PreparePackage(image, header, log, true); prepared != kQmfRunDone)
        return prepared;
    CQmfLib library(progress, camera, log);
    const std::string name = image.Text(header.nameOffset);
    const std::string description = image.Text(header.descriptionOffset);
    QmfLog(library, "The QMF was created: %d-%02d-%02d at %02d:%02d", header.year, header.month, header.day,
           header.hour, header.minute);
    QmfLog(library, "Number: %d, Version: %d", static_cast<int>(header.number), static_cast<int>(header.packageVersion));
    QmfLog(library, "Name: %s", name.c_str());
    QmfLog(library, "Description: %s", description.c_str());
    if (!QmfAsk(Question(header, name, description))) {
        QmfLog(library, "Operator did not wanted to download this package!");
        return kQmfRunDeclined;
    }
    const std::int32_t selected = library.SelectInterface();
    if (selected != kQmfNoError) {
        QmfShowMessage(2, "Error when selecting interface", ErrorLine(selected));
        return kQmfRunNoInterface;
    }
    library.Connect();
    SQmfRun run{library, image, header};
    int result = kQmfRunNotQSystem;
    try {
        result = header.version >= 5 ? RunUpgradeSequence(run) : FixedFlow(run, progress);
    } catch (const std::exception&) {
        RebootCamera(library);
        throw;
    }
    RebootCamera(library);
    // The back comes back from the run as after a connection: the calibration mode question
    // is asked again.
    if (CCameraHW* hw = camera->GetHW())
        hw->AskCalibrationMode();
    return result;
}

} // namespace

int RunFirmwarePackage(CCamera* camera, const CFileSpec& packageFile, CProgress* progress, QmfLogCallback log) {
    const char* const kError = "Downloading Q-system firmware failed!";
    if (packageFile.GetFullPath().empty()) {
        QmfShowMessage(46, kError);
        return kQmfRunNotQSystem;
    }
    if (!IsQSystem(camera)) {
        QmfShowMessage(47, "The camera is not a Q-system type!");
        return kQmfRunNotQSystem;
    }
    const std::uint8_t busy = camera->ExchangeBusyByte(1);
    std::vector<std::uint8_t> bytes;
    int result = kQmfRunNotQSystem;
    try {
        result = RunPackage(camera, packageFile, progress, log, bytes);
    } catch (const std::exception&) {
        QmfShowMessage(46, kError);
    }
    if (progress != nullptr && progress->IsActive())
        progress->End();
    camera->GetHW()->m_progress = nullptr;
    camera->ExchangeBusyByte(busy);
    return result;
}

int RunPackageTestSequence(QmfLogCallback log, CCamera* camera, const std::string& modelText,
                           std::int32_t firmwareVersion, const CFileSpec& packageFile) {
    if (firmwareVersion == -1)
        return kQmfRunNoFirmwareVersion;
    std::vector<std::uint8_t> bytes;
    if (int read = ReadPackage(packageFile, bytes); read != kQmfRunDone)
        return read;
    SQmfImage image{bytes.data(), bytes.size()};
    SQmfHeader header;
    if (int prepared = PreparePackage(image, header, log, false); prepared != kQmfRunDone)
        return prepared;
    CQmfLib library(nullptr, camera, log);
    QmfLog(library, "The QMF was created: %d-%02d-%02d at %02d:%02d", header.year, header.month, header.day,
           header.hour, header.minute);
    QmfLog(library, "Number: %d, Version: %d", static_cast<int>(header.number), static_cast<int>(header.packageVersion));
    if (header.version != 5) {
        QmfLog(library, "QMF version %d, Test is not supported", header.version);
        return kQmfRunWrongMagic;
    }
    SQmfRun run{library, image, header};
    return RunTestSequence(run, modelText, firmwareVersion);
}
