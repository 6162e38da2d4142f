// The tips of the information window's general page and the Modify Selected Images dialog: a
// field, keyword line or picture button shows its whole text as a tip only when that text
// does not fit its rectangle.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QPoint>
#include <QRect>
#include <QString>

class CPPToolTip;
struct CPPToolTipDisplay;
class QWidget;

// The control's text (for a keyword list, the keyword of the line under the point) with the
// rectangle it belongs to in screen coordinates.
QString TipSourceText(QWidget* control, const QPoint& globalPoint, QRect& anchor);
// The text when its width in the control's font reaches the rectangle's width, else empty.
QString CutTextTip(QWidget* control, const QString& text, const QRect& anchor);
// The tip kit's display request carried by a WM_NOTIFY's lParam, null when it is none.
CPPToolTipDisplay* TipRequestOf(std::intptr_t lParam);
// Sets the request's tip; a shown tip is placed at the rectangle's top-left corner, or its
// bottom-right one.
void AnswerTipRequest(CPPToolTipDisplay* request, const QString& tip, const QRect& anchor, bool bottomRight);
// Creates the tip kit for the owner with the dialogs' colours and adds the controls of the ids.
void SetupCutTextTips(CPPToolTip& tip, QWidget* owner, std::initializer_list<int> ids);
