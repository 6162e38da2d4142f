// The vantrel program: the host that loads and runs the main library beside it.
#include "host/HostLoader.h"

int main(int argc, char** argv) {
    switch (TakeHostOptions(argc, argv)) {
    case EHostStart::kRun:
        break;
    case EHostStart::kUsageShown:
        return 0;
    case EHostStart::kBadOptions:
        return 2;
    }
    const std::string folder = GetHostFolder();
    return RunHost((folder.empty() ? std::string(".") : folder) + "/" + ChooseLibraryName(), argc, argv);
}
