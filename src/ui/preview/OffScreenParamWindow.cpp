#include "ui/preview/OffScreenParamWindow.h"

#include <cerrno>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/preview/ImageConverterOffscreenPC.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/kit/MapFileAnalyser.h"
#include "ui/kit/ModalDialog.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/Preview.h"

namespace {

int gRefreshCounter = 0;
int gBlitCounter = 0;
CPreview* gParamView = nullptr;
COffScreenParamWindow* gParamWindow = nullptr;
// The view the window was made for (it reads that view's state).
CPreview* gWindowView = nullptr;

QString YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

// The read-outs of the window, by control number.
constexpr int kReadouts[][2] = {{1753, 1770}, {1772, 1784}, {1786, 1797}, {1802, 1814}, {1815, 1818},
                                {1820, 1827}, {1829, 1868}, {1879, 1884}, {2085, 2085}, {2228, 2228}};
constexpr int kButtons[] = {1785, 1801, 1798, 1799, 1800, 1771, 1894, 1961};

} // namespace

COffScreenParamWindow::COffScreenParamWindow(CPreview* view)
    : CToolWindow(view ? view->GetToolManager() : nullptr, view, kToolIndex), m_pPreview(view) {
    setObjectName(QStringLiteral("COffScreenParamWindow"));
    auto* grid = new QGridLayout(this);
    int row = 0, column = 0;
    for (const auto& range : kReadouts)
        for (int id = range[0]; id <= range[1]; ++id) {
            auto* label = new QLabel(this);
            label->setObjectName(QString::number(id));
            m_items[id] = label;
            grid->addWidget(label, row, column);
            if (++column == 8)
                column = 0, ++row;
        }
    ++row;
    column = 0;
    for (int id : kButtons) {
        QPushButton* button;
        if (id == 1894 || id == 1771 || id == 1785) {
            auto* themed = new CXPStyleButtonST(this);
            themed->SetThemeHelper(&m_theme);
            button = themed;
        } else {
            button = new QPushButton(this);
        }
        button->setText(QString::number(id));
        button->setObjectName(QString::number(id));
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        grid->addWidget(button, row, column++);
    }
    if (m_pPreview)
        RefreshRenderer();
}


void COffScreenParamWindow::SetItem(int id, const QString& text) {
    if (auto it = m_items.find(id); it != m_items.end())
        it->second->setText(text);
}

void COffScreenParamWindow::SetRect(int firstId, const CRect& rect) {
    const int values[] = {rect.Width(), rect.Height(), rect.left, rect.right, rect.top, rect.bottom};
    for (int i = 0; i < 6; ++i)
        SetItem(firstId + i, QString::number(values[i]));
}

QString COffScreenParamWindow::GetItemText(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? QString() : it->second->text();
}

int COffScreenParamWindow::GetRefreshCounter() { return gRefreshCounter; }
int COffScreenParamWindow::GetBlitCounter() { return gBlitCounter; }

void COffScreenParamWindow::RefreshOffScreenState() {
    // A hidden window shows nothing, so nothing is counted either.
    if (!m_pPreview || !isVisible())
        return;
    SetItem(1794, QString::number(++gRefreshCounter));
    const bool hires = m_pPreview->IsHiresActive();
    SetItem(1795, YesNo(m_pPreview->IsWaitingForHiresResult()));
    SetItem(1803, m_pPreview->IsWaitingForHiresResult() && !hires ? QStringLiteral("ALARM!") : QString());
    SetItem(1797, YesNo(m_pPreview->m_bHasImage));
    SetItem(1796, YesNo(m_pPreview->m_bDrawScannedLines));
    const bool pixels = m_pPreview->m_ImageDIB.HasPixels();
    SetItem(1814, YesNo(pixels));
    SetItem(1818, QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(m_pPreview->m_ImageDIB.GetPixels()), 0, 16));
    SetItem(1806, QString::number(static_cast<qulonglong>(m_pPreview->m_ImageDIB.GetWidth()) *
                                  static_cast<qulonglong>(std::abs(m_pPreview->m_ImageDIB.GetHeight())) * 4));
    SetItem(1784, YesNo(hires));
    SetItem(1804, QStringLiteral("LastError:%1").arg(static_cast<unsigned>(errno)));
    const CRect off = m_pPreview->m_rcOffscreen;
    SetItem(1805, QString::number(off.Width()));
    const int offValues[] = {off.Height(), off.left, off.right, off.top, off.bottom};
    for (int i = 0; i < 5; ++i)
        SetItem(1807 + i, QString::number(offValues[i]));
    SetItem(1812, QString::number(m_pPreview->m_szImage.width()));
    SetItem(1813, QString::number(m_pPreview->m_szImage.height()));
    SetItem(1816, QString::number(m_pPreview->m_szHiresSource.width()));
    SetItem(1817, QString::number(m_pPreview->m_szHiresSource.height()));
    const QRect client = m_pPreview->viewport()->rect();
    SetRect(1788, CRect(client));
    if (m_pPreview->m_pCropTracker)
        SetRect(1822, m_pPreview->m_pCropTracker->m_rect);
    // The view's window rectangle in the preview window's client coordinates (the view sits in
    // a place of that window, not directly in it).
    QWidget* previewWindow = m_pPreview->parentWidget();
    while (previewWindow && dynamic_cast<IPreviewWindowLink*>(previewWindow) != m_pPreview->m_pPreviewWindow)
        previewWindow = previewWindow->parentWidget();
    if (!previewWindow)
        previewWindow = m_pPreview->parentWidget();
    const QPoint origin = previewWindow ? m_pPreview->mapTo(previewWindow, QPoint(0, 0)) : m_pPreview->pos();
    SetRect(1829, CRect(QRect(origin, m_pPreview->size())));
}

