// Replaces a file's contents so that a reader or a crash sees either the old file or the
// new one, never a half-written one.
#pragma once

#include <string>
#include <string_view>

// A `path` that names a symbolic link stands for the file at the end of its links (which
// need not exist yet): that file is replaced, the temporary is made beside it, and the links
// stay as they were.

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over
// `path`. An existing file keeps its
// permission bits; a new one is readable and writable by its owner only. On failure the old
// file is left as it was and false is returned.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// For files written by streams: creates an empty file with a unique hidden name beside
// `path` (same folder, so the final rename stays on one file system; the name scheme of
// platform/UnfinishedFiles.h, listed in the run's journal so that the next start removes it
// should the run be killed), readable and writable by its owner only, and returns its path;
// empty when it cannot be made.
std::string CreateSiblingTemporary(const std::string& path);
// Renames a finished temporary over `path`, giving it the permission bits of the file it
// replaces or else those a new file gets; on failure the temporary is removed, `path` is
// left as it was and false is returned (as for an empty temporary or path).
bool ReplaceWithTemporary(const std::string& temporary, const std::string& path);
// Removes a temporary that is not wanted any more.
void RemoveTemporary(const std::string& temporary);
