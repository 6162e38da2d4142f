// The check that the program folder still holds the sub-folders the program reads from.
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "ui/app/AppServices.h"

const std::vector<std::string>& GetCheckedProgramFolders() {
    static const std::vector<std::string> folders = {"Colormaps", "DLLS",     "ShellHandlers",
                                                     "Misc",      "Firmware", "Plugins",
                                                     "Settings",  "Profiles", "Language"};
    return folders;
}

void CheckProgramFolders() {
    const CFileSpec programFolder = GetAppFolderSpec();
    if (programFolder.GetName().empty() && programFolder.GetPath().empty())
        return;
    std::string folder = programFolder.GetFullPath();
    if (folder.empty())
        return;
    if (folder.back() != '/')
        folder += '/';
    std::u16string missing;
    for (const std::string& name : GetCheckedProgramFolders()) {
        const std::u16string path = Utf8StringToWide(folder + name);
        if (!PathExists(path, true))
            missing += path + u"\n";
    }
    if (missing.empty())
        return;
    const std::u16string text =
        LoadResourceText("WARNING!\n\nFollowing subfolder(s) is/are missing (or renamed) in the application folder.\n"
                         "This could prevent the application to work properly:",
                         46063) +
        u"\n\n" + missing;
    AppMessageBox(text, MB_ICONWARNING, 0, -1);
}
