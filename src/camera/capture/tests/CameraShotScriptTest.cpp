// The shot scripts of a type-7 back and the single shot of a type-5 back against the simulated
// backs on the test clock: which exposures a script starts (with their arguments), how the
// light check of the test exposures shortens a sixteen-shot, the pictures a four-shot
// receives, a camera-triggered shot that never arrives, and the type-5 transfer of a header
// whose geometry replaces the defaults.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "camera/capture/CameraPreviewSink.h"
#include "camera/capture/CaptureRawWriter.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/CaptureData.h"
#include "imagefiles/LosslessJpeg.h"
#include "kernels/BitMap32Buffer.h"
#include "settings/MessageFactory.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"
#include "raw/develop/MultiShotComposite.h"
#include "settings/DebugManager.h"
#include "settings/Progress.h"
#include "testing/ShotHeaderTiff.h"
#include "testing/TempPrefsFolder.h"

namespace camera_shot_script_test {

constexpr std::uint32_t kPictureWidth = 64;
constexpr std::uint32_t kPictureHeight = 48;
constexpr std::uint32_t kPictureBytes = kPictureWidth * kPictureHeight * 2;
constexpr std::uint16_t kLevel = 1000;

// A raw shot header of the picture size with an exposure of 1/4 s and, when given, the white
// balance gains of its maker note (units of 2^-13).
std::vector<std::uint8_t> ScriptHeader(std::uint32_t width, std::uint32_t height, std::size_t padTo,
                                       std::vector<std::uint16_t> whiteBalance = {}) {
    using namespace testing_support;
    Shot shot;
    shot.rawWidth = width;
    shot.rawHeight = height;
    shot.exif = {Rationals(33434, {1, 4}), Shorts(34855, {200})};
    if (!whiteBalance.empty())
        shot.maker = {Shorts(13, whiteBalance)};
    shot.padTo = padTo;
    return Build(shot);
}

// A picture at kLevel (little-endian words) whose rows are raised and lowered by `stripe`
// percent in turn, the sign following the picture's number.
std::vector<std::uint8_t> StripedPicture(int number, int stripe) {
    std::vector<std::uint8_t> bytes(kPictureBytes);
    for (std::uint32_t row = 0; row < kPictureHeight; ++row) {
        const int sign = ((row + static_cast<std::uint32_t>(number)) & 1) != 0 ? 1 : -1;
        const auto value = static_cast<std::uint16_t>(kLevel + sign * kLevel * stripe / 100);
        for (std::uint32_t column = 0; column < kPictureWidth; ++column) {
            const std::size_t at = (std::size_t{row} * kPictureWidth + column) * 2;
            bytes[at] = static_cast<std::uint8_t>(value);
            bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return bytes;
}

// The type-7 command layer as the program has it, recording the exposures it is asked to
// start. The simulated back stores one picture for each exposure (a four-shot's first
// exposure four, one after the other as each is taken off).
class CScriptBack : public CCameraHW {
public:
    CScriptBack(ICameraHWOwner* owner, CSimulatedCameraBack& back) : CCameraHW(owner), m_back(back) {}
    struct SStart {
        int kind, preview, index, count, interval;
        bool second;
        std::uint32_t shotDelay;
        bool operator==(const SStart&) const = default;
    };
    int StartCapture(int kind, int preview, int index, int count, int interval, bool second) override {
        starts.push_back({kind, preview, index, count, interval, second, GetShotDelay()});
        const int result = CCameraHW::StartCapture(kind, preview, index, count, interval, second);
        const int pictures = count == 4 && interval >= 0 ? 4 : 1;
        pending += pictures;
        blacks.insert(blacks.end(), static_cast<std::size_t>(pictures), kind == 0);
        if (!stored)
            StoreNext();
        return result;
    }
    void RemoveQueuedShots(std::int64_t sequence) override {
        // Each step picture has been read when the program lets go of it.
        if (pictureRead)
            pictureRead();
        CCameraHW::RemoveQueuedShots(sequence);
        ++taken;
        stored = false;
        m_back.SetMemory7({{}, {}, {}, {}});
        if (pending > 0)
            StoreNext();
    }
    // The n-th continuation read (0 the first) answers -9 once with `newHeader` in the buffer
    // instead of the data, as a back that sends a new shot header first.
    int ReadImageChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async, int index,
                       bool allowQueue) override {
        ++chunkCalls;
        // The transport moves whole 2048-byte units: every buffer starts on one.
        misaligned += reinterpret_cast<std::uintptr_t>(data) % 2048 != 0;
        if (!first && continuation++ == newHeaderAt) {
            length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(newHeader.size()));
            std::copy_n(newHeader.begin(), length, static_cast<std::uint8_t*>(data));
            return -9;
        }
        return CCameraHW::ReadImageChunk(end, data, length, first, async, index, allowQueue);
    }
    int newHeaderAt = -1;
    std::vector<std::uint8_t> newHeader;
    int chunkCalls = 0;
    int misaligned = 0;
    int continuation = 0;
    std::vector<SStart> starts;
    std::function<void()> pictureRead;
    int stripe = 0;
    std::uint32_t headerWidth = kPictureWidth;
    std::vector<std::uint16_t> whiteBalance;
    // The bytes each exposure leaves on the back instead of the striped picture, and those of
    // a black exposure (none: as the others).
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> blackPicture;
    int taken = 0;

private:
    void StoreNext() {
        --pending;
        ++m_sequence;
        m_back.SetMemory7({{2, kPictureBytes, kPictureBytes, m_sequence, 1}, {}, {}, {}});
        m_back.SetSlotPicture(0, ScriptHeader(headerWidth, kPictureHeight, 4096, whiteBalance));
        const bool black = !blacks.empty() && blacks.front();
        if (!blacks.empty())
            blacks.erase(blacks.begin());
        m_back.SetPicture(black && !blackPicture.empty() ? blackPicture
                          : picture.empty()            ? StripedPicture(static_cast<int>(m_sequence), stripe)
                                                       : picture);
        stored = true;
    }
    std::vector<bool> blacks;
    CSimulatedCameraBack& m_back;
    std::uint32_t m_sequence = 0;
    int pending = 0;
    bool stored = false;
};

class ShotScriptTest : public CameraFixture {
protected:
    CFixtureCamera& Type7Camera(bool multiShot) {
        m_back->LoadFamily(7);
        m_back->SetPageField(0x23, 10, kPictureBytes, 4);
        CFixtureCamera& camera = MakeCamera();
        auto back = std::make_unique<CScriptBack>(&camera, *m_back);
        m_script = back.get();
        camera.ReplaceCommandLayer(std::move(back));
        camera.GetHW()->SetClock(&m_clock);
        camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        camera.Connect(m_transport.get(), false);
        // Whether the back can take multi-shots is the caller's to say.
        camera.GetHW()->BackInfo().multiShotSupport = multiShot;
        EXPECT_TRUE(camera.SetSensorType(2, 0, false));
        camera.SetPreviewParameters(nullptr, 6, 0, 0, 0, 0);
        return camera;
    }
    // The back holds `words` as its one picture (little-endian bytes), as after an exposure
    // whose shot header was read, handed over in 64 KiB transfers.
    void ServeStepPicture(CFixtureCamera& camera, const std::vector<std::uint16_t>& words) {
        std::vector<std::uint8_t> bytes(words.size() * 2);
        for (std::size_t i = 0; i < words.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(words[i]);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        }
        m_transport->SetMaxTransferSize(64 * 1024);
        // Each chunk after the first is read while the one before it is corrected.
        m_back->SetAsyncTime(3);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        m_back->SetPageField(0x23, 10, size, 4);
        m_back->SetMemory7({{2, size, size, 1, 1}, {}, {}, {}});
        m_back->SetPicture(bytes);
        camera.GetHW()->State().captureState = 1;
        camera.GetHW()->SetPictureSize(size);
    }
    CScriptBack* m_script = nullptr;
};

// A single shot's picture is read in chunks of the largest transfer, each after the first
// asked for asynchronously into the other of two buffers while the chunk before it is placed;
// the last chunk is rounded up to whole 512-byte units and the shot is released after it. The
// frame holds exactly the picture's bytes, whatever time the back takes to end a read; a new
// shot header sent in place of a chunk gives the frame its white balance and the chunk is
// read again.
TEST_F(ShotScriptTest, StepPictureChunksAlternateBetweenTwoBuffersReadAhead) {
    constexpr std::uint32_t kWidth = 57; // 5472 bytes: 2048, 2048 and 1376 rounded up to 1536
    for (const std::uint32_t asyncTime : {0u, 25u}) {
        SCOPED_TRACE(testing::Message() << "read ends after " << asyncTime << " ms");
        CFixtureCamera& camera = Type7Camera(false);
        m_transport->SetMaxTransferSize(2048);
        m_back->SetAsyncTime(asyncTime);
        m_script->headerWidth = kWidth;
        m_script->picture.resize(kPictureBytes);
        for (std::size_t i = 0; i < m_script->picture.size(); ++i)
            m_script->picture[i] = static_cast<std::uint8_t>((i * 131 + i / 256) % 251);
        if (asyncTime != 0) {
            m_script->newHeaderAt = 0;
            m_script->newHeader = ScriptHeader(kWidth, kPictureHeight, 2048, {16384, 8192, 12288});
        }
        const std::size_t before = m_back->Received().size();
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);

        struct SRead {
            std::uint32_t offset, length;
            bool async;
            bool operator==(const SRead&) const = default;
        };
        std::vector<SRead> reads;
        std::vector<std::uintptr_t> addresses;
        for (std::size_t k = before; k < m_back->Received().size(); ++k) {
            const SSimCommand& c = m_back->Received()[k];
            if (c.cdb[0] != 0x28 || c.cdb[2] != 9)
                continue;
            reads.push_back({std::uint32_t{c.cdb[3]} << 16 | std::uint32_t{c.cdb[4]} << 8 | c.cdb[5],
                             std::uint32_t{c.cdb[6]} << 16 | std::uint32_t{c.cdb[7]} << 8 | c.cdb[8], c.async});
            addresses.push_back(c.dataAddress);
        }
        // Then the empty read that releases the shot.
        EXPECT_EQ(reads, (std::vector<SRead>{{0, 2048, false}, {2048, 2048, true}, {4096, 1536, true}, {5632, 0, false}}));
        ASSERT_EQ(addresses.size(), 4u);
        EXPECT_NE(addresses[0], addresses[1]);
        EXPECT_EQ(addresses[2], addresses[0]);
        EXPECT_EQ(addresses[0] % 2048, 0u);
        EXPECT_EQ(addresses[1] % 2048, 0u);

        // Three chunks and the release; a new header before the second chunk is taken for
        // its white balance and the chunk asked for again.
        EXPECT_EQ(m_script->chunkCalls, asyncTime == 0 ? 4 : 5);
        EXPECT_EQ(m_script->misaligned, 0);
        EXPECT_EQ(camera.GetCaptureFrame()->GetNeutralGains(),
                  (asyncTime == 0 ? std::array<double, 3>{1.0, 1.0, 1.0} : std::array<double, 3>{2.0, 1.0, 1.5}));
        int differing = 0;
        for (std::uint32_t k = 0; k < kWidth * kPictureHeight; ++k) {
            const std::uint16_t* row = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, static_cast<std::int32_t>(k / kWidth));
            ASSERT_NE(row, nullptr);
            const std::uint16_t expected = static_cast<std::uint16_t>(m_script->picture[2 * k] | m_script->picture[2 * k + 1] << 8);
            differing += row[k % kWidth] != expected ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

// A sixteen-shot takes test exposures until the light held still between two of them (from
// the third on), a black exposure at the last test's exposure time, then sixteen exposures at
// positions 0 to 15; a four-shot's one test and black exposure are followed by the four-shot
// exposure whose four pictures are all received.
TEST_F(ShotScriptTest, ScriptsStartTheirExposuresAndReceiveEveryPicture) {
    using SStart = CScriptBack::SStart;
    struct SCase {
        int kind;
        int stripe;
        int tests;
        int pictures;
    };
    for (const SCase c : {SCase{2, 0, 3, 20}, SCase{2, 3, 5, 22}, SCase{1, 0, 1, 6}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " stripe " << c.stripe);
        CFixtureCamera& camera = Type7Camera(true);
        m_script->stripe = c.stripe;
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(c.kind, true, started, {}, 0, 0), 0);
        EXPECT_EQ(started, 1);
        const int count = c.kind == 2 ? 16 : 4;
        std::vector<SStart> starts = m_script->starts;
        ASSERT_FALSE(starts.empty());
        // The back's own shot delay, which the black exposure's replaces for its start only.
        const std::uint32_t own = starts.front().shotDelay;
        EXPECT_NE(own, 250u);
        std::vector<SStart> expected(static_cast<std::size_t>(c.tests), SStart{1, 6, 0, count, -1, false, own});
        expected.push_back({0, 10000, 0, 1, -1, false, 250});
        if (c.kind == 2) {
            for (int i = 0; i < 16; ++i)
                expected.push_back({1, 6, i, 16, -1, false, own});
        }
        // The four-shot's interval is measured on the clock: only its presence is fixed.
        if (c.kind == 1) {
            ASSERT_EQ(starts.size(), 3u);
            EXPECT_GE(starts[2].interval, 1);
            EXPECT_EQ((SStart{starts[2].kind, starts[2].preview, starts[2].index, starts[2].count, 0,
                              starts[2].second, starts[2].shotDelay}),
                      (SStart{1, 6, 0, 4, 0, false, own}));
            starts.pop_back();
        }
        EXPECT_EQ(starts, expected);
        EXPECT_EQ(m_script->taken, c.pictures);
        EXPECT_EQ(camera.GetLastTestDelay(), 250u);
        // The last picture is in the frame.
        const std::uint16_t* raw = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 10);
        ASSERT_NE(raw, nullptr);
        EXPECT_NEAR(raw[5], kLevel, kLevel * c.stripe / 100);
    }
}

