// The tips of the information window's general page and the Modify Selected Images dialog: a
// field, keyword line or picture button shows its whole text as a tip only when that text
// does not fit its rectangle.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QPoint>
#include <QRect>
#include <QString>

#include "ui/kit/CutTextTips.h"

class QWidget;

// The control's text (for a keyword list, the keyword of the line under the point) with the
// rectangle it belongs to in screen coordinates.
QString TipSourceText(QWidget* control, const QPoint& globalPoint, QRect& anchor);
