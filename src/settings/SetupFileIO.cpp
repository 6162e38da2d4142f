#include "settings/SetupFileIO.h"

#include <string_view>

#include "core/FileSpec.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamPC.h"
#include "platform/AtomicFileWrite.h"

std::unique_ptr<CKeyCoder> MakeMemoryKeyCoder() {
    if (gStreamFactory != nullptr)
        return std::unique_ptr<CKeyCoder>(gStreamFactory->CreateKeyCoder(nullptr, 0));
    return std::make_unique<CKeyCoderPC>(std::string(), true);
}

std::unique_ptr<CKeyCoder> MakeKeyCoderFromStream(CStream* stream) {
    if (stream == nullptr)
        return nullptr;
    const int length = stream->GetLength();
    if (length <= 0)
        return nullptr;
    stream->Seek(0);
    std::unique_ptr<CKeyCoder> coder;
    if (gStreamFactory != nullptr) {
        coder.reset(gStreamFactory->CreateKeyCoder(stream, length));
    } else {
        try {
            coder = std::make_unique<CKeyCoderPC>(stream, length);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    // A coder decoded from a stream is read-only only when its text parsed as a document.
    auto* xml = dynamic_cast<CKeyCoderPC*>(coder.get());
    if (xml != nullptr && !xml->IsReadOnly())
        return nullptr;
    return coder;
}

std::unique_ptr<CStream> OpenFactoryStream(const CFileSpec& spec) {
    if (gStreamFactory == nullptr)
        return nullptr;
    return std::unique_ptr<CStream>(gStreamFactory->OpenStream(spec));
}

std::unique_ptr<CStream> MakeMemoryStream() {
    if (gStreamFactory != nullptr)
        return std::unique_ptr<CStream>(gStreamFactory->CreateMemoryStream(4096));
    return std::unique_ptr<CStream>(CStreamPC::CreateMemoryStream(4096));
}

std::string ReadAllBytes(CStream* stream) {
    const int length = stream->GetLength();
    if (length <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    stream->Seek(0);
    stream->Read(bytes.data(), length);
    return bytes;
}

bool ReplaceFileWith(const CFileSpec& spec, const std::function<void(CStream*)>& write) {
    const std::string path = spec.GetFullPath();
    if (path.empty())
        return false;
    std::unique_ptr<CStream> memory = MakeMemoryStream();
    if (!memory)
        return false;
    try {
        write(memory.get());
        return WriteFileAtomically(path, ReadAllBytes(memory.get()));
    } catch (const std::exception&) {
        return false;
    }
}

bool ReplaceFileWithDocument(const CFileSpec& spec, CKeyCoder* document) {
    if (document == nullptr)
        return false;
    return ReplaceFileWith(spec, [document](CStream* stream) { document->WriteDocument(stream, false); });
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '.')
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::string JoinFolder(const std::string& folder, const std::string& subFolder) {
    if (folder.empty())
        return folder;
    std::string result = folder;
    if (result.back() != '/')
        result += '/';
    if (!subFolder.empty())
        result += subFolder + '/';
    return result;
}
