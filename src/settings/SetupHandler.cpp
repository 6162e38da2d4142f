#include "settings/SetupHandler.h"

#include <array>
#include <string_view>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "settings/CaptureSettingsSource.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupFileIO.h"
#include "settings/SetupStream.h"
#include "tables/ScanRuvoKeys.h"

namespace {

constexpr std::array<std::string_view, CSetupHandler::kFilmListSize> kFilmList{
    "Agfa Optima II 100",  "Agfa Optima II 200",  "Agfa Optima II 400",      "Fuji NPH 400",
    "Fuji Superia 200",    "Fuji Superia 400",    "Kodak Gold 200",          "Kodak GPX 160",
    "Kodak Portra 160 NC", "Kodak Portra 160 VC", "Kodak Portra 400 NC",     "Kodak Portra 400 VC",
    "Kodak Pro 400",       "Kodak VPS III 160",   "Konica Professional 160", "Konica Professional 400",
    "Konica VX 100",       "Konica VX 400"};

struct SetupCategory {
    int titleMessage;
    const char* folderName; // the fixed text; null where the catalogue's message names it
    bool userRoot;
    std::int16_t group;
};

constexpr SetupCategory kScannerCategories[] = {
    {4, "Standard", false, 0},
    {5, "Standard Negative", false, 1},
    {9, "Film Specific", false, 2},
    {6, nullptr, true, 3},
};
constexpr SetupCategory kCameraCategories[] = {
    {4, "Standard", false, 0},
    {6, nullptr, true, 1},
};
constexpr std::int16_t kFilmSpecificCategory = 2;

const SetupCategory* FindCategory(std::uint8_t family, std::int16_t category) {
    if (family == CSetupHandlerPart::kCameraFamily) {
        if (category >= 0 && category < 2)
            return &kCameraCategories[category];
        return nullptr;
    }
    if (category >= 0 && category < 4)
        return &kScannerCategories[category];
    return nullptr;
}

// Copies both records through their keyed forms in a memory stream.
bool CopyRecords(CImageCorrection* fromCorrection, CImageDescription* fromDescription,
                 CImageCorrection* toCorrection, CImageDescription* toDescription) {
    if (fromCorrection == nullptr || fromDescription == nullptr || toCorrection == nullptr ||
        toDescription == nullptr)
        return false;
    std::unique_ptr<CStream> memory = MakeMemoryStream();
    if (!memory)
        return false;
    WriteSetupToStream(memory.get(), fromCorrection, fromDescription);
    ReadSetupFromStream(memory.get(), toCorrection, toDescription);
    return true;
}

std::int16_t FilmTypeOf(const CImageCorrection* correction) {
    return correction != nullptr ? static_cast<std::int16_t>(correction->m_filmType) : -1;
}

} // namespace

bool IsFilmListName(const std::string& name) {
    for (std::string_view film : kFilmList) {
        if (name == film)
            return true;
    }
    return false;
}

CSetupHandler::CSetupHandler(ICaptureSettingsSource* captureFlow, CPreferences* preferences)
    : CSetupHandlerPart(std::string()), m_captureFlow(captureFlow), m_preferences(preferences) {}

CSetupHandler::~CSetupHandler() = default;

// ---------------------------------------------------------------------------------------
// Categories

bool CSetupHandler::AcceptsEntry(std::int16_t category, const std::string& name) {
    if (m_family == kScannerFamily && category == kFilmSpecificCategory)
        return !name.empty() && IsFilmListName(name);
    return true;
}

std::string CSetupHandler::GetCategoryTitle(std::int16_t category, bool forMenu) {
    const SetupCategory* entry = FindCategory(m_family, category);
    if (entry == nullptr)
        return std::string();
    if (entry->folderName == nullptr)
        return SetupTitle(entry->titleMessage, kUserDefinedText);
    return forMenu ? SetupTitle(entry->titleMessage, entry->folderName) : std::string(entry->folderName);
}

