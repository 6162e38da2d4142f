// The firmware component versions of a back: logged before a calibration, stored in the
// calibration record of type-7 backs and checked against the allowed ranges; and the queue
// of components to download.
#include <cstdio>
#include <cstring>
#include <string>

#include "calibration/driver/CalibrationParameters.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/FirmwareQueue.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

struct FqComponent {
    int type;
    int code;
    const char* name;
};
constexpr FqComponent kFqComponents[] = {
    {3, 68, "OSCode"},        {4, 62, "Bank FPGA"},  {5, 66, "Link FPGA"},     {6, 64, "CCD FPGA"},
    {11, 196, "OS Code"},     {12, 190, "Main FPGA"}, {13, 176, "Cygnal A Code"}, {14, 178, "Cygnal B Code"},
    {15, 182, "DSP Code"},    {17, 180, "CPLD"},     {25, 180, "CPLD"},        {18, 186, "Boot Code"},
    {19, 188, "Loader Code"}, {26, 141, "CIM"},
};

constexpr int kFqOrderType5[] = {18, 12, 17, 15, 11, 19, 13, 14};
// The back's reboot after new operating code, counted from the end of its download.
constexpr std::uint32_t kFirmwareRebootMs = 9000;

struct FvPosition {
    int position;
    const char* name;
};

// The positions a back type reports, with their log names.
int FvPositions(int backType, const FvPosition** out) {
    static const FvPosition kType1[] = {{0, ""}, {1, ""}};
    static const FvPosition kType3[] = {{3, "OSCode"}, {4, ""}, {5, ""}, {6, ""}};
    static const FvPosition kType5[] = {{11, "OSCode"}, {12, "FPGA Main"}, {13, ""},     {14, ""}, {15, "DSP"},
                                        {16, "CCD PCB"}, {17, "CPLD"},      {18, ""},     {19, ""}};
    static const FvPosition kType7[] = {{20, "OSCode"}, {21, "FPGA Main"}, {22, "FPGA DSP"}, {23, "DSP"},
                                        {24, "CCD PCB"}, {25, "CPLD"},      {27, "OXU"}};
    switch (backType) {
    case kBackLegacy: *out = kType1; return 2;
    case kBackCalvex: *out = kType3; return 4;
    case kBackLeica: *out = kType5; return 9;
    case kBackLater: *out = kType7; return 7;
    default: *out = nullptr; return 0;
    }
}

} // namespace

bool FirmwareComponentInfo(int componentType, int* downloadCode, const char** name) {
    for (const FqComponent& c : kFqComponents)
        if (c.type == componentType) {
            *downloadCode = c.code;
            *name = c.name;
            return true;
        }
    return false;
}

void FirmwareQueue::Init() {
    Free();
    m_cursor = nullptr;
    m_started = false;
}

void FirmwareQueue::Free() {
    // Unlinked one by one so that a long list does not recurse.
    while (m_head)
        m_head = std::move(m_head->next);
    m_cursor = nullptr;
    m_started = false;
}

void FirmwareQueue::AddComponent(int componentType, const std::uint8_t* data, std::uint32_t size) {
    auto node = std::make_unique<FirmwareNode>();
    node->componentType = componentType;
    int code = 0;
    const char* name = "";
    if (FirmwareComponentInfo(componentType, &code, &name)) {
        node->downloadCode = code;
        std::strncpy(node->name.data(), name, node->name.size() - 1);
    }
    node->data = data;
    node->size = size;
    std::unique_ptr<FirmwareNode>* slot = &m_head;
    while (*slot)
        slot = &(*slot)->next;
    *slot = std::move(node);
}

FirmwareNode* FirmwareQueue::FindOsCode() {
    for (FirmwareNode* n = m_head.get(); n; n = n->next.get())
        if (n->componentType == 11)
            return n;
    return nullptr;
}

FirmwareNode* FirmwareQueue::Last() {
    FirmwareNode* n = m_head.get();
    while (n && n->next)
        n = n->next.get();
    return n;
}

void FirmwareQueue::OrderForBack(int backType) {
    if (!m_head)
        return;
    if (backType == kBackLeica) {
        // `place` is the link of the first node not yet placed.
        std::unique_ptr<FirmwareNode>* place = &m_head;
        for (int wanted : kFqOrderType5) {
            if (!*place)
                break;
            if ((*place)->componentType == wanted) {
                place = &(*place)->next;
                continue;
            }
            for (std::unique_ptr<FirmwareNode>* link = &(*place)->next; *link; link = &(*link)->next) {
                if ((*link)->componentType != wanted)
                    continue;
                std::unique_ptr<FirmwareNode> moved = std::move(*link);
                *link = std::move(moved->next);
                moved->next = std::move(*place);
                *place = std::move(moved);
                place = &(*place)->next;
                break;
            }
        }
    }
    FirmwareNode* last = Last();
    if (last && last->componentType != 14)
        if (FirmwareNode* os = FindOsCode())
            os->rebootAfter = 1;
}

