// Saving and processing selected images: output names, the tasks a save queues for each
// output kind, export jobs that remove their images only when every save succeeded, and the
// images the processing operations pass over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "tasks/ExportJob.h"
#include "settings/Preferences.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServer.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/SmallRawFile.h"

namespace selected_images_save_test {

namespace fs = std::filesystem;

// A save server that never runs: queued saves stay listed.
class CIdleSaveServer : public CTaskServer {
public:
    CIdleSaveServer() : CTaskServer("Idle save server", kTaskContextSaveFromRuvo) {}
    void RunTask() override { SignalTaskDone(0); }
};

// The list with a recorded error box.
class CSaveList : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;
    void ShowErrorText(const std::string& text) override { m_errors.push_back(text); }
    std::vector<std::string> m_errors;
};

class SelectedImagesSave : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_root = fs::temp_directory_path() / "vantrel-save-selected" /
                 (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "capture");
        fs::create_directories(m_root / "out");
        m_list = std::make_unique<CSaveList>(m_root / "capture");
        m_list->SetFlow(&m_flow);
        m_flow.SetThumbnailHandler(m_list.get());
        m_tasks = std::make_unique<CTaskManagerPC>();
        m_flow.SetTaskManager(m_tasks.get());
        ASSERT_NE(m_tasks->AddServer(new CIdleSaveServer), 0u);
        m_list->m_OutputFolder.SetPath((m_root / "out").string() + "/");
    }
    void TearDown() override {
        m_list.reset();
        m_flow.SetTaskManager(nullptr);
        m_tasks.reset();
        fs::remove_all(m_root);
    }

    // A raw file of that width (kind 1 a camera capture, 0 a scan), listed and selected.
    void AddFile(const std::string& name, int kind = 1, std::uint32_t width = 4) {
        const CFileSpec spec = m_list->In(name);
        CRawImageFile file(spec);
        file.SetWidth(width);
        file.SetHeight(1);
        ASSERT_EQ(file.Open(false), 0);
        CStream* image = file.CreateImageData(width * 6);
        ASSERT_NE(image, nullptr);
        const std::vector<std::int16_t> samples(width * 3);
        WriteShortArray(image, samples.data(), static_cast<int>(samples.size()));
        CSourceInfo source;
        source.SetKind(kind);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
        ASSERT_EQ(m_list->AddImageFile(spec, CDateTime::Now(), CDateTime::Now()), 0);
        m_list->ApplyFilter(true);
        m_list->FindImage(spec, true)->SetSelected(true);
    }
    // The queued save contexts: (target name, number of sources).
    std::vector<std::pair<std::string, std::size_t>> QueuedSaves() {
        std::vector<std::pair<std::string, std::size_t>> saves;
        for (int i = 0; i < m_tasks->GetTaskCount(); ++i)
            if (auto* context = dynamic_cast<CTaskContextSaveFromRuvo*>(m_tasks->GetTaskAt(i)->fContext))
                saves.emplace_back(context->GetTarget().GetName(), context->GetSourceCount());
        return saves;
    }

    fs::path m_root;
    CCaptureFlow m_flow;
    std::unique_ptr<CTaskManagerPC> m_tasks;
    std::unique_ptr<CSaveList> m_list;
};

TEST_F(SelectedImagesSave, OutputNames) {
    struct Case {
        std::int32_t kind;
        bool jpeg;
        std::string expected;
    } cases[] = {
        {CThumbnailHandler::eOutputImage, false, "Trip 0001.tif"},
        {CThumbnailHandler::eOutputImage, true, "Trip 0001.jpg"},
        {CThumbnailHandler::eOutputPreviewTIFF, false, "Trip 0001_prv.tif"},
        {CThumbnailHandler::eOutputDNG, true, "Trip 0001.dng"},
        {CThumbnailHandler::eOutputLayered, false, ""},
    };
    for (const Case& c : cases) {
        m_list->m_OutputKind = c.kind;
        m_list->m_OutputJPEG = c.jpeg;
        CFileSpec out;
        m_list->MakeOutputSpec(&out, m_list->In("Trip 0001.ruv"));
        EXPECT_EQ(out.GetPath(), m_list->m_OutputFolder.GetPath());
        EXPECT_EQ(out.GetName(), c.expected) << c.kind;
    }
}

TEST_F(SelectedImagesSave, LayeredDocumentIsOneTaskDngOneTaskPerImage) {
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv"})
        AddFile(name);
    m_list->m_OutputKind = CThumbnailHandler::eOutputLayered;
    m_list->m_OutputFolder.SetName("layers.psd");
    m_list->BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
    EXPECT_EQ(m_list->SaveImages(), 0);
    EXPECT_EQ(QueuedSaves(), (std::vector<std::pair<std::string, std::size_t>>{{"layers.psd", 3}}));

    TearDown();
    SetUp();
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv"})
        AddFile(name);
    m_list->m_OutputKind = CThumbnailHandler::eOutputDNG;
    m_list->m_OutputFolder.SetName("");
    m_list->BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
    EXPECT_EQ(m_list->SaveImages(), 0);
    EXPECT_EQ(QueuedSaves(),
              (std::vector<std::pair<std::string, std::size_t>>{{"a.dng", 1}, {"b.dng", 1}, {"c.dng", 1}}));
    EXPECT_EQ(m_list->GetWorkCount(), 0);
}

