#include "devicelink/LinkNames.h"

#include <cstdlib>

#include <unistd.h>

#include "platform/LocalNotification.h"

namespace {

std::string NameSuffix() {
    const char* value = std::getenv("VANTREL_DEVICELINK_SUFFIX");
    if (value == nullptr)
        return {};
    const std::string suffix = value;
    if (suffix.size() > 32)
        return {};
    for (const char c : suffix) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        if (!plain)
            return {};
    }
    return suffix.empty() ? suffix : "-" + suffix;
}

} // namespace

std::string LinkObjectName(const std::string& prefix, const std::string& name) {
    return "/" + prefix + name + "-" + std::to_string(geteuid()) + NameSuffix();
}

std::string LinkMarkerFolder() {
    return GetPrivateRuntimeFolder("vantrel-devicelink");
}

std::string LinkMarkerName() {
    return kServerMarkerName + NameSuffix();
}
