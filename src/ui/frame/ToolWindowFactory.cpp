#include "ui/frame/ToolWindowFactory.h"

#include <array>

#include <QFrame>

#include "ui/frame/ModeButton.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"

namespace {

const std::array<CToolWindowSpec, kToolWindowCount>& SpecTable() {
    using K = EToolWindow;
    static const std::array<CToolWindowSpec, kToolWindowCount> table{{
        {K::eGradation, "Gradation", 132, 1, false, true, 0, 32984},
        {K::eHistogram, "Histogram", 133, 2, false, true, 1, 33416},
        {K::eColorCorrection, "Color correction", 134, 3, false, false, 2, 32985},
        {K::eTexture, "Texture", 135, 4, false, false, 3, 32986},
        {K::eDetail, "Detail views", 2027, 5, true, true, 6, 32987},
        {K::eBatchScan, "Batch scan", 137, 6, false, false, 4, 0},
        {K::eExposure, "Exposure", 188, 7, false, true, 8, 32989},
        {K::eIconViewer, "Icon viewer", 131, 8, true, false, 7, 32990},
        {K::eColorInfo, "Color info", 187, 9, false, true, 9, 32991},
        {K::eLiveVideo, "Live video", 315, 10, false, false, 10, 0},
        {K::eLiveVideoDetail, "Live video detail", 316, 11, false, false, 10, 0},
        {K::eCardBrowser, "Card browser", 2028, 14, true, true, 5, 33051},
        {K::eTask, "Task window", 437, 16, true, false, 10, 32992},
        {K::eCustomFrame, "Custom frame", 376, 18, true, false, 7, 0},
        {K::eScanRuvo, "Scan to file", 502, 20, false, false, 11, 33032},
    }};
    return table;
}

// The size of a default tool window and of its disclosure part.
constexpr int kDefaultWidth = 240;
constexpr int kDefaultHeight = 200;
constexpr int kAnchorTop = 120;

} // namespace

const CToolWindowSpec& GetToolWindowSpec(EToolWindow kind) {
    return SpecTable()[static_cast<std::size_t>(kind)];
}

CToolWindow* CDefaultToolWindowFactory::CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager,
                                                         IPreviewViewLink* view, CImageCorrection*) {
    auto* window = new CToolWindow(manager, view, spec.m_toolIndex);
    window->setWindowTitle(QString::fromUtf8(spec.m_name));
    window->resize(kDefaultWidth, kDefaultHeight);
    if (spec.m_disclosure) {
        auto* button = new CModeButton(window);
        SetDlgItemId(button, kDisclosureButtonId);
        button->setGeometry(4, 4, 16, 16);
        auto* anchor = new QFrame(window);
        SetDlgItemId(anchor, kDisclosureAnchorId);
        anchor->setGeometry(0, kAnchorTop, kDefaultWidth, kDefaultHeight - kAnchorTop);
    }
    return window;
}

int ThumbnailSizeClass(double zoom) {
    if (zoom < 0.3)
        return 0;
    if (zoom < 0.6)
        return 1;
    return 2;
}
