// Replaces a file's contents so that a reader or a crash sees either the old file or the
// new one, never a half-written one.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over
// `path` (over the target when `path` is a symbolic link). An existing file keeps its
// permission bits. On failure the old file is left as it was and false is returned.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
