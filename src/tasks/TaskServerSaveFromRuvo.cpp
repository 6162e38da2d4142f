#include "tasks/TaskServerSaveFromRuvo.h"

#include "scanner/ScannerTIFF.h"

#include <cmath>
#include <memory>
#include <vector>

#include "core/MessageBox.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamWriteBehind.h"
#include "platform/StringConversions.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/PsdLayerWriter.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/MessageFactory.h"
#include "tasks/ExportJob.h"
#include "tasks/ExportServices.h"
#include "tasks/ProgressBackground.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManager.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::int16_t kMessageGroupScannerErrors = 20;
// The manager's lock that lets one raw development run at a time.
constexpr int kDevelopLock = 3;
// The correction record's run-time source mode of a file opened as the current picture.
constexpr std::int16_t kSourceModeFile = 2;
// The first two thirds of a capture's share go to its development.
constexpr double kDevelopShare = 1.0 / 1.5;

// A new temporary file in the system's temporary folder, deleted with its stream.
std::unique_ptr<CStream> OpenTemporary() {
    if (gStreamFactory == nullptr)
        return nullptr;
    std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(CFileSpec("*tempinc*")));
    if (stream != nullptr && !stream->IsOpen())
        stream.reset();
    return stream;
}

void DeleteFile(const CFileSpec& spec) {
    if (gStreamFactory != nullptr && !spec.GetName().empty())
        gStreamFactory->DeleteFile(spec);
}

// The last three characters of the name when a dot stands before them, else empty.
std::string ThreeLetterExtension(const std::string& name) {
    if (name.size() < 4 || name[name.size() - 4] != '.')
        return {};
    return name.substr(name.size() - 3);
}

// The device kind of a source: 1 for a camera capture; a scan (0) also when the file carries
// no source information.
std::int32_t SourceKind(CRawImageFile& raw) {
    const CSourceInfo* info = raw.GetSourceInfo();
    return info != nullptr ? info->GetKind() : 0;
}

// The setting's records, or none when it lacks one.
bool HasRecords(const CImageSetting* setting) {
    return setting != nullptr && setting->GetImageCorrection() != nullptr && setting->GetImageDescription() != nullptr;
}

} // namespace

CDevelopCrop ComputeDevelopCrop(CImageDescription& description, std::uint32_t width, std::uint32_t height) {
    CDevelopCrop crop;
    const double cropWidth = static_cast<double>(description.m_cropRight) - description.m_cropLeft;
    const double cropHeight = static_cast<double>(description.m_cropBottom) - description.m_cropTop;
    if (!(cropWidth > 0.0) || !(cropHeight > 0.0))
        return crop;
    const double k = description.m_resolution / 2.54;
    auto scale = [k](float value) { return static_cast<std::int32_t>(std::lround(k * value)); };
    std::int32_t left = scale(description.m_cropLeft);
    std::int32_t right = scale(description.m_cropRight);
    std::int32_t top = scale(description.m_cropTop);
    std::int32_t bottom = scale(description.m_cropBottom);
    if (right < static_cast<std::int32_t>(width))
        ++right;
    if (bottom < static_cast<std::int32_t>(height))
        ++bottom;
    const double area = static_cast<double>(bottom - top) * static_cast<double>(right - left);
    if (area >= 0.9 * static_cast<double>(width) * static_cast<double>(height))
        return crop;
    crop = {left, top, right, bottom};
    description.m_cropLeft = 0.0f;
    description.m_cropTop = 0.0f;
    description.m_cropRight = static_cast<float>(cropWidth);
    description.m_cropBottom = static_cast<float>(cropHeight);
    return crop;
}

