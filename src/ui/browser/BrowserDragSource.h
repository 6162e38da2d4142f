// The image browser as the program's drop targets see it: which of its two thumbnail views
// (the image browser's and the image bank's) a running drag started in, the dragged item's
// thumbnail and where the press took it, and the views' own drop handling.
#pragma once

#include "ui/frame/AppOleDropTarget.h"

class CIconViewer;

class CBrowserDragSource : public IBrowserDragSource {
public:
    // Installs the browser's source for the drop targets once (the viewers call it).
    static void Install();

    EView GetDragSourceView() override;
    QPixmap GetDragThumbnail(EView view) override;
    QWidget* GetViewWindow(EView view) override;
    bool DropOnFirstView(const QMimeData* data) override;
    bool OpenSelectedImage() override;
    bool TakeDragHotSpot(EView view, QPoint& hotSpot) override;

private:
    // The thumbnail view of the first (image browser) or second (image bank) window.
    static CIconViewer* ViewerOf(EView view);
};
