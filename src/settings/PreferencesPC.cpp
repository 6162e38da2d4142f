#include "settings/PreferencesPC.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/AppState.h"
#include "core/KeyCoderPC.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "settings/CameraPreferences.h"
#include "settings/FrameTableLink.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupFileIO.h"
#include "settings/SetupListHandler.h"
#include "tables/CoreRecordKeys.h"

namespace {

constexpr char kKeyedFileName[] = "Pref.xml";
constexpr char kBinaryFileName[] = "Pref.prf";
constexpr char kFramesFileName[] = "FramesPref.prf";
constexpr char kNoNameSetup[] = "KVOLTUP_DEFAULT_NONAME_SETUP";
constexpr char kTooOldText[] = "Preference file (Pref.prf) is too old!. New file created.";
constexpr unsigned kTooOldTextId = 41846;
constexpr char kNewerFileText[] =
    "The preference files were written by a newer version of Vantrel. They are kept; this session runs "
    "with the default preferences.";
constexpr int kVersionMessageMilliseconds = 2000;
constexpr char kCompanyPlaceholder[] = "quorax a/s";
constexpr char kCompanyName[] = "Torvenmark A/S";

constexpr const char* kProfilePlaceholders[3] = {kDefaultRGBProfileName, kDefaultCMYKProfileName, kDefaultGrayProfileName};
constexpr char kAdobeRgbFallbackName[] = "Adobe RGB (1998)";
constexpr char kCmykProfileName[] = "Torvenmark 330Skel 30K75";
constexpr char kGrayProfileName[] = "Torvenmark Gray";

CPreferencesFeedback gHeadlessFeedback;
CPreferencesFeedback* gFeedback = &gHeadlessFeedback;
CPreferencesPC* gAppPreferences = nullptr;

bool gFirstStartKnown = false;
bool gFreshPreferences = false;

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// --- Colour profiles of the machine ---

struct ProfileLookup {
    bool searched = false;
    bool found = false;
    CFileSpec spec;
};

std::vector<std::string> gProfileFolders;
bool gProfileFoldersSet = false;
ProfileLookup gAdobeRgb;
ProfileLookup gSrgb;

std::vector<std::string> ProfileFolders() {
    if (gProfileFoldersSet)
        return gProfileFolders;
    std::vector<std::string> folders{"/usr/share/color/icc"};
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0')
        folders.push_back(std::string(data) + "/icc");
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(std::string(home) + "/.local/share/icc");
    return folders;
}

bool FindProfile(ProfileLookup& lookup, std::initializer_list<const char*> candidates, CFileSpec* spec) {
    if (!lookup.searched) {
        lookup.searched = true;
        for (const std::string& folder : ProfileFolders()) {
            for (const char* candidate : candidates) {
                const std::string path = JoinFolder(folder, "") + candidate;
                if (!PathExists(Utf8StringToWide(path), false))
                    continue;
                cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
                if (profile == nullptr)
                    continue;
                cmsCloseProfile(profile);
                lookup.found = true;
                lookup.spec = CFileSpec();
                lookup.spec.SetPath(JoinFolder(folder, ""));
                lookup.spec.SetName(candidate);
                break;
            }
            if (lookup.found)
                break;
        }
    }
    if (lookup.found && spec != nullptr)
        *spec = lookup.spec;
    return lookup.found;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Feedback, process-wide values

void CPreferencesFeedback::Beep() {
    TraceLog(0xFFFFFFFF, "Preferences: beep");
}

void CPreferencesFeedback::ShowStartupStatus(const std::u16string& text, int /*milliseconds*/) {
    TraceLog(0xFFFFFFFF, "Preferences: %s", WideToUtf8String(text).c_str());
}

void SetPreferencesFeedback(CPreferencesFeedback* feedback) {
    gFeedback = feedback != nullptr ? feedback : &gHeadlessFeedback;
}

CPreferencesFeedback* GetPreferencesFeedback() {
    return gFeedback;
}

CPreferencesPC* GetAppPreferences() {
    return gAppPreferences;
}

void SetAppPreferences(CPreferencesPC* preferences) {
    gAppPreferences = preferences;
}

std::string BuildUserLinksIniPath() {
    const std::string folder = GetPrefsFolderSpec().GetFullPath();
    if (folder.empty())
        return std::string();
    return JoinFolder(folder, "") + "UserLinks.ini";
}

std::string BuildUserLinksIniPathIfReady() {
    return gAppPreferences != nullptr ? BuildUserLinksIniPath() : std::string();
}

bool FindAdobeRgbProfile(CFileSpec* spec) {
    // The last name is the one under which Linux distributions install their free profile of
    // the Adobe RGB (1998) space.
    return FindProfile(gAdobeRgb,
                       {"Adobe RGB (1998).icc", "Adobe RGB (1998).icm", "AdobeRGB1998.icc", "AdobeRGB1998.icm",
                        "compatibleWithAdobeRGB1998.icc"},
                       spec);
}

bool FindSrgbProfile(CFileSpec* spec) {
    // The last name is the one under which Linux distributions install their free sRGB profile.
    return FindProfile(gSrgb, {"sRGB Color Space Profile.icm", "sRGB Color Space Profile.icc", "sRGB.icc"}, spec);
}

void SetColorProfileFolders(const std::vector<std::string>& folders) {
    gProfileFolders = folders;
    gProfileFoldersSet = true;
    gAdobeRgb = ProfileLookup();
    gSrgb = ProfileLookup();
}

// ---------------------------------------------------------------------------------------
// Construction

CPreferencesPC::CPreferencesPC() {
    m_versionMessage = LoadResourceText(kTooOldText, kTooOldTextId);
    // The base's constructor ran its defaults before this class existed.
    SetDefaultCopyright();
    LoadPreferenceFiles();
}

CPreferencesPC::~CPreferencesPC() {
    ResetLinks();
    SaveLinks();
    SaveLocations(false);
    SaveLocations(true);
    if (gAppPreferences == this)
        gAppPreferences = nullptr;
}

std::string CPreferencesPC::GetPrefsFolderText() const {
    const std::string folder = GetPrefsFolderSpec().GetFullPath();
    return folder.empty() ? folder : JoinFolder(folder, "");
}

void CPreferencesPC::LoadPreferenceFiles() {
    const bool decoded = LoadKeyedFile();
    if (!decoded)
        LoadBinaryFile();
    if (EnsureUserLinks()) {
        LoadLinks();
        LoadLocations(false);
        LoadLocations(true);
    }
    if (!gFirstStartKnown) {
        gFirstStartKnown = true;
        gFreshPreferences = !decoded;
    }
    FindAdobeRgbProfile();
    FindSrgbProfile();
}

bool CPreferencesPC::LoadKeyedFile() {
    const std::string folder = GetPrefsFolderText();
    if (folder.empty())
        return false;
    const std::string path = folder + kKeyedFileName;
    if (!PathExists(Utf8StringToWide(path), false))
        return false;
    // Holding Ctrl at start-up traces every key the preferences read and write.
    CKeyCoderPC::SetTraceEnabled(WasCtrlDownAtStart());
    CKeyCoderPC coder(path, true);
    if (!coder.HasKey(kStreamableVersionKey))
        return false;
    Decode(&coder);
    if (EqualsNoCase(GetCopyright(), kCompanyPlaceholder))
        SetCopyright(kCompanyName);
    CPreferencesVersionCheck check;
    check.preferences = this;
    check.message = m_versionMessage;
    RunVersionCheck(check);
    return true;
}

void CPreferencesPC::LoadBinaryFile() {
    const std::string folder = GetPrefsFolderText();
    if (folder.empty())
        return;
    CFileSpec spec;
    spec.SetPath(folder);
    spec.SetName(kBinaryFileName);
    if (!PathExists(Utf8StringToWide(spec.GetFullPath()), false)) {
        // A first start: the file is made with the defaults and read back.
        ResetToDefaults();
        ReplaceFileWith(spec, [this](CStream* stream) { WriteToStream(stream); });
    }
    spec.SetReadOnly(true);
    CHandleStreamPC stream(spec);
    if (!stream.IsOpen())
        return;
    ReadPrefsStream(&stream);
    CPreferencesVersionCheck check;
    check.preferences = this;
    check.message = m_versionMessage;
    check.stream = &stream;
    RunVersionCheck(check);
}

void CPreferencesPC::RunVersionCheck(CPreferencesVersionCheck& check) {
    const auto stored = static_cast<std::uint8_t>(GetStoredVersion());
    check.passed = static_cast<std::uint8_t>(GetVersion()) >= stored;
    if (check.passed)
        return;
    // The files come from a newer program. They stay on disk untouched: this run uses the
    // defaults and never writes its own preferences over them.
    GetPreferencesFeedback()->Beep();
    GetPreferencesFeedback()->ShowStartupStatus(Utf8StringToWide(kNewerFileText),
                                                kVersionMessageMilliseconds);
    ResetToDefaults();
    m_keepNewerFiles = true;
}

void CPreferencesPC::ResetToDefaults() {
    SetDefaults();
    SetCurrentSetup(kNoNameSetup, false);
    if (CImageCorrection* correction = GetImageCorrection()) {
        correction->SetDefaults();
        correction->ResetCorrections();
        correction->m_colorTemperature = 0;
        correction->m_tint = 0.0;
        correction->m_ev = 1.0;
    }
    if (CImageDescription* description = GetImageDescription())
        description->SetDefaults();
}

// ---------------------------------------------------------------------------------------
// Saving

void CPreferencesPC::WritePreferenceFiles() {
    const std::string folder = GetPrefsFolderText();
    if (folder.empty())
        return;
    CFileSpec spec;
    spec.SetPath(folder);
    if (IFrameTableLink* frames = GetFrameTableLink()) {
        spec.SetName(kFramesFileName);
        ReplaceFileWith(spec, [frames](CStream* stream) { frames->WriteToStream(stream); });
    }
    if (m_keepNewerFiles) {
        TraceLog(0xFFFFFFFF, "Preferences: newer preference files kept, nothing saved");
        return;
    }
    spec.SetName(kBinaryFileName);
    ReplaceFileWith(spec, [this](CStream* stream) { WriteToStream(stream); });
    // The writing coder saves its file when it is destroyed, through a new file renamed
    // over the old one.
    CKeyCoderPC::SetTraceEnabled(WasCtrlDownAtStart());
    CKeyCoderPC coder(folder + kKeyedFileName, false);
    Encode(&coder);
}

// ---------------------------------------------------------------------------------------
// Machine defaults

void CPreferencesPC::SetDefaultCopyright() {
    SetByline("");
    std::u16string company;
    if (GetDefaultCompanyName(company))
        SetCopyright(WideToUtf8String(company));
}

CFileSpec CPreferencesPC::GetDefaultOutProfileSpec(int kind) {
    if (kind < 1 || kind > 3)
        return CFileSpec();
    CFileSpec spec = GetDefaultOutProfile(kind);
    if (spec.GetName() != kProfilePlaceholders[kind - 1])
        return spec;
    if (kind == 1) {
        CFileSpec profile;
        if (FindAdobeRgbProfile(&profile)) {
            std::string name = profile.GetName();
            const std::string extension = GetNameExtension(name);
            if (EqualsNoCase(extension, ".icm") || EqualsNoCase(extension, ".icc"))
                name.resize(name.size() - extension.size());
            spec.SetName(name);
        } else {
            spec.SetName(kAdobeRgbFallbackName);
        }
    } else {
        spec.SetName(kind == 2 ? kCmykProfileName : kGrayProfileName);
    }
    return spec;
}

std::uint8_t CPreferencesPC::SetPreviewDisplayFlag(std::uint8_t value) {
    const std::uint8_t previous = m_previewDisplayFlag;
    m_previewDisplayFlag = value;
    return previous;
}

bool CPreferencesPC::IsFreshPreferences() {
    return gFreshPreferences;
}

void CPreferencesPC::CreateCameraPreferences() {
    auto* preferences = new CCameraPreferences();
    // The three options that are never stored start off in every run.
    preferences->fMultiShotColumnCorrection = 0;
    preferences->fMultiShotPixelCorrection = 0;
    preferences->fFirmwareOption = 0;
    SetCameraPreferences(preferences);
}

void CPreferencesPC::DeleteCameraPreferences() {
    CCameraPreferences* preferences = GetCameraPreferences();
    SetCameraPreferences(nullptr);
    delete preferences;
}
