// Loading the shots of a camera back's card into the capture folder: each matching shot
// becomes a numbered raw file with a setting, the shot's approval level, its metadata and a
// rendered preview, or, when exporting, a DNG file in the output folder.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "camera/capture/Camera.h"
#include "camera/capture/CameraTransferLink.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/StoredPreviewDevelopment.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/storage/CardShotNames.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/ShotFileDevelop.h"
#include "color/ColorManager.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "settings/SetupHandler.h"

namespace {

constexpr std::int16_t kSectionCaptureError = 2;
constexpr std::int16_t kSectionProcessing = 18;
constexpr int kLowSpaceMessage = 6;
// Megabytes a loaded shot takes, and those the folder keeps free besides.
constexpr std::uint64_t kShotMegabytes = 42;
constexpr std::uint64_t kReserveMegabytes = 30;
// The full-image state of the flow while a load runs.
constexpr std::int32_t kLoadingState = 3;

// The largest stored preview the loading develops (the preview rendering's limit).
constexpr std::uint32_t kLargestDevelopedPreview = 2000;

// A transferred shot's 16-bit preview is its sensor's picture binned as it arrived: linear and
// not balanced. It is developed as a tethered shot's stored preview is, with the white balance
// of the file's capture record; the rendering of the file's setting, the browsers' thumbnails
// and the opening of the file start from it. False when the file holds no such preview.
bool DevelopTransferredPreview(CRawImageFile* file) {
    std::uint32_t width = kLargestDevelopedPreview;
    std::uint32_t height = kLargestDevelopedPreview;
    bool marked = false;
    if (file == nullptr || file->ReadPreviewImage16(nullptr, &width, &height, &marked) != 0 || width == 0 ||
        height == 0 || marked)
        return false;
    const std::size_t count = std::size_t(width) * height;
    std::vector<std::uint16_t> binned(count * 3);
    if (file->ReadPreviewImage16(binned.data(), &width, &height, &marked) != 0)
        return false;
    // The stored preview reads back as 14-bit values; the development takes the sensor's
    // 16-bit ones.
    for (std::uint16_t& sample : binned)
        sample = static_cast<std::uint16_t>(sample << 2);
    float gains[3] = {1.0f, 1.0f, 1.0f};
    file->GetWhiteBalanceGains(gains);
    DevelopBinnedPreview(*file, gains, binned.data(), binned.data(), count);
    return file->WritePreviewImage(1, binned.data(), width, height, false) == 0;
}

// A file of the system's temporary folder that no other run uses; empty when none was made.
std::filesystem::path MakeLoadTempFile() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    std::string pattern = (folder / "vantrel-load-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return std::filesystem::path(buffer.data());
}

CFileSpec SpecOfPath(const std::filesystem::path& path) {
    CFileSpec spec;
    spec.SetPath(path.parent_path().string() + "/");
    spec.SetName(path.filename().string());
    return spec;
}

} // namespace

bool CThumbnailHandler::MatchesLoadKind(std::int32_t kind, CRawImageFile* record, std::uint32_t approvalMask) {
    if (record == nullptr || kind < 0 || kind > 4)
        return false;
    bool match = true;
    if (kind == eLoadApproval) {
        const std::int16_t level = record->GetApprovalLevel();
        match = level >= 0 && level < 32 && (approvalMask >> level & 1u) != 0;
    } else if (kind == 2 || kind == 3) {
        match = record->IsSelected();
    }
    return match && !IsImageInCaptureFolder(record, false);
}

