#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture/CaptureFetcher.h"
#include "camera/capture/CaptureFetcherRuvr.h"
#include "camera/capture/LosslessReaderFetcher.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/SystemHelpers.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "imagefiles/CaptureData.h"
#include "imagefiles/LosslessJpeg.h"
#include "imagefiles/RawTiffInfo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A big-endian TIFF shot header as a back sends it: a reduced-resolution first image, the raw
// image in a sub-directory with its data at dataOffset, and an Exif directory with the shot's
// unique id and a maker note naming the embedded calibration block.
struct ShotGeometry {
    std::uint32_t id;
    std::uint32_t width, height, previewWidth, previewHeight;
    bool compressed;
    std::uint32_t calibrationOffset, calibrationLength, dataOffset, dataLength;
};

class CTiffBuilder {
public:
    void U8(std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) { U8(v >> 8), U8(v); }
    void U32(std::uint32_t v) { U16(v >> 16), U16(v & 0xFFFF); }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag), U16(type), U32(count);
        if (type == 3 && count == 1)
            U16(value), U16(0);
        else
            U32(value);
    }
    Bytes b;
};

Bytes FetchedShotHeader(const ShotGeometry& g) {
    CTiffBuilder t;
    const std::uint32_t ifd0 = 8, sub = ifd0 + 2 + 10 * 12 + 4, exif = sub + 2 + 9 * 12 + 4, note = exif + 2 + 2 * 12 + 4,
                        values = note + 18, uid = values + 8;
    t.b = {'M', 'M', 0, 42};
    t.U32(ifd0);
    t.U16(10);
    t.Entry(254, 4, 1, 1);
    t.Entry(256, 3, 1, std::max(g.previewWidth, 1u));
    t.Entry(257, 3, 1, std::max(g.previewHeight, 1u));
    t.Entry(258, 3, 1, 8);
    t.Entry(262, 3, 1, 1);
    t.Entry(273, 4, 1, 8);
    t.Entry(277, 3, 1, 1);
    t.Entry(279, 4, 1, g.previewWidth * g.previewHeight);
    t.Entry(330, 4, 1, sub);
    t.Entry(34665, 4, 1, exif);
    t.U32(0);
    t.U16(9);
    t.Entry(254, 4, 1, 0);
    t.Entry(256, 4, 1, g.width);
    t.Entry(257, 4, 1, g.height);
    t.Entry(258, 3, 1, 16);
    t.Entry(259, 3, 1, g.compressed ? 7 : 1);
    t.Entry(262, 3, 1, 32803);
    t.Entry(273, 4, 1, g.dataOffset);
    t.Entry(277, 3, 1, 1);
    t.Entry(279, 4, 1, g.dataLength);
    t.U32(0);
    t.U16(2);
    t.Entry(37500, 7, 18, note);
    t.Entry(42016, 2, 33, uid);
    t.U32(0);
    t.U16(1);
    t.Entry(25, 4, 2, values);
    t.U32(0);
    t.U32(g.calibrationOffset);
    t.U32(g.calibrationLength);
    char id[40];
    std::snprintf(id, sizeof id, "0000000000000000000000AB%08X", g.id);
    t.b.insert(t.b.end(), id, id + 32);
    t.U8(0);
    return t.b;
}

// The command layer of a back whose memory holds shots; chunk reads deliver the picture bytes.
class CFakeShotBack : public CCameraHW {
public:
    struct Shot {
        std::uint32_t id;
        Bytes header;
        Bytes data;
        std::size_t sent = 0;
    };
    CFakeShotBack() : CCameraHW(nullptr) {}

