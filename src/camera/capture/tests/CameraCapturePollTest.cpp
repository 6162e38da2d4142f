// The capture state poll against the simulated back: the answer and the stored capture mode
// by back, state flags and status, the process-wide cast-shot marker and multi-shot request,
// the capture fetcher the poll makes for the host's fetch list, remote capture, and where a
// fetched file is placed.
#include <cstdio>
#include <functional>
#include <string>

#include "camera/capture/CameraHostContext.h"
#include "camera/capture/tests/CameraFixture.h"
#include "imagefiles/CaptureData.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/capture/CaptureFetcherRuvr.h"
#include "settings/PreferencesPC.h"
#include "core/Stream.h"
#include "settings/DebugManager.h"

namespace {

class PollTest : public CameraFixture {
protected:
    void TearDown() override {
        CCamera::SetMultiShotRequest(0);
        debugValue[38] = 0;
        SetDebugManager(nullptr);
        CameraFixture::TearDown();
    }
    // A type-3 back, connected, whose status has gone stale.
    CFixtureCamera& ReadyType3(std::uint32_t stateFlags = 0x3) { return Ready(3, stateFlags); }
    CFixtureCamera& Ready(int family, std::uint32_t stateFlags) {
        CFixtureCamera& camera = ConnectedCamera(family);
        camera.SetCameraBodyCode(120);
        camera.SetStateFlags(stateFlags);
        // The settings of the new back count as read.
        camera.GetHW()->State().settingsDirty = false;
        CCameraHW::SBackState& state = camera.GetHW()->State();
        state.settingsChanged = state.bodyWritePending = state.remoteSetupChanged = state.bodyChanged = false;
        m_clock.Advance(1000);
        return camera;
    }
};

TEST_F(PollTest, AnswersAndStoredModes) {
    struct Case {
        const char* name;
        std::function<CFixtureCamera&()> setUp;
        int result;
        int mode;
    };
    const Case cases[] = {
        {"offline",
         [this]() -> CFixtureCamera& {
             UsePreferences(false, true);
             return ReadyType3();
         },
         0, 8},
        {"no transport", [this]() -> CFixtureCamera& { return MakeCamera(); }, 8, 8},
        {"type 4", [this]() -> CFixtureCamera& { return ConnectedCamera(4); }, 3, 3},
        {"type 8", [this]() -> CFixtureCamera& { return ConnectedCamera(8); }, 8, 8},
        {"ready", [this]() -> CFixtureCamera& { return ReadyType3(); }, 0, 0},
        {"first status not seen", [this]() -> CFixtureCamera& { return ReadyType3(0); }, 3, 3},
        {"calibration mode 10",
         [this]() -> CFixtureCamera& {
             UsePreferences(false, false, 10);
             return ReadyType3();
         },
         2, 2},
        // Storing an earlier picture is still ready on a type-3 back.
        {"storing an earlier picture",
         [this]() -> CFixtureCamera& {
             CFixtureCamera& camera = ReadyType3();
             m_back->SetStatusTimeline({{0, 1, 6, 0}});
             return camera;
         },
         0, 0},
        {"not ready",
         [this]() -> CFixtureCamera& {
             CFixtureCamera& camera = ReadyType3();
             m_back->SetStatusTimeline({{0, 1, 1, 0}});
             return camera;
         },
         7, 7},
        {"no shot state",
         [this]() -> CFixtureCamera& {
             CFixtureCamera& camera = ReadyType3();
             m_back->SetStatusTimeline({{0, 1, 0, 0}});
             return camera;
         },
         5, 5},
        // A picture event from a back the camera was not prepared for: a new back.
        {"new back",
         [this]() -> CFixtureCamera& {
             CFixtureCamera& camera = ReadyType3(0x83);
             m_back->SetStatusTimeline({{0, 1, 2, 0x1}});
             return camera;
         },
         3, 3},
        {"new back, buffers too small for its sensor",
         [this]() -> CFixtureCamera& {
             CFixtureCamera& camera = ReadyType3(0x3);
             camera.SetStoredFrameSize(4000, 4000);
             EXPECT_TRUE(camera.SetSensorType(3, 1, false));
             m_back->SetStatusTimeline({{0, 1, 2, 0x1}});
             return camera;
         },
         12, 12},
        {"type 7 ready", [this]() -> CFixtureCamera& { return Ready(7, 0x3); }, 0, 0},
        {"type 7, first status not seen", [this]() -> CFixtureCamera& { return Ready(7, 0); }, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCameraPreferences(nullptr);
        CFixtureCamera& camera = c.setUp();
        EXPECT_EQ(camera.PollCaptureState(), c.result);
        EXPECT_EQ(camera.GetCaptureMode(), c.mode);
        if (std::string(c.name) == "new back") {
            EXPECT_EQ(camera.GetStateFlags(), 0x81u);
        }
    }
}

// An older back while the application is set to no body (99) counts as no back; the body
// setting that decides is the application's, not the one the camera was last given. With a
// body the ready older back, its first black shot not yet taken (state bit 0x8), asks for it.
TEST_F(PollTest, OlderBackWithoutAnApplicationBodyIsNoBack) {
    struct Case {
        std::int32_t applicationBody;
        std::int32_t cameraBody;
        int result;
    };
    const Case cases[] = {{99, 120, 8}, {120, 99, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.applicationBody);
        CPreferencesPC preferences;
        preferences.SetCameraType(c.applicationBody);
        SetAppPreferences(&preferences);
        CFixtureCamera& camera = ReadyType3();
        camera.GetHW()->SetBackType(kBackLegacy);
        camera.SetCameraBodyCode(c.cameraBody);
        EXPECT_EQ(camera.PollCaptureState(), c.result);
        EXPECT_EQ(camera.GetCaptureMode(), c.result);
        SetAppPreferences(nullptr);
    }
}

TEST_F(PollTest, SettingsChangedOnTheBackAreReadOnce) {
    CFixtureCamera& camera = ConnectedCamera(3);
    camera.SetStateFlags(0x3);
    m_clock.Advance(1000);
    // A new back's settings are read by the first poll: 13, kept as ready.
    EXPECT_EQ(camera.PollCaptureState(), 13);
    EXPECT_EQ(camera.GetCaptureMode(), 0);
    m_clock.Advance(1000);
    EXPECT_EQ(camera.PollCaptureState(), 0);
}

// The photographer changes the sensitivity and the camera delay on a type-3 back, which marks
// its settings changed (status bit 0x10): the next poll reads them back into the camera.
TEST_F(PollTest, SettingsChangedOnTheBackReachTheCamera) {
    UsePreferences(false);
    CFixtureCamera& camera = ReadyType3();
    ASSERT_TRUE(camera.SetSensorType(4, 0, false)); // the shot image that keeps the ISO gains
    m_back->SetPageField(0x2C, 4, 120, 1);
    m_back->SetPageField(0x25, 6, 120, 1);
    m_back->SetPageField(0x2C, 9, 400, 2);
    m_back->SetPageField(0x2C, 31, 150, 2);
    ASSERT_EQ(camera.PollCaptureState(), 0);
    EXPECT_NE(camera.GetCameraDelay(), 150) << "unchanged settings are not read";
    m_back->SetStatusTimeline({{0, 1, 2, 0x0012}});
    m_clock.Advance(1000);
    EXPECT_EQ(camera.PollCaptureState(), 13);
    EXPECT_EQ(camera.GetCameraDelay(), 150);
    EXPECT_FLOAT_EQ(camera.GetISO(), 400.0f);
    EXPECT_EQ(m_back->PageField(0x23, 10, 2), 150u) << "the capture page takes the back's camera delay";
}

TEST_F(PollTest, LiveVideoOrABusyCameraLeavesTheBackAlone) {
    CFixtureCamera& camera = ReadyType3();
    camera.SetCaptureMode(5);
    const std::size_t sent = m_bus->log.size();
    camera.SetLiveVideoFlags(0x8000);
    EXPECT_EQ(camera.PollCaptureState(), 0);
    camera.SetLiveVideoFlags(0);
    camera.SetBusyByte(1);
    EXPECT_EQ(camera.PollCaptureState(), 0);
    EXPECT_EQ(m_bus->log.size(), sent);
    EXPECT_EQ(camera.GetCaptureMode(), 5);
    camera.SetBusyByte(0);
    EXPECT_EQ(camera.PollCaptureState(), 0);
    EXPECT_GT(m_bus->log.size(), sent);
}

TEST_F(PollTest, CastShotMarkerAnswersThreeOnce) {
    CFixtureCamera& camera = ReadyType3();
    debugValue[38] = 2;
    EXPECT_EQ(camera.PollCaptureState(), 3);
    EXPECT_EQ(debugValue[38], 12345);
    EXPECT_EQ(camera.GetCaptureMode(), 0);
    EXPECT_EQ(camera.PollCaptureState(), 0);
}

TEST_F(PollTest, MultiShotRequestTurnsReadyIntoPicturesWaiting) {
    for (std::int32_t word : {102, 103}) {
        CFixtureCamera& camera = ReadyType3();
        CCamera::SetMultiShotRequest(word);
        EXPECT_EQ(camera.PollCaptureState(), 1) << word;
        EXPECT_EQ(camera.GetCaptureMode(), 0);
    }
    // Other answers pass through; other words change nothing.
    CFixtureCamera& camera = ReadyType3();
    m_back->SetStatusTimeline({{0, 1, 1, 0}});
    EXPECT_EQ(camera.PollCaptureState(), 7);
    CCamera::SetMultiShotRequest(101);
    m_back->SetStatusTimeline({{0, 1, 2, 0}});
    m_clock.Advance(1000);
    EXPECT_EQ(camera.PollCaptureState(), 0);
    CCamera::SetMultiShotRequest(0);
    EXPECT_EQ(CCamera::GetMultiShotRequest(), 0);
}

// A host whose fetch list runs no task (the fetchers stay idle) and whose capture folder is
// given by the test.
class CTestHost : public ICameraHostContext, public ICaptureFetcherOwner {
public:
    ICaptureFetcherOwner* GetFetchList() override { return withFetchList ? this : nullptr; }
    CFileSpec GetCaptureFolder() const override { return folder; }
    std::unique_ptr<CXMutex> CreateFetcherLock() override { return std::make_unique<CMutexPC>(); }
    bool LaunchFetchTask(CTask* task) override {
        (void)task;
        return false;
    }
    bool withFetchList = true;
    CFileSpec folder;
};

void Remote(const CFileSpec& file, void* user) {
    (void)file;
    ++*static_cast<int*>(user);
}

TEST_F(PollTest, TheFirstPollMakesTheFetcherOfTheShootingTarget) {
    CTestHost host;
    m_back->LoadFamily(3);
    CFixtureCamera& camera = MakeCamera(&host);
    ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
    EXPECT_EQ(camera.GetCaptureFetcher(), nullptr);
    EXPECT_EQ(camera.LockFetcher(), nullptr);
    camera.PollCaptureState();
    CCaptureFetcher* fetcher = camera.GetCaptureFetcher();
    ASSERT_NE(fetcher, nullptr);
    EXPECT_EQ(dynamic_cast<CCaptureFetcherRuvr*>(fetcher), nullptr);
    EXPECT_EQ(camera.GetFetchedCaptureCount(), 0);
    EXPECT_NE(camera.LockFetcher(), nullptr);
    // A type-3 back has no card captures for the poll.
    EXPECT_FALSE(camera.HasCardCaptures());
    camera.PollCaptureState();
    EXPECT_EQ(camera.GetCaptureFetcher(), fetcher);

    // Remote capture drops the fetcher; the next poll makes the remote one.
    int delivered = 0;
    EXPECT_TRUE(camera.SetRemoteCapture(true, &Remote, &delivered));
    EXPECT_EQ(camera.GetShootingTarget(), 1);
    EXPECT_EQ(camera.GetCaptureFetcher(), nullptr);
    EXPECT_FALSE(camera.DeliverNextRemoteCapture());
    camera.PollCaptureState();
    EXPECT_NE(dynamic_cast<CCaptureFetcherRuvr*>(camera.GetCaptureFetcher()), nullptr);
    EXPECT_FALSE(camera.DeliverNextRemoteCapture()); // a type-3 back holds no card captures
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(camera.SetRemoteCapture(false, nullptr, nullptr));
    EXPECT_EQ(camera.GetShootingTarget(), 0);
    EXPECT_EQ(camera.GetCaptureFetcher(), nullptr);

    // The debug key "nocf" keeps the poll from making one.
    CDebugManager debug;
    debug.SetKey(u"nocf", 1, false);
    SetDebugManager(&debug);
    camera.PollCaptureState();
    EXPECT_EQ(camera.GetCaptureFetcher(), nullptr);
    SetDebugManager(nullptr);
    host.withFetchList = false;
    camera.PollCaptureState();
    EXPECT_EQ(camera.GetCaptureFetcher(), nullptr);
}

TEST_F(PollTest, FetchedFilesKeepOnlyTheirPlainNameInsideTheCaptureFolder) {
    CTestHost host;
    host.folder.SetPath("/captures");
    host.folder.SetName("today");
    CFixtureCamera& camera = MakeCamera(&host);
    const std::pair<std::string, std::string> kept[] = {
        {"im00000001.ruvr", "im00000001.ruvr"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"Card:DCIM:im2.ruvr", "im2.ruvr"},
        {"/abs/path/shot.ruvr", "shot.ruvr"},
    };
    for (const auto& [name, plain] : kept) {
        CFileSpec file;
        file.SetPath("/elsewhere");
        file.SetName(name);
        EXPECT_TRUE(camera.MakeFetchedFileSpec(file)) << name;
        EXPECT_EQ(file.GetName(), plain);
        EXPECT_EQ(file.GetPath(), host.folder.GetFullPath());
    }
    for (const std::string name : {"", "..", ".", "dir/..", "dir/"}) {
        CFileSpec file;
        file.SetPath("/elsewhere");
        file.SetName(name);
        EXPECT_FALSE(camera.MakeFetchedFileSpec(file)) << name;
        EXPECT_EQ(file.GetName(), "");
        EXPECT_EQ(file.GetPath(), host.folder.GetFullPath());
    }
}

} // namespace

namespace {

// A ready poll finishes the calibration phase of the connection (update flag 0x40) once the
// calibrations are prepared, and leaves the state flags, whose 0x40 is the shot sequence's
// first-shot mark, to the first shot.
TEST_F(PollTest, AReadyPollFinishesTheCalibrationPhaseOnceAndLeavesTheFirstShotToTheShot) {
    {
        // Calibrations not prepared: the phase waits for them.
        CFixtureCamera& camera = Ready(7, 0x3);
        EXPECT_EQ(camera.PollCaptureState(), 0);
        EXPECT_EQ(camera.GetBackUpdateFlags() & 0x40, 0);
    }
    {
        CFixtureCamera& camera = Ready(3, 0x13);
        EXPECT_EQ(camera.PollCaptureState(), 0);
        EXPECT_EQ(camera.GetBackUpdateFlags() & 0x40, 0x40);
        EXPECT_EQ(camera.GetStateFlags(), 0x13u);
    }
    {
        // A type-7 back above firmware 132: only a pending transfer, restarted from its
        // beginning, finishes the phase.
        CFixtureCamera& camera = Ready(7, 0x13);
        CCameraHW& hw = *camera.GetHW();
        ASSERT_GT(hw.GetFirmwareVersion(), 132u);
        EXPECT_EQ(camera.PollCaptureState(), 0);
        EXPECT_EQ(camera.GetBackUpdateFlags() & 0x40, 0);
        hw.SetPictureSize(10000);
        hw.State().captureState = 1;
        hw.SetTransferPosition(4096);
        m_clock.Advance(1000);
        EXPECT_EQ(camera.PollCaptureState(), 0);
        EXPECT_EQ(camera.GetBackUpdateFlags() & 0x40, 0x40);
        EXPECT_FALSE(hw.HasPendingTransfer());
        EXPECT_EQ(camera.GetStateFlags(), 0x13u);
        // Once done, a later pending transfer is left alone.
        hw.SetTransferPosition(4096);
        m_clock.Advance(1000);
        camera.PollCaptureState();
        EXPECT_TRUE(hw.HasPendingTransfer());
    }
}

} // namespace

namespace {

// A big-endian TIFF shot header as a back sends it (the fetcher's parse of it is tested with
// the fetcher): preview image, raw sub-directory and an Exif unique id naming the shot.
std::vector<std::uint8_t> ShotHeader(std::uint32_t id) {
    std::vector<std::uint8_t> b = {'M', 'M', 0, 42};
    auto u8 = [&](std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); };
    auto u16 = [&](std::uint32_t v) { u8(v >> 8), u8(v); };
    auto u32 = [&](std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag), u16(type), u32(count);
        if (type == 3 && count == 1)
            u16(value), u16(0);
        else
            u32(value);
    };
    const std::uint32_t ifd0 = 8, sub = ifd0 + 2 + 10 * 12 + 4, exif = sub + 2 + 9 * 12 + 4, note = exif + 2 + 2 * 12 + 4,
                        values = note + 18, uid = values + 8;
    u32(ifd0);
    u16(10);
    entry(254, 4, 1, 1);
    entry(256, 3, 1, 1);
    entry(257, 3, 1, 1);
    entry(258, 3, 1, 8);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, 8);
    entry(277, 3, 1, 1);
    entry(279, 4, 1, 1);
    entry(330, 4, 1, sub);
    entry(34665, 4, 1, exif);
    u32(0);
    u16(9);
    entry(254, 4, 1, 0);
    entry(256, 4, 1, 16);
    entry(257, 4, 1, 8);
    entry(258, 3, 1, 16);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 32803);
    entry(273, 4, 1, 512);
    entry(277, 3, 1, 1);
    entry(279, 4, 1, 256);
    u32(0);
    u16(2);
    entry(37500, 7, 18, note);
    entry(42016, 2, 33, uid);
    u32(0);
    u16(1);
    entry(25, 4, 2, values);
    u32(0);
    u32(0);
    u32(0);
    char text[40];
    std::snprintf(text, sizeof text, "0000000000000000000000AB%08X", id);
    b.insert(b.end(), text, text + 32);
    u8(0);
    return b;
}

