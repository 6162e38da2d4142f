#include "devices/SCSIScanInterface.h"

namespace {

SDeviceLinkFactory& Factory() {
    static SDeviceLinkFactory factory;
    return factory;
}

} // namespace

void SetDeviceLinkFactory(SDeviceLinkFactory factory) {
    Factory() = std::move(factory);
}

const SDeviceLinkFactory& GetDeviceLinkFactory() {
    return Factory();
}