std::int16_t CThumbnailHandler::LoadImages(CImageSetting* setting, std::int32_t kind, bool deleteAfterLoading,
                                           const std::string& baseName, std::int32_t firstNumber,
                                           CProgress* progress, std::uint32_t approvalMask, bool exportDNG) {
    CCaptureFlow* flow = m_Flow;
    CThumbnailHandler* folderList = flow != nullptr ? flow->GetThumbnailHandler() : nullptr;
    if (folderList == nullptr)
        return 1;
    const bool suspended = folderList->SuspendUpdates();
    if (progress != nullptr)
        progress->Begin(1000, exportDNG ? "DNG Export" : "Loading images...");
    flow->ReleaseCurrentCapture(false);
    flow->FinishFullImageSteps();
    flow->SetCaptureState(kLoadingState);

    std::int16_t result = 0;
    std::vector<CRawImageFile*> shots;
    {
        Lock lock = LockLists();
        shots = m_Images;
    }
    std::uint64_t count = 0;
    for (CRawImageFile* shot : shots)
        if (MatchesLoadKind(kind, shot, approvalMask))
            ++count;
    const std::uint64_t freeMB = folderList->GetFreeSpaceKB() / 1024;
    std::unique_ptr<IK40TransferCamera> transferCamera;
    std::unique_ptr<K40Transfer> transfer;
    bool removedShots = false;
    if (freeMB < kShotMegabytes * count + kReserveMegabytes) {
        ShowCatalogueMessage(kSectionProcessing, kLowSpaceMessage, {});
        result = 1;
    } else {
        transferCamera = MakeTransferCamera();
        transfer = std::make_unique<K40Transfer>(transferCamera.get());
        // The run's profile correction: the first new file's correction written through a
        // key document and read back (the setting's own copy does that), so only what a stored
        // setting keeps goes into it.
        std::unique_ptr<CImageSetting> profileSetting;
        CImageCorrection* profileCorrection = nullptr;
        std::vector<CFileSpec> loadedShots;
        std::int32_t ordinal = 0;
        std::uint64_t done = 0;
        bool stop = false;
        int columnsAnswer = -1; // the answer to code 2 in this run: -1 not asked yet
        CImageData* imageData = flow->GetFlowImageData();
        for (CRawImageFile* shot : shots) {
            if (stop || (progress != nullptr && progress->IsCancelled()))
                break;
            if (progress != nullptr && count != 0)
                progress->SetSubRange(static_cast<double>(done) / count, static_cast<double>(done + 1) / count);
            const CK40_ImageData* card = shot != nullptr ? shot->GetCardRecord() : nullptr;
            if (card == nullptr) {
                if (const int message = CCaptureFlow::CaptureErrorMessage(-1))
                    ShowCatalogueMessage(kSectionCaptureError, message,
                                         shot != nullptr ? " (" + shot->GetFileSpec().GetName() + ")" : std::string());
                continue;
            }
            if (!MatchesLoadKind(kind, shot, approvalMask)) {
                if (exportDNG && shot->IsSelected())
                    if (CRawImageFile* copy =
                            folderList->FindImageByIds(shot->GetBackSerial(), shot->GetShotValue(), false)) {
                        m_OutputKind = eOutputDNG;
                        CFileSpec target;
                        MakeOutputSpec(&target, copy->GetFileSpec());
                        CRawImageFile::ExportDNG(progress, copy, target);
                    }
                continue;
            }
            ++ordinal;
            const std::string name = MakeCardShotFileName(baseName, firstNumber, ordinal, shot->GetBaseName());
            CFileSpec target;
            folderList->MakeUniqueFileSpec(&target, name);
            std::filesystem::path tempPath;
            if (exportDNG) {
                tempPath = MakeLoadTempFile();
                if (tempPath.empty()) {
                    result = 1;
                    continue;
                }
                target = SpecOfPath(tempPath);
            }
            auto file = std::make_unique<CRawImageFile>(target);

            // The input profile of the shot.
            CFileSpec inputProfile("Calvex Default");
            MakeInputProfileSpec(&inputProfile, static_cast<std::int32_t>(card->m_backSN));
            if (shot->GetFileKind() == CRawImageFile::eDngFile && m_Camera != nullptr)
                inputProfile = CFileSpec(m_Camera->GetColorDeviceName(card->m_ccd));

            // The setting of the new file.
            std::unique_ptr<CImageSetting> own;
            if (setting != nullptr) {
                own = std::make_unique<CImageSetting>(*setting);
            } else {
                auto* correction = new CImageCorrection;
                auto* description = new CImageDescription;
                std::string setupName;
                if (imageData != nullptr) {
                    if (CSetupHandler* setups = imageData->GetSetupHandler())
                        setups->LoadSetup(imageData->GetCurrentSetupIndex(), correction, description, true);
                    setupName = imageData->GetCurrentSetupName();
                }
                own = std::make_unique<CImageSetting>(correction, description);
                own->SetName(setupName + "+");
            }
            if (CImageCorrection* correction = own->GetImageCorrection()) {
                correction->SetInputProfile(inputProfile);
                if (CColorManager* colors = imageData != nullptr ? imageData->GetColorManager() : nullptr) {
                    correction->SetRGBProfile(colors->ResolveProfileSpec(correction->GetRGBProfile(), 1));
                    correction->SetCMYKProfile(colors->ResolveProfileSpec(correction->GetCMYKProfile(), 2));
                    correction->SetGrayProfile(colors->ResolveProfileSpec(correction->GetGrayProfile(), 3));
                }
                if (!profileSetting) {
                    profileSetting = std::make_unique<CImageSetting>(*own);
                    profileCorrection = profileSetting->GetImageCorrection();
                }
            }
            CImageDescription* description = own->GetImageDescription();
            if (description != nullptr) {
                description->m_exposure = ShutterCodeToIndex(card->m_shutterCode);
                description->m_aperture = ApertureCodeToIndex(card->m_apertureCode);
            }
            own->SetCreated(flow->GetCurrentDate());
            file->AddSetting(own.release());

            if (progress != nullptr)
                progress->SetText((exportDNG ? shot->GetBaseName() : target.GetName()).c_str());
            const int code = TransferCardShot(*transfer, shot, file.get(), progress);
            bool failed = false;
            if (code != 0) {
                const int message = CCaptureFlow::CaptureErrorMessage(code);
                bool goOn = true;
                if (message == 0) {
                    ShowErrorText("Unhandled capture error: " + std::to_string(code));
                } else if (code == -22) {
                    ShowCatalogueMessage(kSectionCaptureError, message, {});
                    stop = true;
                } else if (code == 2) {
                    if (columnsAnswer < 0)
                        columnsAnswer = AskCatalogueQuestion(kSectionCaptureError, message) ? 1 : 0;
                    goOn = columnsAnswer == 1;
                    stop = !goOn;
                } else {
                    ShowCatalogueMessage(kSectionCaptureError, message, {});
                }
                failed = code != 2 || !goOn;
            }
            if (failed) {
                file.reset();
                std::error_code error;
                std::filesystem::remove(target.GetFullPath(), error);
                result = 1;
                ++done;
                continue;
            }
            DevelopTransferredPreview(file.get());
            if (imageData != nullptr)
                CImageData::ApplyProfiles(imageData, profileCorrection);
            {
                // The default IPTC datasets go in once the transfer has made the file: an
                // empty file written before would hold no image for the transfer to fill.
                CRawImageFile::CTempOpen open(file.get(), false);
                CCaptureFlow::SetDefaultIPTC(file.get(), flow);
                file->ExportMetadata(file->GetDirectory());
            }
            file->SetApprovalLevel(shot->GetApprovalLevel());
            if (imageData != nullptr && profileCorrection != nullptr)
                file->RenderPreview(description, imageData, profileCorrection, ordinal == 1);
            if (exportDNG) {
                m_OutputKind = eOutputDNG;
                CFileSpec dngTarget;
                MakeOutputSpec(&dngTarget, shot->GetFileSpec());
                if (CRawImageFile::ExportDNG(progress, file.get(), dngTarget) != 0)
                    result = 1;
                file.reset();
                std::error_code error;
                std::filesystem::remove(tempPath, error);
            } else {
                file.reset();
                const CDateTime now = flow->GetCurrentDate();
                folderList->AddImageFile(target, now, now);
                if (CRawImageFile* listed = folderList->FindImage(target, true))
                    listed->SetShotIds(shot->GetBackSerial(), shot->GetShotValue());
                if (deleteAfterLoading) {
                    DeleteCardShot(shot, false);
                    loadedShots.push_back(shot->GetFileSpec());
                } else {
                    RedrawImage(shot->GetFileSpec());
                }
            }
            ++done;
        }
        if (deleteAfterLoading)
            for (const CFileSpec& spec : loadedShots)
                RemoveImage(spec);
        removedShots = deleteAfterLoading && !loadedShots.empty();
        if (imageData != nullptr)
            CImageData::ApplyProfiles(imageData, nullptr);
    }
    if (flow->GetCaptureState() == kLoadingState)
        flow->SetCaptureState(0);
    if (!m_ShowTransferred || removedShots)
        ApplyFilter(true);
    folderList->SortImages();
    folderList->UpdateView();
    transfer.reset();
    transferCamera.reset();
    if (suspended)
        folderList->ResumeUpdates();
    if (progress != nullptr)
        progress->End();
    return result;
}