CTaskServerSaveFromRuvo::CTaskServerSaveFromRuvo(CImageData* imageData, CExportFileSource* fileSource,
                                                 CExportCaptureFlow* captureFlow, CExportCamera* camera)
    : CTaskServer("Save from Ruvo server", kTaskContextSaveFromRuvo), fImageData(imageData),
      fFileSource(fileSource), fCaptureFlow(captureFlow), fCamera(camera), fCorrection(new CImageCorrection),
      fDescription(new CImageDescription), fProgress(new CProgressBackground(this)) {
    fCorrection->SetSourceKind(kSourceModeFile);
    if (fImageData != nullptr) {
        fImageData->SetCorrection(fCorrection);
        fImageData->SetDescription(fDescription);
        fImageData->SetProgress(fProgress); // the image data owns its reporter
        // The file scanner measures the files it reads with this server's description.
        if (CScannerTIFF* scanner = fImageData->GetFileSource())
            scanner->SetDescription(fDescription);
    } else {
        delete fProgress;
        fProgress = nullptr;
    }
}

CTaskServerSaveFromRuvo::~CTaskServerSaveFromRuvo() {
    if (fImageData != nullptr) {
        // The records are this server's: the image data must not use them any more.
        fImageData->SetCorrection(nullptr);
        fImageData->SetDescription(nullptr);
        if (CScannerTIFF* scanner = fImageData->GetFileSource(); scanner != nullptr && scanner->GetDescription() == fDescription)
            scanner->SetDescription(nullptr);
        delete fImageData;
    }
    delete fCorrection;
    delete fDescription;
}

void CTaskServerSaveFromRuvo::SetStatus(const char* text) { ReportStatus(text); }

void CTaskServerSaveFromRuvo::OnProgressChanged(CTask* client) {
    double start = 0.0, end = 0.0;
    CFileSpec file;
    {
        std::lock_guard guard(fLock);
        start = fDevelopStart;
        end = fDevelopEnd;
        file = fDevelopFile;
    }
    if (!(end > 0.0) || client == nullptr || fCaptureFlow == nullptr || end <= start)
        return;
    const double f = (client->fProgress - start) / (end - start);
    fCaptureFlow->ShowDevelopProgress(file, static_cast<int>(f * 10.0));
}

void CTaskServerSaveFromRuvo::RunTask() {
    auto* context = fCurrentTask != nullptr ? dynamic_cast<CTaskContextSaveFromRuvo*>(fCurrentTask->fContext) : nullptr;
    if (context == nullptr || fImageData == nullptr) {
        SignalTaskDone(static_cast<std::uint16_t>(kExportNoSourceFile));
        return;
    }
    fProgress->Begin(1000, nullptr);
    std::int16_t result = 0;
    try {
        result = Export(context);
    } catch (...) {
        result = 1;
    }
    if (result == 1) {
        SetStatus("Cancelled");
    } else if (result == kExportNoDevelopLock) {
        SetStatus("Development failed");
    } else if (result >= 2) {
        CMessageFactory* messages = GetMessageFactory();
        SetStatus(messages != nullptr ? messages->GetMessage(kMessageGroupScannerErrors, result).c_str() : "");
    }
    // The output is closed and, when whole, put in place before the task is reported done. A
    // failed one never reached the target's name: it is removed, and a file the export
    // would have replaced stays as it was.
    if (result == 0 && !context->CommitOutput()) {
        result = 1;
        SetStatus("Cancelled");
    }
    context->DiscardOutput();
    SignalTaskDone(static_cast<std::uint16_t>(result));
}

std::int16_t CTaskServerSaveFromRuvo::Export(CTaskContextSaveFromRuvo* context) {
    const std::size_t count = context->GetSourceCount();
    if (count == 0)
        return -4;
    if (count >= 2)
        return ExportLayers(context);
    const CFileSpec target = context->GetTarget();
    const std::string extension = ThreeLetterExtension(target.GetName());
    if (extension == "dng") {
        // The DNG puts itself in place when whole: a stream opened for it is not used.
        context->DiscardOutput();
        return ExportDng(context->GetSource(0), target);
    }
    if (extension == "jpg")
        return ExportJpeg(context);
    if (context->GetOutputStream() == nullptr)
        return kExportNotRaw;
    return RenderSource(context->GetSetting(0), context->GetSource(0), context->GetOutputStream(),
                        context->GetOutputFileSpec(), 1);
}

