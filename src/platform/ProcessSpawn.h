// Starting programs with an argument vector, never through a shell, so that no text of
// an argument (a path, a name) can change what runs.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Starts argv[0] (looked up in PATH when it has no '/') with the arguments as given and
// the process's environment. Returns 0 and the child's id in `child`, or the error number
// (ENOENT when the program is not found, EINVAL for an empty vector). The caller reaps
// the child (waitpid) when `child` is given; otherwise a background thread does.
int SpawnProcess(const std::vector<std::string>& argv, pid_t* child = nullptr);

// The same, the program starting in the working folder (the current one when empty); a
// folder it cannot enter makes the start fail with that error.
int SpawnProcessIn(const std::vector<std::string>& argv, const std::string& workingFolder, pid_t* child = nullptr);

// Opens a file or folder with the desktop's associated program: starts
// "xdg-open <path>" (a path beginning with '-' is passed as "./-..."). 0 when it started.
int StartXdgOpen(const std::string& path, pid_t* child = nullptr);
