// CImageCache: the thumbnails of image files in two tiers. The disk tier is a private
// temporary file with one fixed slot a key, holding each thumbnail as it was stored (at
// most 90,000 pixels); the memory tier is a fixed pool of thumbnails reduced to the size
// the browser shows, reused least recently delivered first. Thumbnails are 8-bit RGB
// without row padding. Every operation holds the cache's lock for its whole run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CStream;
class CXMutex;

class CImageCache {
public:
    static constexpr std::uint32_t kMaxPixels = 90000;
    static constexpr std::int32_t kSlotSize = 8 + kMaxPixels * 3;
    static constexpr std::uint32_t kPoolSize = 3000000;
    static constexpr std::int32_t kJustHandedOut = 99999999;
    static constexpr std::int32_t kDropped = -1;

    // Takes ownership of the lock; opens the temporary file through the stream factory.
    explicit CImageCache(CXMutex* lock);
    CImageCache(const CImageCache&) = delete;
    CImageCache& operator=(const CImageCache&) = delete;
    virtual ~CImageCache();

    // Replaces the key's disk copy and drops its memory copy. False, nothing stored, for
    // an empty or larger thumbnail than a slot holds, or when the temporary file is
    // missing or full.
    bool Store(const std::string& key, std::int32_t width, std::int32_t height, const std::uint8_t* pixels);
    // Not direct: the thumbnail at the displayed size (at its stored size while no size is
    // set); direct: at its stored size. False for an unknown key, a damaged slot or a
    // thumbnail larger than `bufferBytes`.
    bool Fetch(const std::string& key, std::uint8_t* pixels, std::int32_t& width, std::int32_t& height,
               bool direct, std::uint32_t bufferBytes = kMaxPixels * 3);
    bool Exists(const std::string& key);
    void Invalidate(const std::string& key);
    // Empties the memory tier; the disk tier stays.
    void Clear();
    // Side of the displayed square; a change clears the memory tier.
    void SetThumbnailSize(std::int32_t side);
    // The side for a browser zoom: 300 x zoom through single precision, rounded half away
    // from zero.
    static std::int32_t GetSideForZoom(double zoom);

    std::uint32_t GetPoolCapacity() const;
    std::uint32_t GetItemSize() const { return m_itemSize; }
    // Size of the memory copy of a key; false when it has none.
    bool GetMemorySize(const std::string& key, std::int32_t& width, std::int32_t& height);
    std::int32_t GetStamp(std::uint32_t item) const { return item < m_stamps.size() ? m_stamps[item] : 0; }
    // The memory item of a key, or -1.
    std::int32_t GetMemoryItem(const std::string& key);

private:
    std::uint32_t ObtainItem();
    void FillItem(std::uint32_t item, const std::uint8_t* pixels, std::int32_t width, std::int32_t height);
    void DeliverItem(std::uint32_t item, std::uint8_t* pixels, std::int32_t& width, std::int32_t& height,
                     std::uint32_t bufferBytes);
    void DropMemoryCopy(const std::string& key);
    std::uint8_t* ItemAddress(std::uint32_t item) {
        return m_pool.get() + static_cast<std::size_t>(item) * m_itemSize;
    }

    std::uint32_t m_itemsInUse = 0;
    std::int32_t m_nextSlot = 0;
    std::uint32_t m_itemSize = 0;
    std::int32_t m_slotSize = kSlotSize;
    std::map<std::string, std::uint32_t> m_memoryIndex;
    std::map<std::string, std::int32_t> m_diskSlots;
    std::int32_t m_thumbnailWidth = 0;
    std::int32_t m_thumbnailHeight = 0;
    std::unique_ptr<std::uint8_t[]> m_pool;
    std::uint32_t m_poolSize = kPoolSize;
    std::uint32_t m_useCounter = 0;
    std::vector<std::int32_t> m_stamps;
    std::unique_ptr<std::uint8_t[]> m_readBuffer;
    std::unique_ptr<CStream> m_stream;
    std::unique_ptr<CXMutex> m_lock;
    // One source line widened to 16 bits for the downsizer.
    std::vector<std::uint16_t> m_wideLine;
    std::vector<std::uint16_t> m_reducedLine;
};

// The one cache of the program; null until the capture-folder list creates it. The
// cache's destructor clears it.
extern CImageCache* gImageCache;

// The process-wide thumbnail cache of the image browsers; null while none exists. Its
// owner sets it after creating the cache and clears it before deleting it.
CImageCache* GetThumbnailCache();
void SetThumbnailCache(CImageCache* cache);
