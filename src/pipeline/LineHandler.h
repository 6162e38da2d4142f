// The line-handler chain: each handler takes one 16-bit RGB line (three 14-bit samples a
// pixel), does its work on it and passes a line on to the next handler, which it owns.
// CLineHandler itself writes the line unchanged; the six output handlers write the
// colour modes of the correction record ("Mode" 0 to 5) to their output stream.
#pragma once

#include <cstdint>
#include <memory>

class CColorManager;
class CImageData;
class CStream;
class CStreamDirectMemory;
class CStreamWriteBehind;
struct SShiftedTarget;

class CLineHandler {
public:
    CLineHandler() = default;
    CLineHandler(const CLineHandler&) = delete;
    CLineHandler& operator=(const CLineHandler&) = delete;
    // Deletes the rest of the chain.
    virtual ~CLineHandler();

    // The base writes pixels x 6 bytes of the line as they lie in memory and answers the
    // next handler's result, or the write's result without one. The line may be changed
    // in place by the handler.
    virtual std::uint16_t HandleLine(std::uint16_t* line);
    virtual bool IsActive() const { return m_active; }
    // Called on the first handler after the last line; the base flushes the next one.
    virtual void Flush();
    // For a caller that can write the next line's samples in their final form itself (which
    // spares the handler its pass over the line): true, with where and how in `target`, when
    // HandleLine would do nothing but store the line there as StoreShiftedSamples does. The
    // stream is not moved: after the caller has written the line, CommitLine moves it past
    // the line and answers what HandleLine would. False in the base.
    virtual bool PeekLineTarget(SShiftedTarget& target);
    virtual std::uint16_t CommitLine();

    // The builder's set-up: owner, pixels per line and output (borrowed), then the
    // handler's buffer. Throws std::bad_alloc when the buffer cannot be allocated.
    virtual void Setup(CImageData* owner, std::uint32_t pixels, CStream* output);

    // Takes ownership of `next`, deleting a handler that was there.
    void SetNext(CLineHandler* next);
    CLineHandler* GetNext() const { return m_next; }
    CImageData* GetOwner() const { return m_owner; }
    CStream* GetOutput() const { return m_output; }
    std::uint32_t GetPixels() const { return m_pixels; }

protected:
    CColorManager* GetColorManager() const;

    CImageData* m_owner = nullptr;
    CStream* m_output = nullptr;
    std::uint32_t m_pixels = 0;
    bool m_active = true;
    CLineHandler* m_next = nullptr;
};

// 8-bit RGB: colour-converted, sample >> 6.
class CRGBLineHandler : public CLineHandler {
public:
    std::uint16_t HandleLine(std::uint16_t* line) override;
    void Setup(CImageData* owner, std::uint32_t pixels, CStream* output) override;

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

// 16-bit RGB in the stream's byte order: optionally colour-converted, optionally scaled
// by 4; the (converted, unscaled) line goes on to the next handler.
class CRGB16LineHandler : public CLineHandler {
public:
    std::uint16_t HandleLine(std::uint16_t* line) override;
    void Setup(CImageData* owner, std::uint32_t pixels, CStream* output) override;
    // Into a memory block, without a next handler and with no colour conversion to do.
    bool PeekLineTarget(SShiftedTarget& target) override;
    std::uint16_t CommitLine() override;
    void SetConvert(bool convert) { m_convert = convert; }
    void SetScale(bool scale) { m_scale = scale; }

private:
    std::unique_ptr<std::uint16_t[]> m_buffer;
    // The output when it is a memory block: lines are then converted straight into it.
    CStreamDirectMemory* m_memory = nullptr;
    CStreamWriteBehind* m_behind = nullptr;
    bool m_convert = true;
    bool m_scale = true;
};

// 8-bit grey: grey >> 6 after the grey output transform.
class CGrayLineHandler : public CLineHandler {
public:
    std::uint16_t HandleLine(std::uint16_t* line) override;
    void Setup(CImageData* owner, std::uint32_t pixels, CStream* output) override;

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

// 16-bit grey: grey x 4 in the stream's byte order.
class CGray16LineHandler : public CLineHandler {
public:
    std::uint16_t HandleLine(std::uint16_t* line) override;
    void Setup(CImageData* owner, std::uint32_t pixels, CStream* output) override;

private:
    std::unique_ptr<std::uint16_t[]> m_buffer;
};

// One bit a pixel, most significant bit first, white 1: set when the 8-bit grey is above
// the threshold.
class CLineArtLineHandler : public CLineHandler {
public:
    explicit CLineArtLineHandler(std::uint16_t threshold) : m_threshold(threshold) {}
    std::uint16_t HandleLine(std::uint16_t* line) override;
    void Setup(CImageData* owner, std::uint32_t pixels, CStream* output) override;

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint16_t m_threshold;
};

// 8-bit CMYK, four bytes a pixel.
class CCMYKLineHandler : public CLineHandler {
public:
    std::uint16_t HandleLine(std::uint16_t* line) override;
    void Setup(CImageData* owner, std::uint32_t pixels, CStream* output) override;

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

// The output handler of a colour mode (0 to 5), a plain handler for any other mode, set
// up for the owner, the width and the output.
CLineHandler* CreateOutputLineHandler(int colorMode, std::uint16_t threshold, CImageData* owner,
                                      std::uint32_t pixels, CStream* output);