// The layered file is opened in the linked application when the preferences ask for it.
TEST_F(SelectedImagesSave, TheLayeredFileOpensInTheLinkedApplicationByThePreferences) {
    for (const bool useLink : {false, true}) {
        SCOPED_TRACE(useLink);
        TearDown();
        SetUp();
        CPreferences preferences;
        preferences.SetUseLink(useLink);
        m_flow.SetFlowPreferences(&preferences);
        AddFile("a.ruv");
        AddFile("b.ruv");
        m_list->m_OutputKind = CThumbnailHandler::eOutputLayered;
        m_list->m_OutputFolder.SetName("layers.psd");
        m_list->BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
        ASSERT_EQ(m_list->SaveImages(), 0);
        ASSERT_EQ(QueuedSaves(), (std::vector<std::pair<std::string, std::size_t>>{{"layers.psd", 2}}));
        const CTaskContextSaveFromRuvo* context = nullptr;
        for (int i = 0; i < m_tasks->GetTaskCount() && context == nullptr; ++i)
            context = dynamic_cast<CTaskContextSaveFromRuvo*>(m_tasks->GetTaskAt(i)->fContext);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->GetOpenResult(), useLink);
        EXPECT_FALSE(context->GetStoreSetting());
        m_flow.SetFlowPreferences(nullptr);
    }
}

TEST_F(SelectedImagesSave, ExportJobRemovesItsImagesOnlyWhenEverySaveSucceeded) {
    for (bool failOne : {false, true}) {
        SCOPED_TRACE(failOne ? "one save failed" : "every save done");
        TearDown();
        SetUp();
        AddFile("a.ruv");
        AddFile("b.ruv");
        m_list->m_CreateExportJob = true;
        m_list->m_RemoveAfterExport = true;
        m_list->m_JobName = "J1";
        m_list->BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
        ASSERT_EQ(m_list->SaveImages(), 0);
        ASSERT_EQ(m_list->m_ExportJobs.size(), 1u);
        CExportJob* job = m_list->m_ExportJobs.front();
        ASSERT_EQ(job->GetEntryCount(), 2u);
        EXPECT_EQ(QueuedSaves().size(), 2u);

        CFileSpec first;
        CFileSpec second;
        m_list->MakeOutputSpec(&first, m_list->In("a.ruv"));
        m_list->MakeOutputSpec(&second, m_list->In("b.ruv"));
        job->MarkWritten(first, true);
        m_list->FinishExportJob(job); // not complete: nothing happens
        ASSERT_EQ(m_list->m_ExportJobs.size(), 1u);
        job->MarkWritten(second, !failOne);
        m_list->FinishExportJob(job);
        EXPECT_TRUE(m_list->m_ExportJobs.empty());
        EXPECT_TRUE(fs::exists(m_root / "out" / "job.inf"));
        EXPECT_EQ(m_list->GetCount(true), failOne ? 2 : 0);
        EXPECT_EQ(fs::exists(m_root / "capture" / "a.ruv"), failOne);
        EXPECT_EQ(fs::exists(m_root / "capture" / "b.ruv"), failOne);
        EXPECT_EQ(m_list->m_errors.size(), failOne ? 1u : 0u);
    }
}

TEST_F(SelectedImagesSave, NeighbourToOpen) {
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv"})
        AddFile(name);
    struct Case {
        std::string current;
        bool forward;
        std::int16_t expected;
    } cases[] = {
        {"", true, 0}, {"", false, 0}, {"a.ruv", true, 1}, {"b.ruv", false, 0},
        {"c.ruv", true, -1}, {"a.ruv", false, -1}, {"gone.ruv", true, 0},
    };
    for (const Case& c : cases) {
        m_flow.SetCurrentFile(c.current.empty() ? CFileSpec() : m_list->In(c.current));
        EXPECT_EQ(m_list->FindNeighbourIndex(c.forward), c.expected) << c.current << " " << c.forward;
    }
}

TEST_F(SelectedImagesSave, UnprocessPassesOverSmallCapturesAndScans) {
    AddFile("wide.ruv", 1, 1000);
    AddFile("narrow.ruv", 1, 999);
    AddFile("scan.ruv", 0, 2000);
    m_list->m_calls.clear();
    m_list->UnprocessImages();
    // RefreshImage of the folder list counts as an image window update.
    EXPECT_EQ(m_list->m_calls["UpdateImageWindow"], 1);

    m_list->PreprocessImages();
    ASSERT_EQ(m_list->m_errors.size(), 1u);
    EXPECT_NE(m_list->m_errors[0].find("deprecated"), std::string::npos);
}

} // namespace selected_images_save_test
