#include "camera/capture/BodyAllowed.h"

#include <algorithm>
#include <initializer_list>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "devices/BackModelName.h"

namespace {

bool Contains(std::initializer_list<std::int32_t> codes, std::int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The bodies a type-3 back accepts on a body adapter (0 and 12 and up: none).
bool AdapterAccepts(int adapter, std::int32_t code) {
    switch (adapter) {
    case 1: return Contains({101, 127}, code);
    case 2: return Contains({112, 127}, code);
    case 3: return Contains({110, 113, 127}, code);
    case 4: return Contains({100, 116, 119, 120, 122, 134, 127}, code);
    case 5: return Contains({108, 115, 116, 123, 127}, code);
    case 6: return Contains({124, 127}, code);
    case 7: return Contains({128, 127}, code);
    case 8: return Contains({129, 130, 127}, code);
    case 9: return Contains({131, 127}, code);
    case 10: return Contains({128, 135}, code);
    case 11: return Contains({100, 119, 120, 125, 127}, code);
    default: return false;
    }
}

bool AnyAdapterAccepts(std::int32_t code) {
    return Contains({100, 101, 108, 110, 112, 113, 115, 116, 119, 120, 122, 123, 124, 125, 126, 127, 128, 129, 130,
                     131, 134, 135, 139, 140, 141},
                    code);
}

} // namespace

bool IsBodyAllowed(bool anyAdapter, CCamera* camera, std::int32_t bodyCode) {
    if (bodyCode == 0)
        return false;
    CCameraHW* hw = camera != nullptr ? camera->GetHW() : nullptr;
    if (hw != nullptr && hw->GetInterface() != nullptr) {
        switch (hw->GetBackType()) {
        case kBackLeica:
            return bodyCode == 132 || bodyCode == 133;
        case kBackLater: {
            std::int32_t code = bodyCode;
            return hw->ResolveBodyCode(code, bodyCode == 128);
        }
        case kBackCalvex:
            if (bodyCode == kBodyBlackBox)
                return true;
            return anyAdapter ? AnyAdapterAccepts(bodyCode) : AdapterAccepts(hw->GetAdapter(), bodyCode);
        default:
            break;
        }
    }
    return (bodyCode >= 1 && bodyCode <= 122) || bodyCode == kBodyGeneric || bodyCode >= kBodyBlackBox;
}