    int StartCapture(int kind, int, int, int, int, bool) override {
        std::lock_guard guard(m_mutex);
        if (kind != 5 || m_shots.empty())
            return kCamNotAvailable;
        m_selected = m_shots.front().id;
        return kCamOK;
    }
    std::uint32_t GetCurrentShotId() const override { return m_selected; }
    std::uint32_t GetShotHeaderSize() override { return 1024; }
    int ReadShotHeader(void* data, std::uint32_t capacity, bool, bool, bool, bool* held) override {
        std::lock_guard guard(m_mutex);
        if (capacity < 1024)
            return -4;
        *held = true;
        ++m_headerReads;
        Bytes header = m_finishedHeader.empty() || m_headerReads == 1 ? Current().header : m_finishedHeader;
        header.resize(1024);
        std::copy(header.begin(), header.end(), static_cast<std::uint8_t*>(data));
        return 0;
    }
    int ReadImageChunk(bool& end, void* data, std::uint32_t& length, bool first, bool, int, bool) override {
        std::lock_guard guard(m_mutex);
        ++m_chunkReads;
        if (m_failReads) {
            length = 0;
            return kCamCommandFailed;
        }
        Shot& shot = Current();
        if (first)
            shot.sent = 0;
        const std::size_t n = std::min<std::size_t>({length, shot.data.size() - shot.sent, m_chunkLimit});
        std::copy_n(shot.data.begin() + static_cast<std::ptrdiff_t>(shot.sent), n, static_cast<std::uint8_t*>(data));
        shot.sent += n;
        length = static_cast<std::uint32_t>(n);
        end = shot.sent == shot.data.size();
        return 0;
    }
    int ReadStoredCalibration(void* data, std::uint32_t& size, int, CProgress*) override {
        for (std::uint32_t i = 0; i < size; ++i)
            static_cast<std::uint8_t*>(data)[i] = static_cast<std::uint8_t>(0xC0 + i % 7);
        return 0;
    }
    void RemoveQueuedShots(std::int64_t sequence) override {
        std::lock_guard guard(m_mutex);
        if (sequence < 0 && !m_shots.empty())
            m_shots.pop_front();
    }
    int CountStoredShots(bool) override {
        std::lock_guard guard(m_mutex);
        return static_cast<int>(m_shots.size());
    }
    bool IsMemoryReady() override { return true; }

    void Add(std::uint32_t id, Bytes header, Bytes data) {
        std::lock_guard guard(m_mutex);
        m_shots.push_back({id, std::move(header), std::move(data)});
    }
    Shot& Current() {
        for (auto& shot : m_shots)
            if (shot.id == m_selected)
                return shot;
        throw std::logic_error("no shot selected");
    }

    std::recursive_mutex m_mutex;
    std::deque<Shot> m_shots;
    std::uint32_t m_selected = 0;
    std::size_t m_chunkLimit = 1 << 30;
    bool m_failReads = false;
    int m_chunkReads = 0;
    int m_headerReads = 0;
    Bytes m_finishedHeader;
};

// Runs the fetch task on a thread of its own, as the camera does.
class CThreadOwner : public ICaptureFetcherOwner {
public:
    explicit CThreadOwner(bool start = true) : m_start(start) {}
    std::unique_ptr<CXMutex> CreateFetcherLock() override { return std::make_unique<CMutexPC>(); }
    bool LaunchFetchTask(CTask* task) override {
        auto request = new CThreadMessageQueuePC;
        auto reply = new CThreadMessageQueuePC;
        request->Create();
        reply->Create();
        task->fRequestQueue = request;
        task->fReplyQueue = reply;
        task->MarkThreadLaunched(true);
        if (m_start) {
            std::thread([task] {
                auto end = task->GetThreadEnd();
                task->Run();
                CThreadMessage quit(kThreadCommandQuit);
                quit.SetTask(task);
                task->PostReply(quit);
                CTask::MarkThreadEnded(*end);
            }).detach();
        }
        return true;
    }
    bool m_start;
};

Bytes SeededPattern(std::size_t size, unsigned seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 131 + seed * 17) >> 3);
    return b;
}

