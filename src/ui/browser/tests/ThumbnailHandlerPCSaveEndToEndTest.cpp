// Saving two scan files selected in the real viewer as TIFF through the desktop list, its save
// loop and a real export server: the target that exists and is kept is left alone, the other
// one is written and read back with tiffinfo.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/StreamFactory.h"
#include "pipeline/ImageCorrection.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerSaveFromRuvo.h"
#include "tasks/tests/ExportTestSupport.h"
#include "ui/browser/BrowserContext.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/ThumbnailSaveDialogs.h"
#include "ui/kit/KSFileDialog.h"

namespace thumbnail_pc_save_end_to_end_test {

namespace fs = std::filesystem;

// The scan's own setting: the whole 6 x 4 pixel picture at 254 pixels an inch, 16-bit RGB.
CImageSetting* WholeScanSetting() {
    auto* correction = new CImageCorrection;
    correction->m_mode = eColorModeRGB16;
    auto* description = new CImageDescription;
    description->m_resolution = 254;
    description->m_zoom = 100.0f;
    description->m_cropLeft = description->m_cropTop = 0.0f;
    description->m_cropRight = 0.06f;
    description->m_cropBottom = 0.04f;
    return new CImageSetting(correction, description);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ThumbnailHandlerPCSaveEndToEnd, AKeptTargetStaysAndTheOtherScanIsWrittenAsTiff) {
    CFileSpec::SetWindowsSeparator();
    if (gStreamFactory == nullptr)
        SetStreamFactory(new CStreamFactoryPC);
    const fs::path root = fs::temp_directory_path() / "vantrel_save_end_to_end";
    fs::remove_all(root);
    fs::create_directories(root / "shots");
    fs::create_directories(root / "out");
    CFileSpec a, b;
    a.SetPath((root / "shots").string() + "/");
    a.SetName("a.ruv");
    b = a;
    b.SetName("b.ruv");
    WriteScanFile(a, 6, 4);
    WriteScanFile(b, 6, 4);
    const fs::path kept = root / "out" / "a.tif";
    std::ofstream(kept) << "kept bytes";
    const auto keptTime = fs::last_write_time(kept) - std::chrono::hours(24);
    fs::last_write_time(kept, keptTime);

    CProfileColorManager colors{0};
    CFakeCaptureFlow exportFlow;
    CFakeCamera camera;
    CTaskManagerPC tasks;
    auto* source = new CFakeTiffSource;
    auto* imageData = new CImageDataPC(source);
    imageData->SetColorManager(&colors);
    ASSERT_NE(tasks.AddServer(new CTaskServerSaveFromRuvoPC(imageData, source, &exportFlow, &camera)), 0u);
    CCaptureFlow flow;
    flow.SetTaskManager(&tasks);

    QWidget window;
    window.resize(600, 400);
    auto* viewer = new CIconViewer(&window);
    {
        CThumbnailHandlerPC list(viewer);
        viewer->SetThumbnailHandler(&list);
        list.SetFlow(&flow);
        ASSERT_EQ(list.AddImageFile(a, CDateTime::Now(), CDateTime::Now()), 0);
        ASSERT_EQ(list.AddImageFile(b, CDateTime::Now(), CDateTime::Now()), 0);
        for (const CFileSpec& spec : {a, b})
            list.FindImage(spec, true)->AddSetting(WholeScanSetting());
        list.ApplyFilter(true);
        viewer->SelectAllThumbnails();
        ASSERT_EQ(list.CountSelected(), 2);

        CBrowserContext& context = GetBrowserContext();
        context.runSaveDialog = [](CSaveThumbnails& dialog) {
            dialog.m_nFormat = CThumbnailHandler::eOutputImage;
            return 1001;
        };
        std::vector<std::u16string> asked;
        context.runDuplicatesDialog = [&](std::vector<std::u16string>& existing, QWidget*) {
            asked = existing; // every existing target is kept
            return true;
        };
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CKSFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString((root / "out").string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        list.SaveSelected();
        context.runSaveDialog = nullptr;
        context.runDuplicatesDialog = nullptr;
        EXPECT_EQ(asked.size(), 1u);

        tasks.PollTasks();
        std::vector<std::string> queued;
        for (int i = 0; i < tasks.GetTaskCount(); ++i)
            if (auto* save = dynamic_cast<CTaskContextSaveFromRuvo*>(tasks.GetTaskAt(i)->fContext)) {
                queued.push_back(save->GetTarget().GetName());
                EXPECT_TRUE(tasks.WaitForTask(tasks.GetTaskAt(i)->GetTaskID()));
            }
        EXPECT_EQ(queued, std::vector<std::string>{"b.tif"}) << "the kept target's image is left out";
        tasks.PollTasks();
        viewer->SetThumbnailHandler(nullptr);
        list.SetFlow(nullptr);
    }
    delete viewer;
    EXPECT_EQ(ReadAll(kept), "kept bytes");
    EXPECT_EQ(fs::last_write_time(kept), keptTime);
    const fs::path written = root / "out" / "b.tif";
    ASSERT_TRUE(fs::exists(written));
    if (fs::exists("/usr/bin/tiffinfo")) {
        FILE* pipe = ::popen(("/usr/bin/tiffinfo '" + written.string() + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string info;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            info += buffer;
        ::pclose(pipe);
        EXPECT_NE(info.find("Image Width: 6 Image Length: 4"), std::string::npos) << info;
    }
    fs::remove_all(root);
}

} // namespace thumbnail_pc_save_end_to_end_test
