#include "settings/MessageFactoryPC.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceLanguage.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "tables/LanguageFolders.h"
#include "tables/MessageGroups.h"

namespace {

constexpr unsigned kCaptionStringId = 41524;
constexpr unsigned kUnknownMessageStringId = 44126;

// Error boxes being shown; a box asked for while one is open is dropped.
std::atomic<int> gErrorBoxesShowing{0};
// The application's progress window switch; null without an application.
std::atomic<ProgressWindowSwitch> gProgressWindowSwitch{nullptr};
// Custom icon of the next error box; -1 for none.
std::atomic<int> gErrorIcon{-1};

// The factory that CreateMessageFactory made and owns.
std::mutex gOwnedFactoryLock;
std::unique_ptr<CMessageFactory> gOwnedFactory;

// Texts that name folders on disk and so stay the same in every language.
constexpr std::array<const char*, 7> kLocationTexts{
    "Settings", "Sindral", "Gantrel", "Standard", "Standard Negative", "User defined", "Batch Presets"};
constexpr char kDevicesText[] = "Devices";

const char* FixedText(std::int16_t section, int number) {
    if (section == kLocationsSection && number >= 1 && number <= static_cast<int>(kLocationTexts.size()))
        return kLocationTexts[static_cast<std::size_t>(number - 1)];
    if (section == kDevicesSection && number == 1)
        return kDevicesText;
    return nullptr;
}

// The localised "Unknown message", looked up once.
const std::string& UnknownMessageText() {
    static const std::string text =
        WideToUtf8String(LoadResourceText("Unknown message", kUnknownMessageStringId));
    return text;
}

} // namespace

CMessageFactoryPC::CMessageFactoryPC() {
    DeleteAllGroups();
    LoadCatalogue(this, false);
    LoadCatalogue(this, true);
}

std::string CMessageFactoryPC::GetMessage(std::int16_t section, int number) {
    std::string text = CMessageFactory::GetMessage(section, number);
    if (const char* fixed = FixedText(section, number))
        text = fixed;
    if (text.empty()) {
        const std::string name(GetMessageGroupName(section));
        char placeholder[kMaxMessageBytes + 1];
        std::snprintf(placeholder, sizeof placeholder, "%s (Id:%i(%s) Idx:%d)", UnknownMessageText().c_str(),
                      static_cast<int>(section), name.c_str(), number);
        text = placeholder;
        TraceLog(eTraceMessageFactory, "CMessageFactoryPC::GetMessage :%s", text.c_str());
    }
    return CutUtf8(WideToUtf8String(ReplaceEllipsis(Utf8StringToWide(text))), kMaxMessageBytes);
}

CFileSpec CMessageFactoryPC::GetCatalogueFileSpec(bool flag) {
    if (flag)
        return CMessageFactory::GetCatalogueFileSpec(flag);
    CFileSpec spec = GetAppFolderSpec();
    for (const char* part : {"Language", "English", "Cross", "messages.xml"})
        spec.AppendToName(part);
    spec.SetReadOnly(true);
    return spec;
}

int CMessageFactoryPC::ShowError(const std::string& text) {
    if (text.empty())
        return 0;
    int expected = 0;
    if (!gErrorBoxesShowing.compare_exchange_strong(expected, 1))
        return 0;
    const std::u16string caption = LoadResourceText("Vantrel message", kCaptionStringId);
    const std::int32_t style = m_messageBoxStyle.load();
    const unsigned type = style == -1 ? MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONERROR
                                      : static_cast<unsigned>(style) | MB_SETFOREGROUND | MB_SYSTEMMODAL;
    // With the application: its progress window steps aside for the box, and comes back
    // afterwards; when it was not showing, the window in front before the box comes back
    // to the top instead.
    const ProgressWindowSwitch progress = gProgressWindowSwitch.load();
    const bool progressVisible = progress != nullptr && progress(false);
    AppMessageBoxEx(Utf8StringToWide(text), nullptr, caption.c_str(), type, TakeErrorIcon(),
                    progress != nullptr && !progressVisible);
    if (progressVisible)
        progress(true);
    gErrorBoxesShowing.store(0);
    return 0;
}

