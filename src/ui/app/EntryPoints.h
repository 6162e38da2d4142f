// What the library's five exported entry points do, over an application object (the library
// passes its own). The host calls them in this order: SetVMBaseAddress (optional),
// SetCmdLineArg, OLEInitialiseVantrelDLL, RunVantrelDLL, OLEUnInitialiseVantrelDLL.
#pragma once

class CApp;

// Stores the base of an address block the host reserved (none here); nothing else.
void EntrySetVMBaseAddress(void* base);
void* GetHostReservationBase();
// Replaces the command-line path: empty for null or an empty text; a relative path is made
// absolute against the current folder now, before start-up changes that folder.
void EntrySetCmdLineArg(const char16_t* path);
// With OLE wanted: names the private clipboard format (string 41754); true.
bool EntryOLEInitialise(CApp& app);
// Opens the host's lock by name (once; a missing one is no error), runs the application and
// returns its result. An exception that leaves the run clears the local server's restart,
// shows the fatal-error box and is passed on to the host.
int EntryRunVantrelDLL(CApp& app, const char16_t* mutexName);
void EntryOLEUnInitialise(CApp& app);
// True while the host's lock is held open.
bool IsHostMutexHeld();
// Closes the host's lock (the application object's end).
void ReleaseHostMutex();

// The fatal-error box: no owner, error icon, set to the foreground, topmost.
inline constexpr unsigned kFatalErrorBoxType = 0x40000 | 0x10000 | 0x10;
