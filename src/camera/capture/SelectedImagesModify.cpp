// Modifying the images of the capture folder list at once: a neutral, a new or replaced
// setting (with crop and chosen parts), IPTC fields, a new name and number, and an after
// action, as the modify parameters of the list say.
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/storage/CardShotNames.h"
#include "color/ColorManager.h"
#include "core/Mutex.h"
#include "platform/StringConversions.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageCache.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Neutralization.h"
#include "settings/Progress.h"

namespace {

constexpr std::int16_t kNoNeutral = -400;
constexpr std::uint32_t kDustPart = 1u << 5;
constexpr std::uint32_t kDustForScans = 1u << 16;
constexpr std::uint32_t kDustForCaptures = 1u << 17;

// The source setting's crop for an image: cleared when the second value is 0, else the
// fractions of the image's size in centimetres at the setting's resolution.
void ApplyModifyCrop(CImageDescription* description, const std::array<double, 4>& crop, std::uint32_t width,
                     std::uint32_t height) {
    if (description == nullptr)
        return;
    if (crop[1] == 0.0) {
        description->m_cropLeft = description->m_cropRight = 0.0f;
        description->m_cropTop = description->m_cropBottom = 0.0f;
        return;
    }
    const double resolution = description->m_resolution;
    if (width == 0 || height == 0 || resolution <= 0.0)
        return;
    const double w = width * 2.54 / resolution;
    const double h = height * 2.54 / resolution;
    description->m_cropLeft = static_cast<float>(w * crop[0]);
    description->m_cropRight = static_cast<float>(w * crop[1]);
    description->m_cropTop = static_cast<float>(h * crop[2]);
    description->m_cropBottom = static_cast<float>(h * crop[3]);
}

} // namespace

