#include "core/VisualStyle.h"

#include "core/ShellFolders.h"
#include "core/WindowsVersion.h"

namespace {

// -1 not worked out yet, else 0 or 1. Only the user-interface thread reads and writes it.
int gXPStyleAnswer = -1;
bool (*gReadVersion)(CSystemVersionInfo&) = nullptr;
bool (*gCustomScheme)() = nullptr;

} // namespace

bool ComputeXPStyleActive(bool versionRead, const CSystemVersionInfo& version, bool (*customScheme)()) {
    if (!versionRead || version.m_platform != ePlatformNT)
        return false;
    // Major version 5 or later and minor version 1 or later, each on its own: 6.0 and 10.0 are
    // not the themed family, 5.1, 5.2 and 6.1 are.
    const bool themedFamily = version.m_major >= 5 && version.m_minor >= 1;
    if (!themedFamily)
        return false;
    return customScheme ? customScheme() : IsCustomAppearanceScheme();
}

bool IsXPStyleActive() {
    if (gXPStyleAnswer < 0) {
        CSystemVersionInfo version;
        const bool read = gReadVersion ? gReadVersion(version) : ReadSystemVersionInfo(version);
        gXPStyleAnswer = ComputeXPStyleActive(read, version, gCustomScheme) ? 1 : 0;
    }
    return gXPStyleAnswer == 1;
}

void SetVisualStyleSources(bool (*readVersion)(CSystemVersionInfo&), bool (*customScheme)()) {
    gReadVersion = readVersion;
    gCustomScheme = customScheme;
}

void ResetVisualStyleProbe() {
    gXPStyleAnswer = -1;
}
