// The preference pages' rich tool tip shows nothing: the pages answer its display request
// with an empty text.
#pragma once

class QEvent;

// True when the event is the rich tool tip's display request; its text is then emptied.
bool AnswerEmptyRichToolTip(QEvent* event);
