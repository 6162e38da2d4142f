#include "settings/KeyFileAccess.h"

#include <exception>

#include "core/FileSpec.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"

std::unique_ptr<CStream> OpenSettingsFile(const CFileSpec& spec) {
    if (gStreamFactory == nullptr)
        return nullptr;
    return std::unique_ptr<CStream>(gStreamFactory->OpenStream(spec));
}

// The key coders are made here rather than by the stream factory: telling a damaged
// document from an empty one needs the parse result that only CKeyCoderPC reports.

std::unique_ptr<CKeyCoder> ReadKeyDocument(CStream* stream) {
    if (stream == nullptr)
        return nullptr;
    const int length = stream->GetLength();
    if (length <= 0)
        return nullptr;
    try {
        stream->Seek(0);
        auto coder = std::make_unique<CKeyCoderPC>(stream, length);
        // The coder marks itself read-only only when the text parsed into a document with a root.
        if (!coder->IsReadOnly())
            return nullptr;
        return coder;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<CKeyCoder> CreateKeyDocument() {
    try {
        return std::make_unique<CKeyCoderPC>(std::string(), true);
    } catch (const std::exception&) {
        return nullptr;
    }
}
