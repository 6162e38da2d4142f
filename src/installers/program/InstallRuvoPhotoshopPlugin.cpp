// Console program: installs the image-host plug-ins named in the list file given as its
// only argument; the exit code is the error number of the last line's failure.
#include "installers/InstallList.h"

int main(int argc, char** argv) {
    return argc < 2 ? 0 : RunInstallList(argv[1]);
}
