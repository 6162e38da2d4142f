// CGenImage: a plain image record (samples, size, element type) that either wraps a
// caller's buffer or owns a buffer of its own; CMosaicImage: a Bayer mosaic of 16-bit
// samples over such a record, with its pattern phase.
#pragma once

#include <cstdint>

class CGenImage {
public:
    enum EMode { kWrap = 0, kAllocateZeroed = 1, kAllocate = 2 };
    // Element types: 0 one byte, 1 and 2 two bytes (unsigned samples, signed ratios),
    // 3 and 4 four bytes (4 = float), 5 eight bytes. An unknown type or mode, or a failed
    // allocation, throws the integer 1.
    CGenImage(int elementType, int mode, void* buffer, int width, int height);
    virtual ~CGenImage();
    CGenImage(const CGenImage&) = delete;
    CGenImage& operator=(const CGenImage&) = delete;

    static int ElementSize(int elementType);
    // Frees an owned buffer; the data pointer is cleared in every case.
    void Release();

    void* data;
    std::int32_t width;
    std::int32_t height;
    std::int32_t elementType;
    std::int32_t channels = 1;
    std::int32_t rowBytes;
    bool ownsData;
    std::int32_t elementSize;
};

class CMosaicImage : public CGenImage {
public:
    // Wraps `samples` (not owned) as a mosaic of the given size and phase 0..3.
    CMosaicImage(std::uint16_t* samples, int height, int width, int phase);

    // Site class of (row, column): 0 red, 1 Green1 (green on the red row), 2 Green2, 3 blue.
    int SiteClass(int row, int column) const { return m_phase ^ (column & 1) ^ ((row & 1) << 1); }
    int Phase() const { return m_phase; }
    // The column bit of the phase.
    int ColumnPhase() const { return m_phase & 1; }
    std::uint16_t* Samples() const { return static_cast<std::uint16_t*>(data); }
    static const char* ChannelName(int siteClass);

private:
    int m_phase;
};
