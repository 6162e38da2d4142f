// The vantrel program: the host that loads and runs the main library beside it.
#include "host/HostLoader.h"

int main(int argc, char** argv) {
    if (!TakeHostOptions(argc, argv))
        return 2;
    const std::string folder = GetHostFolder();
    return RunHost((folder.empty() ? std::string(".") : folder) + "/" + ChooseLibraryName(), argc, argv);
}
