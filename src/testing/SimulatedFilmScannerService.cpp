// The simulated film scanner's service memory (0xEE) and the recorder of firmware downloads.
#include "testing/SimulatedFilmScanner.h"

bool CSimulatedFilmScanner::AnswerService(const SSimCommand& command, SSimReply& reply) {
    const auto& cdb = command.cdb;
    switch (cdb[0]) {
    case 0x3B: // WRITE BUFFER and SEND: recorded, answered by the scanner
    case 0x2A:
        downloads.push_back({cdb, command.dataOutBytes});
        return false;
    case 0xD0:
        downloads.push_back({cdb, {}});
        ++restarts;
        return true;
    case 0xD8: {
        downloads.push_back({cdb, command.dataOutBytes});
        if (failFlashCommands > 0) {
            --failFlashCommands;
            reply.status = 2;
            reply.sense = SenseData(4, 0x44);
            return true;
        }
        const std::uint8_t area = cdb[3];
        if (cdb[2] == 0)
            flash[area].clear();
        else
            flash[area] = command.dataOutBytes;
        return true;
    }
    case 0xEE: {
        if (cdb[2] == 0xFF) {
            serviceMemory.fill(0);
            ++serviceMemoryClears;
            return true;
        }
        const std::uint8_t address = cdb[5];
        if (cdb[3] == 1) {
            if (!command.dataOutBytes.empty())
                serviceMemory[address] = command.dataOutBytes[0];
            return true;
        }
        ++serviceReads;
        if (shortServiceAddresses.count(address) != 0)
            return true; // no data
        std::uint8_t value = serviceMemory[address];
        if (unstableServiceRecord && address == 4)
            value = static_cast<std::uint8_t>(serviceReads);
        reply.dataIn = {value};
        return true;
    }
    default:
        return false;
    }
}