std::int16_t CTaskServerSaveFromRuvo::ExportDng(const CFileSpec& source, const CFileSpec& target) {
    SetStatus("DNG export");
    std::int16_t result = kExportNotRaw;
    {
        CRawImageFile raw(source);
        // Only a camera capture holds raw sensor data for a DNG.
        if (raw.IsRaw() && SourceKind(raw) == 1)
            result = CRawImageFile::ExportDNG(fProgress, &raw, target);
    }
    SetStatus("");
    return result;
}

std::int16_t CTaskServerSaveFromRuvo::ExportJpeg(CTaskContextSaveFromRuvo* context) {
    CImageSetting* setting = context->GetSetting(0);
    if (HasRecords(setting)) {
        CImageCorrection* correction = setting->GetImageCorrection();
        if (correction->m_mode == eColorModeRGB16 || correction->m_mode == eColorModeCMYK)
            correction->m_mode = eColorModeRGB;
    }
    std::unique_ptr<CStream> temporary = OpenTemporary();
    if (temporary == nullptr)
        return kExportInputFailed;
    const CFileSpec target = context->GetTarget();
    // The disk-space check measures the volume of the target's folder.
    std::int16_t result =
        RenderSource(setting, context->GetSource(0), temporary.get(), context->GetOutputFileSpec(), 1);
    if (result != 0)
        return result; // the temporary goes with its stream
    SetStatus("JPEG Conversion");
    CFileSpec tiff;
    temporary->GetFileSpec(tiff);
    temporary->SetDeleteOnClose(false);
    temporary.reset();
    // The conversion writes the JPEG beside its name and puts it in place when whole.
    context->DiscardOutput();
    const int converted = fCaptureFlow != nullptr ? fCaptureFlow->ConvertTIFFToJPEG(tiff, target, context->GetJpegQuality()) : 1;
    DeleteFile(tiff);
    SetStatus("");
    // A failed conversion ends as a cancelled export.
    return converted == 0 ? 0 : 1;
}

std::int16_t CTaskServerSaveFromRuvo::ExportLayers(CTaskContextSaveFromRuvo* context) {
    const std::size_t n = context->GetSourceCount();
    std::vector<std::unique_ptr<CStream>> temporaries;
    std::int16_t result = 0;
    {
        CPsdLayerWriter writer(context->GetOutputStream(), fImageData, context->GetSources());
        const CFileSpec target = context->GetOutputFileSpec();
        for (std::size_t i = 0; i < n && result == 0; ++i) {
            std::unique_ptr<CStream> temporary = OpenTemporary();
            if (temporary == nullptr) {
                result = kExportInputFailed;
                break;
            }
            CStream* layer = temporary.get();
            temporaries.push_back(std::move(temporary));
            const double dn = static_cast<double>(n);
            fProgress->SetSubRange(i / dn, (i + 0.5) / dn);
            result = RenderSource(context->GetSetting(i), context->GetSource(static_cast<std::int16_t>(i)), layer, target, n);
            if (result == 0) {
                layer->Seek(0);
                fProgress->SetSubRange((i + 0.5) / dn, (i + 1) / dn);
                result = static_cast<std::int16_t>(writer.AddLayer(layer, fProgress));
            }
        }
    }
    temporaries.clear();
    return result;
}

