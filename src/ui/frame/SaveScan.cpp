#include "ui/frame/SaveScan.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/FileSpec.h"
#include "core/FinalFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "core/StreamPC.h"
#include "core/StreamWriteBehind.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WaitCursor.h"
#include "pipeline/ImageData.h"
#include "platform/FrameworkException.h"
#include "platform/TempFolder.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/MessageFactoryPC.h"
#include "settings/Progress.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::int16_t kScanProgressSection = 21;
constexpr int kScanProgressNumber = 9;
constexpr std::int16_t kScanErrorSection = 20;
constexpr const char* kRotationFileName = "qvnrot.tmp";
constexpr const char* kTemporaryScanPrefix = "QVTempScn";
constexpr const char* kExceptionSourceFile = "..\\Source\\Lumvane";
// The preview's status text while a rotated scan is turned.
constexpr unsigned kRotatingStatusText = 41688;

std::string SaveScanLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// The file specification of a path: its folder and its file name (at most 255 bytes).
CFileSpec SpecOfPath(const std::string& path) {
    const std::filesystem::path p(path);
    std::string name = p.filename().string();
    if (name.size() > 255)
        name.resize(255);
    CFileSpec spec;
    spec.SetPath(p.parent_path().string());
    spec.SetName(name);
    return spec;
}

// Made writable first, so that a read-only leftover goes too; a file that cannot be
// deleted is left silently.
void DeleteFileQuietly(const std::string& path) {
    std::error_code error;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, error);
    std::filesystem::remove(path, error);
}

// A file stream on the path, created when missing and emptied; the framework's file
// exception when it cannot be made.
std::unique_ptr<CStream> CreateFileStream(const std::string& path) {
    const CFileSpec spec = SpecOfPath(path);
    std::unique_ptr<CStream> stream;
    if (gStreamFactory != nullptr) {
        stream.reset(gStreamFactory->OpenStream(spec));
    } else {
        auto handle = std::make_unique<CHandleStreamPC>(spec);
        if (handle->IsOpen())
            stream = std::move(handle);
    }
    if (!stream)
        throw CFileException(path, errno != 0 ? errno : EIO);
    stream->SetLength(0);
    return stream;
}

std::u16string FormatU(const std::u16string& text, unsigned number) {
    return text + Utf8StringToWide(std::to_string(number));
}

// The progress title: catalogue message (21, 9), else string 41634, with its first hash
// sign replaced by the display name.
std::string ProgressTitle(const std::string& displayName) {
    std::string title;
    if (CMessageFactory* factory = GetMessageFactory())
        title = factory->GetMessage(kScanProgressSection, kScanProgressNumber);
    if (title.empty())
        title = WideToUtf8String(LoadResourceText("Scanning #", 41634));
    const std::size_t hash = title.find('#');
    if (hash != std::string::npos)
        title.replace(hash, 1, displayName);
    return title;
}

void ShowScanError(int result) {
    std::u16string text;
    if (result > 1) {
        text = LoadTextByKind(kScannerErrorTextKind, static_cast<unsigned>(result));
    } else {
        text = LoadTextByKind(kScannerErrorTextKind, 1) + Utf8StringToWide(std::to_string(result));
    }
    AppMessageBox(text, MB_OK | MB_ICONERROR);
}

// A scan that ran but whose file could not be put in place: the file failure's message, and
// nothing saved.
int ReportUnwrittenFile() {
    AppMessageBox(LoadResourceText("A file read/write operation failed!.", 41789), MB_OK | MB_ICONERROR);
    return 1;
}

bool IsFileSource(CImageData* data) {
    CScanner* file = data->GetFileSource();
    return file != nullptr && data->GetCurrentSource() == file;
}

