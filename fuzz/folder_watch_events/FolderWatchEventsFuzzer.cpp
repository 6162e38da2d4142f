// Reads an arbitrary block as the folder watch's inotify records, then pairs them: the bytes
// consumed never pass the block, every name kept is free of '/', and each change names a file
// unless it is an overflow or the folder's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/browser/FolderWatchEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<SFolderWatchRecord> records;
    const std::size_t used = ParseFolderWatchRecords(data, size, records);
    if (used > size)
        std::abort();
    for (const SFolderWatchRecord& record : records)
        if (record.name.find('/') != std::string::npos)
            std::abort();
    SFolderWatchRecord pending;
    bool hasPending = false;
    std::vector<SFolderChange> changes;
    PairFolderWatchRecords(records, pending, hasPending, changes);
    for (const SFolderChange& change : changes) {
        const bool named = change.kind != SFolderChange::eOverflow && change.kind != SFolderChange::eFolderGone;
        if (named == change.name.empty())
            std::abort();
        if (change.kind == SFolderChange::eRenamed && change.oldName.empty())
            std::abort();
    }
    (void)MatchesWatchFilter(records.empty() ? std::string() : records.front().name, "*.dng;*.ruvr");
    return 0;
}
