// Development of captures in bands: the band plan, byte-equal output of banded and one-piece
// developments with a development that mixes rows within the margin, the filter level and
// the preview factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/ActiveCapturePC.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureFlowPC.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "platform/Clock.h"
#include "settings/DebugManager.h"
#include "tables/TiffTags.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskManagerPC.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedHardware.h"
#include "tiff/ImageFileDirectory.h"
#include <cstdio>
#include "raw/develop/CaptureFrame.h"
#include <filesystem>
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "tasks/CameraWorkerTasks.h"

namespace {

// A development that gives each output sample the sum of the source samples of the rows
// within `reach` rows that lie in the band's area: a band without its overlap would differ.
class CMixingDevelopment : public CCropDevelopment, public CRawStripDeveloper {
public:
    CMixingDevelopment(int threads, std::int32_t width, std::int32_t height, int reach)
        : m_threads(threads), m_width(width), m_height(height), m_reach(reach) {}
    int GetThreadCount() override { return m_threads; }
    bool GetImageInfo(CRawImageFile*, std::int32_t& width, std::int32_t& height, int& kind, std::uint32_t& flags,
                      std::int32_t& stored) override {
        width = m_width;
        height = m_height;
        kind = m_kind;
        flags = 0;
        stored = 0;
        return !m_unreadable;
    }
    bool Prepare(CRawImageFile*, SCropJob& job) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prepared.push_back(job.area);
        m_levels.push_back(job.filterLevel);
        m_colours.push_back({job.colour[0], job.colour[1], job.colour[2]});
        ++m_live;
        return true;
    }
    void Release(SCropJob&) override { --m_live; }
    CRawStripDeveloper& GetStripDeveloper() override { return *this; }
    void CorrectStitch(SCropJob&, std::int32_t column, std::int32_t value) override {
        stitchColumn = column;
        stitchValue = value;
    }
    bool FillReduced(SCropJob&, int factor, std::uint16_t* output) override {
        reducedFactor = factor;
        output[0] = 7;
        return true;
    }
    std::int32_t stitchColumn = -2, stitchValue = 0;
    int reducedFactor = 0;
    int DevelopRawImage(const CDevelopStripArgs& args) override {
        const auto& job = *static_cast<const SCropJob*>(args.mosaic);
        auto* out = static_cast<std::uint16_t*>(args.destination);
        const CXRect& a = job.area;
        for (std::int32_t r = a.m_top; r < a.m_bottom; ++r)
            for (std::int32_t c = a.m_left; c < a.m_right; ++c)
                for (int s = 0; s < 3; ++s) {
                    std::uint32_t sum = 0;
                    for (int d = -m_reach; d <= m_reach; ++d)
                        if (r + d >= a.m_top && r + d < a.m_bottom)
                            sum += static_cast<std::uint32_t>((r + d) * 7 + c * 3 + s);
                    *out++ = static_cast<std::uint16_t>(sum);
                }
        return 1;
    }

    int m_threads;
    std::int32_t m_width, m_height;
    int m_reach;
    int m_kind = 1;
    bool m_unreadable = false;
    std::mutex m_mutex;
    std::vector<CXRect> m_prepared;
    std::vector<int> m_levels;
    std::vector<std::array<double, 3>> m_colours;
    std::atomic<int> m_live{0};
};

TEST(CaptureBands, PlanFollowsRowsThreadsAndNoSmp) {
    const std::int32_t g = GetCaptureBandMargin();
    ASSERT_GT(g, 0);
    struct Case {
        std::int32_t rows;
        int threads;
        bool noSmp;
        std::size_t bands;
    } cases[] = {{250, 8, false, 1}, {251, 2, false, 2}, {251, 1, false, 1}, {1000, 8, false, 5},
                 {1000, 8, true, 1}, {5000, 64, false, 21}};
    for (const Case& c : cases)
        EXPECT_EQ(PlanCaptureBands(0, c.rows, c.threads, g, c.noSmp).size(), c.bands) << c.rows;

    const auto bands = PlanCaptureBands(100, 1000, 8, g, false);
    ASSERT_EQ(bands.size(), 5u);
    EXPECT_EQ(bands[0].first, 100);
    EXPECT_EQ(bands[0].last, 300 + g);
    EXPECT_EQ(bands[0].skip, 0);
    for (std::size_t k = 1; k < 5; ++k) {
        EXPECT_EQ(bands[k].first, 100 + static_cast<std::int32_t>(k) * 200 - g);
        EXPECT_EQ(bands[k].skip, g);
        EXPECT_EQ(bands[k].keep, 200);
    }
    EXPECT_EQ(bands[4].last, 1100);
}

std::vector<std::uint8_t> CdStreamOf(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    WriteShortArray(&stream, reinterpret_cast<const std::int16_t*>(samples.data()),
                    static_cast<unsigned>(samples.size()));
    return bytes;
}

