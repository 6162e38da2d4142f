// Saving and processing the selected images of the capture folder list: saves as TIFF or
// JPEG, preview TIFFs, one layered document or DNG files (optionally collected in an export
// job), new neutrals, the unprocessed state, and opening images in the capture flow.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Neutralization.h"
#include "settings/Preferences.h"
#include "settings/Progress.h"
#include "tasks/ExportJob.h"
#include "tasks/TaskContextSaveFromRuvo.h"

namespace {

// A picture's size in centimetres at the description's resolution (0 when unknown).
double Centimetres(std::uint32_t pixels, const CImageDescription& description) {
    return description.m_resolution > 0 ? pixels * 2.54 / description.m_resolution : 0.0;
}

} // namespace

CFileSpec* CThumbnailHandler::MakeOutputSpec(CFileSpec* out, const CFileSpec& image) {
    *out = m_OutputFolder;
    if (m_OutputKind == eOutputLayered)
        return out;
    std::string name = image.GetDisplayName(false);
    if (m_OutputKind == eOutputPreviewTIFF)
        name += "_prv";
    if (m_OutputKind == eOutputDNG)
        name += ".dng";
    else
        name += m_OutputJPEG ? ".jpg" : ".tif";
    out->AppendToName(name);
    return out;
}

std::int16_t CThumbnailHandler::SaveImages() {
    CCaptureFlow* flow = m_Flow;
    CImageData* imageData = flow != nullptr ? flow->GetFlowImageData() : nullptr;
    CImageDescription* pipeline = imageData != nullptr ? imageData->GetDescription() : nullptr;
    std::unique_ptr<CImageDescription> kept = pipeline != nullptr ? std::make_unique<CImageDescription>(*pipeline)
                                                                  : nullptr;
    // The current crop as fractions of the current picture (the whole picture by default).
    double fractions[4] = {0.0, 1.0, 0.0, 1.0};
    if (!m_UseOwnSettings && flow != nullptr && pipeline != nullptr && !flow->GetCurrentFile().GetName().empty())
        if (CRawImageFile* current = FindImage(flow->GetCurrentFile(), true)) {
            std::uint32_t width = 0;
            std::uint32_t height = 0;
            current->GetImageSize(&width, &height);
            const double w = Centimetres(width, *pipeline);
            const double h = Centimetres(height, *pipeline);
            if (w > 0.0 && h > 0.0) {
                fractions[0] = pipeline->m_cropLeft / w;
                fractions[1] = pipeline->m_cropRight / w;
                fractions[2] = pipeline->m_cropTop / h;
                fractions[3] = pipeline->m_cropBottom / h;
            }
        }

    CExportJob* job = nullptr;
    if (m_CreateExportJob) {
        CPreferences* preferences = flow != nullptr ? flow->GetFlowPreferences() : nullptr;
        job = new CExportJob(m_JobName, preferences != nullptr ? preferences->GetVorlaneJobID() : 0, m_OutputFolder,
                             m_RemoveAfterExport, preferences != nullptr ? preferences->GetVorlaneCustomerID() : "");
        m_ExportJobs.push_back(job);
    }

    CTaskContextSaveFromRuvo* layered = nullptr;
    while (CRawImageFile* record = PopWorkItem()) {
        const CFileSpec spec = record->GetFileSpec();
        CFileSpec target;
        switch (m_OutputKind) {
        case eOutputImage: {
            CImageSetting* setting = nullptr;
            if (m_UseOwnSettings) {
                if (CImageSetting* own = record->GetCurrentSetting())
                    setting = new CImageSetting(*own);
            } else if (pipeline != nullptr) {
                std::uint32_t width = 0;
                std::uint32_t height = 0;
                record->GetImageSize(&width, &height);
                const double w = Centimetres(width, *pipeline);
                const double h = Centimetres(height, *pipeline);
                if (w > 0.0 && h > 0.0) {
                    pipeline->m_cropLeft = static_cast<float>(fractions[0] * w);
                    pipeline->m_cropRight = static_cast<float>(fractions[1] * w);
                    pipeline->m_cropTop = static_cast<float>(fractions[2] * h);
                    pipeline->m_cropBottom = static_cast<float>(fractions[3] * h);
                }
            }
            MakeOutputSpec(&target, spec);
            if (flow != nullptr)
                flow->QueueSaveFromRaw(setting, target, spec, false, false, m_OutputOption, job);
            else
                delete setting;
            break;
        }
        case eOutputPreviewTIFF:
            MakeOutputSpec(&target, spec);
            if (flow != nullptr)
                flow->WritePreviewFile(spec, m_OutputFolder, m_OutputJPEG ? 1 : 0, m_OutputOption);
            break;
        case eOutputLayered: {
            target = m_OutputFolder;
            CImageSetting* own = record->GetCurrentSetting();
            auto* setting = own != nullptr ? new CImageSetting(*own) : nullptr;
            if (setting != nullptr)
                if (CImageDescription* description = setting->GetImageDescription())
                    description->m_cropLeft = description->m_cropRight = description->m_cropTop =
                        description->m_cropBottom = 0.0f;
            if (layered == nullptr) {
                // The preferences' flag byte of the layered file is its linked-application
                // choice: the finished file is opened there, as the user set it.
                const CPreferences* preferences = flow != nullptr ? flow->GetFlowPreferences() : nullptr;
                const bool openResult = preferences != nullptr && preferences->GetUseLink();
                layered =
                    new CTaskContextSaveFromRuvo(spec, m_OutputFolder, nullptr, setting, openResult, false, job);
                // Written beside its name, which it takes when the export succeeds.
                layered->OpenOutput();
            } else {
                layered->AddSource(spec, setting);
            }
            break;
        }
        case eOutputDNG:
            MakeOutputSpec(&target, spec);
            if (flow != nullptr)
                flow->QueueTask(new CTaskContextSaveFromRuvo(spec, target, nullptr, nullptr, false, false, job),
                                target.GetDisplayName(true).c_str());
            break;
        default:
            continue;
        }
        if (job != nullptr)
            job->AddEntry(spec, target);
    }
    if (layered != nullptr) {
        if (flow != nullptr)
            flow->QueueTask(layered, m_OutputFolder.GetDisplayName(true).c_str());
        else
            delete layered;
    }
    if (pipeline != nullptr && kept)
        *pipeline = *kept;
    return 0;
}

