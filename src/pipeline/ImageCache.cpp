#include "pipeline/ImageCache.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/FileSpec.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/TempNames.h"
#include "pipeline/IntegralDownsizer.h"
#include "platform/ByteOrder.h"

CImageCache* gImageCache = nullptr;

namespace {
constexpr std::size_t kItemHeader = 8;
} // namespace

CImageCache::CImageCache(CXMutex* lock)
    : m_pool(std::make_unique<std::uint8_t[]>(kPoolSize)),
      m_readBuffer(std::make_unique<std::uint8_t[]>(kSlotSize)), m_lock(lock) {
    if (gStreamFactory != nullptr)
        m_stream.reset(gStreamFactory->OpenStream(CFileSpec(std::string(kNumberedTempFileMarker))));
}

CImageCache::~CImageCache() {
    if (gImageCache == this)
        gImageCache = nullptr;
}

std::int32_t CImageCache::GetSideForZoom(double zoom) {
    const float side = static_cast<float>(300.0 * zoom);
    return static_cast<std::int32_t>(std::lround(side));
}

std::uint32_t CImageCache::GetPoolCapacity() const {
    return m_itemSize == 0 ? 0 : m_poolSize / m_itemSize;
}

void CImageCache::DropMemoryCopy(const std::string& key) {
    const auto found = m_memoryIndex.find(key);
    if (found == m_memoryIndex.end())
        return;
    if (found->second < m_stamps.size())
        m_stamps[found->second] = kDropped;
    m_memoryIndex.erase(found);
}

bool CImageCache::Store(const std::string& key, std::int32_t width, std::int32_t height,
                        const std::uint8_t* pixels) {
    CMutexProtector protector(m_lock.get());
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxPixels || !m_stream)
        return false;
    DropMemoryCopy(key);
    std::int32_t slot = 0;
    const auto found = m_diskSlots.find(key);
    if (found != m_diskSlots.end()) {
        slot = found->second;
    } else {
        // Stream positions are 32-bit: a slot beyond them cannot be written.
        if (static_cast<std::int64_t>(m_nextSlot) * m_slotSize + m_slotSize > INT_MAX)
            return false;
        slot = m_nextSlot++;
        m_diskSlots[key] = slot;
    }
    // Width and height in one transfer, then the pixels in one.
    std::uint8_t header[kItemHeader];
    byteorder::Store32(header, static_cast<std::uint32_t>(width), m_stream->IsBigEndian());
    byteorder::Store32(header + 4, static_cast<std::uint32_t>(height), m_stream->IsBigEndian());
    m_stream->Seek(slot * m_slotSize);
    m_stream->Write(header, static_cast<int>(kItemHeader));
    m_stream->Write(pixels, width * height * 3);
    return true;
}

bool CImageCache::Fetch(const std::string& key, std::uint8_t* pixels, std::int32_t& width,
                        std::int32_t& height, bool direct, std::uint32_t bufferBytes) {
    CMutexProtector protector(m_lock.get());
    if (!direct) {
        const auto item = m_memoryIndex.find(key);
        if (item != m_memoryIndex.end()) {
            DeliverItem(item->second, pixels, width, height, bufferBytes);
            return true;
        }
    }
    const auto slot = m_diskSlots.find(key);
    if (slot == m_diskSlots.end() || !m_stream)
        return false;
    // Bytes a short file does not deliver stay 0, and a size of 0 is refused below.
    std::uint8_t header[kItemHeader] = {};
    m_stream->Seek(slot->second * m_slotSize);
    m_stream->Read(header, static_cast<int>(kItemHeader));
    const auto storedWidth = static_cast<std::int32_t>(byteorder::Load32(header, m_stream->IsBigEndian()));
    const auto storedHeight = static_cast<std::int32_t>(byteorder::Load32(header + 4, m_stream->IsBigEndian()));
    // The slot's own numbers are checked against the slot and the caller's buffer.
    const std::int64_t storedPixels = static_cast<std::int64_t>(storedWidth) * storedHeight;
    if (storedWidth <= 0 || storedHeight <= 0 || storedPixels > kMaxPixels)
        return false;
    const std::int32_t bytes = static_cast<std::int32_t>(storedPixels * 3);
    const bool servedFromDisk = direct || GetPoolCapacity() == 0;
    if (servedFromDisk && static_cast<std::uint32_t>(bytes) > bufferBytes)
        return false;
    std::uint8_t* target = servedFromDisk ? pixels : m_readBuffer.get();
    m_stream->Read(target, bytes);
    if (GetPoolCapacity() == 0) {
        // No displayed size yet: no memory copy, the stored thumbnail as it is.
        width = storedWidth;
        height = storedHeight;
        return true;
    }
    DropMemoryCopy(key);
    const std::uint32_t item = ObtainItem();
    FillItem(item, target, storedWidth, storedHeight);
    m_memoryIndex[key] = item;
    if (direct) {
        width = storedWidth;
        height = storedHeight;
        return true;
    }
    DeliverItem(item, pixels, width, height, bufferBytes);
    return true;
}