TEST(CaptureBands, BandedOutputEqualsOnePieceByteForByte) {
    const std::int32_t g = GetCaptureBandMargin();
    struct Case {
        int threads;
        CXRect crop;
    } cases[] = {{8, CXRect(3, 17, 43, 1017)}, {3, CXRect(0, 0, 0, 0)}, {2, CXRect(5, 0, 9, 251)}};
    for (const Case& c : cases) {
        CMixingDevelopment banded(c.threads, 48, 1100, g / 2);
        CMixingDevelopment single(1, 48, 1100, g / 2);
        SCropDevelopRequest request;
        request.crop = c.crop;
        request.colour[0] = 1.0;
        request.colour[1] = 0.5;
        request.colour[2] = 2.0;
        request.factor = 1.5;
        CXRect crop = c.crop.m_left == c.crop.m_right ? CXRect(0, 0, 48, 1100) : c.crop;
        const std::size_t samples = static_cast<std::size_t>(crop.m_right - crop.m_left) *
                                    static_cast<std::size_t>(crop.m_bottom - crop.m_top) * 3;
        std::vector<std::uint16_t> whole(samples);
        ASSERT_TRUE(DevelopCaptureCropSingle(whole.data(), nullptr, request, single));
        std::vector<std::uint8_t> bytes(samples * 2 + 64, 0xEE);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(DevelopCaptureCrop(&output, nullptr, request, banded));
        EXPECT_EQ(output.GetPosition(), static_cast<int>(samples * 2));
        bytes.resize(samples * 2);
        EXPECT_EQ(bytes, CdStreamOf(whole)) << c.threads;
        EXPECT_GT(banded.m_prepared.size(), 1u);
        EXPECT_EQ(banded.m_live, 0);
        // Every band develops with the request's colour vector times its factor.
        for (const auto& colour : banded.m_colours)
            EXPECT_EQ(colour, (std::array<double, 3>{1.5, 0.75, 3.0}));
    }
}

TEST(CaptureBands, CropsOutsideTheImageAndUnreadableImagesFail) {
    CMixingDevelopment development(4, 48, 600, 1);
    SCropDevelopRequest request;
    request.crop = CXRect(0, 10, 49, 20);
    std::vector<std::uint8_t> bytes(4096);
    CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(DevelopCaptureCrop(&output, nullptr, request, development));
    request.crop = CXRect(0, -1, 10, 20);
    EXPECT_FALSE(DevelopCaptureCrop(&output, nullptr, request, development));
    development.m_unreadable = true;
    request.crop = CXRect(0, 0, 10, 20);
    EXPECT_FALSE(DevelopCaptureCrop(&output, nullptr, request, development));
    EXPECT_TRUE(development.m_prepared.empty());
}

TEST(CaptureDevelopmentValues, FilterLevelAndStrength) {
    struct Case {
        bool on;
        std::int32_t strength;
        std::int32_t level;
    } cases[] = {{false, 41, 5}, {true, 0, 16}, {true, 10, 30}, {true, -5, 30}, {true, 41, 60}, {true, 26, 46}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeCaptureFilterLevel(c.on, c.strength), c.level) << c.strength;
    EXPECT_EQ(CaptureStrengthFromInfo(0x1000, 7), 0);
    EXPECT_EQ(CaptureStrengthFromInfo(0, 7), 7);
    EXPECT_EQ(CaptureStrengthFromInfo(0, 0), 20);
}

TEST(CaptureDevelopmentValues, PreviewFactor) {
    struct Case {
        std::int32_t width, height;
        int rotation, kind;
        std::int32_t requestedWidth, requestedHeight;
        int factor;
    } cases[] = {
        {7000, 5000, 0, 1, 0, 0, 10},     {7000, 5000, 90, 1, 0, 0, 8},   {7000, 5000, 0, 16, 0, 0, 20},
        {7000, 5000, 0, 1, 1000, 714, 7}, {7000, 5000, 0, 1, 700, 500, 10}, {5439, 4000, 0, 1, 0, 0, 6},
        {5440, 4000, 0, 1, 0, 0, 8},      {7000, 5000, 0, 1, 100, 500, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseCapturePreviewFactor(c.width, c.height, c.rotation, c.kind, c.requestedWidth,
                                             c.requestedHeight),
                  c.factor)
            << c.width << "x" << c.height << " " << c.requestedWidth;
}

TEST(CaptureDevelopmentValues, PreviewOfTheWholeImage) {
    CMixingDevelopment development(1, 7000, 5000, 0);
    CManualClock clock(0);
    CClockedTestCamera camera(clock);
    std::int32_t width = 1000, height = 714;
    auto preview = MakeCapturePreview(camera, nullptr, width, height, true, 5, development);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(development.reducedFactor, 7);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 714);
    EXPECT_EQ(development.stitchColumn, -1); // no sensor type of its own: detected
    EXPECT_EQ(development.stitchValue, 5);
    EXPECT_EQ(development.m_live, 0);
    development.m_unreadable = true;
    EXPECT_EQ(MakeCapturePreview(camera, nullptr, width, height, false, 0, development), nullptr);
}

