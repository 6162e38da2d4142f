#include "camera/capture/RawExportDevelopment.h"

#include "camera/capture/MetaCollection.h"
#include "core/XRect.h"
#include "imagefiles/LensInfo.h"
#include "imagefiles/RawExportLink.h"
#include "imagefiles/RawImageFile.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "raw/corrections/StitchCorrection.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"

namespace {

class CRawExportDevelopment : public IRawExportLink {
public:
    void CorrectStitch(std::uint16_t* samples, StitchState* state, int width, int height, int seamColumn, double gain,
                       int backType) override {
        ApplyStitchCorrection(0, samples, state, width, height, seamColumn, gain, backType);
    }

    // The file's lens at 5000 K, the correction flags of its current setting without
    // distortion; only the camera types whose lenses are corrected, and only while the
    // preferences have the lens correction on.
    void CorrectAberration(CRawImageFile* raw, int cameraType, std::uint16_t* samples, int width,
                           int height) override {
        if (!(cameraType == 4 || cameraType == 6 || cameraType == 8 || cameraType == 9) || width <= 0 || height <= 0)
            return;
        // The camera preferences' lens correction switch (on when the program has no
        // preferences, as a new preferences record has it).
        if (const CPreferencesPC* preferences = GetAppPreferences();
            preferences != nullptr && !preferences->GetUseLensCorrection())
            return;
        const CLensInfo lens(raw, 5000);
        if (!lens.selected)
            return;
        const CImageSetting* setting = raw->GetCurrentSetting();
        const CImageCorrection* correction = setting ? setting->GetImageCorrection() : nullptr;
        const std::uint32_t flags = correction ? static_cast<std::uint32_t>(correction->m_lensCorrection) & ~2u : 0u;
        const CXRect whole(0, 0, width, height);
        CCorrectChromaticAberration(1, cameraType, &lens, flags, 0, 0).CorrectMosaicRegion(samples, whole, whole);
    }

    void WriteExif(CRawImageFile* raw, CImageFileDirectory* target) override { CMetaCollection(raw).WriteExif(target); }
};

} // namespace

void InstallRawExportLink() {
    static CRawExportDevelopment development;
    SetRawExportLink(&development);
}