// A multi-shot's combined frame starts without an image: the first step picture hands it the
// camera's buffer in use with the frame's active extents (turned for 90 and 270 degrees,
// doubled for sixteen planes) and rows of three samples a pixel, and it keeps them.
TEST_F(ShotScriptTest, FirstStepPictureGivesTheCombinedFrameTheCamerasImageBuffer) {
    struct SCase {
        int kind;
        int planes;
        double angle;
        std::array<std::int32_t, 3> geometry; // width, row length, height
    };
    // The frame's active area is 3072 x 2048.
    for (const SCase c : {SCase{1, 4, 0.0, {3072, 9216, 2048}}, SCase{1, 4, 90.0, {2048, 6144, 3072}},
                          SCase{2, 16, 270.0, {4096, 12288, 6144}}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " angle " << c.angle);
        CFixtureCamera& camera = Type7Camera(true);
        CCaptureFrame& frame = *camera.GetCaptureFrame();
        ASSERT_EQ(frame.GetActiveWidth(), 3072);
        ASSERT_EQ(frame.GetActiveHeight(), 2048);
        frame.SetPlaneCount(c.planes);
        frame.SetRotation(c.angle);
        std::vector<std::array<std::int32_t, 3>> seen;
        int elsewhere = 0;
        int placed = 0;
        bool matched = false;
        int flagsWrong = 0;
        m_script->pictureRead = [&] {
            const CMultiShotComposite* combined = frame.GetMultiShotComposite();
            ASSERT_NE(combined, nullptr);
            // A camera shot's composite takes the alternative fill and the first sharpening.
            flagsWrong += combined->m_alternativeFill && !combined->m_sharpeningVariant ? 0 : 1;
            elsewhere += combined->m_samples != reinterpret_cast<std::uint16_t*>(camera.GetImageBuffer()) ? 1 : 0;
            seen.push_back({combined->m_width, combined->m_rowStride, combined->m_height});
            placed = combined->m_shotsPlaced;
            if (placed == 1)
                matched = combined->m_levelStatistics != nullptr;
        };
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(c.kind, true, started, {}, 0, 0), 0);
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(m_script->taken));
        EXPECT_EQ(elsewhere, 0);
        EXPECT_EQ(flagsWrong, 0);
        using SGeometry = std::vector<std::array<std::int32_t, 3>>;
        EXPECT_EQ(seen, SGeometry(seen.size(), c.geometry));
        // The planes are placed as a camera shot's: the first one gave the composite the level
        // statistics that match the others to it (a series' placement keeps none). When the
        // last plane is read, all before it are placed.
        EXPECT_EQ(placed, c.planes - 1);
        EXPECT_TRUE(matched);
    }
    // A step picture read on its own: a combined frame without an image gets the buffer, one
    // that has an image keeps it.
    CFixtureCamera& camera = Type7Camera(true);
    const std::vector<std::uint16_t> flat(std::size_t{kPictureWidth} * kPictureHeight, kLevel);
    std::array<std::uint16_t, 3> own{};
    CMultiShotComposite empty(1, false, false);
    CMultiShotComposite held(1, false, false);
    held.AttachImage(own.data(), 1, 3, 1);
    for (CMultiShotComposite* combined : {&empty, &held}) {
        ServeStepPicture(camera, flat);
        CCamera::SStepPicture step;
        step.width = kPictureWidth;
        step.height = kPictureHeight;
        step.combined = combined;
        ASSERT_EQ(camera.ReadAndCorrectPicture(step), 0);
    }
    EXPECT_EQ(empty.m_samples, reinterpret_cast<std::uint16_t*>(camera.GetImageBuffer()));
    EXPECT_EQ((std::array<std::int32_t, 3>{empty.m_width, empty.m_rowStride, empty.m_height}),
              (std::array<std::int32_t, 3>{3072, 9216, 2048}));
    EXPECT_EQ(held.m_samples, own.data());
    EXPECT_EQ(held.m_width, 1);
}

