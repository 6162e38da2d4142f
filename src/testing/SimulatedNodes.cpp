#include "testing/SimulatedNodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <linux/fs.h>
#include <scsi/sg.h>

struct CSimulatedNodes::SNode {
    std::shared_ptr<CSimulatedDevice> device;
    int host = 0;
    int channel = 0;
    int target = 0;
    int lun = 0;
    int openError = 0;
    int transferLimit = 0;
    std::set<std::uint8_t> refused;
};

struct CSimulatedNodes::SPending {
    sg_io_hdr header;
    SSimReply reply;
};

namespace {

constexpr unsigned char kDidTimeOut = 0x03;

// Writes the device's answer into the header and its buffers as the kernel does.
void Complete(sg_io_hdr& header, const SSimReply& reply) {
    std::size_t copied = 0;
    if (header.dxfer_direction == SG_DXFER_FROM_DEV && header.dxferp != nullptr) {
        copied = std::min<std::size_t>(header.dxfer_len, reply.dataIn.size());
        // An empty answer has no data pointer to copy from.
        if (copied != 0)
            std::memcpy(header.dxferp, reply.dataIn.data(), copied);
    } else if (header.dxfer_direction == SG_DXFER_TO_DEV) {
        copied = header.dxfer_len;
    }
    header.resid = static_cast<int>(header.dxfer_len - copied);
    header.status = static_cast<unsigned char>(reply.status);
    header.masked_status = static_cast<unsigned char>(reply.status >> 1);
    header.host_status = 0;
    header.driver_status = 0;
    header.sb_len_wr = 0;
    if (reply.fate == ESimFate::eTimeOut) {
        header.host_status = kDidTimeOut;
        header.resid = static_cast<int>(header.dxfer_len);
        return;
    }
    if (reply.status == 2 && header.sbp != nullptr) {
        const std::size_t count = std::min<std::size_t>(header.mx_sb_len, reply.sense.size());
        std::memcpy(header.sbp, reply.sense.data(), count);
        header.sb_len_wr = static_cast<unsigned char>(count);
        header.driver_status = 0x08; // sense
    }
}

} // namespace

CSimulatedNodes::CSimulatedNodes() = default;
CSimulatedNodes::~CSimulatedNodes() = default;

void CSimulatedNodes::AddNode(const std::string& path, std::shared_ptr<CSimulatedDevice> device, int host,
                              int channel, int target, int lun) {
    auto node = std::make_unique<SNode>();
    node->device = std::move(device);
    node->host = host;
    node->channel = channel;
    node->target = target;
    node->lun = lun;
    fNodes[path] = std::move(node);
}

void CSimulatedNodes::SetOpenError(const std::string& path, int error) {
    if (const auto it = fNodes.find(path); it != fNodes.end())
        it->second->openError = error;
}

void CSimulatedNodes::RefuseOpcode(const std::string& path, std::uint8_t opcode) {
    if (const auto it = fNodes.find(path); it != fNodes.end())
        it->second->refused.insert(opcode);
}

void CSimulatedNodes::SetTransferLimit(const std::string& path, int bytes) {
    if (const auto it = fNodes.find(path); it != fNodes.end())
        it->second->transferLimit = bytes;
}

CSimulatedNodes::SNode* CSimulatedNodes::NodeOf(int fd) {
    const auto it = fDescriptors.find(fd);
    if (it == fDescriptors.end())
        return nullptr;
    const auto node = fNodes.find(it->second);
    return node == fNodes.end() ? nullptr : node->second.get();
}

int CSimulatedNodes::Open(const char* path, int) {
    std::lock_guard<std::recursive_mutex> hold(fLock);
    if (fRecording)
        opened.emplace_back(path);
    const auto it = fNodes.find(path);
    if (it == fNodes.end()) {
        errno = ENOENT;
        return -1;
    }
    if (it->second->openError != 0) {
        errno = it->second->openError;
        return -1;
    }
    const int fd = fNextFd++;
    fDescriptors[fd] = path;
    ++openDescriptors;
    return fd;
}