std::int16_t CTaskServerSaveFromRuvo::RenderSource(CImageSetting* setting, const CFileSpec& source, CStream* output,
                                                   const CFileSpec& target, std::size_t sourceCount) {
    if (output == nullptr)
        return kExportNotRaw;
    CFileSpec input = source;
    CFileSpec developed; // the development's temporary file, deleted at the end
    std::int16_t result = 0;
    {
        auto raw = std::make_unique<CRawImageFile>(source);
        if (raw->Open(true) != 0)
            return kExportNoSourceFile;
        raw->Close();
        const std::int32_t kind = SourceKind(*raw);
        if (kind == 0 && raw->GetSourceInfo() != nullptr && fFileSource != nullptr)
            fFileSource->SetScanResolution(static_cast<std::uint16_t>(raw->GetSourceInfo()->GetResolution()));
        {
            std::lock_guard guard(fLock);
            fDevelopStart = fDevelopEnd = 0.0;
        }
        if (HasRecords(setting))
            fImageData->ApplyImageSetting(setting);
        raw.reset();
        if (kind == 1) {
            result = DevelopCapture(setting, source, developed);
            if (!developed.GetName().empty())
                input = developed;
        }
    }
    if (result == 0) {
        if (fFileSource == nullptr || !fFileSource->SetFile(input))
            result = kExportInputFailed;
        else
            result = RenderPrepared(output, target, source, sourceCount);
    }
    SetStatus("");
    DeleteFile(developed);
    return result;
}

std::int16_t CTaskServerSaveFromRuvo::DevelopCapture(CImageSetting* setting, const CFileSpec& source,
                                                     CFileSpec& developed) {
    std::int16_t result = 0;
    const double s = fProgress->GetSubRangeStart();
    const double e = fProgress->GetSubRangeEnd();
    const double developEnd = s + (e - s) * kDevelopShare;
    fProgress->SetSubRange(s, developEnd);
    {
        std::lock_guard guard(fLock);
        fDevelopStart = s;
        fDevelopEnd = developEnd;
        fDevelopFile = CFileSpec();
    }
    std::unique_ptr<CStream> temporary = OpenTemporary();
    if (temporary == nullptr)
        return kExportInputFailed;
    temporary->GetFileSpec(developed);
    temporary->SetDeleteOnClose(false);

    CRawImageFile raw(source);
    std::uint32_t width = 100, height = 100;
    raw.GetImageSize(&width, &height);
    const CDevelopCrop crop = ComputeDevelopCrop(*fDescription, width, height);
    if (!crop.IsEmpty()) {
        width = static_cast<std::uint32_t>(crop.right - crop.left);
        height = static_cast<std::uint32_t>(crop.bottom - crop.top);
    }
    auto directory = std::make_unique<CImageFileDirectory>(temporary.get(), height, width);
    if (directory->PrepareImageData(width * height * 2 * 3) == nullptr)
        result = kExportInputFailed;

    CDevelopRecord record;
    record.left = crop.left;
    record.top = crop.top;
    record.right = crop.right;
    record.bottom = crop.bottom;
    const CImageCorrection* correction = HasRecords(setting) ? setting->GetImageCorrection() : fCorrection;
    if (result == 0) {
        SetStatus("Waiting");
        if (correction->m_colorTemperature == 0) {
            raw.GetWhiteBalanceGains(record.gains);
        } else if (fCamera != nullptr) {
            fCamera->GetWhiteBalanceGains(correction->m_colorTemperature, correction->m_tint, raw.GetCaptureMode(),
                                          raw.GetCaptureInfoRevision(), record.gains);
        }
        record.ev = correction->m_ev;
        record.colorModel = correction->m_colorModel;
        if (record.colorModel == 4 && fCamera != nullptr)
            record.colorModel = fCamera->GetCaptureColorModel(&raw);
        record.colorNoiseRadius = correction->m_applyCNFilter ? correction->m_colorNoiseRadius : 0;
        record.noiseFilterBias = correction->m_applyDust ? correction->m_noiseFilterBias : 0;
        record.lensCorrection = correction->m_lensCorrection;
        record.vignetteAmount = correction->m_vignetteAmount;
        // Developments of all export tasks of the manager run one at a time. Without the lock
        // the capture is not developed, so the export fails rather than writing an empty image.
        if (fManager == nullptr || !fManager->Lock(kDevelopLock)) {
            result = kExportNoDevelopLock;
        } else {
            SetStatus("Processing...");
            const bool ok = fCamera != nullptr && fCamera->DevelopCaptureToStream(temporary.get(), &raw, fProgress, record);
            fManager->Unlock(kDevelopLock);
            if (!ok)
                result = 1;
        }
    }
    if (!directory->Write() && result == 0)
        result = kExportInputFailed;
    directory.reset();
    temporary.reset();
    fProgress->SetSubRange(developEnd, e);
    if (result == 0 && fProgress->IsCancelled())
        result = 1;
    {
        std::lock_guard guard(fLock);
        fDevelopStart = fDevelopEnd = 0.0;
    }
    return result;
}

