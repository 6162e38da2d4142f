#include "ui/preview/ImageConverterOffscreenPC.h"

void CImageConverterOffscreenPC::RenderLines(const CXRect& rect) {
    CRenderScope scope(this);
    CXRect copy = rect;
    CImageConverterOffscreen::RenderLines(copy);
}
