#include "ui/app/DesktopEntries.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include "platform/ProcessSpawn.h"

namespace {

namespace fs = std::filesystem;

// An Exec argument: quoted, with the characters the quoting reserves escaped, and every
// backslash doubled once more for the entry's string value.
std::string QuoteExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

bool WriteText(const fs::path& path, const std::string& text) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!(file << text) || !file.flush())
            return false;
    }
    fs::rename(temporary, path, error);
    return !error;
}

} // namespace

std::string DesktopEntryText(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantrel\n"
           "GenericName=Film scanning and camera capture\n"
           "Comment=Scan film, capture with camera backs and develop raw files\n"
           "Exec=" +
           QuoteExecArgument(programPath) +
           " %F\n"
           "Icon=vantrel\n"
           "Terminal=false\n"
           "Categories=Graphics;Photography;Scanning;\n"
           "MimeType=image/x-vantrel-ruv;image/x-vantrel-ruvr;\n";
}

std::string MimePackageText() {
    // Both kinds are TIFF files in Motorola byte order: "MM", 42. The name tells them apart.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"image/x-vantrel-ruv\">\n"
           "    <comment>Vantrel raw scan file</comment>\n"
           "    <sub-class-of type=\"image/tiff\"/>\n"
           "    <generic-icon name=\"image-x-generic\"/>\n"
           "    <magic priority=\"60\"><match type=\"string\" offset=\"0\" value=\"MM\\x00\\x2a\"/></magic>\n"
           "    <glob pattern=\"*.ruv\"/>\n"
           "  </mime-type>\n"
           "  <mime-type type=\"image/x-vantrel-ruvr\">\n"
           "    <comment>Vantrel camera raw file</comment>\n"
           "    <sub-class-of type=\"image/tiff\"/>\n"
           "    <generic-icon name=\"image-x-generic\"/>\n"
           "    <magic priority=\"60\"><match type=\"string\" offset=\"0\" value=\"MM\\x00\\x2a\"/></magic>\n"
           "    <glob pattern=\"*.ruvr\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

bool WriteDesktopEntries(const std::string& dataHome, const std::string& programPath, const std::string& iconPath) {
    if (dataHome.empty() || programPath.empty())
        return false;
    const fs::path data(dataHome);
    bool written = WriteText(data / "applications" / "vantrel.desktop", DesktopEntryText(programPath));
    written = WriteText(data / "mime" / "packages" / "vantrel.xml", MimePackageText()) && written;
    std::error_code error;
    const fs::path icon = data / "icons" / "hicolor" / "64x64" / "apps" / "vantrel.png";
    fs::create_directories(icon.parent_path(), error);
    if (!iconPath.empty() && fs::exists(iconPath, error))
        fs::copy_file(iconPath, icon, fs::copy_options::overwrite_existing, error);
    pid_t child = 0;
    if (SpawnProcess({"update-mime-database", (data / "mime").string()}, &child) == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return written;
}
