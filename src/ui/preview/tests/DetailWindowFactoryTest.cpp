// The preview folder's tool-window factory builds the detail window tied to the preview view
// (the views' host answers from the preview; the window is the preview's detail neighbour)
// and passes every other kind to the factory installed before it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCursor>
#include <QDir>
#include <QFile>

#include "ui/preview/ImageConverterOffscreenPC.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/DetailWindowFactory.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewPickToolHandler.h"

namespace detail_window_factory_test {

// Draw settings with a picker radius of its own.
class CPickerSettings : public IPreviewDrawSettings {
public:
    CPreviewDrawSettings GetDrawSettings() override {
        CPreviewDrawSettings settings;
        settings.pickerSize = -3;
        return settings;
    }
};

class CRecordingFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager*, IPreviewViewLink*,
                                  CImageCorrection*) override {
        m_kinds.push_back(spec.m_kind);
        return nullptr;
    }
    std::vector<EToolWindow> m_kinds;
};

struct CFactoryFixture : public ::testing::Test {
    void SetUp() override {
        auto next = std::make_unique<CRecordingFactory>();
        recording = next.get();
        factory = std::make_unique<CDetailToolWindowFactory>(std::move(next));
        tools.SetTool(CToolManager::kCropTool, new CToolHandler(nullptr, QCursor(), nullptr));
        preview.SetToolManager(&tools);
        preview.resize(640, 480);
    }
    CToolManager tools;
    CPreview preview;
    CRecordingFactory* recording = nullptr;
    std::unique_ptr<CDetailToolWindowFactory> factory;
};

TEST_F(CFactoryFixture, BuildsTheDetailWindowAndPassesOtherKindsOn) {
    const CToolWindowSpec& spec = GetToolWindowSpec(EToolWindow::eDetail);
    std::unique_ptr<CToolWindow> tool(factory->CreateToolWindow(spec, &tools, &preview, nullptr));
    auto* window = dynamic_cast<TDetailWindow*>(tool.get());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(dynamic_cast<IDetailWindowLink*>(tool.get()), nullptr);
    EXPECT_EQ(tool->GetToolManager(), &tools);
    EXPECT_EQ(tool->GetView(), static_cast<IPreviewViewLink*>(&preview));
    EXPECT_EQ(tool->GetToolIndex(), spec.m_toolIndex);
    EXPECT_TRUE(recording->m_kinds.empty());

    EXPECT_EQ(factory->CreateToolWindow(GetToolWindowSpec(EToolWindow::eHistogram), &tools, &preview, nullptr),
              nullptr);
    EXPECT_EQ(recording->m_kinds, std::vector<EToolWindow>{EToolWindow::eHistogram});
}

TEST_F(CFactoryFixture, TheViewsHostAnswersFromThePreview) {
    std::unique_ptr<CToolWindow> tool(
        factory->CreateToolWindow(GetToolWindowSpec(EToolWindow::eDetail), &tools, &preview, nullptr));
    auto* window = dynamic_cast<TDetailWindow*>(tool.get());
    ASSERT_NE(window, nullptr);
    IDetailViewHost& host = *window;
    EXPECT_EQ(host.GetPreviewClientSize(), preview.viewport()->size());
    EXPECT_EQ(host.GetPreviewScrollSize(), preview.GetTotalSize());
    EXPECT_EQ(host.GetImageData(), preview.GetImageData());
    EXPECT_EQ(host.GetPreviewScrollPos(), preview.GetScrollPosition());
    EXPECT_FALSE(host.PreviewHasImage());
    // Without an off-screen picture there is no width limit and nothing for a drag to show.
    QSize dragSize(1, 1);
    EXPECT_EQ(host.GetOffscreenWidth(), 0x7FFFFFFF);
    EXPECT_EQ(host.GetDragPreviewImage(dragSize), nullptr);
    EXPECT_TRUE(dragSize.isEmpty());
    ASSERT_TRUE(preview.GetImageDIB().Create(32, 300, 200));
    EXPECT_EQ(host.GetOffscreenWidth(), 300);
    EXPECT_EQ(host.GetDragPreviewImage(dragSize), &preview.GetImageDIB());
    EXPECT_EQ(dragSize, QSize(300, 200));
    EXPECT_EQ(host.GetDragPreviewOrigin(), QPoint());
    // In high-resolution mode (the image reduced by 2) the picture holds the visible part: a
    // drag measures in the reduced image and places the picture where the renderer's view
    // rectangle begins in it.
    preview.SetScrollSizes(1600, 1200);
    preview.m_rcOffscreen = CRect(0, 0, 300, 200);
    preview.m_szHiresSource = QSize(3200, 2400);
    auto converter = std::make_shared<CImageConverterOffscreenPC>(nullptr);
    converter->SetDestination(CXRect(0, 0, 600, 400), 0, nullptr, nullptr);
    converter->SetSource(CXRect(400, 300, 1000, 700), nullptr);
    preview.SetHiresObjects(converter, nullptr);
    preview.m_bHiresMode = true;
    ASSERT_TRUE(preview.IsHiresActive());
    EXPECT_EQ(host.GetDragPreviewImage(dragSize), &preview.GetImageDIB());
    EXPECT_EQ(dragSize, QSize(1600, 1200));
    EXPECT_EQ(host.GetDragPreviewOrigin(), QPoint(200, 150));
    preview.m_bHiresMode = false;
    preview.SetHiresObjects(nullptr, nullptr);
    preview.SetHasImage(true);
    EXPECT_TRUE(host.PreviewHasImage());
    preview.SetHasImage(false);
    CPickerSettings settings;
    CPreviewNeighbours neighbours = preview.GetNeighbours();
    neighbours.drawSettings = &settings;
    preview.SetNeighbours(neighbours);
    EXPECT_EQ(host.GetPickerSize(), -3);
    neighbours.drawSettings = nullptr;
    preview.SetNeighbours(neighbours);

    // The current tool of the preview's manager is the views' current tool.
    tools.SelectTool(CToolManager::kCropTool);
    EXPECT_EQ(host.GetCurrentToolSlot(), CToolManager::kCropTool);
    EXPECT_FALSE(host.IsPreviewPickActive());
    tools.SelectTool(CToolManager::kPreviewPickTool);
    EXPECT_EQ(host.GetCurrentToolSlot(), CToolManager::kPreviewPickTool);
    EXPECT_TRUE(host.IsPreviewPickActive());
}

