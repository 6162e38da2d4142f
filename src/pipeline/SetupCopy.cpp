#include "pipeline/SetupCopy.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/StreamPC.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"
#include "settings/ImageCorrection.h"
#include "settings/SetupStream.h"

namespace {

// The growth of the memory stream of a copy.
constexpr int kCopyStreamGrowth = 1024;

std::u16string Where(const char* what, int line) {
    char text[512];
    std::snprintf(text, sizeof text, "%s in File:%s at Line:%d\n", what, __FILE__, line);
    return Utf8StringToWide(text);
}

} // namespace

void CopySetupViaStream(CImageCorrection* destinationCorrection, CImageDescription* sourceDescription,
                        CImageDescription* destinationDescription, CImageCorrection* sourceCorrection) {
    if (!destinationCorrection || !sourceDescription || !destinationDescription || !sourceCorrection)
        return;
    std::u16string error;
    try {
        std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(kCopyStreamGrowth));
        if (!stream)
            throw std::bad_alloc();
        WriteSetupToStream(stream.get(), sourceCorrection, sourceDescription);
        stream->Seek(0);
        ReadSetupFromStream(stream.get(), destinationCorrection, destinationDescription);
    } catch (const CFrameworkException& exception) {
        // The framework's own exceptions report their message (a memory exception without a
        // description of its own: the out-of-memory text).
        std::u16string message = Utf8StringToWide(exception.GetDescription());
        if (message.empty()) {
            const auto* standard = dynamic_cast<const std::exception*>(&exception);
            message = standard ? Utf8StringToWide(standard->what())
                               : LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", 41787);
        }
        error = u"Exception: " + message;
    } catch (const std::exception& exception) {
        char text[512];
        std::snprintf(text, sizeof text, "Exception thrown:%s in File:%s at Line:%d", exception.what(), __FILE__,
                      __LINE__);
        error = Utf8StringToWide(text);
    } catch (...) {
        error = Where(WideToUtf8String(LoadResourceText("Failure: caught an unknown exception.", 41788)).c_str(),
                      __LINE__);
    }
    if (!error.empty())
        AppMessageBox(error);
}

void WriteSetupToStreamSafe(CImageDescription* description, CStream* stream, CImageCorrection* correction) {
    if (!description || !stream || !correction)
        return;
    try {
        WriteSetupToStream(stream, correction, description);
    } catch (...) {
        // The undo commands go on without the snapshot.
    }
}

void ReadSetupFromStreamSafe(CStream* stream, CImageCorrection* correction, CImageDescription* description) {
    if (!description || !stream || !correction)
        return;
    try {
        ReadSetupFromStream(stream, correction, description);
    } catch (...) {
        // The records stay as they were.
    }
}

void ClearProfileFileIds(CImageCorrection* correction) {
    if (!correction)
        return;
    const auto cleared = [](CFileSpec spec) {
        spec.SetVRefNum(0);
        spec.SetParID(0);
        return spec;
    };
    correction->SetInputProfile(cleared(correction->GetInputProfile()));
    correction->SetRGBProfile(cleared(correction->GetRGBProfile()));
    correction->SetCMYKProfile(cleared(correction->GetCMYKProfile()));
    correction->SetGrayProfile(cleared(correction->GetGrayProfile()));
}