// The bands follow the threads of the camera's task server, not those the development offers.
TEST(CaptureBands, TheCamerasTaskServerGivesTheThreads) {
    class CTwoWorkers : public CTaskManager {
    public:
        int GetWorkerCount() override { return 2; }
    } manager;
    CManualClock clock{1000};
    CFixtureCamera camera(clock);
    camera.SetTaskManager(&manager);
    const std::int32_t g = GetCaptureBandMargin();
    CMixingDevelopment development(8, 48, 1100, g / 2);
    SCropDevelopRequest request;
    request.camera = &camera;
    request.crop = CXRect(0, 0, 48, 1000);
    std::vector<std::uint8_t> bytes(48 * 1000 * 6 + 64);
    CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(DevelopCaptureCrop(&output, nullptr, request, development));
    EXPECT_EQ(development.m_prepared.size(), 2u);
    camera.SetTaskManager(nullptr);
}

// Every band but the first is a task launched on a thread of the camera's task manager; the
// caller develops the first band itself and learns each other band's result from its quit
// reply, so a band that fails there fails the development. The bytes are those of the bands
// developed one after the other on the caller's thread.
TEST(CaptureBands, OtherBandsRunAsLaunchedTasksWhoseQuitRepliesCarryTheirResults) {
    class CCountingManager : public CTaskManagerPC {
    public:
        int GetWorkerCount() override { return 3; }
        int LaunchTask(CTask* task) override {
            ++m_launched;
            return CTaskManagerPC::LaunchTask(task);
        }
        int m_launched = 0;
    };
    class CThreadNoting : public CMixingDevelopment {
    public:
        using CMixingDevelopment::CMixingDevelopment;
        int DevelopRawImage(const CDevelopStripArgs& args) override {
            const int result = CMixingDevelopment::DevelopRawImage(args);
            const CXRect& area = static_cast<const SCropJob*>(args.mosaic)->area;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.push_back(std::this_thread::get_id());
            const bool failing = (m_failingBand == 0 && area.m_top == 0) || (m_failingBand == 1 && area.m_bottom == 1000);
            return failing ? 0x100 : result;
        }
        std::vector<std::thread::id> m_threads;
        int m_failingBand = -1; // 0 the caller's band, 1 the last (launched) band
    };
    const std::int32_t g = GetCaptureBandMargin();
    const auto develop = [&](CTaskManager& manager, int failingBand, std::vector<std::uint8_t>& bytes,
                             CThreadNoting& development) {
        CManualClock clock{1000};
        CFixtureCamera camera(clock);
        camera.SetTaskManager(&manager);
        development.m_failingBand = failingBand;
        SCropDevelopRequest request;
        request.camera = &camera;
        request.crop = CXRect(0, 0, 48, 1000);
        bytes.assign(48 * 1000 * 6 + 64, 0);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        const bool ok = DevelopCaptureCrop(&output, nullptr, request, development);
        camera.SetTaskManager(nullptr);
        return ok;
    };

    class CThreeUnlaunchable : public CTaskManager {
    public:
        int GetWorkerCount() override { return 3; }
    } here;
    CThreadNoting alone(8, 48, 1100, g / 2);
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(develop(here, -1, expected, alone));
    ASSERT_EQ(alone.m_threads.size(), 3u);
    for (const std::thread::id& id : alone.m_threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    CCountingManager manager;
    CThreadNoting launched(8, 48, 1100, g / 2);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(develop(manager, -1, bytes, launched));
    EXPECT_EQ(manager.m_launched, 2);
    EXPECT_EQ(bytes, expected);
    ASSERT_EQ(launched.m_threads.size(), 3u);
    EXPECT_EQ(std::count(launched.m_threads.begin(), launched.m_threads.end(), std::this_thread::get_id()), 1);

    // A failure's result (0x100, low byte 0) fails the development, on the caller's band as
    // on a launched one (whose result comes in its quit reply).
    for (int failing = 0; failing < 2; ++failing) {
        CCountingManager failingManager;
        CThreadNoting failingDevelopment(8, 48, 1100, g / 2);
        EXPECT_FALSE(develop(failingManager, failing, bytes, failingDevelopment)) << failing;
        EXPECT_EQ(failingDevelopment.m_live, 0) << failing;
    }
}

} // namespace

namespace capture_development_state_test {

class CStateCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    using CCamera::InstallCaptureFrame;
};

class CaptureStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        m_camera = std::make_unique<CStateCamera>(m_clock);
        m_camera->InstallCaptureFrame(std::make_unique<CCaptureFrame>(20, 10));
        m_camera->AllocateImageBuffer();
        auto* samples = reinterpret_cast<std::uint16_t*>(m_camera->GetImageBuffer());
        for (int i = 0; i < 20 * 10 * 3; ++i)
            samples[i] = static_cast<std::uint16_t>(0x0102 + 3 * i);
        CCamera::SCaptureGeometry geometry;
        geometry.present = true;
        geometry.width = 20;
        geometry.height = 10;
        m_camera->SetCaptureGeometry(geometry);
        m_camera->SetDevelopState(2);
        m_folder = std::filesystem::temp_directory_path() / "vantrel-capture-state";
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        m_camera.reset();
        SetStreamFactory(nullptr);
        std::filesystem::remove_all(m_folder);
    }
    CFileSpec Spec(const std::string& name) const {
        CFileSpec spec(name);
        spec.SetPath(m_folder.string() + "/");
        return spec;
    }
    static std::vector<std::uint8_t> ImageBytes(const CFileSpec& spec) {
        CRawImageFile file(spec);
        file.Open(true);
        std::vector<std::uint8_t> bytes;
        if (CStream* stream = file.GetImageDataStream(); stream != nullptr) {
            bytes.resize(20 * 10 * 6);
            stream->Read(bytes.data(), static_cast<int>(bytes.size()));
        }
        file.Close();
        return bytes;
    }

    CManualClock m_clock{1000};
    std::unique_ptr<CStateCamera> m_camera;
    std::filesystem::path m_folder;
};

TEST_F(CaptureStateTest, PiecesAddUpToTheWholePicture) {
    const CFileSpec whole = Spec("whole.ruvr");
    {
        CRawImageFile file(whole);
        SCapturePictureInfo info;
        EXPECT_EQ(WriteCaptureToRawFile(&file, *m_camera, info, true, 0), 12);
        EXPECT_EQ(info.width, 20);
        EXPECT_EQ(info.height, 10);
        EXPECT_EQ(info.lineLength, 120);
    }
    const auto expected = ImageBytes(whole);
    ASSERT_EQ(expected.size(), 1200u);
    EXPECT_EQ(expected[0], 0x01); // high byte first
    EXPECT_EQ(expected[1], 0x02);

    const CFileSpec pieces = Spec("pieces.ruvr");
    {
        CRawImageFile file(pieces);
        CRawImageFile::CTempOpen open(&file, false);
        file.SetWidth(20);
        file.SetHeight(10);
        SCapturePictureInfo info;
        std::vector<int> answers;
        for (int i = 0; i < 10; ++i) {
            answers.push_back(WriteCaptureToRawFile(&file, *m_camera, info, false, 256));
            if (answers.back() != 12)
                break;
        }
        EXPECT_EQ(answers, (std::vector<int>{12, 12, 12, 12, 2}));
        file.Save();
    }
    EXPECT_EQ(ImageBytes(pieces), expected);
}

TEST_F(CaptureStateTest, OnlyADevelopedPictureThatFitsIsHandedOn) {
    SCapturePictureInfo info;
    m_camera->SetDevelopState(1);
    EXPECT_EQ(WriteCaptureToRawFile(nullptr, *m_camera, info, true, 0), 1);
    m_camera->SetDevelopState(2);
    CCamera::SCaptureGeometry geometry = m_camera->GetCaptureGeometry();
    geometry.kind = 16; // twice the size: no longer fits the buffer
    m_camera->SetCaptureGeometry(geometry);
    EXPECT_EQ(WriteCaptureToRawFile(nullptr, *m_camera, info, true, 0), 2);
    EXPECT_EQ(info.image, nullptr);
    // Turned pictures swap their sides.
    geometry.kind = 0;
    geometry.orientation = 90;
    m_camera->SetCaptureGeometry(geometry);
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(GetDevelopedPictureSize(*m_camera, width, height));
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(DevelopCurrentCapture(nullptr, *m_camera, 0, nullptr, nullptr), 10);
}