std::int16_t CThumbnailHandler::ModifyImages(CProgress* progress) {
    CModifySelectedParams& params = m_ModifyParams;
    CCaptureFlow* flow = m_Flow;
    if (progress != nullptr)
        progress->Begin(1000, "Modifying images");
    const std::int16_t count = CountSelected();
    (void)count;

    {
        Lock lock = LockLists();
        if (params.m_imageChoice == 3) {
            m_WorkList.clear();
            if (CRawImageFile* current = FindImage(params.m_currentFile, true))
                m_WorkList.push_back(current);
        } else {
            BuildWorkList(params.m_imageChoice, -1, nullptr);
        }
    }
    std::vector<CRawImageFile*> work;
    {
        Lock lock = LockLists();
        work = m_WorkList;
    }

    float gains[3] = {1.0f, 1.0f, 1.0f};
    bool gainsFromCurrent = false;
    bool busy = false;
    if (params.m_neutralise != 0 && flow != nullptr) {
        flow->ReleaseCurrentCapture(false);
        flow->FinishFullImageSteps();
        flow->SetCaptureState(3);
        busy = true;
        if (params.m_neutralization) {
            const double* g = params.m_neutralization->GetGains();
            for (int i = 0; i < 3; ++i)
                gains[i] = static_cast<float>(g[i]);
        } else if (flow->GetCurrentFileNeutral(gains)) {
            gainsFromCurrent = true;
        } else {
            if (flow->GetCaptureState() == 3)
                flow->SetCaptureState(0);
            params.m_setting.reset();
            if (progress != nullptr)
                progress->End();
            return kNoNeutral;
        }
    }

    // A base name that would lead out of the folder renames nothing.
    const bool rename = params.m_rename != 0 && PlainShotBaseName(params.m_renameBase) == params.m_renameBase;
    const CFileSpec currentFile = flow != nullptr ? flow->GetCurrentFile() : CFileSpec();
    bool reloadCurrent = false;
    bool currentModified = false;
    CImageData* imageData = flow != nullptr ? flow->GetFlowImageData() : nullptr;
    std::size_t done = 0;
    for (CRawImageFile* record : work) {
        if (progress != nullptr && progress->IsCancelled())
            break;
        if (record == nullptr || !record->IsRaw()) {
            ++done;
            continue;
        }
        if (progress != nullptr) {
            progress->SetText(record->GetBaseName().c_str());
            progress->SetSubRange(static_cast<double>(done) / work.size(), static_cast<double>(done + 1) / work.size());
            progress->SetFraction(0.0);
        }
        const CFileSpec spec = record->GetFileSpec();
        const bool isCurrent = flow != nullptr && !currentFile.GetName().empty() && spec == currentFile;

        if (params.m_neutralise != 0 && flow != nullptr && !(gainsFromCurrent && isCurrent)) {
            flow->RebuildCameraPreview(spec, nullptr, gains);
            if (isCurrent)
                reloadCurrent = true;
        }

        if (params.m_addSetting != 0) {
            CMutexProtector lock(flow != nullptr ? flow->GetFileLock() : nullptr);
            if (params.m_settingMode != 0 && imageData != nullptr)
                record->RepairDamagedFile(imageData);
            CImageSetting* current = record->GetCurrentSetting();
            // A file without settings starts from the default records.
            auto setting = current != nullptr
                               ? std::make_unique<CImageSetting>(*current)
                               : std::make_unique<CImageSetting>(new CImageCorrection, new CImageDescription);
            std::unique_ptr<CImageSetting> source;
            if (params.m_setting) {
                source = std::make_unique<CImageSetting>(*params.m_setting);
                CColorManager* colors = imageData != nullptr ? imageData->GetColorManager() : nullptr;
                if (CImageCorrection* correction = source->GetImageCorrection(); correction != nullptr && colors) {
                    correction->SetInputProfile(colors->ResolveProfileSpec(correction->GetInputProfile(), 0));
                    correction->SetRGBProfile(colors->ResolveProfileSpec(correction->GetRGBProfile(), 1));
                    correction->SetCMYKProfile(colors->ResolveProfileSpec(correction->GetCMYKProfile(), 2));
                    correction->SetGrayProfile(colors->ResolveProfileSpec(correction->GetGrayProfile(), 3));
                }
            } else if (imageData != nullptr) {
                source.reset(imageData->MakeImageSetting(nullptr, nullptr, nullptr));
            }
            if (source) {
                std::uint32_t width = 0;
                std::uint32_t height = 0;
                record->GetImageSize(&width, &height);
                ApplyModifyCrop(source->GetImageDescription(), params.m_crop, width, height);
                const CDateTime now = flow != nullptr ? flow->GetCurrentDate() : CDateTime::Now();
                setting->SetCreated(now);
                setting->SetModified(now);
                setting->SetName(record->MakeUniqueSettingName(params.m_settingName));
                const auto parts = static_cast<std::uint32_t>(params.m_partFlags);
                std::uint32_t flags = parts & ~kDustPart;
                const std::int32_t kind = record->GetImageKind();
                if ((kind == 0 && (parts & kDustForScans) != 0) || (kind == 1 && (parts & kDustForCaptures) != 0))
                    flags |= kDustPart;
                CImageSetting::ApplySettingParts(setting.get(), source.get(), flags & 0xFFFFu);

                std::int32_t index = -1;
                if (params.m_settingMode == 0 || params.m_settingMode == 1) {
                    index = record->AddSetting(setting.release());
                } else if (params.m_settingMode == 2) {
                    if (current != nullptr && current->GetName() == params.m_settingName)
                        setting->SetName(params.m_settingName);
                    index = record->GetCurrentSettingIndex();
                    record->ReplaceSetting(index, setting.release());
                }
                if (index >= 0 && index < record->GetSettingCount() && params.m_settingMode != 0) {
                    if (index != record->GetCurrentSettingIndex() && GetThumbnailCache() != nullptr) {
                        GetThumbnailCache()->Invalidate(record->GetCacheKey());
                        record->SetThumbnailRequested(false);
                    }
                    record->SetCurrentSetting(index);
                    if (progress != nullptr)
                        progress->SetFraction(0.5);
                    CImageSetting* made = record->GetSetting(index);
                    if (imageData != nullptr && made != nullptr)
                        record->RenderPreview(made->GetImageDescription(), imageData, made->GetImageCorrection(),
                                              true);
                }
                record->Save();
                if (isCurrent)
                    currentModified = true;
            }
        }

        if (params.m_changeIptc != 0)
            WriteIPTC(record);

        if (rename) {
            char digits[24];
            std::snprintf(digits, sizeof digits, " %04i.ruv", params.m_nextNumber);
            ++params.m_nextNumber;
            RenameImage(record, params.m_renameBase + digits);
        }

        if (params.m_afterAction == 1 && flow != nullptr && IsSmallRawCapture(record->GetFileSpec())) {
            try {
                flow->PreprocessFile();
            } catch (const std::runtime_error&) {
                break;
            }
        } else if (params.m_afterAction == 2 && params.m_neutralise == 0 && flow != nullptr) {
            flow->RestoreOriginalFile(record->GetFileSpec());
        }
        UpdateImageWindow(record->GetFileSpec());
        RefreshImage(record->GetFileSpec());
        ++done;
    }

    if (flow != nullptr) {
        if (reloadCurrent)
            flow->ReloadCurrentFile(true, true);
        if (currentModified)
            flow->NotifyCurrentFileChanged();
        if (busy && flow->GetCaptureState() == 3)
            flow->SetCaptureState(0);
    }
    params.m_setting.reset();
    if (progress != nullptr)
        progress->End();
    return 0;
}

