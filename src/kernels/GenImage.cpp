#include "kernels/GenImage.h"

#include <cstdlib>

int CGenImage::ElementSize(int elementType) {
    switch (elementType) {
    case 0: return 1;
    case 1:
    case 2: return 2;
    case 3:
    case 4: return 4;
    case 5: return 8;
    default: return 0;
    }
}

CGenImage::CGenImage(int type, int mode, void* buffer, int w, int h)
    : data(nullptr), width(w), height(h), elementType(type), ownsData(false), elementSize(ElementSize(type)) {
    if (elementSize == 0 || mode < kWrap || mode > kAllocate || w < 0 || h < 0)
        throw 1;
    rowBytes = elementSize * channels * width;
    if (mode == kWrap) {
        data = buffer;
        return;
    }
    const std::size_t bytes = std::size_t(rowBytes) * std::size_t(height);
    data = mode == kAllocateZeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!data)
        throw 1;
    ownsData = true;
}

CGenImage::~CGenImage() {
    Release();
}

void CGenImage::Release() {
    if (ownsData)
        std::free(data);
    ownsData = false;
    data = nullptr;
}

CMosaicImage::CMosaicImage(std::uint16_t* samples, int height, int width, int phase)
    : CGenImage(1, kWrap, samples, width, height), m_phase(phase & 3) {}

const char* CMosaicImage::ChannelName(int siteClass) {
    static const char* const kNames[4] = {"Red", "Green1", "Green2", "Blue"};
    return kNames[siteClass & 3];
}
