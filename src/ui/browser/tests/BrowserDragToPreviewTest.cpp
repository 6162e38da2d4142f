// Thumbnails dragged from the image browser's windows over and onto the preview: the drag
// picture is the dragged item's thumbnail hanging where the press took it, a drop from the
// image browser reaches the preview's own drop handling, and a drop from the image bank
// opens the bank's selection.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <utility>
#include <stdexcept>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "core/MessageBox.h"
#include "platform/FrameworkException.h"
#include "ui/app/App.h"
#include "ui/browser/BrowserDragSource.h"
#include "ui/browser/IconWindow.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewDrops.h"
#include "ui/frame/tests/FrameTestSupport.h"
#include "ui/kit/AppWindows.h"
#include "ui/preview/PreviewNeighbours.h"

#include "BrowserTestSupport.h"

namespace {

// The preview's neighbours for a drop: every raw scan file belongs to the capture folder
// and Shift is held, so the file opens as the current image without the drop dialog.
class COpeningDropLinks : public IPreviewDropLinks {
public:
    bool HasCaptureFolder() override { return true; }
    int FindImageIndex(const CFileSpec&) override { return 0; }
    bool RunDropDialog(bool, bool& open) override { return ++dialogs, open = true, true; }
    bool OpenCurrentImage(const CFileSpec& spec) override {
        opened.push_back(spec.GetFullPath());
        return true;
    }
    void LoadLiveVideoOverlay(const std::u16string&) override {}
    void OverlayImageLoaded() override {}
    bool IsShiftDown() override { return true; }

    std::vector<std::string> opened;
    int dialogs = 0;
};

// A detail window whose preview pick tool is dragging its ghost.
class CPickingDetailWindow : public IPreviewDetailWindow {
public:
    bool IsWindowVisible() override { return true; }
    bool HasView() override { return true; }
    void KillUpdate(std::uint32_t) override {}
    void UpdateFeedbackAll(int, int, int) override {}
    void UpdateCorrected_TS(int, int) override {}
    bool IsFullRefreshMarked() override { return false; }
    void ClearFullRefreshMark() override {}
    bool IsPreviewPickPicking() override { return picking; }
    bool EndPreviewPick() override {
        ++ends;
        picking = false;
        return true;
    }
    bool picking = true;
    int ends = 0;
};

struct CDragRig {
    CBrowserContextGuard guard;
    CApp app;
    CFakeIconList browserList;
    CFakeIconList bankList;
    CIconWindow browser{nullptr, nullptr, CIconWindow::kBrowserToolIndex, false};
    CIconWindow bank{nullptr, nullptr, CIconWindow::kBankToolIndex, true};
    CFakePreviewWindow previewWindow;
    CPreview preview{&previewWindow};
    COpeningDropLinks links;

    CDragRig() {
        app.SetPreviewView(&preview);
        browserList.AddNamed(6);
        bankList.bank = true;
        bankList.folder = "/bank/";
        bankList.AddNamed(3);
        browser.SetThumbnailHandler(&browserList, false);
        bank.SetThumbnailHandler(&bankList, false);
        EXPECT_TRUE(browser.CreateWindow());
        EXPECT_TRUE(bank.CreateWindow());
        browser.GetViewer()->SettleLayout();
        bank.GetViewer()->SettleLayout();
        GetBrowserContext().findBrowserWindow = [this](bool isBank) -> QWidget* {
            return isBank ? static_cast<QWidget*>(&bank) : &browser;
        };
        preview.resize(500, 400);
        preview.SetDropLinks(&links);
        CPreview::DropChoice() = false;
    }
    ~CDragRig() { app.SetPreviewView(nullptr); }

