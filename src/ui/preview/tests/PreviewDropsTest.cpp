// Files dropped on the preview: a drop event on the real view reaching the drop handling,
// the choice between opening a raw scan file and laying a file over the preview, and the
// drops that change nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "ui/app/App.h"
#include "ui/frame/AppOleDropTarget.h"
#include "ui/frame/DropFileList.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewDrops.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CRecordingDropLinks : public IPreviewDropLinks {
public:
    bool HasCaptureFolder() override { return m_hasFolder; }
    int FindImageIndex(const CFileSpec&) override { return m_index; }
    bool RunDropDialog(bool overlayPreset, bool& open) override {
        m_presets.push_back(overlayPreset);
        open = m_answerOpen;
        return !m_cancel;
    }
    bool OpenCurrentImage(const CFileSpec&) override {
        ++m_opened;
        return true;
    }
    void LoadLiveVideoOverlay(const std::u16string& path) override { m_liveOverlays.push_back(path); }
    void OverlayImageLoaded() override {}
    bool IsShiftDown() override { return m_shift; }

    bool m_hasFolder = true;
    int m_index = 3;
    bool m_answerOpen = true;
    bool m_cancel = false;
    bool m_shift = false;
    std::vector<bool> m_presets;
    int m_opened = 0;
    std::vector<std::u16string> m_liveOverlays;
};

// A small picture saved under the name (its content tells its format).
std::u16string Picture(const QString& name) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = QDir::temp().filePath(name);
    image.save(path, "PNG");
    return path.toStdU16String();
}

struct DropRig {
    DropRig() : view(&window) {
        view.resize(500, 400);
        view.m_szImage = QSize(400, 300);
        view.m_rcImage = CRect(0, 0, 400, 300);
        view.SetDropLinks(&links);
        CPreview::DropChoice() = false;
    }
    void Reset() {
        delete view.m_pOverlay;
        view.m_pOverlay = nullptr;
        view.m_bOverlayMode = false;
        links = CRecordingDropLinks();
    }
    CApp app;
    CFakePreviewWindow window;
    CPreview view;
    CRecordingDropLinks links;
};

TEST(PreviewDropsTest, ADropEventOnTheViewLaysTheFirstFileOver) {
    DropRig rig;
    const std::u16string first = Picture("vantrel_drop_1.jpg");
    const std::u16string second = Picture("vantrel_drop_2.jpg");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdU16String(first)),
                  QUrl::fromLocalFile(QString::fromStdU16String(second))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(rig.view.GetDropTarget()->m_fileNames.size(), 2u);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_NE(rig.view.GetOverlay(), nullptr);
    EXPECT_EQ(rig.view.GetOverlay()->m_image.size(), QSize(40, 20));
    EXPECT_TRUE(rig.view.m_bOverlayMode);
    EXPECT_EQ(rig.links.m_liveOverlays, (std::vector<std::u16string>{first}));
    EXPECT_TRUE(rig.links.m_presets.empty());
    // A drag with neither the private format nor files is refused.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.view.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(PreviewDropsTest, APrivateFormatDropOpensItsFirstNameAndWantsTheFormatAndData) {
    DropRig rig;
    const std::u16string first = Picture("vantrel_private_1.jpg");
    const QString format = QString::fromStdString(rig.view.GetDropTarget()->m_clipboardFormat);
    auto block = [](const std::vector<std::u16string>& names) {
        QByteArray bytes(4, '\7');
        for (const std::u16string& name : names)
            bytes.append(reinterpret_cast<const char*>(name.c_str()), static_cast<int>((name.size() + 1) * 2));
        return bytes.append(2, '\0');
    };
    QMimeData other;
    other.setData(QStringLiteral("application/x-other"), block({first}));
    QMimeData empty;
    empty.setData(format, QByteArray());
    EXPECT_FALSE(rig.view.OnDrop(nullptr));
    EXPECT_FALSE(rig.view.OnDrop(&other));
    EXPECT_FALSE(rig.view.OnDrop(&empty));
    EXPECT_EQ(rig.view.GetOverlay(), nullptr);
    QMimeData named;
    named.setData(format, block({first, u"/no/such/second.jpg"}));
    EXPECT_TRUE(rig.view.OnDrop(&named));
    ASSERT_NE(rig.view.GetOverlay(), nullptr);
    EXPECT_EQ(rig.view.GetOverlay()->m_image.size(), QSize(40, 20));
    EXPECT_EQ(rig.links.m_liveOverlays, (std::vector<std::u16string>{first}));
}