// Before each step picture the shot's stitch state is made ready: a sensor read out through
// two outputs gets the working copy of the picture's samples, which the shot's correction pass
// then measures (the flat picture has no seam: nothing to correct); other sensors get none,
// marked as not carried out, and keep a record of kind 0. A step with a calibration record
// takes the record's geometry instead of the header's.
TEST_F(ShotScriptTest, StepPicturePreparesTheShotsStitchState) {
    struct SCase {
        int ccd;
        std::size_t samples;
        std::uint8_t notCarriedOut;
        std::uint8_t kind;
    };
    for (const SCase c : {SCase{8, kPictureWidth * kPictureHeight, 0, 0}, SCase{2, 0, 1, 0}}) {
        SCOPED_TRACE(c.ccd);
        CFixtureCamera& camera = Type7Camera(false);
        camera.GetHW()->BackInfo().ccdType = c.ccd;
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
        const CStepStitch& stitch = camera.GetStepStitch();
        EXPECT_EQ(stitch.GetCopySamples(), c.samples);
        EXPECT_EQ(stitch.GetCopy() != nullptr, c.samples != 0);
        EXPECT_EQ(stitch.GetState().notCarriedOut, c.notCarriedOut);
        ASSERT_NE(stitch.GetState().params, nullptr);
        EXPECT_EQ(stitch.GetState().params->kind, c.kind);
    }
}

constexpr std::uint32_t kSeamWidth = 64;
constexpr std::uint32_t kSeamHeight = 200;

// A picture of a sensor read out through two outputs: dark level 60 with fixed-seed noise of
// -2 .. 2, the right half (from column 32 on) 6 higher.
std::vector<std::uint16_t> SeamedPicture() {
    std::vector<std::uint16_t> words(std::size_t{kSeamWidth} * kSeamHeight);
    std::uint32_t seed = 12345;
    for (std::uint32_t row = 0; row < kSeamHeight; ++row)
        for (std::uint32_t column = 0; column < kSeamWidth; ++column) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int((seed >> 16) % 5) - 2;
            words[std::size_t{row} * kSeamWidth + column] =
                static_cast<std::uint16_t>(60 + noise + (column >= kSeamWidth / 2 ? 6 : 0));
        }
    return words;
}

// Mean right-minus-left step of the sites two columns apart across the middle of a picture.
double SeamStep(const std::uint16_t* samples) {
    double sum = 0;
    for (std::uint32_t row = 0; row < kSeamHeight; ++row) {
        const std::uint16_t* line = samples + std::size_t{row} * kSeamWidth;
        sum += (double(line[32]) + line[33]) - (double(line[30]) + line[31]);
    }
    return sum / (2.0 * kSeamHeight);
}

// Keeps the last preview picture handed to it.
class CSeamPreviewSink : public ICameraPreviewSink {
public:
    void OnPreviewRows(std::int32_t, std::int32_t rows, std::int32_t columns, const std::uint16_t* pixels) override {
        if (pixels == nullptr)
            return;
        m_columns = columns;
        m_pixels.assign(pixels, pixels + std::size_t(rows) * columns * 3);
    }
    // Mean of the green samples of preview column `column` less those of the column before.
    double GreenStep(std::int32_t column) const {
        double sum = 0;
        const std::size_t rows = m_columns > 0 ? m_pixels.size() / (std::size_t(m_columns) * 3) : 0;
        for (std::size_t row = 0; row < rows; ++row) {
            const std::uint16_t* line = m_pixels.data() + row * std::size_t(m_columns) * 3;
            sum += double(line[column * 3 + 1]) - line[(column - 1) * 3 + 1];
        }
        return rows > 0 ? sum / double(rows) : 0.0;
    }
    std::int32_t m_columns = 0;
    std::vector<std::uint16_t> m_pixels;
};

// A shot step's stitch correction runs on the working copy once the picture is in: the seam
// is measured (kept as the shot's record) and corrected in the copy, and the preview is binned
// from the copy; the raw writer then stores the record in the capture record and marks it
// determined. A shot whose correction is skipped ("NostitchCorrection") keeps the bit clear,
// so that the file check measures it later.
TEST_F(ShotScriptTest, AShotOfATwoOutputSensorHasItsSeamMeasuredAndStoredWithItsFile) {
    SetStreamFactory(new CStreamFactoryPC());
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "skipped" : "corrected");
        CDebugManager debug;
        if (skipped)
            debug.SetKey(u"NostitchCorrection", 1, false);
        SetDebugManager(&debug);
        CFixtureCamera& camera = Type7Camera(false);
        camera.GetHW()->BackInfo().ccdType = 8;
        const std::vector<std::uint16_t> picture = SeamedPicture();
        ServeStepPicture(camera, picture);
        CSeamPreviewSink sink;
        camera.SetPreviewParameters(&sink, 4, 0, 0, kSeamWidth, kSeamHeight);
        CCamera::SStepPicture step;
        step.width = kSeamWidth;
        step.height = kSeamHeight;
        ASSERT_EQ(camera.ReadAndCorrectPicture(step), 0);
        const CStepStitch& stitch = camera.GetStepStitch();
        EXPECT_TRUE(stitch.IsMeasured());
        ASSERT_NE(stitch.GetState().params, nullptr);
        ASSERT_NE(stitch.GetCopy(), nullptr);
        // The frame keeps the samples as they came.
        EXPECT_EQ(camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 5)[40], picture[5 * kSeamWidth + 40]);
        if (!skipped) {
            // One level polynomial: the left half lies 6 below the right.
            ASSERT_EQ(stitch.GetState().params->kind, 2);
            EXPECT_NEAR(stitch.GetState().params->values[0], -6.0, 0.5);
            EXPECT_LT(std::abs(SeamStep(stitch.GetCopy())), 0.5);
        } else {
            EXPECT_EQ(stitch.GetState().params->kind, 25);
            EXPECT_NEAR(SeamStep(stitch.GetCopy()), 6.0, 0.5);
        }
        // The preview (16 columns of 4 samples; the seam between columns 7 and 8) shows the
        // copy: a step at the seam only where the correction was skipped.
        ASSERT_EQ(sink.m_columns, 16);
        const double seamStep = sink.GreenStep(8);
        const double plainStep = sink.GreenStep(4);
        SCOPED_TRACE(testing::Message() << "preview steps " << seamStep << " at the seam, " << plainStep << " inside");
        EXPECT_EQ(std::abs(seamStep) > std::abs(plainStep) + 3.0, skipped);

        const std::filesystem::path path = std::filesystem::temp_directory_path() / "seamshot.ruvr";
        std::filesystem::remove(path);
        CFileSpec spec;
        spec.SetPath(path.parent_path().string() + "/");
        spec.SetName(path.filename().string());
        {
            CRawImageFile file(spec);
            const std::vector<std::uint16_t> image(std::size_t{kSeamWidth} * kSeamHeight * 3, 100);
            CCamera::SProgressRange range;
            SCaptureWrite capture;
            capture.image = image.data();
            capture.width = static_cast<std::int32_t>(kSeamWidth);
            capture.height = static_cast<std::int32_t>(kSeamHeight);
            capture.singleShot = true;
            WriteCaptureToRawFile(camera, &file, range, capture);
        }
        CRawImageFile back(spec);
        ASSERT_EQ(back.Open(true), 0);
        const CSourceInfo* source = back.GetSourceInfo();
        ASSERT_NE(source, nullptr);
        ASSERT_NE(source->GetCaptureInfo(), nullptr);
        const CRawCaptureInfo& record = *source->GetCaptureInfo();
        EXPECT_EQ((record.m_settingMask & 0x20000) != 0, !skipped);
        EXPECT_EQ(record.m_stitchParameters.kind, skipped ? 25 : 2);
        // The record is filled from the camera: the shot's frame as its buffer layout, the
        // back's model code and revision word, the capture mode word as its flags.
        EXPECT_EQ(record.m_bufferInfo.m_format, 5);
        EXPECT_EQ(record.m_bufferInfo.m_width, camera.GetCaptureFrame()->GetWidth());
        EXPECT_EQ(record.m_bufferInfo.m_sampleLayout, 1);
        EXPECT_EQ(record.m_captureFlags, static_cast<std::int16_t>(camera.GetCaptureMode()));
        EXPECT_EQ(record.m_modelCode, camera.GetHW()->GetModelCode());
        EXPECT_EQ(record.m_revision, static_cast<std::int16_t>(camera.GetHW()->GetHardwareRevision()));
        EXPECT_NE(record.m_revision, 0);
        EXPECT_EQ(record.m_backSerial, static_cast<std::int32_t>(camera.GetHW()->GetSerialNumber()));
        if (!skipped) {
            EXPECT_NEAR(record.m_stitchParameters.values[0], -6.0, 0.5);
        }
        back.Close();
        std::filesystem::remove(path);
        SetDebugManager(nullptr);
    }
    SetStreamFactory(nullptr);
}