std::string Captured(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(CaptureData, BufferRulesOfUncompressedAndCompressedShots) {
    RawTiffInfo header;
    header.width = 5456;
    header.height = 4096;
    {
        CCaptureData data;
        data.SetHeader(header);
        const Bytes chunk(1 << 20, 0x5A);
        const std::uint32_t total = 5456u * 4096u * 2u;
        std::uint32_t sent = 0;
        while (sent + chunk.size() < total) {
            ASSERT_EQ(data.AppendData(chunk.data(), static_cast<std::uint32_t>(chunk.size())), 0);
            sent += static_cast<std::uint32_t>(chunk.size());
        }
        EXPECT_EQ(data.m_bufferSize, 44695552u);
        EXPECT_EQ(data.m_expectedSize, 44695552u);
        ASSERT_EQ(data.AppendData(chunk.data(), total - sent - 1), 0);
        EXPECT_FALSE(data.m_complete);
        EXPECT_EQ(data.GetRemaining(), 1u);
        // More than is left is cut to the buffer.
        ASSERT_EQ(data.AppendData(chunk.data(), 100), 0);
        EXPECT_TRUE(data.m_complete);
        EXPECT_EQ(data.m_received, total);
        EXPECT_EQ(data.GetRemaining(), 0u);
    }
    {
        header.compressed = true;
        CCaptureData data;
        data.SetHeader(header);
        const Bytes chunk(1 << 20, 0x33);
        std::string messages = Captured([&] {
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(data.AppendData(chunk.data(), static_cast<std::uint32_t>(chunk.size())), 0);
        });
        EXPECT_EQ(data.m_bufferSize, 34415575u);
        EXPECT_EQ(data.m_expectedSize, 0u);
        EXPECT_EQ(messages, "");
        messages = Captured([&] { ASSERT_EQ(data.AppendData(chunk.data(), static_cast<std::uint32_t>(chunk.size())), 0); });
        EXPECT_EQ(messages, "Raw size increased from 34415575 to 54415575\n");
        EXPECT_EQ(data.m_bufferSize, 54415575u);
        EXPECT_EQ(data.m_expectedSize, 0u);
        EXPECT_EQ(data.m_received, 33u << 20);
        // The bytes before the growth are kept.
        Bytes back(16);
        EXPECT_EQ(data.ReadBlock(16, back.data()), 16u);
        EXPECT_EQ(back, Bytes(16, 0x33));
    }
    {
        CCaptureData data;
        EXPECT_THROW(data.AppendData("x", 1), std::runtime_error);
        try {
            data.GetRemaining();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "CCaptureData: Need header before writing image data!");
        }
        std::uint8_t byte;
        EXPECT_EQ(Captured([&] { EXPECT_EQ(data.ReadBlock(1, &byte), 0u); }), "fBlockout NULL!\n");
    }
    {
        // A header whose size cannot be held makes no buffer.
        RawTiffInfo huge;
        huge.width = 65535;
        huge.height = 65535;
        EXPECT_EQ(CCaptureData::RawBytes(huge), 0u);
    }
}

TEST(CaptureFetcher, FetchesStoredShotsChunkByChunk) {
    CFakeShotBack back;
    const ShotGeometry g{7, 64, 32, 8, 4, false, 0, 0, 1024, 0};
    const Bytes data = SeededPattern((64 * 32 + 8 * 4) * 2, 1);
    back.Add(7, FetchedShotHeader(g), data);
    back.m_chunkLimit = 1000;
    CCaptureFetcher fetcher(nullptr, &back);
    ASSERT_EQ(fetcher.StartNextCapture(), 7u);
    CCaptureData* capture = fetcher.FindCaptureLocked(7);
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->m_started);
    EXPECT_EQ(capture->m_kind, 1);
    EXPECT_EQ(back.State().bytesToTransfer, data.size());
    EXPECT_EQ(fetcher.GetCaptureCount(false), 0);  // the last capture is incomplete
    EXPECT_EQ(fetcher.GetCaptureCount(true), 1);
    int calls = 1;
    while (!fetcher.FetchNext(7))
        ++calls;
    EXPECT_EQ(calls, 5);  // 4160 bytes in reads of at most 1000
    EXPECT_TRUE(capture->m_complete);
    EXPECT_TRUE(capture->IsInMemory());
    EXPECT_EQ(fetcher.GetCaptureCount(false), 1);
    Bytes out(data.size() + 10);
    EXPECT_EQ(fetcher.ReadImageBlock(7, out.data(), 3000), 3000u);
    EXPECT_EQ(fetcher.ReadImageBlock(7, out.data() + 3000, 5000), data.size() - 3000);
    out.resize(data.size());
    EXPECT_EQ(out, data);
    EXPECT_EQ(back.CountStoredShots(false), 0);
    EXPECT_EQ(fetcher.ReadImageBlock(99, out.data(), 10), 0u);
    fetcher.RemoveCapture(7);
    EXPECT_EQ(Captured([&] { fetcher.RemoveCapture(7); }), "Could not delete cd for id 7\n");
}

