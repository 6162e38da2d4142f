#include "ui/frame/CorrectionToolServices.h"

namespace {
ICorrectionToolServices* g_correctionToolServices = nullptr;
bool g_correctionUiFallback = true;
} // namespace

void SetCorrectionToolServices(ICorrectionToolServices* services) {
    g_correctionToolServices = services;
}

ICorrectionToolServices* GetCorrectionToolServices() {
    return g_correctionToolServices;
}

bool IsCorrectionUiOn() {
    return g_correctionToolServices ? g_correctionToolServices->IsCorrectionUiOn() : g_correctionUiFallback;
}

void SetCorrectionUiOn(bool on) {
    if (g_correctionToolServices)
        g_correctionToolServices->SetCorrectionUiOn(on);
    else
        g_correctionUiFallback = on;
}