// A sixteen-shot capture is developed at twice its sensor size: the development's size is
// already the doubled one, so the geometry kept is half of it, the whole doubled picture is
// developed into the buffer and handed on at that size.
TEST_F(CaptureStateTest, ASixteenShotCaptureDevelopsAtItsDoubledSizeIntoTheBuffer) {
    CMixingDevelopment development(1, 20, 10, 0);
    development.m_kind = 16;
    CRawImageFile raw(Spec("sixteen.ruv"));
    bool started = false;
    ASSERT_EQ(StartCaptureDevelopment(&raw, *m_camera, started, development), 0);
    EXPECT_TRUE(started);
    EXPECT_EQ(m_camera->GetDevelopMode(), 2);
    EXPECT_EQ(m_camera->GetCaptureGeometry().width, 10);
    EXPECT_EQ(m_camera->GetCaptureGeometry().height, 5);
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(GetDevelopedPictureSize(*m_camera, width, height));
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(DevelopCurrentCapture(nullptr, *m_camera, 0, &raw, &development), 2);
    ASSERT_FALSE(development.m_prepared.empty());
    EXPECT_EQ(development.m_prepared.back(), CXRect(0, 0, 20, 10));
    const auto* developed = reinterpret_cast<const std::uint16_t*>(m_camera->GetImageBuffer());
    EXPECT_EQ(developed[(9 * 20 + 19) * 3 + 2], 9 * 7 + 19 * 3 + 2); // the last pixel written
    SCapturePictureInfo info;
    WriteCaptureToRawFile(nullptr, *m_camera, info, true, 0);
    EXPECT_EQ(info.width, 10); // mode 2 hands on the native size
    EXPECT_EQ(info.height, 5);
}

// With its second buffer in use (a sixteen-shot frame), the development of a sixteen-shot
// capture also leaves the native-size picture in the camera's main buffer, each pixel the
// rounded mean of its developed 2 x 2 block, says so in the camera's flags and hands it on.
TEST_F(CaptureStateTest, ASixteenShotCaptureLeavesItsNativeSizePictureBeside) {
    m_camera->GetCaptureFrame()->SetPlaneCount(16);
    m_camera->AllocateImageBuffer();
    CMixingDevelopment development(1, 20, 10, 0);
    development.m_kind = 16;
    CRawImageFile raw(Spec("sixteen-native.ruv"));
    bool started = false;
    ASSERT_EQ(StartCaptureDevelopment(&raw, *m_camera, started, development), 0);
    ASSERT_EQ(m_camera->GetDevelopMode(), 2);
    EXPECT_EQ(DevelopCurrentCapture(nullptr, *m_camera, 0, &raw, &development), 2);
    EXPECT_NE(m_camera->GetImageFlags() & 0x400, 0u);
    const auto* developed = reinterpret_cast<const std::uint16_t*>(m_camera->GetImageBuffer());
    SCapturePictureInfo info;
    WriteCaptureToRawFile(nullptr, *m_camera, info, true, 0);
    ASSERT_EQ(info.width, 10);
    ASSERT_EQ(info.height, 5);
    ASSERT_NE(static_cast<const void*>(info.image), static_cast<const void*>(developed));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{9, 4}, std::pair{3, 2}})
        for (int c = 0; c < 3; ++c) {
            auto at = [&](int column, int row) { return std::uint32_t{developed[(row * 20 + column) * 3 + c]}; };
            const std::uint32_t sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
            EXPECT_EQ(info.image[(y * 10 + x) * 3 + c], (sum + 2) / 4) << x << "," << y << " channel " << c;
        }
}

// The desktop flow's capture worker develops the picture the camera holds through the flow's
// development side into the camera's image buffer; without a development side it has no job.
TEST_F(CaptureStateTest, TheDesktopCaptureWorkerDevelopsTheCameraPicture) {
    CMixingDevelopment development(1, 20, 10, 0);
    CCaptureFlowPC flow(nullptr, m_camera.get(), nullptr);
    std::unique_ptr<CActiveCapture> idle(flow.CreateActiveCapture(m_camera.get(), Spec("idle.ruv"), 0, true));
    flow.SetCropDevelopment(&development);
    std::unique_ptr<CActiveCapture> capture(flow.CreateActiveCapture(m_camera.get(), Spec("worker.ruv"), 0, true));
    ASSERT_NE(capture, nullptr);
    bool started = false;
    ASSERT_EQ(StartCaptureDevelopment(capture->GetRawFile(), *m_camera, started, development), 0);
    const std::size_t prepared = development.m_prepared.size();
    debugValue[30] = 1; // the job runs on this thread
    idle->CreateFull();
    EXPECT_EQ(development.m_prepared.size(), prepared);
    EXPECT_EQ(m_camera->GetDevelopState(), 5);
    capture->CreateFull();
    debugValue[30] = 0;
    EXPECT_EQ(m_camera->GetDevelopState(), 2);
    ASSERT_EQ(development.m_prepared.size(), prepared + 1);
    EXPECT_EQ(development.m_prepared.back(), CXRect(0, 0, 20, 10));
    const auto* developed = reinterpret_cast<const std::uint16_t*>(m_camera->GetImageBuffer());
    EXPECT_EQ(developed[(9 * 20 + 19) * 3 + 2], 9 * 7 + 19 * 3 + 2);
}

// A clock that moves a second each time it is read: the capture's 20 s wait passes at once.
class CRacingClock : public CMillisecondClock {
public:
    std::uint32_t Now() override { return m_now += 1000; }
    std::atomic<std::uint32_t> m_now{0};
};

