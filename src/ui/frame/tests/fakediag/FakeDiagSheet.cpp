// A stand-in for the debug settings library: each call of its sheet appends a line to the
// file named by FAKE_DIAGSHEET_LOG.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int ShowDebugPropertySheet(void* settings, void* parent) {
    if (const char* log = std::getenv("FAKE_DIAGSHEET_LOG"))
        if (std::FILE* file = std::fopen(log, "a")) {
            std::fprintf(file, "called %d %d\n", settings != nullptr, parent != nullptr);
            std::fclose(file);
        }
    return 1;
}