// Asks for the target: the filter of the preview's mode, a default name, the save dialog.
// Empty when cancelled (the default-name counter goes back then).
std::u16string AskTargetPath(CSaveScanContext& context, bool fromFile) {
    CImageData* data = context.imageData;
    ISaveScanLinks* links = context.links;
    if (data->GetCorrection()->m_mode == eColorModeCMYK && !links->CanConvertToCMYK())
        AppMessageBoxById(41462);
    SSaveScanDialog request;
    if (links->IsCameraMode()) {
        switch (links->GetSaveFileType()) {
        case eSaveFileJPEG:
            request.filter = "JPEG Files (*.jpg)|*.jpg|Tiff Files (*.tif)|*.tif|DNG Files (*.dng)|*.dng||";
            request.defaultExtension = ".jpg";
            break;
        case eSaveFileDNG:
            request.filter = "DNG Files (*.dng)|*.dng|Tiff Files (*.tif)|*.tif|JPEG Files (*.jpg)|*.jpg||";
            request.defaultExtension = ".dng";
            break;
        default:
            request.filter = "Tiff Files (*.tif)|*.tif|JPEG Files (*.jpg)|*.jpg|DNG Files (*.dng)|*.dng||";
            request.defaultExtension = ".tif";
            break;
        }
    } else {
        links->SetSaveFileType(eSaveFileTIFF);
        request.filter = "Tiff Files (*.tif)|*.tif|JPEG Files (*.jpg)|*.jpg||";
        request.defaultExtension = ".tif";
    }
    unsigned spare = 0;
    unsigned& counter = context.nameCounter ? *context.nameCounter : spare;
    std::u16string name = FormatU(LoadResourceText("Scan", 41548), counter++);
    const bool camera = links->IsCurrentDeviceCamera();
    // Without a current file (a temporary shot) the numbered default stays.
    const std::u16string current = fromFile || camera ? links->GetCurrentFilePath() : std::u16string();
    if (!current.empty()) {
        name = camera ? Utf8StringToWide(std::filesystem::path(WideToUtf8String(current)).filename().string()) : current;
        const std::string narrow = WideToUtf8String(name);
        if (narrow.size() >= 4 && SaveScanLower(narrow.substr(narrow.size() - 4)) == ".ruv")
            name = Utf8StringToWide(narrow.substr(0, narrow.size() - 4));
    }
    request.defaultName = name;
    request.title = LoadResourceText("Save", 104);
    std::u16string chosen;
    if (links->RunSaveDialog(request, chosen) && !chosen.empty()) {
        links->SetSaveFileType(SaveFileTypeOf(chosen));
        return chosen;
    }
    if (counter > 0)
        --counter;
    return {};
}

// The camera shot or opened file: its export through the capture flow.
int ExportShot(CSaveScanContext& context, const std::u16string& path) {
    CImageData* data = context.imageData;
    ISaveScanLinks* links = context.links;
    if (!data->GetDescription()->HasCropArea())
        data->SetCropToSource();
    const CFileSpec target = SpecOfPath(WideToUtf8String(path));
    int quality = links->GetJpegQuality();
    if (SaveFileTypeOf(path) == eSaveFileJPEG) {
        const int answer = links->AskJpegQuality(quality);
        // A cancelled quality dialog saves nothing, and says so.
        if (answer < 0)
            return 1;
        quality = answer;
        links->SetJpegQuality(quality);
    }
    return links->ExportCurrentShot(target, quality);
}

