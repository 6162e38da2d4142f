#include "settings/SetupStream.h"

#include <memory>
#include <string>

#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "tables/ImageRecordKeys.h"

namespace {

// The process's factory makes the coder; without one (tools, tests) the XML coder is made
// directly, so that a copy never silently does nothing.
std::unique_ptr<CKeyCoder> MakeKeyCoder(CStream* stream) {
    if (gStreamFactory != nullptr)
        return std::unique_ptr<CKeyCoder>(gStreamFactory->CreateKeyCoder(stream, 0));
    if (stream != nullptr)
        return std::make_unique<CKeyCoderPC>(stream, 0);
    return std::make_unique<CKeyCoderPC>(std::string(), true);
}

} // namespace

void WriteSetupToStream(CStream* stream, CImageCorrection* correction, CImageDescription* description) {
    if (stream == nullptr || correction == nullptr || description == nullptr)
        return;
    std::unique_ptr<CKeyCoder> coder = MakeKeyCoder(nullptr);
    if (!coder)
        return;
    coder->WriteObject(kImageSettingImageCorrectionKey, correction);
    coder->WriteObject(kImageSettingImageDescriptionKey, description);
    stream->Seek(0);
    coder->WriteDocument(stream, true);
}

void ReadSetupFromStream(CStream* stream, CImageCorrection* correction, CImageDescription* description) {
    if (stream == nullptr || correction == nullptr || description == nullptr)
        return;
    try {
        stream->Seek(0);
        std::unique_ptr<CKeyCoder> coder = MakeKeyCoder(stream);
        if (!coder || !coder->HasKey(kImageSettingImageCorrectionKey) ||
            !coder->HasKey(kImageSettingImageDescriptionKey))
            return;
        // Read into copies: the records change only when the whole document was read.
        CImageCorrection correctionCopy(*correction);
        CImageDescription descriptionCopy(*description);
        coder->ReadObject(kImageSettingImageCorrectionKey, &correctionCopy);
        coder->ReadObject(kImageSettingImageDescriptionKey, &descriptionCopy);
        *correction = correctionCopy;
        *description = descriptionCopy;
    } catch (...) {
        // A damaged or empty document leaves the records as they were.
    }
}
