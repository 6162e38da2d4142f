// Writes the colour table of the simulated camera back's sensor: make-sensor-color-table FILE.
#include <cstdio>

#include "testing/SimulatedHardware.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (!CSimulatedHardware::WriteSensorColorTable(argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
