// CGenImage: a plain image record (samples, size, sample type) that either wraps a caller's
// buffer or owns a buffer of its own; CMosaicImage: a Bayer mosaic of 16-bit samples over
// such a record, with its pattern phase and the names of its four planes.
#pragma once

#include <cstdint>

class CGenImage {
public:
    enum EMode { kWrap = 0, kAllocateZeroed = 1, kAllocate = 2 };
    // Sample types: 0 one byte, 1 and 2 two bytes (unsigned samples, signed ratios), 3 and 4
    // four bytes (4 = float), 5 eight bytes. An unknown type or mode, or a failed allocation,
    // throws the integer 1.
    CGenImage(int sampleType, int mode, void* buffer, int width, int height);
    ~CGenImage();
    CGenImage(const CGenImage&) = delete;
    CGenImage& operator=(const CGenImage&) = delete;

    // Bytes per sample of a sample type; an unknown type throws the integer 1.
    static int BytesPerSample(int sampleType);
    // Frees an owned buffer; the data pointer is cleared in every case.
    void Release();

    void* m_pData;
    std::int32_t m_Width;
    std::int32_t m_Height;
    std::uint32_t m_SampleType;
    std::int32_t m_Channels = 1;
    std::int32_t m_RowBytes;
    bool m_OwnsData;
    std::int32_t m_BytesPerSample;
};

class CMosaicImage : public CGenImage {
public:
    // Wraps `samples` (not owned) as a mosaic of the given size and phase 0..3.
    CMosaicImage(std::uint16_t* samples, int width, int height, int phase);
    virtual ~CMosaicImage() = default;

    // Plane of (row, column): 0 red, 1 Green1 (green on the red row), 2 Green2, 3 blue.
    int SiteClass(int row, int column) const { return m_Phase ^ (column & 1) ^ ((row & 1) << 1); }
    int Phase() const { return m_Phase; }
    int ColumnPhase() const { return static_cast<int>(m_ColumnPhase); }
    std::uint16_t* Samples() const { return static_cast<std::uint16_t*>(m_pData); }
    // "Red", "Green1", "Green2", "Blue".
    static const char* ChannelName(int siteClass);

    std::int32_t m_Phase;
    std::uint32_t m_ColumnPhase;
    const char* m_PlaneNames[4];
};