bool CMessageFactoryPC::AskYesNo(const std::string& text) {
    return AppMessageBox(Utf8StringToWide(text), MB_YESNO) == IDYES;
}

std::int32_t CMessageFactoryPC::SetMessageBoxStyle(std::int32_t style) {
    return m_messageBoxStyle.exchange(style);
}

// ---------------------------------------------------------------------------------------

std::string_view GetCatalogueLanguageFolder(unsigned language) {
    // The folder names of the language map, as lasting views.
    static const std::map<std::uint32_t, std::string> folders = [] {
        std::map<std::uint32_t, std::string> names;
        for (const auto& [id, folder] : LanguageFolders())
            names[id] = WideToUtf8String(folder);
        return names;
    }();
    const auto it = folders.find(language);
    return it != folders.end() ? std::string_view(it->second) : std::string_view("English");
}

void SetMessageFolder() {
    const CFileSpec program = GetAppFolderSpec();
    if (program.GetFullPath().empty())
        return;
    const auto folderFor = [&program](std::string_view language) {
        CFileSpec spec = program;
        spec.AppendToName("Language");
        spec.AppendToName(std::string(language));
        spec.AppendToName("Cross");
        return spec;
    };
    // The language of the loaded string table; the user's interface language before one is.
    const unsigned table = GetResourceTableLanguage();
    const unsigned language = table != kNoResourceLanguage ? table : GetUserUILanguage();
    CFileSpec folder = folderFor(GetCatalogueLanguageFolder(language));
    if (!PathExists(Utf8StringToWide(folder.GetFullPath()), true))
        folder = folderFor("English");
    SetMessageFolderSpec(folder);
}

namespace {

std::atomic<ProgressWindowMaker> gProgressWindowMaker{nullptr};

} // namespace

void SetProgressWindowMaker(ProgressWindowMaker maker) {
    gProgressWindowMaker.store(maker);
}

void SetProgressWindowSwitch(ProgressWindowSwitch progressSwitch) {
    gProgressWindowSwitch.store(progressSwitch);
}

CProgress* CMessageFactoryPC::CreateProgress() {
    const ProgressWindowMaker maker = gProgressWindowMaker.load();
    if (maker == nullptr)
        return nullptr;
    try {
        return maker();
    } catch (...) {
        return nullptr;
    }
}

bool CreateMessageFactory() {
    std::lock_guard lock(gOwnedFactoryLock);
    SetMessageFactory(nullptr);
    gOwnedFactory.reset();
    try {
        gOwnedFactory = std::make_unique<CMessageFactoryPC>();
    } catch (...) {
        return false;
    }
    SetMessageFactory(gOwnedFactory.get());
    return true;
}

void DeleteMessageFactory() {
    std::lock_guard lock(gOwnedFactoryLock);
    SetMessageFactory(nullptr);
    gOwnedFactory.reset();
}

int TakeErrorIcon() {
    return gErrorIcon.exchange(-1);
}

void ShowErrorWithCustomIcon(CMessageFactory* factory, const std::string& text) {
    if (factory == nullptr)
        return;
    const int previous = gErrorIcon.exchange(kNoticeIconNumber);
    factory->ShowError(text);
    gErrorIcon.store(previous);
}

void ShowFirmwareMessage() {
    if (CMessageFactory* factory = GetMessageFactory())
        ShowErrorWithCustomIcon(factory, factory->GetMessage(kFirmwareInfoSection, 10));
}

std::u16string LoadTextByKind(int kind, unsigned id) {
    if (kind != kScannerErrorTextKind)
        return LoadResourceText("", id);
    CMessageFactory* factory = GetMessageFactory();
    if (factory == nullptr)
        return {};
    return Utf8StringToWide(factory->GetMessage(kScannerErrorsSection, static_cast<int>(id)));
}
