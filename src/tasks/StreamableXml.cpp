#include "tasks/StreamableXml.h"

#include <memory>
#include <string>

#include "core/FileSpec.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/Streamable.h"
#include "core/TraceLog.h"
#include "platform/AtomicFileWrite.h"
#include "settings/KeyFileAccess.h"

bool SaveStreamableToXml(CStreamable& object, const CFileSpec& file) {
    const std::string path = file.GetFullPath();
    if (path.empty())
        return false;
    try {
        // The whole document is made in memory first, so that a failure on the way never
        // leaves a cut file behind.
        CKeyCoderPC coder(std::string(), true);
        object.Encode(&coder);
        const std::string text = coder.GetDocumentText();
        if (text.empty())
            return false;
        if (!WriteFileAtomically(path, text)) {
            TraceLog(0xFFFFFFFF, "SaveStreamableToXml: %s could not be written", path.c_str());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool LoadStreamableFromXml(CStreamable& object, const CFileSpec& file) {
    try {
        // Read-only, so that loading never creates a missing file.
        CFileSpec spec = file;
        spec.SetReadOnly(true);
        std::unique_ptr<CStream> stream = OpenSettingsFile(spec);
        if (!stream || stream->GetLength() <= 0)
            return true;
        std::unique_ptr<CKeyCoder> coder = ReadKeyDocument(stream.get());
        if (!coder) {
            TraceLog(0xFFFFFFFF, "LoadStreamableFromXml: %s is damaged", spec.GetFullPath().c_str());
            return false;
        }
        object.Decode(coder.get());
        return true;
    } catch (...) {
        return false;
    }
}