TEST_F(ShotScriptTest, RefusedKindsAndAPictureThatNeverArrives) {
    CFixtureCamera& camera = Type7Camera(false);
    std::uint8_t started = 0;
    EXPECT_EQ(camera.MakeShot(1, true, started, {}, 0, 0), -4);
    EXPECT_EQ(camera.MakeShot(2, true, started, {}, 0, 0), -4);
    EXPECT_EQ(camera.MakeShot(3, true, started, {}, 0, 0), -4);
    EXPECT_TRUE(m_script->starts.empty());
    // Taken on the camera, but the back reports no picture within 3000 ms.
    const std::uint32_t before = m_clock.Now();
    EXPECT_EQ(camera.MakeShot(0, false, started, {}, 0, 0), -21);
    EXPECT_GE(m_clock.Now() - before, CCamera::kNewPictureLimit);
    EXPECT_LT(m_clock.Now() - before, CCamera::kNewPictureLimit + 200);
    EXPECT_TRUE(m_script->starts.empty());
}

// A program-triggered single shot in full-raw mode is exposure sequence 2 and keeps the shot
// header, as the back delivered it, in "BayerDump.dng" of the program data folder.
TEST_F(ShotScriptTest, FullRawSingleShotKeepsItsHeader) {
    CTempPrefsFolder folder("script");
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
    UsePreferences(true);
    CFixtureCamera& camera = Type7Camera(false);
    std::uint8_t started = 0;
    const int result = camera.MakeShot(0, true, started, {}, 0, 0);
    const std::string path = CCamera::ProgramDataPath("BayerDump.dng");
    if (saved)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(result, 0);
    ASSERT_EQ(m_script->starts.size(), 1u);
    EXPECT_EQ(m_script->starts[0],
              (CScriptBack::SStart{2, 0, 0, 1, -1, false, m_script->starts[0].shotDelay}));
    // The back names no record size: its first 4096 bytes, the whole header here.
    std::ifstream dump(path, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, ScriptHeader(kPictureWidth, kPictureHeight, 4096));
}

// With the calibration key "DUMPBACKDATA" a step's header (its first 2048 bytes) and picture
// go to the next "DumpBackData%02d.ruvr"; "FULLRAWCORRECTION" leaves every correction to the
// program. The first step's header gives the frame its white balance.
TEST_F(ShotScriptTest, CalibrationKeysDumpTheStepAndChooseTheCorrections) {
    struct SCase {
        const char* keys;
        bool dumped;
        std::uint32_t correctionFlags;
    };
    for (const SCase c : {SCase{"", false, 0x1800}, SCase{"DUMPBACKDATA\nFULLRAWCORRECTION\n", true, 0}}) {
        SCOPED_TRACE(c.keys);
        CTempPrefsFolder folder("dump");
        const char* old = std::getenv("XDG_DATA_HOME");
        const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
        {
            std::ofstream keys(folder.Path() / "Calibration.txt");
            keys << c.keys;
        }
        std::filesystem::permissions(folder.Path() / "Calibration.txt", std::filesystem::perms::owner_read |
                                                                            std::filesystem::perms::owner_write);
        CFixtureCamera& camera = Type7Camera(false);
        m_script->whiteBalance = {16384, 8192, 12288};
        std::uint8_t started = 0;
        const int result = camera.MakeShot(0, true, started, {}, 0, 0);
        const std::filesystem::path firmware = folder.Path() / "data" / "Vantrel" / "Firmware";
        std::vector<std::filesystem::path> dumps;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(firmware, error))
            if (entry.path().filename().string().rfind("DumpBackData", 0) == 0)
                dumps.push_back(entry.path());
        if (saved)
            setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        ASSERT_EQ(result, 0);
        EXPECT_EQ(camera.GetCorrectionFlags(), c.correctionFlags);
        EXPECT_EQ(camera.GetCaptureFrame()->GetNeutralGains(), (std::array<double, 3>{2.0, 1.0, 1.5}));
        ASSERT_EQ(dumps.size(), c.dumped ? 1u : 0u);
        if (!c.dumped)
            continue;
        std::ifstream dump(dumps[0], std::ios::binary);
        const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
        std::vector<std::uint8_t> expected = ScriptHeader(kPictureWidth, kPictureHeight, 4096, {16384, 8192, 12288});
        expected.resize(2048);
        const std::vector<std::uint8_t> picture = StripedPicture(1, 0);
        expected.insert(expected.end(), picture.begin(), picture.end());
        EXPECT_EQ(written, expected);
    }
}

// Cancels from its n-th question on.
class CCancellingProgress : public CProgress {
public:
    explicit CCancellingProgress(int cancelAt) : m_cancelAt(cancelAt) {}
    bool IsCancelled() override { return ++m_questions >= m_cancelAt; }

private:
    int m_cancelAt;
    int m_questions = 0;
};

// A header whose picture is wider than the capture frame fails the step before any of its data
// is read; a cancel while an exposure is followed ends the script with -2.
TEST_F(ShotScriptTest, OversizedHeaderAndCancel) {
    CFixtureCamera& camera = Type7Camera(true);
    m_script->headerWidth = static_cast<std::uint32_t>(camera.GetCaptureFrame()->GetWidth()) + 2;
    std::uint8_t started = 0;
    EXPECT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), -1);
    for (const SSimCommand& c : m_back->CommandsWithOpcode(0x28))
        EXPECT_FALSE(c.cdb[2] == 9 && c.cdb[8] != 0) << "picture data were read";

    m_script->headerWidth = kPictureWidth;
    CCancellingProgress progress(40);
    const std::size_t before = m_script->starts.size();
    EXPECT_EQ(camera.MakeShot(2, true, started, {&progress, 0, 0, 1000}, 0, 0), -2);
    EXPECT_LT(m_script->starts.size() - before, 3u);
}

TEST_F(ShotScriptTest, ScriptLetters) {
    EXPECT_STREQ(CCamera::ShotScriptFor(0, false), "R");
    EXPECT_STREQ(CCamera::ShotScriptFor(0, true), "1");
    EXPECT_STREQ(CCamera::ShotScriptFor(1, true), "PBARRRE");
    EXPECT_STREQ(CCamera::ShotScriptFor(2, true), "PPPPPBMMMMMMMMMMMMMMMME");
}

// The type-5 single shot: the header (read through data buffer 9) replaces the default
// geometry, the data behind it (the size the back reports) are read in chunks and copied as
// they are into the image buffer; other kinds are refused, and data shorter than the picture
// end the shot before any is read.
class FixedSensorShotTest : public CameraFixture {
protected:
    CFixtureCamera& Type5Camera(std::uint32_t width, std::uint32_t height, std::uint32_t dataBytes) {
        m_back->LoadFamily(5);
        m_back->SetPageField(0x2B, 24, 4096, 4);
        m_back->SetPageField(0x23, 10, dataBytes, 4);
        m_transport->SetMaxTransferSize(2048);
        CFixtureCamera& camera = MakeCamera();
        camera.Connect(m_transport.get(), false);
        EXPECT_TRUE(camera.SetSensorType(2, 0, false));
        std::vector<std::uint8_t> stream = ScriptHeader(width, height, 4096);
        for (std::uint32_t i = 0; i < dataBytes; ++i)
            stream.push_back(static_cast<std::uint8_t>(i * 13 + i / 509));
        m_back->SetPicture(stream);
        m_data.assign(stream.begin() + 4096, stream.end());
        return camera;
    }
    // The byte counts of the READ(10)s of data buffer 9, in order.
    std::vector<std::uint32_t> Buffer9Reads() const {
        std::vector<std::uint32_t> reads;
        for (const SSimCommand& c : m_back->CommandsWithOpcode(0x28))
            if (c.cdb[2] == 9)
                reads.push_back((std::uint32_t{c.cdb[6]} << 16) | (std::uint32_t{c.cdb[7]} << 8) | c.cdb[8]);
        return reads;
    }
    std::vector<std::uint8_t> m_data;
};

// Records the preview rows handed to it and the end of the picture.
class CRowSink : public ICameraPreviewSink {
public:
    void OnPreviewRows(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                       const std::uint16_t* pixels) override {
        if (pixels == nullptr) {
            ++ends;
            return;
        }
        calls.push_back({firstRow, rows, columns});
        first.assign(pixels, pixels + 3);
    }
    std::vector<std::array<std::int32_t, 3>> calls;
    std::vector<std::uint16_t> first;
    int ends = 0;
};