void COffScreenParamWindow::RefreshRenderer() {
    if (!m_pPreview || !isVisible())
        return;
    const bool alive = m_pPreview->IsUpdateThreadAlive();
    const CRect bounds = m_pPreview->m_ImageDIB.GetBounds();
    const int values[] = {bounds.Width(), bounds.Height(), bounds.left, bounds.right, bounds.top, bounds.bottom};
    for (int i = 0; i < 6; ++i)
        SetItem(1765 + i, QString::number(values[i]) + (alive ? QStringLiteral("*") : QString()));
    SetItem(2085, YesNo(alive));
    if (const CImageConverterOffscreenPC* converter = m_pPreview->GetOffscreenConverter()) {
        const auto toRect = [](const CXRect& r) { return CRect(r.m_left, r.m_top, r.m_right, r.m_bottom); };
        SetRect(1753, toRect(converter->GetImageRect()));
        SetRect(1759, toRect(converter->GetViewRect()));
    }
    RefreshOffScreenState();
}

void COffScreenParamWindow::RefreshDetailViews() {
    if (!m_pPreview || !isVisible())
        return;
    TDetailWindow* window = TDetailWindow::GetProcessDetailWindow();
    TDetailView* view = window ? window->GetView(0) : nullptr;
    if (!view)
        return;
    const auto setEdges = [this](const int (&ids)[4], const CRect& rect) {
        SetItem(ids[0], QStringLiteral("Left:%1").arg(rect.left));
        SetItem(ids[1], QStringLiteral("Top:%1").arg(rect.top));
        SetItem(ids[2], QStringLiteral("Rig:%1").arg(rect.right));
        SetItem(ids[3], QStringLiteral("Bot:%1").arg(rect.bottom));
    };
    setEdges({1815, 1820, 1821, 1864}, view->GetImageBounds());
    setEdges({1865, 1866, 1867, 1868}, view->GetLockedBounds());
    int width = 0, height = 0;
    view->GetImageSize(width, height);
    SetItem(1884, QString::number(view->GetRenderHeight()));
    SetItem(1883, QStringLiteral("No"));
    SetItem(1882, QString::number(width));
    SetItem(1881, QString::number(height));
    double x = 0.0, y = 0.0;
    view->GetCentre(x, y);
    SetItem(2228, QString::asprintf("(x,y): (%1.4f,%1.4f)", x, y));
}

QString COffScreenParamWindow::ImageSourceText(const CScanner* source) {
    if (dynamic_cast<const CScannerTIFF*>(source))
        return QStringLiteral("TIFF");
    if (dynamic_cast<const CScannerSCSI*>(source))
        return QStringLiteral("SCSI");
    return QStringLiteral("Unknown");
}

void COffScreenParamWindow::RefreshDescription() {
    CImageData* data = m_pPreview && m_pPreview->m_pPreviewWindow ? m_pPreview->m_pPreviewWindow->GetImageData() : nullptr;
    if (m_pPreview && isVisible())
        SetItem(1879, ImageSourceText(data ? data->GetCurrentSource() : nullptr));
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    SetItem(1863, QString::number(description->m_resolution));
    if (const CFrameManager* frames = GetFrameManager())
        SetItem(1849, QString::fromStdString(frames->GetFrameName(static_cast<std::int32_t>(description->m_frame))));
    SetItem(1841, QString::asprintf("%.2f", description->m_cropLeft));
    SetItem(1842, QString::asprintf("%.2f", description->m_cropRight));
    SetItem(1843, QString::asprintf("%.2f", description->m_cropTop));
    SetItem(1844, QString::asprintf("%.2f", description->m_cropBottom));
    SetItem(1845, QString::asprintf("%.2f", description->m_zoom));
    SetItem(1846, YesNo(description->m_mirror));
    SetItem(1847, QString::number(description->m_rotation));
    SetItem(1848, description->m_unitsCentimetres ? QStringLiteral("Cm") : QStringLiteral("Inch"));
    SetItem(1855, QStringLiteral("No"));
    SetItem(1857, QStringLiteral("Yes"));
}

