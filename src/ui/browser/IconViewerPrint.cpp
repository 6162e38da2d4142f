// Contact sheets of the viewer's thumbnails: a header line with the folder, the cells drawn
// as on screen at the printer's scale, and the page number at the bottom.
#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#if VANTREL_BROWSER_PRINTING
#include <QPrintDialog>
#include <QPrinter>
#endif

#include "core/ResourceText.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/BrowserContext.h"
#include "ui/kit/DialogHelpers.h"

namespace {
QFont PrintSheetFont(double scale) {
    // A point font of scale x 40 tenths of a point.
    return MakePointFont(static_cast<int>(scale * 40), QStringLiteral("Arial"));
}

QString PrintSheetText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}
} // namespace

double CIconViewer::GetPrintScale(const CPrintMetrics* metrics) const {
    return metrics ? metrics->dpi * 10.0 / 600.0 : 10.0;
}

int CIconViewer::GetPrintHeaderHeight(double scale) const {
    return QFontMetrics(PrintSheetFont(scale)).height();
}

int CIconViewer::ComputePrintLayout(const CPrintMetrics& metrics) {
    m_nPageColumns = m_nPageRows = 1;
    m_nPrintCellDrop = 0;
    if (!m_pThumbnailHandler)
        return 1;
    const int n =
        m_nPrintRange == -1 ? m_pThumbnailHandler->CountSelected() : m_pThumbnailHandler->GetImageCount();
    if (n == 0)
        return 1;
    const double s = GetPrintScale(&metrics);
    const int left = static_cast<int>(m_nGap * s);
    const int top = left;
    const int right = static_cast<int>((m_nGap + m_nCellWidth) * s);
    const int bottom = static_cast<int>((m_nGap + m_nCellHeight) * s);
    const int w = right - left;
    const int h = bottom - top;
    const int gap = left;
    // The header's line lies above the first gap; where the face on this system draws it
    // taller, the cells go down by the rest.
    m_nPrintCellDrop = std::max(0, GetPrintHeaderHeight(s) - top);
    // The cells and the gaps between them fit the page: the first gap, then a cell and a gap
    // for each further cell.
    m_nPageColumns =
        std::max(1, static_cast<int>((metrics.horzRes - gap) / static_cast<double>(std::max(1, w + gap))));
    m_nPageRows = std::max(1, static_cast<int>((metrics.vertRes - m_nPrintCellDrop - gap) /
                                               static_cast<double>(std::max(1, h + gap))));
    const int capacity = m_nPageColumns * m_nPageRows;
    return std::max(1, (n + capacity - 1) / capacity);
}

CRect CIconViewer::GetPageCellRect(int slot) const {
    if (slot < 0)
        return CRect(-1, -1, -1, -1);
    const int capacity = std::max(1, m_nPageColumns * m_nPageRows);
    slot %= capacity;
    const int column = slot % std::max(1, m_nPageColumns);
    const int row = slot / std::max(1, m_nPageColumns);
    const int left = m_nGap + (m_nGap + m_nCellWidth) * column;
    const int top = m_nGap + (m_nGap + m_nCellHeight) * row;
    return CRect(left, top, left + m_nCellWidth, top + m_nCellHeight);
}

void CIconViewer::PrintCell(int index, int slot, QPainter& painter, double scale) {
    const CRect rect = GetPageCellRect(slot);
    const CRect scaled(static_cast<int>(rect.left * scale), static_cast<int>(rect.top * scale),
                       static_cast<int>(rect.right * scale), static_cast<int>(rect.bottom * scale));
    painter.save();
    painter.translate(0, m_nPrintCellDrop);
    DrawThumbnail(index, painter, rect, scale, nullptr);
    DrawCaption(index, painter, scaled, scale);
    DrawCellFrame(painter, true, scaled);
    painter.restore();
}

void CIconViewer::PrintHeader(QPainter& painter, const CPrintMetrics& metrics, double scale) {
    const QString text = PrintSheetText("Thumbnails - ", 43028) + QString::fromStdString(m_Folder.GetPath());
    painter.save();
    painter.setFont(PrintSheetFont(scale));
    const QFontMetrics fm(painter.font(), painter.device());
    const int cx = fm.horizontalAdvance(text);
    const int cy = fm.height();
    const int left = static_cast<int>(metrics.horzRes * 0.5 - cx / 2);
    painter.setPen(Qt::black);
    painter.drawText(QRect(left, 0, cx, cy), Qt::TextSingleLine, text);
    painter.restore();
}