std::vector<std::array<std::int32_t, 2>> g_rawHandlerCalls;

TEST_F(FixedSensorShotTest, HeaderGeometryReplacesTheDefaultsAndTheDataLandAsRead) {
    // 64 x 48 samples behind 1024 bytes that lie before the picture.
    CFixtureCamera& camera = Type5Camera(64, 48, 64 * 48 * 2 + 1024);
    // The frame's raw handler hears of the whole data once they are in.
    g_rawHandlerCalls.clear();
    camera.GetCaptureFrame()->SetExternalShotHandler(
        [](std::int32_t count, std::int32_t value) { g_rawHandlerCalls.push_back({count, value}); }, 77);
    CRowSink sink;
    camera.SetPreviewParameters(&sink, 4, 0, 0, 64, 48);
    std::uint8_t started = 0;
    ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
    // The picture binned by the preview step: 16 x 12 pixels, then the end.
    EXPECT_EQ(sink.calls, (std::vector<std::array<std::int32_t, 3>>{{0, 12, 16}}));
    EXPECT_EQ(sink.ends, 1);
    EXPECT_NE(sink.first, (std::vector<std::uint16_t>{0, 0, 0}));
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE1).size(), 1u);
    const std::uint8_t* image = camera.GetImageBuffer();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(image, image + m_data.size()), m_data);
    // The header, then chunks of the largest transfer from buffer 9, the last one shorter.
    EXPECT_EQ(Buffer9Reads(), (std::vector<std::uint32_t>{4096, 2048, 2048, 2048, 1024}));
    EXPECT_EQ(g_rawHandlerCalls, (std::vector<std::array<std::int32_t, 2>>{{64 * 48 + 512, 77}}));
    camera.GetCaptureFrame()->SetExternalShotHandler(nullptr, 0);

    EXPECT_EQ(camera.MakeShot(1, true, started, {}, 0, 0), -4);
}

TEST_F(FixedSensorShotTest, DataShorterThanThePictureAreRefused) {
    CFixtureCamera& camera = Type5Camera(64, 48, 64 * 48 * 2 - 2048);
    std::uint8_t started = 0;
    EXPECT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), -1);
    EXPECT_EQ(Buffer9Reads(), (std::vector<std::uint32_t>{4096})) << "only the header is read";
}

} // namespace camera_shot_script_test

namespace camera_shot_script_test {

// The calibration record a type-7 back keeps, of the picture's size: unit gains and a
// varied black reference.
std::vector<std::uint8_t> StoredCalibration() {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 3);
    record.header.version = 14;
    record.header.width = kPictureWidth;
    record.header.height = kPictureHeight;
    record.header.blackTopRowCount = 2;
    record.gainRows.assign(kPictureWidth * kPictureHeight, 32768);
    record.blackRows.resize(kPictureWidth * (kPictureHeight + 2));
    for (std::size_t i = 0; i < record.blackRows.size(); ++i)
        record.blackRows[i] = static_cast<std::uint16_t>(20 + (i * 37) % 61);
    if (record.blemishRows.empty())
        record.blemishRows.assign(4 * kPictureHeight, 0);
    std::vector<std::uint8_t> out(1 << 22);
    const std::uint32_t length = WriteCalibrationRecord(&record, out.data(), out.size(), nullptr);
    out.resize(length);
    if (length == 0) ADD_FAILURE() << record.lastError;
    return out;
}
// The capture driver's sixteen-shot on a type-7 back that keeps its calibration: the
// pre-check refuses it (-4, nothing exposed) while the body is unknown, the back was not
// polled ready or holds no calibration; once all three hold, the shot streams: three test
// exposures, the black exposure, then sixteen exposures of which each after the first is
// started as the plane before it arrives, and every plane lands in the combined picture.
TEST_F(ShotScriptTest, SixteenShotCaptureStreamsOnABackHoldingItsCalibration) {
    using SStart = CScriptBack::SStart;
    struct SCase {
        const char* what;
        std::int32_t body;
        std::int32_t mode;
        bool calibrated;
        int status;
    };
    for (const SCase c : {SCase{"unknown body", 99, 0, true, -4}, SCase{"not polled ready", 133, 8, true, -4},
                          SCase{"no calibration in the back", 133, 0, false, -4}, SCase{"ready", 133, 0, true, 0}}) {
        SCOPED_TRACE(c.what);
        CFixtureCamera& camera = Type7Camera(true);
        m_back->Buffer(138) = StoredCalibration();
        m_back->Buffer(138).resize(m_back->Buffer(138).size() + 4096);
        m_back->SetPageField(0x21, 502, c.calibrated ? 1 : 0, 1);
        camera.SetCameraBodyCode(c.body);
        camera.SetCaptureMode(c.mode);
        camera.PrepareCalibrations();
        CFileSpec target(u"Shot 0001.ruv");
        CProgress progress;
        ASSERT_EQ(camera.Capture(2, &target, &progress), c.status);
        if (c.status != 0) {
            EXPECT_TRUE(m_script->starts.empty());
            EXPECT_EQ(camera.GetLastCaptureMessage(), (CCamera::SCaptureMessage{1, 23}));
            continue;
        }
        // With the back's calibration in use every exposure but the black one is sequence 6.
        const std::uint32_t own = m_script->starts.front().shotDelay;
        std::vector<SStart> expected(3, SStart{6, 6, 0, 16, -1, false, own});
        expected.push_back({0, 10000, 0, 1, -1, false, 250});
        for (int i = 0; i < 16; ++i)
            expected.push_back({6, 6, i, 16, -1, i > 0, own});
        EXPECT_EQ(m_script->starts, expected);
        EXPECT_EQ(m_script->taken, 20);
        EXPECT_EQ(camera.GetShotState(), 5);
        EXPECT_EQ(camera.GetLastCaptureMessage(), (CCamera::SCaptureMessage{1, 21}));
        // The combined picture (twice the picture's size each way): all sixteen planes of the
        // flat picture land in its inner 64 x 64 pixels.
        const CCaptureFrame& frame = *camera.GetCaptureFrame();
        ASSERT_EQ(frame.GetPlaneCount(), 16);
        const auto* combined = reinterpret_cast<const std::uint16_t*>(camera.GetImageBuffer());
        ASSERT_NE(combined, nullptr);
        const std::size_t stride = 3 * static_cast<std::size_t>(frame.GetDevelopedWidth(0, true));
        int off = 0;
        for (std::size_t row = 8; row < 72; ++row)
            for (std::size_t at = 3 * 8; at < 3 * 72; ++at)
                off += combined[row * stride + at] != kLevel ? 1 : 0;
        EXPECT_EQ(off, 0);
    }
}

// A calibrated sixteen-shot hands its black exposure to the calibration record with the test
// exposure's value: every plane loses the black picture's pattern (its samples less their
// mean), and the record lets go of it when the script ends. A record with a cast section takes
// the frame's white balance. The script's picture size is kept for the back type.
TEST_F(ShotScriptTest, ACalibratedScriptHandsItsBlackExposureAndWhiteBalanceToTheRecord) {
    CFixtureCamera& camera = Type7Camera(true);
    m_back->Buffer(138) = StoredCalibration();
    m_back->Buffer(138).resize(m_back->Buffer(138).size() + 4096);
    m_back->SetPageField(0x21, 502, 1, 1);
    camera.SetCameraBodyCode(133);
    camera.SetCaptureMode(0);
    camera.PrepareCalibrations();
    CRawShotCorrection* correction = camera.GetLoadedCalibration();
    ASSERT_NE(correction, nullptr);
    ASSERT_NE(correction->GetCalibrationRecord(), nullptr);
    correction->GetCalibrationRecord()->castGain.emplace();
    correction->SetWhiteBalance({9.0, 9.0, 9.0});
    // The black picture: +-40 by column parity around any level.
    m_script->blackPicture.assign(kPictureBytes, 0);
    for (std::uint32_t k = 0; k < kPictureWidth * kPictureHeight; ++k) {
        const auto value = static_cast<std::uint16_t>(300 + ((k & 1) != 0 ? 40 : -40));
        m_script->blackPicture[2 * k] = static_cast<std::uint8_t>(value);
        m_script->blackPicture[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    CFileSpec target(u"Shot 0001.ruv");
    CProgress progress;
    ASSERT_EQ(camera.Capture(2, &target, &progress), 0);
    ASSERT_EQ(m_script->taken, 20);
    // The last plane in the frame: the flat picture less the pattern.
    const std::uint16_t* raw = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 10);
    ASSERT_NE(raw, nullptr);
    for (int column = 0; column < 8; ++column)
        EXPECT_EQ(raw[column], (column & 1) != 0 ? kLevel - 40 : kLevel + 40) << column;
    const CalibrationRecord* record = camera.GetLoadedCalibration()->GetCalibrationRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->scriptBlackFrame.empty());
    EXPECT_EQ(correction->GetWhiteBalance(), camera.GetCaptureFrame()->GetNeutralGains());
    EXPECT_EQ(camera.GetLastPictureSize(7),
              kPictureWidth * kPictureHeight + testing_support::kPreviewWidth * testing_support::kPreviewHeight);
    EXPECT_EQ(camera.GetLastPictureSize(5), 0u);
}

} // namespace camera_shot_script_test

