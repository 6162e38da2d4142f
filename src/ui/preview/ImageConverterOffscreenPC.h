// CImageConverterOffscreenPC: the desktop offscreen converter. It counts the renders in
// progress, so that its buffer handler can tell that the worker is busy even when it keeps
// no dirty area of its own.
#pragma once

#include <atomic>

#include "pipeline/ImageConverter.h"

class CImageConverterOffscreenPC : public CImageConverterOffscreen {
public:
    explicit CImageConverterOffscreenPC(CImageData* owner) : CImageConverterOffscreen(owner) {}
    ~CImageConverterOffscreenPC() override = default;

    // Renders through the base with the render counter raised.
    void RenderLines(const CXRect& rect) override;

    // Renders in progress.
    int GetRenderCount() const { return m_renderCount.load(); }

    // A flag of the preview's hires handling; the converter does not read it.
    bool m_shadowBuffer = false;

protected:
    // Raises the render counter for its lifetime.
    class CRenderScope {
    public:
        explicit CRenderScope(CImageConverterOffscreenPC* converter) : m_converter(converter) {
            m_converter->m_renderCount.fetch_add(1);
        }
        ~CRenderScope() { m_converter->m_renderCount.fetch_sub(1); }
        CRenderScope(const CRenderScope&) = delete;
        CRenderScope& operator=(const CRenderScope&) = delete;

    private:
        CImageConverterOffscreenPC* m_converter;
    };

private:
    std::atomic<int> m_renderCount{0};
};
