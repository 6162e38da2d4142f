// Process-wide values of the application that the core reads: the quitting flag, the
// path separator of file specifications and the program and preferences folders.
// Start-up sets them before worker threads exist; afterwards they are mostly read.
#pragma once

#include <atomic>
#include <cstdint>

class CFileSpec;

// The separator that file specifications put between a folder path and a name. It is
// ':' when the program is loaded; start-up sets the host file system's separator
// (CFileSpec::SetWindowsSeparator) before the first file is opened.
char GetFileSpecSeparator();
void SetFileSpecSeparator(char separator);

// Set when the application starts to quit (and by the fatal-error path); worker loops
// and folder listings stop while it is set.
bool IsAppQuitting();
void SetAppQuitting(bool quitting);

// Set when the application starts its shut-down work: device ports are then closed without
// telling the local server, and the colour system's device lookups do nothing.
bool IsAppShuttingDown();
void SetAppShuttingDown(bool shuttingDown);

// Whether the Ctrl key was held down when start-up read it; the preferences copy it into the
// key coder's trace switch before they open their key documents.
bool WasCtrlDownAtStart();
void SetCtrlDownAtStart(bool down);

// The program folder, the root of the standard setup folders; an empty specification
// until start-up sets it.
CFileSpec GetAppFolderSpec();
void SetAppFolderSpec(const CFileSpec& spec);

// The per-user folder of the preferences files; an empty specification until start-up
// sets it. Callers append a file name to the copy they get.
CFileSpec GetPrefsFolderSpec();
void SetPrefsFolderSpec(const CFileSpec& spec);

// The service level of the session, a bit mask set at start-up from the hidden-mode
// markers; 0 (no service rights) by default. 0x1 lets the scanner write the saved copies
// of its pages and its service memory, 0x2 reads the identity from page copy 1 and shows
// the CCD centre, 0x8 lowers the resolution floor of a frame class.
extern std::atomic<std::uint32_t> serviceAccessBits;
