// The exports of libTorDeviceLink64.so, with C linkage: the server's life cycle, the server test
// and the close-server request. No exception crosses them.
#pragma once

#include <cstdint>

extern "C" {
void* InitServer();
std::int32_t Service(void* server, std::uint32_t timeoutMs);
void CloseServer(void* server);
unsigned char IsServerRuning();
std::int32_t SendCloseServer();
}
