#include "scanner/Scanner.h"

std::atomic<bool> gScannerStopRequest{false};
