// The thumbnail viewer as a drop target: it takes only drags that another viewer started
// (the block of DragFileBlock.h under the browser's drag type), and in practice icons
// dragged from the image bank onto the image browser load the bank's selected images. Drops
// inside one viewer, on the bank's viewer and from other programs are refused.
#pragma once

#include "ui/frame/AppOleDropTarget.h"

class CIconViewer;
class QMimeData;
class QWidget;

// The MIME type of the viewers' drag data.
inline constexpr char kBrowserDragMimeType[] = "application/x-vantrel-qv-clipboard";

// The browser window of the kind (bank or not) and its viewer, each null when missing.
QWidget* FindBrowserWindow(bool bank);
CIconViewer* FindBrowserViewer(bool bank);

class CIconViewerOleDropTarget : public CAppOleDropTarget {
public:
    bool CanAccept(QWidget* window, const QMimeData* data, unsigned keyState, QPoint point) override;
    bool OnDragEnter(QWidget* window, const QMimeData* data, unsigned keyState, QPoint globalPoint) override;
    bool OnDragOver(QWidget* window, const QMimeData* data, unsigned keyState, QPoint globalPoint) override;
    void OnDragLeave(QWidget* window) override;
    bool OnDrop(QWidget* window, const QMimeData* data, QPoint point) override;

private:
    // The viewer's answer after the base's: false on the bank's viewer, without a drag source
    // viewer and on the source itself.
    bool ViewerAccepts(QWidget* window) const;
};
