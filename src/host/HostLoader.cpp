#include "host/HostLoader.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <filesystem>
#include <unistd.h>

#include "platform/HostLock.h"

namespace {

// Decodes UTF-8; false for bytes that are not well-formed UTF-8 (overlong forms, surrogates
// and values above U+10FFFF included).
bool DecodeUtf8(const std::string& text, std::u16string& wide) {
    wide.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return true;
}

template <typename Function>
Function Resolve(void* library, const char* name) {
    return reinterpret_cast<Function>(::dlsym(library, name));
}

constexpr const char* kUsageText =
    "Usage: vantrel [--simulated [--film FILE]] [--] [FILE]\n"
    "Starts Vantrel; a FILE given opens in the preview once the main window is up.\n"
    "  --simulated  attach the simulated film scanner and camera back (or only the one that\n"
    "               VANTREL_SIMULATED_DEVICES names: scanner or camera)\n"
    "  --film FILE  the simulated scanner's film: a TIFF or JPEG picture\n"
    "  -h, --help   print this text and end\n"
    "  --           ends the options: what follows is the file to open\n";

} // namespace

std::string GetHostFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return self.parent_path().string();
}

bool MakeCommandLinePath(const std::string& argument, std::u16string& wide) {
    std::u16string decoded;
    if (!DecodeUtf8(argument, decoded)) {
        wide.clear();
        return false;
    }
    std::error_code error;
    std::filesystem::path path(argument);
    if (path.is_relative()) {
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error)
            path = absolute.lexically_normal();
    }
    return DecodeUtf8(path.string(), wide);
}

EHostStart TakeHostOptions(int& argc, char** argv) {
    int kept = 1;
    bool options = true;
    bool complete = true;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!options || argument.empty() || argument[0] != '-') {
            argv[kept++] = argv[i];
            continue;
        }
        if (argument == "--") {
            options = false;
        } else if (argument == "--help" || argument == "-h") {
            usage = true;
        } else if (argument == "--simulated") {
            ::setenv(kSimulatedDevicesVariable, "1", 0);
        } else if (argument == "--film") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vantrel: --film needs a file\n");
                complete = false;
                continue;
            }
            std::error_code error;
            const std::filesystem::path film = std::filesystem::absolute(argv[++i], error);
            ::setenv(kSimulatedFilmVariable, error ? argv[i] : film.c_str(), 1);
        } else {
            std::fprintf(stderr, "vantrel: the option %s is not known and is left out\n", argument.c_str());
        }
    }
    argc = kept;
    argv[kept] = nullptr;
    if (usage) {
        std::fputs(kUsageText, stdout);
        return EHostStart::kUsageShown;
    }
    return complete ? EHostStart::kRun : EHostStart::kBadOptions;
}

std::string ChooseLibraryName() {
    const char* simulated = std::getenv(kSimulatedDevicesVariable);
    const bool wanted = simulated != nullptr && *simulated != '\0' && std::string(simulated) != "0";
    return wanted ? kSimulatedLibraryName : kMainLibraryName;
}

int RunHost(const std::string& libraryPath, int argc, char** argv) {
    // Ctrl+C and SIGTERM stay pending until the library's own handler closes the main window;
    // a signal that arrives during loading is not lost and does not kill the program.
    sigset_t closing;
    sigemptyset(&closing);
    sigaddset(&closing, SIGINT);
    sigaddset(&closing, SIGTERM);
    sigprocmask(SIG_BLOCK, &closing, nullptr);

    void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "vantrel: cannot load %s: %s\n", libraryPath.c_str(), ::dlerror());
        return 1;
    }
    auto setBase = Resolve<SetVMBaseAddressFunction>(library, "SetVMBaseAddress");
    auto setArgument = Resolve<SetCmdLineArgFunction>(library, "SetCmdLineArg");
    auto initialise = Resolve<OLEInitialiseVantrelDLLFunction>(library, "OLEInitialiseVantrelDLL");
    auto run = Resolve<RunVantrelDLLFunction>(library, "RunVantrelDLL");
    auto uninitialise = Resolve<OLEUnInitialiseVantrelDLLFunction>(library, "OLEUnInitialiseVantrelDLL");
    if (!setBase || !setArgument || !initialise || !run || !uninitialise) {
        std::fprintf(stderr, "vantrel: %s lacks an entry point\n", libraryPath.c_str());
        ::dlclose(library);
        return 1;
    }

    if (auto attach = Resolve<AttachSimulatedDevicesFunction>(library, "AttachSimulatedDevices")) {
        const char* devices = std::getenv(kSimulatedDevicesVariable);
        if (attach(devices ? devices : "1", std::getenv(kSimulatedFilmVariable)) != 0) {
            ::dlclose(library);
            return 1;
        }
    }

    // No address block is reserved here: a 64-bit process has address space to spare.
    setBase(nullptr);
    std::u16string path;
    if (argc > 1 && !MakeCommandLinePath(argv[1], path))
        std::fprintf(stderr, "vantrel: the file name given is not UTF-8 text and is left out\n");
    setArgument(path.empty() ? nullptr : path.c_str());
    initialise();

    CHostLock lock;
    // Another instance holding the lock is the library's business (it hands the file over).
    lock.Create(kHostLockName);
    const std::u16string lockName(kHostLockName, kHostLockName + std::char_traits<char>::length(kHostLockName));
    int status = 0;
    try {
        status = run(lockName.c_str());
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "vantrel: ended by an exception: %s\n", exception.what());
        status = 2;
    } catch (...) {
        std::fprintf(stderr, "vantrel: ended by an exception\n");
        status = 2;
    }
    uninitialise();
    lock.Close();
    ::dlclose(library);
    return status;
}
