// The mount table and udev property translations of the device-change source. The input is
// split at the first NUL: before it a mountinfo text (fed twice through the volume driveSlots,
// once as it is and once emptied), after it "KEY=value" lines of a udev event.
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "platform/DeviceEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string mountinfo = input.substr(0, split);
    CVolumeSlots driveSlots([](const CMountEntry& entry) { return entry.m_fsType.size() % 2 == 0; });
    driveSlots.Update(ParseMountInfo(mountinfo));
    driveSlots.Update({});
    for (int slot = 0; slot < 26; ++slot)
        (void)driveSlots.GetDriveType(slot);
    if (split != std::string::npos) {
        std::map<std::string, std::string> properties;
        std::istringstream lines(input.substr(split + 1));
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                properties[line.substr(0, equals)] = line.substr(equals + 1);
        }
        TranslateUdevEvent(properties);
    }
    return 0;
}
