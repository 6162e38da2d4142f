#include "tasks/ImageCacheSimple.h"

#include <algorithm>

#include "core/Mutex.h"

namespace {

std::size_t ByteCount(int first, int second, int samples) {
    return static_cast<std::size_t>(std::max(first, 0)) * static_cast<std::size_t>(std::max(second, 0)) *
           static_cast<std::size_t>(std::max(samples, 0));
}

} // namespace

void CImageCacheSimple::Clear() {
    CMutexProtector lock(fMutex);
    fImages.clear();
}

bool CImageCacheSimple::Contains(const std::string& name) {
    CMutexProtector lock(fMutex);
    return fImages.count(name) != 0;
}

int CImageCacheSimple::Put(int first, const unsigned char* pixels, const std::string& name, int second) {
    CMutexProtector lock(fMutex);
    if (fImages.count(name) != 0)
        return 0;
    CImageCacheItem<unsigned char> item(first, second, 3);
    if (pixels != nullptr)
        std::copy_n(pixels, ByteCount(first, second, 3), item.GetPixels());
    fImages.emplace(name, std::move(item));
    return 0;
}

std::int16_t CImageCacheSimple::Get(unsigned char* out, const std::string& name, int& first, int& second) {
    CMutexProtector lock(fMutex);
    const auto it = fImages.find(name);
    if (it == fImages.end())
        return -1;
    const CImageCacheItem<unsigned char>& item = it->second;
    first = item.GetWidth();
    second = item.GetHeight();
    if (out != nullptr)
        std::copy_n(item.GetPixels(), ByteCount(first, second, item.GetChannels()), out);
    return 0;
}

void CImageCacheSimple::Remove(const std::string& name) {
    CMutexProtector lock(fMutex);
    fImages.erase(name);
}
