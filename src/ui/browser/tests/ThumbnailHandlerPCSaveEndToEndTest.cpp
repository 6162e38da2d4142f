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
#include <utility>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureFlowPC.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerSaveFromRuvo.h"
#include "tasks/tests/ExportTestSupport.h"
#include "testing/UnfinishedLeftovers.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserContext.h"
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

// Answers Yes to every question.
class CAgreeingPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        CHeadlessMessageBoxPresenter::ShowBox(request);
        questions.push_back(request.m_text);
        return (request.m_type & MB_YESNO) == MB_YESNO ? IDYES : IDOK;
    }
    std::vector<std::u16string> questions;
};

// An export job with its sources to be removed: the save server finishes each save through
// the desktop capture flow, which hands the complete job to the list that made it. The job
// file is written, the raw files are deleted and the list forgets them.
TEST(ThumbnailHandlerPCSaveEndToEnd, TheSaveServerHandsTheCompleteExportJobToTheList) {
    CFileSpec::SetWindowsSeparator();
    if (gStreamFactory == nullptr)
        SetStreamFactory(new CStreamFactoryPC);
    const fs::path root = fs::temp_directory_path() / "vantrel_save_export_job";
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

    CAgreeingPresenter presenter;
    SetMessageBoxPresenter(&presenter);
    CProfileColorManager colors{0};
    CFakeCamera camera;
    CTaskManagerPC tasks;
    CCaptureFlowPC flow(nullptr, nullptr, nullptr);
    flow.SetTaskManager(&tasks);
    auto* source = new CFakeTiffSource;
    auto* imageData = new CImageDataPC(source);
    imageData->SetColorManager(&colors);
    ASSERT_NE(tasks.AddServer(new CTaskServerSaveFromRuvoPC(imageData, source, &flow, &camera)), 0u);
    {
        CThumbnailHandlerPC list(nullptr);
        list.SetFlow(&flow);
        flow.SetThumbnailHandler(&list);
        ASSERT_EQ(list.AddImageFile(a, CDateTime::Now(), CDateTime::Now()), 0);
        ASSERT_EQ(list.AddImageFile(b, CDateTime::Now(), CDateTime::Now()), 0);
        for (const CFileSpec& spec : {a, b})
            list.FindImage(spec, true)->AddSetting(WholeScanSetting());
        list.ApplyFilter(true);
        for (int i = 0; i < 2; ++i)
            list.SetSelected(i, true);
        list.m_OutputFolder.SetPath((root / "out").string() + "/");
        list.m_OutputKind = CThumbnailHandler::eOutputImage;
        list.m_UseOwnSettings = true;
        list.m_CreateExportJob = true;
        list.m_RemoveAfterExport = true;
        list.m_JobName = "J1";
        ASSERT_EQ(list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr), 2);
        ASSERT_EQ(list.SaveImages(), 0);
        ASSERT_EQ(list.m_ExportJobs.size(), 1u);

        tasks.PollTasks();
        int saves = 0;
        for (int i = 0; i < tasks.GetTaskCount(); ++i)
            if (dynamic_cast<CTaskContextSaveFromRuvo*>(tasks.GetTaskAt(i)->fContext)) {
                ++saves;
                EXPECT_TRUE(tasks.WaitForTask(tasks.GetTaskAt(i)->GetTaskID()));
            }
        EXPECT_EQ(saves, 2);
        for (int round = 0; round < 50 && !list.m_ExportJobs.empty(); ++round) {
            tasks.PollTasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(list.m_ExportJobs.empty()) << "the list finished its job";
        EXPECT_EQ(presenter.questions.size(), 1u) << "the removal of the sources was asked once";
        EXPECT_EQ(list.GetCount(true), 0) << "the saved images left the list";
        flow.SetThumbnailHandler(nullptr);
        list.SetFlow(nullptr);
    }
    SetMessageBoxPresenter(nullptr);
    EXPECT_TRUE(fs::exists(root / "out" / "a.tif"));
    EXPECT_TRUE(fs::exists(root / "out" / "b.tif"));
    EXPECT_TRUE(fs::exists(root / "out" / "job.inf"));
    EXPECT_FALSE(fs::exists(root / "shots" / "a.ruv"));
    EXPECT_FALSE(fs::exists(root / "shots" / "b.ruv"));
    fs::remove_all(root);
}