TEST_F(PollTest, CardPicturesWaitingInTheFetcher) {
    CTestHost host;
    m_back->LoadFamily(7);
    CFixtureCamera& camera = MakeCamera(&host);
    ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
    camera.SetCameraBodyCode(120);
    camera.PollCaptureState();
    CCaptureFetcher* fetcher = camera.GetCaptureFetcher();
    ASSERT_NE(fetcher, nullptr);
    EXPECT_TRUE(camera.HasCardCaptures()); // a type-7 back with a fetcher

    // A picture still arriving: nothing to take yet.
    const std::vector<std::uint8_t> header = ShotHeader(7);
    ASSERT_TRUE(fetcher->AddCaptureFromHeader(header.data(), static_cast<std::uint32_t>(header.size()), 1));
    EXPECT_EQ(camera.GetFetchedCaptureCount(), 1);
    EXPECT_EQ(camera.PollCaptureState(), 8);
    EXPECT_EQ(camera.GetCaptureMode(), 8);
    // Refused while the fetcher holds a picture, so that none is lost.
    EXPECT_FALSE(camera.SetRemoteCapture(true, nullptr, nullptr));
    EXPECT_EQ(camera.GetShootingTarget(), 0);

    // Complete: pictures are waiting, unless the debug key "ignoreCF" hides them.
    fetcher->FindCapture(7)->m_complete = true;
    EXPECT_EQ(camera.PollCaptureState(), 1);
    EXPECT_EQ(camera.GetCaptureMode(), 1);
    CDebugManager debug;
    debug.SetKey(u"ignoreCF", 1, false);
    SetDebugManager(&debug);
    EXPECT_EQ(camera.PollCaptureState(), 8);
    EXPECT_EQ(camera.GetCaptureMode(), 8);
    SetDebugManager(nullptr);

    // Without a back the complete pictures are still offered.
    EXPECT_EQ(camera.Connect(nullptr, false), kCamNotConnected);
    EXPECT_EQ(camera.PollCaptureState(), 1);
    SetDebugManager(&debug);
    EXPECT_EQ(camera.PollCaptureState(), 8);
}

} // namespace

