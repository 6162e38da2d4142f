#include "ui/frame/PreviewServiceLinks.h"

#include <QGuiApplication>

namespace {

// Constant-initialised, so it holds what the library installs while its globals are made.
IPreviewServiceLinks* gInstalledPreviewServiceLinks = nullptr;

} // namespace

bool ISetupCompareLinks::IsShiftDown() {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

void RefreshSetupCompare(ISetupCompareWindow* compare) {
    if (!compare)
        return;
    compare->FillCompareList();
    compare->UpdateSetupColumnTitle();
    compare->UpdateSetupNumbers();
}

IPreviewServiceLinks& GetPreviewServiceLinks() {
    static IPreviewServiceLinks none;
    return gInstalledPreviewServiceLinks ? *gInstalledPreviewServiceLinks : none;
}

void SetPreviewServiceLinks(IPreviewServiceLinks* links) {
    gInstalledPreviewServiceLinks = links;
}
