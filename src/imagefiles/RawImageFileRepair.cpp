// Repair of camera captures that another program rewrote in place: metadata written over
// the 8-bit preview's pixels, and 16-bit previews that are unmarked, too wide or made with
// another stitch state than the capture record says.
#include <memory>
#include <vector>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/RawImageFileTags.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StitchParams.h"
#include "settings/MessageFactory.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::uint16_t kTagXMP = 700;
using raw_image_file::kByteType;
using raw_image_file::kTagExtraSamples;
// Capture record: the stored 16-bit preview was made with the stitch correction.
constexpr std::int32_t kStitchedPreviewBit = 0x20000;
// Wider 16-bit previews lose their 14-bit mark and are rendered again.
constexpr std::uint32_t kMaxMarkedPreviewWidth = 1000;
constexpr int kDefaultStitchStrength = 20;
constexpr const char* kDamagedQuestion =
    "This image has been damaged - presumably by modifications done by Adobe Bridge! Attempt repair?";

bool AskUser(const std::string& text) {
    if (CMessageFactory* messages = GetMessageFactory())
        return messages->AskYesNo(text);
    return AppMessageBox(Utf8StringToWide(text), MB_YESNO) == IDYES;
}

// True when a region that the capture does not own covers the first byte of the 8-bit
// preview's strip.
bool IsPreviewOverwritten(CImageFileDirectory* first, CImageFileDirectory* second) {
    const std::uint32_t start = second->GetStripCount() > 0 ? second->GetStripOffset(0) : 0;
    for (const CImageFileDirectory::SUsedRegion& region : first->GetUsedRegions()) {
        if (region.strip && region.directory == second)
            continue;
        // The main image of a capture shares the preview's strip.
        if (region.strip && region.directory == first && region.offset == start)
            continue;
        if (region.offset <= start && start < region.offset + region.size)
            return true;
    }
    return false;
}

} // namespace

std::int16_t CRawImageFile::RepairDamagedFile(void* renderContext) {
    CTempOpen open(this, false);
    CImageFileDirectory* first = m_directory.get();
    CImageFileDirectory* second = first ? first->GetNext() : nullptr;
    CImageFileDirectory* third = second ? second->GetNext() : nullptr;
    if (m_imageKind != 1 || !third || !IsWritable())
        return 0;

    if (!m_sourceInfo)
        ReadSourceInfo();
    CRawCaptureInfo* capture = m_sourceInfo ? m_sourceInfo->GetCaptureInfo() : nullptr;
    const int sensorType = capture ? capture->m_ccdType : 0;
    int strength = capture ? capture->m_bufferInfo.m_auxValueA : 0;
    if (strength == 0)
        strength = kDefaultStitchStrength;
    std::int32_t mask = capture ? capture->m_settingMask : 0;

    bool restitch = sensorType == 8 || sensorType == 9;
    if (restitch && (mask & kStitchedPreviewBit) != 0)
        restitch = IsStitchCorrectionSkipped(m_stitch);

    bool repaired = false;
    if (first->FindTag(kTagXMP) && IsPreviewOverwritten(first, second) && AskUser(kDamagedQuestion)) {
        second->RemoveStrips();
        if (first->FindTag(kTagAdobeStuff)) {
            first->RemoveTag(kTagAdobeStuff);
            if (first->FindTag(kTagAdobeStuff) && first->GetTagType(kTagAdobeStuff) != kByteType)
                first->RemoveTag(kTagAdobeStuff);
        }
        repaired = true;
    }

    if (third->GetImageWidth() > kMaxMarkedPreviewWidth)
        third->RemoveTag(kTagExtraSamples);
    const bool unmarked = third->FindTag(kTagExtraSamples) == nullptr;

    std::int16_t result = 0;
    if (repaired || restitch || unmarked) {
        std::uint32_t width = second->GetImageWidth();
        std::uint32_t height = second->GetImageLength();
        std::unique_ptr<std::uint16_t[]> preview(
            RenderCapturePreview16(renderContext, this, &width, &height, restitch, strength));
        if (preview) {
            // The renderer delivers 16-bit samples; a marked preview holds 14-bit ones, which
            // is how every reader takes a preview carrying the mark.
            const std::size_t values = std::size_t(width) * height * 3;
            for (std::size_t i = 0; i < values; ++i)
                preview[i] = static_cast<std::uint16_t>(preview[i] >> 2);
            if (restitch) {
                const bool skipped = IsStitchCorrectionSkipped(m_stitch);
                if (WritePreviewImage(1, preview.get(), width, height, true) == 0 && capture) {
                    mask = skipped ? (mask & ~kStitchedPreviewBit) : (mask | kStitchedPreviewBit);
                    capture->m_settingMask = mask;
                    WriteSourceInfo();
                }
            } else {
                result = WritePreviewImage(1, preview.get(), width, height, true);
            }
        }
        if (repaired) {
            // The main image is about to share the preview's strips: give them pixels first,
            // from the 16-bit preview as it now stands.
            std::uint32_t previewWidth = third->GetImageWidth();
            std::uint32_t previewHeight = third->GetImageLength();
            std::vector<std::uint16_t> samples(std::size_t(previewWidth) * previewHeight * 3);
            if (!samples.empty() && ReadPreviewImage16(samples.data(), &previewWidth, &previewHeight, nullptr) == 0) {
                second->InitImage(previewHeight, previewWidth, 1, 0, 72);
                second->SetReducedResolution();
                WritePreviewImage(0, samples.data(), previewWidth, previewHeight, false);
            }
            first->WriteAll();
            first->CopyImageFrom(second, true);
        }
    }
    if (open.Close() != 0)
        result = -1;
    return result;
}
