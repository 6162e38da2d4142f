// CApp's language: the choice at start-up, the switch at run time (the string table of the
// language becomes the current one, or the whole user interface is rebuilt in place), the
// thread locale, and the one-time move of presets stored under older localised folder names.
#include "ui/app/AppLanguage.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QCoreApplication>
#include <QWidget>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileVersionInfo.h"
#include "core/IniFile.h"
#include "core/LanguageCodePage.h"
#include "core/MessageBox.h"
#include "core/ResourceLanguage.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "devices/DeviceManager.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "tables/LanguageFolders.h"
#include "ui/app/App.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"

namespace {

std::atomic<unsigned> gCurrentLanguage{kNoLanguage};
std::atomic<int> gLocaleMode{1};

constexpr unsigned kLanguageEnglish = 1033;
constexpr const char* kLanguageTableFolder = "Language";
constexpr const char16_t* kBuiltInLanguageFolder = u"English";

// The user ini, when it exists and loads.
bool LanguageUserIniLoads() {
    const std::string path = GetUserLinksIniPath();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), error))
        return false;
    OzkIniFile ini;
    return ini.Load(path.c_str());
}

void ShowLanguageLoadError(const std::u16string& path) {
    AppMessageBox(u"Error loading \"" + path + u"\" language dll!", MB_OK | MB_ICONERROR);
}

std::filesystem::path LanguagePath(const std::u16string& text) {
    return std::filesystem::path(WideToUtf8String(text));
}

// Copies a folder tree into another (made when missing); errors are not reported.
void CopyPresetTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    if (!std::filesystem::is_directory(from, error))
        return;
    std::filesystem::create_directories(to, error);
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
}

} // namespace

unsigned GetCurrentLanguage() {
    return gCurrentLanguage.load();
}

void SetCurrentLanguage(unsigned language) {
    gCurrentLanguage.store(language);
}

int GetLocaleMode() {
    return gLocaleMode.load();
}

void SetLocaleMode(int mode) {
    gLocaleMode.store(mode);
}

void ApplyLanguageLocale(unsigned language) {
    int success = 0;
    switch (gLocaleMode.load()) {
    case kLocaleModeUser:
        SetThreadLocaleToUser(success);
        break;
    case kLocaleModeSystem:
        SetThreadLocaleToSystem(success);
        break;
    default:
        SetThreadLocaleToLanguage(success, MapToSupportedLanguage(language));
        break;
    }
}

void SetResourceModuleLanguage(unsigned language) {
    SetResourceTableLanguage(language);
}

unsigned GetResourceModuleLanguage() {
    const unsigned language = GetResourceTableLanguage();
    if (language == kNoLanguage)
        return kNoLanguage;
    gCurrentLanguage.store(language);
    if (language == 1041) {
        SetLanguageCodePage(932);
    } else if (language == 2052) {
        SetLanguageCodePage(936);
    } else {
        const std::u16string folder = FindLanguageFolder(language);
        if (folder == u"German" || folder == u"English" || folder == u"French" || folder == u"Italian" ||
            folder == u"Spanish")
            SetLanguageCodePage(1252);
    }
    return language;
}

std::u16string GetLanguageTablePath(const std::u16string& programFolder, const std::u16string& folder) {
    const std::filesystem::path path =
        LanguagePath(programFolder) / kLanguageTableFolder / LanguagePath(folder) / kStringTableFileName;
    return Utf8StringToWide(path.string());
}

