#include "platform/DevicePort.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>

#include "platform/NodeIo.h"

namespace {

std::atomic<DevicePortControlFunction> gControl{nullptr};

} // namespace

int OpenDevicePort(const std::string& path) {
    CNodeIo& io = GetNodeIo();
    int fd = io.Open(path.c_str(), O_RDWR);
    if (fd < 0 && errno != ENOENT)
        fd = io.Open(path.c_str(), O_RDONLY);
    return fd;
}

void CloseDevicePort(int fd) {
    if (fd >= 0)
        GetNodeIo().Close(fd);
}

int DevicePortControl(int fd, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                      std::uint32_t outSize, std::uint32_t* bytesReturned) {
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    const DevicePortControlFunction control = gControl.load();
    if (control == nullptr)
        return ENOSYS;
    return control(fd, code, in, inSize, out, outSize, bytesReturned);
}

void SetDevicePortControl(DevicePortControlFunction function) {
    gControl.store(function);
}
