// The thumbnail cache: pool sizes, reduction into the memory tier, direct fetches, least
// recently delivered reuse, invalidation, refusals, a damaged slot in the temporary file,
// and the temporary file itself through the desktop stream factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageCache.h"
#include "pipeline/ImageCacheItem.h"

namespace {

// Opens every stream as one memory block that the test can reach; the block is large
// enough for every slot the tests use, since the memory stream cannot seek past its end.
class CMemoryStreamFactory : public CStreamFactoryPC {
public:
    CStream* OpenStream(CFileSpec spec) override {
        m_lastName = spec.GetName();
        m_stream = new CStreamDirectMemory(nullptr, 32 << 20);
        m_stream->SetBigEndian(true);
        return m_stream;
    }
    CStreamDirectMemory* m_stream = nullptr;
    std::string m_lastName;
};

class ImageCacheTest : public testing::Test {
protected:
    void SetUp() override {
        m_factory = new CMemoryStreamFactory;
        SetStreamFactory(m_factory);
        m_cache = std::make_unique<CImageCache>(new CMutexPC);
    }
    void TearDown() override {
        m_cache.reset();
        SetStreamFactory(nullptr);
    }

    // A w x h image whose pixel (x, y) is (x, y, 77), as bytes.
    static std::vector<std::uint8_t> Image(int w, int h) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = 77;
            }
        return pixels;
    }

    CMemoryStreamFactory* m_factory = nullptr;
    std::unique_ptr<CImageCache> m_cache;
    std::vector<std::uint8_t> m_out = std::vector<std::uint8_t>(CImageCache::kMaxPixels * 3);
};

} // namespace

TEST_F(ImageCacheTest, PoolCapacityPerThumbnailSide) {
    EXPECT_EQ(m_factory->m_lastName, "*tempinc*");
    EXPECT_EQ(m_cache->GetPoolCapacity(), 0u);
    struct Case {
        double zoom;
        std::int32_t side;
        std::uint32_t itemSize, capacity;
    };
    for (const Case c : {Case{0.25, 75, 16883, 177}, Case{0.5, 150, 67508, 44}, Case{1.0, 300, 270008, 11}}) {
        EXPECT_EQ(CImageCache::GetSideForZoom(c.zoom), c.side);
        m_cache->SetThumbnailSize(c.side);
        EXPECT_EQ(m_cache->GetItemSize(), c.itemSize);
        EXPECT_EQ(m_cache->GetPoolCapacity(), c.capacity);
    }
}

TEST_F(ImageCacheTest, SlotBytesInTheTemporaryFile) {
    const auto image = Image(3, 2);
    ASSERT_TRUE(m_cache->Store("a", 3, 2, image.data()));
    ASSERT_TRUE(m_cache->Store("b", 1, 1, image.data()));
    const std::uint8_t* file = m_factory->m_stream->GetData();
    EXPECT_EQ(std::vector<std::uint8_t>(file, file + 8), (std::vector<std::uint8_t>{0, 0, 0, 3, 0, 0, 0, 2}));
    EXPECT_EQ(std::vector<std::uint8_t>(file + 8, file + 26), image);
    const std::uint8_t* second = file + CImageCache::kSlotSize;
    EXPECT_EQ(std::vector<std::uint8_t>(second, second + 11),
              (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 77}));
}

