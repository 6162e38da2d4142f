#include "kernels/GenImage.h"

#include <cstdlib>

namespace {
const char* const kPlaneNames[4] = {"Red", "Green1", "Green2", "Blue"};
}

int CGenImage::BytesPerSample(int sampleType) {
    switch (sampleType) {
    case 0: return 1;
    case 1:
    case 2: return 2;
    case 3:
    case 4: return 4;
    case 5: return 8;
    default: throw 1;
    }
}

CGenImage::CGenImage(int type, int mode, void* buffer, int w, int h)
    : m_pData(nullptr), m_Width(w), m_Height(h), m_SampleType(static_cast<std::uint32_t>(type)), m_OwnsData(false),
      m_BytesPerSample(BytesPerSample(type)) {
    if (mode < kWrap || mode > kAllocate || w < 0 || h < 0)
        throw 1;
    m_RowBytes = m_BytesPerSample * m_Channels * m_Width;
    if (mode == kWrap) {
        m_pData = buffer;
        return;
    }
    const std::size_t bytes = std::size_t(m_RowBytes) * std::size_t(m_Height);
    m_pData = mode == kAllocateZeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!m_pData)
        throw 1;
    m_OwnsData = true;
}

CGenImage::~CGenImage() {
    Release();
}

void CGenImage::Release() {
    if (m_OwnsData)
        std::free(m_pData);
    m_OwnsData = false;
    m_pData = nullptr;
}

CMosaicImage::CMosaicImage(std::uint16_t* samples, int width, int height, int phase)
    : CGenImage(1, kWrap, samples, width, height), m_Phase(phase & 3),
      m_ColumnPhase(static_cast<std::uint32_t>(phase & 1)),
      m_PlaneNames{kPlaneNames[0], kPlaneNames[1], kPlaneNames[2], kPlaneNames[3]} {}

const char* CMosaicImage::ChannelName(int siteClass) {
    return kPlaneNames[siteClass & 3];
}