TEST(PreviewDropsTest, RawScanFilesOfTheCaptureFolderAskOrReuseTheChoice) {
    DropRig rig;
    const std::u16string raw = Picture("vantrel_drop.RUV");
    // The dialog, preset to the last choice (open), answers open.
    EXPECT_TRUE(rig.view.OpenDroppedFile(raw));
    EXPECT_EQ(rig.links.m_presets, (std::vector<bool>{false}));
    EXPECT_EQ(rig.links.m_opened, 1);
    EXPECT_EQ(rig.view.GetOverlay(), nullptr);
    // It answers overlay: the choice is remembered and the next dialog starts there.
    rig.Reset();
    rig.links.m_answerOpen = false;
    EXPECT_TRUE(rig.view.OpenDroppedFile(raw));
    EXPECT_NE(rig.view.GetOverlay(), nullptr);
    EXPECT_TRUE(CPreview::DropChoice());
    rig.Reset();
    rig.links.m_cancel = true;
    EXPECT_FALSE(rig.view.OpenDroppedFile(raw));
    EXPECT_EQ(rig.links.m_presets, (std::vector<bool>{true}));
    EXPECT_EQ(rig.view.GetOverlay(), nullptr);
    EXPECT_EQ(rig.links.m_opened, 0);
    EXPECT_TRUE(CPreview::DropChoice());
    // Shift reuses the choice without a dialog.
    rig.Reset();
    rig.links.m_shift = true;
    EXPECT_TRUE(rig.view.OpenDroppedFile(raw));
    EXPECT_TRUE(rig.links.m_presets.empty());
    EXPECT_NE(rig.view.GetOverlay(), nullptr);
    EXPECT_EQ(rig.links.m_opened, 0);
}

TEST(PreviewDropsTest, OtherFilesAndRawFilesElsewhereBecomeTheOverlay) {
    DropRig rig;
    const std::u16string jpeg = Picture("vantrel_drop.jpg");
    EXPECT_TRUE(rig.view.OpenDroppedFile(jpeg));
    EXPECT_TRUE(rig.links.m_presets.empty());
    EXPECT_NE(rig.view.GetOverlay(), nullptr);
    rig.Reset();
    CPreview::DropChoice() = false;
    rig.links.m_index = -1;
    rig.view.m_bDropRawAsOverlay = false;
    EXPECT_TRUE(rig.view.OpenDroppedFile(Picture("vantrel_elsewhere.ruv")));
    EXPECT_TRUE(rig.links.m_presets.empty());
    EXPECT_EQ(rig.links.m_opened, 0);
    EXPECT_NE(rig.view.GetOverlay(), nullptr);
    EXPECT_FALSE(rig.view.m_bDropRawAsOverlay);
}

TEST(PreviewDropsTest, NothingHappensWithoutAnIdleApplication) {
    CFakePreviewWindow window;
    CPreview view(&window);
    CRecordingDropLinks links;
    view.SetDropLinks(&links);
    ASSERT_EQ(CApp::GetApp(), nullptr);
    EXPECT_FALSE(view.OpenDroppedFile(Picture("vantrel_drop.jpg")));
    EXPECT_EQ(view.GetOverlay(), nullptr);
    EXPECT_EQ(links.m_opened, 0);
}

} // namespace