namespace camera_shot_script_test {

// The full-frame road of a step picture: lines of 4192 words, the calibration's dark lines
// above its 40 x 64 picture and the overscan at the right.
constexpr int kFrameLine = CRawShotCorrection::kFrameLineWords;
constexpr int kFrameN = 64, kFrameM = 40, kFrameD0 = 6, kFrameC0 = 8;

std::unique_ptr<CalibrationRecord> FullFrameRecord() {
    auto r = std::make_unique<CalibrationRecord>();
    CalibrationHeader& h = r->header;
    h.tag = kCalibrationTag;
    h.version = 14;
    h.totalLength = 4096;
    h.badColumnOffset = 1024;
    h.width = kFrameN;
    h.height = kFrameM;
    h.sensorTop = kFrameD0;
    h.sensorLeft = kFrameC0;
    h.blackTopFirstRow = 2;
    h.blackTopRowCount = 4;
    h.channelGainShift = 15;
    h.channelGain = {32768, 32768, 32768};
    r->gainRows.assign(std::size_t{kFrameN} * kFrameM, 40000);
    r->blackRows.assign(std::size_t{kFrameN} * (kFrameM + 4), 100);
    std::fill_n(r->blackRows.begin(), std::size_t{kFrameN} * 4, 0);
    r->darkRow.assign(kFrameN, 20);
    r->blemishRows.assign(std::size_t{4} * kFrameM, 0);
    r->linearityPoints = {0, 0, 65535, 65535};
    return r;
}

// Raw 3000 with a ramp across the picture, dark lines of 520 with a little noise, overscan
// 500, and one saturated pixel.
std::vector<std::uint16_t> RawFrame() {
    std::vector<std::uint16_t> frame(std::size_t{kFrameD0 + kFrameM} * kFrameLine);
    for (int line = 0; line < kFrameD0 + kFrameM; ++line)
        for (int c = 0; c < kFrameLine; ++c) {
            std::uint16_t& v = frame[std::size_t(line) * kFrameLine + c];
            if (c >= 4144)
                v = 500;
            else if (line < kFrameD0)
                v = static_cast<std::uint16_t>(520 + (c * 7 + line * 3) % 5);
            else
                v = static_cast<std::uint16_t>(3000 + 10 * c + line);
        }
    frame[std::size_t(kFrameD0 + 12) * kFrameLine + kFrameC0 + 9] = 0xFFFC;
    return frame;
}

// The chunks of a step picture read from the back pass through the full-frame correction:
// the frame holds exactly what one correction of the whole frame gives, with the back's own
// row clamp and noise filter left out unless the program is to make every correction.
// A user who declined calibration mode ("CALIBR" with W asks on a type-7 back) has the full
// raw correction key switched off as well.
TEST_F(ShotScriptTest, StepPictureOfCalibrationLinesIsCorrectedChunkByChunk) {
    const std::vector<std::uint16_t> raw = RawFrame();
    struct SCase {
        const char* keys;
        std::uint32_t backDone;
    };
    class DecliningFactory : public CMessageFactory {
    public:
        int ShowError(const std::string&) override { return 0; }
        bool AskYesNo(const std::string&) override { return false; }
        CProgress* CreateProgress() override { return nullptr; }
    } declining;
    for (const SCase c : {SCase{"", 0x1800}, SCase{"FULLRAWCORRECTION\n", 0},
                          SCase{"CALIBRW\nFULLRAWCORRECTION\n", 0x1800}}) {
        SCOPED_TRACE(c.keys);
        CTempPrefsFolder folder("fullframe");
        {
            std::ofstream keys(folder.Path() / "Calibration.txt");
            keys << c.keys;
        }
        std::filesystem::permissions(folder.Path() / "Calibration.txt", std::filesystem::perms::owner_read |
                                                                            std::filesystem::perms::owner_write);
        CFixtureCamera& camera = Type7Camera(false);
        SetMessageFactory(&declining);
        camera.GetHW()->AskCalibrationMode();
        SetMessageFactory(nullptr);
        ASSERT_EQ(camera.GetHW()->IsCalibrationDeclined(), c.backDone != 0 && *c.keys != '\0');
        ServeStepPicture(camera, raw);
        CRawShotCorrection correction;
        correction.Init(nullptr, false);
        ASSERT_TRUE(correction.UseCalibrationRecord(FullFrameRecord(), false));
        CCamera::SStepPicture step;
        step.width = kFrameLine;
        step.height = kFrameD0 + kFrameM;
        step.calibration = &correction;
        camera.GetHW()->BackInfo().ccdType = 9;
        ASSERT_EQ(camera.ReadAndCorrectPicture(step), 0);
        EXPECT_EQ(camera.GetCorrectionFlags(), c.backDone);
        // The shot's stitch copy has the record's picture size, not the raw lines'.
        EXPECT_EQ(camera.GetStepStitch().GetCopySamples(), std::size_t{kFrameN} * kFrameM);

        CRawShotCorrection whole;
        whole.Init(nullptr, false);
        ASSERT_TRUE(whole.UseCalibrationRecord(FullFrameRecord(), false));
        std::vector<std::uint16_t> expected = raw;
        whole.CorrectFullFrame(expected.data(), expected.data(), static_cast<int>(expected.size()), ~c.backDone);
        EXPECT_EQ(correction.GetProcessingFlags(), whole.GetProcessingFlags());
        EXPECT_EQ(whole.GetProcessingFlags() & c.backDone, 0u);
        int differing = 0;
        for (int row = 0; row < kFrameM; ++row) {
            const std::uint16_t* samples = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, row);
            ASSERT_NE(samples, nullptr);
            for (int column = 0; column < kFrameN; ++column)
                differing += samples[column] != expected[std::size_t(row) * kFrameN + column] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        // Corrected, not copied: the saturated pixel is marked, the rest scaled.
        EXPECT_EQ(camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 12)[9], 0xFFFF);
        EXPECT_NE(camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 20)[20], raw[std::size_t(kFrameD0 + 20) * kFrameLine + kFrameC0 + 20]);

        // Black top rows that reach into the picture: the correction cannot run, and the step
        // fails instead of leaving an empty picture.
        std::unique_ptr<CalibrationRecord> misfit = FullFrameRecord();
        misfit->header.blackTopFirstRow = kFrameD0;
        CRawShotCorrection refused;
        refused.Init(nullptr, false);
        ASSERT_TRUE(refused.UseCalibrationRecord(std::move(misfit), false));
        step.calibration = &refused;
        camera.GetHW()->State().captureState = 1;
        EXPECT_EQ(camera.ReadAndCorrectPicture(step), -2);
    }
}