namespace {

TEST_F(PollTest, ACardEventOfAType7BackIsReadAndCleared) {
    CFixtureCamera& camera = Ready(7, 0x3);
    camera.GetHW()->State().cardChanged = true;
    EXPECT_EQ(camera.PollCaptureState(), 15);
    EXPECT_EQ(camera.GetCaptureMode(), 15);
    EXPECT_FALSE(camera.GetHW()->State().cardChanged);
    m_clock.Advance(1000);
    EXPECT_EQ(camera.PollCaptureState(), 0);
}

} // namespace

namespace {

// A stream that names its file, as the remote fetcher's file streams do.
class CNamedStream : public CStream {
public:
    void Read(void*, int) override {}
    int Write(const void*, int count) override { return count; }
    void Seek(int) override {}
    int GetPosition() override { return 0; }
    void Flush() override {}
    CFileSpec& GetFileSpec(CFileSpec& spec) override {
        spec = CFileSpec("im00000007.ruvr");
        spec.SetPath("/captures");
        return spec;
    }
    int GetLength() override { return 0; }
    void SetLength(int) override {}
};

class CStreamFetcher : public CCaptureFetcher {
public:
    using CCaptureFetcher::CCaptureFetcher;
    CCaptureData* CreateCaptureData(std::uint32_t, const std::uint8_t*, std::uint32_t, const RawTiffInfo&) override {
        return new CCaptureData(std::make_unique<CNamedStream>(), 0);
    }
};

struct SDelivered {
    int count = 0;
    std::string name;
};

void Collect(const CFileSpec& file, void* user) {
    auto* delivered = static_cast<SDelivered*>(user);
    ++delivered->count;
    delivered->name = file.GetFullPath();
}

TEST_F(PollTest, RemoteCaptureDeliversCompletePicturesToTheCallback) {
    CTestHost host;
    m_back->LoadFamily(7);
    CFixtureCamera& camera = MakeCamera(&host);
    ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
    SDelivered delivered;
    ASSERT_TRUE(camera.SetRemoteCapture(true, &Collect, &delivered));
    auto* fetcher = new CStreamFetcher(&host, camera.GetHW());
    camera.SetCaptureFetcher(fetcher);
    const std::vector<std::uint8_t> header = ShotHeader(7);
    ASSERT_TRUE(fetcher->AddCaptureFromHeader(header.data(), static_cast<std::uint32_t>(header.size()), 1));
    CCaptureData* capture = fetcher->FindCapture(7);
    capture->m_started = true;

    // Only in capture mode 1, and only complete pictures.
    camera.SetCaptureMode(0);
    EXPECT_TRUE(camera.DeliverNextRemoteCapture());
    camera.SetCaptureMode(1);
    EXPECT_TRUE(camera.DeliverNextRemoteCapture());
    EXPECT_EQ(delivered.count, 0);
    capture->m_complete = true;
    EXPECT_TRUE(camera.DeliverNextRemoteCapture());
    EXPECT_EQ(delivered.count, 1);
    EXPECT_NE(delivered.name.find("im00000007.ruvr"), std::string::npos);
    EXPECT_EQ(camera.GetFetchedCaptureCount(), 0);
    EXPECT_TRUE(camera.DeliverNextRemoteCapture());
    EXPECT_EQ(delivered.count, 1);

    // Off again: no callback, nothing delivered.
    EXPECT_TRUE(camera.SetRemoteCapture(false, nullptr, nullptr));
    EXPECT_FALSE(camera.DeliverNextRemoteCapture());
}

} // namespace
