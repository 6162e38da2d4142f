// CImageCacheSimple: small 8-bit RGB images (previews and thumbnails) kept by name, so that
// the image file reader does not read one twice. Safe for concurrent callers through the
// mutex it is given; each operation holds it for its whole duration.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "pipeline/ImageCacheItem.h"

class CXMutex;

class CImageCacheSimple {
public:
    // mutex: not owned; null locks nothing.
    explicit CImageCacheSimple(CXMutex* mutex) : fMutex(mutex) {}
    CImageCacheSimple(const CImageCacheSimple&) = delete;
    CImageCacheSimple& operator=(const CImageCacheSimple&) = delete;
    virtual ~CImageCacheSimple() = default;

    void Clear();
    bool Contains(const std::string& name);
    // Keeps a copy of first x second RGB pixels under the name; a name already cached keeps
    // its first image. Answers 0.
    int Put(int first, const unsigned char* pixels, const std::string& name, int second);
    // 0 with the dimensions (and, when out is not null, a copy of the pixels) when the name is
    // cached; -1 otherwise, leaving the outputs alone.
    std::int16_t Get(unsigned char* out, const std::string& name, int& first, int& second);
    void Remove(const std::string& name);

private:
    std::map<std::string, CImageCacheItem<unsigned char>> fImages;
    CXMutex* fMutex;
};
