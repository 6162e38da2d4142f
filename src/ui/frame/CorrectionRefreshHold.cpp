#include "ui/frame/CorrectionRefreshHold.h"

namespace {
int gHolds = 0;
} // namespace

bool IsCorrectionRefreshHeld() { return gHolds > 0; }

CCorrectionRefreshHold::CCorrectionRefreshHold() { ++gHolds; }

CCorrectionRefreshHold::~CCorrectionRefreshHold() { --gHolds; }