void CIconViewer::PrintFooter(QPainter& painter, const CPrintMetrics& metrics, const CPrintInfo& info,
                              double scale) {
    QString label = PrintSheetText("Page:", 41756);
    label.remove(QLatin1Char(':'));
    const QString text = label + QLatin1Char(' ') + QString::number(info.nCurPage);
    painter.save();
    painter.setFont(PrintSheetFont(scale));
    const QFontMetrics fm(painter.font(), painter.device());
    const int cx = fm.horizontalAdvance(text);
    const int cy = fm.height();
    const int left = static_cast<int>(metrics.horzRes * 0.5 - cx / 2);
    painter.setPen(Qt::black);
    painter.drawText(QRect(left, metrics.vertRes - cy, cx, cy), Qt::TextSingleLine | Qt::AlignBottom, text);
    painter.restore();
}

void CIconViewer::OnBeginPrinting(const CPrintMetrics& metrics, CPrintInfo& info) {
    m_nPageColumns = m_nPageRows = 1;
    info.nMaxPage = ComputePrintLayout(metrics);
    m_nPrintIndex = 0;
}

void CIconViewer::OnPrint(QPainter* painter, const CPrintMetrics& metrics, const CPrintInfo& info) {
    m_lastPrintedPage.clear();
    if (!m_pThumbnailHandler)
        return;
    const double s = GetPrintScale(&metrics);
    if (painter)
        PrintHeader(*painter, metrics, s);
    const int capacity = m_nPageColumns * m_nPageRows;
    const int count = m_pThumbnailHandler->GetImageCount();
    int index = m_nPrintIndex;
    int slot = 0;
    for (; index < count && slot < capacity; ++index) {
        if (m_nPrintRange == -1 && !m_pThumbnailHandler->IsSelected(index))
            continue;
        if (painter)
            PrintCell(index, slot, *painter, s);
        m_lastPrintedPage.push_back(index);
        ++slot;
    }
    m_nPrintIndex = index;
    if (painter)
        PrintFooter(*painter, metrics, info, s);
}

void CIconViewer::OnEndPrinting() {
    m_nPageColumns = 5;
    m_nPageRows = 6;
    m_nPrintIndex = 0;
    m_nPrintCellDrop = 0;
}

bool CIconViewer::OnPreparePrinting(QPrinter& printer) {
    const CBrowserContext& context = GetBrowserContext();
    if (context.runPrintDialog)
        return context.runPrintDialog(printer, this);
#if VANTREL_BROWSER_PRINTING
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
#else
    return false;
#endif
}

CIconViewer::EPrintOutcome CIconViewer::PrintSheets(QPrinter& printer, bool askUser) {
#if VANTREL_BROWSER_PRINTING
    // Nothing to print, or a cancelled dialog, is no failure.
    EPrintOutcome outcome = EPrintOutcome::eCancelled;
    if (m_pThumbnailHandler && (!askUser || OnPreparePrinting(printer))) {
        const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
        const CPrintMetrics metrics{printer.resolution(), page.width(), page.height()};
        CPrintInfo info;
        OnBeginPrinting(metrics, info);
        outcome = EPrintOutcome::eFailed;
        QPainter painter;
        if (painter.begin(&printer)) {
            for (int page = 1; page <= info.nMaxPage; ++page) {
                if (page > 1)
                    printer.newPage();
                info.nCurPage = page;
                OnPrint(&painter, metrics, info);
            }
            if (painter.end())
                outcome = EPrintOutcome::ePrinted;
        }
        OnEndPrinting();
    }
    // A print that ended normally goes back to the selection; a failed one keeps its range.
    if (outcome != EPrintOutcome::eFailed)
        m_nPrintRange = -1;
    return outcome;
#else
    (void)printer, (void)askUser;
    return EPrintOutcome::eFailed;
#endif
}
