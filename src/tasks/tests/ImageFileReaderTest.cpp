// The image file reader: folder reads (unchanged files, cancellation every fifth file),
// previews into the preview cache (also from damaged files) and its trace-free finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/StreamFactoryPC.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "tasks/ImageCacheSimple.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerImageFileReader.h"
#include "tasks/tests/ExportTestSupport.h"
#include "settings/DebugManager.h"
#include "tiff/ImageFileDirectory.h"

namespace fs = std::filesystem;

namespace {

class CFakeImageList : public CImageFileList {
public:
    std::set<std::string> GetFilterSet() override { return {}; }
    bool WantsForeignRaw() override { return m_foreign; }
    bool m_foreign = false;
    CRawImageFile* FindImage(const CFileSpec& file) override {
        ++m_finds;
        if (m_onFind)
            m_onFind(m_finds);
        for (auto& record : m_known)
            if (record->GetFileSpec().GetName() == file.GetName())
                return record.get();
        return nullptr;
    }
    void MarkPresent(CRawImageFile* record) override { m_present.push_back(record->GetFileSpec().GetName()); }
    void ClearThumbnailPending(CRawImageFile*) override { ++m_pendingCleared; }
    void MergeReadImages(std::vector<std::unique_ptr<CRawImageFile>> records) override {
        ++m_merges;
        for (auto& record : records)
            m_merged.push_back(record->GetFileSpec().GetName());
    }
    void UpdateImageEntry(const CFileSpec& file, bool, bool) override { m_updated.push_back(file.GetName()); }

    std::vector<std::unique_ptr<CRawImageFile>> m_known;
    std::function<void(int)> m_onFind;
    int m_finds = 0;
    std::vector<std::string> m_present;
    int m_pendingCleared = 0;
    int m_merges = 0;
    std::vector<std::string> m_merged;
    std::vector<std::string> m_updated;
};

class ImageFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetFileSpecSeparator('/');
        if (gStreamFactory == nullptr)
            SetStreamFactory(new CStreamFactoryPC());
        m_folder = fs::temp_directory_path() / "vantrel-reader" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_server = new CTaskServerImageFileReader;
        ASSERT_NE(m_manager.AddServer(m_server), 0u);
    }
    CFileSpec In(const std::string& name) const {
        CFileSpec spec;
        spec.SetPath(m_folder.string());
        spec.SetName(name);
        return spec;
    }
    CTask* Run(CTaskContextImageFileReader* context) {
        const std::uint32_t id = m_manager.AddTask(context, "Read");
        m_manager.PollTasks();
        m_manager.WaitForTask(id);
        return m_manager.FindTask(id);
    }

    fs::path m_folder;
    CTaskManagerPC m_manager;
    CTaskServerImageFileReader* m_server = nullptr;
    CFakeImageList m_list;
};

TEST_F(ImageFileReaderTest, FolderReadMakesRecordsOfNewFilesOnly) {
    WriteScanFile(In("a.ruv"), 8, 6);
    WriteScanFile(In("b.ruv"), 8, 6);
    std::ofstream(m_folder / "notes.txt") << "not an image";
    // b.ruv is listed with its current time: unchanged.
    auto known = std::make_unique<CRawImageFile>(In("b.ruv"));
    CDateTime modified, created;
    ASSERT_TRUE(gStreamFactory->GetFileTimes(In("b.ruv"), &modified, &created));
    EXPECT_NE(modified.GetYear(), 0);
    known->SetModificationTime(0, static_cast<std::uint32_t>(modified.GetYear()) | modified.GetMonth() << 16 | modified.GetDay() << 24,
                               modified.GetHour() | modified.GetMinute() << 8 | modified.GetSecond() << 16);
    m_list.m_known.push_back(std::move(known));
    CTask* task = Run(new CTaskContextImageFileReader(&m_list, nullptr, kReadFolder, CFileSpec(m_folder.string())));
    EXPECT_EQ(task->fState, kTaskDone);
    EXPECT_EQ(m_list.m_present, std::vector<std::string>{"b.ruv"});
    EXPECT_EQ(m_list.m_merged, std::vector<std::string>{"a.ruv"});
}

