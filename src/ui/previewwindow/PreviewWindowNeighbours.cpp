// The preview window's view and its neighbours: the navigator link the view feeds, the
// process-wide grid spacing the view's grid reads and drags, and the editors of the grid and
// overlay options that the window's grid and overlay commands open.
#include "ui/previewwindow/PreviewWindow.h"

#include <algorithm>

#include "core/MessageBox.h"
#include "pipeline/RGBPixel.h"
#include "settings/PreferencesPC.h"
#include "ui/kit/ModalDialog.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/OverlayOptionsDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNavigatorLink.h"

namespace {

// The preferences' colours as 0x00BBGGRR and back.
std::uint32_t PackGridColour(const CRGBPixel& colour) {
    return (colour.m_red & 0xFFu) | (colour.m_green & 0xFFu) << 8 | (colour.m_blue & 0xFFu) << 16;
}

void StoreGridColour(CPreferences& preferences, std::uint32_t colour) {
    preferences.SetGridColor(static_cast<std::uint16_t>(colour & 0xFF), static_cast<std::uint16_t>(colour >> 8 & 0xFF),
                             static_cast<std::uint16_t>(colour >> 16 & 0xFF));
}

} // namespace

void CPreviewWindow::ConnectNeighbours() {
    m_pNavigatorLink = std::make_unique<CPreviewNavigatorLink>(m_pPreview);
    CPreviewNeighbours neighbours = m_pPreview->GetNeighbours();
    neighbours.navigator = m_pNavigatorLink.get();
    neighbours.gridSpacing = CGridOptionsDialog::GetSpacingSource();
    m_pPreview->SetNeighbours(neighbours);

    // The grid options: the spacing at most a third of the image rectangle, the line count
    // and the colour from the preferences; after OK both go back to the preferences (the
    // dialog keeps the spacing in its process-wide values itself).
    m_onGridOptions = [this] {
        CPreferencesPC* preferences = GetAppPreferences();
        if (!preferences || !m_pPreview)
            return;
        const CRect image = m_pPreview->GetImageRectCopy();
        m_pPreview->m_szMaxGridCell = QSize(image.Width() / 3, image.Height() / 3);
        CGridOptionsDialog dialog(this);
        dialog.m_nMaxXSpacing = m_pPreview->m_szMaxGridCell.width();
        dialog.m_nMaxYSpacing = m_pPreview->m_szMaxGridCell.height();
        dialog.m_nGridLines = std::max<int>(CGridOptionsDialog::kMinLines, preferences->GetGridLines());
        dialog.m_crGridColor = PackGridColour(preferences->GetGridColor());
        if (RunModalDialog(&dialog) != IDOK)
            return;
        preferences->SetGridLines(static_cast<std::int16_t>(dialog.m_nGridLines));
        StoreGridColour(*preferences, dialog.m_crGridColor);
        if (m_pPreview)
            m_pPreview->viewport()->update();
    };

    // The overlay options: the opacity of the overlay image, 0 to 255.
    m_onOverlayOptions = [this] {
        if (!m_pPreview)
            return;
        COverlayOptionsDialog dialog(m_pPreview->m_nOverlayOpacity, this);
        if (RunModalDialog(&dialog) != IDOK || !m_pPreview)
            return;
        m_pPreview->m_nOverlayOpacity = static_cast<std::int16_t>(dialog.m_nOpacity);
        if (CPreviewOverlayerImage* overlay = m_pPreview->GetOverlay())
            overlay->SetAlphaMax(dialog.m_nOpacity);
        m_pPreview->viewport()->update();
    };
}
