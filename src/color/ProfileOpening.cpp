// Opening profiles by name and the manager operations that validate, describe and export
// them.
#include <lcms2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/FileBytes.h"
#include "core/FileSpec.h"
#include "core/ResourceText.h"
#include "core/Stream.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "tables/SharedTexts.h"
#include "tables/CoreRecordKeys.h"

namespace {

// Removes every occurrence of the marker, compared in upper case; true when one was there.
bool RemoveMarker(std::string& name, const std::string& marker) {
    if (marker.empty())
        return false;
    const std::string upperMarker = AsciiUpper(marker);
    bool found = false;
    for (std::size_t at = AsciiUpper(name).find(upperMarker); at != std::string::npos;
         at = AsciiUpper(name).find(upperMarker)) {
        name.erase(at, upperMarker.size());
        found = true;
    }
    return found;
}

std::string NameWithoutExtensions(std::string name) {
    name = AsciiLower(name);
    for (const char* extension : {".icm", ".icc"})
        for (std::size_t at = name.find(extension); at != std::string::npos; at = name.find(extension))
            name.erase(at, 4);
    return name;
}

bool IsPlaceholderName(const std::string& name) {
    return name == ".dp:" || name == kDefaultRGBProfileName || name == kDefaultCMYKProfileName || name == ".dGrayInput:" || name == kDefaultGrayProfileName ||
           name == ".dMonitor";
}

cmsHPROFILE OpenFile(const std::string& fileName, std::string* opened) {
    std::string safe;
    if (!MakeProfileFileName(fileName, safe))
        return nullptr;
    const std::string path = FindProfileFile(safe);
    cmsHPROFILE profile = OpenProfileFile(path);
    if (profile != nullptr && opened != nullptr)
        *opened = path;
    return profile;
}

// The largest profile file handed on as it lies on disk.
constexpr std::uintmax_t kMaxProfileFileBytes = 64u * 1024 * 1024;

}  // namespace

CICMColorManager::ProfileHandle CICMColorManager::OpenProfile(CFileSpec spec, int kind, std::string* path) {
    if (path != nullptr)
        path->clear();
    if (spec.GetName().empty())
        return nullptr;
    const std::string& placeholder = spec.GetName();
    if (placeholder == kDefaultRGBProfileName)
        spec = GetDefaultProfileSpec(1);
    else if (placeholder == kDefaultCMYKProfileName)
        spec = GetDefaultProfileSpec(2);
    else if (placeholder == kDefaultGrayProfileName)
        spec = GetDefaultProfileSpec(3);
    else if (placeholder == ".dMonitor")
        spec = GetMonitorProfile();

    bool deviceRequest = false;
    std::string name;
    if (spec.GetName() == ".dp:") {
        const CFileSpec used = GetUsedDeviceProfile();
        if (!used.GetName().empty()) {
            name = used.GetName();
            RemoveMarker(name, GetDeviceMarker());
        } else {
            spec = GetDeviceProfile();
            deviceRequest = true;
            name = spec.GetName();
            RemoveMarker(name, GetDeviceMarker());
        }
    } else {
        name = spec.GetName();
        if (RemoveMarker(name, GetDeviceMarker()))
            deviceRequest = true;
    }
    if (name.empty())
        return nullptr;

    const std::string lower = AsciiLower(name);
    const bool hasExtension = lower.size() >= 4 && (lower.ends_with(".icm") || lower.ends_with(".icc"));
    if (!hasExtension) {
        if (lower == kAdobeRGB1998NameUtf8)
            name = GetStandardProfile(1).GetName();
        const std::string replaced = AsciiLower(name);
        if (!(replaced.ends_with(".icm") || replaced.ends_with(".icc")))
            name += ".icm";
    }
    cmsHPROFILE profile = OpenFile(name, path);
    if (profile == nullptr && !hasExtension && AsciiLower(name).ends_with(".icm")) {
        name.replace(name.size() - 4, 4, ".icc");
        profile = OpenFile(name, path);
    }
    if (profile == nullptr && !spec.GetName().empty()) {
        std::string fileName;
        if (kind != -1) {
            fileName = LookUpProfileFileName(kind, spec.GetName());
        } else {
            for (int k = 0; k <= 3 && fileName.empty(); ++k)
                fileName = LookUpProfileFileName(k, spec.GetName());
        }
        if (!fileName.empty())
            profile = OpenFile(fileName, path);
    }
    // Not installed: the colour engine's own profile of that name, when it builds one.
    if (profile == nullptr && !deviceRequest)
        profile = OpenBuiltInProfile(name);
    if (profile != nullptr && GetUsedDeviceProfile().GetName().empty() && deviceRequest)
        SetUsedDeviceProfile(spec);
    return profile;
}