int CSimulatedNodes::Close(int fd) {
    std::lock_guard<std::recursive_mutex> hold(fLock);
    if (fDescriptors.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    fPending.erase(fd);
    --openDescriptors;
    return 0;
}

bool CSimulatedNodes::Run(SNode& node, void* argument, bool async) {
    auto& header = *static_cast<sg_io_hdr*>(argument);
    SRecordedSgIo record;
    for (const auto& [path, candidate] : fNodes)
        if (candidate.get() == &node)
            record.path = path;
    record.direction = header.dxfer_direction;
    record.cmdLen = header.cmd_len;
    record.mxSbLen = header.mx_sb_len;
    record.dxferLen = header.dxfer_len;
    record.timeout = header.timeout;
    record.cdb.assign(header.cmdp, header.cmdp + header.cmd_len);
    record.async = async;
    if (fRecording)
        requests.push_back(record);
    if (header.cmd_len > 0 && node.refused.count(header.cmdp[0]) != 0) {
        errno = EPERM;
        return false;
    }

    SSimCommand command;
    command.cdb = record.cdb;
    command.dataLength = header.dxfer_len;
    command.dataOut = header.dxfer_direction == SG_DXFER_TO_DEV;
    command.async = async;
    if (command.dataOut && header.dxferp != nullptr)
        command.dataOutBytes.assign(static_cast<const std::uint8_t*>(header.dxferp),
                                    static_cast<const std::uint8_t*>(header.dxferp) + header.dxfer_len);
    SSimReply reply =
        node.device != nullptr ? node.device->Execute(command) : SSimReply{0, {}, {}, ESimFate::eVanish};
    if (async) {
        auto pending = std::make_unique<SPending>();
        pending->header = header;
        pending->reply = std::move(reply);
        for (const auto& [fd, path] : fDescriptors)
            if (fNodes[path].get() == &node) {
                fPending[fd].push_back(std::move(pending));
                break;
            }
        return true;
    }
    if (reply.fate == ESimFate::eVanish) {
        errno = ENODEV;
        return false;
    }
    Complete(header, reply);
    return true;
}

int CSimulatedNodes::Ioctl(int fd, unsigned long request, void* argument) {
    std::lock_guard<std::recursive_mutex> hold(fLock);
    SNode* node = NodeOf(fd);
    if (node == nullptr) {
        errno = EBADF;
        return -1;
    }
    switch (request) {
    case SG_IO:
        return Run(*node, argument, false) ? 0 : -1;
    case SG_GET_SCSI_ID: {
        auto& id = *static_cast<sg_scsi_id*>(argument);
        std::memset(&id, 0, sizeof id);
        id.host_no = node->host;
        id.channel = node->channel;
        id.scsi_id = node->target;
        id.lun = node->lun;
        return 0;
    }
    case SG_SCSI_RESET:
        ++busResets;
        return 0;
    case BLKSECTGET:
        if (node->transferLimit <= 0) {
            errno = ENOTTY;
            return -1;
        }
        *static_cast<int*>(argument) = node->transferLimit;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

ssize_t CSimulatedNodes::Write(int fd, const void* bytes, std::size_t size) {
    std::lock_guard<std::recursive_mutex> hold(fLock);
    SNode* node = NodeOf(fd);
    if (node == nullptr || size != sizeof(sg_io_hdr)) {
        errno = node == nullptr ? EBADF : EINVAL;
        return -1;
    }
    sg_io_hdr header;
    std::memcpy(&header, bytes, sizeof header);
    if (!Run(*node, &header, true))
        return -1;
    return static_cast<ssize_t>(size);
}

int CSimulatedNodes::PollReadable(int fd, int) {
    std::lock_guard<std::recursive_mutex> hold(fLock);
    const auto it = fPending.find(fd);
    if (NodeOf(fd) == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (it == fPending.end() || it->second.empty() || fHoldAsync)
        return 0;
    if (it->second.front()->reply.fate == ESimFate::eVanish) {
        errno = ENODEV;
        return -1;
    }
    return 1;
}

ssize_t CSimulatedNodes::Read(int fd, void* bytes, std::size_t size) {
    std::lock_guard<std::recursive_mutex> hold(fLock);
    const auto it = fPending.find(fd);
    if (it == fPending.end() || it->second.empty() || size != sizeof(sg_io_hdr)) {
        errno = EAGAIN;
        return -1;
    }
    std::unique_ptr<SPending> pending = std::move(it->second.front());
    it->second.erase(it->second.begin());
    // The data and sense go to the buffers named when the request was written.
    Complete(pending->header, pending->reply);
    std::memcpy(bytes, &pending->header, sizeof pending->header);
    return static_cast<ssize_t>(size);
}