std::int16_t CTaskServerSaveFromRuvo::RenderPrepared(CStream* output, const CFileSpec& target, const CFileSpec& source,
                                                     std::size_t sourceCount) {
    SetStatus("Saving...");
    fImageData->SetSource(CImageData::kSourceFile);
    const bool noCrop = fDescription->m_cropRight - fDescription->m_cropLeft <= 0.0f ||
                        fDescription->m_cropBottom - fDescription->m_cropTop <= 0.0f;
    // A layer of a layered document is always its whole source.
    if (noCrop || sourceCount > 1)
        fImageData->SetCropToSource();
    fImageData->PrepareCorrection();
    const bool rotate = fDescription->m_rotation != 0;
    if (fImageData->WriteTiffHeader(output) != 0)
        return 1;

    const double size = static_cast<double>(fImageData->GetOutputByteSize());
    std::unique_ptr<CStream> turn;
    if (rotate) {
        turn = OpenTemporary();
        if (turn == nullptr)
            return kExportInputFailed;
        turn->SetBigEndian(output->IsBigEndian());
        const double needed = gStreamFactory->IsTemporaryFolder(target) ? 2.0 * size : size;
        CFileSpec turnSpec;
        turn->GetFileSpec(turnSpec);
        if (gStreamFactory->GetFreeSpace(turnSpec) - kExportDiskReserve <= needed)
            return kExportNoDiskSpace;
    } else if (gStreamFactory->GetFreeSpace(target) - kExportDiskReserve <= size) {
        return kExportNoDiskSpace;
    }
    CStream* rendering = rotate ? turn.get() : output;
    std::int16_t rendered = 0;
    {
        // The lines are written behind the line chain, on a thread of their own; a write that
        // failed (a full disk) fails the export, whether the run saw it (and stopped at that
        // line) or the last lines were still on their way.
        std::unique_ptr<CStream> behind = CStreamWriteBehind::Borrow(rendering);
        rendered = fImageData->ScanToStream(nullptr, behind != nullptr ? behind.get() : rendering);
        if (!CStreamWriteBehind::Settle(behind.get()) &&
            (rendered == CImageData::kStatusEndOfData || rendered == CImageData::kStatusCancelled))
            rendered = kExportNoDiskSpace;
    }
    if (rendered != CImageData::kStatusEndOfData)
        return rendered;
    if (rotate) {
        SetStatus("Rotation");
        turn->Seek(0);
        const std::int16_t turned = fImageData->RotateOutput(turn.get(), output, kExportRotateBufferBytes);
        SetStatus("");
        turn.reset();
        if (turned != 0)
            return turned;
    }
    CRawImageFile raw(source);
    if (raw.IsRaw() && raw.LoadMetadata() == 0) {
        // The directory reads the image's header through the same stream, which already
        // holds every byte written: no flush to the disk is needed first (a file stream's
        // flush waits until the whole image is on the disk).
        CImageFileDirectory directory(output, true);
        if (directory.IsValid()) {
            raw.ExportMetadata(&directory);
            // The photographer's captions and keywords travel with the capture's EXIF.
            CIPTCHandler iptc = raw.GetIPTCHandler();
            if (!iptc.GetDatasets().empty())
                iptc.WriteToDirectory(&directory);
            // The directory and the EXIF directory it points to.
            directory.WriteTree();
        }
    }
    return 0;
}

