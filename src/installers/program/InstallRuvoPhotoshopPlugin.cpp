// Console program: installs the image-host plug-ins named in the list file given as its
// only argument; the exit code is the error number of the last line's failure.
#include <cstdio>
#include <cstring>

#include "installers/InstallList.h"

namespace {

constexpr const char* kUsageText =
    "Usage: InstallRuvoPhotoshopPlugin LIST\n"
    "Copies the image-host plug-ins that LIST names into the \"Vantrel Formats\" folder of each host's\n"
    "plug-in folder and removes old copies from its \"File Formats\" and \"Formats\" folders.\n"
    "Each line of LIST names one copy: \"SOURCE\" \"DESTINATION\" (Vantrel writes the list).\n"
    "Exit code: 0, the error number of the last line's failure, or that of a list that cannot be\n"
    "read; 2 without a list.\n"
    "  -h, --help  print this text and exit\n";

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(kUsageText, stderr);
        return 2;
    }
    return RunInstallList(argv[1]);
}
