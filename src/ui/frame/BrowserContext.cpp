#include "ui/frame/BrowserContext.h"

#include "ui/kit/DialogHelpers.h"

namespace {
constexpr int kBrowserContextOpenButtonId = 1005;
} // namespace

CBrowserContext& GetBrowserContext() {
    static CBrowserContext context;
    return context;
}

void ResetBrowserContext() {
    CBrowserContext& context = GetBrowserContext();
    context.nPendingOpens = 0;
    context.pDragSourceViewer = nullptr;
    context.pActiveViewer = nullptr;
    context.nDeleteMode = kBrowserDeleteToTrash;
    context.pModifyDialogParent = nullptr;
    context.saveDialogRect = QRect();
    context.codesDialogRect = QRect();
}

void OnBrowserOpenHandled(QWidget* browserWindow) {
    CBrowserContext& context = GetBrowserContext();
    if (context.nPendingOpens > 0)
        --context.nPendingOpens;
    if (browserWindow && context.nPendingOpens == 0)
        EnableDlgItem(kBrowserContextOpenButtonId, browserWindow, true);
}