FirmwareNode* FirmwareQueue::Next(int backType) {
    if (!m_started) {
        m_started = true;
        OrderForBack(backType);
        m_cursor = m_head.get();
    } else if (m_cursor) {
        m_cursor = m_cursor->next.get();
    }
    return m_cursor;
}

bool CCameraCalibration::ReportFirmwareVersions() {
    const int type = BackType();
    const FvPosition* positions = nullptr;
    const int count = FvPositions(type, &positions);
    if (count == 0) {
        // No version positions: the components of the procedure's own queue are downloaded.
        FirmwareQueue queue;
        queue.Init();
        return DownloadFirmwareQueue(queue);
    }
    const CalibrationHeader* gain = calibrationRecord ? GetCalibrationGainSection(*calibrationRecord) : nullptr;
    for (int i = 0; i < count; ++i) {
        const int position = positions[i].position;
        const std::uint32_t version = backHW ? backHW->GetComponentVersion(position, false) : 0;
        Log(" Firmware[%d: %s] = %ld (0x%x)", position, positions[i].name, static_cast<long>(version), version);
        if (type == kBackLater && position >= 20 && position <= 24 && gain && gain->version >= 6)
            calibrationRecord->header.reserved116[static_cast<std::size_t>(position - 20)] =
                static_cast<std::uint16_t>(version);
    }
    return true;
}

bool CCameraCalibration::DownloadFirmwareQueue(FirmwareQueue& queue) {
    bool downloaded = false;
    const int type = BackType();
    for (FirmwareNode* node = queue.Next(type); node; node = queue.Next(type)) {
        char text[64];
        std::snprintf(text, sizeof text, "Updating %s", node->name.data());
        Log("%s", text);
        if (progressCallback)
            progressCallback(progressContext, 1000, text);
        // A failed download is not reported: the next component follows.
        DownloadFirmwareComponent(*node);
        const std::uint32_t downloadEnd = Now();
        if (progressCallback)
            progressCallback(progressContext, 1000, text);
        if (node->rebootAfter) {
            // The back reboots after its operating code: 9 s of busy reports, then the
            // command layer waits for the back to answer again.
            if (backHW)
                backHW->SetRebootWait(true);
            while (Now() - downloadEnd < kFirmwareRebootMs) {
                if (progressCallback)
                    progressCallback(progressContext, -2, "Rebooting");
                WaitMs(100);
            }
            if (backHW)
                backHW->SetRebootWait(false);
        }
        if (progressCallback)
            progressCallback(progressContext, 1000, text);
        downloaded = true;
    }
    queue.Free();
    return downloaded;
}

bool CCameraCalibration::DownloadFirmwareComponent(const FirmwareNode& node) {
    if (firmwareDownload == nullptr)
        return false;
    return firmwareDownload(firmwareDownloadContext, node.data, node.size, node.downloadCode);
}

bool CCameraCalibration::CheckFirmwareVersions(std::string* summary, int reportMode) {
    const int type = BackType();
    if (type == kBackLegacy || type == kBackCalvex || type == kBackLeica)
        return true;
    if (type != kBackLater)
        return false;
    bool ok = true;
    std::string text;
    auto append = [&](const char* label, std::uint32_t value) {
        text += label;
        text += value == 0 ? std::string("-") : std::to_string(value);
    };
    auto installed = [&](int position) { return backHW ? backHW->GetComponentVersion(position, false) : 0u; };
    std::uint32_t os = installed(kFirmwarePartOsCode);
    append("OS:", os);
    if (!CheckFirmwarePartVersion(&os, kFirmwarePartOsCode, 0))
        ok = false;
    const struct {
        const char* label;
        int part;
        bool checked;
    } parts[] = {{" FpgaM:", kFirmwarePartFpgaMain, true}, {" FpgaD:", kFirmwarePartFpgaDsp, true},
                 {" DSP:", kFirmwarePartDsp, true},        {" Pcb:", 24, false},
                 {" Cpld:", kFirmwarePartCpld, true},      {" Oxu:", kFirmwarePartOxu, true}};
    for (const auto& p : parts) {
        std::uint32_t version = installed(p.part);
        if (p.checked && !CheckFirmwarePartVersion(&version, p.part, reportMode))
            ok = false;
        append(p.label, version);
    }
    if (summary)
        *summary = text;
    return ok;
}
