// CImageDIB: the 32-bit picture (four bytes a pixel, blue, green, red and a spare byte, rows
// from the top unless the diagnostic bottom-up setting is on) in which the preview, the
// detail views and the browser's icons hold what they show. It owns its pixel block, the
// bitmap header that describes it and a mutex under which a render thread and the
// user-interface thread resize and read it; it draws itself onto a painter, stretched,
// banded or with a crop mask, converts pixels in and out, greys and mirrors them.
// CSafeLock holds a mutex for a scope.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/PlatformPtr.h"
#include "ui/kit/Rect.h"

class QImage;
class QPainter;

template <class TMutex>
class CSafeLock {
public:
    explicit CSafeLock(TMutex* mutex) : m_mutex(mutex) {
        if (m_mutex)
            m_mutex->lock();
    }
    CSafeLock(const CSafeLock&) = delete;
    CSafeLock& operator=(const CSafeLock&) = delete;
    virtual ~CSafeLock() {
        if (m_mutex)
            m_mutex->unlock();
    }

private:
    TMutex* m_mutex;
};

// The 40-byte header of the picture, as the drawing code reads it.
struct CDIBHeader {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    // Negative: rows from the top.
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint8_t rest[24] = {};
    // The one colour entry after the header.
    std::uint32_t colour = 0;
};

// Brings the diagnostic off-screen parameter window up to date after a picture's size
// changed: runs the refresher the preview window installs, on the user-interface thread (a
// call from a render thread is queued there); nothing before one is installed.
void UpdateOffScreenParamWindow();
void SetOffScreenParamRefresher(void (*refresher)());

// How DrawCropMask paints outside the crop.
enum class ECropMaskMode { eFill, eDim };

class CImageDIB {
public:
    // Rows of a band never exceed this many bytes of source or destination.
    static constexpr int kBandBytes = 16384;
    // The fill of a new picture.
    static constexpr std::uint8_t kNewPixelByte = 100;

    CImageDIB();
    CImageDIB(const CImageDIB& other);
    CImageDIB& operator=(const CImageDIB& other) {
        Assign(other);
        return *this;
    }
    virtual ~CImageDIB();

    void Reset();
    // Allocates the pixels of a picture of the size (all bytes 100); false when the memory
    // cannot be had, the picture then has no pixels.
    bool Create(int bitCount, int width, int height);
    // Under the picture's mutex; false unless both sides are at least 1.
    bool SetSize(int width, int height);
    bool NeedsExactBuffer() const;

    void GetSize(int& width, int& height) const;
    CRect GetBounds() const;
    int GetWidth() const { return m_header.width; }
    int GetHeight() const;
    // Width x |height| x 4 of the header, in 64 bits.
    std::uint64_t GetByteCount() const;
    std::uint64_t GetTotalBytes() const { return GetByteCount(); }
    // Bytes of pixel data in use: 0 without pixels.
    std::uint64_t GetUsedBytes() const { return m_byteCount; }
    bool HasPixels() const;
    std::uint8_t* GetPixels() const { return m_pixels.GetData(); }
    std::uint32_t GetRowBytes() const { return static_cast<std::uint32_t>(m_header.width) * 4u; }
    const CDIBHeader& GetHeader() const { return m_header; }
    int GetBitCount() const { return m_header.bitCount; }
    bool IsBottomUp() const { return m_header.height > 0; }

    void Fill(std::uint8_t value);
    void ToGrey();
    void Assign(const CImageDIB& other);
    void Copy(const CImageDIB& other);
    // Types: 1 four-byte pixels as they are, 2 four bytes reversed, 3 three-byte R, G, B,
    // 4 four-byte R, G, B, A.
    void SetFromRGB(const std::uint8_t* source, int type, const CRect& rect);
    virtual bool CopyRectTo(std::uint8_t* buffer, const CRect& rect) const;
    bool MirrorHorizontal(std::uint8_t* scratch);
    // Turns the picture about its middle by the angle (degrees, positive only), nearest
    // pixel; scratch holds a copy of the pixels meanwhile.
    void RotateByAngle(float angle, std::uint8_t* scratch);

    // The stretch of src (picture pixels) onto dst (painter coordinates).
    struct CStretch {
        int dx = 0, dy = 0, dw = 0, dh = 0;
        int sx = 0, sy = 0, sw = 0, sh = 0;
    };
    virtual CStretch CalcStretchParams(const CRect& dst, const CRect& src) const;
    virtual bool Draw(QPainter* painter, const CRect& dst, const CRect& src);
    // Draws like Draw with every pixel outside crop (picture pixels) filled with the mask
    // colour (0x00BBGGRR) or dimmed to 100/255 of itself.
    bool DrawCropMask(QPainter* painter, const CRect& dst, const CRect& src, const CRect& crop,
                      const CRect& display, ECropMaskMode mode, std::uint32_t maskColour);

    // The header-changed mark: the last SetSize or Create changed width or height.
    bool IsSizeChanged() const { return m_sizeChanged; }
    void ClearSizeChanged() { m_sizeChanged = false; }
    void SetScale(float x, float y) {
        m_scaled = true;
        m_scaleX = x;
        m_scaleY = y;
    }
    // The nominal-size mark alone: the masked drawing scales by the nominal size while it is set.
    void SetNominalSizeMark(bool on) { m_scaled = on; }
    // The picture's rows as a Qt image over the pixels (no copy), top row first.
    QImage AsQImage() const;

    std::mutex& GetMutex() { return m_mutex; }

private:
    bool DrawBanded(QPainter* painter, const CStretch& stretch);
    bool DrawSingle(QPainter* painter, const CStretch& stretch, const CRect& src);

    std::mutex m_mutex;
    bool m_sizeChanged = false;
    bool m_scaled = false;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    std::uint64_t m_byteCount = 0;
    CPlatformPtr m_pixels;
    CDIBHeader m_header;
    int m_windowsVersion = 0;
    int m_allocationMode = -1;
};
