// Tips for fields whose text may not fit: a control registered with the rich tool tip kit
// shows its whole text as the tip only when that text does not fit its rectangle.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QRect>
#include <QString>

class CPPToolTip;
struct CPPToolTipDisplay;
class QWidget;

// The text when its width in the control's font reaches the rectangle's width, else empty.
QString CutTextTip(QWidget* control, const QString& text, const QRect& anchor);
// The tip kit's display request carried by a WM_NOTIFY's lParam, null when it is none.
CPPToolTipDisplay* TipRequestOf(std::intptr_t lParam);
// Sets the request's tip; a shown tip is placed at the rectangle's top-left corner, or its
// bottom-right one.
void AnswerTipRequest(CPPToolTipDisplay* request, const QString& tip, const QRect& anchor, bool bottomRight);
// Creates the tip kit for the owner with the dialogs' colours and adds the controls of the ids.
void SetupCutTextTips(CPPToolTip& tip, QWidget* owner, std::initializer_list<int> ids);
// Answers a display request for one of the controls of the ids: the control's own text when
// it does not fit the control, shown at its top-left corner. False when the event is no
// such request.
bool AnswerCutTextTip(QWidget* owner, std::intptr_t lParam, std::initializer_list<int> ids);