void COffScreenParamWindow::ReportBlit(const CRect& destination, const CRect& source, const CRect& clip) {
    if (!isVisible())
        return;
    RefreshRenderer();
    RefreshDescription();
    m_rcDestination = destination;
    m_rcSource = source;
    m_rcClip = clip;
    SetItem(1786, QString::number(++gBlitCounter));
    SetRect(1772, m_rcSource);
    SetRect(1778, m_rcDestination);
    SetRect(1835, m_rcClip);
    RefreshDetailViews();
}

void COffScreenParamWindow::ReportMessage(const std::string& text, int line) {
    if (!isVisible())
        return;
    RefreshRenderer();
    RefreshDescription();
    RefreshDetailViews();
    SetItem(1802, QStringLiteral(" %1 LineNo:%2").arg(QString::fromLocal8Bit(text.c_str()), QString::number(line)));
}

void COffScreenParamWindow::OnCommand(int id) {
    if (!m_pPreview && id != 1961)
        return;
    switch (id) {
    case 1785:
        m_pPreview->viewport()->update();
        break;
    case 1801:
        m_pPreview->SetHiresMode(!m_pPreview->IsHiresActive());
        SetItem(1784, YesNo(m_pPreview->IsHiresActive()));
        break;
    case 1798:
        m_pPreview->m_bWaitHiresResult = !m_pPreview->m_bWaitHiresResult;
        SetItem(1795, YesNo(m_pPreview->m_bWaitHiresResult));
        break;
    case 1799:
        m_pPreview->m_bHasImage = !m_pPreview->m_bHasImage;
        SetItem(1797, YesNo(m_pPreview->m_bHasImage));
        m_pPreview->viewport()->update();
        break;
    case 1800:
        m_pPreview->m_bDrawScannedLines = !m_pPreview->m_bDrawScannedLines;
        SetItem(1796, YesNo(m_pPreview->m_bDrawScannedLines));
        break;
    case 1771:
        RefreshRenderer();
        SetRect(1772, m_rcSource);
        SetRect(1778, m_rcDestination);
        RefreshDescription();
        RefreshDetailViews();
        break;
    case 1894: {
        CMapFileAnaLyser analyser;
        RunModalDialog(&analyser);
        break;
    }
    case 1961:
        ShowTQRPServerDlg(true);
        break;
    default:
        break;
    }
}

void SetOffScreenParamView(CPreview* view) {
    if (gParamView != view)
        DestroyOffScreenParamWindow();
    gParamView = view;
}

COffScreenParamWindow* GetOffScreenParamWindow() { return gParamWindow; }

void ShowOffScreenParamWindow(bool show) {
    if (!gParamWindow) {
        // Without a bound view the window is made for the program's preview view, when the
        // main frame has its preview window with that view.
        CPreview* view = gParamView;
        if (!view) {
            IAppLink* app = GetAppLink();
            if (!app || !app->GetPreviewWindow())
                return;
            view = dynamic_cast<CPreview*>(app->GetPreviewView());
        }
        if (!view)
            return;
        gParamWindow = new COffScreenParamWindow(view);
        gWindowView = view;
        gParamWindow->Create(COffScreenParamWindow::kTemplateId, nullptr);
        CPreviewNeighbours neighbours = view->GetNeighbours();
        neighbours.offscreenParams = gParamWindow;
        view->SetNeighbours(neighbours);
    }
    gParamWindow->setEnabled(show);
    // Shown before the refresh: the read-outs of a hidden window are never refreshed.
    gParamWindow->setVisible(show);
    gParamWindow->RefreshRenderer();
    gParamWindow->RefreshDescription();
    gParamWindow->RefreshDetailViews();
}

void DestroyOffScreenParamWindow() {
    if (!gParamWindow)
        return;
    if (gWindowView && gWindowView->GetNeighbours().offscreenParams == gParamWindow) {
        CPreviewNeighbours neighbours = gWindowView->GetNeighbours();
        neighbours.offscreenParams = nullptr;
        gWindowView->SetNeighbours(neighbours);
    }
    gParamWindow->hide();
    delete gParamWindow;
    gParamWindow = nullptr;
    gWindowView = nullptr;
}

void ForgetOffScreenParamView(const CPreview* view) {
    if (view && gWindowView == view)
        DestroyOffScreenParamWindow();
    if (view && gParamView == view)
        gParamView = nullptr;
}

bool RefreshOffScreenParamWindow() {
    if (!gParamWindow || !gParamWindow->isVisible())
        return false;
    ShowOffScreenParamWindow(true);
    return true;
}