TEST_F(CFactoryFixture, TheWindowIsThePreviewsDetailNeighbourWhileItLives) {
    std::unique_ptr<CToolWindow> tool(
        factory->CreateToolWindow(GetToolWindowSpec(EToolWindow::eDetail), &tools, &preview, nullptr));
    auto* window = dynamic_cast<TDetailWindow*>(tool.get());
    ASSERT_NE(window, nullptr);
    IPreviewDetailWindow* neighbour = preview.GetNeighbours().detailWindow;
    ASSERT_NE(neighbour, nullptr);
    EXPECT_EQ(neighbour->HasView(), window->GetViewCount() > 0);

    // The preview's pick questions reach the window's pick tool of slot 5: active, it picks
    // only once its ghost follows the pointer (none here, the preview has no image).
    tools.SelectTool(CToolManager::kPreviewPickTool);
    EXPECT_NE(dynamic_cast<CPreviewPickToolHandler*>(tools.GetCurrentTool()), nullptr);
    EXPECT_FALSE(neighbour->IsPreviewPickPicking());
    EXPECT_FALSE(preview.IsDetailPickActive());
    tools.SelectTool(CToolManager::kCropTool);
    EXPECT_FALSE(neighbour->IsPreviewPickPicking());
    EXPECT_FALSE(preview.CancelDetailPick());
    neighbour->ActivatePickTool(false);
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);

    tool.reset();
    EXPECT_EQ(preview.GetNeighbours().detailWindow, nullptr);
}

// The window the program's factory makes keeps its arrangement in the ini file the factory
// names: the dialog's start reads it and the window's end writes it.
TEST(DetailWindowFactory, TheWindowReadsTheIniFileTheFactoryNames) {
    const QString path = QDir::temp().filePath(QStringLiteral("vantrel_detail_factory.ini"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[DetailWindow]\nNoofViews=3\nWindowLayout=1\n");
    }
    CToolManager tools;
    CPreview preview;
    preview.SetToolManager(&tools);
    CDetailToolWindowFactory factory(nullptr, [&path] { return path.toStdString(); });
    std::unique_ptr<CToolWindow> tool(
        factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eDetail), &tools, &preview, nullptr));
    auto* window = dynamic_cast<TDetailWindow*>(tool.get());
    ASSERT_NE(window, nullptr);
    tool->OnInitDialog();
    EXPECT_EQ(window->GetViews(), 3);
    EXPECT_EQ(window->GetLayout(), 1);
    // Its end writes the arrangement back.
    window->ChangeLayout(0);
    tool.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("WindowLayout=0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("NoofViews=3"))) << text.toStdString();
    file.close();
    QFile::remove(path);
}

} // namespace detail_window_factory_test