// With no more than 500,000,000 bytes of address space free a shot is fetched into a
// temporary file instead of memory, and reads back whole from it.
TEST(CaptureFetcher, WithLittleAddressSpaceFreeTheShotTravelsThroughATemporaryFile) {
    SetStreamFactory(new CStreamFactoryPC);
    SetAvailableVirtualMemoryProbe([] { return 500000000.0; });
    CFakeShotBack back;
    const ShotGeometry g{7, 64, 32, 8, 4, false, 0, 0, 1024, 0};
    const Bytes data = SeededPattern((64 * 32 + 8 * 4) * 2, 3);
    back.Add(7, FetchedShotHeader(g), data);
    back.m_chunkLimit = 1000;
    {
        CCaptureFetcher fetcher(nullptr, &back);
        ASSERT_EQ(fetcher.StartNextCapture(), 7u);
        CCaptureData* capture = fetcher.FindCaptureLocked(7);
        ASSERT_NE(capture, nullptr);
        while (!fetcher.FetchNext(7)) {
        }
        EXPECT_TRUE(capture->m_complete);
        EXPECT_FALSE(capture->IsInMemory());
        EXPECT_NE(capture->GetStream(), nullptr);
        Bytes out(data.size());
        EXPECT_EQ(fetcher.ReadImageBlock(7, out.data(), static_cast<std::uint32_t>(out.size())), data.size());
        EXPECT_EQ(out, data);
        fetcher.RemoveCapture(7);
    }
    SetAvailableVirtualMemoryProbe(nullptr);
    SetStreamFactory(nullptr);
}

TEST(CaptureFetcher, NextReadyCaptureAndBoundedFailures) {
    CFakeShotBack back;
    for (std::uint32_t id : {3u, 4u, 5u})
        back.Add(id, FetchedShotHeader({id, 16, 8, 0, 0, false, 0, 0, 512, 0}), SeededPattern(256, id));
    CCaptureFetcher fetcher(nullptr, &back);
    for (std::uint32_t id : {3u, 4u, 5u}) {
        ASSERT_EQ(fetcher.StartNextCapture(), id);
        back.RemoveQueuedShots(-1);
    }
    EXPECT_EQ(fetcher.NextReadyCapture(false), 3);
    EXPECT_EQ(fetcher.NextReadyCapture(true), 5);
    EXPECT_TRUE(fetcher.FindCapture(3)->m_processed);
    EXPECT_TRUE(fetcher.FindCapture(4)->m_processed);
    EXPECT_FALSE(fetcher.FindCapture(5)->m_processed);

    // A back whose reads keep failing: the capture is given up after a bounded number of calls.
    CFakeShotBack failing;
    failing.Add(9, FetchedShotHeader({9, 16, 8, 0, 0, false, 0, 0, 512, 0}), SeededPattern(256, 9));
    failing.m_failReads = true;
    CCaptureFetcher stuck(nullptr, &failing);
    ASSERT_EQ(stuck.StartNextCapture(), 9u);
    int calls = 0;
    const std::string messages = Captured([&] {
        while (!stuck.FetchNext(9) && calls < 1000)
            ++calls;
    });
    EXPECT_EQ(calls + 1, CCaptureFetcher::kMaxFailedReads);
    EXPECT_EQ(messages, "Error: fetching capture 9 failed 50 times; it is given up.\n");

    // A header that does not parse makes no capture.
    CFakeShotBack bad;
    bad.Add(2, Bytes(100, 0), SeededPattern(10, 2));
    CCaptureFetcher refused(nullptr, &bad);
    EXPECT_EQ(refused.StartNextCapture(), 0u);
    EXPECT_EQ(refused.GetCaptureCount(true), 0);
}