TEST_F(ImageCacheTest, FetchReducesToTheDisplayedSizeAndDirectGivesTheStoredSize) {
    const auto image = Image(300, 200);
    ASSERT_TRUE(m_cache->Store("k", 300, 200, image.data()));
    for (const auto& [side, w, h] : {std::tuple{150, 150, 100}, std::tuple{75, 75, 50}}) {
        m_cache->SetThumbnailSize(side);
        std::int32_t width = 0, height = 0;
        ASSERT_TRUE(m_cache->Fetch("k", m_out.data(), width, height, false));
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        // Block averages: pixel (x, y) of a k x k reduction is (k x + (k - 1) / 2, ...).
        const int k = 300 / w;
        const std::uint8_t* p = &m_out[(static_cast<std::size_t>(3) * w + 5) * 3];
        EXPECT_EQ(p[0], (k * 5 * 2 + k - 1) / 2);
        EXPECT_EQ(p[1], (k * 3 * 2 + k - 1) / 2);
        EXPECT_EQ(p[2], 77);
        // A direct fetch gives the stored size even with a reduced copy in memory.
        ASSERT_TRUE(m_cache->Fetch("k", m_out.data(), width, height, true));
        EXPECT_EQ(width, 300);
        EXPECT_EQ(height, 200);
        EXPECT_EQ(std::vector<std::uint8_t>(m_out.begin(), m_out.begin() + image.size()), image);
    }
    // Storing again replaces the disk copy and drops the memory one.
    const auto small = Image(10, 10);
    ASSERT_TRUE(m_cache->Store("k", 10, 10, small.data()));
    EXPECT_EQ(m_cache->GetMemoryItem("k"), -1);
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(m_cache->Fetch("k", m_out.data(), width, height, false));
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 10);
}

TEST_F(ImageCacheTest, FullPoolReusesDroppedItemsFirstAndUndeliveredOnesLast) {
    m_cache->SetThumbnailSize(300); // 11 items
    const auto image = Image(4, 4);
    std::int32_t width = 0, height = 0;
    for (int i = 0; i < 11; ++i) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_TRUE(m_cache->Store(key, 4, 4, image.data()));
        // Direct fetches fill items without delivering them: stamp 99,999,999.
        ASSERT_TRUE(m_cache->Fetch(key, m_out.data(), width, height, i >= 5));
    }
    EXPECT_EQ(m_cache->GetStamp(0), 1);
    EXPECT_EQ(m_cache->GetStamp(10), CImageCache::kJustHandedOut);
    // k3 is dropped (stamp -1): the next new key takes its item.
    ASSERT_TRUE(m_cache->Store("k3", 4, 4, image.data()));
    EXPECT_EQ(m_cache->GetStamp(3), CImageCache::kDropped);
    ASSERT_TRUE(m_cache->Store("n1", 4, 4, image.data()));
    ASSERT_TRUE(m_cache->Fetch("n1", m_out.data(), width, height, false));
    EXPECT_EQ(m_cache->GetMemoryItem("n1"), 3);
    // Then the item delivered longest ago (k0), never the undelivered ones.
    ASSERT_TRUE(m_cache->Store("n2", 4, 4, image.data()));
    ASSERT_TRUE(m_cache->Fetch("n2", m_out.data(), width, height, false));
    EXPECT_EQ(m_cache->GetMemoryItem("n2"), 0);
    EXPECT_EQ(m_cache->GetMemoryItem("k0"), -1);
    for (int i = 5; i < 11; ++i)
        EXPECT_EQ(m_cache->GetMemoryItem("k" + std::to_string(i)), i);
}

TEST_F(ImageCacheTest, InvalidateClearAndSizeChanges) {
    const auto image = Image(20, 10);
    m_cache->SetThumbnailSize(150);
    ASSERT_TRUE(m_cache->Store("x", 20, 10, image.data()));
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(m_cache->Fetch("x", m_out.data(), width, height, false));
    m_cache->SetThumbnailSize(75);
    EXPECT_EQ(m_cache->GetMemoryItem("x"), -1) << "a size change clears the memory tier";
    EXPECT_TRUE(m_cache->Exists("x"));
    ASSERT_TRUE(m_cache->Fetch("x", m_out.data(), width, height, false));
    m_cache->Clear();
    EXPECT_EQ(m_cache->GetMemoryItem("x"), -1);
    EXPECT_TRUE(m_cache->Exists("x"));

    m_cache->Invalidate("x");
    EXPECT_FALSE(m_cache->Exists("x"));
    EXPECT_FALSE(m_cache->Fetch("x", m_out.data(), width, height, false));
    // A new store takes a new slot: the first slot keeps the old header.
    const auto other = Image(5, 6);
    ASSERT_TRUE(m_cache->Store("x", 5, 6, other.data()));
    const std::uint8_t* file = m_factory->m_stream->GetData();
    EXPECT_EQ(file[3], 20);
    EXPECT_EQ(file[CImageCache::kSlotSize + 3], 5);
}

