// Writers of setup files for the tests: key documents with an image setting (and optional
// sort key and default mark), the older binary form, and plain key documents.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ScratchFolders.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"

namespace scratch {

struct SetupContent {
    int filmType = 0;
    int saturation = 0;
    std::string sortKey;
    long isDefault = 0;
};

inline void WriteSetupXml(const fs::path& path, const SetupContent& content = {}) {
    fs::create_directories(path.parent_path());
    CKeyCoderPC coder(path.string(), false);
    auto* correction = new CImageCorrection();
    correction->m_filmType = content.filmType;
    correction->m_saturation = static_cast<std::int16_t>(content.saturation);
    CImageSetting setting(correction, new CImageDescription());
    coder.WriteObject("ImageSetting", &setting);
    if (!content.sortKey.empty())
        coder.WriteString("SortKey", content.sortKey);
    if (content.isDefault != 0)
        coder.WriteLong("Default", content.isDefault);
}

inline std::string BinarySetupBytes(const SetupContent& content = {}) {
    CImageCorrection correction;
    correction.m_filmType = content.filmType;
    correction.m_saturation = static_cast<std::int16_t>(content.saturation);
    CImageDescription description;
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(1024));
    correction.WriteToStream(stream.get());
    description.WriteToStream(stream.get());
    std::string bytes(static_cast<std::size_t>(stream->GetLength()), '\0');
    stream->Seek(0);
    stream->Read(bytes.data(), stream->GetLength());
    return bytes;
}

inline void WriteSetupBinary(const fs::path& path, const SetupContent& content = {}) {
    WriteFile(path, BinarySetupBytes(content));
}

// A key document holding only the given keys (a correction-part preset or a batch preset).
inline void WriteKeyDocument(const fs::path& path, const std::string& sortKey = std::string(),
                             long isDefault = 0, long saturation = 0) {
    fs::create_directories(path.parent_path());
    CKeyCoderPC coder(path.string(), false);
    coder.WriteLong("Saturation", saturation);
    if (!sortKey.empty())
        coder.WriteString("SortKey", sortKey);
    if (isDefault != 0)
        coder.WriteLong("Default", isDefault);
}

} // namespace scratch