// A development that holds its job in the preparation until the test lets it go.
class CHeldDevelopment : public CMixingDevelopment {
public:
    CHeldDevelopment() : CMixingDevelopment(1, 20, 10, 0) {}
    bool Prepare(CRawImageFile* raw, SCropJob& job) override {
        {
            std::unique_lock<std::mutex> guard(m_gateLock);
            m_entered = m_armed;
            m_gate.notify_all();
            m_gate.wait(guard, [this] { return !m_armed || m_released; });
        }
        return CMixingDevelopment::Prepare(raw, job);
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> guard(m_gateLock);
        m_gate.wait(guard, [this] { return m_entered; });
    }
    void ReleaseJob() {
        std::lock_guard<std::mutex> guard(m_gateLock);
        m_released = true;
        m_gate.notify_all();
    }
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    std::atomic<bool> m_armed{false};
    bool m_entered = false, m_released = false;
};

// A worker that overran its wait is left running; the capture and the flow may go before it
// ends. It keeps the raw file and the flow's shared development side alive until it ends, and
// lets both go then.
TEST_F(CaptureStateTest, AnAbandonedCaptureWorkerKeepsItsRawFileAndDevelopmentAlive) {
    auto development = std::make_shared<CHeldDevelopment>();
    std::weak_ptr<CHeldDevelopment> developmentAlive = development;
    std::weak_ptr<CRawImageFile> rawAlive;
    CHeldDevelopment* held = development.get();
    CRacingClock clock;
    {
        CCaptureFlowPC flow(nullptr, m_camera.get(), nullptr);
        flow.SetSharedCropDevelopment(development);
        development.reset(); // the flow and its workers hold the only shares
        std::unique_ptr<CActiveCapture> capture(
            flow.CreateActiveCapture(m_camera.get(), Spec("abandoned.ruv"), 0, true));
        ASSERT_NE(capture, nullptr);
        rawAlive = capture->ShareRawFile();
        auto* worker = dynamic_cast<CActiveCapturePC*>(capture.get());
        ASSERT_NE(worker, nullptr);
        worker->SetClock(&clock);
        bool started = false;
        ASSERT_EQ(StartCaptureDevelopment(capture->GetRawFile(), *m_camera, started, *held), 0);
        held->m_armed = true;
        ASSERT_EQ(capture->CreateFull(), -1);
        held->WaitEntered();
        capture->WaitForCompletion();
        ASSERT_TRUE(worker->WasAbandoned());
        // Nothing is killed, and the flow's hold of the side goes with the flow as before.
        flow.SetCropDevelopment(nullptr);
    } // the capture and the flow are gone while the job still holds its preparation
    EXPECT_FALSE(rawAlive.expired());
    EXPECT_FALSE(developmentAlive.expired());
    held->ReleaseJob();
    for (int i = 0; i < 5000 && (!rawAlive.expired() || !developmentAlive.expired()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The job ran on, saw its cancel, and let go of both.
    EXPECT_TRUE(rawAlive.expired());
    EXPECT_TRUE(developmentAlive.expired());
    EXPECT_EQ(m_camera->GetDevelopState(), 11); // cancelled
}

// A one-shot capture that the flow loaded into the shot image is developed by the capture
// worker from the shot image (the shot development), not by the development side: the
// worker's option is the quick flag.
class ShotImageCaptureTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        m_camera = std::make_unique<CStateCamera>(m_clock);
        for (auto& block : m_blocks)
            block.assign(kWidth * kHeight * 2 + 64, 0);
        m_camera->InstallCaptureFrame(MakeShot());
        m_camera->AllocateImageBuffer();
        m_folder = std::filesystem::temp_directory_path() / "vantrel-shot-image-capture";
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        m_camera.reset();
        SetStreamFactory(nullptr);
        std::filesystem::remove_all(m_folder);
    }
    // A shot image whose raw frame holds a mosaic with detail in every colour.
    std::unique_ptr<CCaptureFrame> MakeShot() {
        std::array<std::uint8_t*, 3> buffers{m_blocks[0].data(), m_blocks[1].data(), m_blocks[2].data()};
        auto shot = std::make_unique<CCaptureFrame>(kWidth, kHeight, buffers);
        std::uint16_t* raw = shot->GetBuffer(CCaptureFrame::eRawFrame, 0);
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c)
                raw[r * kWidth + c] = static_cast<std::uint16_t>(2000 + 300 * ((r / 3 + c / 5) % 7) + 40 * (r & 1) + 90 * (c & 1));
        return shot;
    }
    // The shot development of an identical shot image.
    std::vector<std::uint16_t> Expected(bool quick) {
        std::array<std::vector<std::uint8_t>, 3> blocks = m_blocks;
        std::swap(blocks, m_blocks);
        std::unique_ptr<CCaptureFrame> shot = MakeShot();
        std::swap(blocks, m_blocks);
        std::vector<std::uint16_t> developed(kWidth * kHeight * 3, 0);
        std::vector<std::uint8_t> work(685500);
        EXPECT_TRUE(DevelopShotImage(*shot, work.data(), work.size(), developed.data(), nullptr, quick,
                                     m_camera->GetImageFlags(), m_camera->GetSensorType() > 3));
        return developed;
    }
    // Runs the flow's capture worker over a capture of the shot image's size.
    std::vector<std::uint16_t> DevelopThroughTheWorker(int option, CMixingDevelopment& development) {
        CCaptureFlowPC flow(nullptr, m_camera.get(), nullptr);
        flow.SetCropDevelopment(&development);
        CFileSpec spec("shot.ruv");
        spec.SetPath(m_folder.string() + "/");
        std::unique_ptr<CActiveCapture> capture(flow.CreateActiveCapture(m_camera.get(), spec, option, true));
        EXPECT_NE(capture, nullptr);
        bool started = false;
        EXPECT_EQ(StartCaptureDevelopment(capture->GetRawFile(), *m_camera, started, development), 0);
        debugValue[30] = 1; // the job runs on this thread
        capture->CreateFull();
        debugValue[30] = 0;
        flow.SetCropDevelopment(nullptr);
        EXPECT_EQ(m_camera->GetDevelopState(), 2);
        const auto* image = reinterpret_cast<const std::uint16_t*>(m_camera->GetImageBuffer());
        return std::vector<std::uint16_t>(image, image + kWidth * kHeight * 3);
    }

    CManualClock m_clock{1000};
    std::unique_ptr<CStateCamera> m_camera;
    std::array<std::vector<std::uint8_t>, 3> m_blocks;
    std::filesystem::path m_folder;
};

