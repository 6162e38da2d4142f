// Feeds arbitrary sysfs contents to the SCSI generic entry reader: the input is split at NUL bytes
// into the entry name, the address folder name and the files vendor, model, rev, type, proc_name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ScsiGenericList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fields[7];
    std::size_t field = 0;
    for (std::size_t i = 0; i < size && field < 7; ++i) {
        if (data[i] == 0)
            ++field;
        else
            fields[field] += static_cast<char>(data[i]);
    }
    const SScsiGenericSysfsEntry entry{fields[0], fields[1], fields[2], fields[3],
                                       fields[4], fields[5], fields[6]};
    SScsiGenericDevice device;
    if (ParseScsiGenericEntry(entry, device)) {
        if (device.host < 0 || device.channel < 0 || device.target < 0 || device.lun < 0 || device.type < 0 ||
            device.type > 0x1F || device.node != "/dev/" + device.name)
            std::abort();
        for (char c : device.vendor + device.model + device.revision + device.procName)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                std::abort();
    }
    return 0;
}