bool CThumbnailHandler::CollectExistingOutputs(std::vector<CFileSpec>& existing) {
    existing.clear();
    std::vector<CRawImageFile*> work;
    {
        Lock lock = LockLists();
        work = m_WorkList;
    }
    for (CRawImageFile* record : work) {
        if (record == nullptr)
            continue;
        CFileSpec target;
        MakeOutputSpec(&target, record->GetFileSpec());
        if (m_Flow != nullptr && m_Flow->FileExists(target))
            existing.push_back(target);
    }
    return !existing.empty();
}

void CThumbnailHandler::FinishExportJob(CExportJob* job) {
    const auto listed = std::find(m_ExportJobs.begin(), m_ExportJobs.end(), job);
    if (job == nullptr || listed == m_ExportJobs.end() || !job->IsComplete())
        return;
    job->WriteJobFile();
    if (job->GetDeleteSources()) {
        if (job->AllSucceeded()) {
            for (std::size_t i = 0; i < job->GetEntryCount(); ++i)
                if (const auto source = job->GetSourceAt(i))
                    RemoveImage(*source);
            job->DeleteSourceFiles();
            UpdateLayout();
        } else {
            ShowErrorText("Not every image of the export job was saved: its raw files are kept.");
        }
    }
    m_ExportJobs.erase(listed);
    delete job;
}

void CThumbnailHandler::NeutralizeImages(const CNeutralization* neutralization) {
    if (neutralization == nullptr || m_Flow == nullptr)
        return;
    const double* g = neutralization->GetGains();
    const float gains[3] = {static_cast<float>(g[0]), static_cast<float>(g[1]), static_cast<float>(g[2])};
    std::unique_ptr<CProgress> progress(CreateProgress());
    if (progress)
        progress->Begin(1000, "Neutralization of images");
    const std::int16_t total = BuildWorkList(eWorkSelected, 0, nullptr);
    std::int16_t done = 0;
    while (CRawImageFile* record = PopWorkItem()) {
        if (progress && progress->IsCancelled())
            break;
        if (record->GetImageKind() != 1)
            continue;
        const CFileSpec spec = record->GetFileSpec();
        if (progress) {
            progress->SetSubRange(static_cast<double>(done) / total, static_cast<double>(done + 1) / total);
            progress->SetText(spec.GetName().c_str());
        }
        m_Flow->RebuildCameraPreview(spec, progress.get(), gains);
        RefreshImage(spec);
        if (spec == m_Flow->GetCurrentFile())
            m_Flow->ReloadCurrentFile(true, true);
        ++done;
    }
    if (progress)
        progress->End();
}

void CThumbnailHandler::UnprocessImages() {
    std::unique_ptr<CProgress> progress(CreateProgress());
    if (progress)
        progress->Begin(1000, "Unprocessing images");
    const std::int16_t total = BuildWorkList(eWorkSelected, 0, nullptr);
    std::int16_t done = 0;
    while (CRawImageFile* record = PopWorkItem()) {
        if (progress && progress->IsCancelled())
            break;
        if (progress && total > 0)
            progress->SetFraction(static_cast<double>(done) / total);
        ++done;
        if (record->GetImageKind() != 1 || record->GetWidth() < kSmallRawWidth)
            continue;
        if (m_Flow != nullptr)
            m_Flow->RestoreOriginalFile(record->GetFileSpec());
        RefreshImage(record->GetFileSpec());
    }
    if (progress)
        progress->End();
}

void CThumbnailHandler::PreprocessImages() {
    BuildWorkList(eWorkSelected, 0, nullptr);
    while (CRawImageFile* record = PopWorkItem()) {
        if (m_Flow == nullptr || record->GetImageKind() != 1 || record->GetWidth() >= kSmallRawWidth)
            continue;
        try {
            m_Flow->PreprocessFile();
        } catch (const std::runtime_error& refused) {
            ShowErrorText(refused.what());
            break;
        }
    }
}

void CThumbnailHandler::OpenFirstSelected() {
    CRawImageFile* first = GetFirstSelected();
    if (first != nullptr && m_Flow != nullptr)
        m_Flow->OpenFile(first->GetFileSpec(), -1, true);
}

std::int16_t CThumbnailHandler::FindNeighbourIndex(bool forward) {
    std::int16_t step = forward ? 1 : -1;
    std::int16_t index = -1;
    if (m_Flow != nullptr && !m_Flow->GetCurrentFile().GetName().empty())
        index = FindImageIndex(m_Flow->GetCurrentFile(), false);
    if (index < 0) {
        index = 0;
        step = 0;
    }
    const std::int32_t neighbour = index + step;
    return neighbour >= 0 && neighbour < GetCount(false) ? static_cast<std::int16_t>(neighbour) : -1;
}

void CThumbnailHandler::OpenNeighbour(bool forward, bool apply) {
    const std::int16_t index = FindNeighbourIndex(forward);
    CRawImageFile* record = index >= 0 ? GetImage(index, false) : nullptr;
    if (record != nullptr && m_Flow != nullptr)
        m_Flow->OpenFile(record->GetFileSpec(), -1, apply);
}
