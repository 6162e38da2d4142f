// CImageCacheItem: an image held by name in the simple image store of the image file
// reader: width x height pixels of `channels` samples of T (3 for RGB thumbnails).
// Copies duplicate the pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

template <typename T>
class CImageCacheItem {
public:
    CImageCacheItem() = default;
    CImageCacheItem(std::int32_t width, std::int32_t height, std::int16_t channels = 3)
        : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
          m_pixels(std::make_unique<T[]>(Count(m_width, m_height, channels))), m_channels(channels) {}
    CImageCacheItem(const CImageCacheItem& other)
        : CImageCacheItem(other.m_width, other.m_height, other.m_channels) {
        std::copy_n(other.m_pixels.get(), Count(m_width, m_height, m_channels), m_pixels.get());
    }
    CImageCacheItem& operator=(const CImageCacheItem& other) {
        if (this != &other) {
            CImageCacheItem copy(other);
            std::swap(m_width, copy.m_width);
            std::swap(m_height, copy.m_height);
            std::swap(m_pixels, copy.m_pixels);
            std::swap(m_channels, copy.m_channels);
        }
        return *this;
    }
    virtual ~CImageCacheItem() = default;

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::int16_t GetChannels() const { return m_channels; }
    T* GetPixels() { return m_pixels.get(); }
    const T* GetPixels() const { return m_pixels.get(); }

private:
    static std::size_t Count(std::int32_t width, std::int32_t height, std::int16_t channels) {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(std::max<std::int16_t>(channels, 0));
    }

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::unique_ptr<T[]> m_pixels;
    std::int16_t m_channels = 3;
};