bool CApp::SetLanguage(unsigned language, int localeMode, bool restart) {
    if ((language == gCurrentLanguage.load() && localeMode == gLocaleMode.load()) || language == kNoLanguage) {
        if (m_bLanguageChangePending) {
            RestartUserInterface();
            return true;
        }
        return false;
    }
    if (m_programFolder.empty())
        InitProgramFolder();
    const std::u16string folder = FindLanguageFolder(language);
    if (folder.empty()) {
        ShowLanguageLoadError(m_programFolder);
        return false;
    }
    const std::u16string path = GetLanguageTablePath(m_programFolder, folder);
    std::error_code error;
    const bool hasTable = std::filesystem::is_regular_file(LanguagePath(path), error);
    // English needs no table: its texts are the ones in the code.
    const bool builtIn = folder == kBuiltInLanguageFolder;
    if (!hasTable && !builtIn) {
        ShowLanguageLoadError(path);
        return false;
    }
    gCurrentLanguage.store(language);

    if (restart) {
        if (!m_pPreferences)
            return false;
        if (LanguageUserIniLoads()) {
            if (language == 0) {
                language = kLanguageEnglish;
                gCurrentLanguage.store(language);
            }
            WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, static_cast<int>(language));
            WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageLocaleKey, localeMode);
        }
        RestartUserInterface();
        return false;
    }

    if (!hasTable) {
        if (GetResourceStringTable())
            SetResourceStringTable(nullptr);
        SetResourceModuleLanguage(language);
        return true;
    }
    // Each table is read once; later switches take it from the cache.
    const std::string key = WideToUtf8String(path);
    std::shared_ptr<const CResourceStringTable> table;
    if (const auto it = m_languageTables.find(key); it != m_languageTables.end()) {
        table = it->second;
    } else {
        auto loaded = std::make_shared<CResourceStringTable>();
        std::string message;
        if (!loaded->LoadFromFile(key, &message)) {
            TraceLog(eTraceApp, "CApp::SetLanguage: %s\n", message.c_str());
            return false;
        }
        table = loaded;
        m_languageTables.emplace(key, table);
    }
    if (table != GetResourceStringTable()) {
        SetResourceStringTable(table);
        SetResourceModuleLanguage(language);
    }
    return table != nullptr;
}

bool CApp::HasLanguageResources(unsigned language) {
    const std::u16string folder = FindLanguageFolder(language);
    if (folder.empty())
        return false;
    if (folder == kBuiltInLanguageFolder)
        return true;
    if (m_programFolder.empty())
        InitProgramFolder();
    std::error_code error;
    return !m_programFolder.empty() &&
           std::filesystem::is_regular_file(LanguagePath(GetLanguageTablePath(m_programFolder, folder)), error);
}

void CApp::SelectStartupLanguage() {
    if (!m_pPreferences)
        EnsureUserLinksIni();
    unsigned asked = 0;
    if (LanguageUserIniLoads()) {
        gLocaleMode.store(ReadUserIniInt(kApplicationLanguageSection, kApplicationLanguageLocaleKey, gLocaleMode.load()));
        unsigned stored =
            static_cast<unsigned>(ReadUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, 0));
        if (stored == 0)
            stored = GetUserUILanguage();
        if (stored != gCurrentLanguage.load()) {
            if (stored == 0)
                stored = kLanguageEnglish;
            asked = stored;
            WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, static_cast<int>(stored));
            gCurrentLanguage.store(kNoLanguage);
            if (SetLanguage(stored, gLocaleMode.load(), false)) {
                ApplyLanguageLocale(stored);
                return;
            }
        }
    }
    const unsigned fallback = asked == kLanguageEnglish ? GetSystemDefaultLanguage() : kLanguageEnglish;
    if (SetLanguage(fallback, gLocaleMode.load(), false)) {
        if (LanguageUserIniLoads())
            WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, static_cast<int>(fallback));
        ApplyLanguageLocale(fallback);
    }
}