TEST_F(ShotImageCaptureTest, TheWorkerDevelopsAOneShotCaptureFromTheShotImage) {
    const std::vector<std::uint16_t> full = Expected(false), quick = Expected(true);
    ASSERT_NE(full, quick); // the two methods differ on this mosaic
    for (const int option : {0, 1}) {
        CMixingDevelopment development(1, kWidth, kHeight, 0);
        EXPECT_EQ(DevelopThroughTheWorker(option, development), option != 0 ? quick : full) << option;
        // Only the start prepared a job: the development side developed nothing.
        EXPECT_EQ(development.m_prepared.size(), 1u) << option;
        m_camera->InstallCaptureFrame(MakeShot());
    }
}

// A sixteen-shot capture is not held by the shot image: the development side develops it.
TEST_F(ShotImageCaptureTest, AMultiShotCaptureIsDevelopedByTheDevelopmentSide) {
    CMixingDevelopment development(1, kWidth, kHeight, 0);
    development.m_kind = 16;
    CFileSpec spec("sixteen.ruv");
    spec.SetPath(m_folder.string() + "/");
    CRawImageFile raw(spec);
    bool started = false;
    ASSERT_EQ(StartCaptureDevelopment(&raw, *m_camera, started, development), 0);
    const std::size_t prepared = development.m_prepared.size();
    EXPECT_EQ(DevelopCurrentCapture(nullptr, *m_camera, 0, &raw, &development), 2);
    EXPECT_EQ(development.m_prepared.size(), prepared + 1);
    const auto* developed = reinterpret_cast<const std::uint16_t*>(m_camera->GetImageBuffer());
    EXPECT_EQ(developed[((kHeight - 1) * kWidth + kWidth - 1) * 3 + 2], (kHeight - 1) * 7 + (kWidth - 1) * 3 + 2);
}

} // namespace capture_development_state_test

