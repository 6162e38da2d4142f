#include "settings/SetupHandlerPart.h"

#include "core/AppState.h"
#include "core/KeyCoder.h"
#include "core/StreamFactory.h"
#include "platform/StringConversions.h"
#include "settings/ImageCorrection.h"
#include "settings/MessageFactory.h"
#include "settings/SetupFileIO.h"

namespace {

constexpr char kSettingsFolder[] = "Settings";
constexpr const char* kFamilyFolders[2] = {"Sindral", "Gantrel"};
constexpr char kStandardText[] = "Standard";

} // namespace

CSetupHandlerPart::CSetupHandlerPart(const std::string& subFolder) : m_subFolder(subFolder) {
    m_extension = ".xml";
    m_fileType = kSetupFileType;
}

CSetupHandlerPart::~CSetupHandlerPart() = default;

std::string CSetupHandlerPart::SetupTitle(int message, const char* english) {
    return WideToUtf8String(LocalizeMessage(kSetupTitleGroup, message, Utf8StringToWide(english)));
}

std::string CSetupHandlerPart::GetUserCategoryName() {
    return SetupTitle(6, kUserDefinedText);
}

std::string CSetupHandlerPart::GetCategoryTitle(std::int16_t category, bool forMenu) {
    if (category == 0)
        return forMenu ? SetupTitle(4, kStandardText) : std::string(kStandardText);
    if (category == 1)
        return SetupTitle(6, kUserDefinedText);
    return std::string();
}

std::int16_t CSetupHandlerPart::GetCategoryGroup(std::int16_t category) {
    return category == 1 ? 1 : 0;
}

bool CSetupHandlerPart::BuildSetupFolder(bool userRoot, const std::string& folderName, CFileSpec& spec,
                                         const std::string& fileName, bool create) {
    const CFileSpec root = userRoot ? GetPrefsFolderSpec() : GetAppFolderSpec();
    std::string folder = JoinFolder(root.GetFullPath(), kSettingsFolder);
    folder = JoinFolder(folder, kFamilyFolders[m_family == kCameraFamily ? 1 : 0]);
    folder = JoinFolder(folder, folderName);
    folder = JoinFolder(folder, m_subFolder);
    spec = CFileSpec();
    spec.SetPath(folder);
    if (create && gStreamFactory != nullptr && !folder.empty())
        gStreamFactory->CreateFolder(spec);
    spec.SetName(fileName);
    spec.SetCreator(m_creator);
    spec.SetType(m_fileType);
    return true;
}

bool CSetupHandlerPart::GetSetupFolder(std::int16_t category, CFileSpec& spec, const std::string& fileName,
                                       bool create) {
    if (category != 0 && category != 1)
        return false;
    const bool user = category == GetUserCategory();
    return BuildSetupFolder(user, GetCategoryTitle(category, false), spec, fileName, create && user);
}

bool CSetupHandlerPart::GetNewSetupSpec(CFileSpec& spec, const std::string& fileName) {
    return GetSetupFolder(GetUserCategory(), spec, fileName, false);
}

bool CSetupHandlerPart::IsSetupFileName(const CFileSpec& spec, std::string& extension) {
    const std::string& name = spec.GetName();
    extension = GetNameExtension(name);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && extension == m_extension;
}

bool CSetupHandlerPart::CheckEntryFile(SetupEntry& entry) {
    std::string extension;
    return IsSetupFileName(entry.file, extension);
}

std::int16_t CSetupHandlerPart::ReadEntryPart(std::int32_t id, int part, CImageCorrection* correction,
                                              bool forReading) {
    const SetupEntry* entry = FindEntry(id);
    if (entry == nullptr)
        return -1;
    return ReadCorrectionPart(entry->file, part, correction, forReading) == 0 ? 0 : -1;
}

void CSetupHandlerPart::SelectSetupFamily(std::uint8_t family) {
    family = family == kCameraFamily ? kCameraFamily : kScannerFamily;
    if (family == m_family)
        return;
    m_familyLists[m_family] = std::move(m_entries);
    m_family = family;
    m_entries = std::move(m_familyLists[m_family]);
}

std::int16_t CSetupHandlerPart::SaveCorrectionPartAs(const std::string& name, std::int32_t& newId, int part,
                                                     CImageCorrection* correction) {
    newId = -1;
    CFileSpec file;
    if (!GetNewEntrySpec(name, file))
        return -1;
    std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
    if (document)
        EncodeCorrectionPart(correction, part, document.get());
    const bool written =
        document ? ReplaceFileWithDocument(file, document.get()) : ReplaceFileWith(file, [](CStream*) {});
    if (!written)
        return -1;
    const std::int16_t filmType =
        correction != nullptr ? static_cast<std::int16_t>(correction->m_filmType) : -1;
    newId = AddEntry(file, name, GetUserCategory(), filmType);
    return 0;
}
