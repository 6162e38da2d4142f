#include "devicelink/SCSIScanLink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkNames.h"
#include "platform/LocalNotification.h"
#include "platform/SessionNames.h"

SCSIScanLink::SCSIScanLink(std::uint32_t bufferSize)
    : m_commandSync(kCommandSyncName), m_replySync(kReplySyncName),
      m_cmdMemMap(static_cast<std::size_t>(bufferSize) + kLinkHeaderRoom, kCmdMemMapName), m_bufferSize(bufferSize) {}

SCSIScanLink::~SCSIScanLink() = default;

std::uint8_t* SCSIScanLink::GetDataArea(std::uint8_t* view) const {
    // The view is the shared object's area, which begins the data area on both ends: the header
    // lies at the buffer size from its start in every process (rounding the view's address up to
    // 2048 would move both by the object's own 256-byte head).
    return view;
}

std::uint8_t* SCSIScanLink::GetCommandHeader(std::uint8_t* view) const {
    return GetDataArea(view) + m_bufferSize;
}

bool IsLinkPresent(const std::string& name) {
    const std::string objectName = SessionObjectName(LinkObjectName(kMappingPrefix, name));
    if (objectName.empty())
        return false;
    const int fd = shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool IsServerMutexPresent() {
    const std::string folder = LinkMarkerFolder();
    return !folder.empty() && CServerLockFile::IsHeld(folder, LinkMarkerName());
}

std::unique_ptr<CServerLockFile> CreateServerMutex() {
    const std::string folder = LinkMarkerFolder();
    if (folder.empty())
        return nullptr;
    auto marker = std::make_unique<CServerLockFile>();
    if (!marker->Acquire(folder, LinkMarkerName()))
        return nullptr;
    return marker;
}