// A record of version 20 or more reads its step picture in readout lines of 7680 words and
// corrects them through the record's raw sensor corrections; the frame gets the record's
// picture cut from its place in the lines. Lines of the older length are not taken for it.
TEST_F(ShotScriptTest, StepPictureOfANewerRecordIsCorrectedInItsLongerLines) {
    constexpr int kLine = CRawShotCorrection::kNewerFrameLineWords;
    auto newer = [] {
        std::unique_ptr<CalibrationRecord> r = FullFrameRecord();
        CalibrationHeader& h = r->header;
        h.version = 20;
        h.fixedShift = 14;
        h.readoutChannels = 1;
        h.channelGainShift = 14;
        h.channelGain = {16384, 16384, 16384};
        h.blackTopRowCount = 2;
        r->blackRows.resize(std::size_t{kFrameN} * (kFrameM + 2));
        for (std::size_t k = 0; k < r->blackRows.size(); ++k)
            r->blackRows[k] = static_cast<std::int16_t>(10 + k % 7);
        for (std::size_t k = 0; k < r->gainRows.size(); ++k)
            r->gainRows[k] = static_cast<std::uint16_t>(30000 + 97 * (k % 53));
        r->correctionFlags = kCorrBlackFrame | kCorrGainFrame;
        return r;
    };
    std::vector<std::uint16_t> raw(std::size_t{kFrameD0 + kFrameM} * kLine);
    for (std::size_t k = 0; k < raw.size(); ++k)
        raw[k] = static_cast<std::uint16_t>(1000 + (k * 7919) % 20000);
    CTempPrefsFolder folder("newerframe");
    CFixtureCamera& camera = Type7Camera(false);
    ServeStepPicture(camera, raw);
    CRawShotCorrection correction;
    correction.Init(nullptr, false);
    ASSERT_TRUE(correction.UseCalibrationRecord(newer(), false));
    CCamera::SStepPicture step;
    step.width = kLine;
    step.height = kFrameD0 + kFrameM;
    step.calibration = &correction;
    // The stored white balance (mode 2) goes to the raw correction with the picture.
    camera.SetWhiteBalanceMode(2);
    camera.SetNeutral(2.0f, 1.0f, 1.5f);
    ASSERT_EQ(camera.ReadAndCorrectPicture(step), 0);
    EXPECT_EQ(correction.GetWhiteBalance(), (std::array<double, 3>{2.0, 1.0, 1.5}));

    CRawShotCorrection whole;
    whole.Init(nullptr, false);
    ASSERT_TRUE(whole.UseCalibrationRecord(newer(), false));
    std::vector<std::uint16_t> expected = raw;
    ASSERT_EQ(whole.CorrectFullFrame(expected.data(), expected.data(), static_cast<int>(expected.size()), ~0x1800u),
              kFrameM - 1);
    int differing = 0, corrected = 0;
    for (int row = 0; row < kFrameM; ++row) {
        const std::uint16_t* samples = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, row);
        ASSERT_NE(samples, nullptr);
        const std::size_t at = std::size_t(kFrameD0 + row) * kLine + kFrameC0;
        for (int column = 0; column < kFrameN; ++column) {
            differing += samples[column] != expected[at + std::size_t(column)] ? 1 : 0;
            corrected += samples[column] != raw[at + std::size_t(column)] ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(corrected, kFrameN * kFrameM / 2);

    // The older line length with a newer record is a plain picture, not a corrected frame.
    EXPECT_EQ(camera.FullFrameCorrectionOf(CCamera::SStepPicture{.width = CRawShotCorrection::kFrameLineWords,
                                                                 .calibration = &correction}),
              nullptr);
}

// A custom white taken from the raw frame in the camera is the stored white balance that the
// next step picture's raw correction receives; after the reset it gets the default again.
TEST_F(ShotScriptTest, CustomWhiteReachesTheNextStepPictureUntilItIsReset) {
    CTempPrefsFolder folder("customwhite");
    CFixtureCamera& camera = Type7Camera(false);
    camera.SetNeutral(1.0f, 1.0f, 1.0f);
    const std::int32_t mode = camera.GetWhiteBalanceMode();
    ASSERT_NE(mode, 2);
    CCaptureFrame* frame = camera.GetCaptureFrame();
    ASSERT_NE(frame, nullptr);
    // A grey card under a warm light: red 15000, green 10000, blue 6000.
    for (int row = 0; row < frame->GetHeight(); ++row) {
        std::uint16_t* samples = frame->GetBuffer(CCaptureFrame::eRawFrame, row);
        ASSERT_NE(samples, nullptr);
        for (int column = 0; column < frame->GetWidth(); ++column)
            samples[column] = (row & 1) == 0 ? ((column & 1) == 0 ? 15000 : 10000) : ((column & 1) == 0 ? 10000 : 6000);
    }
    ASSERT_TRUE(camera.ComputeCustomWhite(nullptr));
    EXPECT_EQ(camera.GetWhiteBalanceMode(), 2);

    const auto step = [&](CRawShotCorrection& correction) {
        ServeStepPicture(camera, RawFrame());
        ASSERT_TRUE(correction.UseCalibrationRecord(FullFrameRecord(), false));
        CCamera::SStepPicture picture;
        picture.width = kFrameLine;
        picture.height = kFrameD0 + kFrameM;
        picture.calibration = &correction;
        ASSERT_EQ(camera.ReadAndCorrectPicture(picture), 0);
    };
    CRawShotCorrection balanced;
    balanced.Init(nullptr, false);
    step(balanced);
    EXPECT_EQ(balanced.GetWhiteBalance(), (std::array<double, 3>{1.0, 1.5, 2.5}));

    camera.ResetCustomWhite();
    EXPECT_EQ(camera.GetWhiteBalanceMode(), mode);
    CRawShotCorrection plain;
    plain.Init(nullptr, false);
    step(plain);
    EXPECT_EQ(plain.GetWhiteBalance(), (std::array<double, 3>{1.0, 1.0, 1.0}));
}

// A step's picture reaches the preview binned by the camera's preview step, brightened by the
// step's exposure value only while the frame's white balance is neutral.
TEST_F(ShotScriptTest, StepPictureIsBinnedIntoThePreviewWithTheExposureOfANeutralFrame) {
    struct SCase {
        double exposure;
        std::array<double, 3> neutral;
        int level;
        bool withHeader = false;
    };
    // With the shot's header, the preview takes the header's preview size (4 x 2).
    const std::vector<std::uint8_t> header = testing_support::Build(testing_support::Shot{});
    for (const SCase c : {SCase{2.0, {1.0, 1.0, 1.0}, 2 * kLevel}, SCase{2.0, {1.0, 1.25, 1.0}, kLevel},
                          SCase{1.0, {1.0, 1.0, 1.0}, kLevel}, SCase{1.0, {1.0, 1.0, 1.0}, kLevel, true}}) {
        SCOPED_TRACE(testing::Message() << "exposure " << c.exposure << " green " << c.neutral[1] << " header "
                                        << c.withHeader);
        CFixtureCamera& camera = Type7Camera(false);
        CRowSink sink;
        camera.SetPreviewParameters(&sink, 6, 0, 0, kPictureWidth, kPictureHeight);
        m_back->SetMemory7({{2, kPictureBytes, kPictureBytes, 1, 1}, {}, {}, {}});
        m_back->SetPicture(StripedPicture(1, 0));
        camera.GetHW()->State().captureState = 1;
        camera.GetHW()->SetPictureSize(kPictureBytes);
        camera.GetCaptureFrame()->SetNeutralGains(c.neutral);
        CCamera::SStepPicture step;
        step.exposureValue = c.exposure;
        step.width = kPictureWidth;
        step.height = kPictureHeight;
        if (c.withHeader) {
            step.header = header.data();
            step.headerBytes = static_cast<std::uint32_t>(header.size());
        }
        ASSERT_EQ(camera.ReadAndCorrectPicture(step), 0);
        // 64 x 48 samples in bins of 6: 10 x 8 pixels, then the end of the picture.
        EXPECT_EQ(sink.calls, (std::vector<std::array<std::int32_t, 3>>{
                                  c.withHeader ? std::array<std::int32_t, 3>{0, 2, 4} : std::array<std::int32_t, 3>{0, 8, 10}}));
        EXPECT_EQ(sink.ends, 1);
        ASSERT_EQ(sink.first.size(), 3u);
        for (const std::uint16_t value : sink.first)
            EXPECT_NEAR(value, c.level, 2);
        EXPECT_EQ(camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 10)[5], kLevel);
    }
}

// What the frame's preview callback was handed: (first row, rows) of each call.
std::vector<std::array<std::int32_t, 2>> gFramePreviewRows;
void RecordFramePreview(std::int32_t first, std::int32_t rows, std::int32_t, const std::uint16_t*) {
    gFramePreviewRows.push_back({first, rows});
}

// A fetcher whose owner runs no task: the test drives the fetch steps itself.
class CIdleFetchOwner : public ICaptureFetcherOwner {
public:
    std::unique_ptr<CXMutex> CreateFetcherLock() override { return std::make_unique<CMutexPC>(); }
    bool LaunchFetchTask(CTask*) override { return false; }
};