void CApp::RestartUserInterface() {
    if (IsAppQuitting() || !m_pPreferences)
        return;
    const CDeviceID device = m_pPreferences->GetSelectedDevice();
    std::string currentFile;
    if (IPreviewWindowLink* window = GetPreviewWindow())
        if (ICaptureFlowLink* flow = window->GetCaptureFlow(); flow && flow->HasCurrentFile())
            currentFile = flow->GetCurrentFileSpec().GetFullPath();

    m_bRestartInProgress = true;
    SaveToolWindowStates();
    StopCameraStatusTimer();
    DestroyToolWindows();
    // The old preview window lasts until its frame closes in the rebuild and is deleted after
    // the new windows are up. It lets go now of its devices, whose list points at the scanner
    // object of the image data the rebuild makes anew, and of the setup list handler it made
    // over its own capture flow, which the new window would take over and lose with it.
    // Its view's update stops and forgets that image data too.
    if (IPreviewWindowLink* window = GetPreviewWindow()) {
        window->ReleaseDeviceManager();
        window->ReleaseSetupHandler();
    }
    if (IPreviewViewLink* view = GetPreviewView())
        view->ReleaseImageData();
    if (m_pDebugWindowWidget) {
        delete m_pDebugWindowWidget.data();
        m_pDebugWindowLink = nullptr;
    }
    if (!m_bLanguageChangePending)
        gCurrentLanguage.store(kNoLanguage);
    // The accelerator table the windows share goes with them; the rebuilt windows load it again.
    DestroySharedAccelerators();

    try {
        StartUp();
    } catch (...) {
        TraceLog(eTraceApp, "CApp::RestartUserInterface: the rebuild failed\n");
        m_bLanguageChangePending = false;
        m_bRestartInProgress = false;
        QCoreApplication::exit(0);
        return;
    }
    m_bLanguageChangePending = false;
    m_bRestartInProgress = false;

    if (GetPreviewWindow() && !currentFile.empty())
        if (IIconViewerLink* view = GetBrowserView(false))
            view->SelectImageFile(currentFile);
    if (IPreviewWindowLink* window = GetPreviewWindow())
        if (CDeviceManager* manager = window->GetDeviceManager())
            manager->SelectDevice(device);
}

std::u16string CApp::ChooseVersionFile() const {
    const unsigned language = gCurrentLanguage.load();
    std::u16string file;
    if (!m_programFolder.empty() && language != kNoLanguage) {
        const std::u16string folder = FindLanguageFolder(language);
        file = !folder.empty() ? GetLanguageTablePath(m_programFolder, folder)
                               : Utf8StringToWide((LanguagePath(m_programFolder) /
                                                   (WideToUtf8String(GetProductName()) + ".exe"))
                                                      .string());
    }
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(LanguagePath(file), error))
        file = m_modulePath;
    return file;
}

std::u16string CApp::GetLanguageVersionText() const {
    if (!m_pVersionInfo)
        return {};
    const std::u16string version = m_pVersionInfo->m_fileVersion;
    const unsigned language = gCurrentLanguage.load();
    if (language == kNoLanguage)
        return version;
    std::u16string text = GetLanguageDisplayName(MapToSupportedLanguage(language));
    if (const std::size_t at = version.find(u" v."); at != std::u16string::npos)
        text += version.substr(at);
    if (IsShellHandlerSystem64Bit())
        text += u" 64bit";
    return text;
}

void CApp::CollectLanguagePresets(bool force) {
    if (!m_pPreferences || !gStreamFactory || !LanguageUserIniLoads())
        return;
    const int done = ReadUserIniInt(kCollectLanguagePresetsSection, kCollectLanguagePresetsKey, 0);
    CMessageFactory* catalogue = GetMessageFactory();
    if (!catalogue || !(force || done != 1))
        return;
    auto name = [catalogue](int number) { return std::filesystem::path(catalogue->GetMessage(14, number)); };
    const std::filesystem::path presets = LanguagePath(m_preferencesFolder);
    // A catalogue without the folder names would move the presets into the wrong folders.
    for (const int number : {1, 2, 3, 6, 7})
        if (name(number).empty() || presets.empty())
            return;

    const std::filesystem::path batchTarget = presets / name(7) / name(6);
    for (const char* old : {"Batch Voreinstellungen/Benutzerdefiniert", "Presettaggi Batch/Definito dall'utente",
                            "Traitement par lots prédéfini/Réglage utilisateur"})
        CopyPresetTree(presets / old, batchTarget);

    for (const int kind : {2, 3}) {
        const std::filesystem::path base = presets / name(1) / name(kind);
        const std::filesystem::path target = base / name(6);
        for (const char* old : {"Benutzerdefiniert", "Definito dall'utente", "Réglage utilisateur"})
            CopyPresetTree(base / old, target);
        for (const auto& [from, to] : {std::pair{"Farbkorrekturen", "Color Corrections"}, std::pair{"Histogramm", "Histogram"}}) {
            std::error_code error;
            if (!std::filesystem::is_directory(target / from, error))
                continue;
            CopyPresetTree(target / from, target / to);
            std::filesystem::remove_all(target / from, error);
        }
    }
    WriteUserIniInt(kCollectLanguagePresetsSection, kCollectLanguagePresetsKey, 1);
}