bool CImageCache::Exists(const std::string& key) {
    CMutexProtector protector(m_lock.get());
    return m_diskSlots.count(key) != 0;
}

void CImageCache::Invalidate(const std::string& key) {
    CMutexProtector protector(m_lock.get());
    const auto slot = m_diskSlots.find(key);
    if (slot == m_diskSlots.end())
        return;
    DropMemoryCopy(key);
    m_diskSlots.erase(slot);
}

void CImageCache::Clear() {
    CMutexProtector protector(m_lock.get());
    m_memoryIndex.clear();
    m_stamps.clear();
    m_itemsInUse = 0;
}

void CImageCache::SetThumbnailSize(std::int32_t side) {
    CMutexProtector protector(m_lock.get());
    if (side <= 0 || side * side > static_cast<std::int32_t>(kMaxPixels))
        return;
    if (side == m_thumbnailWidth && side == m_thumbnailHeight)
        return;
    m_thumbnailWidth = side;
    m_thumbnailHeight = side;
    Clear();
    m_itemSize = static_cast<std::uint32_t>(side * side * 3 + kItemHeader);
}

bool CImageCache::GetMemorySize(const std::string& key, std::int32_t& width, std::int32_t& height) {
    CMutexProtector protector(m_lock.get());
    const auto item = m_memoryIndex.find(key);
    if (item == m_memoryIndex.end())
        return false;
    std::memcpy(&width, ItemAddress(item->second), 4);
    std::memcpy(&height, ItemAddress(item->second) + 4, 4);
    return true;
}

std::int32_t CImageCache::GetMemoryItem(const std::string& key) {
    CMutexProtector protector(m_lock.get());
    const auto item = m_memoryIndex.find(key);
    return item == m_memoryIndex.end() ? -1 : static_cast<std::int32_t>(item->second);
}

std::uint32_t CImageCache::ObtainItem() {
    if (m_itemsInUse < GetPoolCapacity()) {
        m_stamps.push_back(kJustHandedOut);
        return m_itemsInUse++;
    }
    const auto oldest = std::min_element(m_stamps.begin(), m_stamps.end());
    const auto item = static_cast<std::uint32_t>(oldest - m_stamps.begin());
    for (auto entry = m_memoryIndex.begin(); entry != m_memoryIndex.end();) {
        if (entry->second == item)
            entry = m_memoryIndex.erase(entry);
        else
            ++entry;
    }
    *oldest = kJustHandedOut;
    return item;
}

void CImageCache::FillItem(std::uint32_t item, const std::uint8_t* pixels, std::int32_t width,
                           std::int32_t height) {
    std::int32_t k = 1;
    while (width > k * m_thumbnailWidth || height > k * m_thumbnailHeight)
        ++k;
    const std::int32_t itemWidth = width / k;
    const std::int32_t itemHeight = height / k;
    std::uint8_t* address = ItemAddress(item);
    std::memcpy(address, &itemWidth, 4);
    std::memcpy(address + 4, &itemHeight, 4);
    std::uint8_t* out = address + kItemHeader;
    std::memset(out, 0, static_cast<std::size_t>(itemWidth) * itemHeight * 3);
    if (itemWidth == 0 || itemHeight == 0)
        return;
    m_wideLine.resize(static_cast<std::size_t>(width) * 3);
    m_reducedLine.resize(static_cast<std::size_t>(width) * 3);
    CIntegralDownsizer downsizer(itemWidth, width, height, itemHeight);
    std::int32_t delivered = 0;
    for (std::int32_t row = 0; row < height && delivered < itemHeight; ++row) {
        const std::uint8_t* source = pixels + static_cast<std::size_t>(row) * width * 3;
        for (std::size_t i = 0; i < m_wideLine.size(); ++i)
            m_wideLine[i] = static_cast<std::uint16_t>(source[i] << 4);
        if (downsizer.AddLine(m_wideLine.data(), m_reducedLine.data()) & 2) {
            std::uint8_t* line = out + static_cast<std::size_t>(delivered) * itemWidth * 3;
            for (std::int32_t i = 0; i < itemWidth * 3; ++i)
                line[i] = static_cast<std::uint8_t>(m_reducedLine[i] >> 4);
            ++delivered;
        }
    }
}

void CImageCache::DeliverItem(std::uint32_t item, std::uint8_t* pixels, std::int32_t& width,
                              std::int32_t& height, std::uint32_t bufferBytes) {
    const std::uint8_t* address = ItemAddress(item);
    std::memcpy(&width, address, 4);
    std::memcpy(&height, address + 4, 4);
    const std::size_t bytes =
        std::min<std::size_t>(static_cast<std::size_t>(width) * height * 3, bufferBytes);
    std::memcpy(pixels, address + kItemHeader, bytes);
    ++m_useCounter;
    m_stamps[item] = static_cast<std::int32_t>(m_useCounter);
}

namespace {
std::atomic<CImageCache*> gThumbnailCache{nullptr};
} // namespace

CImageCache* GetThumbnailCache() {
    return gThumbnailCache.load();
}

void SetThumbnailCache(CImageCache* cache) {
    gThumbnailCache.store(cache);
}
