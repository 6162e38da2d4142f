#include "settings/SetupHandlerBatch.h"

#include "core/AppState.h"
#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactory.h"
#include "settings/SetupFileIO.h"

namespace {

constexpr std::int16_t kTitleGroup = 14;
constexpr char kBatchPresetsText[] = "Batch Presets";

std::string Title(int message, const char* english) {
    return WideToUtf8String(LocalizeMessage(kTitleGroup, message, Utf8StringToWide(english)));
}

bool BatchEqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

CSetupHandlerBatch::CSetupHandlerBatch() {
    m_extension = ".xml";
    m_fileType = kBatchFileType;
    m_separators = false;
}

CSetupHandlerBatch::~CSetupHandlerBatch() = default;

std::string CSetupHandlerBatch::GetUserCategoryName() {
    return Title(6, kUserDefinedText);
}

std::string CSetupHandlerBatch::GetCategoryTitle(std::int16_t category, bool /*forMenu*/) {
    return category == 0 ? Title(6, kUserDefinedText) : std::string();
}

bool CSetupHandlerBatch::GetSetupFolder(std::int16_t category, CFileSpec& spec, const std::string& fileName,
                                        bool create) {
    if (category != 0)
        return false;
    std::string folder = JoinFolder(GetPrefsFolderSpec().GetFullPath(), Title(7, kBatchPresetsText));
    folder = JoinFolder(folder, Title(6, kUserDefinedText));
    spec = CFileSpec();
    spec.SetPath(folder);
    if (create && gStreamFactory != nullptr && !folder.empty())
        gStreamFactory->CreateFolder(spec);
    spec.SetName(fileName);
    spec.SetCreator(m_creator);
    spec.SetType(m_fileType);
    return true;
}

bool CSetupHandlerBatch::GetNewSetupSpec(CFileSpec& spec, const std::string& fileName) {
    return GetSetupFolder(0, spec, fileName, false);
}

bool CSetupHandlerBatch::IsSetupFileName(const CFileSpec& spec, std::string& extension) {
    const std::string& name = spec.GetName();
    const std::size_t dot = name.rfind('.');
    extension = GetNameExtension(name);
    if (dot == std::string::npos)
        return spec.GetType() == kBatchFileType && spec.GetCreator() == kCreatorCode;
    return dot != 0 && extension == m_extension;
}

bool CSetupHandlerBatch::CheckEntryFile(SetupEntry& entry) {
    std::string extension;
    return IsSetupFileName(entry.file, extension);
}

bool CSetupHandlerBatchPC::IsSetupFileName(const CFileSpec& spec, std::string& extension) {
    if (CSetupHandlerBatch::IsSetupFileName(spec, extension))
        return true;
    const std::size_t dot = spec.GetName().rfind('.');
    return dot != std::string::npos && dot != 0 && BatchEqualsNoCase(extension, ".bpr");
}

bool CSetupHandlerBatchPC::CheckEntryFile(SetupEntry& entry) {
    std::string extension;
    return IsSetupFileName(entry.file, extension);
}

std::int16_t CSetupHandlerBatch::ReadBatchPresetFile(const CFileSpec& spec, BatchPresetReader reader,
                                                     void* context) {
    std::string extension;
    std::unique_ptr<CStream> stream = OpenEntryStream(spec, true, extension);
    if (!stream)
        return -1;
    if (extension == m_extension) {
        // A keyed preset that does not parse is no preset: the reader never sees it.
        std::unique_ptr<CKeyCoder> document = MakeKeyCoderFromStream(stream.get());
        if (!document)
            return -1;
        if (reader != nullptr)
            reader(1, document.get(), context);
    } else {
        stream->Seek(0);
        if (reader != nullptr)
            reader(0, stream.get(), context);
    }
    return 0;
}

std::int16_t CSetupHandlerBatch::LoadBatchPreset(std::int32_t id, BatchPresetReader reader, void* context) {
    const SetupEntry* entry = FindEntry(id);
    if (entry == nullptr)
        return -1;
    return ReadBatchPresetFile(entry->file, reader, context);
}

std::int16_t CSetupHandlerBatch::SaveBatchPreset(std::int32_t id, BatchPresetWriter writer, void* context) {
    SetupEntry* entry = FindEntry(id);
    if (entry == nullptr || !entry->userDefined)
        return -1;
    std::string extension;
    if (!IsSetupFileName(entry->file, extension))
        return -1;
    std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
    if (!document)
        return -1;
    if (writer != nullptr)
        writer(document.get(), context);
    if (extension == m_extension)
        return ReplaceFileWithDocument(entry->file, document.get()) ? 0 : -1;
    // An older byte-stream preset becomes a key document; the old file stays until the new
    // one is completely written, and stays as it was when that fails.
    CFileSpec converted;
    if (!GetNewEntrySpec(entry->name, converted) || !ReplaceFileWithDocument(converted, document.get()))
        return -1;
    if (gStreamFactory != nullptr)
        gStreamFactory->DeleteFile(entry->file);
    entry->file = converted;
    return 0;
}

std::int16_t CSetupHandlerBatch::SaveBatchPresetAs(const std::string& name, std::int32_t& newId,
                                                   BatchPresetWriter writer, void* context) {
    newId = -1;
    CFileSpec file;
    if (!GetNewEntrySpec(name, file))
        return -1;
    std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
    std::int16_t result = 0;
    if (document) {
        if (writer != nullptr)
            writer(document.get(), context);
        if (!ReplaceFileWithDocument(file, document.get()))
            return -1;
    } else {
        result = -1;
        if (!ReplaceFileWith(file, [](CStream*) {}))
            return -1;
    }
    newId = AddEntry(file, name, 0, -1);
    return result;
}

std::string CSetupHandlerBatch::GetBatchPresetExtension(std::int32_t id) const {
    const SetupEntry* entry = FindEntry(id);
    return entry != nullptr ? GetNameExtension(entry->file.GetName()) : std::string();
}