TEST(CaptureFetcher, CompressedShotIsDecodedWhileTheTaskFetchesIt) {
    const int width = 40, height = 20;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint16_t>(i * 977 % 4096);
    Bytes stream;
    CLosslessJpeg codec;
    codec.SetCallbacks(nullptr, [&](const std::uint8_t* d, int n) { stream.insert(stream.end(), d, d + n); });
    ASSERT_EQ(codec.Encode(image.data(), width, height, 1), 0);

    CFakeShotBack back;
    back.Add(21, FetchedShotHeader({21, width, height, 0, 0, true, 0, 0, 512, static_cast<std::uint32_t>(stream.size())}), stream);
    back.m_chunkLimit = 97;
    CThreadOwner owner;
    CCaptureFetcher fetcher(&owner, &back);
    fetcher.KickTask();
    // Wait until the task has made the capture, then decode while it arrives.
    while (fetcher.FindCaptureLocked(21) == nullptr)
        std::this_thread::yield();
    CLosslessReaderFetcher reader(&fetcher, 21);
    std::vector<std::uint16_t> decoded;
    std::vector<std::uint16_t> buffer(150);
    for (int call = 0; call < 100 && (decoded.size() < image.size()); ++call) {
        ASSERT_EQ(reader.Decode(buffer.data(), buffer.size(), buffer.size()), 0);
        decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(reader.GetSamplesWritten()));
    }
    EXPECT_EQ(decoded, image);
    while (fetcher.IsTaskBusy())
        std::this_thread::yield();
    EXPECT_TRUE(fetcher.FindCaptureLocked(21)->m_complete);
}

TEST(CaptureFetcher, DestructorWaitsABoundedTimeForItsTask) {
    CFakeShotBack back;
    CThreadOwner owner(false);  // the task never runs
    auto fetcher = std::make_unique<CCaptureFetcher>(&owner, &back);
    fetcher->SetTaskStopWait(50);
    const std::string messages = Captured([&] { fetcher.reset(); });
    EXPECT_EQ(messages, "Error: the capture fetch task did not stop.\n");
}

TEST(CaptureFetcherRuvr, WritesHeaderCalibrationPaddingAndDataIntoTheRawFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-ruvr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SetStreamFactory(new CStreamFactoryPC);
    const char separator = GetFileSpecSeparator();
    SetFileSpecSeparator('/');
    const ShotGeometry g{12, 64, 32, 0, 0, false, 600, 300, 2048, 64 * 32 * 2};
    const Bytes header = FetchedShotHeader(g);
    ASSERT_LT(header.size(), 600u);
    const Bytes data = SeededPattern(64 * 32 * 2, 12);
    CFakeShotBack back;
    back.Add(12, header, data);
    back.m_chunkLimit = 1500;
    Bytes finalHeader = header;
    finalHeader.resize(600, 0xEE);  // the header read again at the end replaces the first one
    back.m_finishedHeader = finalHeader;
    CThreadOwner owner;
    CFileSpec written;
    std::uintptr_t user = 0;
    std::atomic<bool> done{false};
    {
        CCaptureFetcherRuvr fetcher(&owner, &back, 77);
        fetcher.SetFileSpecCallback([&](CFileSpec& spec) { spec.SetPath(folder.string()); });
        fetcher.SetCompletionCallback([&](const CFileSpec& spec, std::uintptr_t value) {
            written = spec;
            user = value;
            done = true;
        });
        fetcher.KickTask();
        while (fetcher.IsTaskBusy())
            std::this_thread::yield();
        EXPECT_EQ(fetcher.GetCaptureCount(true), 0);  // removed before the callback
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(user, 77u);
    EXPECT_EQ(written.GetName(), "im00000012.ruvr");
    std::ifstream file(folder / "im00000012.ruvr", std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 2048 + data.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 600), finalHeader);
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(bytes[600 + i], 0xC0 + i % 7) << i;
    EXPECT_EQ(Bytes(bytes.begin() + 900, bytes.begin() + 2048), Bytes(2048 - 900, 0));
    EXPECT_EQ(Bytes(bytes.begin() + 2048, bytes.end()), data);
    SetFileSpecSeparator(separator);
    SetStreamFactory(nullptr);
    std::filesystem::remove_all(folder);
}