namespace capture_crop_rect_test {

// A raw file whose older capture record (entry 46274, `payload` bytes) holds a buffer of
// width x height with the given margins; no record when `payload` is 0.
CFileSpec WriteOlderRecordFile(std::uint32_t payload, std::int32_t width, std::int32_t height, std::int32_t left,
                               std::int32_t right, std::int32_t top, std::int32_t bottom) {
    std::remove(tifftest::TempPath("crop-record.ruv").c_str());
    CFileSpec spec("crop-record.ruv");
    spec.SetPath(tifftest::TempPath(""));
    CRawImageFile file(spec);
    file.Open(false);
    file.SetWidth(10);
    file.SetHeight(8);
    file.SetupImageDirectory(10, 8);
    if (payload != 0) {
        std::vector<std::uint8_t> bytes(std::max<std::uint32_t>(payload, 512), 0);
        CStreamDirectMemory record(bytes.data(), static_cast<int>(bytes.size()));
        record.SetBigEndian(true);
        // The headerless capture record of format 4: its fixed values (with the two padding
        // words), then the buffer record's format and sizes.
        WriteLong(&record, 4);
        for (int i = 0; i < 4; ++i)
            WriteByte(&record, 0);
        for (int i = 0; i < 4; ++i)
            WriteShort(&record, 0);
        WriteLong(&record, 0);
        WriteShort(&record, 0);
        WriteShort(&record, 0);
        WriteLong(&record, 0);
        WriteShort(&record, 0);
        WriteShort(&record, 0);
        WriteLong(&record, 0);
        WriteLong(&record, 5);
        for (std::int32_t value : {width, height, left, right, top, bottom})
            WriteLong(&record, value);
        CStream* stream = file.GetDirectory()->CreateTag(kRawDataHeader, payload, 1);
        EXPECT_NE(stream, nullptr);
        if (stream != nullptr)
            stream->Write(bytes.data(), static_cast<int>(payload));
    }
    file.Save();
    file.Close();
    return spec;
}

TEST(CaptureCropRect, TheOlderRecordGivesTheCropAndTheSensorBoundsIt) {
    SetStreamFactory(new CStreamFactoryPC());
    CManualClock clock(0);
    CClockedTestCamera camera(clock);
    bool changed = false;
    ASSERT_TRUE(camera.PrepareShotBuffers(392, 292, changed)); // the sensor: 400 x 300
    ASSERT_EQ(camera.GetSensorPixelCount(), 400u * 300u);
    struct Case {
        std::uint32_t payload;
        std::int32_t width, height, left, right, top, bottom;
        CXRect crop;
        bool within;
    } cases[] = {
        {200, 408, 308, 4, 4, 4, 4, CXRect(4, 4, 404, 304), true},    // 400 x 300: the sensor
        {484, 420, 308, 4, 4, 4, 4, CXRect(4, 4, 416, 304), false},   // 412 x 300: larger
        {485, 408, 308, 4, 4, 4, 4, CXRect(), false},                 // a record this long is not read
        {0, 0, 0, 0, 0, 0, 0, CXRect(), false},                        // no record
        {200, 408, 308, 300, 200, 4, 4, CXRect(), false},             // margins past each other
        {200, -5, 308, 4, 4, 4, 4, CXRect(), false},                  // a damaged size
        {40, 408, 308, 4, 4, 4, 4, CXRect(), false},                   // cut off before the sizes
    };
    for (const Case& c : cases) {
        const CFileSpec spec = WriteOlderRecordFile(c.payload, c.width, c.height, c.left, c.right, c.top, c.bottom);
        CRawImageFile file(spec);
        const CXRect crop = ReadCaptureCropRect(&file);
        EXPECT_EQ(crop.m_left, c.crop.m_left) << c.payload << " " << c.width;
        EXPECT_EQ(crop.m_top, c.crop.m_top) << c.payload << " " << c.width;
        EXPECT_EQ(crop.m_right, c.crop.m_right) << c.payload << " " << c.width;
        EXPECT_EQ(crop.m_bottom, c.crop.m_bottom) << c.payload << " " << c.width;
        EXPECT_EQ(IsCropWithinSensor(camera, &file), c.within) << c.payload << " " << c.width;
    }
    EXPECT_TRUE(ReadCaptureCropRect(nullptr).IsEmpty());
    SetStreamFactory(nullptr);
}

} // namespace capture_crop_rect_test

// The development reads red at the sensor's even rows and columns and blue at its odd ones
// (the filter lies on the sensor, whatever the active area's margins). The simulated back's
// shot must be filtered so: its active area starts at an odd column, and a mosaic that began
// red there developed the film's white bar blue.
TEST(CaptureMosaicPhase, TheSimulatedShotIsRedAtTheSensorsEvenRowsAndColumns) {
    const std::vector<std::uint8_t> mosaic = CSimulatedHardware::ShotMosaic(CFilmPicture::MakeTestPicture());
    constexpr int kShotWidth = 4134, kLeft = 37, kTop = 28;
    // Inside the film's white bar, lit by the 5000 K lamp: red strongest, then green, then blue.
    double sums[4] = {0, 0, 0, 0};
    for (int y = kTop + 300; y < kTop + 700; ++y)
        for (int x = kLeft + 100; x < kLeft + 400; ++x) {
            const std::size_t at = 2 * (static_cast<std::size_t>(y) * kShotWidth + x);
            sums[2 * (y & 1) + (x & 1)] += (mosaic[at] << 8 | mosaic[at + 1]) - 1000;
        }
    const double red = sums[0], green1 = sums[1], green2 = sums[2], blue = sums[3];
    EXPECT_NEAR(green1 / green2, 1.0, 0.01);
    EXPECT_NEAR(green1 / red, 0.9077, 0.01);
    EXPECT_NEAR(blue / red, 0.7369, 0.01);
}