std::int16_t CSetupHandler::GetCategoryGroup(std::int16_t category) {
    const SetupCategory* entry = FindCategory(m_family, category);
    return entry != nullptr ? entry->group : 0;
}

bool CSetupHandler::GetSetupFolder(std::int16_t category, CFileSpec& spec, const std::string& fileName,
                                   bool create) {
    const SetupCategory* entry = FindCategory(m_family, category);
    if (entry == nullptr)
        return false;
    const bool user = category == GetUserCategory();
    return BuildSetupFolder(entry->userRoot, GetCategoryTitle(category, false), spec, fileName,
                            create && user);
}

bool CSetupHandler::GetNewSetupSpec(CFileSpec& spec, const std::string& fileName) {
    return GetSetupFolder(GetUserCategory(), spec, fileName, false);
}

bool CSetupHandler::SearchesSubfolders(std::int16_t category) {
    return m_family == kScannerFamily && category == kFilmSpecificCategory;
}

std::int16_t CSetupHandler::GetUserCategory() {
    return m_family == kCameraFamily ? 1 : 3;
}

bool CSetupHandler::IsSetupFileName(const CFileSpec& spec, std::string& extension) {
    const std::string& name = spec.GetName();
    const std::size_t dot = name.rfind('.');
    extension = GetNameExtension(name);
    if (dot == std::string::npos)
        return spec.GetType() == kSetupFileType && spec.GetCreator() == kCreatorCode;
    return dot != 0 && (extension == ".xml" || extension == ".set");
}

bool CSetupHandler::CheckEntryFile(SetupEntry& entry) {
    CImageCorrection correction;
    CImageDescription description;
    if (ReadSetupFile(entry.file, &correction, &description, true) != 0)
        return false;
    entry.filmType = FilmTypeOf(&correction);
    return true;
}

// ---------------------------------------------------------------------------------------
// Reading

std::int16_t CSetupHandler::ReadSetupFile(const CFileSpec& spec, CImageCorrection* correction,
                                          CImageDescription* description, bool forReading) {
    std::string extension;
    std::unique_ptr<CStream> stream = OpenEntryStream(spec, forReading, extension);
    if (!stream)
        return -1;
    if (extension == m_extension) {
        std::unique_ptr<CKeyCoder> document = MakeKeyCoderFromStream(stream.get());
        if (!document)
            return -1;
        if (document->HasKey(kSetupImageSettingKey)) {
            CImageSetting setting;
            document->ReadObject(kSetupImageSettingKey, &setting);
            CopyRecords(setting.GetImageCorrection(), setting.GetImageDescription(), correction, description);
        }
        return 0;
    }
    // The older binary form: the correction record, then the image description. Both are
    // read into scratch records so that a damaged file changes nothing.
    if (stream->GetLength() <= 0)
        return -1;
    stream->Seek(0);
    CImageCorrection readCorrection;
    CImageDescription readDescription;
    if (!readCorrection.ReadFromStream(stream.get()) || !readDescription.ReadFromStream(stream.get()))
        return -1;
    if (stream->GetPosition() > stream->GetLength())
        return -1;
    if (correction != nullptr)
        *correction = readCorrection;
    if (description != nullptr)
        *description = readDescription;
    return 0;
}

CImageSetting* CSetupHandler::GetCaptureSetting(std::int32_t index) const {
    if (m_captureFlow == nullptr || index < 0)
        return nullptr;
    return m_captureFlow->GetCurrentImageSetting(index);
}

std::int16_t CSetupHandler::LoadSetup(std::int32_t id, CImageCorrection* correction,
                                      CImageDescription* description, bool forReading) {
    if (id < kFirstCaptureSettingId) {
        const SetupEntry* entry = FindEntry(id);
        if (entry == nullptr)
            return -1;
        return ReadSetupFile(entry->file, correction, description, forReading);
    }
    CImageSetting* setting = GetCaptureSetting(CaptureSettingIndex(id));
    if (setting == nullptr)
        return -1;
    return CopyRecords(setting->GetImageCorrection(), setting->GetImageDescription(), correction, description)
               ? 0
               : -1;
}