std::int16_t CThumbnailHandler::RenameImage(CRawImageFile* record, const std::string& name) {
    if (record == nullptr || name.empty() || PlainShotBaseName(name) != name)
        return -1;
    const bool suspended = SuspendUpdates();
    if (CImageCache* cache = GetThumbnailCache()) {
        cache->Invalidate(record->GetCacheKey());
        record->SetThumbnailRequested(false);
    }
    CFileSpec target;
    MakeUniqueFileSpec(&target, name);
    record->ReadIPTC();
    const CFileSpec oldSpec = record->GetFileSpec();
    const std::string oldBase = record->GetBaseName();
    const std::int16_t result = RenameFile(oldSpec, target.GetName());
    if (result == 0) {
        const bool captionFollows =
            DecodeIPTCText(record->GetIPTCValue(kIPTCCaption, 0).GetText()) == Utf8StringToWide(oldBase);
        record->SetFileSpec(target);
        RenameImageWindow(oldSpec, target);
        if (m_Flow != nullptr && m_Flow->GetCurrentFile() == oldSpec) {
            HighlightImage(target);
            m_Flow->SetCurrentFile(target);
        }
        if (captionFollows) {
            record->SetIPTCValue(CTagIPTC(kIPTCCaption, Utf8ToIPTCText(record->GetBaseName())));
            record->WriteIPTC();
        }
        RedrawImage(target);
    }
    if (suspended)
        ResumeUpdates();
    return result;
}

void CThumbnailHandler::WriteIPTC(CRawImageFile* record) {
    if (record == nullptr)
        return;
    const CModifySelectedParams& params = m_ModifyParams;
    CMutexProtector lock(m_Flow != nullptr ? m_Flow->GetFileLock() : nullptr);
    record->ReadIPTC();
    if (!params.m_copyright.empty())
        record->SetIPTCValue(CTagIPTC(kIPTCCopyright, Utf8ToIPTCText(params.m_copyright)));
    if (!params.m_byline.empty())
        record->SetIPTCValue(CTagIPTC(kIPTCByline, Utf8ToIPTCText(params.m_byline)));
    if (params.m_addKeywords == 0)
        record->RemoveIPTCValues(kIPTCKeywords);
    for (const CModifyKeyword& keyword : params.m_keywords)
        if (keyword.m_enabled)
            record->SetIPTCValue(CTagIPTC(kIPTCKeywords, Utf8ToIPTCText(keyword.m_text)));
    record->Save();
}
