// CImageConverter: the worker that renders rectangles of the preview's destination from its
// source on its own thread. It reads update, cancel and quit requests from one thread
// message queue and answers on another, so that a long render can be interrupted.
// CImageConverterOffscreen is the concrete converter over the image data: it renders
// through its line chain (scaling, line correction, preview line handler) into the
// off-screen destination.
#pragma once

#include <cstdint>
#include <memory>

#include "core/XRect.h"

class CBitMap32Buffer;
class CImageData;
class CIntegralDownsizer;
class CLineCorrection;
class CPreviewLineHandler;
class CResize;
class CThreadMessageQueue;

class CImageConverter {
public:
    CImageConverter() = default;
    CImageConverter(const CImageConverter&) = delete;
    CImageConverter& operator=(const CImageConverter&) = delete;
    virtual ~CImageConverter() = default;

    // The thread body: takes requests (waiting) until a quit. A cancel is answered unchanged,
    // a quit is answered and ends the loop, an update rectangle is rendered (the render
    // posts its own answer); other kinds are ignored.
    virtual void Run();
    // Image to view coordinates: each edge divided by the scale; the reverse multiplies.
    virtual CXRect ImageToView(const CXRect& rect);
    virtual CXRect ViewToImage(const CXRect& rect);
    // Renders one rectangle given in image coordinates; the base renders nothing.
    virtual void RenderLines(const CXRect& rect);

    // The queues are set by the buffer handler that owns them.
    void SetQueues(CThreadMessageQueue* requests, CThreadMessageQueue* replies);
    CThreadMessageQueue* GetRequestQueue() const { return m_requestQueue; }
    CThreadMessageQueue* GetReplyQueue() const { return m_replyQueue; }

    CXRect GetImageRect() const { return m_imageRect; }
    CXRect GetViewRect() const { return m_viewRect; }
    double GetScale() const { return m_scale; }
    void SetScale(double scale) { m_scale = scale; }
    bool IsQuitRequested() const { return m_quit; }

protected:
    // Looks for a newer request without waiting; when there is one, answers it with the
    // part finished so far (the message's rectangle replaced by it), acts on a quit or an
    // update rectangle (rendering that part), and answers true: the current render stops.
    bool CheckMessages(const CXRect& finished);

    std::uint32_t m_reserved = 0;
    bool m_quit = false;
    double m_scale = 1.0;
    CThreadMessageQueue* m_requestQueue = nullptr;
    CThreadMessageQueue* m_replyQueue = nullptr;
    CXRect m_viewRect;
    CXRect m_imageRect;
};

class CImageConverterOffscreen : public CImageConverter {
public:
    // Longest source row and output line a render handles; wider requests are clipped.
    static constexpr std::uint32_t kMaxLinePixels = 6000;
    // Progress answers come every this many output lines.
    static constexpr std::int32_t kCheckLines = 40;

    explicit CImageConverterOffscreen(CImageData* owner);
    ~CImageConverterOffscreen() override;

    // The orientation of the owner's description between image and view coordinates,
    // with the scaling between the destination and the source (see the source file).
    CXRect ImageToView(const CXRect& rect) override;
    CXRect ViewToImage(const CXRect& rect) override;
    // Renders the rectangle (image coordinates, enlarged to at least 16 x 16) from the
    // source into the destination, answering it as requested when done. Without source or
    // destination, or when the destination is larger than its source, nothing is rendered
    // and nothing is answered.
    void RenderLines(const CXRect& rect) override;

    // The destination the preview paints: its extent in image coordinates, the row length
    // in bytes, the pixels and the mask of marked pixels (or null).
    void SetDestination(const CXRect& imageRect, std::uint16_t rowBytes, std::uint8_t* pixels,
                        CBitMap32Buffer* mask);
    // The source buffer of 16-bit RGB samples; the view rectangle is (0, 0, width, height).
    void SetSource(const CXRect& viewRect, const std::uint16_t* samples);
    // The size of the source alone: the view rectangle becomes (0, 0, width, height).
    void SetSourceSize(std::int32_t width, std::int32_t height) { m_viewRect = CXRect(0, 0, width, height); }

    CImageData* GetOwner() const { return m_owner; }
    void SetOwner(CImageData* owner) { m_owner = owner; }

protected:
    CImageData* m_owner = nullptr;
    CBitMap32Buffer* m_mask = nullptr;
    std::uint8_t* m_destination = nullptr;
    std::uint16_t m_rowBytes = 0;
    const std::uint16_t* m_source = nullptr;

private:
    // The unturned image width: the image rectangle's height for quarter turns.
    std::int32_t GetUnturnedWidth() const;
    bool IsQuarterTurn() const;
    // Builds the line chain once for the owner; false when it cannot be built.
    bool EnsureChain();

    std::unique_ptr<CLineCorrection> m_lineCorrection;
    // Owned by the line correction, which it ends.
    CPreviewLineHandler* m_previewHandler = nullptr;
    std::unique_ptr<CIntegralDownsizer> m_downsizer;
    std::unique_ptr<CResize> m_resize;
    std::unique_ptr<std::uint16_t[]> m_outputLine;
    std::unique_ptr<std::uint16_t[]> m_inputLine;
};
