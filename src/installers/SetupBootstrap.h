// The setup bootstrap: after the user's confirmation it runs the compiler runtime
// packages of the installation media's "x86/" (and on 64-bit systems "x64/") folders and
// then the product installer of "qv/", one after another, each waited for.
#pragma once

#include <string>
#include <vector>

// Whether `name` matches one of the ';'-separated patterns ('*' any run, '?' one
// character, all else exactly, letter case included).
bool MatchesNamePattern(const std::string& name, const std::string& patterns);

// The regular files of `folder` whose names match, in the order the folder lists them.
std::vector<std::string> FindMatchingFiles(const std::string& folder, const std::string& patterns);

// Starts the file (argument vector: its path) and waits for it. -1 when it is missing or
// did not start; otherwise its exit status (128 + the signal when it was killed).
int RunInstallerFile(const std::string& path);

// The bootstrap after the dialog: nothing when not confirmed; otherwise the packages of
// the media beside `ownPath`. 0, or 1 when a started package failed.
int RunSetupBootstrap(bool confirmed, const std::string& ownPath, bool system64Bit);

// Whether the system reports a 64-bit processor architecture (6, 7 or 9).
bool IsSystem64Bit();
