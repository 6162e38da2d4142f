// The clone of a scanned raw file: a small raw file of preview size in the clones folder that
// carries the scan's records, settings, preview and thumbnail.
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "core/Stream.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/ImageSetting.h"

bool CCaptureFlow::WriteCloneFile(const std::uint16_t* preview, std::uint32_t previewWidth,
                                  std::uint32_t previewHeight, CRawImageFile* source, std::uint32_t thumbnailWidth,
                                  std::uint32_t thumbnailHeight, const std::uint8_t* thumbnail,
                                  const std::uint16_t* rgb16) {
    if (source == nullptr || preview == nullptr || rgb16 == nullptr || previewWidth == 0 || previewHeight == 0)
        return false;
    // The clone is named after the source's own name, whatever folder its file spec names.
    CFileSpec leaf;
    leaf.SetName(std::filesystem::path(source->GetFileSpec().GetFullPath()).filename().string());
    CFileSpec spec;
    if (!MakeCloneFileSpec(leaf, spec))
        return false;
    const std::size_t count = static_cast<std::size_t>(previewWidth) * previewHeight * 3;
    // The 16-bit RGB pixels hold 14-bit samples; the clone's image carries them at 16 bits.
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(rgb16[i] * 4));

    bool written = false;
    {
        CRawImageFile clone(spec);
        clone.SetWidth(previewWidth);
        clone.SetHeight(previewHeight);
        if (clone.Open(false) == 0) {
            const CSourceInfo* record = source->GetSourceInfo();
            written = record != nullptr && clone.WriteSourceInfo(record) == 0;
            CStream* image = clone.CreateImageData(static_cast<std::uint32_t>(count * 2));
            written = written && image != nullptr &&
                      WriteShortArray(image, samples.data(), static_cast<unsigned>(count)) == count;
            written = written && clone.WritePreviewImage(0, preview, previewWidth, previewHeight, false) == 0 &&
                      clone.WritePreviewImage(1, preview, previewWidth, previewHeight, false) == 0;
            if (written && thumbnail != nullptr && thumbnailWidth != 0 && thumbnailHeight != 0)
                written = clone.WriteTagData(thumbnailWidth, thumbnailHeight, thumbnail) == 0;
            for (int index = 0; written && index < source->GetSettingCount(); ++index)
                if (const CImageSetting* setting = source->GetSetting(index))
                    written = clone.AddSetting(new CImageSetting(*setting)) >= 0;
            if (written && clone.GetSettingCount() > 0)
                clone.SetCurrentSetting(source->GetCurrentSettingIndex());
            SetDefaultIPTC(&clone, this);
            written = written && clone.Save() == 0;
        }
        written = clone.Close() == 0 && written;
    }
    if (!written) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(spec.GetFullPath()), error);
    }
    return written;
}