    // Presses `offset` into the item's cell and lets the drag run over the preview: it
    // enters at (30, 40) and, with `drop`, is dropped there.
    struct SSeen {
        bool entered = false;
        bool dropped = false;
        int iconId = -1;
        QSize picture;
        QPoint hotSpot;
        QPoint dragImageAt;
    };
    SSeen DragToPreview(CIconViewer* viewer, int index, QPoint offset, bool drop) {
        SSeen seen;
        GetBrowserContext().runDrag = [&](QDrag& drag) {
            const QPoint at(30, 40);
            QDragEnterEvent enter(at, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(preview.viewport(), &enter);
            seen.entered = enter.isAccepted();
            CAppOleDropTarget* target = preview.GetDropTarget();
            seen.iconId = target->m_dragImage.m_iconId;
            seen.picture = target->m_dragImage.m_picture.size();
            seen.hotSpot = QPoint(target->m_nHotSpotX, target->m_nHotSpotY);
            seen.dragImageAt = target->m_dragImage.pos();
            if (!drop)
                return Qt::IgnoreAction;
            QDropEvent event(QPointF(at), Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(preview.viewport(), &event);
            seen.dropped = event.isAccepted();
            return seen.dropped ? Qt::CopyAction : Qt::IgnoreAction;
        };
        const CRect cell = viewer->GetCellRect(index);
        const QPoint press(cell.left + offset.x(), cell.top + offset.y() - viewer->GetScrollY());
        viewer->OnLButtonDown(0, press);
        GetBrowserContext().runDrag = nullptr;
        return seen;
    }
};

} // namespace

TEST(BrowserDragToPreview, TheThumbnailHangsWhereThePressTookItAndTheDropOpensTheFile) {
    CDragRig rig;
    CIconViewer* viewer = rig.browser.GetViewer();
    ASSERT_EQ(BrowserDragSource() != nullptr, true);
    // Two presses at different places of the cell give two hot spots: the press, not the
    // cell's middle, decides.
    struct Case {
        QPoint offset;
    };
    for (const Case c : {Case{QPoint(17, 23)}, Case{QPoint(60, 9)}}) {
        rig.browserList.entries[2].selected = true;
        const CDragRig::SSeen seen = rig.DragToPreview(viewer, 2, c.offset, false);
        EXPECT_TRUE(seen.entered);
        // The fake thumbnail is 150 x 100 (rows cut to 148): shrunk to 80 on its long side.
        EXPECT_EQ(seen.iconId, 0);
        EXPECT_EQ(seen.picture, QSize(80, 54));
        EXPECT_EQ(seen.hotSpot, c.offset);
        EXPECT_EQ(seen.dragImageAt, rig.preview.viewport()->mapToGlobal(QPoint(30, 40)) - c.offset);
        // The press is forgotten once taken, and the drag item once the drag ended.
        QPoint again;
        EXPECT_FALSE(viewer->TakeDragHotSpot(again));
        EXPECT_EQ(viewer->GetDragItem(), -1);
        rig.preview.GetDropTarget()->OnDragLeave(&rig.preview);
    }
    // Dropped: the preview's own drop handling opens the raw scan file as its image.
    rig.browserList.entries[2].selected = true;
    const CDragRig::SSeen seen = rig.DragToPreview(viewer, 2, QPoint(5, 5), true);
    EXPECT_TRUE(seen.dropped);
    EXPECT_EQ(rig.links.opened, std::vector<std::string>{"/pictures/Scan 3.ruv"});
    EXPECT_EQ(rig.links.dialogs, 0);
    EXPECT_EQ(rig.preview.GetDropTarget()->m_nHotSpotX, -10);
    EXPECT_TRUE(rig.bankList.openOwner == nullptr);
}

TEST(BrowserDragToPreview, AThumbnailThatFailsForTheDragPictureShowsTheBoxOfItsKindAndTheDragGoesOn) {
    CDragRig rig;
    CIconViewer* viewer = rig.browser.GetViewer();
    struct Case {
        std::function<void()> failure;
        const char16_t* box; // null: nothing shown
    };
    const Case cases[] = {
        {[] { throw CMemoryException(); }, u"Out of memory !. You should properly quit Vantrel asap."},
        {[] { throw std::bad_alloc(); }, u"Out of memory !. You should properly quit Vantrel asap."},
        {[] { throw CFileException(); }, u"A file read/write operation failed!."},
        {[] { throw std::runtime_error("odd"); }, nullptr},
    };
    SetMessageBoxesSuppressed(true);
    for (const Case& c : cases) {
        TakeLastMessage();
        rig.browserList.onPixels = c.failure;
        rig.browserList.entries[2].selected = true;
        const CDragRig::SSeen seen = rig.DragToPreview(viewer, 2, QPoint(5, 5), false);
        rig.browserList.onPixels = nullptr;
        EXPECT_TRUE(seen.entered) << "the drag goes on without its picture";
        EXPECT_NE(seen.picture, QSize(80, 54)) << "no thumbnail for the picture, " << seen.iconId;
        EXPECT_EQ(TakeLastMessage(), c.box ? std::u16string(c.box) : std::u16string());
        rig.preview.GetDropTarget()->OnDragLeave(&rig.preview);
    }
    SetMessageBoxesSuppressed(false);
}

TEST(BrowserDragToPreview, TheContextMenuForwardsThePresetCommandsFromTheApplicationsFirstOne) {
    CDragRig rig;
    CIconViewer* viewer = rig.browser.GetViewer();
    rig.app.SetNeutralizationRangeStart(13600);
    int command = 0;
    viewer->SetContextMenuChooser([&](int, QPoint) { return command; });
    for (const auto& [chosen, forwarded] : {std::pair{13599, false}, std::pair{13600, true}, std::pair{16024, true}}) {
        viewer->SetContextFile(CFileSpec());
        command = chosen;
        const CRect cell = viewer->GetCellRect(1);
        viewer->OnContextMenu(CIconViewer::kMkRButton, QPoint(cell.left + 20, cell.top + 20));
        // A forwarded command leaves the clicked icon's file as the context file.
        EXPECT_EQ(viewer->GetContextFile().GetName(), forwarded ? "Scan 2.ruv" : "") << chosen;
    }
    rig.app.SetNeutralizationRangeStart(kFirstNeutralizationCommand);
}

TEST(BrowserDragToPreview, ADropFromTheImageBankOpensItsSelection) {
    CDragRig rig;
    CIconViewer* bankViewer = rig.bank.GetViewer();
    rig.bankList.entries[1].selected = true;
    const CDragRig::SSeen seen = rig.DragToPreview(bankViewer, 1, QPoint(10, 10), true);
    EXPECT_TRUE(seen.dropped);
    // A raw scan file from the bank takes the image browser's view as its source, which
    // drags nothing: the single raw scan icon, hung at its middle.
    EXPECT_EQ(seen.iconId, CAppOleDropTarget::kRawScanIcon);
    EXPECT_EQ(seen.hotSpot, QPoint(16, 16));
    EXPECT_EQ(rig.bankList.openOwner, &rig.bank);
    EXPECT_EQ(rig.bankList.openMode, 1);
    EXPECT_TRUE(rig.links.opened.empty());
}

// The application's own roads to the preview's drag state: once the mouse buttons are up
// after a flagged mouse action (the browser's drag end, the idle step), it resets the
// preview's drop target (a drag that left without a leave or drop keeps no names or hot
// spot); and before a modal dialog, its drag-ghost hook ends the detail pick that the
// preview pick tool is dragging.
TEST(BrowserDragToPreview, TheApplicationResetsThePreviewsDragStateAndEndsItsDetailPick) {
    CDragRig rig;
    rig.browserList.entries[2].selected = true;
    const CDragRig::SSeen seen = rig.DragToPreview(rig.browser.GetViewer(), 2, QPoint(17, 23), false);
    ASSERT_TRUE(seen.entered);
    CAppOleDropTarget* target = rig.preview.GetDropTarget();
    // The browser's own end of the drag told the application already.
    EXPECT_EQ(QPoint(target->m_nHotSpotX, target->m_nHotSpotY), QPoint(-10, -10));
    // What a drag that never saw its leave or drop leaves behind goes at the idle step.
    target->m_fileNames = {u"/pictures/Scan 3.ruv"};
    target->m_nHotSpotX = 17;
    target->m_nHotSpotY = 23;
    rig.app.SetMouseUpPending();
    rig.app.OnIdle(0);
    EXPECT_TRUE(target->m_fileNames.empty());
    EXPECT_EQ(QPoint(target->m_nHotSpotX, target->m_nHotSpotY), QPoint(-10, -10));

    CPickingDetailWindow detail;
    CPreviewNeighbours neighbours = rig.preview.GetNeighbours();
    neighbours.detailWindow = &detail;
    rig.preview.SetNeighbours(neighbours);
    EXPECT_TRUE(ClearPreviewDragGhost());
    EXPECT_EQ(detail.ends, 1);
    // Nothing is picking any more: nothing more to end.
    EXPECT_TRUE(ClearPreviewDragGhost());
    EXPECT_EQ(detail.ends, 1);
    neighbours.detailWindow = nullptr;
    rig.preview.SetNeighbours(neighbours);
}
