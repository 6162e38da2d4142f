// The capture flow's shot results and its queue: error messages, the crop at a capture mode
// change, the space a development needs, waiting and starting captures, and the list ticks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/PictureGeometry.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "testing/FolderThumbnailHandler.h"

namespace capture_queue_test {

class CRecordingList : public ICaptureImageList {
public:
    std::int64_t GetFreeSpaceKB() override { return freeKB; }
    void SetFileProgress(const CFileSpec& file, int value) override {
        progress.push_back(file.GetName() + "=" + std::to_string(value));
    }
    void UpdateView() override { ++viewUpdates; }
    std::vector<CFileSpec> EnumerateFiles() override { return files; }
    void RefreshFile(const CFileSpec&) override {}
    void SelectFile(const CFileSpec* file) override { selected = file != nullptr ? file->GetName() : "<none>"; }
    void RemoveFile(const CFileSpec& file) override { removed.push_back(file.GetName()); }

    std::int64_t freeKB = 1 << 30;
    int viewUpdates = 0;
    std::vector<CFileSpec> files;
    std::vector<std::string> progress;
    std::vector<std::string> removed;
    std::string selected;
};

// A capture that records the order its development was started in.
class CRecordedCapture : public CActiveCapture {
public:
    CRecordedCapture(CCaptureFlow* owner, const CFileSpec& file, std::vector<int>& starts)
        : CActiveCapture(owner, nullptr, 0, file, 0, true), m_starts(starts) {}
    std::int16_t CreateFull() override {
        m_starts.push_back(GetId());
        return 0;
    }
    std::vector<int>& m_starts;
};

class CQueueFlow : public CCaptureFlow {
public:
    CActiveCapture* CreateActiveCapture(CCamera*, const CFileSpec& file, int mode, bool) override {
        modes.push_back(mode);
        return new CRecordedCapture(this, file, starts);
    }
    std::vector<int> modes;
    void ShowGroupMessage(const char* group, int index) override {
        messages.push_back(std::string(group) + " " + std::to_string(index));
    }
    std::vector<int> starts;
    std::vector<std::string> messages;
};

CFileSpec TempSpec(const std::string& folder) {
    CFileSpec spec("*temp*");
    spec.SetPath(folder);
    return spec;
}

TEST(CaptureQueue, CaptureErrorMessagesAndTheNotReadyCase) {
    struct Case {
        int code, message;
    };
    for (const Case c : {Case{2, 10}, Case{-1, 1}, Case{-2, 11}, Case{-3, 2}, Case{-4, 3}, Case{-5, 4}, Case{-6, 5},
                         Case{-8, 6}, Case{-9, 7}, Case{-14, 12}, Case{-16, 8}, Case{-17, 9}, Case{-22, 13},
                         Case{0, 0}, Case{1, 0}, Case{-7, 0}, Case{-23, 0}})
        EXPECT_EQ(CCaptureFlow::CaptureErrorMessage(c.code), c.message) << c.code;
    EXPECT_EQ(CCaptureFlow::CaptureResultMessage(-4, false), 8);
    EXPECT_EQ(CCaptureFlow::CaptureResultMessage(-4, true), 3);
    EXPECT_EQ(CCaptureFlow::CaptureResultMessage(-9, false), 7);
}

TEST(CaptureQueue, ACropSurvivesOnlyModeChangesThatKeepTheResolution) {
    struct Case {
        int from, to;
        bool cleared;
    };
    for (const Case c : {Case{2, 0, true}, Case{0, 2, true}, Case{1, 2, true}, Case{0, 1, false}, Case{2, 2, false},
                         Case{1, 0, false}}) {
        CImageDescription description;
        description.m_captureType = static_cast<std::uint32_t>(c.from);
        description.m_cropLeft = 1.0f;
        description.m_cropRight = 2.0f;
        description.m_cropTop = 3.0f;
        description.m_cropBottom = 4.0f;
        EXPECT_EQ(CCaptureFlow::SwitchCaptureMode(description, c.to), c.cleared) << c.from << "->" << c.to;
        EXPECT_EQ(description.m_cropBottom, c.cleared ? 0.0f : 4.0f);
        EXPECT_EQ(description.m_cropLeft, c.cleared ? 0.0f : 1.0f);
        EXPECT_EQ(description.m_captureType, static_cast<std::uint32_t>(c.to));
    }
}

TEST(CaptureQueue, ShotSpaceAndDevelopmentSpace) {
    const std::uint64_t estimate = 100ull * 1024 * 1024;
    EXPECT_FALSE(CCaptureFlow::HasSpaceForShot(102499, estimate));
    EXPECT_TRUE(CCaptureFlow::HasSpaceForShot(102500, estimate));

    SPictureGeometry geometry;
    geometry.width = 4000;
    geometry.height = 3000;
    EXPECT_EQ(CCaptureFlow::DevelopmentSpaceKB(4000, &geometry, 0, 0), 568636);
    geometry.width = 4001;
    EXPECT_EQ(CCaptureFlow::DevelopmentSpaceKB(4001, &geometry, 0, 0), 568865);
    // The crop of each edge comes off before doubling.
    geometry.width = 4010;
    geometry.leftCrop = 4;
    geometry.rightCrop = 6;
    geometry.height = 3002;
    geometry.topCrop = 2;
    EXPECT_EQ(CCaptureFlow::DevelopmentSpaceKB(4000, &geometry, 0, 0), 568636);
}

class CaptureQueueFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_geometry.width = 4000;
        m_geometry.height = 3000;
        m_camera.GetCaptureInfo().m_geometry = &m_geometry;
        m_flow.SetCamera(&m_camera);
        m_flow.SetImageList(&m_list);
        m_list.files = {TempSpec("/a"), CFileSpec("Shot 001.ruv"), TempSpec("/b")};
    }
    void TearDown() override { m_camera.GetCaptureInfo().m_geometry = nullptr; }

    CManualClock m_clock;
    CClockedTestCamera m_camera{m_clock};
    SPictureGeometry m_geometry;
    CRecordingList m_list;
    CQueueFlow m_flow;
};

