#include "devices/AspiRequest.h"

#include <algorithm>

#include "core/TraceLog.h"
#include "platform/ScsiGenericList.h"
#include "platform/ScsiGenericPort.h"

namespace {

// The node of host adapter `adapter` (index among the hosts), target and LUN; empty when none.
std::string FindNode(int adapter, int target, int lun) {
    const std::string root = GetScsiSysfsRoot();
    const std::vector<SScsiHost> hosts = ListScsiHosts(root);
    for (const SScsiGenericDevice& device : ListScsiGenericDevices(root)) {
        if (IndexOfScsiHost(hosts, device.host) == adapter && device.target == target && device.lun == lun)
            return device.node;
    }
    return {};
}

} // namespace

std::uint32_t GetASPI32SupportInfo() {
    const std::size_t count = std::min<std::size_t>(ListScsiHosts(GetScsiSysfsRoot()).size(), 255);
    return 0x0100u | static_cast<std::uint32_t>(count);
}

std::int32_t SendASPI32Command(SSrbExecScsiCmd& block) {
    if (block.SRB_Cmd != kSrbCmdExecScsi) {
        block.SRB_Status = kSrbInvalidCommand;
        return block.SRB_Status;
    }
    const std::string node = FindNode(block.SRB_HaId, block.SRB_Target, block.SRB_Lun);
    if (node.empty()) {
        block.SRB_Status = kSrbNoDevice;
        return block.SRB_Status;
    }
    CAspiCompletion* completion = block.SRB_PostProc;
    CAspiCompletion local;
    ScannerPortRecord& record = completion != nullptr ? completion->record : local.record;
    if (completion != nullptr)
        completion->Close();
    if (!IOCTL_InitDevice(node, record)) {
        block.SRB_Status = kSrbNoDevice;
        return block.SRB_Status;
    }
    record.async = completion != nullptr;
    const std::int32_t result = SubmitRequest(record, block);
    if (completion == nullptr || !record.overlapped.pending)
        IOCTL_TermDevice(0, record);
    if (result < 0)
        return -1;
    return block.SRB_Status;
}

int PollASPI32Completion(SSrbExecScsiCmd& block) {
    CAspiCompletion* completion = block.SRB_PostProc;
    if (completion == nullptr)
        return block.SRB_Status != kSrbPending ? 1 : 0;
    const int result = IOCTL_CompleteRequest(completion->record, block);
    if (result != 0)
        completion->Close();
    return result;
}
