// The host program's work: loads the main library libVantrel.so from the host's own folder
// and calls its five entry points in their order, holding the named lock that the library
// opens by name. The host has no user interface of its own.
#pragma once

#include <string>

// File name of the main library beside the host.
inline constexpr const char* kMainLibraryName = "libVantrel.so";
// The same library with the simulated devices attached (built beside it, never installed),
// loaded in its place when the environment names simulated devices.
inline constexpr const char* kSimulatedLibraryName = "libVantrelSimulated.so";
inline constexpr const char* kSimulatedDevicesVariable = "VANTREL_SIMULATED_DEVICES";
// A TIFF or JPEG file for the simulated film (else the build's test picture).
inline constexpr const char* kSimulatedFilmVariable = "VANTREL_SIMULATED_FILM";
// Name of the lock the host holds while the library runs.
inline constexpr const char* kHostLockName = "VantrelHostMutex";

// The entry points, as the library exports them (wide texts are zero-terminated UTF-16).
extern "C" {
using SetVMBaseAddressFunction = void (*)(void* base);
using SetCmdLineArgFunction = void (*)(const char16_t* path);
using OLEInitialiseVantrelDLLFunction = bool (*)();
using RunVantrelDLLFunction = int (*)(const char16_t* mutexName);
using OLEUnInitialiseVantrelDLLFunction = void (*)();
// Only the simulated library has it: attaches the devices named ("1", "all", "scanner",
// "camera") with the film file (null: the test picture); 0 when they are attached.
using AttachSimulatedDevicesFunction = int (*)(const char* devices, const char* film);
}

// The folder of the running program, without a trailing separator; empty when unknown.
std::string GetHostFolder();
// The command-line argument as the absolute path handed to SetCmdLineArg: a relative path is
// taken from the current folder. False (with nothing in `wide`) for a text that is not UTF-8.
bool MakeCommandLinePath(const std::string& argument, std::u16string& wide);

// What the command line asks of the host.
enum class EHostStart {
    kRun,        // run the library
    kUsageShown, // "--help" or "-h": the usage text went to stdout; nothing runs
    kBadOptions, // "--film" lacks its file; nothing runs
};

// Takes the host's own options out of argv (argc shrinks; argv[0] stays): "--simulated"
// attaches the simulated devices as scripts/run does (unless the environment already names
// some), "--film FILE" names their film, "--help" prints the usage text, "--" ends the
// options. Any other argument starting with '-' is an option the host does not know: it is
// reported on stderr and left out, never taken for the file to open.
EHostStart TakeHostOptions(int& argc, char** argv);

// The library the host runs from its folder: the simulated one when the environment names
// simulated devices (set and not "0"), else the main library.
std::string ChooseLibraryName();

// Runs the library at `libraryPath` with the arguments of main; the exit status: the result
// of RunVantrelDLL, 2 when an exception left it, 1 when the library cannot be loaded (or its
// simulated devices cannot be attached). A library with the simulated devices' entry point
// gets them attached first.
int RunHost(const std::string& libraryPath, int argc, char** argv);