TEST_F(CaptureQueueFlowTest, TemporaryShotsFoundAtStartWaitUntilThereIsSpaceAndStartInOrder) {
    m_flow.AdoptTemporaryShots();
    m_flow.AdoptTemporaryShots(); // found again: not adopted twice
    EXPECT_EQ(m_flow.GetWaitingIds(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(m_flow.GetNextCaptureId(), 3);
    EXPECT_EQ(m_flow.FindCapture(TempSpec("/b"))->GetId(), 2);
    EXPECT_EQ(m_flow.FindCapture(CFileSpec("Shot 001.ruv")), nullptr);
    EXPECT_EQ(m_flow.FirstWaitingCapture()->GetId(), 1);

    m_list.freeKB = 568635;
    m_flow.OnCaptureTick();
    m_flow.OnCaptureTick();
    EXPECT_EQ(m_flow.messages, (std::vector<std::string>{"Processing 2"}));
    EXPECT_TRUE(m_flow.starts.empty());
    EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);

    m_list.freeKB = 568636;
    m_flow.OnCaptureTick();
    EXPECT_EQ(m_flow.starts, (std::vector<int>{1}));
    ASSERT_NE(m_flow.GetCurrentCapture(), nullptr);
    EXPECT_EQ(m_flow.GetCurrentCapture()->GetId(), 1);
    // Its development's progress is the current file's only when it is that file.
    float fraction = -1.0f;
    m_flow.SetCurrentFile(TempSpec("/b"));
    EXPECT_FALSE(m_flow.GetCurrentFileCaptureProgress(fraction));
    m_flow.SetCurrentFile(TempSpec("/a"));
    EXPECT_TRUE(m_flow.GetCurrentFileCaptureProgress(fraction));
    EXPECT_EQ(fraction, 0.0f);
    m_flow.SetCurrentFile(CFileSpec());
    // The second waits while the first is current; the first one's progress shows.
    m_flow.OnCaptureTick();
    EXPECT_EQ(m_flow.starts, (std::vector<int>{1}));
    EXPECT_EQ(m_list.progress.back(), "*temp*=0");
    // Released (not busy): the next tick starts the first waiting one again, in id order.
    EXPECT_TRUE(m_flow.ReleaseCurrentCapture(false));
    EXPECT_EQ(m_list.progress.back(), "*temp*=-1");
    m_flow.DeleteCapture(m_flow.FirstWaitingCapture());
    m_flow.OnCaptureTick();
    EXPECT_EQ(m_flow.starts, (std::vector<int>{1, 2}));
    // A low-space warning is shown again after space was found once.
    m_list.freeKB = 0;
    m_flow.ReleaseCurrentCapture(false);
    m_flow.OnCaptureTick();
    EXPECT_EQ(m_flow.messages.size(), 2u);
}

TEST_F(CaptureQueueFlowTest, AdoptedShotsTakeTheTemporaryModeOfTheFlowAndTheCorrectionRecord) {
    CImageCorrection correction;
    CImageDataPC data;
    data.SetCorrection(&correction);
    const struct {
        bool withImageData;
        bool toTemporary;
        std::uint8_t recordFlag;
        int mode;
    } cases[] = {
        {false, false, 0, 1}, {true, false, 0, 1}, {true, false, 1, 2}, {true, true, 1, 0}, {true, true, 0, 0},
    };
    for (const auto& c : cases) {
        CQueueFlow flow;
        flow.SetCamera(&m_camera);
        flow.SetImageList(&m_list);
        flow.SetFlowImageData(c.withImageData ? &data : nullptr);
        flow.SetCaptureToTemporary(c.toTemporary);
        correction.m_temporaryMode = c.recordFlag;
        EXPECT_EQ(flow.GetTempFileMode(), c.mode);
        flow.AdoptTemporaryShots();
        EXPECT_EQ(flow.modes, (std::vector<int>{c.mode, c.mode}));
    }
    data.SetCorrection(nullptr);
}

TEST_F(CaptureQueueFlowTest, AFinishedFileIsNotDevelopedAgainAndTheViewUpdatesEvery51stTick) {
    m_flow.SetCamera(nullptr);
    auto* finished = new CRecordedCapture(&m_flow, CFileSpec("Shot 001.ruv"), m_flow.starts);
    finished->SetId(7);
    finished->SetState(CActiveCapture::kStateWaiting);
    m_flow.AddWaitingCapture(finished);
    m_flow.StartDevelopingCapture(finished);
    EXPECT_TRUE(m_flow.GetWaitingIds().empty());
    EXPECT_TRUE(m_flow.starts.empty());

    std::vector<int> updatedAt;
    for (int tick = 1; tick <= 110; ++tick) {
        const int before = m_list.viewUpdates;
        m_flow.OnCaptureTick();
        if (m_list.viewUpdates != before)
            updatedAt.push_back(tick);
    }
    EXPECT_EQ(updatedAt, (std::vector<int>{51, 102}));
}

TEST_F(CaptureQueueFlowTest, ForgettingAFileThatIsNotCurrentKeepsTheCurrentFile) {
    m_flow.SetCurrentFile(CFileSpec("Shot 002.ruv"));
    m_flow.AdoptTemporaryShots();
    EXPECT_FALSE(m_flow.ForgetFile(TempSpec("/a")));
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "Shot 002.ruv");
    EXPECT_EQ(m_flow.GetWaitingIds(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(m_list.removed, (std::vector<std::string>{"*temp*"}));
    EXPECT_TRUE(m_flow.ForgetFile(CFileSpec("Shot 002.ruv")));
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "");
    EXPECT_EQ(m_list.selected, "<none>");
    EXPECT_EQ(m_flow.GetLastShotId(), -1);
}

TEST_F(CaptureQueueFlowTest, AWorkListIsForgottenFileByFileAndTellsWhetherTheCurrentFileWasAmongIt) {
    CFolderThumbnailHandler thumbnails(std::filesystem::temp_directory_path() / "vantrel-work-list");
    for (const char* name : {"Shot 001.ruv", "Shot 002.ruv", "Shot 003.ruv"})
        thumbnails.AddImage(new CRawImageFile(thumbnails.In(name)));
    m_flow.SetThumbnailHandler(&thumbnails);
    const auto selectAndRun = [&](std::vector<std::string> names) {
        for (const std::string& name : names)
            thumbnails.FindImage(thumbnails.In(name), true)->SetSelected(true);
        thumbnails.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
        m_list.removed.clear();
        const int before = m_list.viewUpdates;
        const bool current = m_flow.ProcessWorkList();
        EXPECT_EQ(m_list.viewUpdates, before + 1);
        EXPECT_EQ(thumbnails.GetWorkCount(), 0);
        for (const std::string& name : names)
            thumbnails.FindImage(thumbnails.In(name), true)->SetSelected(false);
        return current;
    };
    m_flow.SetCurrentFile(thumbnails.In("Shot 002.ruv"));
    EXPECT_FALSE(selectAndRun({"Shot 001.ruv", "Shot 003.ruv"}));
    EXPECT_EQ(m_list.removed, (std::vector<std::string>{"Shot 001.ruv", "Shot 003.ruv"}));
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "Shot 002.ruv");
    EXPECT_TRUE(selectAndRun({"Shot 001.ruv", "Shot 002.ruv"}));
    EXPECT_EQ(m_list.removed, (std::vector<std::string>{"Shot 001.ruv", "Shot 002.ruv"}));
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), "");
    m_flow.SetThumbnailHandler(nullptr);
}

} // namespace capture_queue_test
