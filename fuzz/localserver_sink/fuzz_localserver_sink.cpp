// Feeds arbitrary bytes to the readers of the local server sinks: the job descriptor parser and
// the peer status message reader. A parsed job must lie wholly within the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/LocalServerMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SJobView job;
    if (ParseJob(data, size, job)) {
        const std::size_t total = job.header.dwTotalLength;
        if (total > size || job.inOffset + job.inLength > total || job.outOffset + job.outLength > total ||
            job.senseOffset + job.senseLength > total)
            std::abort();
        volatile std::uint8_t sink = 0;
        for (std::size_t i = 0; i < job.outLength; ++i)
            sink = sink ^ data[job.outOffset + i];
        (void)DumpJobDescriptor(job.header);
    }
    CPeerStatusMessage peer;
    if (peer.Read(data, size)) {
        if (peer.TotalLength() > size)
            std::abort();
        (void)DumpPeerStatusMessage(peer, true);
    }
    return 0;
}
