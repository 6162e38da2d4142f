#include "ui/previewwindow/PreviewWindowControls.h"

#include <cstdlib>

#include <QPainter>

#include "settings/PreferencesPC.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The measure unit preference that means pixels (0 centimetres, 1 inches).
constexpr int kMeasurePixels = 2;
// The entries of the colour-mode combo box, in order.
constexpr int kComboColorModes[] = {0, 1, 2, 5, 3, 4};

const QColor kIndicatorGrey(109, 109, 109);
const QColor kIndicatorGreen(0, 156, 0);
const QColor kIndicatorRed(234, 0, 0);

} // namespace

COutputEditUpDownArrow::COutputEditUpDownArrow(QWidget* parent) : CEditUpDownArrow(parent) {}

bool COutputEditUpDownArrow::StepUp(double value) {
    return Apply(value);
}

bool COutputEditUpDownArrow::StepDown(double value) {
    return Apply(value);
}

bool COutputEditUpDownArrow::Apply(double value) {
    CPreviewWindow* window = GetPreviewWindow();
    if (!window || m_nOutputKind == eOutputNone)
        return true;
    const CPreferencesPC* preferences = GetAppPreferences();
    const bool pixels = preferences && preferences->GetMeasureUnit() == kMeasurePixels;
    if (!pixels && m_nOutputKind != eOutputZoom && m_nOutputKind != eOutputFileSize)
        value *= 100.0;
    switch (m_nOutputKind) {
    case eOutputCroppedHeight:
        window->SetCroppedHeight(value, 0.001);
        break;
    case eOutputCroppedWidth:
        window->SetCroppedWidth(value, 0.001);
        break;
    case eOutputZoom:
        window->SetZoomPercentage(value);
        break;
    case eOutputFileSize:
        window->SetSavedFileSize(value);
        break;
    default:
        break;
    }
    return true;
}

CAutoFocusIndicator::CAutoFocusIndicator(QWidget* parent) : QAbstractButton(parent) {}

void CAutoFocusIndicator::SetValue(int value) {
    m_nValue = value;
    update();
}

void CAutoFocusIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    DrawItem(painter, rect(), m_nValue);
}

void CAutoFocusIndicator::DrawItem(QPainter& painter, const QRect& rect, int value) {
    if (value == kNothing)
        return;
    const int mid = rect.height() / 2;
    const int top = rect.top();
    // One-pixel lines as filled rectangles: exact pixels whatever the pen.
    painter.fillRect(QRect(rect.left(), top + mid, rect.width(), 1), kIndicatorGrey);
    const int centre = rect.left() + rect.width() / 2;
    if (value == kNoMeasurement) {
        for (int column : {centre - 1, centre}) {
            // Strokes drawn towards the line, their last pixel left out: a gap around it.
            painter.fillRect(QRect(column, top + mid - 4, 1, 3), kIndicatorGrey);
            painter.fillRect(QRect(column, top + mid + 2, 1, 3), kIndicatorGrey);
        }
        return;
    }
    const QColor colour = std::abs(value) < 70 ? kIndicatorGreen : kIndicatorRed;
    painter.fillRect(QRect(centre, top, 1, rect.height()), colour);
    const int row = top + mid + mid * value / 100;
    const int left = rect.left() + 3;
    const int right = rect.left() + rect.width() - 2;
    if (right > left)
        painter.fillRect(QRect(left, row, right - left, 1), colour);
}

int ColorModeFromComboIndex(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kComboColorModes)))
        return 0;
    return kComboColorModes[index];
}

int ComboIndexFromColorMode(int mode) {
    for (int i = 0; i < static_cast<int>(std::size(kComboColorModes)); ++i)
        if (kComboColorModes[i] == mode)
            return i;
    return 0;
}
