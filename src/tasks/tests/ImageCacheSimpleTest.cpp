// The simple image cache: copies in and out, first image kept, misses leave outputs alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/Mutex.h"
#include "tasks/ImageCacheSimple.h"

TEST(ImageCacheSimple, PutGetRemoveAndMisses) {
    CMutexPC mutex;
    CImageCacheSimple cache(&mutex);
    std::vector<unsigned char> first(2 * 3 * 3), second(2 * 3 * 3, 0xEE);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(cache.Put(2, first.data(), "a", 3), 0);
    first[0] = 99; // the cache holds its own copy
    EXPECT_EQ(cache.Put(2, second.data(), "a", 3), 0); // a cached name keeps its first image
    EXPECT_TRUE(cache.Contains("a"));
    EXPECT_FALSE(cache.Contains("A")); // names compare by exact bytes

    std::vector<unsigned char> out(18, 0);
    int w = 0, h = 0;
    ASSERT_EQ(cache.Get(out.data(), "a", w, h), 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[17], 18);
    ASSERT_EQ(cache.Get(nullptr, "a", w, h), 0); // dimensions only

    int mw = -5, mh = -6;
    std::vector<unsigned char> untouched(4, 0x55);
    EXPECT_EQ(cache.Get(untouched.data(), "missing", mw, mh), -1);
    EXPECT_EQ(mw, -5);
    EXPECT_EQ(mh, -6);
    EXPECT_EQ(untouched, std::vector<unsigned char>(4, 0x55));

    cache.Remove("a");
    cache.Remove("a");
    EXPECT_FALSE(cache.Contains("a"));
    cache.Put(1, first.data(), "b", 1);
    cache.Clear();
    EXPECT_FALSE(cache.Contains("b"));
}

TEST(ImageCacheSimple, ConcurrentPutsAndGets) {
    CMutexPC mutex;
    CImageCacheSimple cache(&mutex);
    const std::vector<unsigned char> pixels(64 * 64 * 3, 7);
    auto work = [&](int base) {
        for (int i = 0; i < 200; ++i) {
            const std::string name = std::to_string(base + i % 20);
            cache.Put(64, pixels.data(), name, 64);
            int w = 0, h = 0;
            std::vector<unsigned char> out(pixels.size());
            if (cache.Get(out.data(), name, w, h) == 0) {
                EXPECT_EQ(out, pixels);
            }
            if (i % 7 == 0)
                cache.Remove(name);
        }
    };
    std::thread a(work, 0), b(work, 10);
    a.join();
    b.join();
}
