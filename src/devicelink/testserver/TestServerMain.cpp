// A device link server for tests and benchmarks: it serves the simulated film scanner at
// /dev/sg2 through the fake node layer. "serve" runs the service loop until a close-server
// request or an abort; "hold" takes the mapping mutex and keeps it until the process is killed.
// Each prints one line on standard output once it is ready.
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkNames.h"
#include "devicelink/LinkResult.h"
#include "devicelink/MemMap.h"
#include "devicelink/SCSIScanServer.h"
#include "platform/LocalNotification.h"
#include "platform/NodeIo.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/SimulatedNodes.h"

namespace {

int Serve() {
    std::unique_ptr<SCSIScanServer> server = SCSIScanServer::Create(kLinkBufferSize);
    if (!server) {
        std::printf("no-server\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::int32_t result = 0;
    do {
        result = server->Service(30000);
    } while (!EndsServiceLoop(result));
    std::printf("ended 0x%08X\n", static_cast<unsigned>(result));
    return 0;
}

int Hold() {
    MemMap map(kLinkBufferSize + kLinkHeaderRoom, kCmdMemMapName);
    std::uint8_t* view = nullptr;
    if (map.Lock(kLinkWaitForever, &view) != 0) {
        std::printf("no-lock\n");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv) {
    CSimulatedNodes nodes;
    nodes.AddNode("/dev/sg2", std::make_shared<CSimulatedFilmScanner>(), 0, 0, 2, 0);
    SetNodeIo(&nodes);
    const bool hold = argc > 1 && std::strcmp(argv[1], "hold") == 0;
    const int status = hold ? Hold() : Serve();
    SetNodeIo(nullptr);
    return status;
}