// With record files shown (debug value 14), a list of foreign raw files takes a back's image
// record file whose record is a single shot, and leaves one whose record type is none of the
// shot types.
TEST_F(ImageFileReaderTest, ForeignListTakesShotRecordFilesOnly) {
    auto writeRecordFile = [this](const std::string& name, std::uint8_t recordType) {
        std::vector<std::uint8_t> record(CK40_ImageData::kFixedSize, 0);
        record[0] = 1;  // version
        record[1] = recordType;
        const std::uint16_t geometry[6] = {64, 48, 0, 0, 64, 48};  // width, height, crop
        for (int i = 0; i < 6; ++i) {
            record[120 + 2 * i] = static_cast<std::uint8_t>(geometry[i]);
            record[121 + 2 * i] = static_cast<std::uint8_t>(geometry[i] >> 8);
        }
        // Seven big-endian header values, the fifth the record's size, the record at 64.
        std::vector<std::uint8_t> bytes(64, 0);
        bytes[19] = static_cast<std::uint8_t>(record.size());
        bytes[18] = static_cast<std::uint8_t>(record.size() >> 8);
        bytes.insert(bytes.end(), record.begin(), record.end());
        std::ofstream(m_folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
    };
    writeRecordFile("shot.ibi", 1);
    writeRecordFile("other.ibi", 0);
    m_list.m_foreign = true;
    debugValue[14] = 1;
    CTask* task = Run(new CTaskContextImageFileReader(&m_list, nullptr, kReadFolder, CFileSpec(m_folder.string())));
    debugValue[14] = 0;
    EXPECT_EQ(task->fState, kTaskDone);
    EXPECT_EQ(m_list.m_merged, std::vector<std::string>{"shot.ibi"});
}

// The image list drops its folder read through DeleteTasks: the read stops at the next fifth
// file, answers 0, and the wait for its done reply leaves it aborted, so nothing is merged.
TEST_F(ImageFileReaderTest, FolderReadCancelledByDeleteTasksStopsAtTheNextFifthFileAndMergesNothing) {
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.ruv", i);
        WriteScanFile(In(name), 4, 4);
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool atThirdFile = false;
    m_list.m_onFind = [&](int finds) {
        if (finds != 3)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        atThirdFile = true;
        changed.notify_all();
        // The server's requests: the cancel of DeleteTasks is the only one put while it reads.
        auto* requests = dynamic_cast<CThreadMessageQueuePC*>(m_server->fRequestQueue);
        ASSERT_NE(requests, nullptr);
        while (requests->GetCount() == 0)
            changed.wait_for(lock, std::chrono::milliseconds(1));
    };
    const std::uint32_t id = m_manager.AddTask(
        new CTaskContextImageFileReader(&m_list, nullptr, kReadFolder, CFileSpec(m_folder.string())), "Read");
    m_manager.PollTasks();
    ASSERT_EQ(m_manager.FindTask(id)->fState, kTaskActive);
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return atThirdFile; });
    }
    EXPECT_EQ(m_manager.DeleteTasks(), 1);
    EXPECT_EQ(m_manager.FindTask(id), nullptr);
    EXPECT_EQ(m_list.m_finds, 5);
    EXPECT_EQ(m_list.m_merges, 0);
}

TEST_F(ImageFileReaderTest, PreviewGoesIntoTheCacheOnce) {
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    CMutexPC mutex;
    CImageCacheSimple cache(&mutex);
    auto* context = new CTaskContextImageFileReader(&m_list, nullptr, kCachePreview, In("shot.ruv"));
    context->fPreviewCache = &cache;
    CTask* task = Run(context);
    EXPECT_EQ(task->fState, kTaskDone);
    const std::string key = CRawImageFile(In("shot.ruv")).GetCacheKey();
    int width = 0, height = 0;
    std::vector<unsigned char> pixels(6 * 4 * 3);
    ASSERT_EQ(cache.Get(pixels.data(), key, width, height), 0);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], static_cast<unsigned char>(i * 3)) << i;
    EXPECT_EQ(m_list.m_updated, std::vector<std::string>{"shot.ruv"});

    // Cached already: the file is not read again (even once it is gone).
    fs::remove(m_folder / "shot.ruv");
    auto* again = new CTaskContextImageFileReader(&m_list, nullptr, kCachePreview, In("shot.ruv"));
    again->fPreviewCache = &cache;
    EXPECT_EQ(Run(again)->fState, kTaskDone);
}

TEST_F(ImageFileReaderTest, ThumbnailAnswerIsTheTaskResult) {
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    std::ofstream(m_folder / "notes.txt") << "not an image";
    std::vector<std::string> refreshed;
    for (const char* name : {"shot.ruv", "notes.txt"}) {
        std::vector<std::uint8_t> pixels(CTaskServerImageFileReader::kThumbnailBufferBytes);
        std::int32_t width = 300, height = 300;
        bool fromCache = false;
        const std::int16_t direct = CRawImageFile(In(name)).GetThumbnailPixels(&width, &height, pixels.data(), &fromCache, nullptr);
        CTask* task = Run(new CTaskContextImageFileReader(&m_list, nullptr, kReadThumbnail, In(name)));
        EXPECT_EQ(static_cast<std::int16_t>(task->fResult), direct) << name;
        EXPECT_EQ(task->fState, direct == 0 ? kTaskDone : kTaskAborted) << name;
        if (direct == 0)
            refreshed.push_back(name);
    }
    // Only a finished request refreshes its entry.
    EXPECT_EQ(m_list.m_updated, refreshed);
}

TEST_F(ImageFileReaderTest, PreviewBeyondTheEndOfItsFileIsNotRead) {
    WriteCaptureFile(In("shot.ruv"), 40, 30);
    // The preview's directory claims a width of 0x7000 pixels: far more than the file holds.
    std::vector<char> bytes;
    {
        std::ifstream in(m_folder / "shot.ruv", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::vector<char> shortWidth{1, 0, 0, 3, 0, 0, 0, 1, 0, 6};
    const std::vector<char> longWidth{1, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 6};
    auto at = std::search(bytes.begin(), bytes.end(), shortWidth.begin(), shortWidth.end());
    std::ptrdiff_t valueAt = 8;
    if (at == bytes.end()) {
        at = std::search(bytes.begin(), bytes.end(), longWidth.begin(), longWidth.end());
        valueAt = 10;
    }
    ASSERT_NE(at, bytes.end());
    at[valueAt] = 0x70;
    at[valueAt + 1] = 0x00;
    std::ofstream(m_folder / "shot.ruv", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    CImageCacheSimple cache(nullptr);
    auto* context = new CTaskContextImageFileReader(&m_list, nullptr, kCachePreview, In("shot.ruv"));
    context->fPreviewCache = &cache;
    ASSERT_NE(Run(context), nullptr);
    EXPECT_FALSE(cache.Contains(CRawImageFile(In("shot.ruv")).GetCacheKey()));
}

} // namespace