// The final scan into the file (or into a temporary TIFF that becomes the JPEG).
int ScanIntoFile(CSaveScanContext& context, const std::u16string& path, bool pathGiven, bool fromFile,
                 std::uint64_t outputBytes) {
    CImageData* data = context.imageData;
    ISaveScanLinks* links = context.links;
    if (path.empty() || (links->HasCaptureFlow() && links->GetCaptureSourceKind() == 1))
        return 1;
    const std::string target = WideToUtf8String(path);
    const std::uint64_t needed = outputBytes + kSaveScanDiskReserve;
    const auto freeSpace = [&](const std::string& folder) {
        return context.freeSpace ? context.freeSpace(Utf8StringToWide(folder)) : 0;
    };
    if (freeSpace(std::filesystem::path(target).parent_path().string()) < needed)
        return kSaveScanNoDiskSpace;

    const bool jpeg = SaveFileTypeOf(path) == eSaveFileJPEG;
    std::string output = target;
    if (jpeg) {
        const int answer = links->AskJpegQuality(links->GetJpegQuality());
        if (answer == kJpegQualityAbort)
            return 1;
        if (answer >= 0)
            links->SetJpegQuality(answer);
        const std::string temporary = GetProcessTempFolder();
        // Too little room for the temporary TIFF ends the save before anything is scanned.
        if (temporary.empty() || freeSpace(temporary) < needed)
            return kSaveScanNoDiskSpace;
        int spare = 0;
        int& counter = context.temporaryCounter ? *context.temporaryCounter : spare;
        output = temporary + "/" + kTemporaryScanPrefix + std::to_string(counter++);
    }
    // A TIFF is written beside its final name and renamed into place only when complete: a
    // cancelled or failed scan leaves no partial file there, and a file it replaces stays as
    // it was until then. (A JPEG's conversion does the same with the JPEG.)
    std::unique_ptr<CFinalFile> finalFile;
    if (!jpeg) {
        finalFile = std::make_unique<CFinalFile>(SpecOfPath(target));
        if (!finalFile->IsReady())
            throw CFileException(target, errno != 0 ? errno : EIO);
        output = finalFile->GetTemporaryPath();
    }

    // The image data's progress display is closed when the scan path ends, also when the scan
    // was left with it open (a scan that threw).
    struct CCloseProgress {
        CProgress* progress;
        ~CCloseProgress() {
            if (progress != nullptr && progress->IsActive())
                progress->End();
        }
    } const closeProgress{data->GetProgress()};

    const std::string displayName = std::filesystem::path(target).stem().string();
    // A file stream answers a write that fails (a disk that filled up during the scan) with 0
    // and takes the next one: the scan goes through a write-behind stream, which keeps the
    // failure, and a file that missed bytes is never put in place as the scan.
    std::unique_ptr<CStream> file = CreateFileStream(output);
    std::unique_ptr<CStream> stream = CStreamWriteBehind::Borrow(file.get());
    if (!stream)
        throw CMemoryException("no write-behind stream for " + output);
    CImageDescription* description = data->GetDescription();
    if (!description->HasCropArea())
        data->SetCropToSource();
    const bool rotate = description->m_rotation != 0 && data->GetCorrection()->m_mode != eColorModeLineArt;
    std::string rotationPath;
    std::unique_ptr<CStream> rotationFile;
    std::unique_ptr<CStream> rotation;
    if (rotate) {
        rotationPath = GetProcessTempFolder() + "/" + kRotationFileName;
        rotationFile = CreateFileStream(rotationPath);
        rotationFile->SetBigEndian(stream->IsBigEndian());
        rotation = CStreamWriteBehind::Borrow(rotationFile.get());
        if (!rotation)
            throw CMemoryException("no write-behind stream for " + rotationPath);
    }
    data->PrepareCorrection();
    bool cancelled = false;
    std::int16_t result = 1;
    if (data->WriteTiffHeader(stream.get()) == 0) {
        CStream* into = rotate ? rotation.get() : stream.get();
        const std::string title = ProgressTitle(displayName);
        result = context.runScan ? context.runScan(into, title, cancelled)
                                 : RunFinalScanInto(data, into, title, cancelled);
        if (rotate && !cancelled && (result == 0 || result == CImageData::kStatusEndOfData)) {
            links->ShowSaveStatus(kRotatingStatusText);
            {
                const CWaitCursorScope wait;
                rotation->Seek(0);
                if (data->RotateOutput(rotation.get(), stream.get(), kSaveScanRotateBufferBytes) == 1)
                    result = 1;
            }
            links->ShowSaveStatus(0);
        }
    }
    const bool written = CStreamWriteBehind::Settle(stream.get()) && CStreamWriteBehind::Settle(rotation.get());
    rotation.reset();
    rotationFile.reset();
    if (rotate)
        DeleteFileQuietly(rotationPath);
    stream.reset();
    file.reset();
    CProgress* progress = data->GetProgress();
    if (!written && !(progress != nullptr && progress->IsCancelled())) {
        // Whatever the scan answered (a write that failed ends it like a cancel), its file
        // is incomplete.
        if (finalFile)
            finalFile->Discard();
        else
            DeleteFileQuietly(output);
        return ReportUnwrittenFile();
    }

    if (result == 0 || result == CImageData::kStatusEndOfData) {
        if (fromFile)
            AddShotMetadataToFile(*links, output);
        if (jpeg) {
            const bool converted =
                links->ConvertTIFFToJPEG(SpecOfPath(output), SpecOfPath(target), links->GetJpegQuality());
            DeleteFileQuietly(output);
            if (!converted)
                return ReportUnwrittenFile();
        } else if (!finalFile->Commit()) {
            return ReportUnwrittenFile();
        }
        if (!pathGiven && context.openInLinkedApp)
            context.openInLinkedApp(path);
        if (fromFile) {
            links->WriteSettingToFile(path);
            links->RefreshAfterFileSave();
        }
        links->RefreshScanStatus();
        return result;
    }
    if (finalFile)
        finalFile->Discard();
    else
        DeleteFileQuietly(output);
    if (result != 1 && !cancelled)
        ShowScanError(result);
    return result;
}

} // namespace

