// The change records of a watched folder as the kernel's inotify interface delivers them, and
// their translation into the notices a folder watch gives: a file added, removed, renamed
// (its move-from and move-to records paired by cookie) or modified (closed after writing),
// the watched folder gone, or records lost (the kernel's queue overflowed; the folder must be
// read again). No Qt and no system calls here: the bytes come from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Event bits of the records (the values of <sys/inotify.h>).
enum EFolderWatchMask : std::uint32_t {
    eWatchModify = 0x00000002,
    eWatchCloseWrite = 0x00000008,
    eWatchMovedFrom = 0x00000040,
    eWatchMovedTo = 0x00000080,
    eWatchCreate = 0x00000100,
    eWatchDelete = 0x00000200,
    eWatchDeleteSelf = 0x00000400,
    eWatchMoveSelf = 0x00000800,
    eWatchUnmount = 0x00002000,
    eWatchOverflow = 0x00004000,
    eWatchIgnored = 0x00008000,
    eWatchIsDir = 0x40000000,
};

// The fixed part of a record: watch descriptor, mask, cookie, name length (with padding).
inline constexpr std::size_t kFolderWatchRecordHeader = 16;

struct SFolderWatchRecord {
    std::int32_t wd = 0;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name; // empty for records about the folder itself
};

// Reads the records of one read of the descriptor. A record whose name runs past the end of
// the data ends the parse (the bytes consumed are returned); a name that is not UTF-8 or holds
// a '/' drops that record only.
std::size_t ParseFolderWatchRecords(const std::uint8_t* data, std::size_t size,
                                    std::vector<SFolderWatchRecord>& records);

struct SFolderChange {
    enum EKind { eAdded, eRemoved, eRenamed, eModified, eOverflow, eFolderGone };
    EKind kind = eAdded;
    std::string oldName; // renamed only
    std::string name;    // the file's (new) name; empty for overflow and folder gone
    bool directory = false;
    bool fresh = false; // added by a creation notice (not moved in): its writer may still write
};

// Turns records into changes. A move-from record waits in `pendingMoveFrom` for the move-to
// record with its cookie; a record of another kind (or another cookie) turns a waiting one
// into a removal first, and a move-to record without its partner counts as an addition.
// Records of a sub-folder keep their folder flag.
void PairFolderWatchRecords(const std::vector<SFolderWatchRecord>& records, SFolderWatchRecord& pendingMoveFrom,
                            bool& hasPending, std::vector<SFolderChange>& changes);

// True when the name matches one of the ';'-separated patterns ('*' and '?' wildcards, letter
// case ignored for ASCII letters); an empty filter matches every name.
bool MatchesWatchFilter(const std::string& name, const std::string& filter);