TEST_F(ImageCacheTest, RefusalsAndAFetchBeforeAnySize) {
    const auto big = Image(301, 300);
    EXPECT_FALSE(m_cache->Store("big", 301, 300, big.data())) << "more than 90,000 pixels";
    EXPECT_FALSE(m_cache->Store("none", 0, 5, big.data()));
    EXPECT_FALSE(m_cache->Exists("big"));

    // No thumbnail size yet: served from the disk tier at the stored size, no memory copy.
    const auto image = Image(30, 20);
    ASSERT_TRUE(m_cache->Store("early", 30, 20, image.data()));
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(m_cache->Fetch("early", m_out.data(), width, height, false));
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(std::vector<std::uint8_t>(m_out.begin(), m_out.begin() + image.size()), image);
    EXPECT_EQ(m_cache->GetMemoryItem("early"), -1);

    // A caller's buffer smaller than the stored thumbnail is refused.
    EXPECT_FALSE(m_cache->Fetch("early", m_out.data(), width, height, true, 100));
}

TEST_F(ImageCacheTest, DamagedSlotSizesAreRefused) {
    const auto image = Image(4, 4);
    ASSERT_TRUE(m_cache->Store("d", 4, 4, image.data()));
    m_cache->SetThumbnailSize(75);
    std::uint8_t* file = m_factory->m_stream->GetData();
    struct Case {
        std::uint8_t header[8];
    };
    const Case cases[] = {
        {{0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}}, // too many pixels for a slot
        {{0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 2}}, // negative width
        {{0, 0, 0x10, 0, 0, 0, 0x10, 0}},       // product wraps 32 bits
        {{0, 0, 0, 0, 0, 0, 0, 4}},             // empty
    };
    for (const Case& c : cases) {
        std::copy(std::begin(c.header), std::end(c.header), file);
        std::int32_t width = -1, height = -1;
        EXPECT_FALSE(m_cache->Fetch("d", m_out.data(), width, height, true));
        EXPECT_FALSE(m_cache->Fetch("d", m_out.data(), width, height, false));
    }
}

TEST_F(ImageCacheTest, ThreadsStoringAndFetchingAtOnceKeepEveryThumbnailWhole) {
    m_cache->SetThumbnailSize(75);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> out(CImageCache::kMaxPixels * 3);
            for (int i = 0; i < 25; ++i) {
                const std::string key = std::to_string(t) + "/" + std::to_string(i);
                const std::vector<std::uint8_t> pixels(8 * 8 * 3, static_cast<std::uint8_t>(t * 50 + i % 50));
                std::int32_t width = 0, height = 0;
                if (!m_cache->Store(key, 8, 8, pixels.data()) ||
                    !m_cache->Fetch(key, out.data(), width, height, i % 2 == 0) || width != 8 ||
                    height != 8 || !std::equal(pixels.begin(), pixels.end(), out.begin()))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ImageCacheFileTest, TemporaryFileComesFromTheDesktopStreamFactory) {
    SetStreamFactory(new CStreamFactoryPC);
    {
        CImageCache cache(new CMutexPC);
        gImageCache = &cache;
        const std::vector<std::uint8_t> pixels(2 * 2 * 3, 9);
        ASSERT_TRUE(cache.Store("file", 2, 2, pixels.data()));
        cache.SetThumbnailSize(75);
        std::vector<std::uint8_t> out(12);
        std::int32_t width = 0, height = 0;
        ASSERT_TRUE(cache.Fetch("file", out.data(), width, height, false, 12));
        EXPECT_EQ(width, 2);
        EXPECT_EQ(out, pixels);
    }
    EXPECT_EQ(gImageCache, nullptr);
    SetStreamFactory(nullptr);
}

TEST(ImageCacheItemTest, CopiesDuplicateThePixels) {
    CImageCacheItem<unsigned char> item(2, 3);
    item.GetPixels()[17] = 5;
    CImageCacheItem<unsigned char> copy(item);
    item.GetPixels()[17] = 6;
    EXPECT_EQ(copy.GetPixels()[17], 5);
    EXPECT_EQ(copy.GetChannels(), 3);
    copy = item;
    EXPECT_EQ(copy.GetPixels()[17], 6);
}