void AddShotMetadataToFile(ISaveScanLinks& links, const std::string& path) {
    // A written file that cannot be reopened keeps what it holds.
    const std::unique_ptr<CStream> written(gStreamFactory ? gStreamFactory->OpenStream(SpecOfPath(path)) : nullptr);
    if (!written)
        return;
    CImageFileDirectory directory(written.get(), true);
    if (!directory.IsValid())
        return;
    links.AddShotMetadata(directory);
    directory.Write();
}

ESaveFileType SaveFileTypeOf(const std::u16string& path) {
    const std::string extension = SaveScanLower(std::filesystem::path(WideToUtf8String(path)).extension().string());
    if (extension == ".jpg")
        return eSaveFileJPEG;
    if (extension == ".dng")
        return eSaveFileDNG;
    return eSaveFileTIFF;
}

int SaveScanWith(CSaveScanContext& context, std::u16string path) {
    CImageData* data = context.imageData;
    if (data == nullptr || context.links == nullptr || data->GetDescription() == nullptr ||
        data->GetCorrection() == nullptr)
        return 0;
    const bool pathGiven = !path.empty();
    if (!data->GetDescription()->HasCropArea())
        data->SetCropToSource();
    const std::uint64_t bytes = context.outputBytes ? context.outputBytes() : data->GetOutputByteSize();
    if (bytes > kSaveScanMaxOutputBytes)
        return kSaveScanTooLarge;
    std::uint32_t steps = 0;
    if (context.stepsNeeded) {
        steps = context.stepsNeeded();
    } else if (auto* scanner = dynamic_cast<CScannerSCSI*>(data->GetCurrentSource())) {
        steps = scanner->GetInputLineEstimate();
    }
    if (steps > kSaveScanMaxSteps)
        return kSaveScanTooManySteps;

    // The dust flag is restored however the save ends, a given path included.
    CImageCorrection* correction = data->GetCorrection();
    struct CRestore {
        CImageCorrection* correction;
        std::uint8_t applyDust;
        ISaveScanLinks* links;
        ~CRestore() {
            links->EnableScanFileWindow(true);
            correction->m_applyDust = applyDust;
        }
    };
    const bool fromFile = IsFileSource(data);
    const std::uint8_t applyDust = correction->m_applyDust;
    if (!pathGiven)
        path = AskTargetPath(context, fromFile);
    context.links->EnableScanFileWindow(false);
    const CRestore restore{correction, applyDust, context.links};
    if (context.links->HasCaptureFlow() && fromFile && !path.empty())
        return ExportShot(context, path);
    return ScanIntoFile(context, path, pathGiven, fromFile, bytes);
}

std::int16_t RunFinalScanInto(CImageData* imageData, CStream* stream, const std::string& title, bool& cancelled) {
    cancelled = false;
    try {
        return imageData->ScanToStream(title.c_str(), stream);
    } catch (...) {
        // The program's one report of a caught exception: the framework's own report first,
        // else the out-of-memory, file or exception text.
        cancelled = true;
        ReportCurrentException(kExceptionSourceFile, __LINE__);
        return 1;
    }
}
