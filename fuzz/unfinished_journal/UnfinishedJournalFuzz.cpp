// The journal of an ended run, as the start-up sweep finds it: its records are read and what they
// list as made and not gone is removed when it is ours by name, kind and owner. Each input is the
// journal's start; a record of a real leftover in the scratch folder follows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "platform/UnfinishedFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    static const bool stateSet = [] {
        return ::setenv("XDG_STATE_HOME", (fuzz::ScratchFolder() + "/state").c_str(), 1) == 0;
    }();
    if (!stateSet)
        return 0;
    const std::string folder = GetUnfinishedJournalFolder();
    std::filesystem::create_directories(folder);
    const std::string leftover = fuzz::ScratchFolder() + "/.shot.tif.vantrel-partial-abcdef";
    std::ofstream(leftover) << "partial";
    {
        std::ofstream journal(folder + "/ended-run", std::ios::binary | std::ios::trunc);
        journal.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        journal << '+' << leftover << '\0';
    }
    RemoveFilesOfEndedRuns();
    return 0;
}