// A name given before a fetch names the next capture's file once; the one after it gets the
// fetcher's numbered name again.
TEST(CaptureFetcherRuvr, TheNextFileNameNamesOnlyTheNextCapture) {
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-ruvr-name-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SetStreamFactory(new CStreamFactoryPC);
    const char separator = GetFileSpecSeparator();
    SetFileSpecSeparator('/');
    CFakeShotBack back;
    for (std::uint32_t id : {12u, 13u}) {
        const ShotGeometry g{id, 64, 32, 0, 0, false, 600, 300, 2048, 64 * 32 * 2};
        back.Add(id, FetchedShotHeader(g), SeededPattern(64 * 32 * 2, id));
    }
    CThreadOwner owner;
    std::vector<std::string> written;
    {
        CCaptureFetcherRuvr fetcher(&owner, &back, 0);
        fetcher.SetFileSpecCallback([&](CFileSpec& spec) { spec.SetPath(folder.string()); });
        fetcher.SetCompletionCallback([&](const CFileSpec& spec, std::uintptr_t) { written.push_back(spec.GetName()); });
        fetcher.SetNextFileName("Studio 0007.ruvr");
        for (int round = 0; round < 4 && written.size() < 2; ++round) {
            fetcher.KickTask();
            while (fetcher.IsTaskBusy())
                std::this_thread::yield();
        }
        EXPECT_EQ(fetcher.TakeNextFileName(), "") << "the name is used once";
    }
    EXPECT_EQ(written, (std::vector<std::string>{"Studio 0007.ruvr", "im00000013.ruvr"}));
    EXPECT_TRUE(std::filesystem::exists(folder / "Studio 0007.ruvr"));
    EXPECT_TRUE(std::filesystem::exists(folder / "im00000013.ruvr"));
    SetFileSpecSeparator(separator);
    SetStreamFactory(nullptr);
    std::filesystem::remove_all(folder);
}

// A reader of a capture that is still arriving sleeps until the next fetch step: while no
// bytes come it uses next to no processor time, and it wakes for each step.
TEST(CaptureFetcher, ReaderWaitsForFetchStepsWithoutSpinning) {
    CFakeShotBack back;
    const ShotGeometry g{7, 64, 32, 8, 4, false, 0, 0, 1024, 0};
    const Bytes data = SeededPattern((64 * 32 + 8 * 4) * 2, 1);
    back.Add(7, FetchedShotHeader(g), data);
    back.m_chunkLimit = 1000;
    CCaptureFetcher fetcher(nullptr, &back);
    ASSERT_EQ(fetcher.StartNextCapture(), 7u);
    CLosslessReaderFetcher reader(&fetcher, 7);
    Bytes out(data.size());
    int delivered = 0;
    double cpuMilliseconds = 0.0;
    std::thread consumer([&] {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        delivered = reader.ReadData(out.data(), static_cast<int>(out.size()));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        cpuMilliseconds = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    });
    // Time passes without data: this is what the reader must not spin through.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    while (!fetcher.FetchNext(7)) {
    }
    consumer.join();
    EXPECT_EQ(delivered, static_cast<int>(data.size()));
    EXPECT_EQ(out, data);
    EXPECT_LT(cpuMilliseconds, 40.0);
}
