// The process's private folder for temporary files.
//
// Every temporary file of the program lives in one folder per process, created with
// mkdtemp (mode 0700) under $TMPDIR (or /tmp), so that no other user can see, replace or
// pre-create the files whose names follow the program's fixed scheme.
#pragma once

#include <string>

// The folder's path, without a trailing separator. The folder is made on first use, and
// made again should it have disappeared; empty when it cannot be made.
std::string GetProcessTempFolder();

// Removes the folder when it is empty (after the temporary files were cleaned up); a
// folder that still holds entries is left alone. The next GetProcessTempFolder makes a
// new one.
void RemoveProcessTempFolderIfEmpty();
