// CPreviewNavigatorLink: joins a preview view and the program's navigator. As the view's
// navigator neighbour it hands the navigator the view's off-screen picture, the image
// rectangle and the visible part (mode: force the repaint; value: show the navigator); as
// the navigator's view it answers the scroll state and scrolls the view. It forgets a view
// that has gone, and the navigator forgets the link when the link goes.
#pragma once

#include <QPointer>

#include "ui/frame/Navigator.h"
#include "ui/preview/PreviewNeighbours.h"

class CPreview;

class CPreviewNavigatorLink : public IPreviewNavigator, public INavigatorView {
public:
    explicit CPreviewNavigatorLink(CPreview* preview);
    ~CPreviewNavigatorLink() override;
    CPreviewNavigatorLink(const CPreviewNavigatorLink&) = delete;
    CPreviewNavigatorLink& operator=(const CPreviewNavigatorLink&) = delete;

    // --- IPreviewNavigator ---
    void UpdateNavigator(const CImageDIB& image, const CRect& visible, int mode, int value) override;

    // --- INavigatorView ---
    QObject* GetLinkObject() override;
    bool HasImage() override;
    QPoint GetScrollPosition() override;
    QSize GetClientSize() override;
    QSize GetTotalSize() override;
    void CancelDetailPick() override;
    void ScrollTo(QPoint position) override;
    void UpdateNavigator(bool force, bool show) override;

private:
    QPointer<CPreview> m_pPreview;
};