CICMColorManager::ProfileHandle CICMColorManager::OpenOutputProfile(int space) {
    switch (space) {
    case 1:
        return OpenProfile(GetRawProfileSpec(eKindCMYK), eKindCMYK);
    case 0:
    case 2:
        return OpenProfile(GetRawProfileSpec(eKindRGB), eKindRGB);
    case 3:
        return OpenProfile(GetRawProfileSpec(eKindGray), eKindGray);
    default:
        return nullptr;
    }
}

std::int16_t CICMColorManager::ValidateProfile(int kind, CFileSpec& spec, std::string* displayName) {
    if (IsPlaceholderName(spec.GetName()))
        return -1;
    ProfileHandle profile = spec.GetName().empty() ? nullptr : OpenProfile(spec, kind);
    if (profile != nullptr)
        cmsCloseProfile(profile);
    else
        spec.Clear();
    if (displayName != nullptr)
        *displayName = spec.GetName();
    if (NameWithoutExtensions(GetRawProfileSpec(kind).GetName()) != NameWithoutExtensions(spec.GetName()))
        m_icmChanged = true;
    return 1;
}

CFileSpec CICMColorManager::LookUpDeviceProfile(const std::string& profileName) {
    CFileSpec spec;
    if (!profileName.empty()) {
        spec.SetName(profileName);
        std::string display;
        ValidateProfile(eKindInput, spec, &display);
    }
    return spec;
}

CFileSpec CICMColorManager::GetStandardProfile(int which) {
    if (which != 0 && which != 1)
        return {};
    CFileSpec found;
    if ((which == 0 && FindSrgbProfile(&found)) || (which == 1 && FindAdobeRgbProfile(&found))) {
        // Named by its file, which this manager opens from the colour folders.
        if (ProfileHandle profile = OpenProfile(found, -1)) {
            cmsCloseProfile(profile);
            return found;
        }
    }
    return CColorManager::GetStandardProfile(which);
}

CFileSpec CICMColorManager::GetProfileDisplaySpec(int kind, int flag) {
    CFileSpec result;
    if (static_cast<std::int16_t>(flag) < 1) {
        CFileSpec copy = GetRawProfileSpec(kind);
        std::string display = copy.GetName();
        ValidateProfile(kind, copy, &display);
        result.SetName(display);
    }
    return result;
}

int CICMColorManager::UseInputProfile(CStream* stream, const CFileSpec& spec) {
    CScopedLock guard(*this);
    int result = 0;
    ProfileHandle profile = nullptr;
    bool grey = false;
    std::string path;
    try {
        if (spec.GetName() == ".dGrayInput:") {
            profile = BuildGrayProfiles();
            grey = true;
        } else {
            profile = OpenProfile(spec, -1, &path);
        }
        if (profile != nullptr) {
            // A profile file is handed on as it is; one the colour engine built is written out.
            std::vector<std::uint8_t> bytes = path.empty() ? std::vector<std::uint8_t>() : ReadFileBytes(path, kMaxProfileFileBytes);
            cmsUInt32Number size = static_cast<cmsUInt32Number>(bytes.size());
            if (bytes.empty() && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
                bytes.resize(size);
                if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
                    bytes.clear();
            }
            if (!bytes.empty()) {
                if (stream != nullptr)
                    stream->Write(bytes.data(), static_cast<int>(bytes.size()));
                result = static_cast<int>(bytes.size());
            }
        }
    } catch (...) {
    }
    if (profile != nullptr && !grey)
        cmsCloseProfile(profile);
    return result;
}
