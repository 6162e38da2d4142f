// Sense data and INQUIRY data as a device sends them, and the outcome of an SG_IO request as the
// kernel fills it in. The first byte chooses the reader; the rest lies in a buffer of its exact
// size, so a read past the reply is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <scsi/sg.h>

#include "devices/ScsiReplies.h"
#include "platform/ScsiGenericPort.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::vector<std::uint8_t> reply(data + 1, data + size);
    switch (data[0] % 3) {
    case 0: {
        SSenseInfo info;
        if (ParseSenseData(reply.data(), reply.size(), info) && (info.key & 0xF0) != 0)
            __builtin_trap();
        const std::uint32_t code = SenseCodeFromSense(reply.data(), reply.size());
        if (code > 0x0FFF)
            __builtin_trap();
        break;
    }
    case 1: {
        const SInquiryText text = ReadInquiryText(reply.data(), reply.size());
        if (text.vendor.size() > 8 || text.product.size() > 16 || text.revision.size() > 4)
            __builtin_trap();
        (void)InquiryDeviceName(reply.data(), reply.size());
        break;
    }
    default: {
        sg_io_hdr header{};
        if (!reply.empty())
            std::memcpy(&header, reply.data(), std::min(reply.size(), sizeof header));
        const SScsiOutcome outcome = MapSgIoOutcome(header);
        if (outcome.bytes > header.dxfer_len)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
