// Loading the picture laid over the preview.
#include <QApplication>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/PreviewDrops.h"
#include "ui/preview/Preview.h"

namespace {

constexpr unsigned kOverlayNotSupportedText = 41801;

} // namespace

bool CPreview::LoadOverlayImage(const std::u16string& path, bool showNow) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    delete m_pOverlay;
    m_pOverlay = nullptr;
    try {
        m_pOverlay = new CPreviewOverlayerImage(WideToUtf8String(path), this);
    } catch (...) {
        m_pOverlay = nullptr;
    }
    QApplication::restoreOverrideCursor();
    const bool loaded = m_pOverlay && m_pOverlay->IsValid();
    if (!loaded) {
        std::u16string text = LoadResourceText("The overlay file extension is not supported.", kOverlayNotSupportedText);
        if (m_pOverlay)
            text += u" LastError" + Utf8StringToWide(m_pOverlay->GetLastError());
        AppMessageBox(text, MB_OK);
        delete m_pOverlay;
        m_pOverlay = nullptr;
        m_bOverlayMode = false;
        RefreshOverlayDisplay(showNow);
        return false;
    }
    m_pOverlay->SetAlphaMax(m_nOverlayOpacity);
    if (showNow) {
        m_bOverlayMode = true;
        RefreshOverlayDisplay(true);
    } else if (m_bOverlayMode) {
        viewport()->update();
    }
    return true;
}

void CPreview::RefreshOverlayDisplay(bool windowToo) {
    if (windowToo && m_pDropLinks)
        m_pDropLinks->OverlayImageLoaded();
    viewport()->update();
}