// ---- Hooks ----

void CThumbnailHandler::ShowCatalogueMessage(std::int16_t section, int number, const std::string& suffix) {
    if (CMessageFactory* factory = GetMessageFactory())
        factory->ShowError(factory->GetMessage(section, number) + suffix);
}

bool CThumbnailHandler::AskCatalogueQuestion(std::int16_t section, int number) {
    return AskMessageQuestion(section, number);
}

void CThumbnailHandler::ShowErrorText(const std::string& text) {
    if (CMessageFactory* factory = GetMessageFactory())
        factory->ShowError(text);
}

std::unique_ptr<IK40TransferCamera> CThumbnailHandler::MakeTransferCamera() {
    if (m_Camera == nullptr)
        return nullptr;
    return std::make_unique<CCameraTransferLink>(*m_Camera);
}

int CThumbnailHandler::TransferCardShot(K40Transfer& transfer, CRawImageFile* shot, CRawImageFile* target,
                                        CProgress* progress) {
    auto* card = const_cast<CK40_ImageData*>(shot->GetCardRecord());
    const std::int16_t kind = shot->GetFileKind();
    if (kind == CRawImageFile::eDngFile || kind == CRawImageFile::eImageRecordFile) {
        SK40ShotSource source;
        source.record = card;
        // A DNG of the list is a shot file on this computer, read through its own file; only a
        // card file of the back is read from the back's card.
        source.kind = kind == CRawImageFile::eDngFile ? SK40ShotSource::kShotFile : SK40ShotSource::kExportedShot;
        source.spec = shot->GetFileSpec();
        return DevelopShotFile(transfer, source, target, progress);
    }
    return transfer.TransferImage(progress, target, card);
}

void CThumbnailHandler::DeleteCardShot(CRawImageFile* shot, bool deferred) {
    if (m_Camera != nullptr && shot != nullptr && shot->GetCardRecord() != nullptr)
        m_Camera->DeleteCardImage(*shot->GetCardRecord(), deferred);
}