void CTaskServerSaveFromRuvo::FinishTask(CTask* client) {
    auto* context = client != nullptr ? dynamic_cast<CTaskContextSaveFromRuvo*>(client->fContext) : nullptr;
    if (context == nullptr)
        return;
    const std::vector<CFileSpec> sources = context->GetSources();
    const CFileSpec target = context->GetTarget();
    const bool done = client->fState == kTaskDone;
    if (fCaptureFlow != nullptr) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (done && context->GetStoreSetting()) {
                // Each source keeps the setting it was exported with.
                CImageSetting* setting = context->GetSetting(i);
                if (HasRecords(setting))
                    fCaptureFlow->WriteSettingToFile(setting->GetImageCorrection(), setting->GetImageDescription(),
                                                     sources[i], target.GetName(), true);
            } else {
                if (!done)
                    fCaptureFlow->ShowDevelopProgress(sources[i], -1);
                fCaptureFlow->UpdateImageEntry(sources[i]);
            }
        }
        if (done && context->GetOpenResult() && fCaptureFlow->IsOpenResultOn())
            OpenTaskResult(client);
    }
    if (CExportJob* job = context->GetExportJob()) {
        job->MarkWritten(target, done);
        if (job->IsComplete() && job->GetDeleteSources() &&
            AppMessageBox(Utf8StringToWide(CExportJob::kDeleteSourcesQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES)
            job->ClearDeleteSources();
        if (job->IsComplete() && fCaptureFlow != nullptr)
            fCaptureFlow->FinishExportJob(job);
    }
}

void CTaskServerSaveFromRuvo::OpenTaskResult(CTask* client) {
    auto* context = client != nullptr ? dynamic_cast<CTaskContextSaveFromRuvo*>(client->fContext) : nullptr;
    if (context != nullptr && client->fState == kTaskDone && fCaptureFlow != nullptr)
        fCaptureFlow->OpenInLinkedApp(context->GetTarget(), true);
}

int CTaskServerSaveFromRuvo::GetTaskResult(CTask*) { return 0; }

void CTaskServerSaveFromRuvo::MakeTaskThumbnail(CTask* client) {
    auto* context = client != nullptr ? dynamic_cast<CTaskContextSaveFromRuvo*>(client->fContext) : nullptr;
    if (context == nullptr || context->GetSourceCount() == 0)
        return;
    CRawImageFile raw(context->GetSource(0));
    if (!raw.IsRaw())
        return;
    std::vector<std::uint8_t> pixels(270000);
    std::int32_t width = 75, height = 75;
    if (raw.GetThumbnailPixels(&width, &height, pixels.data(), nullptr, nullptr) == 0 && width > 0 && height > 0 &&
        width <= 300 && height <= 300)
        client->SetThumbnail(static_cast<std::int16_t>(height), static_cast<std::int16_t>(width), pixels.data());
}

void CTaskServerSaveFromRuvo::TaskRemoved(CTask* client) {
    auto* context = client != nullptr ? dynamic_cast<CTaskContextSaveFromRuvo*>(client->fContext) : nullptr;
    if (context == nullptr || client->fState != kTaskWaiting)
        return;
    // Nothing of it stands under the target's name: only its unfinished output goes.
    context->DiscardOutput();
}

void CTaskServerSaveFromRuvoPC::RunTask() {
    auto* context = fCurrentTask != nullptr ? dynamic_cast<CTaskContextSaveFromRuvo*>(fCurrentTask->fContext) : nullptr;
    if (context != nullptr && GetImageData() != nullptr && GetImageData()->GetDescription() != nullptr) {
        for (std::size_t i = 0; i < context->GetSourceCount(); ++i) {
            CImageSetting* setting = context->GetSetting(i);
            CImageDescription* d = setting != nullptr ? setting->GetImageDescription() : nullptr;
            if (d != nullptr && (d->m_cropRight - d->m_cropLeft < 0.0f || d->m_cropBottom - d->m_cropTop < 0.0f))
                d->m_cropLeft = d->m_cropTop = d->m_cropRight = d->m_cropBottom = 0.0f;
        }
    }
    CTaskServerSaveFromRuvo::RunTask();
}