// A card capture of a type-7 back, fetched from the simulated back chunk by chunk on a thread
// of its own while the camera reads it (pictures waiting, capture mode 1): the frame corrects
// the rows as they arrive (dark subtracted, a defective sample interpolated, a clipped sample
// marked) and hands its binned preview on row by row; "dumpcf" writes the capture's file. A
// compressed capture is decoded through the lossless reader, with the same result. Shot on
// the camera, the capture goes through the camera-triggered script: its step takes the shot
// information from the fetcher's header, not from the header the back would send.
TEST_F(ShotScriptTest, CardCaptureIsCorrectedFromTheFetcherAsItsBytesArrive) {
    constexpr int kWidth = 64, kHeight = 48;
    constexpr std::uint32_t kId = 0x2A;
    UsePreferences(false);
    m_preferences->fRowCorrectionType = 0;
    m_preferences->fChargeTransferCorrection = false;
    CTempPrefsFolder folder("fetched");
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
    CDebugManager debug;
    debug.SetKey(u"dumpcf", 1, false);
    SetDebugManager(&debug);

    struct SCase {
        bool compressed;
        bool throughScript;
    };
    for (const SCase c : {SCase{false, false}, SCase{true, false}, SCase{false, true}}) {
        const bool compressed = c.compressed;
        SCOPED_TRACE(testing::Message() << (compressed ? "compressed" : "plain")
                                        << (c.throughScript ? ", camera-triggered shot" : ""));
        m_back->LoadFamily(7);
        m_transport->SetMaxTransferSize(1024);
        CFixtureCamera& camera = MakeCamera();
        ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
        // The camera's frame is the picture's size, margins 4, over shot buffers of the test.
        std::array<std::vector<std::uint8_t>, 3> blocks;
        for (auto& block : blocks)
            block.assign(kWidth * kHeight * 2 + 16, 0);
        camera.InstallCaptureFrame(std::make_unique<CCaptureFrame>(
            kWidth, kHeight, std::array<std::uint8_t*, 3>{blocks[0].data(), blocks[1].data(), blocks[2].data()}));
        CCaptureFrame& frame = *camera.GetCaptureFrame();
        ASSERT_TRUE(frame.SetupSensor(7, 0, false, true));
        for (int row = 0; row < kHeight; ++row)
            std::fill_n(frame.GetBuffer(CCaptureFrame::eDarkFrame, row), kWidth, std::uint16_t{100});
        frame.MarkDefective(10, 10);
        // A clipped sample left from an earlier shot.
        frame.GetClippingMask()->SetBit(30 - 4, 40 - 4);
        gFramePreviewRows.clear();
        SetPreviewSink(frame, SPreviewRequest{&RecordFramePreview, 2, 4, 4, kHeight - 4, kWidth - 4});

        // The picture: 1000 + 10 x row + column, a stray 5000 on the defective red site (10, 10)
        // and 65300 on (20, 21); the back hands it over in 1 KiB transfers.
        std::vector<std::uint8_t> picture(kWidth * kHeight * 2);
        auto put = [&](int row, int column, std::uint16_t value) {
            const std::size_t at = (static_cast<std::size_t>(row) * kWidth + column) * 2;
            picture[at] = static_cast<std::uint8_t>(value);
            picture[at + 1] = static_cast<std::uint8_t>(value >> 8);
        };
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
                put(row, column, static_cast<std::uint16_t>(1000 + 10 * row + column));
        put(10, 10, 5000);
        put(20, 21, 65300);
        // A compressed capture arrives as the lossless stream of the same samples.
        std::vector<std::uint8_t> served = picture;
        if (compressed) {
            std::vector<std::uint16_t> samples(picture.size() / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::uint16_t>(picture[2 * i] | picture[2 * i + 1] << 8);
            served.clear();
            CLosslessJpeg codec;
            codec.SetCallbacks(nullptr, [&](const std::uint8_t* d, int n) { served.insert(served.end(), d, d + n); });
            ASSERT_EQ(codec.Encode(samples.data(), kWidth, kHeight, 1), 0);
        }
        const auto size = static_cast<std::uint32_t>(served.size());
        m_back->SetMemory7({{2, size, size, 1, 1}, {}, {}, {}});
        m_back->SetPicture(served);
        camera.GetHW()->State().captureState = 1;
        camera.GetHW()->SetPictureSize(size);

        // The fetcher learns of the shot from its header (as a card event announces it).
        CIdleFetchOwner owner;
        auto* fetcher = new CCaptureFetcher(&owner, camera.GetHW());
        camera.SetCaptureFetcher(fetcher);
        testing_support::Shot shot;
        shot.rawWidth = kWidth;
        shot.rawHeight = kHeight;
        shot.rawCompression = compressed ? 7 : 1;
        shot.exif = {testing_support::Ascii(42016, "0000000000000000000000AB0000002A"),
                     testing_support::Shorts(37385, {1})};
        shot.maker = {testing_support::Shorts(13, {16384, 8192, 12288})};
        const std::vector<std::uint8_t> header = testing_support::Build(shot);
        ASSERT_TRUE(fetcher->AddCaptureFromHeader(header.data(), static_cast<std::uint32_t>(header.size()), 1));
        std::uint32_t previewPixels = 0;
        {
            CMutexProtector guard(fetcher->GetLock());
            CCaptureData* capture = fetcher->FindCapture(kId);
            ASSERT_NE(capture, nullptr);
            capture->m_started = true;
            capture->SetRawSize(size);
            previewPixels = std::uint32_t{capture->GetHeader()->previewWidth} * capture->GetHeader()->previewHeight;
        }
        // The header the back itself would send names another geometry.
        m_back->SetSlotPicture(0, ScriptHeader(kWidth / 2, kHeight, 4096));
        camera.SetCaptureMode(1);
        ASSERT_TRUE(camera.HasCardCaptures());

        // The shot's information is the fetched header's: the flash fired, the header's first
        // words, and its white balance given to the frame the first time only.
        CCamera::SShotInfo info;
        std::vector<std::uint16_t> words(512);
        ASSERT_TRUE(camera.ReadShotInfo(true, info, words.data()));
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_EQ(info.flashMode, 2);
        EXPECT_EQ(words[0], header[0] | header[1] << 8);
        const std::size_t last = std::min<std::size_t>(header.size(), 1024) / 2 - 1;
        EXPECT_EQ(words[last], header[2 * last] | header[2 * last + 1] << 8);
        EXPECT_EQ(frame.GetNeutralGains(), (std::array<double, 3>{2.0, 1.0, 1.5}));
        frame.SetNeutralGains({1.0, 1.0, 1.0});
        ASSERT_TRUE(camera.ReadShotInfo(true, info, nullptr));
        EXPECT_EQ(frame.GetNeutralGains(), (std::array<double, 3>{1.0, 1.0, 1.0}));

        const auto fetchAll = [fetcher] {
            for (int step = 0; step < 1000 && !fetcher->FetchNext(kId); ++step) {
            }
        };
        int status = -1;
        if (c.throughScript) {
            // The capture is fetched whole before the shot is taken off it.
            fetchAll();
            std::uint8_t started = 0;
            status = camera.MakeShot(0, false, started, {}, 0, 0);
            EXPECT_EQ(camera.GetLastPictureSize(kBackLater), std::uint32_t{kWidth * kHeight} + previewPixels);
        } else {
            std::thread fetch(fetchAll);
            CCamera::SStepPicture step;
            step.width = kWidth;
            step.height = kHeight;
            status = camera.ReadAndCorrectPicture(step);
            if (fetch.joinable())
                fetch.join();
        }
        ASSERT_EQ(status, 0);

        const auto raw = [&](int row, int column) { return frame.GetBuffer(CCaptureFrame::eRawFrame, row)[column]; };
        EXPECT_EQ(raw(4, 4), 1000 + 40 + 4 - 100);
        EXPECT_EQ(raw(30, 50), 1000 + 300 + 50 - 100);
        // The defective red takes the mean of its four red neighbours two away.
        EXPECT_EQ(raw(10, 10), (990 + 1030 + 1008 + 1012) / 4);
        EXPECT_TRUE(frame.GetClippingMask()->GetBit(20 - 4, 21 - 4));
        EXPECT_FALSE(frame.GetClippingMask()->GetBit(20 - 4, 23 - 4));
        // The shot's mask holds its own clipped samples only, at the developed size (the
        // layout the capture's burn-out copy takes its words in).
        EXPECT_FALSE(frame.GetClippingMask()->GetBit(30 - 4, 40 - 4));
        EXPECT_EQ(frame.GetClippingMask()->GetWidth(), frame.GetDevelopedWidth());
        EXPECT_EQ(frame.GetClippingMask()->GetHeight(), frame.GetDevelopedHeight());
        EXPECT_EQ(frame.GetBytesCorrected(), kWidth * kHeight * 2);
        // The preview's 20 rows arrive in order over several calls, then its end.
        ASSERT_GT(gFramePreviewRows.size(), 2u);
        std::int32_t delivered = 0;
        for (const auto& [first, rows] : gFramePreviewRows) {
            EXPECT_EQ(first, delivered);
            delivered += rows;
        }
        EXPECT_EQ(delivered, (kHeight - 8) / 2);

        // The capture's file as the fetcher held it: the bytes as the back sent them.
        std::ifstream dumped(folder.Path() / "data" / "Vantrel" / "Firmware" / "IM42.dmp", std::ios::binary);
        ASSERT_TRUE(dumped.good());
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(dumped), {}};
        // (The back pads its last transfer to 512 bytes.)
        ASSERT_GE(bytes.size(), served.size());
        EXPECT_TRUE(std::equal(served.begin(), served.end(), bytes.begin()));
        std::filesystem::remove(folder.Path() / "data" / "Vantrel" / "Firmware" / "IM42.dmp");
        // The frame lies over this round's blocks: the camera goes first.
        m_camera.reset();
    }
    SetDebugManager(nullptr);
    if (saved)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace camera_shot_script_test