std::int16_t CSetupHandler::ReadEntryPart(std::int32_t id, int part, CImageCorrection* correction,
                                          bool forReading) {
    CImageCorrection scratchCorrection;
    CImageDescription scratchDescription;
    const std::int16_t result = LoadSetup(id, &scratchCorrection, &scratchDescription, forReading);
    if (result != 0)
        return result;
    std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
    if (!document)
        return -1;
    if (part >= 0 && part < kCorrectionPartCount) {
        EncodeCorrectionPart(&scratchCorrection, part, document.get());
        DecodeCorrectionPart(correction, part, document.get());
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Writing

std::unique_ptr<CImageSetting> CSetupHandler::MakeImageSetting(CImageCorrection* correction,
                                                               CImageDescription* description) {
    if (correction == nullptr || description == nullptr)
        return nullptr;
    auto copiedCorrection = std::make_unique<CImageCorrection>();
    auto copiedDescription = std::make_unique<CImageDescription>();
    if (!CopyRecords(correction, description, copiedCorrection.get(), copiedDescription.get()))
        return nullptr;
    return std::make_unique<CImageSetting>(copiedCorrection.release(), copiedDescription.release());
}

std::int16_t CSetupHandler::SaveSetup(std::int32_t id, CImageCorrection* correction,
                                      CImageDescription* description) {
    SetupEntry* entry = FindEntry(id);
    if (entry == nullptr || !entry->userDefined)
        return -1;
    std::string extension;
    if (!IsSetupFileName(entry->file, extension))
        return -1;
    std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
    std::unique_ptr<CImageSetting> setting = MakeImageSetting(correction, description);
    if (!document || !setting)
        return -1;
    document->WriteObject(kSetupImageSettingKey, setting.get());

    std::int16_t result = 0;
    if (extension == m_extension) {
        if (!ReplaceFileWithDocument(entry->file, document.get()))
            result = -1;
    } else {
        // An older binary setup becomes a key document of the same display name; the old
        // file goes only once the new one is completely written.
        CFileSpec converted;
        if (GetNewEntrySpec(entry->name, converted) && ReplaceFileWithDocument(converted, document.get())) {
            if (gStreamFactory != nullptr)
                gStreamFactory->DeleteFile(entry->file);
            entry->file = converted;
        } else if (!ReplaceFileWith(entry->file, [&](CStream* stream) {
                       correction->WriteToStream(stream);
                       description->WriteToStream(stream);
                   })) {
            result = -1;
        }
    }
    entry->filmType = FilmTypeOf(correction);
    return result;
}

std::int16_t CSetupHandler::SaveSetupAs(const std::string& name, CImageCorrection* correction,
                                        CImageDescription* description, std::int32_t& newId) {
    newId = -1;
    CFileSpec file;
    if (!GetNewEntrySpec(name, file))
        return -1;
    if (m_captureFlow != nullptr && m_captureFlow->HasImageData()) {
        if (correction == nullptr)
            correction = m_captureFlow->GetCurrentCorrection();
        if (description == nullptr)
            description = m_captureFlow->GetCurrentDescription();
    }
    std::unique_ptr<CImageSetting> setting =
        correction != nullptr ? MakeImageSetting(correction, description) : nullptr;
    std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
    std::int16_t result = 0;
    if (setting && document) {
        document->WriteObject(kSetupImageSettingKey, setting.get());
        if (!ReplaceFileWithDocument(file, document.get()))
            return -1;
    } else {
        // Nothing to store: the file is still made, as an empty one, and listed.
        result = -1;
        if (!ReplaceFileWith(file, [](CStream*) {}))
            return -1;
    }
    newId = AddEntry(file, name, GetUserCategory(), FilmTypeOf(correction));
    return result;
}