// A batch save as the list queues it: while its saves wait nothing stands under their
// targets (a file being replaced keeps its bytes), a save removed while waiting leaves
// nothing, and the other one replaces its target whole.
TEST(ThumbnailHandlerPCSaveEndToEnd, ATargetTakesItsNewFileOnlyWhenItsSaveIsWhole) {
    CFileSpec::SetWindowsSeparator();
    if (gStreamFactory == nullptr)
        SetStreamFactory(new CStreamFactoryPC);
    const fs::path root = fs::temp_directory_path() / "vantrel_save_whole";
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
    const fs::path replaced = root / "out" / "a.tif";
    std::ofstream(replaced) << "the old picture";
    const fs::path out = root / "out";

    CProfileColorManager colors{0};
    CFakeCamera camera;
    CTaskManagerPC tasks;
    CCaptureFlowPC flow(nullptr, nullptr, nullptr);
    flow.SetTaskManager(&tasks);
    auto* source = new CFakeTiffSource;
    auto* imageData = new CImageDataPC(source);
    imageData->SetColorManager(&colors);
    ASSERT_NE(tasks.AddServer(new CTaskServerSaveFromRuvoPC(imageData, source, &flow, &camera)), 0u);
    {
        CThumbnailHandlerPC list(nullptr);
        list.SetFlow(&flow);
        flow.SetThumbnailHandler(&list);
        ASSERT_EQ(list.AddImageFile(a, CDateTime::Now(), CDateTime::Now()), 0);
        ASSERT_EQ(list.AddImageFile(b, CDateTime::Now(), CDateTime::Now()), 0);
        for (const CFileSpec& spec : {a, b})
            list.FindImage(spec, true)->AddSetting(WholeScanSetting());
        list.ApplyFilter(true);
        for (int i = 0; i < 2; ++i)
            list.SetSelected(i, true);
        list.m_OutputFolder.SetPath(out.string() + "/");
        list.m_OutputKind = CThumbnailHandler::eOutputImage;
        list.m_UseOwnSettings = true;
        tasks.HoldWaitingTasks(true);
        ASSERT_EQ(list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr), 2);
        ASSERT_EQ(list.SaveImages(), 0);
        tasks.PollTasks();

        EXPECT_EQ(ReadAll(replaced), "the old picture");
        EXPECT_FALSE(fs::exists(out / "b.tif"));
        EXPECT_EQ(vantrel_testing::UnfinishedLeftoversIn(out.string()).size(), 2u);
        std::uint32_t saveA = 0, saveB = 0;
        for (int i = 0; i < tasks.GetTaskCount(); ++i)
            if (auto* save = dynamic_cast<CTaskContextSaveFromRuvo*>(tasks.GetTaskAt(i)->fContext))
                (save->GetTarget().GetName() == "a.tif" ? saveA : saveB) = tasks.GetTaskAt(i)->GetTaskID();
        ASSERT_NE(saveA, 0u);
        ASSERT_NE(saveB, 0u);
        EXPECT_EQ(tasks.RemoveTask(saveB), 0);
        EXPECT_FALSE(fs::exists(out / "b.tif"));
        EXPECT_EQ(vantrel_testing::UnfinishedLeftoversIn(out.string()).size(), 1u);

        tasks.HoldWaitingTasks(false);
        tasks.PollTasks();
        EXPECT_TRUE(tasks.WaitForTask(saveA));
        tasks.PollTasks();
        flow.SetThumbnailHandler(nullptr);
        list.SetFlow(nullptr);
    }
    EXPECT_FALSE(fs::exists(out / "b.tif"));
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(out.string()).empty());
    if (fs::exists("/usr/bin/tiffinfo")) {
        FILE* pipe = ::popen(("/usr/bin/tiffinfo '" + replaced.string() + "' 2>&1").c_str(), "r");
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

// The width and height of a baseline JPEG's frame header (0, 0 when there is none).
std::pair<int, int> JpegFrameSize(const std::string& bytes) {
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xC0) {
            const auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
            return {at(i + 7) << 8 | at(i + 8), at(i + 5) << 8 | at(i + 6)};
        }
    return {0, 0};
}

// "Preview images" with the JPEG choice: the list hands each selected file to the flow, which
// finds it in the list again and writes its stored 8-bit preview as "<name>.jpg" into the
// output folder; a file the list does not hold gets nothing.
TEST(ThumbnailHandlerPCSaveEndToEnd, PreviewImagesAsJpegWriteEachSelectedCapturesStoredPreview) {
    CFileSpec::SetWindowsSeparator();
    if (gStreamFactory == nullptr)
        SetStreamFactory(new CStreamFactoryPC);
    const fs::path root = fs::temp_directory_path() / "vantrel_save_preview_jpeg";
    fs::remove_all(root);
    fs::create_directories(root / "shots");
    fs::create_directories(root / "out");
    CFileSpec shot;
    shot.SetPath((root / "shots").string() + "/");
    shot.SetName("shot.ruv");
    WriteCaptureFile(shot, 24, 20);
    CFileSpec stranger = shot;
    stranger.SetName("stranger.ruv");
    WriteCaptureFile(stranger, 24, 20);

    CCaptureFlowPC flow(nullptr, nullptr, nullptr);
    CFileSpec out;
    out.SetPath((root / "out").string() + "/");
    {
        CThumbnailHandlerPC list(nullptr);
        list.SetFlow(&flow);
        flow.SetThumbnailHandler(&list);
        ASSERT_EQ(list.AddImageFile(shot, CDateTime::Now(), CDateTime::Now()), 0);
        list.ApplyFilter(true);
        list.SetSelected(0, true);
        list.m_OutputFolder = out;
        list.m_OutputKind = CThumbnailHandler::eOutputPreviewTIFF;
        list.m_OutputJPEG = true;
        list.m_OutputOption = 1023;
        ASSERT_EQ(list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr), 1);
        list.SaveImages();
        EXPECT_EQ(flow.WritePreviewFile(stranger, out, 1, 1023), -1);
        flow.SetThumbnailHandler(nullptr);
        list.SetFlow(nullptr);
    }
    const std::string jpeg = ReadAll(root / "out" / "shot.jpg");
    ASSERT_GE(jpeg.size(), 4u) << "no JPEG of the selected capture's preview";
    EXPECT_EQ(jpeg.substr(0, 2), std::string("\xFF\xD8", 2));
    // The preview is 6 pixels wide and 4 high: the JPEG keeps the width's multiple of 4.
    EXPECT_EQ(JpegFrameSize(jpeg), std::make_pair(4, 4));
    EXPECT_FALSE(fs::exists(root / "out" / "stranger.jpg"));
    fs::remove_all(root);
}

} // namespace thumbnail_pc_save_end_to_end_test
