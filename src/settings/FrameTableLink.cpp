#include "settings/FrameTableLink.h"

namespace {
IFrameTableLink* gFrameTableLink = nullptr;
}

IFrameTableLink* GetFrameTableLink() {
    return gFrameTableLink;
}

void SetFrameTableLink(IFrameTableLink* link) {
    gFrameTableLink = link;
}
